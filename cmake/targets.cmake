# The one reader of the file `targets`: it checks the file and works out,
# for this machine as the build host, what each release needs. The build
# of every release (cmake/dist.cmake) includes it; anything else asks it
# from the shell:
#
#   cmake [-DPRIMES_DIST=all|native|TARGET;...] -P cmake/targets.cmake
#
# prints one line per target wanted, its fields separated by tabs:
#
#   target  name  cap  program  files  packages  emulator
#
# program is the binary's file name; files are the release's files in
# dist/; packages are the Debian packages that build, test and pack it
# here; emulator is the command that runs it here, empty where it runs
# natively. Lists within a field are separated by spaces.
#
# primes_read_targets(WANTED VERSION) sets primes_targets, the targets
# wanted, and for each target T of them primes_target_T_name, _cap,
# _program, _files, _packages, _emulator (a list of words), _toolchain and,
# for Linux, _triple. WANTED is all, native or a list of targets.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# wine64 runs Windows programs of its own architecture only: the x86_64
# Windows release is tested on an amd64 host.
set(primes_windows_host amd64)

function(primes_fail message)
  message(FATAL_ERROR "${primes_targets_file}: ${message}")
endfunction()

function(primes_read_targets wanted version)
  get_filename_component(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(primes_targets_file ${source}/targets)
  # Its test reads files of its own.
  if(PRIMES_TARGETS_FILE)
    set(primes_targets_file ${PRIMES_TARGETS_FILE})
  endif()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "dpkg not found: the releases are built on Debian, "
      "whose architecture names the file targets uses")
  endif()
  list(TRANSFORM wanted REPLACE "^native$" ${host})

  file(READ ${primes_targets_file} text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(targets "")
  set(names "")
  set(untestable "")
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
    if(count LESS 4)
      primes_fail("line ${number}: \"${line}\" is not \"target name cap emulator\"")
    endif()
    list(POP_FRONT words arch name cap)
    if(arch IN_LIST targets)
      primes_fail("line ${number}: ${arch} again")
    elseif(name IN_LIST names)
      primes_fail("line ${number}: the name ${name} again")
    elseif(NOT name MATCHES "^[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$")
      primes_fail("line ${number}: ${name} is not a name for files (letters, digits, _ and -)")
    elseif(NOT cap MATCHES "^[1-9][0-9]*$")
      primes_fail("line ${number}: the cap ${cap} is not a number of bytes")
    endif()
    list(APPEND targets ${arch})
    list(APPEND names ${name})
    if(NOT (wanted STREQUAL "all" OR arch IN_LIST wanted))
      continue()
    endif()

    # The program, its toolchain and its files.
    if(arch STREQUAL "windows")
      set(kind windows)
      set(program primes.exe)
      set(files primes-${version}-${name}.zip)
      set(packages g++-mingw-w64-x86-64 zip)
    else()
      set(kind linux)
      set(program primes)
      set(files primes-${version}-${name}.tar.gz primes_${version}_${arch}.deb)
      execute_process(COMMAND dpkg-architecture -a${arch} -qDEB_HOST_GNU_TYPE
        OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE failed)
      if(failed OR triple STREQUAL "")
        primes_fail("line ${number}: dpkg-architecture does not know ${arch} "
          "(a Debian architecture, or windows; dpkg-architecture is in dpkg-dev)")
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
      set(primes_target_${arch}_triple ${triple} PARENT_SCOPE)
    endif()

    # How it runs here: a Linux release natively on its own architecture,
    # else under the line's emulator; the Windows one under wine, which
    # runs only Windows programs of its host's architecture.
    set(emulator "")
    if(kind STREQUAL "windows" AND NOT host STREQUAL primes_windows_host)
      list(APPEND untestable ${arch})
      continue()
    endif()
    if(kind STREQUAL "windows" OR NOT arch STREQUAL host)
      if(words STREQUAL "-")
        list(APPEND untestable ${arch})
        continue()
      endif()
      set(emulator ${words})
      list(GET words 0 command)
      if(command MATCHES "^qemu-")
        list(APPEND packages qemu-user)
      else()
        list(APPEND packages ${command})
      endif()
    endif()

    list(APPEND primes_targets ${arch})
    foreach(field name cap program files packages emulator)
      set(primes_target_${arch}_${field} "${${field}}" PARENT_SCOPE)
    endforeach()
    set(primes_target_${arch}_toolchain ${source}/cmake/${kind}.cmake PARENT_SCOPE)
  endforeach()

  foreach(arch IN LISTS wanted)
    if(NOT (arch STREQUAL "all" OR arch IN_LIST targets))
      primes_fail("no target ${arch}")
    endif()
  endforeach()
  if(targets STREQUAL "")
    primes_fail("no targets")
  endif()
  if(untestable)
    set(others ${primes_targets})
    list(JOIN others ";" others)
    list(JOIN untestable " and " untestable)
    message(FATAL_ERROR "the ${untestable} release cannot be tested on this ${host} machine "
      "(a Linux release needs an emulator in targets, the Windows one an "
      "${primes_windows_host} machine, for wine). Build the others with "
      "-DPRIMES_DIST=\"${others}\"")
  endif()
  set(primes_targets ${primes_targets} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
  primes_read_changelog(${CMAKE_CURRENT_LIST_DIR}/../changelog release)
  if(NOT PRIMES_DIST)
    set(PRIMES_DIST all)
  endif()
  primes_read_targets("${PRIMES_DIST}" ${release_VERSION})
  set(out "")
  foreach(arch IN LISTS primes_targets)
    set(row ${arch})
    foreach(field name cap program files packages emulator)
      list(JOIN primes_target_${arch}_${field} " " value)
      string(APPEND row "\t${value}")
    endforeach()
    string(APPEND out "${row}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${out}")
endif()
