# Makes one file of dist/, from a staging folder whose modes and times it
# sets, so that neither the builder's user, umask, clock nor time zone
# reaches the file's bytes. The release build runs it once for each file:
#
#   cmake -DOUT=DIST/FILE [-DBUILD=DIR -DTARGET=TARGET] -P packaging/pack.cmake
#
# What it makes goes by FILE's name:
#
#   primes-VERSION-NAME.tar.gz  the install of the target's build in DIR,
#                               laid out like a prefix, with README.md,
#                               LICENSE and THIRD-PARTY-NOTICES, under one
#                               folder (GNU tar)
#   primes_VERSION_ARCH.deb     the same install under /usr, as a Debian
#                               package for ARCH, the TARGET (dpkg-deb)
#   primes-VERSION-1.ARCH.rpm   the same install under /usr, with LICENSE
#                               and THIRD-PARTY-NOTICES, as an RPM package
#                               for ARCH (rpmbuild)
#   primes-VERSION-NAME.zip     the Windows build's primes.exe, with
#                               README.md, LICENSE and THIRD-PARTY-NOTICES,
#                               under one folder (zip)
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

# The description's first line is its summary, the rest its text.
file(READ ${source}/packaging/description description)
string(REGEX MATCH "^([^\n]*)\n\n(.*[^\n])\n*$" description "${description}")
set(summary "${CMAKE_MATCH_1}")
set(description "${CMAKE_MATCH_2}")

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

# The Copyright field of the "Files: *" paragraph of a copyright file in
# Debian's format, its lines as they stand.
function(copyright_of file var)
  file(READ ${file} text)
  if(NOT text MATCHES "\nFiles: \\*\nCopyright: ([^\n]*(\n [^\n]*)*)")
    message(FATAL_ERROR "${file} has no Copyright for \"Files: *\"")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The notices of the software linked into the build's binary: the Debian
