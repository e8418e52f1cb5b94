# The release build, a superbuild: it builds, tests and packs primes for
# the targets of the file `targets` that PRIMES_RELEASES names (all,
# native: this machine's, or a list), into dist/ in this build's folder.
# Top to bottom:
#
#   1. which targets: those asked for that this machine can run, and the
#      Debian packages they need, checked before anything is built;
#   2. each target's build (ExternalProject): primes configured with the
#      target's toolchain file in a folder of its own, build/PRESET/TARGET,
#      and built with this build;
#   3. its tests: the harness runs that primes, natively or under the
#      target's emulator, and tests/release.sh checks its packages;
#   4. its packages, each made by packaging/pack.cmake from a staging
#      folder;
#   5. the source tarball and SHA256SUMS, and the tests of dist/ whole.
include(ExternalProject)
include(cmake/targets.cmake)
include(cmake/sources.cmake)

# 1. Which targets, and what they need.
primes_read_targets(${PROJECT_VERSION})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/targets)
set(wanted ${PRIMES_RELEASES})
list(TRANSFORM wanted REPLACE "^native$" ${primes_host})
if(wanted STREQUAL "all")
  set(wanted ${primes_targets})
endif()
# Only a target this machine can run is built: natively, or under its
# emulator where that works here. The rest are named, with what to build
# instead, before anything is built.
set(releases "")
set(untestable "")
foreach(arch IN LISTS wanted)
  if(NOT arch IN_LIST primes_targets)
    message(FATAL_ERROR "PRIMES_RELEASES: the file targets has no target ${arch}")
  endif()
  primes_target_fields(${arch})
  if(arch STREQUAL primes_host OR (target_EMULATOR AND
      (NOT target_EMULATOR_HOST OR target_EMULATOR_HOST STREQUAL primes_host)))
    list(APPEND releases ${arch})
  else()
    list(APPEND untestable ${arch})
  endif()
endforeach()
if(untestable)
  list(JOIN untestable " and " untestable)
  message(FATAL_ERROR "the ${untestable} release cannot be tested on this ${primes_host} "
    "machine (a Linux release needs an emulator in targets; wine, for Windows, runs only "
    "on amd64). Build the others with -DPRIMES_RELEASES=\"${releases}\"")
endif()

# One message names every package that is missing, with the command that
# installs them all.
set(missing "")
set(foreign "")
foreach(arch IN LISTS releases)
  primes_target_fields(${arch})
  foreach(package IN LISTS target_PACKAGES)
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

# dist/ holds what this configuration packs, and nothing older.
set(dist ${PROJECT_BINARY_DIR}/dist)
file(REMOVE_RECURSE ${dist})
file(MAKE_DIRECTORY ${dist})
set(pack ${PROJECT_SOURCE_DIR}/packaging/pack.cmake)
# What a package holds beside the target's build, and what packs it.
set(pack_inputs README.md LICENSE changelog packaging/description packaging/copyright
  packaging/lintian-overrides packaging/primes.spec.in cmake/changelog.cmake
  cmake/description.cmake)
list(TRANSFORM pack_inputs PREPEND ${PROJECT_SOURCE_DIR}/)
list(APPEND pack_inputs ${pack})
set(release_sh ${PROJECT_SOURCE_DIR}/tests/release.sh)
set(expected ${PROJECT_SOURCE_DIR}/tests/expected.txt)

