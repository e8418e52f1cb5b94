# The README names every release file, the source tarball included, and no
# other, with VERSION for the version (or * in a command), so that a
# release changes nothing in it: its names against the files that
# cmake/read-targets.cmake lists, both ways, and the patterns of
# packaging/kinds.cmake to find them by; and the DLLs that targets.cmake
# allows a Windows binary, both ways.
# usage: cmake -DSOURCE_DIR=DIR -P tests/readme_names.cmake
cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/cmake/read-targets.cmake)
primes_read_targets(VERSION)
set(listed primes-VERSION.tar.gz)
set(dlls "")
foreach(arch IN LISTS primes_targets)
  primes_fields(target target ${primes_target_${arch}})
  list(APPEND listed ${target_FILES})
  list(APPEND dlls ${target_DLLS})
endforeach()

# What a name of each kind looks like, VERSION or * for the version.
set(patterns "primes-(VERSION|\\*)\\.tar\\.gz")
foreach(kind IN LISTS primes_kinds)
  set(pattern ${primes_kind_${kind}_FILE})
  string(REPLACE "." "\\." pattern "${pattern}")
  string(REPLACE "VERSION" "(VERSION|\\*)" pattern "${pattern}")
  string(REPLACE "NAME" "[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*" pattern "${pattern}")
  string(REPLACE "ARCH" "[a-z0-9_]+" pattern "${pattern}")
  string(REPLACE "RELEASE" "[0-9]+" pattern "${pattern}")
  list(APPEND patterns "${pattern}")
endforeach()
list(JOIN patterns "|" pattern)

file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "${pattern}" named "${readme}")
list(TRANSFORM named REPLACE "\\*" "VERSION")
list(REMOVE_DUPLICATES named)

# differ(VAR WANT NAMED MISSING EXTRA): VAR, a line for each of the list
# WANT that the list NAMED lacks (MISSING) and for each of NAMED that WANT
# lacks (EXTRA), the name in place of @.
function(differ var want named missing extra)
  set(lines "")
  foreach(name IN LISTS want)
    if(NOT name IN_LIST named)
      string(REPLACE "@" "${name}" line "${missing}")
      string(APPEND lines "\n${line}")
    endif()
  endforeach()
  foreach(name IN LISTS named)
    if(NOT name IN_LIST want)
      string(REPLACE "@" "${name}" line "${extra}")
      string(APPEND lines "\n${line}")
    endif()
  endforeach()
  set(${var} "${lines}")
  return(PROPAGATE ${var})
endfunction()

differ(wrong "${listed}" "${named}" "README.md does not name @"
  "README.md names a release file that is not made: @")
# A version written out would be wrong at the next release.
string(REGEX MATCHALL "primes[-_][0-9][0-9.]*[-_.][A-Za-z0-9_.-]*" versioned "${readme}")
foreach(file IN LISTS versioned)
  string(APPEND wrong "\nREADME.md names ${file}: write VERSION for the version")
endforeach()
# The DLLs it says a Windows binary needs are those targets.cmake allows.
string(REGEX MATCHALL "[A-Za-z0-9_]+\\.dll" named_dlls "${readme}")
list(REMOVE_DUPLICATES named_dlls)
differ(wrong_dlls "${dlls}" "${named_dlls}"
  "README.md does not name @, which a Windows binary may need"
  "README.md names @, which targets.cmake does not allow")
string(APPEND wrong "${wrong_dlls}")
if(wrong)
  message(FATAL_ERROR "the README and the release build disagree on the release files:${wrong}")
endif()
list(LENGTH listed count)
message("ok: README.md names the ${count} release files, and no other")
