# A Debian package, primes_VERSION_ARCH.deb, for the target's
# architecture: the install under /usr, with the changelog, and the
# copyright file with the notices of what the binary holds (dpkg-deb).
# Run by packaging/pack.cmake.
set(doc ${stage}/usr/share/doc/primes)
install_build(${stage}/usr)
file(MAKE_DIRECTORY ${doc})
# Debian wants its documents compressed: gzip -n leaves out the name and
# time.
run(gzip -9n ${stage}/usr/share/man/man1/primes.1)
file(COPY_FILE ${source}/changelog ${doc}/changelog)
run(gzip -9n ${doc}/changelog)
file(MAKE_DIRECTORY ${stage}/usr/share/lintian/overrides)
file(COPY_FILE ${source}/packaging/lintian-overrides ${stage}/usr/share/lintian/overrides/primes)

# Text as the value of a field: every line after the first indented, an
# empty one as " .".
function(as_field text var)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  while(text MATCHES "\n\n")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
  endwhile()
  string(REPLACE "\n" "\n " text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The copyright file: primes' own, then a paragraph for the binary, whose
# holders and licences are primes' and those of what it holds, and whose
# comment carries the copyright files of what it holds.
read_notices()
set(comment "usr/bin/primes is linked statically against the software whose
copyright files follow, as Debian packages them, and against GCC's
runtime, whose GCC Runtime Library Exception asks nothing of it:
${RUNTIME}.
${COPYRIGHTS}")
as_field("${comment}" comment)
list(JOIN LICENSES " and " licenses)
file(READ ${source}/packaging/copyright copyright)
file(WRITE ${doc}/copyright "${copyright}
Files: usr/bin/primes
Copyright: ${HOLDERS}
License: ${licenses}
Comment: ${comment}
")

# Installed-Size as dpkg-gencontrol counts it: KiB for each file, rounded
# up, and one for each folder, the package's top one included.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
list(SORT entries)
set(size 1)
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
# The summary, then the description as the field's further lines.
as_field("${description_TEXT}" text)
file(WRITE ${stage}/DEBIAN/control "Package: primes
Version: ${version}
Architecture: ${TARGET}
Maintainer: ${release_MAINTAINER}
Installed-Size: ${size}
Static-Built-Using: ${SOURCES}
Section: utils
Priority: optional
Description: ${description_SUMMARY}
 ${text}
")
file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")
settle()
run(dpkg-deb --root-owner-group --build ${stage} ${OUT})
