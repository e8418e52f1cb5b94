# Checks cmake/read-targets.cmake, which reads targets.cmake and
# packaging/kinds.cmake, on small files of their kinds: what it prints for
# each, or that it refuses them with a message that says why; and the
# release build's judgement of what this machine can build.
# usage: cmake -DSOURCE_DIR=DIR -P tests/read_targets.cmake
# It works in TMPDIR, which must be its own, as primes_add_test() gives
# each test.
cmake_minimum_required(VERSION 3.25)
set(WORK $ENV{TMPDIR})

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE host
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# A foreign architecture, whatever this machine is.
if(host STREQUAL "s390x")
  set(other armhf)
else()
  set(other s390x)
endif()

function(fail what)
  message(SEND_ERROR "FAIL read_targets: ${what}")
endfunction()

# The kinds of package the cases below are read with: tool-a packs a; b is
# made for this machine's architecture alone, named here_rpm in its
# family; tool-c and tool-d pack c.
set(kinds_text "primes_kind(a SYSTEM linux FILE a-VERSION-NAME.a PACKAGES tool-a)
primes_kind(b SYSTEM linux FILE b_VERSION_ARCH.b ARCHITECTURES ${host}=here_rpm)
primes_kind(c SYSTEM windows FILE c-VERSION-NAME.c PACKAGES tool-c tool-d)
")

# Runs the reader on TEXT and KINDS (the kinds above if empty); or with
# WANTED, configures the release build of those targets from them, which
# stops at its judgement or its packages.
function(read name text wanted kinds)
  set(file ${WORK}/${name}.cmake)
  file(WRITE ${file} "${text}")
  if(kinds STREQUAL "")
    set(kinds "${kinds_text}")
  endif()
  file(WRITE ${WORK}/${name}-kinds.cmake "${kinds}")
  set(files -DPRIMES_TARGETS_FILE=${file} -DPRIMES_KINDS_FILE=${WORK}/${name}-kinds.cmake)
  if(wanted STREQUAL "")
    set(command ${CMAKE_COMMAND} ${files} -P ${SOURCE_DIR}/cmake/read-targets.cmake)
  else()
    file(REMOVE_RECURSE ${WORK}/build-${name})
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build-${name}
      ${files} -DPRIMES_TARGETS=${wanted} -DBUILD_TESTING=OFF)
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  return(PROPAGATE out err failed)
endfunction()

# This machine's own target runs natively; another is built by its cross
# compiler, named as Debian names its package (- for _), and runs under
# its emulator. A Linux target gets a file of each linux kind that is made
# for it, with the tools that pack it, its architecture named as the
# kind's family names it; a name that holds a word of the pattern is
# taken as it is.
read(layout "# a comment
primes_target(${host} NAME here-linux CAP 100 INSTRUCTIONS 5000 EMULATOR qemu-here)
primes_target(${other}  # its CPU:
  NAME there-ARCH CAP 200 EMULATOR qemu-there -cpu old)
" "" "")
string(ASCII 9 tab)
if(failed)
  fail("layout: refused: ${err}")
elseif(NOT out MATCHES "^${host}${tab}here-linux${tab}100${tab}primes${tab}a-[0-9.]+-here-linux.a b_[0-9.]+_here_rpm.b${tab}g\\+\\+ musl-dev:${host} tool-a${tab}${tab}5000\n")
  fail("layout: this machine's target: \"${out}\"")
elseif(NOT out MATCHES "\n${other}${tab}there-ARCH${tab}200${tab}primes${tab}a-[0-9.]+-there-ARCH.a${tab}g\\+\\+-[a-z0-9-]+ musl-dev:${other} tool-a qemu-user${tab}qemu-there -cpu old${tab}\n$")
  fail("layout: the foreign target: \"${out}\"")
endif()
# It lists what no machine here could test, and Windows, whatever this
# machine is.
read(any_host "primes_target(${other} NAME there CAP 200)
primes_target(windows NAME win CAP 100 EMULATOR wine64)
" "" "")
if(failed OR NOT out MATCHES "^${other}${tab}there${tab}200${tab}[^\n]*${tab}${tab}\nwindows${tab}win${tab}100${tab}primes.exe${tab}c-[0-9.]+-win.c${tab}g\\+\\+-mingw-w64-x86-64 tool-c tool-d wine64${tab}wine64${tab}\n$")
  fail("any_host: \"${out}\" ${err}")
endif()

# name|targets|wanted (none: the reader alone)|what the refusal must say
# |kinds (none: the kinds above)
set(one "primes_target(${host} NAME here CAP 100)")
set(refused
  "unknown_word|primes_target(${host} NAME here CAP 100 SIZE 3)||what is SIZE 3"
  "twice|${one}\nprimes_target(${host} NAME there CAP 100)||${host} again"
  "same_name|${one}\nprimes_target(${other} NAME here CAP 100)||the NAME here again"
  "cap|primes_target(${host} NAME here CAP 10k)||CAP 10k is not a number of bytes"
  "instr|primes_target(${host} NAME here CAP 100 INSTRUCTIONS 0)||INSTRUCTIONS 0 is not a number"
  "file_name|primes_target(${host} NAME he/re CAP 100)||NAME he/re is not a name for files"
  "unknown|${one}\nprimes_target(vax NAME there CAP 100)||dpkg-architecture does not know vax"
  "empty|# nothing\n||no targets"
  "not_listed|${one}\n|${other}|targets.cmake has no target ${other}"
  "no_emulator|primes_target(${other} NAME there CAP 100)\n${one}\n|all|the ${other} target cannot be tested on this ${host} machine.*-DPRIMES_TARGETS=\"${host}\""
  "kind_word|${one}\n||what is TOOLS x|primes_kind(a SYSTEM linux FILE a-VERSION.a TOOLS x)\n"
  "kind_twice|${one}\n||a again|primes_kind(a SYSTEM linux FILE a-VERSION.a)\nprimes_kind(a SYSTEM windows FILE b-VERSION.b)\n"
  "kind_system|${one}\n||SYSTEM mac is not linux or windows|primes_kind(a SYSTEM mac FILE a-VERSION.a)\n"
  "kind_file|${one}\n||FILE a-NAME.a is not a file name with VERSION|primes_kind(a SYSTEM linux FILE a-NAME.a)\n"
  "kind_arch|${one}\n||ARCHITECTURES amd64:x86 is not TARGET=ARCH|primes_kind(a SYSTEM linux FILE a-VERSION.a ARCHITECTURES amd64:x86)\n"
  "no_kinds|${one}\n||no kinds|# none\n"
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
