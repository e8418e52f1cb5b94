# What the build and its tests need of this machine, checked at configure,
# and the one command line that installs all that is missing.
#
# A need is one of:
#   root             root, able to make a mount namespace of its own, as
#                    packaging/private-tmp.sh does (outright, or in a user
#                    namespace where the kernel allows one)
#   PROGRAM:PACKAGE  a program on PATH (or a file, by its full path), and
#                    the Debian package that has it
#   writable:PATH    a file this user can write, such as /dev/full
#   pty              pseudo-terminals
#
# primes_unmet(PREFIX NEED...) says what of NEEDs is missing here; a test
# that cannot run carries it in its own properties (primes_add_test()).
# primes_missing_packages(VAR PACKAGE...) says which Debian packages that the
# build itself needs are missing. primes_stop_if_unmet(), which configure
# calls last, reads both: it names everything that is missing in one
# message, with one line to paste as root, and stops where the build
# cannot go on, or where every test must run.

# Sets PREFIX_why to why NEEDs are not met here ("" where they are), and
# PREFIX_packages, PREFIX_machine and PREFIX_root to what is missing: the
# Debian packages, what the machine lacks, and why root's need is not
# met.
function(primes_unmet prefix)
  set(why "")
  set(packages "")
  set(machine "")
  set(root "")
  foreach(need IN LISTS ARGN)
    if(need STREQUAL "root")
      execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT uid STREQUAL "0")
        set(root "need root")
      else()
        execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/private-tmp.sh
          --probe RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
        if(failed)
          string(STRIP "${error}" error)
          string(CONCAT root "need root with a mount namespace of its own, which "
            "this kernel refuses here (${error}): run them where root has CAP_SYS_ADMIN, "
            "or may make a user namespace")
        endif()
      endif()
      if(root)
        list(APPEND why "${root}")
      endif()
    elseif(need STREQUAL "pty")
      if(NOT EXISTS /dev/ptmx)
        list(APPEND why "no pseudo-terminals here (/dev/ptmx)")
        list(APPEND machine "pseudo-terminals (/dev/ptmx)")
      endif()
    elseif(need MATCHES "^writable:(.+)$")
      set(file ${CMAKE_MATCH_1})
      execute_process(COMMAND test -w ${file} RESULT_VARIABLE failed)
      if(failed)
        list(APPEND why "${file} cannot be written here")
        list(APPEND machine "a writable ${file}")
      endif()
    elseif(need MATCHES "^([^:]+):([^:]+)$")
      set(program ${CMAKE_MATCH_1})
      set(package ${CMAKE_MATCH_2})
      if(IS_ABSOLUTE "${program}")
        set(program_path "")
        if(EXISTS "${program}")
          set(program_path "${program}")
        endif()
      else()
        # find_program() does not look again for a variable already found.
        unset(program_path)
        find_program(program_path ${program} NO_CACHE)
      endif()
      if(NOT program_path)
        list(APPEND why "no ${program} here (Debian package ${package})")
        list(APPEND packages ${package})
      endif()
    else()
      message(FATAL_ERROR "${need}: a need is root, pty, writable:PATH or PROGRAM:PACKAGE")
    endif()
  endforeach()
  list(JOIN why ", " ${prefix}_why)
  set(${prefix}_packages ${packages})
  set(${prefix}_machine ${machine})
  set(${prefix}_root "${root}")
  return(PROPAGATE ${prefix}_why ${prefix}_packages ${prefix}_machine ${prefix}_root)
endfunction()

# Sets VAR to those of the Debian PACKAGEs that are not installed.
function(primes_missing_packages var)
  set(missing_packages "")
  foreach(package IN LISTS ARGN)
    execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package}
      OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "install ok installed")
      list(APPEND missing_packages ${package})
    endif()
  endforeach()
  set(${var} ${missing_packages})
  return(PROPAGATE ${var})
endfunction()

# The line that installs PACKAGEs as root, adding first the Debian
# architectures of those made for another architecture than HOST's that
# dpkg does not know yet: sets VAR to it.
function(primes_setup_line var host)
  set(setup_line "")
  set(foreign "")
  execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE known ERROR_QUIET)
  string(REPLACE "\n" ";" known "${known}")
  foreach(package IN LISTS ARGN)
    if(package MATCHES ":(.*)$" AND NOT CMAKE_MATCH_1 STREQUAL host
        AND NOT CMAKE_MATCH_1 IN_LIST known)
      list(APPEND foreign ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES foreign)
  foreach(arch IN LISTS foreign)
    string(APPEND setup_line "dpkg --add-architecture ${arch} && ")
  endforeach()
  list(JOIN ARGN " " packages)
  string(APPEND setup_line
    "apt-get update && apt-get install -y --no-install-recommends ${packages}")
  set(${var} "${setup_line}")
  return(PROPAGATE ${var})
