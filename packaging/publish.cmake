# Publishes the release: the files of packed/ that FILES names, copied
# into dist/ and readable by all, whatever the builder's umask, with
# SHA256SUMS, sha256sum's output for them, written last. A SHA256SUMS in
# dist/ is what marks a release. One STEP a call, BUILD being the release
# build's folder:
#
#   cmake -DSTEP=unpublish -DBUILD=DIR -P packaging/publish.cmake
#       removes dist/, saying so: every build runs it before it packs, so
#       that dist/ never outlives what it was checked against (each test
#       that vouches for files removes it too, as it starts:
#       tests/record.sh, and the harness for its rows)
#   cmake -DSTEP=before -DBUILD=DIR -P packaging/publish.cmake
#       CTest's first word, before any test: marks the time, so that its
#       last says something only where a test ran (not for ctest -N)
#   cmake -DSTEP=publish -DBUILD=DIR -DFILES=FILE,FILE... -DSOURCE_DIR=DIR
#         [-DREQUIRED=ON] -P packaging/publish.cmake
#       the test publish: publishes, or refuses and says why
#   cmake -DSTEP=after -DBUILD=DIR -DFILES=FILE,FILE... -DSOURCE_DIR=DIR
#         -P packaging/publish.cmake
#       CTest's last word, after every test: what was published, or why
#       nothing was
#
# Publish takes no test's word for it. Each test of a file is declared for
# it in checks/ (primes_add_test's CHECKS), and each that has passed has
# recorded the SHA-256 of the bytes it passed in evidence/
# (tests/record.sh; the harness records each row). A file is published
# only where every test declared for it has a record for its bytes as
# they are copied, whichever tests CTest was told to run, and whatever
# rewrote packed/ since. A test that was skipped leaves its reason: in the
# package preset publish is then skipped, and with REQUIRED, as in dist,
# it fails. So do sources that differ from their commit, as the source
# tarball would match no commit. One publish runs at a time in a build;
# it stages dist/ in its own TMPDIR and moves it into place whole.
cmake_minimum_required(VERSION 3.25)
set(dist ${BUILD}/dist)

