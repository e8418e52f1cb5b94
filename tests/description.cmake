# The README's first paragraph is the description's, as
# packaging/description holds it for the manual and the packages: the same
# words, whatever the line breaks and the README's `code` marks.
# usage: cmake -DSOURCE_DIR=DIR -P tests/description.cmake
cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/cmake/description.cmake)
primes_read_description(${SOURCE_DIR}/packaging/description description)

file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "^# [^\n]*\n\n(([^\n]+\n)+)")
  message(FATAL_ERROR "README.md: no paragraph under its title")
endif()
set(first "${CMAKE_MATCH_1}")
string(REPLACE "`" "" first "${first}")
foreach(text first description_ABOUT)
  string(REGEX REPLACE "[ \n]+" " " ${text} "${${text}}")
  string(STRIP "${${text}}" ${text})
endforeach()
if(NOT first STREQUAL description_ABOUT)
  message(FATAL_ERROR "README.md's first paragraph is not packaging/description's:\n"
    "${first}\n"
    "${description_ABOUT}")
endif()
message("ok: README.md's first paragraph is packaging/description's")