endfunction()

# primes_stop_if_unmet(SETUP_FILE FILE [HOST ARCH] [REQUIRED] [PUBLISHES]
#                      [BUILD_PACKAGES PACKAGE...] [ROW_NEEDS NEED...])
# names, once, everything that is missing here: BUILD_PACKAGES, the
# Debian packages the build lacks; the tests of the caller's folder that
# cannot run, as their properties say (CMake reads a test's properties in
# its own folder alone, where every test is declared); and what of ROW_NEEDS, what rows of the
# harness need (primes_test_program's ROW_NEEDS), is missing. Stops where the build lacks a package, or where REQUIRED
# and a test cannot run; else says which tests are skipped. The line to
# paste (HOST is this machine's Debian architecture) is printed alone and
# unwrapped, and written to FILE, which is removed where nothing is
# missing. PUBLISHES: the build publishes a release, which a skipped test
# keeps it from doing.
function(primes_stop_if_unmet)
  cmake_parse_arguments(PARSE_ARGV 0 arg "REQUIRED;PUBLISHES" "SETUP_FILE;HOST"
    "BUILD_PACKAGES;ROW_NEEDS")
  list(REMOVE_DUPLICATES arg_ROW_NEEDS)
  primes_unmet(rows ${arg_ROW_NEEDS})
  set(skipped "")
  if(rows_why)
    set(skipped "rows of the harness (${rows_why})")
  endif()
  set(packages ${arg_BUILD_PACKAGES} ${rows_packages})
  set(machine ${rows_machine})
  set(root "")
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} PRIMES_UNMET why)
    if(why)
      list(APPEND skipped ${test})
      get_test_property(${test} PRIMES_UNMET_PACKAGES test_packages)
      get_test_property(${test} PRIMES_UNMET_MACHINE test_machine)
      get_test_property(${test} PRIMES_UNMET_ROOT test_root)
      list(APPEND packages ${test_packages})
      list(APPEND machine ${test_machine})
      if(test_root AND NOT test_root STREQUAL "NOTFOUND")
        set(root "${test_root}")
      endif()
    endif()
  endforeach()
  list(FILTER packages EXCLUDE REGEX "^NOTFOUND$")
  list(FILTER machine EXCLUDE REGEX "^NOTFOUND$")

  file(REMOVE ${arg_SETUP_FILE})
  if(packages)
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    primes_setup_line(setup_line "${arg_HOST}" ${packages})
    file(WRITE ${arg_SETUP_FILE}.new "${setup_line}\n")
    file(RENAME ${arg_SETUP_FILE}.new ${arg_SETUP_FILE})
  endif()
  list(JOIN skipped ", " skipped)
  set(said "")
  if(arg_BUILD_PACKAGES)
    list(JOIN arg_BUILD_PACKAGES " " build)
    string(APPEND said "The build needs Debian packages that are not installed: ${build}\n")
  endif()
  if(skipped)
    string(APPEND said "These tests cannot run here: ${skipped}\n")
  endif()
  if(packages)
    string(APPEND said "To install all that is missing, paste this line as root:\n\n"
      "${setup_line}\n\n")
  endif()
  if(machine)
    list(REMOVE_DUPLICATES machine)
    list(JOIN machine ", " machine)
    string(APPEND said "This machine also lacks ${machine}.\n")
  endif()
  if(root)
    string(APPEND said "Then configure and test again: the tests ${root}.\n")
  endif()
  if(arg_BUILD_PACKAGES OR (arg_REQUIRED AND skipped))
    # Printed as it stands: CMake wraps the text of an error.
    message(NOTICE "\n${said}")
    if(arg_BUILD_PACKAGES)
      message(FATAL_ERROR "missing Debian packages, named above")
    endif()
    message(FATAL_ERROR "PRIMES_REQUIRE_TESTS: every test must run, and the tests named "
      "above cannot")
  elseif(said)
    set(until "Until then, they are skipped")
    if(arg_PUBLISHES)
      string(APPEND until ", and nothing is published")
    endif()
    message(NOTICE "\n${said}${until}.\n")
  endif()
endfunction()
