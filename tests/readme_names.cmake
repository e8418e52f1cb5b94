# The README names every release file, the source tarball included, and no
# other: its names of this version against the files cmake/targets.cmake
# lists, both ways. That needs Debian's dpkg-architecture; where it is
# missing this says "skipped: ...".
# usage: cmake -DSOURCE_DIR=DIR -P tests/readme_names.cmake
cmake_minimum_required(VERSION 3.25)

find_program(dpkg_architecture dpkg-architecture)
if(NOT dpkg_architecture)
  message("skipped: no dpkg-architecture here (Debian package dpkg-dev)")
  return()
endif()

include(${SOURCE_DIR}/cmake/changelog.cmake)
include(${SOURCE_DIR}/cmake/targets.cmake)
primes_read_changelog(${SOURCE_DIR}/changelog release)
set(v ${release_VERSION})
primes_read_targets(${v})
set(listed primes-${v}.tar.gz)
foreach(arch IN LISTS primes_targets)
  primes_target_fields(${arch})
  list(APPEND listed ${target_FILES})
endforeach()

file(READ ${SOURCE_DIR}/README.md readme)
string(REPLACE "." "\\." v "${v}")
string(REGEX MATCHALL
  "primes_${v}_[a-z0-9]+\\.deb|primes-${v}-[0-9]+\\.[a-z0-9_]+\\.rpm|primes-${v}(-[A-Za-z0-9_-]+)?\\.(tar\\.gz|zip)"
  named "${readme}")
list(REMOVE_DUPLICATES named)

set(wrong "")
foreach(file IN LISTS listed)
  if(NOT file IN_LIST named)
    string(APPEND wrong "\nREADME.md does not name ${file}")
  endif()
endforeach()
foreach(file IN LISTS named)
  if(NOT file IN_LIST listed)
    string(APPEND wrong "\nREADME.md names a release that targets does not list: ${file}")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "the README and targets disagree on the releases:${wrong}")
endif()
list(LENGTH listed count)
message("ok: README.md names the ${count} release files, and no other")
