# Reads a changelog in Debian's format, with CMake alone, so that a build
# from a bare export needs no Debian tools. Each entry:
#
#   primes (1.0.0) unstable; urgency=medium
#
#     * ...
#
#    -- Name <address>  Mon, 14 Dec 2026 19:30:00 +0000
#
# primes_read_changelog(FILE PREFIX) sets, for the newest entry, the one at
# the top of FILE: PREFIX_VERSION, PREFIX_MAINTAINER, PREFIX_TIMESTAMP
# (seconds since 1970, as SOURCE_DATE_EPOCH wants it) and PREFIX_DATE
# (YYYY-MM-DD, in UTC); and PREFIX_COUNT, the number of entries, and for
# each entry K from 0, the newest, to PREFIX_COUNT - 1: PREFIX_K_VERSION,
# PREFIX_K_MAINTAINER, PREFIX_K_WHEN (the date as its trailer writes it),
# PREFIX_K_TIMESTAMP, PREFIX_K_DATE and PREFIX_K_CHANGES (its lines between
# the heading and the trailer, as they stand, without the blank lines
# around them). It stops with an error that names FILE where an entry is
# not in this form.

# The seconds since 1970 and the day in UTC (YYYY-MM-DD) of a trailer's
# date, such as "Mon, 14 Dec 2026 19:30:00 +0000".
function(primes_changelog_date file date epoch_var day_var)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(two "([0-9][0-9])")
  if(NOT date MATCHES
      "^[A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ${two}:${two}:${two} ([+-])${two}${two}$")
    message(FATAL_ERROR "${file}: \"${date}\" is not a date such as "
      "\"Mon, 14 Dec 2026 19:30:00 +0000\"")
  endif()
  set(fields day month year hour minute second sign zone_hours zone_minutes)
  set(k 0)
  foreach(field IN LISTS fields)
    math(EXPR k "${k} + 1")
    set(${field} "${CMAKE_MATCH_${k}}")
  endforeach()
  list(FIND months "${month}" month)
  if(month LESS 0 OR day LESS 1 OR day GREATER 31 OR hour GREATER 23 OR minute GREATER 59
      OR second GREATER 60)
    message(FATAL_ERROR "${file}: \"${date}\" is not a date")
  endif()
  math(EXPR month "${month} + 1")

  # Days since 1970-01-01 in the proleptic Gregorian calendar, counted from
  # a year that starts in March, so that February's length comes last.
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
    math(EXPR m "${month} + 9")
  else()
    set(y ${year})
    math(EXPR m "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${m} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}
    - (${sign}1) * (${zone_hours} * 3600 + ${zone_minutes} * 60)")
  if(epoch LESS 0)
    message(FATAL_ERROR "${file}: \"${date}\" is before 1970")
  endif()

  # The day in UTC, back from days since 1970 to the calendar by the same
  # March-based count (string(TIMESTAMP) would do, but a 32-bit CMake
  # cannot read a time past 2038).
  math(EXPR z "${epoch} / 86400 + 719468")
  math(EXPR era "${z} / 146097")
  math(EXPR doe "${z} - ${era} * 146097")
  math(EXPR yoe "(${doe} - ${doe} / 1460 + ${doe} / 36524 - ${doe} / 146096) / 365")
  math(EXPR doy "${doe} - (365 * ${yoe} + ${yoe} / 4 - ${yoe} / 100)")
  math(EXPR mp "(5 * ${doy} + 2) / 153")
  math(EXPR d "${doy} - (153 * ${mp} + 2) / 5 + 1")
  if(mp LESS 10)
    math(EXPR m "${mp} + 3")
  else()
    math(EXPR m "${mp} - 9")
  endif()
  math(EXPR y "${yoe} + ${era} * 400")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} + 1")
  endif()
  foreach(n m d)
    if(${n} LESS 10)
      set(${n} 0${${n}})
    endif()
  endforeach()
  set(${epoch_var} ${epoch})
  set(${day_var} ${y}-${m}-${d})
  return(PROPAGATE ${epoch_var} ${day_var})
endfunction()

function(primes_read_changelog file prefix)
  # Read whole and split at line ends: file(STRINGS) would split a line at
  # its semicolons.
  file(READ "${file}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(count 0)
  set(entry "")
  set(fields "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^ ()]+)\\)")
      if(NOT entry STREQUAL "")
        message(FATAL_ERROR "${file}: the entry of ${entry} has no \" -- NAME <ADDRESS>  DATE\" line")
      endif()
      set(entry "${CMAKE_MATCH_1}")
      set(changes "")
    elseif(line MATCHES "^ -- ")
      if(entry STREQUAL "")
        message(FATAL_ERROR "${file}: \"${line}\" ends no entry")
      elseif(NOT line MATCHES "^ -- ([^ ].*[^ ]) *  ([^ ].*[^ ]) *$")
        message(FATAL_ERROR "${file}: \"${line}\" is not \" -- NAME <ADDRESS>  DATE\"")
      endif()
      set(maintainer "${CMAKE_MATCH_1}")
      set(when "${CMAKE_MATCH_2}")
      primes_changelog_date(${file} "${when}" epoch day)
      string(REGEX REPLACE "^\n+|\n+$" "" changes "${changes}")
      set(${prefix}_${count}_VERSION "${entry}")
      set(${prefix}_${count}_MAINTAINER "${maintainer}")
      set(${prefix}_${count}_WHEN "${when}")
      set(${prefix}_${count}_TIMESTAMP ${epoch})
      set(${prefix}_${count}_DATE ${day})
      set(${prefix}_${count}_CHANGES "${changes}")
      foreach(field VERSION MAINTAINER WHEN TIMESTAMP DATE CHANGES)
        list(APPEND fields ${prefix}_${count}_${field})
      endforeach()
      if(count EQUAL 0)
        set(${prefix}_VERSION "${entry}")
        set(${prefix}_MAINTAINER "${maintainer}")
        set(${prefix}_TIMESTAMP ${epoch})
        set(${prefix}_DATE ${day})
        list(APPEND fields ${prefix}_VERSION ${prefix}_MAINTAINER ${prefix}_TIMESTAMP
          ${prefix}_DATE)
      endif()
      math(EXPR count "${count} + 1")
      set(entry "")
    elseif(NOT entry STREQUAL "")
      string(APPEND changes "${line}\n")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${file}: \"${line}\" is in no entry: the first line of an entry "
        "is \"NAME (VERSION) ...\"")
    endif()
  endforeach()
  if(NOT entry STREQUAL "")
    message(FATAL_ERROR "${file}: the entry of ${entry} has no \" -- NAME <ADDRESS>  DATE\" line")
  elseif(count EQUAL 0)
    message(FATAL_ERROR "${file}: no entry: the first line is not \"NAME (VERSION) ...\"")
  endif()
  set(${prefix}_COUNT ${count})
  return(PROPAGATE ${fields} ${prefix}_COUNT)
endfunction()
