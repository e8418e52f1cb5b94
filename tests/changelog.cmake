# Checks cmake/changelog.cmake, which gives the build its version and the
# release's date, against changelogs whose answers are known (worked out
# with GNU date), and against ones it must refuse.
# usage: cmake -DSOURCE_DIR=DIR -P tests/changelog.cmake
# It works in TMPDIR, which must be its own, as primes_add_test() gives
# each test.
# With -DONE=FILE it only reads FILE: the refusals run that way, in a
# cmake of their own, since a refusal ends the script.
cmake_minimum_required(VERSION 3.25)
set(WORK $ENV{TMPDIR})

include(${SOURCE_DIR}/cmake/changelog.cmake)
if(ONE)
  primes_read_changelog(${ONE} got)
  return()
endif()

function(fail what)
  message(SEND_ERROR "FAIL changelog: ${what}")
endfunction()

# Sets fields from a case, split at |, then name, first and trailer from
# the first three, and file from the name.
macro(unpack case)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 first)
  list(GET fields 2 trailer)
  set(file ${WORK}/${name})
endmacro()

set(tail [[

  * A change.

]])
# Each case: its name, its first line up to its "; urgency=..." (which a
# list cannot hold), its trailer, then the expected version, maintainer,
# timestamp and UTC date.
set(cases
  "utc|primes (1.0.0) unstable| -- The primes authors <primes@example.org>  Mon, 14 Dec 2026 19:30:00 +0000|1.0.0|The primes authors <primes@example.org>|1797276600|2026-12-14"
  "east_of_utc_the_day_before|primes (1.0.1) unstable| -- A <a@example.org>  Tue, 15 Dec 2026 00:30:00 +0100|1.0.1|A <a@example.org>|1797291000|2026-12-14"
  "west_of_utc_into_leap_day|primes (2.0~rc1-1) bookworm| -- B <b@example.org>  Mon, 28 Feb 2028 22:15:00 -0500|2.0~rc1-1|B <b@example.org>|1835406900|2028-02-29"
  "one_digit_day_epoch|primes (0.1) unstable| -- C <c@example.org>  Thu, 1 Jan 1970 00:00:00 +0000|0.1|C <c@example.org>|0|1970-01-01"
  "century_not_leap|primes (3) unstable| -- D <d@example.org>  Fri, 31 Dec 2100 23:59:59 -1130|3|D <d@example.org>|4134022199|2101-01-01"
)
foreach(case IN LISTS cases)
  unpack("${case}")
  # An older entry below the newest, whose trailer must not be the one read.
  file(WRITE ${file} "${first}; urgency=medium${tail}${trailer}\n\n"
    "primes (0.0.1) unstable; urgency=medium${tail}"
    " -- Old <old@example.org>  Sat, 02 Jan 2021 03:04:05 +0000\n")
  primes_read_changelog(${file} got)
  set(k 3)
  foreach(what VERSION MAINTAINER TIMESTAMP DATE)
    list(GET fields ${k} want)
    if(NOT got_${what} STREQUAL want)
      fail("${name}: ${what} is \"${got_${what}}\", expected \"${want}\"")
    endif()
    math(EXPR k "${k} + 1")
  endforeach()
endforeach()

# What a release must never be built from.
set(refused
  "no_version|primes unstable| -- A <a@example.org>  Mon, 14 Dec 2026 19:30:00 +0000"
  "no_trailer|primes (1.0.0) unstable|"
  "one_space|primes (1.0.0) unstable| -- A <a@example.org> Mon, 14 Dec 2026 19:30:00 +0000"
  "no_zone|primes (1.0.0) unstable| -- A <a@example.org>  Mon, 14 Dec 2026 19:30:00"
  "bad_month|primes (1.0.0) unstable| -- A <a@example.org>  Mon, 14 Dek 2026 19:30:00 +0000"
  "bad_hour|primes (1.0.0) unstable| -- A <a@example.org>  Mon, 14 Dec 2026 24:30:00 +0000"
)
foreach(case IN LISTS refused)
  unpack("${case}")
  file(WRITE ${file} "${first}; urgency=medium${tail}${trailer}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DONE=${file}
    -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT failed)
    fail("${name}: read without complaint")
  elseif(NOT errors MATCHES "${name}")
    fail("${name}: the error does not name the file: ${errors}")
  endif()
endforeach()
