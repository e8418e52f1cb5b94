# Checks cmake/targets.cmake, which reads the files targets and
# packaging/kinds, on small files of their kinds: what it prints for each, or that it refuses them with
# a message that says why; and the release build's judgement of what this
# machine can build. It needs Debian's dpkg-architecture; where that is
# missing it says "skipped: ...", which CTest reports as skipped.
# usage: cmake -DSOURCE_DIR=DIR -DWORK=SCRATCH_DIR -P tests/targets.cmake
cmake_minimum_required(VERSION 3.25)

find_program(dpkg_architecture dpkg-architecture)
if(NOT dpkg_architecture)
  message("skipped: no dpkg-architecture here (Debian package dpkg-dev)")
  return()
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# A foreign architecture, whatever this machine is.
if(host STREQUAL "s390x")
  set(other armhf)
else()
  set(other s390x)
endif()

function(fail what)
  message(SEND_ERROR "FAIL targets: ${what}")
endfunction()

# The kinds of package the cases below are read with; tool-a packs a,
# tool-c and tool-d c.
set(kinds_text "# kind for tools file\na linux tool-a a-VERSION-NAME.a\nb rpm - b_VERSION_ARCH_RPM.b\nc windows tool-c,tool-d c-VERSION-NAME.c\n")

# Runs the reader on TEXT and KINDS (the kinds above if empty); or with
# WANTED, configures the release build of those targets from them, which
# stops at its judgement or its packages.
function(read name text wanted kinds)
  set(file ${WORK}/${name})
  file(WRITE ${file} "${text}")
  if(kinds STREQUAL "")
    set(kinds "${kinds_text}")
  endif()
  file(WRITE ${file}.kinds "${kinds}")
  set(files -DPRIMES_TARGETS_FILE=${file} -DPRIMES_KINDS_FILE=${file}.kinds)
  if(wanted STREQUAL "")
    set(command ${CMAKE_COMMAND} ${files} -P ${SOURCE_DIR}/cmake/targets.cmake)
  else()
    file(REMOVE_RECURSE ${WORK}/build-${name})
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build-${name}
      ${files} -DPRIMES_RELEASES=${wanted} -DBUILD_TESTING=OFF)
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(failed "${failed}" PARENT_SCOPE)
endfunction()

# Comments, blank lines and indentation are all the same to it, and so
# the build and CI cannot count different releases.
read(layout "# a comment\n\n  ${host}   here-linux  here_rpm  100  5000  qemu-here\n\t${other} there-ARCH - 200 - qemu-there -cpu old # its CPU\n" "" "")
string(ASCII 9 tab)
set(want "${host}${tab}here-linux${tab}100${tab}primes")
if(failed)
  fail("layout: refused: ${err}")
elseif(NOT out MATCHES "^${want}${tab}[^\n]*${tab}${tab}5000\n${other}${tab}there-ARCH${tab}200${tab}primes${tab}[^\n]*${tab}qemu-there -cpu old${tab}\n$")
  fail("layout: printed \"${out}\"")
endif()
# This machine's own target runs natively; another is built by its cross
# compiler, named as Debian names its package (- for _). A Linux target
# gets a file of each linux kind, and of each rpm kind where it has an RPM
# architecture ("-": none), with the tool that packs it; a name that holds
# a word of the pattern is taken as it is.
if(NOT out MATCHES "^${want}${tab}a-[0-9.]+-here-linux.a b_[0-9.]+_${host}_here_rpm.b${tab}g\\+\\+ musl-dev:${host} tool-a${tab}${tab}5000\n")
  fail("layout: this machine's target: \"${out}\"")
endif()
if(NOT out MATCHES "\n${other}${tab}there-ARCH${tab}200${tab}primes${tab}a-[0-9.]+-there-ARCH.a${tab}g\\+\\+-[a-z0-9-]+ musl-dev:${other} tool-a qemu-user${tab}")
  fail("layout: the foreign target: \"${out}\"")
endif()
# It lists what no machine here could test, and Windows, whatever this
# machine is.
read(any_host "${other} there - 200 - -\nwindows win - 100 - wine64\n" "" "")
if(failed OR NOT out MATCHES "^${other}${tab}there${tab}200${tab}[^\n]*${tab}${tab}\nwindows${tab}win${tab}100${tab}primes.exe${tab}c-[0-9.]+-win.c${tab}g\\+\\+-mingw-w64-x86-64 tool-c tool-d wine64${tab}wine64${tab}\n$")
  fail("any_host: \"${out}\" ${err}")
endif()

# name|text|wanted (none: the reader alone)|what the refusal must say|kinds
# (none: the kinds above)
set(refused
  "fields|${host} here - 100 -\n||is not \"target name rpm cap instr emulator\""
  "twice|${host} here - 100 - -\n${host} there - 100 - -\n||${host} again"
  "same_name|${host} here - 100 - -\n${other} here - 100 - q\n||the name here again"
  "cap|${host} here - 10k - -\n||the cap 10k is not a number"
  "instr|${host} here - 100 0 -\n||0 is not a number of instructions"
  "rpm|${host} here x86-64 100 - -\n||x86-64 is not an RPM architecture"
  "file_name|${host} he/re - 100 - -\n||is not a name for files"
  "unknown|${host} here - 100 - -\nvax there - 100 - q\n||dpkg-architecture does not know vax"
  "empty|# nothing\n||no targets"
  "not_listed|${host} here - 100 - -\n|${other}|the file targets has no target ${other}"
  "no_emulator|${other} there - 100 - -\n${host} here - 100 - -\n|all|the ${other} release cannot be tested on this ${host} machine.*-DPRIMES_RELEASES=\"${host}\""
  "kind_fields|${host} here - 100 - -\n||is not \"kind for tools file\"|a linux a-VERSION.a\n"
  "kind_twice|${host} here - 100 - -\n||a again|a linux - a-VERSION.a\na rpm - b-VERSION.b\n"
  "kind_for|${host} here - 100 - -\n||mac is not linux, rpm or windows|a mac - a-VERSION.a\n"
  "kind_file|${host} here - 100 - -\n||a-NAME.a is not a file name with VERSION|a linux - a-NAME.a\n"
  "no_kinds|${host} here - 100 - -\n||no kinds|# none\n"
)
foreach(case IN LISTS refused)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 text)
  list(GET fields 2 wanted)
  list(GET fields 3 says)
  set(kinds "")
  list(LENGTH fields count)
  if(count GREATER 4)
    list(GET fields 4 kinds)
  endif()
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "\\n" "\n" kinds "${kinds}")
  read(${name} "${text}" "${wanted}" "${kinds}")
  if(NOT failed)
    fail("${name}: read without complaint: \"${out}\"")
  elseif(NOT err MATCHES "${says}")
    fail("${name}: the message does not say \"${says}\": ${err}")
  endif()
endforeach()