# package of each object and archive member the linker's map names, and
# that package's copyright file. GCC's runtime (crtbegin.o, crtend.o,
# libgcc) needs none: the GCC Runtime Library Exception asks nothing of a
# program linked with it, so it is only named. Sets NOTICES to the text
# of THIRD-PARTY-NOTICES and DEB_PARAGRAPHS to the same for the .deb's
# copyright file.
function(read_notices)
  file(GLOB map ${BUILD}/*.map)
  file(STRINGS ${map} lines REGEX "^(/[^ ]+\\.a\\(|LOAD /[^ ]+\\.o(bj)?$)")
  set(objects "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^LOAD |\\(.*" "" object "${line}")
    file(REAL_PATH ${object} object)
    list(APPEND objects ${object})
  endforeach()
  list(REMOVE_DUPLICATES objects)
  execute_process(COMMAND dpkg-query --search ${objects}
    OUTPUT_VARIABLE found COMMAND_ERROR_IS_FATAL ANY)
  # One line an object: PACKAGE[:ARCH]: PATH
  string(REGEX MATCHALL "[^ \n]+: /" packages "${found}")
  list(TRANSFORM packages REPLACE ": /$" "")
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)

  set(runtime "")
  set(text "")
  set(licenses "")
  set(paragraphs "")
  copyright_of(${source}/packaging/copyright holders)
  foreach(package IN LISTS packages)
    string(REGEX REPLACE ":.*" "" name ${package})
    if(name MATCHES "^(libgcc-|gcc-)")
      list(APPEND runtime ${name})
      continue()
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
      OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
    set(file /usr/share/doc/${name}/copyright)
    file(READ ${file} copyright)
    string(APPEND text "\n${name} ${version}: ${file}\n\n${copyright}")
    copyright_of(${file} lines)
    string(APPEND holders "\n           ${lines}")
    list(APPEND licenses ${name})
    # As a field: every line indented, an empty one as " ."
    string(REGEX REPLACE "[ \t]+\n" "\n" copyright "${copyright}")
    string(REGEX REPLACE "\n+$" "" copyright "${copyright}")
    while(copyright MATCHES "\n\n")
      string(REPLACE "\n\n" "\n.\n" copyright "${copyright}")
    endwhile()
    string(REPLACE "\n" "\n " copyright "${copyright}")
    string(APPEND paragraphs "\nLicense: ${name}\n ${copyright}\n")
  endforeach()
  list(JOIN runtime ", " runtime)
  list(JOIN licenses " and " licenses)
  set(NOTICES "The primes binary is linked statically: it holds parts of the software
below, as the Debian packages it was built with provide them, whose
copyright files follow. It also holds parts of GCC's runtime, whose GCC
Runtime Library Exception asks nothing of it: ${runtime}.
${text}" PARENT_SCOPE)
  set(DEB_PARAGRAPHS "
Files: usr/bin/primes
Copyright: ${holders}
License: Expat and ${licenses}
Comment: usr/bin/primes is linked statically against the software whose
 copyright files follow, as Debian packages them, and against GCC's
 runtime, whose GCC Runtime Library Exception asks nothing of it:
 ${runtime}.
${paragraphs}" PARENT_SCOPE)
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

elseif(file MATCHES "\\.(tar\\.gz|zip)$")
  # One folder, named like the file, laid out like the install.
  string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top ${file})
  install_build(${stage}/${top})
  file(COPY ${source}/README.md ${source}/LICENSE DESTINATION ${stage}/${top})
  read_notices()
  file(WRITE ${stage}/${top}/THIRD-PARTY-NOTICES "${NOTICES}")
  settle()
  if(file MATCHES "\\.tar\\.gz$")
    pack_tar(${top})
  else()
    # Times in UTC; no extra fields (-X: owners and the other times) nor
    # folder entries (-D); names sorted.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
    list(SORT files)
    execute_process(COMMAND env TZ=UTC zip -X -D -9 -q ${OUT} ${files}
      WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
  endif()

elseif(file MATCHES "\\.deb$")
  # Debian wants its documents compressed: gzip -n leaves out the name and
  # time.
  set(doc ${stage}/usr/share/doc/primes)
  install_build(${stage}/usr)
  run(gzip -9n ${stage}/usr/share/man/man1/primes.1)
  read_notices()
  file(READ ${source}/packaging/copyright copyright)
  file(WRITE ${doc}/copyright "${copyright}${DEB_PARAGRAPHS}")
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
  # A blank line between paragraphs is " ." in the field.
  string(REGEX REPLACE "\n\n+" "\n.\n" text "${description}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE ${stage}/DEBIAN/control "Package: primes
Version: ${version}
Architecture: ${TARGET}
Maintainer: ${release_MAINTAINER}
Installed-Size: ${size}
Section: utils
Priority: optional
Description: ${summary}
 ${text}
")
  file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")
  settle()
  run(dpkg-deb --root-owner-group --build ${stage} ${OUT})

elseif(file MATCHES "-([0-9]+)\\.([a-z0-9_]+)\\.rpm$")
  # An RPM package: rpmbuild packs the staged tree as it stands, in a
  # folder of its own under /tmp, since it cannot work in a path with a
  # blank. Its bytes are fixed by the macros below: no build-id links,
  # the release's time as the build time and every file's, a fixed build
  # host, and a gzip payload that older RPM distributions read too.
  set(rpm_release ${CMAKE_MATCH_1})
  set(rpm_arch ${CMAKE_MATCH_2})
  # RPM's summaries start with a capital.
  string(SUBSTRING "${summary}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(REGEX REPLACE "^." "${first}" rpm_summary "${summary}")
  install_build(${stage}/usr)
  run(gzip -9n ${stage}/usr/share/man/man1/primes.1)
  set(licenses ${stage}/usr/share/licenses/primes)
  file(COPY ${source}/LICENSE DESTINATION ${licenses})
  read_notices()
  file(WRITE ${licenses}/THIRD-PARTY-NOTICES "${NOTICES}")
  settle()

  # The newest changelog entry, in the form of an RPM changelog.
  file(STRINGS ${source}/changelog entry REGEX "^(  \\*|    )")
  file(STRINGS ${source}/changelog lines REGEX "^ -- ")
  list(GET lines 0 line)
  execute_process(COMMAND env LC_ALL=C TZ=UTC date -d @${time} "+%a %b %d %Y"
    OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(changes "* ${day} ${release_MAINTAINER} - ${version}-${rpm_release}")
  foreach(line IN LISTS entry)
    if(line MATCHES "^ -- ")
      break()
    endif()
    string(REGEX REPLACE "^  \\* " "- " line "${line}")
    string(REGEX REPLACE "^    " "  " line "${line}")
    string(APPEND changes "\n${line}")
  endforeach()

  execute_process(COMMAND mktemp -d /tmp/primes-rpm.XXXXXX
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(COPY ${stage}/ DESTINATION ${top}/stage)
  file(WRITE ${top}/primes.spec "Name: primes
Version: ${version}
Release: ${rpm_release}
Summary: ${rpm_summary}
License: MIT
Group: Applications/Text
Packager: ${release_MAINTAINER}

%description
${description}

%install
cp -a ${top}/stage/. %{buildroot}/

%files
%defattr(-,root,root,0755)
/usr/bin/primes
/usr/share/man/man1/primes.1.gz
%dir /usr/share/licenses/primes
%license /usr/share/licenses/primes/LICENSE
%license /usr/share/licenses/primes/THIRD-PARTY-NOTICES

%changelog
${changes}
")
  # Nothing of the builder's: no ~/.rpmmacros, locale or time zone.
  execute_process(
    COMMAND env HOME=${top} LC_ALL=C TZ=UTC rpmbuild -bb --quiet --target ${rpm_arch}
      --define "_topdir ${top}" --define "_build_id_links none"
      --define "_buildhost reproducible" --define "use_source_date_epoch_as_buildtime 1"
      --define "clamp_mtime_to_source_date_epoch 1" --define "_binary_payload w9.gzdio"
      --define "__spec_install_post %{nil}" --define "debug_package %{nil}"
      ${top}/primes.spec
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    file(COPY_FILE ${top}/RPMS/${rpm_arch}/${file} ${OUT})
  endif()
  file(REMOVE_RECURSE ${top})
  if(failed)
    message(FATAL_ERROR "rpmbuild failed: ${failed}")
  endif()

else()
  message(FATAL_ERROR "${file}: no kind of package has such a name")
endif()
