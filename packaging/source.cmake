# The source tarball, primes-VERSION.tar.gz: the files that
# cmake/sources.cmake lists, under one folder, TOP (GNU tar). Run by
# packaging/pack.cmake, with no BUILD.
include(${source}/cmake/sources.cmake)
primes_source_files(${source} files executable from)
set(top ${TOP})
foreach(name IN LISTS files)
  if(NOT EXISTS ${source}/${name} OR IS_DIRECTORY ${source}/${name})
    message(FATAL_ERROR "${source}/${name}: MANIFEST names it, but it is not a file here")
  endif()
  cmake_path(GET name PARENT_PATH folder)
  file(MAKE_DIRECTORY ${stage}/${top}/${folder})
  file(COPY_FILE ${source}/${name} ${stage}/${top}/${name})
  # Executable where git marks it so, whatever the working tree says.
  set(mode 644)
  if(name IN_LIST executable)
    set(mode 755)
  endif()
  run(chmod ${mode} ${stage}/${top}/${name})
endforeach()
settle(${stage}/${top})
pack_tar(${top})
