# An RPM package, primes-VERSION-RELEASE.ARCH.rpm, for the RPM
# architecture in its name: the target's binary and manual, with LICENSE
# and THIRD-PARTY-NOTICES, packed by rpmbuild from packaging/primes.spec.in.
# Run by packaging/pack.cmake.
#
# rpmbuild works in a folder of its own under /tmp, since it cannot work
# in a path with a blank. The macros given to it set what Fedora's and
# openSUSE's set, where Debian's rpm differs (a licence's folder named
# without the version), and fix the bytes: no build-id links, the
# release's time as the build time and every file's, a fixed build host,
# and a gzip payload that older RPM distributions read too.
if(NOT file MATCHES "-([0-9]+)\\.([a-z0-9_]+)\\.rpm$")
  message(FATAL_ERROR "${file}: not primes-VERSION-RELEASE.ARCH.rpm")
endif()
set(rpm_release ${CMAKE_MATCH_1})
set(rpm_arch ${CMAKE_MATCH_2})

# rpmbuild's sources, staged: what the install holds, and the notices.
install_build(${stage}/install)
file(MAKE_DIRECTORY ${stage}/SOURCES)
file(COPY_FILE ${stage}/install/bin/primes ${stage}/SOURCES/primes)
file(COPY_FILE ${stage}/install/share/man/man1/primes.1 ${stage}/SOURCES/primes.1)
file(COPY_FILE ${source}/LICENSE ${stage}/SOURCES/LICENSE)
read_notices()
file(WRITE ${stage}/SOURCES/THIRD-PARTY-NOTICES "${NOTICES}")
settle()

# RPM's summaries start with a capital; its licences are SPDX expressions.
string(SUBSTRING "${description_SUMMARY}" 0 1 first)
string(SUBSTRING "${description_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(rpm_summary "${first}${rest}")
list(JOIN LICENSES " AND " rpm_license)
set(rpm_description "${description_TEXT}")

# Every changelog entry, newest first, as an RPM changelog's entry: the
# day, the maintainer and the version with its release, then the changes.
file(READ ${source}/changelog text)
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(rpm_changelog "")
set(changes "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^ ()]+)\\)")
    set(entry_version ${CMAKE_MATCH_1})
    set(changes "")
  elseif(line MATCHES "^  \\* (.*)$")
    string(APPEND changes "\n- ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND changes "\n  ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- (.*[^ ]) *  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day ${CMAKE_MATCH_3})
    if(day LESS 10)
      set(day 0${day})
    endif()
    if(NOT rpm_changelog STREQUAL "")
      string(APPEND rpm_changelog "\n\n")
    endif()
    string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${day} ${CMAKE_MATCH_5} "
      "${CMAKE_MATCH_1} - ${entry_version}-${rpm_release}${changes}")
  endif()
endforeach()
# A % in the text is a macro to rpmbuild.
foreach(var rpm_summary rpm_description rpm_changelog)
  string(REPLACE "%" "%%" ${var} "${${var}}")
endforeach()

execute_process(COMMAND mktemp -d /tmp/primes-rpm.XXXXXX
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${stage}/SOURCES DESTINATION ${top})
configure_file(${source}/packaging/primes.spec.in ${top}/primes.spec @ONLY)
# Nothing of the builder's: no ~/.rpmmacros, locale or time zone.
execute_process(
  COMMAND env HOME=${top} LC_ALL=C TZ=UTC rpmbuild -bb --quiet --target ${rpm_arch}
    --define "_topdir ${top}" --define "_docdir_fmt %%{NAME}" --define "_build_id_links none"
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
