# The source tarball, primes-VERSION.tar.gz: the files that
# cmake/sources.cmake lists, under one folder, TOP (GNU tar).
# packaging/pack.cmake calls pack_source() as it says, with no BUILD.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/sources.cmake)

function(pack_source)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;OUT;SOURCE_DIR;TIME;TOP;ARCH;RELEASE" "")
  set(source ${arg_SOURCE_DIR})
  set(top ${arg_STAGE}/${arg_TOP})
  primes_source_files(${source} files executable from)
  foreach(name IN LISTS files)
    if(NOT EXISTS ${source}/${name} OR IS_DIRECTORY ${source}/${name})
      message(FATAL_ERROR "${source}/${name}: MANIFEST names it, but it is not a file here")
    endif()
    cmake_path(GET name PARENT_PATH folder)
    file(MAKE_DIRECTORY ${top}/${folder})
    file(COPY_FILE ${source}/${name} ${top}/${name})
  endforeach()
  # Executable where git marks it so, whatever the working tree says.
  set(paths ${files})
  list(TRANSFORM paths PREPEND ${top}/)
  run(chmod 644 ${paths})
  if(executable)
    list(TRANSFORM executable PREPEND ${top}/)
    run(chmod 755 ${executable})
  endif()
  settle(${top} ${arg_TIME})
  tar_gz(${arg_STAGE} ${arg_TOP} ${arg_OUT} ${arg_TIME})
endfunction()
