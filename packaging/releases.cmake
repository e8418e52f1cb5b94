# Run by cpack in the release build: empties dist/, packs each target's
# release there, then the source release, and writes SHA256SUMS as
# sha256sum would write it for every other file of dist/ in name order.
set(dist ${CPACK_PRIMES_DIST})
set(source ${CPACK_PRIMES_SOURCE})
set(top primes-${CPACK_PRIMES_VERSION})
file(REMOVE_RECURSE ${dist})
foreach(build IN LISTS CPACK_PRIMES_BUILDS)
  execute_process(COMMAND ${CPACK_PRIMES_CPACK} --config ${build}/CPackConfig.cmake
    WORKING_DIRECTORY ${build} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The source release, primes-VERSION.tar.gz: the tracked files and nothing
# else, under primes-VERSION/. In a clone git names them, and MANIFEST must
# name the same; in an unpacked source release, which has no .git, MANIFEST
# names them, so that it packs the same tarball again. A file is executable
# where git marks it so (in an unpacked release, where tar kept the mark),
# and every other part of the bytes is fixed: owners, order, times, gzip's
# header.
file(STRINGS ${source}/MANIFEST manifest)
set(executable "")
find_program(git git)
if(EXISTS ${source}/.git AND git)
  # One a line: git quotes a name that holds a newline, a quote or a
  # backslash, which no file of the release may.
  execute_process(COMMAND ${git} -C ${source} -c core.quotePath=off ls-files --stage
    OUTPUT_VARIABLE staged COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "\\;" staged "${staged}")
  string(REPLACE "\n" ";" staged "${staged}")
  set(files "")
  foreach(entry IN LISTS staged)
    if(entry MATCHES "\t\"")
      message(FATAL_ERROR "git tracks a file whose name it must quote: ${entry}")
    elseif(entry MATCHES "^([0-7]+) [0-9a-f]+ [0-3]\t(.*)$")
      list(APPEND files "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_1 STREQUAL "100755")
        list(APPEND executable "${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  if(NOT files STREQUAL manifest)
    set(added ${files})
    list(REMOVE_ITEM added ${manifest})
    set(gone ${manifest})
    list(REMOVE_ITEM gone ${files})
    message(FATAL_ERROR "MANIFEST is not the list of files git tracks; "
      "git tracks, MANIFEST lacks: ${added}; MANIFEST names, git does not track: ${gone}. "
      "Write it anew with: git ls-files | LC_ALL=C sort > MANIFEST")
  endif()
else()
  set(files ${manifest})
  foreach(file IN LISTS files)
    execute_process(COMMAND test -x ${source}/${file} RESULT_VARIABLE not_executable)
    if(NOT not_executable)
      list(APPEND executable "${file}")
    endif()
  endforeach()
endif()

set(stage ${CPACK_TOPLEVEL_DIRECTORY}/source)
file(REMOVE_RECURSE ${stage})
set(folders ${top})
foreach(file IN LISTS files)
  if(NOT EXISTS ${source}/${file} OR IS_DIRECTORY ${source}/${file})
    message(FATAL_ERROR "${source}/${file}: MANIFEST names it, but it is not a file here")
  endif()
  cmake_path(GET file PARENT_PATH folder)
  while(folder)
    list(APPEND folders ${top}/${folder})
    cmake_path(GET folder PARENT_PATH folder)
  endwhile()
  cmake_path(GET file PARENT_PATH folder)
  file(MAKE_DIRECTORY ${stage}/${top}/${folder})
  file(COPY_FILE ${source}/${file} ${stage}/${top}/${file})
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(file IN_LIST executable)
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD ${stage}/${top}/${file} PERMISSIONS ${mode})
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  file(CHMOD ${stage}/${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
execute_process(
  COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    --mtime=@${CPACK_PRIMES_TIMESTAMP} --directory=${stage} ${top}
  COMMAND gzip -9n
  OUTPUT_FILE ${dist}/${top}.tar.gz
  COMMAND_ERROR_IS_FATAL ANY)

file(GLOB files LIST_DIRECTORIES false RELATIVE ${dist} ${dist}/*)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${dist}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
