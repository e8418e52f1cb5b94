# Run by cpack in the release build: empties dist/, packs each target's
# release there, then the source release, and writes SHA256SUMS as
# sha256sum would write it for every other file of dist/ in name order.
set(dist ${CPACK_PRIMES_DIST})
set(source ${CPACK_PRIMES_SOURCE})
set(top primes-${CPACK_PACKAGE_VERSION})
# The files of the source release (cmake/sources.cmake), first, so that a
# MANIFEST out of date stops it before anything is packed.
include(${source}/cmake/sources.cmake)
primes_source_files(${source} files executable)
file(REMOVE_RECURSE ${dist})
foreach(build IN LISTS CPACK_PRIMES_BUILDS)
  execute_process(COMMAND ${CPACK_PRIMES_CPACK} --config ${build}/CPackConfig.cmake
    WORKING_DIRECTORY ${build} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The source release, primes-VERSION.tar.gz: those files and nothing
# else, under primes-VERSION/. Every part of its bytes is fixed: modes,
# owners, order, times, gzip's header.
set(stage ${CPACK_TOPLEVEL_DIRECTORY}/source)
file(REMOVE_RECURSE ${stage})
foreach(file IN LISTS files)
  if(NOT EXISTS ${source}/${file} OR IS_DIRECTORY ${source}/${file})
    message(FATAL_ERROR "${source}/${file}: MANIFEST names it, but it is not a file here")
  endif()
  cmake_path(GET file PARENT_PATH folder)
  file(MAKE_DIRECTORY ${stage}/${top}/${folder})
  file(COPY_FILE ${source}/${file} ${stage}/${top}/${file})
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(file IN_LIST executable)
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD ${stage}/${top}/${file} PERMISSIONS ${mode})
endforeach()
# The folders too, whatever the umask made them.
execute_process(COMMAND find ${stage} -type d -exec chmod 0755 {} +
  COMMAND_ERROR_IS_FATAL ANY)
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
