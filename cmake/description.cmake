# Reads packaging/description, where the summary and the description of
# primes are written once: the summary on the first line, then, each after
# a blank line, the paragraph that says what primes does, and any for the
# packages alone.
#
# The manual's NAME line and the packages' summaries take the summary;
# the manual's DESCRIPTION takes the first paragraph, and so does the
# README, as its own first paragraph, which the test `description` holds
# equal; the packages' descriptions take every paragraph.
#
# primes_read_description(FILE PREFIX) sets PREFIX_SUMMARY, PREFIX_ABOUT
# (the first paragraph) and PREFIX_TEXT (every paragraph, with one blank
# line between two), their lines as they stand, and stops with an error
# that names FILE where it is not in this form.

function(primes_read_description file prefix)
  file(READ "${file}" text)
  if(NOT text MATCHES "^([^\n]+)\n\n(([^\n]+\n)+)(\n.*)?$")
    message(FATAL_ERROR "${file}: not a summary, a blank line and a paragraph")
  endif()
  set(summary "${CMAKE_MATCH_1}")
  set(about "${CMAKE_MATCH_2}")
  set(rest "${CMAKE_MATCH_4}")
  string(STRIP "${about}" about)
  string(STRIP "${rest}" rest)
  set(all "${about}")
  if(NOT rest STREQUAL "")
    string(APPEND all "\n\n${rest}")
  endif()
  if(all MATCHES "\n\n\n")
    message(FATAL_ERROR "${file}: more than one blank line between paragraphs")
  endif()
  set(${prefix}_SUMMARY "${summary}")
  set(${prefix}_ABOUT "${about}")
  set(${prefix}_TEXT "${all}")
  return(PROPAGATE ${prefix}_SUMMARY ${prefix}_ABOUT ${prefix}_TEXT)
endfunction()
