# In a clone, MANIFEST names every file git tracks and no other, so that
# the source tarball, which MANIFEST lists once there is no .git, holds
# them all; cmake/sources.cmake stops where the two disagree. Elsewhere
# MANIFEST is the list, and it says "skipped: ...".
# usage: cmake -DSOURCE_DIR=DIR -P tests/manifest.cmake
cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/cmake/sources.cmake)
primes_source_files(${SOURCE_DIR} files executable from)
if(from STREQUAL "MANIFEST")
  message("skipped: not a clone, or no git here: MANIFEST is the list of the sources")
  return()
endif()
list(LENGTH files count)
message("ok: MANIFEST names the ${count} files git tracks")
