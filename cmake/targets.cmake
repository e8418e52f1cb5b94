# Reads the files `targets` and `packaging/kinds`: checks them, and says
# for each target what its release is and what building it here takes.
# Which of them this machine can build and test is the release build's
# call (cmake/superbuild.cmake). From the shell:
#
#   cmake -P cmake/targets.cmake
#
# prints one line per target, its fields separated by tabs:
#
#   target  name  cap  program  files  packages  emulator  instr
#
# program is the binary's file name; files are its package files, one for
# each kind of package made for it; packages are the Debian packages that
# build, test and pack it on this machine; emulator is the command that
# runs it here, empty where it runs natively; instr is its cap on
# callgrind's count, empty where it has none. Lists within a field are
# separated by spaces. It needs Debian's dpkg-architecture, which knows
# the architectures' names.
#
# primes_read_targets(VERSION) sets primes_targets, every target in the
# file's order; primes_host, this machine's Debian architecture;
# primes_kinds, every kind of package in its file's order, and for each
# kind K, primes_kind_K_FILE, its file name's pattern; and for each target
# T, primes_target_T, its record, which primes_target_fields(T) unpacks
# into target_NAME, target_CAP, target_INSTRUCTIONS (empty for none),
# target_PROGRAM, target_TOOLCHAIN (its toolchain file), target_FILES and
# target_KINDS (its package files, and the kind of each),
# target_PACKAGES, target_EMULATOR (a list of words, empty where T runs
# natively) and target_EMULATOR_HOST (the one Debian architecture where
# the emulator works, or empty for any).

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(primes_fail file message)
  message(FATAL_ERROR "${file}: ${message}")
endfunction()

