# Publishes the release: the files of packed/ that FILES names, copied
# into dist/ and readable by all, whatever the builder's umask, with
# SHA256SUMS, sha256sum's output for them, written last. The release
# build's test publish runs it, and CTest runs that test only once every
# other test of the build has passed. dist/ appears whole, or not at all:
# it is made as dist.new, checked with sha256sum, and then moved into
# place. A SHA256SUMS in dist/ is what marks a release.
#
#   cmake -DPACKED=DIR -DDIST=DIR -DFILES=FILE,FILE... -DSOURCE_DIR=DIR
#         [-DREQUIRED=ON] -P packaging/publish.cmake
#
# Sources that differ from their commit make no release, as the source
# tarball would match no commit: with REQUIRED it fails, and otherwise
# says "skipped: WHY".
cmake_minimum_required(VERSION 3.25)
set(new ${DIST}.new)
file(REMOVE_RECURSE ${DIST} ${new})

find_program(git git)
if(EXISTS ${SOURCE_DIR}/.git AND git)
  execute_process(COMMAND ${git} -C ${SOURCE_DIR} -c core.quotePath=off status --porcelain
    --untracked-files=no OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
  if(NOT changed STREQUAL "")
    string(REGEX REPLACE "(^|\n).. " "\\1" changed "${changed}")
    string(STRIP "${changed}" changed)
    string(REPLACE "\n" ", " changed "${changed}")
    set(why "not published: changes to ${changed} are not committed, and the source tarball would hold them. Commit them, and test again.")
    if(REQUIRED)
      message(FATAL_ERROR "${why}")
    endif()
    message("skipped: ${why}")
    return()
  endif()
endif()

string(REPLACE "," ";" files "${FILES}")
file(MAKE_DIRECTORY ${new})
set(sums "")
foreach(name IN LISTS files)
  file(COPY_FILE ${PACKED}/${name} ${new}/${name})
  file(CHMOD ${new}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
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
file(RENAME ${new} ${DIST})
list(LENGTH files count)
message("published ${DIST}: ${count} files and SHA256SUMS")
