# A Debian package, primes_VERSION_ARCH.deb, for the target's
# architecture: the install under /usr, with the changelog, and the
# copyright file with the notices of what the binary holds. As in a
# Debian source package's build, dpkg-gencontrol writes its control file
# from debian/control and the changelog, and dpkg-deb packs it.
# packaging/pack.cmake calls pack_deb() as it says.

# as_field(TEXT VAR): TEXT as the value of a field: every line after the
# first indented, an empty one as " .".
function(as_field text var)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(STRIP "${text}" text)
  while(text MATCHES "\n\n")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
  endwhile()
  string(REPLACE "\n" "\n " text "${text}")
  set(${var} "${text}")
  return(PROPAGATE ${var})
endfunction()

function(pack_deb)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;OUT;SOURCE_DIR;TIME;TOP;ARCH;RELEASE;BUILD;MAP;TARGET" "")
  set(source ${arg_SOURCE_DIR})
  set(stage ${arg_STAGE})
  set(root ${stage}/root)
  set(doc ${root}/usr/share/doc/primes)
  install_build(${arg_BUILD} ${root}/usr)
  file(MAKE_DIRECTORY ${doc})
  # Debian wants its documents compressed: gzip -n leaves out the name and
  # time.
  run(gzip -9n ${root}/usr/share/man/man1/primes.1)
  file(COPY_FILE ${source}/changelog ${doc}/changelog)
  run(gzip -9n ${doc}/changelog)
  file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
  file(COPY_FILE ${source}/packaging/lintian-overrides ${root}/usr/share/lintian/overrides/primes)

  # The copyright file: primes' own, then a paragraph for the binary, whose
  # holders and licences are primes' and those of the paragraphs of other
  # packages' copyright files that cover what it holds, and whose comment
  # is its notices; then the text of each licence that primes' own does
  # not give.
  set(binary ${arg_MAP} ${arg_TARGET} ${source})
  notices(notices ${binary} comment)
  as_field("${comment}" comment)
  notices(holders ${binary} holders)
  list(JOIN holders "\n           " holders)
  notices(licenses ${binary} licenses)
  list(JOIN licenses " and " licenses)
  notices(license_texts ${binary} license_texts)
  if(license_texts)
    set(license_texts "\n${license_texts}")
  endif()
  notices(built_using ${binary} built_using)
  file(READ ${source}/packaging/copyright copyright)
  file(WRITE ${doc}/copyright "${copyright}
Files: usr/bin/primes
Copyright: ${holders}
License: ${licenses}
Comment: ${comment}
${license_texts}")

  # What a source package's debian/ holds for it: the summary, then the
  # description as the field's further lines; the maintainer is the
  # newest changelog entry's.
  primes_read_changelog(${source}/changelog changelog)
  primes_read_description(${source}/packaging/description description)
  as_field("${description_TEXT}" text)
  file(MAKE_DIRECTORY ${stage}/debian ${root}/DEBIAN)
  file(COPY_FILE ${source}/changelog ${stage}/debian/changelog)
  file(WRITE ${stage}/debian/control "Source: primes
Maintainer: ${changelog_MAINTAINER}
Section: utils
Priority: optional

Package: primes
Architecture: any
Description: ${description_SUMMARY}
 ${text}
")
  execute_process(COMMAND find usr -type f COMMAND env LC_ALL=C sort
    COMMAND xargs -d "\n" md5sum
    WORKING_DIRECTORY ${root} OUTPUT_FILE ${root}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
  # The architecture is the target's; the files list and substitutions are
  # no one's business but the staging's.
  execute_process(
    COMMAND env DEB_HOST_ARCH=${arg_ARCH} dpkg-gencontrol -P${root} -f${stage}/files
      -T${stage}/substvars "-DStatic-Built-Using=${built_using}"
    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
  settle(${root} ${arg_TIME})
  # dpkg-deb dates the members it makes by SOURCE_DATE_EPOCH.
  run(env SOURCE_DATE_EPOCH=${arg_TIME} dpkg-deb --root-owner-group --build ${root} ${arg_OUT})
endfunction()
