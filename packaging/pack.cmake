# Makes one file of dist/, from a staging folder whose modes and times it
# sets, so that neither the builder's user, umask, clock nor time zone
# reaches the file's bytes. The release build runs it once for each file:
#
#   cmake -DOUT=DIST/FILE [-DBUILD=DIR -DTARGET=TARGET] -P packaging/pack.cmake
#
# What it makes goes by FILE's name:
#
#   primes-VERSION-NAME.tar.gz  the install of the target's build in DIR,
#                               laid out like a prefix, with README.md and
#                               LICENSE, under one folder (GNU tar)
#   primes_VERSION_ARCH.deb     the same install under /usr, as a Debian
#                               package for ARCH, the TARGET (dpkg-deb)
#   primes-VERSION-NAME.zip     the Windows build's primes.exe, with
#                               README.md and LICENSE, under one folder (zip)
#   primes-VERSION.tar.gz       the source tarball, with no BUILD: the files
#                               cmake/sources.cmake lists (GNU tar)
#   SHA256SUMS                  sha256sum's output for every other file of
#                               DIST, in name order
#
# Every entry is root's, 0644 or 0755, and dated the release's date, the
# newest changelog entry's.
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
include(${source}/cmake/changelog.cmake)
primes_read_changelog(${source}/changelog release)
set(time ${release_TIMESTAMP})
set(version ${release_VERSION})
# dpkg-deb dates the .deb's members by it.
set(ENV{SOURCE_DATE_EPOCH} ${time})

cmake_path(GET OUT PARENT_PATH dist)
cmake_path(GET OUT FILENAME file)
cmake_path(GET dist PARENT_PATH stage)
set(stage ${stage}/staging/${file})
file(REMOVE_RECURSE ${stage} ${OUT})
file(MAKE_DIRECTORY ${stage})

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The staged tree's modes without the umask's mark, and every time the
# release's.
function(settle)
  run(chmod -R u+rw,go=rX,a-s ${stage})
  run(find ${stage} -exec touch -h -d @${time} {} +)
endfunction()

# The staged folder TOP as a .tar.gz: root's, names sorted, gzip with no
# name nor time.
function(pack_tar top)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
      --mtime=@${time} --directory=${stage} ${top}
    COMMAND gzip -9n
    OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(install_build prefix)
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
endfunction()

if(file STREQUAL "SHA256SUMS")
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${dist} ${dist}/*)
  list(REMOVE_ITEM files SHA256SUMS)
  list(SORT files)
  set(sums "")
  foreach(name IN LISTS files)
    file(SHA256 ${dist}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE ${OUT} "${sums}")

elseif(file STREQUAL "primes-${version}.tar.gz")
  include(${source}/cmake/sources.cmake)
  primes_source_files(${source} files executable)
  set(top primes-${version})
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
  settle()
  pack_tar(${top})

elseif(file MATCHES "\\.tar\\.gz$")
  string(REGEX REPLACE "\\.tar\\.gz$" "" top ${file})
  install_build(${stage}/${top})
  file(COPY ${source}/README.md ${source}/LICENSE DESTINATION ${stage}/${top})
  settle()
  pack_tar(${top})

elseif(file MATCHES "\\.zip$")
  string(REGEX REPLACE "\\.zip$" "" top ${file})
  install_build(${stage}/${top})
  file(COPY ${source}/README.md ${source}/LICENSE DESTINATION ${stage}/${top})
  settle()
  # Times in UTC; no extra fields (-X: owners and the other times) nor
  # folder entries (-D); names sorted.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  list(SORT files)
  execute_process(COMMAND env TZ=UTC zip -X -D -9 -q ${OUT} ${files}
    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)

elseif(file MATCHES "\\.deb$")
  # Debian wants its documents compressed: gzip -n leaves out the name and
  # time.
  set(doc ${stage}/usr/share/doc/primes)
  install_build(${stage}/usr)
  run(gzip -9n ${stage}/usr/share/man/man1/primes.1)
  file(COPY ${source}/packaging/copyright DESTINATION ${doc})
  file(COPY_FILE ${source}/changelog ${doc}/changelog)
  run(gzip -9n ${doc}/changelog)
  file(MAKE_DIRECTORY ${stage}/usr/share/lintian/overrides)
  file(COPY_FILE ${source}/packaging/lintian-overrides ${stage}/usr/share/lintian/overrides/primes)

  # Installed-Size as dpkg-gencontrol counts it: KiB for each file,
  # rounded up, and one for each folder.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
  list(SORT entries)
  set(size 0)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${stage}/${entry})
      math(EXPR size "${size} + 1")
    else()
      file(SIZE ${stage}/${entry} bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
      file(MD5 ${stage}/${entry} md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()
  # The description's first line is its summary; a blank line between
  # paragraphs is " ." in the field.
  file(READ ${source}/packaging/description text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REGEX REPLACE "^([^\n]*)\n\n" "\\1\n" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE ${stage}/DEBIAN/control "Package: primes
Version: ${version}
Architecture: ${TARGET}
Maintainer: ${release_MAINTAINER}
Installed-Size: ${size}
Section: utils
Priority: optional
Description: ${text}
")
  file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")
  settle()
  run(dpkg-deb --root-owner-group --build ${stage} ${OUT})

else()
  message(FATAL_ERROR "${file}: no kind of package has such a name")
endif()