# The files that each test declared in BUILD's checks/ vouches for, and
# the tests of each harness's rows, which the harness lists itself for its
# program: sets tests to their names, and for each name N, files_N to its
# files.
function(declared build)
  file(GLOB_RECURSE declarations LIST_DIRECTORIES false RELATIVE ${build}/checks
    ${build}/checks/*)
  set(tests "")
  foreach(name IN LISTS declarations)
    file(STRINGS ${build}/checks/${name} lines ENCODING UTF-8)
    if(name MATCHES "^(.*)cli\\.harness$")
      set(prefix ${CMAKE_MATCH_1})
      list(GET lines 0 harness)
      list(GET lines 1 binary)
      execute_process(COMMAND env PRIMES_BINARY=${binary} ${harness} --applicable-only
        --gtest_list_tests
        OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
      string(REPLACE "\n" ";" listing "${listing}")
      set(suite "")
      foreach(line IN LISTS listing)
        if(line MATCHES "^([^ ].*\\.)$")
          set(suite ${CMAKE_MATCH_1})
        elseif(line MATCHES "^  ([^ ]+)")
          set(row ${prefix}${suite}${CMAKE_MATCH_1})
          list(APPEND tests ${row})
          set(files_${row} ${binary})
        endif()
      endforeach()
    else()
      list(APPEND tests ${name})
      set(files_${name} ${lines})
    endif()
  endforeach()
  list(TRANSFORM tests PREPEND files_ OUTPUT_VARIABLE lists)
  return(PROPAGATE tests ${lists})
endfunction()

# Why the files NAMES of BUILD's packed/, as they are in FOLDER (packed/
# itself, or a copy), cannot be published: sets unproven to the tests
# with no record for those bytes, or that failed, with why, and skipped to
# those that were skipped, with their reasons.
function(unproven build folder names)
  declared(${build})
  set(unproven "")
  set(skipped "")
  set(covered "")
  foreach(name IN LISTS tests)
    foreach(file IN LISTS files_${name})
      cmake_path(GET file FILENAME file_name)
      if(file STREQUAL "${build}/packed/${file_name}")
        list(APPEND covered ${file_name})
      endif()
    endforeach()
    set(record ${build}/evidence/${name})
    if(NOT EXISTS ${record})
      if(EXISTS ${record}.skipped)
        file(STRINGS ${record}.skipped why LIMIT_COUNT 1 ENCODING UTF-8)
        list(APPEND skipped "${name} (${why})")
      elseif(EXISTS ${record}.failed)
        file(STRINGS ${record}.failed why LIMIT_COUNT 1 ENCODING UTF-8)
        list(APPEND unproven "${name} (${why})")
      else()
        list(APPEND unproven "${name} (did not pass, or did not run)")
      endif()
      continue()
    endif()
    file(STRINGS ${record} lines ENCODING UTF-8)
    foreach(file IN LISTS files_${name})
      cmake_path(GET file FILENAME file_name)
      set(path ${file})
      if(file STREQUAL "${build}/packed/${file_name}")
        set(path ${folder}/${file_name})
      endif()
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${build} OUTPUT_VARIABLE shown)
      if(NOT EXISTS ${path})
        list(APPEND unproven "${name} (there is no ${shown})")
        continue()
      endif()
      file(SHA256 ${path} sum)
      if(NOT "${sum}  ${file}" IN_LIST lines)
        list(APPEND unproven "${name} (it passed other bytes than ${shown} holds)")
      endif()
    endforeach()
  endforeach()
  foreach(name IN LISTS names)
    if(NOT name IN_LIST covered)
      list(APPEND unproven "${name} (no test is declared for it)")
    endif()
  endforeach()
  return(PROPAGATE unproven skipped)
endfunction()

# Why the sources in SOURCE differ from their commit, or nothing.
function(uncommitted source)
  set(uncommitted "")
  find_program(git git)
  if(EXISTS ${source}/.git AND git)
    execute_process(COMMAND ${git} -C ${source} -c core.quotePath=off status --porcelain
      --untracked-files=no OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
    if(NOT changed STREQUAL "")
      string(REGEX REPLACE "(^|\n).. " "\\1" changed "${changed}")
      string(STRIP "${changed}" changed)
      string(REPLACE "\n" ", " changed "${changed}")
      set(uncommitted "changes to ${changed} are not committed, and the source tarball would hold them. Commit them, and test again.")
    endif()
  endif()
  return(PROPAGATE uncommitted)
endfunction()

# "WHAT (COUNT): ITEM; ITEM...", the first five items named.
function(list_of what items)
  list(LENGTH items count)
  list(SUBLIST items 0 5 named)
  list(JOIN named "; " list_of)
  if(count GREATER 5)
    math(EXPR more "${count} - 5")
    string(APPEND list_of "; and ${more} more")
  endif()
  set(list_of "${what} (${count}): ${list_of}")
  return(PROPAGATE list_of)
endfunction()

if(STEP STREQUAL "unpublish")
  if(EXISTS ${dist})
    file(REMOVE_RECURSE ${dist})
    message("removed ${dist}: it is published anew once the tests have passed")
  endif()
elseif(STEP STREQUAL "before")
  file(MAKE_DIRECTORY ${BUILD}/evidence)
  file(TOUCH ${BUILD}/evidence/.since)
elseif(STEP STREQUAL "publish")
  file(LOCK ${BUILD}/publish.lock GUARD PROCESS TIMEOUT 300)
  # A run of it is a run of a test, which CTest's last word speaks of.
  file(TOUCH ${BUILD}/evidence/.publish)
  file(REMOVE_RECURSE ${dist})
  uncommitted(${SOURCE_DIR})
  if(uncommitted)
    if(REQUIRED)
      message(FATAL_ERROR "not published: ${uncommitted}")
    endif()
    message("skipped: not published: ${uncommitted}")
    return()
  endif()

  # Staged in this test's own TMPDIR, on the build's file system.
  set(new $ENV{TMPDIR}/dist)
  file(REMOVE_RECURSE ${new})
  file(MAKE_DIRECTORY ${new})
  string(REPLACE "," ";" files "${FILES}")
  foreach(name IN LISTS files)
    file(COPY_FILE ${BUILD}/packed/${name} ${new}/${name})
    file(CHMOD ${new}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  unproven(${BUILD} ${new} "${files}")
  if(unproven)
    list_of("these tests do not vouch for the files" "${unproven}")
    message(FATAL_ERROR "not published: ${list_of}")
  elseif(skipped)
    list_of("these tests did not run" "${skipped}")
    if(REQUIRED)
      message(FATAL_ERROR "not published: ${list_of}")
    endif()
    message("skipped: not published: ${list_of}")
    return()
  endif()
  set(sums "")
  list(SORT files)
  foreach(name IN LISTS files)
    file(SHA256 ${new}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE ${new}/SHA256SUMS "${sums}")
  file(CHMOD ${new}/SHA256SUMS PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CHMOD ${new} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  execute_process(COMMAND sha256sum --strict --quiet -c SHA256SUMS WORKING_DIRECTORY ${new}
    COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${new} ${dist})
  list(LENGTH files count)
  message("published ${dist}: ${count} files and SHA256SUMS")
elseif(STEP STREQUAL "after")
  file(GLOB_RECURSE records LIST_DIRECTORIES false ${BUILD}/evidence/*)
  set(ran OFF)
  foreach(record IN LISTS records)
    if(NOT record STREQUAL "${BUILD}/evidence/.since"
        AND "${record}" IS_NEWER_THAN "${BUILD}/evidence/.since")
      set(ran ON)
      break()
    endif()
  endforeach()
  if(NOT ran)
    return()
  endif()
  if(EXISTS ${dist}/SHA256SUMS)
    file(STRINGS ${dist}/SHA256SUMS sums)
    list(LENGTH sums count)
    message("published ${dist}: ${count} files and SHA256SUMS")
    return()
  endif()
  string(REPLACE "," ";" files "${FILES}")
  unproven(${BUILD} ${BUILD}/packed "${files}")
  uncommitted(${SOURCE_DIR})
  if(unproven)
    list_of("these tests do not vouch for the files" "${unproven}")
  elseif(skipped)
    list_of("these tests did not run" "${skipped}")
    # What they lack, as configure found it.
    if(EXISTS ${BUILD}/setup.sh)
      file(STRINGS ${BUILD}/setup.sh setup LIMIT_COUNT 1)
      string(APPEND list_of ". To install what they lack, as root: ${setup}")
    endif()
  elseif(uncommitted)
    set(list_of "${uncommitted}")
  else()
    set(list_of "every test passed, but publish did not run or did not finish")
  endif()
  message("not published: ${list_of}")
else()
  message(FATAL_ERROR "STEP=${STEP}: unpublish, before, publish or after")
endif()
