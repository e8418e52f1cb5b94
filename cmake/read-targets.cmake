# Reads targets.cmake and packaging/kinds.cmake, which are calls of
# primes_target() and primes_kind(): checks them, and says for each target
# what packages it gets and what building it here takes. Which of them this
# machine can build and test is the release build's call
# (cmake/superbuild.cmake). From the shell:
#
#   cmake [-DPRIMES_TARGETS_FILE=FILE -DPRIMES_KINDS_FILE=FILE] -P cmake/read-targets.cmake
#
# (its test gives it files of its own) prints one line per target, its fields separated by tabs:
#
#   target  name  cap  program  files  packages  emulator  instr
#
# program is the binary's file name; files are its package files, one for
# each kind made for it; packages are the Debian packages that build and
# pack it on this machine, and its emulator's (the tests' other tools are
# their own needs); emulator is the command that runs it here,
# empty where it runs natively; instr is its cap on callgrind's count,
# empty where it has none. Lists within a field are separated by spaces.
# It needs Debian's dpkg-architecture, which knows the architectures'
# names.
#
# primes_read_targets(VERSION [TARGETS_FILE FILE] [KINDS_FILE FILE]),
# which reads the two files (or others, for its test), sets
# primes_targets, every target in the file's order; primes_host, this
# machine's Debian architecture; primes_kinds, every kind in its file's
# order, and for each kind K, primes_kind_K_FILE, its file name's
# pattern; and for each target T, primes_target_T, its record, which
# primes_fields(target PREFIX ${primes_target_T}) unpacks into PREFIX_
# and: SYSTEM (linux or windows), TRIPLE (the GNU triple of its compiler
# and binary tools), NAME, CAP, INSTRUCTIONS (empty for none), PROGRAM,
# FILES and KINDS (its package files, and the kind of each), TOPS, ARCHS
# and RELEASES (each file's parts, as its kind declares them in
# packaging/kinds.cmake; - for a part it has not), PACKAGES (the Debian
# packages that build and pack it), EMULATOR (a list of words, empty
# where T runs natively), EMULATOR_NEED (what its tests need to run it
# there, as PROGRAM:PACKAGE: cmake/needs.cmake), EMULATOR_HOST (the one
# Debian architecture where the emulator works, or empty for any) and
# DLLS (the DLLs its binary may need).

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The calls of the two files, each checked as it is read; what they record
# is the reader's, in the scope of primes_read_targets().
function(primes_kind kind)
  primes_fields(kind arg ${ARGN})
  set(where "primes_kind(${kind})")
  list(JOIN arg_UNPARSED_ARGUMENTS " " unknown)
  if(unknown)
    message(FATAL_ERROR "${where}: what is ${unknown}?")
  elseif(kind IN_LIST kinds)
    message(FATAL_ERROR "${where}: ${kind} again")
  elseif(NOT kind MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "${where}: ${kind} is not a kind's name (a-z, 0-9 and _)")
  elseif(NOT arg_SYSTEM MATCHES "^(linux|windows)$")
    message(FATAL_ERROR "${where}: SYSTEM ${arg_SYSTEM} is not linux or windows")
  elseif(NOT arg_FILE MATCHES "^[A-Za-z0-9_.+-]+$" OR NOT arg_FILE MATCHES "VERSION")
    message(FATAL_ERROR "${where}: FILE ${arg_FILE} is not a file name with VERSION in it")
  elseif(DEFINED arg_TOP AND NOT arg_TOP MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "${where}: TOP ${arg_TOP} is not a folder's name")
  elseif(DEFINED arg_RELEASE AND NOT arg_RELEASE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${where}: RELEASE ${arg_RELEASE} is not a number")
  elseif(arg_FILE MATCHES "RELEASE" AND NOT DEFINED arg_RELEASE)
    message(FATAL_ERROR "${where}: FILE ${arg_FILE} names RELEASE, which the kind has not")
  endif()
  foreach(entry IN LISTS arg_ARCHITECTURES)
    if(NOT entry MATCHES "^[a-z0-9]+=[a-z0-9_]+$")
      message(FATAL_ERROR "${where}: ARCHITECTURES ${entry} is not TARGET=ARCH")
    endif()
  endforeach()
  list(APPEND kinds ${kind})
  set(kind_${kind} SYSTEM ${arg_SYSTEM} FILE ${arg_FILE} TOP ${arg_TOP} RELEASE ${arg_RELEASE}
    ARCHITECTURES ${arg_ARCHITECTURES} PACKAGES ${arg_PACKAGES})
  return(PROPAGATE kinds kind_${kind})
endfunction()

function(primes_target arch)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;CAP;INSTRUCTIONS" "EMULATOR;DLLS")
  set(where "primes_target(${arch})")
  list(JOIN arg_UNPARSED_ARGUMENTS " " unknown)
  if(unknown)
    message(FATAL_ERROR "${where}: what is ${unknown}?")
  elseif(arch IN_LIST targets)
    message(FATAL_ERROR "${where}: ${arch} again")
  elseif(arg_NAME IN_LIST names)
    message(FATAL_ERROR "${where}: the NAME ${arg_NAME} again")
  elseif(NOT arg_NAME MATCHES "^[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$")
    message(FATAL_ERROR "${where}: NAME ${arg_NAME} is not a name for files "
      "(letters, digits, _ and -)")
  elseif(NOT arg_CAP MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${where}: CAP ${arg_CAP} is not a number of bytes")
  elseif(DEFINED arg_INSTRUCTIONS AND NOT arg_INSTRUCTIONS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${where}: INSTRUCTIONS ${arg_INSTRUCTIONS} is not a number")
  elseif(arg_DLLS AND NOT arch STREQUAL "windows")
    message(FATAL_ERROR "${where}: DLLS are Windows', and ${arch} is not windows")
  endif()
  if(NOT arch STREQUAL "windows")
    find_program(dpkg_architecture dpkg-architecture NO_CACHE REQUIRED)
    execute_process(COMMAND ${dpkg_architecture} -a${arch} -qDEB_HOST_GNU_TYPE
      OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR triple STREQUAL "")
      message(FATAL_ERROR "${where}: dpkg-architecture does not know ${arch} "
        "(a Debian architecture, or windows)")
    endif()
    set(target_triple_${arch} ${triple})
  endif()
  list(APPEND targets ${arch})
  list(APPEND names ${arg_NAME})
  set(target_${arch} NAME ${arg_NAME} CAP ${arg_CAP} INSTRUCTIONS ${arg_INSTRUCTIONS}
    EMULATOR ${arg_EMULATOR} DLLS ${arg_DLLS})
  return(PROPAGATE target_triple_${arch} targets names target_${arch})
endfunction()

function(primes_read_targets version)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGETS_FILE;KINDS_FILE" "")
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH source)
  set(targets_file ${source}/targets.cmake)
  set(kinds_file ${source}/packaging/kinds.cmake)
  # Its test reads files of its own.
  if(arg_TARGETS_FILE)
    set(targets_file ${arg_TARGETS_FILE})
  endif()
  if(arg_KINDS_FILE)
    set(kinds_file ${arg_KINDS_FILE})
  endif()
  find_program(dpkg_architecture dpkg-architecture NO_CACHE)
  if(NOT dpkg_architecture)
    message(FATAL_ERROR "dpkg-architecture not found (Debian package dpkg-dev): "
      "it knows the Debian architectures that targets.cmake names")
  endif()
  execute_process(COMMAND ${dpkg_architecture} -qDEB_BUILD_ARCH
    OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  set(kinds "")
  set(targets "")
  set(names "")
  include(${kinds_file})
  include(${targets_file})
  if(kinds STREQUAL "")
    message(FATAL_ERROR "${kinds_file}: no kinds")
  elseif(targets STREQUAL "")
    message(FATAL_ERROR "${targets_file}: no targets")
  endif()
  set(read "")
  foreach(kind IN LISTS kinds)
    primes_fields(kind kind ${kind_${kind}})
    set(primes_kind_${kind}_FILE ${kind_FILE})
    list(APPEND read primes_kind_${kind}_FILE)
  endforeach()

  foreach(arch IN LISTS targets)
    cmake_parse_arguments(arg "" "NAME;CAP;INSTRUCTIONS" "EMULATOR;DLLS" ${target_${arch}})
    # The program and what builds it. wine64 runs Windows programs of its
    # own architecture only: the x86_64 Windows target is tested on an
    # amd64 machine.
    set(emulator_host "")
    if(arch STREQUAL "windows")
      set(system windows)
      set(program primes.exe)
      set(packages g++-mingw-w64-x86-64)
      set(emulator_host amd64)
      set(triple x86_64-w64-mingw32)
    else()
      set(system linux)
      set(program primes)
      set(triple ${target_triple_${arch}})
      # Debian's compiler for its own architecture is g++, which installs
      # TRIPLE-g++ too; a cross compiler's package is named for the triple,
      # with - for _ (g++-x86-64-linux-gnu).
      if(arch STREQUAL host)
        set(packages g++ musl-dev:${arch})
      else()
        string(REPLACE "_" "-" package ${target_triple_${arch}})
        set(packages g++-${package} musl-dev:${arch})
      endif()
    endif()

    # A package of each kind made for it, its parts, and what packs and
    # reads it.
    set(files "")
    set(target_kinds "")
    set(tops "")
    set(family_archs "")
    set(file_releases "")
    foreach(kind IN LISTS kinds)
      primes_fields(kind kind ${kind_${kind}})
      set(family_arch ${arch})
      if(kind_ARCHITECTURES)
        list(FILTER kind_ARCHITECTURES INCLUDE REGEX "^${arch}=")
        if(NOT kind_ARCHITECTURES)
          continue()
        endif()
        string(REGEX REPLACE "^.*=" "" family_arch ${kind_ARCHITECTURES})
      endif()
      if(NOT kind_SYSTEM STREQUAL system)
        continue()
      endif()
      # Each word marked first, so that no value is taken for a word. A
      # part a kind has not is -.
      set(release -)
      if(DEFINED kind_RELEASE)
        set(release ${kind_RELEASE})
      endif()
      set(file ${kind_FILE})
      set(top -)
      if(DEFINED kind_TOP)
        set(top ${kind_TOP})
      endif()
      foreach(field VERSION NAME ARCH RELEASE)
        string(REPLACE "${field}" "<${field}>" file "${file}")
        string(REPLACE "${field}" "<${field}>" top "${top}")
      endforeach()
      foreach(value file top)
        string(REPLACE "<VERSION>" "${version}" ${value} "${${value}}")
        string(REPLACE "<NAME>" "${arg_NAME}" ${value} "${${value}}")
        string(REPLACE "<ARCH>" "${family_arch}" ${value} "${${value}}")
        string(REPLACE "<RELEASE>" "${release}" ${value} "${${value}}")
      endforeach()
      list(APPEND files ${file})
      list(APPEND target_kinds ${kind})
      list(APPEND tops ${top})
      list(APPEND family_archs ${family_arch})
      list(APPEND file_releases ${release})
      list(APPEND packages ${kind_PACKAGES})
    endforeach()

    list(REMOVE_DUPLICATES packages)
    # A Linux target's binary runs natively on its own architecture, else
    # under its emulator, which the tests need (and not the build): its
    # program, and the Debian package that has it, qemu-user's for qemu,
    # else the one named for the program.
    set(emulator "")
    set(emulator_need "")
    if(NOT arch STREQUAL host AND arg_EMULATOR)
      set(emulator ${arg_EMULATOR})
      list(GET emulator 0 command)
      cmake_path(GET command FILENAME package)
      if(package MATCHES "^qemu-")
        set(package qemu-user)
      endif()
      set(emulator_need ${command}:${package})
    endif()

    set(primes_target_${arch} SYSTEM ${system} NAME ${arg_NAME} CAP ${arg_CAP}
      INSTRUCTIONS ${arg_INSTRUCTIONS} PROGRAM ${program} FILES ${files} KINDS ${target_kinds}
      TOPS ${tops} ARCHS ${family_archs} RELEASES ${file_releases}
      TRIPLE ${triple} PACKAGES ${packages} EMULATOR ${emulator} EMULATOR_NEED ${emulator_need}
      EMULATOR_HOST ${emulator_host} DLLS ${arg_DLLS})
    list(APPEND read primes_target_${arch})
  endforeach()
  set(primes_targets ${targets})
  set(primes_host ${host})
  set(primes_kinds ${kinds})
  return(PROPAGATE ${read} primes_targets primes_host primes_kinds)
endfunction()

# The checks of a package of each kind: those of every kind (contents,
# notices, fields: tests/package.sh), then the kind's own, which the file
# of tests/ named for it declares (tests/deb.cmake for deb), each a call
#
#   primes_check(NAME TIMEOUT SECONDS [LABELS LABEL...] [NEEDS NEED...]
#                [NATIVE] [RUNS])
#
# NAME        the check, a function of the kind's checker (tests/deb.sh)
# TIMEOUT     its time limit, on a loaded machine
# LABELS      its labels, beside the target's, the kind's and package
# NEEDS       what it needs (cmake/needs.cmake)
# NATIVE      made only for this machine's target, whose packages its
#             clients install
# RUNS        runs the package's primes: labelled emulated where that runs
#             under an emulator
#
# primes_read_checks(KIND VAR) sets VAR to their names, and for each
# name N VAR_N to its arguments, which primes_fields(check PREFIX
# ${VAR_N}) unpacks into PREFIX_TIMEOUT, PREFIX_LABELS, PREFIX_NEEDS,
# PREFIX_NATIVE and PREFIX_RUNS.
function(primes_check name)
  primes_fields(check arg ${ARGN})
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "primes_check(${name}): TIMEOUT SECONDS, and nothing else but "
      "LABELS, NEEDS, NATIVE and RUNS")
  elseif(name IN_LIST checks)
    message(FATAL_ERROR "primes_check(${name}): ${name} again")
  endif()
  list(APPEND checks ${name})
  set(check_${name} ${ARGN})
  return(PROPAGATE checks check_${name})
endfunction()

function(primes_read_checks kind var)
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH source)
  set(checks "")
  foreach(name contents notices fields)
    primes_check(${name} TIMEOUT 120)
  endforeach()
  include(${source}/tests/${kind}.cmake)
  set(${var} ${checks})
  foreach(name IN LISTS checks)
    set(${var}_${name} ${check_${name}})
  endforeach()
  list(TRANSFORM checks PREPEND ${var}_ OUTPUT_VARIABLE read)
  return(PROPAGATE ${var} ${read})
endfunction()

# primes_fields(WHAT PREFIX ARG...) unpacks the arguments of a call of
# primes_kind() or primes_check(), or a record of either or of a target
# (WHAT: kind, check or target), into PREFIX_FIELD for each of its fields,
# and PREFIX_UNPARSED_ARGUMENTS: the one home of each one's fields.
function(primes_fields what prefix)
  set(options "")
  if(what STREQUAL "kind")
    set(one SYSTEM FILE TOP RELEASE)
    set(many ARCHITECTURES PACKAGES)
  elseif(what STREQUAL "check")
    set(options NATIVE RUNS)
    set(one TIMEOUT)
    set(many LABELS NEEDS)
  elseif(what STREQUAL "target")
    set(one SYSTEM NAME CAP INSTRUCTIONS PROGRAM TRIPLE EMULATOR_HOST EMULATOR_NEED)
    set(many FILES KINDS TOPS ARCHS RELEASES PACKAGES EMULATOR DLLS)
  else()
    message(FATAL_ERROR "primes_fields: WHAT ${what} is not kind, check or target")
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 ${prefix} "${options}" "${one}" "${many}")
  set(fields ${options} ${one} ${many} UNPARSED_ARGUMENTS)
  list(TRANSFORM fields PREPEND ${prefix}_)
  return(PROPAGATE ${fields})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
  primes_read_changelog(${CMAKE_CURRENT_LIST_DIR}/../changelog changelog)
  primes_read_targets(${changelog_VERSION} TARGETS_FILE "${PRIMES_TARGETS_FILE}"
    KINDS_FILE "${PRIMES_KINDS_FILE}")
  set(out "")
  foreach(arch IN LISTS primes_targets)
    primes_fields(target target ${primes_target_${arch}})
    set(row ${arch})
    if(target_EMULATOR_NEED MATCHES ":(.*)$")
      list(APPEND target_PACKAGES ${CMAKE_MATCH_1})
    endif()
    foreach(field NAME CAP PROGRAM FILES PACKAGES EMULATOR INSTRUCTIONS)
      list(JOIN target_${field} " " value)
      string(APPEND row "\t${value}")
    endforeach()
    string(APPEND out "${row}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${out}")
endif()
