# The build of every release: for each target of the file `targets` that
# PRIMES_DIST names (all, native: this machine's, or a list of targets), a
# release build of its own in a folder of this build named after it,
# configured now and built with this one. The harness is built here, for
# this machine, and runs each target's primes under its emulator; `cpack`
# then packages each into dist/ and writes SHA256SUMS (packaging/dist.cmake).

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(wanted ${PRIMES_DIST})
list(TRANSFORM wanted REPLACE "^native$" ${native})

file(STRINGS ${PROJECT_SOURCE_DIR}/targets lines REGEX "^[^# ]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/targets)
set(primes_runs "")
set(known "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words arch name cap)
  list(JOIN words " " emulator)
  list(APPEND known ${arch})
  if(NOT (wanted STREQUAL "all" OR arch IN_LIST wanted))
    continue()
  endif()
  if(emulator STREQUAL "-")
    set(emulator "")
  endif()

  # Its emulator first, so that a missing one is the only error shown.
  if(emulator)
    list(GET words 0 program)
    if(program MATCHES "^qemu-")
      set(package qemu-user)
    else()
      set(package ${program})
    endif()
    # Debian's wine64 is not on PATH.
    find_program(PRIMES_EMULATOR_${arch} ${program} PATHS /usr/lib/wine NO_CACHE)
    if(NOT PRIMES_EMULATOR_${arch})
      message(FATAL_ERROR "${program}, to test the ${arch} release, not found; "
        "install the Debian package ${package}")
    endif()
    list(POP_FRONT words)
    list(JOIN words " " arguments)
    string(STRIP "${PRIMES_EMULATOR_${arch}} ${arguments}" emulator)
  endif()

  set(build ${PROJECT_BINARY_DIR}/${arch})
  if(arch STREQUAL "windows")
    set(toolchain ${PROJECT_SOURCE_DIR}/cmake/windows.cmake)
    set(binary ${build}/primes.exe)
  else()
    set(toolchain ${PROJECT_SOURCE_DIR}/cmake/linux-musl.cmake)
    set(binary ${build}/primes)
  endif()
  message(STATUS "Configuring the ${arch} release in ${build}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${build}
      -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DCMAKE_EXPORT_COMPILE_COMMANDS=${CMAKE_EXPORT_COMPILE_COMMANDS}
      -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
      -DPRIMES_ARCH=${arch} -DPRIMES_RELEASE_NAME=${name}
    OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    # The sub-build's own message names what to install.
    string(REGEX REPLACE "^CMake Error at [^\n]*\n *" "" errors "${errors}")
    string(REGEX REPLACE "\nCall Stack.*" "" errors "${errors}")
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    message(FATAL_ERROR "the ${arch} release cannot be built here: ${errors}")
  endif()
  add_custom_target(release_${arch} ALL
    COMMAND ${CMAKE_COMMAND} --build ${build}
    COMMENT "Building the ${arch} release"
    USES_TERMINAL)

  list(APPEND primes_runs ${arch})
  set(primes_run_${arch}_prefix ${arch}/)
  set(primes_run_${arch}_build ${build})
  set(primes_run_${arch}_binary ${binary})
  set(primes_run_${arch}_emulator "${emulator}")
  set(primes_run_${arch}_static ON)
  set(primes_run_${arch}_fixture "")
  list(APPEND primes_builds ${build})

  # Wine runs the Windows release in a prefix of its own, made before the
  # first test, with its server kept up between tests (runs are 15 times
  # faster) and stopped after the last.
  if(arch STREQUAL "windows" AND BUILD_TESTING)
    set(prefix ${build}/wine)
    set(wine_env WINEPREFIX=${prefix} WINEDEBUG=-all)
    list(JOIN wine_env " " words)
    set(primes_run_${arch}_emulator "env ${words} ${PRIMES_EMULATOR_${arch}}")
    set(primes_run_${arch}_fixture wine)
    cmake_path(GET PRIMES_EMULATOR_${arch} PARENT_PATH wine_dir)
    find_program(PRIMES_WINESERVER NAMES wineserver64 wineserver PATHS ${wine_dir} NO_CACHE
      REQUIRED)
    # A server left from a run that was cut short is stopped first; a new
    # prefix says so in three lines, which are no one's business.
    set(start [[
      mkdir -p "$WINEPREFIX" || exit
      "$1" -k 2>/dev/null
      "$1" -p >/dev/null 2>&1 && "$0" wineboot -i >/dev/null 2>&1
    ]])
    add_test(NAME windows/wine_start
      COMMAND sh -c ${start} ${PRIMES_EMULATOR_${arch}} ${PRIMES_WINESERVER})
    add_test(NAME windows/wine_stop COMMAND ${PRIMES_WINESERVER} -k)
    set_tests_properties(windows/wine_start PROPERTIES FIXTURES_SETUP wine
      ENVIRONMENT "${wine_env}")
    set_tests_properties(windows/wine_stop PROPERTIES FIXTURES_CLEANUP wine
      ENVIRONMENT "${wine_env}")
  endif()
endforeach()

foreach(arch IN LISTS wanted)
  if(NOT (arch STREQUAL "all" OR arch IN_LIST known))
    message(FATAL_ERROR "PRIMES_DIST: no target ${arch} in ${PROJECT_SOURCE_DIR}/targets")
  endif()
endforeach()

if(BUILD_TESTING)
  enable_testing()
  add_subdirectory(tests)
endif()

# `cpack` packs each release and sums them all.
set(CPACK_PACKAGE_NAME primes)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/dist.cmake)
set(CPACK_PRIMES_BUILDS ${primes_builds})
set(CPACK_PRIMES_DIST ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_PRIMES_CPACK ${CMAKE_CPACK_COMMAND})
include(CPack)
