# Reads the file `targets`: checks it, and says for each line what that
# target's release is and what building it here takes. Which of them this
# machine can build and test is the release build's call
# (cmake/superbuild.cmake). From the shell:
#
#   cmake -P cmake/targets.cmake
#
# prints one line per target, its fields separated by tabs:
#
#   target  name  cap  program  files  packages  emulator  instr
#
# program is the binary's file name; files are its package files; packages
# are the Debian packages that build, test and pack it on this machine;
# emulator is the command that runs it here, empty where it runs natively;
# instr is its cap on callgrind's count, empty where it has none.
# Lists within a field are separated by spaces. It needs Debian's
# dpkg-architecture, which knows the architectures' names.
#
# primes_read_targets(VERSION) sets primes_targets, every target in the
# file's order; primes_host, this machine's Debian architecture; and for
# each target T, primes_target_T, its record, which
# primes_target_fields(T) unpacks into target_NAME, target_CAP,
# target_INSTRUCTIONS (empty for none), target_PROGRAM, target_TOOLCHAIN
# (its toolchain file), target_FILES, target_PACKAGES, target_EMULATOR (a
# list of words, empty where T runs natively) and target_EMULATOR_HOST
# (the one Debian architecture where the emulator works, or empty for
# any).

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(primes_fail message)
  message(FATAL_ERROR "${primes_targets_file}: ${message}")
endfunction()

function(primes_read_targets version)
  get_filename_component(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(primes_targets_file ${source}/targets)
  # Its test reads files of its own.
  if(PRIMES_TARGETS_FILE)
    set(primes_targets_file ${PRIMES_TARGETS_FILE})
  endif()
  find_program(primes_dpkg_architecture dpkg-architecture)
  if(NOT primes_dpkg_architecture)
    message(FATAL_ERROR "dpkg-architecture not found (Debian package dpkg-dev): "
      "it knows the Debian architectures that the file targets names")
  endif()
  execute_process(COMMAND ${primes_dpkg_architecture} -qDEB_BUILD_ARCH
    OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  file(READ ${primes_targets_file} text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(targets "")
  set(names "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(LENGTH words count)
    if(count LESS 6)
      primes_fail("line ${number}: \"${line}\" is not \"target name rpm cap instr emulator\"")
    endif()
    list(POP_FRONT words arch name rpm cap instructions)
    if(arch IN_LIST targets)
      primes_fail("line ${number}: ${arch} again")
    elseif(name IN_LIST names)
      primes_fail("line ${number}: the name ${name} again")
    elseif(NOT name MATCHES "^[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$")
      primes_fail("line ${number}: ${name} is not a name for files (letters, digits, _ and -)")
    elseif(NOT rpm MATCHES "^([a-z0-9_]+|-)$")
      primes_fail("line ${number}: ${rpm} is not an RPM architecture (or -)")
    elseif(NOT cap MATCHES "^[1-9][0-9]*$")
      primes_fail("line ${number}: the cap ${cap} is not a number of bytes")
    elseif(NOT instructions MATCHES "^([1-9][0-9]*|-)$")
      primes_fail("line ${number}: ${instructions} is not a number of instructions (or -)")
    endif()
    if(instructions STREQUAL "-")
      set(instructions "")
    endif()
    list(APPEND targets ${arch})
    list(APPEND names ${name})

    # The program, its toolchain and its files. wine64 runs Windows
    # programs of its own architecture only: the x86_64 Windows release is
    # tested on an amd64 machine.
    set(emulator_host "")
    if(arch STREQUAL "windows")
      set(kind windows)
      set(program primes.exe)
      set(files primes-${version}-${name}.zip)
      set(packages g++-mingw-w64-x86-64 zip)
      set(emulator_host amd64)
    else()
      set(kind linux)
      set(program primes)
      set(files primes-${version}-${name}.tar.gz primes_${version}_${arch}.deb)
      execute_process(COMMAND ${primes_dpkg_architecture} -a${arch} -qDEB_HOST_GNU_TYPE
        OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE failed)
      if(failed OR triple STREQUAL "")
        primes_fail("line ${number}: dpkg-architecture does not know ${arch} "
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
    # An RPM package where an RPM distribution runs ("-": none), its
    # release 1, the first packaging of this version; rpmbuild comes with
    # Debian's rpm.
    if(NOT rpm STREQUAL "-")
      list(APPEND files primes-${version}-1.${rpm}.rpm)
      list(APPEND packages rpm)
    endif()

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

    set(primes_target_${arch} NAME ${name} CAP ${cap} INSTRUCTIONS ${instructions}
      PROGRAM ${program}
      TOOLCHAIN ${source}/cmake/toolchain-${kind}.cmake FILES ${files} PACKAGES ${packages}
      EMULATOR ${emulator} EMULATOR_HOST ${emulator_host} PARENT_SCOPE)
  endforeach()
  if(targets STREQUAL "")
    primes_fail("no targets")
  endif()
  set(primes_targets ${targets} PARENT_SCOPE)
  set(primes_host ${host} PARENT_SCOPE)
endfunction()

macro(primes_target_fields arch)
  cmake_parse_arguments(target "" "NAME;CAP;INSTRUCTIONS;PROGRAM;TOOLCHAIN;EMULATOR_HOST"
    "FILES;PACKAGES;EMULATOR" ${primes_target_${arch}})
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