set(packages "")
list(GET releases 0 first)
foreach(arch IN LISTS releases)
  primes_target_fields(${arch})
  set(build ${PROJECT_BINARY_DIR}/${arch})
  set(binary ${build}/${target_PROGRAM})

  # 2. The target's build, stripped as it is linked: the binary the tests
  # run is the one its packages hold.
  ExternalProject_Add(${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${build}
    PREFIX ${PROJECT_BINARY_DIR}/superbuild/${arch}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${target_TOOLCHAIN} -DPRIMES_DEB_ARCH=${arch}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPRIMES_BENCH=${PRIMES_BENCH}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${binary}
    INSTALL_COMMAND "")

  # 3. Its tests, labelled with the target, and "emulated" where its
  # primes runs under an emulator. Each limit fits that test on a loaded
  # machine with two cores, with room to spare.
  if(primes_tests)
    set(emulator ${target_EMULATOR})
    set(labels ${arch})
    set(command "")
    set(fixture "")
    if(emulator)
      list(APPEND labels emulated)
      # Debian's wine64 is not on PATH.
      list(POP_FRONT emulator command)
      find_program(${arch}_emulator ${command} PATHS /usr/lib/wine NO_CACHE REQUIRED)
      list(PREPEND emulator ${${arch}_emulator})
    endif()
    # wine runs its programs in a prefix of its own, made before the first
    # test, with its server kept up between tests (runs are 15 times
    # faster) and stopped after the last. Making the prefix takes 20 s on
    # a quiet machine. The server's socket is in TMPDIR: one for them all.
    if(command MATCHES "^wine")
      set(fixture wine_${arch})
      set(wine_tmp ${PROJECT_BINARY_DIR}/tmp/${arch}/wine)
      file(MAKE_DIRECTORY ${wine_tmp})
      set(wine_env WINEPREFIX=${build}/wine WINEDEBUG=-all TMPDIR=${wine_tmp})
      cmake_path(GET ${arch}_emulator PARENT_PATH wine_dir)
      find_program(${arch}_wineserver NAMES wineserver64 wineserver PATHS ${wine_dir}
        NO_CACHE REQUIRED)
      # A server left from a run that was cut short is stopped first; a new
      # prefix says so in three lines, which are no one's business.
      set(start [[
        mkdir -p "$WINEPREFIX" || exit
        "$1" -k 2>/dev/null
        "$1" -p >/dev/null 2>&1 && "$0" wineboot -i >/dev/null 2>&1
      ]])
      primes_add_test(${arch}/wine_start TIMEOUT 300 LABELS ${labels} slow
        ENVIRONMENT ${wine_env}
        COMMAND sh -c ${start} ${${arch}_emulator} ${${arch}_wineserver})
      primes_add_test(${arch}/wine_stop TIMEOUT 60 LABELS ${labels} ENVIRONMENT ${wine_env}
        COMMAND ${${arch}_wineserver} -k)
      set_tests_properties(${arch}/wine_start PROPERTIES FIXTURES_SETUP ${fixture})
      set_tests_properties(${arch}/wine_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
      list(PREPEND emulator env ${wine_env})
    endif()

    primes_test_program(PREFIX ${arch}/ BINARY ${binary} EMULATOR ${emulator} BUILD ${build}
      STATIC FIXTURE ${fixture} LABELS ${labels})
    if(arch STREQUAL first)
      primes_test_harness(BINARY ${binary} EMULATOR ${emulator} FIXTURE ${fixture}
        LABELS ${labels})
    endif()
    primes_add_test(${arch}/size TIMEOUT 60 LABELS binary ${arch}
      COMMAND bash ${release_sh} size ${CMAKE_OBJDUMP} ${binary} ${target_CAP})
    # callgrind's count of the instructions one run takes, where it runs
    # natively: the benchmark's target.
    if(arch STREQUAL primes_host)
      primes_add_test(${arch}/instructions TIMEOUT 60 LABELS binary ${arch} SKIPPABLE
        COMMAND bash ${release_sh} instructions ${binary} ${target_INSTRUCTIONS})
    endif()
    # Every kind of package, read back: what it holds, the notices it
    # carries, and what its family's own tools show of it.
    set(packed ${target_FILES})
    foreach(kind IN LISTS target_KINDS)
      list(POP_FRONT packed file)
      list(APPEND packed ${kind}:${file})
    endforeach()
    primes_add_test(${arch}/packages TIMEOUT 120 LABELS package ${arch}
      COMMAND bash ${release_sh} packages ${CMAKE_COMMAND} ${dist} ${binary} ${packed})
    primes_add_test(${arch}/notices TIMEOUT 120 LABELS package ${arch}
      COMMAND bash ${release_sh} notices ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${binary}.map
        ${dist} ${packed})
    primes_add_test(${arch}/fields TIMEOUT 120 LABELS package ${arch}
      COMMAND bash ${release_sh} fields ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${dist} ${packed})
    # And some kinds as their users take them: the linters of their
    # families, and the README's lines, on this machine with the clients it
    # names (dpkg, dnf and zypper install only packages of their own
    # machine).
    set(kinds ${target_KINDS})
    foreach(file IN LISTS target_FILES)
      list(POP_FRONT kinds kind)
      set(clients "")
      if(kind STREQUAL "deb")
        # lintian takes a minute on two busy cores.
        primes_add_test(${arch}/lintian TIMEOUT 300 LABELS package lint slow ${arch} SKIPPABLE
          COMMAND bash ${release_sh} lintian ${dist}/${file})
        set(clients dpkg)
      elseif(kind STREQUAL "rpm")
        primes_add_test(${arch}/rpmlint TIMEOUT 120 LABELS package lint ${arch} SKIPPABLE
          COMMAND bash ${release_sh} rpmlint ${PROJECT_SOURCE_DIR}/packaging/rpmlint.toml
            ${dist}/${file})
        primes_add_test(${arch}/rpm_install TIMEOUT 120 LABELS package install root ${labels}
          SKIPPABLE COMMAND bash ${release_sh} rpm_install ${dist}/${file} ${expected} ${emulator})
        set(clients dnf zypper)
      elseif(kind STREQUAL "tar")
        primes_add_test(${arch}/readme_tarball_fresh TIMEOUT 120 LABELS package install ${labels}
          COMMAND bash ${release_sh} readme_tarball fresh ${PROJECT_SOURCE_DIR}/README.md
            ${dist}/${file} ${PROJECT_VERSION} ${expected} ${emulator})
        primes_add_test(${arch}/readme_tarball_staff TIMEOUT 120
          LABELS package install root ${labels} SKIPPABLE
          COMMAND bash ${release_sh} readme_tarball staff ${PROJECT_SOURCE_DIR}/README.md
            ${dist}/${file} ${PROJECT_VERSION} ${expected} ${emulator})
      endif()
      if(arch STREQUAL primes_host)
        foreach(client IN LISTS clients)
          primes_add_test(${arch}/readme_${client} TIMEOUT 300
            LABELS package install root ${labels} SKIPPABLE
            COMMAND bash ${release_sh} readme_client ${client} ${PROJECT_SOURCE_DIR}/README.md
              ${dist} ${file} ${PROJECT_VERSION} ${expected})
        endforeach()
      endif()
    endforeach()
    # armel's emulator must be an older CPU than armhf's: the test fails if
    # it runs the armhf binary.
    if(arch STREQUAL "armel" AND "armhf" IN_LIST releases)
      primes_add_test(armel/cpu TIMEOUT 60 LABELS ${labels}
        COMMAND bash ${release_sh} older_cpu ${PROJECT_BINARY_DIR}/armhf/primes ${emulator})
    endif()
  endif()

  # 4. Its packages: each file of dist/ is made once, by pack.cmake, which
  # stages what the file holds and packs it as the file of packaging/ named
  # for its kind says (deb.cmake for deb).
  set(kinds ${target_KINDS})
  foreach(file IN LISTS target_FILES)
    list(POP_FRONT kinds kind)
    add_custom_command(OUTPUT ${dist}/${file}
      COMMAND ${CMAKE_COMMAND} -DKIND=${kind} -DBUILD=${build} -DTARGET=${arch}
        -DOUT=${dist}/${file} -P ${pack}
      DEPENDS ${binary} ${pack_inputs} ${PROJECT_SOURCE_DIR}/packaging/${kind}.cmake
      COMMENT "Packing ${file}" VERBATIM)
    list(APPEND packages ${file})
  endforeach()
endforeach()

# 5. The source tarball: the files git tracks, as MANIFEST lists them (and
# configure stops here if the two disagree); then SHA256SUMS, as sha256sum
# would write it for every other file of dist/.
primes_source_files(${PROJECT_SOURCE_DIR} sources executable)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/MANIFEST)
list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
set(source_tarball primes-${PROJECT_VERSION}.tar.gz)
add_custom_command(OUTPUT ${dist}/${source_tarball}
  COMMAND ${CMAKE_COMMAND} -DKIND=source -DOUT=${dist}/${source_tarball} -P ${pack}
  DEPENDS ${sources} ${pack} ${PROJECT_SOURCE_DIR}/packaging/source.cmake
  COMMENT "Packing ${source_tarball}" VERBATIM)
list(APPEND packages ${source_tarball})
set(release_files ${packages})
list(TRANSFORM packages PREPEND ${dist}/)
add_custom_command(OUTPUT ${dist}/SHA256SUMS
  COMMAND ${CMAKE_COMMAND} -DKIND=sums -DOUT=${dist}/SHA256SUMS -P ${pack}
  DEPENDS ${packages} ${pack} ${PROJECT_SOURCE_DIR}/packaging/sums.cmake
  COMMENT "Summing dist/" VERBATIM)
add_custom_target(dist ALL DEPENDS ${dist}/SHA256SUMS)

if(primes_tests)
  primes_add_test(release_files TIMEOUT 60 LABELS package
    COMMAND bash ${release_sh} files ${dist} ${release_files})
  primes_add_test(source_release TIMEOUT 120 LABELS package sources
    COMMAND bash ${release_sh} source ${dist}/${source_tarball} ${PROJECT_SOURCE_DIR}
      ${PRIMES_RELEASE_TIMESTAMP})
endif()
