# The build of every release: for each target of the file `targets` that
# PRIMES_DIST names (all, native: this machine's, or a list of targets), a
# release build of its own in a folder of this build named after it,
# configured now and built with this one. The harness is built here, for
# this machine, and runs each target's primes natively or under its
# emulator; `cpack` then packages each into dist/ and writes SHA256SUMS
# (packaging/dist.cmake).

include(cmake/targets.cmake)
primes_read_targets("${PRIMES_DIST}" ${PROJECT_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/targets)

# Every package that a target needs, checked before any is configured, so
# that one message names all that is missing.
set(missing "")
set(foreign "")
foreach(arch IN LISTS primes_targets)
  foreach(package IN LISTS primes_target_${arch}_packages)
    execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package}
      OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "install ok installed" AND NOT package IN_LIST missing)
      list(APPEND missing ${package})
      if(package MATCHES ":(.*)$")
        list(APPEND foreign ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing " " missing)
  set(add "")
  foreach(arch IN LISTS foreign)
    string(APPEND add "dpkg --add-architecture ${arch} && ")
  endforeach()
  message(FATAL_ERROR "the releases need Debian packages that are not installed: ${missing}\n"
    "As root: ${add}apt-get update && apt-get install ${missing}")
endif()

set(primes_runs "")
set(primes_builds "")
foreach(arch IN LISTS primes_targets)
  set(build ${PROJECT_BINARY_DIR}/${arch})
  set(emulator ${primes_target_${arch}_emulator})
  if(emulator)
    # Debian's wine64 is not on PATH.
    list(POP_FRONT emulator program)
    find_program(PRIMES_EMULATOR_${arch} ${program} PATHS /usr/lib/wine NO_CACHE REQUIRED)
    list(PREPEND emulator ${PRIMES_EMULATOR_${arch}})
  endif()

  message(STATUS "Configuring the ${arch} release in ${build}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${build}
      -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DCMAKE_EXPORT_COMPILE_COMMANDS=${CMAKE_EXPORT_COMPILE_COMMANDS}
      -DCMAKE_TOOLCHAIN_FILE=${primes_target_${arch}_toolchain}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
      -DPRIMES_ARCH=${arch} -DPRIMES_TRIPLE=${primes_target_${arch}_triple}
      -DPRIMES_RELEASE_NAME=${primes_target_${arch}_name}
    OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    string(REGEX REPLACE "^CMake Error at [^\n]*\n *" "" errors "${errors}")
    string(REGEX REPLACE "\nCall Stack.*" "" errors "${errors}")
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    message(FATAL_ERROR "the ${arch} release cannot be configured: ${errors}")
  endif()
  add_custom_target(release_${arch} ALL
    COMMAND ${CMAKE_COMMAND} --build ${build}
    COMMENT "Building the ${arch} release"
    USES_TERMINAL VERBATIM)

  list(APPEND primes_runs ${arch})
  list(APPEND primes_builds ${build})
  set(primes_run_${arch}_prefix ${arch}/)
  set(primes_run_${arch}_build ${build})
  set(primes_run_${arch}_binary ${build}/${primes_target_${arch}_program})
  set(primes_run_${arch}_emulator ${emulator})
  set(primes_run_${arch}_static ON)
  set(primes_run_${arch}_fixture "")

  # wine runs its programs in a prefix of its own, made before the first
  # test, with its server kept up between tests (runs are 15 times faster)
  # and stopped after the last.
  if(emulator AND program MATCHES "^wine" AND primes_tests)
    set(prefix ${build}/wine)
    set(primes_run_${arch}_emulator env WINEPREFIX=${prefix} WINEDEBUG=-all ${emulator})
    set(primes_run_${arch}_fixture wine_${arch})
    list(GET emulator 0 wine)
    cmake_path(GET wine PARENT_PATH wine_dir)
    find_program(PRIMES_WINESERVER NAMES wineserver64 wineserver PATHS ${wine_dir} NO_CACHE
      REQUIRED)
    # A server left from a run that was cut short is stopped first; a new
    # prefix says so in three lines, which are no one's business.
    set(start [[
      mkdir -p "$WINEPREFIX" || exit
      "$1" -k 2>/dev/null
      "$1" -p >/dev/null 2>&1 && "$0" wineboot -i >/dev/null 2>&1
    ]])
    add_test(NAME ${arch}/wine_start COMMAND sh -c ${start} ${wine} ${PRIMES_WINESERVER})
    add_test(NAME ${arch}/wine_stop COMMAND ${PRIMES_WINESERVER} -k)
    set_tests_properties(${arch}/wine_start PROPERTIES FIXTURES_SETUP wine_${arch}
      ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all")
    set_tests_properties(${arch}/wine_stop PROPERTIES FIXTURES_CLEANUP wine_${arch}
      ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all")
  endif()
endforeach()

if(primes_tests)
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