# Sets VAR to the lines of FILE that hold words, each as its number, a
# colon and its words, one blank between them: comments, blank lines and
# indentation are all the same to the readers.
function(primes_read_table file var)
  file(READ ${file} text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(table "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "")
      string(REGEX REPLACE "[ \t]+" " " line "${line}")
      list(APPEND table "${number}:${line}")
    endif()
  endforeach()
  set(${var} ${table} PARENT_SCOPE)
endfunction()

# Unpacks an entry of such a table into number, line, words (a list) and
# count (of the words).
macro(primes_table_entry entry)
  string(REGEX MATCH "([0-9]+):(.*)" entry "${entry}")
  set(number ${CMAKE_MATCH_1})
  set(line "${CMAKE_MATCH_2}")
  string(REPLACE " " ";" words "${line}")
  list(LENGTH words count)
endmacro()

function(primes_read_targets version)
  get_filename_component(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(targets_file ${source}/targets)
  set(kinds_file ${source}/packaging/kinds)
  # Its test reads files of its own.
  if(PRIMES_TARGETS_FILE)
    set(targets_file ${PRIMES_TARGETS_FILE})
  endif()
  if(PRIMES_KINDS_FILE)
    set(kinds_file ${PRIMES_KINDS_FILE})
  endif()
  find_program(primes_dpkg_architecture dpkg-architecture)
  if(NOT primes_dpkg_architecture)
    message(FATAL_ERROR "dpkg-architecture not found (Debian package dpkg-dev): "
      "it knows the Debian architectures that the file targets names")
  endif()
  execute_process(COMMAND ${primes_dpkg_architecture} -qDEB_BUILD_ARCH
    OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  # The kinds of package.
  primes_read_table(${kinds_file} table)
  set(kinds "")
  foreach(entry IN LISTS table)
    primes_table_entry("${entry}")
    if(NOT count EQUAL 4)
      primes_fail(${kinds_file} "line ${number}: \"${line}\" is not \"kind for tools file\"")
    endif()
    list(POP_FRONT words kind for tools file)
    if(kind IN_LIST kinds)
      primes_fail(${kinds_file} "line ${number}: ${kind} again")
    elseif(NOT kind MATCHES "^[a-z0-9_]+$")
      primes_fail(${kinds_file} "line ${number}: ${kind} is not a kind's name (a-z, 0-9 and _)")
    elseif(NOT for MATCHES "^(linux|rpm|windows)$")
      primes_fail(${kinds_file} "line ${number}: ${for} is not linux, rpm or windows")
    elseif(NOT file MATCHES "^[A-Za-z0-9_.+-]+$" OR NOT file MATCHES "VERSION")
      primes_fail(${kinds_file} "line ${number}: ${file} is not a file name with VERSION in it")
    endif()
    list(APPEND kinds ${kind})
    set(kind_${kind}_for ${for})
    set(kind_${kind}_tools ${tools})
    set(kind_${kind}_file ${file})
    set(primes_kind_${kind}_FILE ${file} PARENT_SCOPE)
  endforeach()
  if(kinds STREQUAL "")
    primes_fail(${kinds_file} "no kinds")
  endif()

  # The targets.
  primes_read_table(${targets_file} table)
  set(targets "")
  set(names "")
  foreach(entry IN LISTS table)
    primes_table_entry("${entry}")
    if(count LESS 6)
      primes_fail(${targets_file}
        "line ${number}: \"${line}\" is not \"target name rpm cap instr emulator\"")
    endif()
    list(POP_FRONT words arch name rpm cap instructions)
    if(arch IN_LIST targets)
      primes_fail(${targets_file} "line ${number}: ${arch} again")
    elseif(name IN_LIST names)
      primes_fail(${targets_file} "line ${number}: the name ${name} again")
    elseif(NOT name MATCHES "^[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$")
      primes_fail(${targets_file}
        "line ${number}: ${name} is not a name for files (letters, digits, _ and -)")
    elseif(NOT rpm MATCHES "^([a-z0-9_]+|-)$")
      primes_fail(${targets_file} "line ${number}: ${rpm} is not an RPM architecture (or -)")
    elseif(NOT cap MATCHES "^[1-9][0-9]*$")
      primes_fail(${targets_file} "line ${number}: the cap ${cap} is not a number of bytes")
    elseif(NOT instructions MATCHES "^([1-9][0-9]*|-)$")
      primes_fail(${targets_file}
        "line ${number}: ${instructions} is not a number of instructions (or -)")
    endif()
    if(instructions STREQUAL "-")
      set(instructions "")
    endif()
    list(APPEND targets ${arch})
    list(APPEND names ${name})

    # The program, its toolchain and what builds it. wine64 runs Windows
    # programs of its own architecture only: the x86_64 Windows release is
    # tested on an amd64 machine.
    set(emulator_host "")
    if(arch STREQUAL "windows")
      set(system windows)
      set(program primes.exe)
      set(packages g++-mingw-w64-x86-64)
      set(emulator_host amd64)
    else()
      set(system linux)
      set(program primes)
      execute_process(COMMAND ${primes_dpkg_architecture} -a${arch} -qDEB_HOST_GNU_TYPE
        OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE failed)
      if(failed OR triple STREQUAL "")
        primes_fail(${targets_file} "line ${number}: dpkg-architecture does not know ${arch} "
          "(a Debian architecture, or windows)")
      endif()
      # Debian's compiler for its own architecture is g++, which installs
      # TRIPLE-g++ too; a cross compiler's package is named for the triple,
      # with - for _ (g++-x86-64-linux-gnu).
      if(arch STREQUAL host)
        set(packages g++ musl-dev:${arch})
      else()
        string(REPLACE "_" "-" package ${triple})
        set(packages g++-${package} musl-dev:${arch})
      endif()
    endif()

    # A file of each kind made for it, and the tools that pack it and read
    # it back.
    set(files "")
    set(target_kinds "")
    foreach(kind IN LISTS kinds)
      set(for ${kind_${kind}_for})
      if(for STREQUAL system OR (for STREQUAL "rpm" AND system STREQUAL "linux"
          AND NOT rpm STREQUAL "-"))
        # Each word marked first, so that no value is taken for a word.
        set(file ${kind_${kind}_file})
        foreach(field VERSION NAME ARCH RPM)
          string(REPLACE "${field}" "<${field}>" file "${file}")
        endforeach()
        string(REPLACE "<VERSION>" "${version}" file "${file}")
        string(REPLACE "<NAME>" "${name}" file "${file}")
        string(REPLACE "<ARCH>" "${arch}" file "${file}")
        string(REPLACE "<RPM>" "${rpm}" file "${file}")
        list(APPEND files ${file})
        list(APPEND target_kinds ${kind})
        if(NOT kind_${kind}_tools STREQUAL "-")
          string(REPLACE "," ";" tools ${kind_${kind}_tools})
          list(APPEND packages ${tools})
        endif()
      endif()
    endforeach()

    # A Linux release runs natively on its own architecture, anything else
    # under the line's emulator ("-": none).
    set(emulator "")
    if(NOT arch STREQUAL host AND NOT words STREQUAL "-")
      set(emulator ${words})
      list(GET words 0 command)
      if(command MATCHES "^qemu-")
        list(APPEND packages qemu-user)
      else()
        list(APPEND packages ${command})
      endif()
    endif()
    list(REMOVE_DUPLICATES packages)

    set(primes_target_${arch} NAME ${name} CAP ${cap} INSTRUCTIONS ${instructions}
      PROGRAM ${program} TOOLCHAIN ${source}/cmake/toolchain-${system}.cmake
      FILES ${files} KINDS ${target_kinds} PACKAGES ${packages}
      EMULATOR ${emulator} EMULATOR_HOST ${emulator_host} PARENT_SCOPE)
  endforeach()
  if(targets STREQUAL "")
    primes_fail(${targets_file} "no targets")
  endif()
  set(primes_targets ${targets} PARENT_SCOPE)
  set(primes_host ${host} PARENT_SCOPE)
  set(primes_kinds ${kinds} PARENT_SCOPE)
endfunction()

macro(primes_target_fields arch)
  cmake_parse_arguments(target "" "NAME;CAP;INSTRUCTIONS;PROGRAM;TOOLCHAIN;EMULATOR_HOST"
    "FILES;KINDS;PACKAGES;EMULATOR" ${primes_target_${arch}})
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
  primes_read_changelog(${CMAKE_CURRENT_LIST_DIR}/../changelog release)
  primes_read_targets(${release_VERSION})
  set(out "")
  foreach(arch IN LISTS primes_targets)
    primes_target_fields(${arch})
    set(row ${arch})
    foreach(field NAME CAP PROGRAM FILES PACKAGES EMULATOR INSTRUCTIONS)
      list(JOIN target_${field} " " value)
      string(APPEND row "\t${value}")
    endforeach()
    string(APPEND out "${row}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${out}")
endif()
