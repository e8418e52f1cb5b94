# The release build, a superbuild: it builds, tests and packs primes for
# the targets of targets.cmake that PRIMES_TARGETS names (all, native:
# this machine's, or a list), and declares the test publish, which makes
# the release of a commit in dist/ in this build's folder. Top to bottom:
#
#   1. which targets: those asked for that this machine can run, and the
#      Debian packages they need, checked before anything is built;
#   2. each target's build (ExternalProject): primes configured with
#      cmake/toolchain.cmake in a folder of its own, build/PRESET/TARGET,
#      and built with this build;
#   3. its tests: the harness runs that primes, natively or under the
#      target's emulator; tests/binary.sh reads the binary;
#   4. its packages, each made by packaging/pack.cmake into packed/, and
#      checked by tests/package.sh with the checker of the package's
#      kind, the file of tests/ named for it (deb.sh);
#   5. the source tarball, into packed/ too; the tests that build scratch
#      copies; and the test publish, the release gate, which makes the
#      commit's release in a build of its own, runs every other test
#      there, and publishes that build's packed/ in dist/ with SHA256SUMS
#      where all passed (packaging/publish.sh tells how).
include(ExternalProject)
include(cmake/read-targets.cmake)
include(cmake/sources.cmake)

# 1. Which targets, and what they need.
# The files a test of the reader gives it in place of the two.
primes_read_targets(${PROJECT_VERSION} TARGETS_FILE "${PRIMES_TARGETS_FILE}"
  KINDS_FILE "${PRIMES_KINDS_FILE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/targets.cmake ${PROJECT_SOURCE_DIR}/packaging/kinds.cmake)
set(wanted ${PRIMES_TARGETS})
list(TRANSFORM wanted REPLACE "^native$" ${primes_host})
if(wanted STREQUAL "all")
  set(wanted ${primes_targets})
endif()
# Only a target this machine can run is built: natively, or under its
# emulator where that works here. The rest are named, with what to build
# instead, before anything is built.
set(chosen "")
set(untestable "")
foreach(arch IN LISTS wanted)
  if(NOT arch IN_LIST primes_targets)
    message(FATAL_ERROR "PRIMES_TARGETS: targets.cmake has no target ${arch}")
  endif()
  primes_fields(target target ${primes_target_${arch}})
  if(arch STREQUAL primes_host OR (target_EMULATOR AND
      (NOT target_EMULATOR_HOST OR target_EMULATOR_HOST STREQUAL primes_host)))
    list(APPEND chosen ${arch})
  else()
    list(APPEND untestable ${arch})
  endif()
endforeach()
if(untestable)
  list(JOIN untestable " and " untestable)
  message(FATAL_ERROR "the ${untestable} target cannot be tested on this ${primes_host} "
    "machine (a Linux target needs an EMULATOR in targets.cmake; wine, for Windows, runs "
    "only on amd64). Build the others with -DPRIMES_TARGETS=\"${chosen}\"")
endif()

# The Debian packages each target's build needs. What is missing is named
# at the end, with what the tests need, in one message
# (cmake/needs.cmake).
set(build_missing "")
foreach(arch IN LISTS chosen)
  primes_fields(target target ${primes_target_${arch}})
  primes_missing_packages(missing ${target_PACKAGES})
  list(APPEND build_missing ${missing})
endforeach()
# git says which commit a release is.
primes_missing_packages(missing git)
list(APPEND build_missing ${missing})
list(REMOVE_DUPLICATES build_missing)

# packed/ holds what this configuration packs, and nothing older.
set(packed ${PROJECT_BINARY_DIR}/packed)
file(REMOVE_RECURSE ${packed} ${PROJECT_BINARY_DIR}/staging)
file(MAKE_DIRECTORY ${packed})
set(pack ${PROJECT_SOURCE_DIR}/packaging/pack.cmake)
# What a package holds beside the target's build, and what packs it: any
# file of packaging/ may be a packer's.
file(GLOB pack_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/*)
list(APPEND pack_inputs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/changelog ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  ${PROJECT_SOURCE_DIR}/cmake/description.cmake)
set(package_sh ${PROJECT_SOURCE_DIR}/tests/package.sh)
set(binary_sh ${PROJECT_SOURCE_DIR}/tests/binary.sh)
set(expected ${PROJECT_SOURCE_DIR}/tests/expected.txt)


set(release_files "")
set(binaries "")
set(row_needs "")
set(native_row_needs "")
list(GET chosen 0 first)
foreach(arch IN LISTS chosen)
  primes_fields(target target ${primes_target_${arch}})
  set(build ${PROJECT_BINARY_DIR}/${arch})
  set(binary ${build}/${target_PROGRAM})
  list(APPEND binaries ${binary})

  # 2. The target's build, stripped as it is linked: the binary the tests
  # run is the one its packages hold.
  ExternalProject_Add(${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${build}
    PREFIX ${PROJECT_BINARY_DIR}/superbuild/${arch}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain.cmake
      -DPRIMES_TARGET=${arch} -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
      -DPRIMES_BENCH=${PRIMES_BENCH}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${binary}
    INSTALL_COMMAND "")

  # 3. Its tests, labelled with the target, and "emulated" where its
  # primes runs under an emulator. Each limit fits that test on a loaded
  # machine with two cores, with room to spare.
  if(primes_tests)
    set(emulator ${target_EMULATOR})
    set(labels ${arch})
    set(fixture "")
    # What a test that runs the binary needs: its emulator, if any.
    set(runs ${target_EMULATOR_NEED})
    if(emulator)
      list(APPEND labels emulated)
    endif()
    # wine runs its programs in a prefix of its own, made before the first
    # test, with its server kept up between tests (runs are 15 times
    # faster) and stopped after the last. Making the prefix takes 20 s on
    # a quiet machine. The server's socket is in TMPDIR: one for them all.
    # wine reads the paths it is given in the locale's character set:
    # without one, as for a case that gives primes an empty environment, a
    # path with letters beyond ASCII is not found. Debian's wine64 keeps
    # its server beside it.
    if(emulator MATCHES "^[^;]*wine")
      list(GET emulator 0 command)
      set(fixture wine_${arch})
      set(wine_tmp ${PROJECT_BINARY_DIR}/tmp/${arch}/wine)
      file(MAKE_DIRECTORY ${wine_tmp})
      set(wine_env WINEPREFIX=${build}/wine WINEDEBUG=-all TMPDIR=${wine_tmp} LANG=C.UTF-8)
      cmake_path(GET command FILENAME wineserver)
      string(REPLACE "wine" "wineserver" wineserver ${wineserver})
      cmake_path(REPLACE_FILENAME command ${wineserver} OUTPUT_VARIABLE wineserver)
      string(REGEX REPLACE "^.*:" "${wineserver}:" server_need ${runs})
      # A server left from a run that was cut short is stopped first; a new
      # prefix says so in three lines, which are no one's business.
      set(start [[
        mkdir -p "$WINEPREFIX" || exit
        "$1" -k 2>/dev/null
        "$1" -p >/dev/null 2>&1 && "$0" wineboot -i >/dev/null 2>&1
      ]])
      primes_add_test(${arch}/wine_start TIMEOUT 300 LABELS ${labels} slow
        NEEDS ${runs} ${server_need}
        COMMAND env ${wine_env} sh -c ${start} ${command} ${wineserver})
      primes_add_test(${arch}/wine_stop TIMEOUT 60 LABELS ${labels} NEEDS ${server_need}
        COMMAND env ${wine_env} ${wineserver} -k)
      set_tests_properties(${arch}/wine_start PROPERTIES FIXTURES_SETUP ${fixture})
      set_tests_properties(${arch}/wine_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
      list(PREPEND emulator env ${wine_env})
    endif()

    # A run takes milliseconds natively, and may take seconds under an
    # emulator on a loaded machine.
    set(run_limit 10)
    if(emulator)
      set(run_limit 30)
    endif()
    primes_test_program(PREFIX ${arch}/ BINARY ${binary} RUN_LIMIT ${run_limit}
      EMULATOR ${emulator} NEEDS ${runs} BUILD ${build} STATIC DLLS ${target_DLLS}
      FIXTURE ${fixture} LABELS ${labels} FIXED ROW_NEEDS needs)
    list(APPEND row_needs ${needs})
    if(arch STREQUAL primes_host)
      set(native_row_needs ${needs})
    endif()
    if(arch STREQUAL first)
      primes_test_harness(BINARY ${binary} RUN_LIMIT ${run_limit} EMULATOR ${emulator}
        NEEDS ${runs} FIXTURE ${fixture} LABELS ${labels})
    endif()
    primes_add_test(${arch}/binary TIMEOUT 60 LABELS binary ${arch}
      COMMAND bash ${binary_sh} linked ${CMAKE_READELF} ${CMAKE_OBJDUMP} ${binary} ${target_CAP})
    # What packaging/members says the binary holds of other packages, from
    # which its packages name holders and licences, held to the objects.
    primes_add_test(${arch}/members TIMEOUT 120 LABELS binary ${arch}
      COMMAND bash ${binary_sh} members ${CMAKE_READELF} ${CMAKE_OBJDUMP}
        ${target_TRIPLE}-objdump ${build}/${target_PROGRAM}.map ${arch}
        ${PROJECT_SOURCE_DIR}/packaging/members)
    # callgrind's count of the instructions one run takes, where it runs
    # natively: the benchmark's target.
    if(arch STREQUAL primes_host AND target_INSTRUCTIONS)
      primes_add_test(${arch}/instructions TIMEOUT 60 LABELS binary ${arch}
        NEEDS valgrind:valgrind
        COMMAND bash ${binary_sh} instructions ${binary} ${target_INSTRUCTIONS})
    endif()
    # armel's emulator must be an older CPU than armhf's: the test fails if
    # it runs the armhf binary.
    if(arch STREQUAL "armel" AND "armhf" IN_LIST chosen)
      primes_add_test(armel/cpu TIMEOUT 60 LABELS ${labels} NEEDS ${runs}
        COMMAND bash ${binary_sh} older_cpu ${PROJECT_BINARY_DIR}/armhf/primes ${emulator})
    endif()
  endif()

  # 4. Its packages: each file of packed/ is made once, by pack.cmake, which
  # stages what the file holds and packs it as the file of packaging/ named
  # for its kind says (deb.cmake for deb); and read back as its checker
  # says: what it holds, the notices it carries, what its family's tools
  # show of it, and whatever else its kind is checked for. A check that
  # needs native is made for this machine's own target alone, whose
  # packages its clients install.
  set(kinds ${target_KINDS})
  set(tops ${target_TOPS})
  set(family_archs ${target_ARCHS})
  set(file_releases ${target_RELEASES})
  foreach(file IN LISTS target_FILES)
    list(POP_FRONT kinds kind)
    list(POP_FRONT tops top)
    list(POP_FRONT family_archs family_arch)
    list(POP_FRONT file_releases file_release)
    add_custom_command(OUTPUT ${packed}/${file}
      COMMAND ${CMAKE_COMMAND} -DKIND=${kind} -DBUILD=${build}
        -DMAP=${build}/${target_PROGRAM}.map -DTARGET=${arch}
        -DTOP=${top} -DARCH=${family_arch} -DRELEASE=${file_release} -DOUT=${packed}/${file}
        -P ${pack}
      DEPENDS ${binary} ${pack_inputs}
      COMMENT "Packing ${file}" VERBATIM)
    list(APPEND release_files ${file})
    if(NOT primes_tests)
      continue()
    endif()
    primes_read_checks(${kind} checks)
    foreach(check IN LISTS checks)
      primes_fields(check check ${checks_${check}})
      if(check_NATIVE AND NOT arch STREQUAL primes_host)
        continue()
      endif()
      if(check_RUNS)
        list(APPEND check_NEEDS ${runs})
        if(emulator)
          list(APPEND check_LABELS emulated)
        endif()
      endif()
      primes_add_test(${arch}/${kind}/${check} TIMEOUT ${check_TIMEOUT}
        LABELS package ${arch} ${kind} ${check_LABELS} NEEDS ${check_NEEDS}
        COMMAND bash ${package_sh} ${kind} ${check} ${packed}/${file} ${top} ${family_arch}
          ${file_release} ${target_NAME} ${PROJECT_SOURCE_DIR} ${binary} ${expected}
          ${emulator})
    endforeach()
  endforeach()
endforeach()

# 5. The source tarball: the files git tracks, as MANIFEST lists them (and
# configure stops here if the two disagree).
primes_source_files(${PROJECT_SOURCE_DIR} sources executable from)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/MANIFEST)
list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
set(source_tarball primes-${PROJECT_VERSION}.tar.gz)
set(source_top primes-${PROJECT_VERSION})
add_custom_command(OUTPUT ${packed}/${source_tarball}
  COMMAND ${CMAKE_COMMAND} -DKIND=source -DOUT=${packed}/${source_tarball} -DTOP=${source_top}
    -P ${pack}
  DEPENDS ${sources} ${pack_inputs}
  COMMENT "Packing ${source_tarball}" VERBATIM)
list(APPEND release_files ${source_tarball})
set(outputs ${release_files})
list(TRANSFORM outputs PREPEND ${packed}/)
add_custom_target(pack ALL DEPENDS ${outputs})

if(primes_tests)
  primes_add_test(source_tarball TIMEOUT 120 LABELS package sources
    COMMAND bash ${package_sh} source_tarball ${packed}/${source_tarball} ${source_top}
      ${PROJECT_SOURCE_DIR} ${PRIMES_CHANGELOG_TIMESTAMP})
  # A packing that fails half way or is interrupted.
  set(scratch_sh ${PROJECT_SOURCE_DIR}/tests/scratch.sh)
  primes_add_test(unfinished_pack TIMEOUT 300 LABELS package
    COMMAND bash ${scratch_sh} unfinished_pack ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
      ${packed}/${source_tarball} ${source_top})
  # What a run that goes wrong leaves, planted in scratch copies, each
  # committed, whose gate makes their release (tests/scratch.sh): a
  # release whose tests fail; faults planted before and while the gate
  # runs; and a path that holds all that a path may. The copies do not
  # test copies again. Each builds and tests with its share of CTest's
  # jobs, which CTest counts as its PROCESSORS, so that they do not crowd
  # the other tests out. refusals, whose copy must publish, needs what the
  # tests of this machine's target and of the sources need.
  set(scratch_jobs 4)
  set(scratch_needs "")
  set(others ${chosen})
  list(REMOVE_ITEM others ${primes_host})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    get_test_property(${test} PRIMES_NEEDS needs)
    # Another target's test carries that target's label.
    set(own ${labels})
    if(others)
      list(REMOVE_ITEM own ${others})
    endif()
    if(own STREQUAL labels AND needs)
      list(APPEND scratch_needs ${needs})
    endif()
  endforeach()
  list(APPEND scratch_needs ${native_row_needs})
  list(REMOVE_DUPLICATES scratch_needs)
  if(PRIMES_SCRATCH_TESTS)
    set(scratch LABELS package scratch slow)
    primes_add_test(failed_tests TIMEOUT 900 ${scratch}
      COMMAND bash ${scratch_sh} failed_tests ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
        ${scratch_jobs})
    primes_add_test(refusals TIMEOUT 1800 ${scratch} NEEDS root ${scratch_needs}
      COMMAND bash ${scratch_sh} refusals ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${scratch_jobs})
    primes_add_test(any_path TIMEOUT 1800 ${scratch}
      COMMAND bash ${scratch_sh} any_path ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${scratch_jobs})
    set_tests_properties(failed_tests refusals any_path PROPERTIES PROCESSORS ${scratch_jobs})
  endif()

  # The release gate (packaging/publish.sh), which makes the release of
  # the commit itself, in a build of its own of the preset this build was
  # configured with, runs every other test there, and publishes it in
  # dist/ here. It runs alone; the test presets give it presets of its
  # own, package-publish and dist-publish. Its limit fits the whole suite
  # on a loaded machine. It publishes the files that the file files lists,
  # and sums them and each target's binary, which the file binaries
  # lists, a line each; each is written whole or not at all.
  set(required no)
  if(PRIMES_REQUIRE_TESTS)
    set(required yes)
  endif()
  foreach(list IN ITEMS files binaries)
    if(list STREQUAL "files")
      list(JOIN release_files "\n" listed)
    else()
      list(JOIN binaries "\n" listed)
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/${list}.new "${listed}\n")
    file(RENAME ${PROJECT_BINARY_DIR}/${list}.new ${PROJECT_BINARY_DIR}/${list})
  endforeach()
  primes_add_test(publish TIMEOUT 3600 LABELS package slow NEEDS dpkg-parsechangelog:dpkg-dev
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/publish.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR} "${PRIMES_PRESET}" ${required})
  set_tests_properties(publish PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL ON)
endif()

# Everything that is missing here, named once, with the line that
# installs it: configure stops where the build cannot go on, or where
# every test must run (PRIMES_REQUIRE_TESTS).
set(required "")
if(PRIMES_REQUIRE_TESTS)
  set(required REQUIRED)
endif()
primes_stop_if_unmet(SETUP_FILE ${PROJECT_BINARY_DIR}/setup.sh HOST ${primes_host} ${required}
  PUBLISHES BUILD_PACKAGES ${build_missing} ROW_NEEDS ${row_needs})
