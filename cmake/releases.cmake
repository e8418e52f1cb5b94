# The release build: for each target of the file `targets` that
# PRIMES_RELEASES names (all, native: this machine's, or a list of
# targets), a build of its own in a folder of this build named after it,
# configured now and built with this one, stripped as it is linked. The
# harness is built here, for this machine, and runs each target's primes
# natively or under its emulator. `cpack` packs them all into dist/, with
# the source release and SHA256SUMS (packaging/releases.cmake), and the
# tests then check dist/ as it ships.

include(cmake/targets.cmake)
primes_read_targets(${PROJECT_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/targets)

set(wanted ${PRIMES_RELEASES})
list(TRANSFORM wanted REPLACE "^native$" ${primes_host})
if(wanted STREQUAL "all")
  set(wanted ${primes_targets})
endif()
foreach(arch IN LISTS wanted)
  if(NOT arch IN_LIST primes_targets)
    message(FATAL_ERROR "PRIMES_RELEASES: the file targets has no target ${arch}")
  endif()
endforeach()

# Only a release this machine can run is built: natively, or under its
# emulator where that works here. The rest are named, with what to build
# instead, before anything is configured.
set(primes_releases "")
set(untestable "")
foreach(arch IN LISTS wanted)
  set(emulator_host ${primes_target_${arch}_emulator_host})
  if(NOT arch STREQUAL primes_host AND
      (primes_target_${arch}_emulator STREQUAL "" OR (emulator_host AND NOT emulator_host STREQUAL primes_host)))
    list(APPEND untestable ${arch})
  else()
    list(APPEND primes_releases ${arch})
  endif()
endforeach()
if(untestable)
  list(JOIN untestable " and " untestable)
  message(FATAL_ERROR "the ${untestable} release cannot be tested on this ${primes_host} "
    "machine (a Linux release needs an emulator in targets; wine, for Windows, runs only "
    "on amd64). Build the others with -DPRIMES_RELEASES=\"${primes_releases}\"")
endif()

# Every package that a release needs, checked before any is configured,
# so that one message names all that is missing.
set(missing "")
set(foreign "")
foreach(arch IN LISTS primes_releases)
  foreach(package IN LISTS primes_target_${arch}_packages)
    execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package}
      OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "install ok installed" AND NOT package IN_LIST missing)
      list(APPEND missing ${package})
      if(package MATCHES ":(.*)$" AND NOT CMAKE_MATCH_1 STREQUAL primes_host)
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
foreach(arch IN LISTS primes_releases)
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
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPRIMES_STRIP=ON
      -DPRIMES_DEB_ARCH=${arch} -DPRIMES_PACK_AS=${arch}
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

# dist/ is the source tree's: the release files, as they ship.
set(primes_dist ${PROJECT_SOURCE_DIR}/dist)

if(primes_tests)
  enable_testing()
  add_subdirectory(tests)
endif()

# `cpack` packs each release, the sources, and sums them all.
set(CPACK_PACKAGE_NAME primes)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/releases.cmake)
set(CPACK_PRIMES_BUILDS ${primes_builds})
set(CPACK_PRIMES_DIST ${primes_dist})
set(CPACK_PRIMES_CPACK ${CMAKE_CPACK_COMMAND})
set(CPACK_PRIMES_SOURCE ${PROJECT_SOURCE_DIR})
set(CPACK_PRIMES_TIMESTAMP ${PRIMES_RELEASE_TIMESTAMP})
include(CPack)
