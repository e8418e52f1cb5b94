# An RPM package, primes-VERSION-RELEASE.ARCH.rpm, for the RPM
# architecture ARCH: the target's binary and manual, with LICENSE
# and THIRD-PARTY-NOTICES, built by rpmbuild from packaging/primes.spec.in,
# whose own macros fix its layout and its bytes. packaging/pack.cmake
# calls pack_rpm() as it says.
function(pack_rpm)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;OUT;SOURCE_DIR;TIME;TOP;ARCH;RELEASE;BUILD;MAP;TARGET" "")
  set(source ${arg_SOURCE_DIR})
  set(stage ${arg_STAGE})
  cmake_path(GET arg_OUT FILENAME file)
  set(rpm_release ${arg_RELEASE})
  set(rpm_arch ${arg_ARCH})
  primes_read_changelog(${source}/changelog changelog)
  primes_read_description(${source}/packaging/description description)
  set(version ${changelog_VERSION})

  # rpmbuild's folder, with its sources: what the install holds, and the
  # notices.
  set(top ${stage}/rpmbuild)
  install_build(${arg_BUILD} ${stage}/install)
  file(MAKE_DIRECTORY ${top}/SOURCES)
  file(COPY_FILE ${stage}/install/bin/primes ${top}/SOURCES/primes)
  file(COPY_FILE ${stage}/install/share/man/man1/primes.1 ${top}/SOURCES/primes.1)
  file(COPY_FILE ${source}/LICENSE ${top}/SOURCES/LICENSE)
  notices(notices ${arg_MAP} ${arg_TARGET} ${source} text)
  file(WRITE ${top}/SOURCES/THIRD-PARTY-NOTICES "${text}\n")

  # RPM's summaries start with a capital; its licences are SPDX expressions,
  # in which Debian's short names are these.
  string(SUBSTRING "${description_SUMMARY}" 0 1 first)
  string(SUBSTRING "${description_SUMMARY}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(rpm_summary "${first}${rest}")
  set(spdx_BSD-2-clause BSD-2-Clause)
  set(spdx_public-domain LicenseRef-Fedora-Public-Domain)
  notices(licenses ${arg_MAP} ${arg_TARGET} ${source} licenses)
  set(rpm_license "")
  foreach(license IN LISTS licenses)
    if(DEFINED spdx_${license})
      set(license ${spdx_${license}})
    endif()
    list(APPEND rpm_license ${license})
  endforeach()
  list(JOIN rpm_license " AND " rpm_license)
  set(rpm_description "${description_TEXT}")

  # Every changelog entry, newest first, as an RPM changelog's entry: the
  # day it was written, the maintainer and the version with the release
  # number, then the changes, each a "-" item.
  set(rpm_changelog "")
  math(EXPR last "${changelog_COUNT} - 1")
  foreach(k RANGE ${last})
    string(REGEX MATCH "^([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) "
      day "${changelog_${k}_WHEN}")
    set(day ${CMAKE_MATCH_2})
    if(day LESS 10)
      set(day 0${day})
    endif()
    if(k GREATER 0)
      string(APPEND rpm_changelog "\n\n")
    endif()
    string(APPEND rpm_changelog "* ${CMAKE_MATCH_1} ${CMAKE_MATCH_3} ${day} ${CMAKE_MATCH_4} "
      "${changelog_${k}_MAINTAINER} - ${changelog_${k}_VERSION}-${rpm_release}")
    string(REPLACE ";" "\\;" lines "${changelog_${k}_CHANGES}")
    string(REPLACE "\n" ";" lines "${lines}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^  \\* (.*)$")
        string(APPEND rpm_changelog "\n- ${CMAKE_MATCH_1}")
      elseif(line MATCHES "^    (.*)$")
        string(APPEND rpm_changelog "\n  ${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  # A % in the text is a macro to rpmbuild.
  foreach(var rpm_summary rpm_description rpm_changelog)
    string(REPLACE "%" "%%" ${var} "${${var}}")
  endforeach()
  configure_file(${source}/packaging/primes.spec.in ${top}/primes.spec @ONLY)
  settle(${top} ${arg_TIME})

  # rpmbuild works in its folder, with nothing of the builder's: no
  # ~/.rpmmacros, locale or time zone. Its scripts name the folder in a
  # shell's double quotes, which a path with $, ` or \ does not survive:
  # there it works in a private /tmp that is the folder.
  # rpmbuild dates the package and its files by SOURCE_DATE_EPOCH.
  set(rpmbuild env LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=${arg_TIME} rpmbuild -bb --quiet --target ${rpm_arch})
  if(top MATCHES "^[A-Za-z0-9/._+-]+$")
    file(MAKE_DIRECTORY ${top}/tmp)
    execute_process(COMMAND env HOME=${top} ${rpmbuild} --define "_topdir ${top}"
      --define "_tmppath ${top}/tmp" ${top}/primes.spec OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND sh ${source}/packaging/private-tmp.sh ${top}
      env HOME=/tmp ${rpmbuild} --define "_topdir /tmp" /tmp/primes.spec
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(RENAME ${top}/RPMS/${rpm_arch}/${file} ${arg_OUT})
endfunction()
