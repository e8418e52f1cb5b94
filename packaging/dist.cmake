# Run by cpack in the build of every release: packs each target's release
# into dist/, which it empties first, and writes SHA256SUMS there, as
# sha256sum would write it for every other file of dist/ in name order.
file(REMOVE_RECURSE ${CPACK_PRIMES_DIST})
foreach(build IN LISTS CPACK_PRIMES_BUILDS)
  execute_process(COMMAND ${CPACK_PRIMES_CPACK} --config ${build}/CPackConfig.cmake
    WORKING_DIRECTORY ${build} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB files LIST_DIRECTORIES false RELATIVE ${CPACK_PRIMES_DIST} ${CPACK_PRIMES_DIST}/*)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${CPACK_PRIMES_DIST}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${CPACK_PRIMES_DIST}/SHA256SUMS "${sums}")
