# What the build and its tests need of this machine, checked at configure,
# and the one command line that installs all that is missing.
#
# A need is one of:
#   root             root, able to make a mount namespace of its own, as
#                    packaging/private-tmp.sh does (outright, or in a user
#                    namespace where the kernel allows one)
#   PROGRAM:PACKAGE  a program on PATH, and the Debian package that has it
#   writable:PATH    a file this user can write, such as /dev/full
#   pty              pseudo-terminals
#
# primes_unmet(VAR NEED...) sets VAR to why the NEEDs are not met here,
# or to nothing; primes_need_packages(PACKAGE...) checks Debian packages
# that the build itself needs. Both keep what is missing (in GLOBAL
# properties of this file's) for primes_stop_if_unmet(), which configure
# calls last: it names everything that is missing in one message, with
# one line to paste as root, and stops where the build cannot go on, or
# where REQUIRED says every test must run.

# Whether this user is root and can make the mount namespace of
# packaging/private-tmp.sh: "" if so, or why not.
function(primes_root_unmet)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(root_unmet "")
  if(NOT uid STREQUAL "0")
    set(root_unmet "need root")
  else()
    execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/private-tmp.sh
      --probe RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
    if(failed)
      string(STRIP "${error}" error)
      string(CONCAT root_unmet "need root with a mount namespace of its own, which "
        "this kernel refuses here (${error}): run them where root has CAP_SYS_ADMIN, "
        "or may make a user namespace")
    endif()
  endif()
  return(PROPAGATE root_unmet)
endfunction()

function(primes_unmet var)
  set(why "")
  foreach(need IN LISTS ARGN)
    if(need STREQUAL "root")
      get_property(checked GLOBAL PROPERTY primes_root_checked)
      if(NOT checked)
        primes_root_unmet()
        set_property(GLOBAL PROPERTY primes_root_checked ON)
        set_property(GLOBAL PROPERTY primes_root_unmet "${root_unmet}")
      endif()
      get_property(root_unmet GLOBAL PROPERTY primes_root_unmet)
      if(root_unmet)
        list(APPEND why "${root_unmet}")
      endif()
    elseif(need STREQUAL "pty")
      if(NOT EXISTS /dev/ptmx)
        list(APPEND why "no pseudo-terminals here (/dev/ptmx)")
        set_property(GLOBAL APPEND PROPERTY primes_unmet_machine "pseudo-terminals (/dev/ptmx)")
      endif()
    elseif(need MATCHES "^writable:(.+)$")
      set(file ${CMAKE_MATCH_1})
      execute_process(COMMAND test -w ${file} RESULT_VARIABLE failed)
      if(failed)
        list(APPEND why "${file} cannot be written here")
        set_property(GLOBAL APPEND PROPERTY primes_unmet_machine "a writable ${file}")
      endif()
    elseif(need MATCHES "^([^:]+):([^:]+)$")
      set(program ${CMAKE_MATCH_1})
      set(package ${CMAKE_MATCH_2})
      find_program(program_path ${program} NO_CACHE)
      if(NOT program_path)
        list(APPEND why "no ${program} here (Debian package ${package})")
        set_property(GLOBAL APPEND PROPERTY primes_unmet_test_packages ${package})
      endif()
    else()
      message(FATAL_ERROR "${need}: a need is root, pty, writable:PATH or PROGRAM:PACKAGE")
    endif()
  endforeach()
  list(JOIN why "; " why)
  set(${var} "${why}")
  return(PROPAGATE ${var})
endfunction()

function(primes_need_packages)
  foreach(package IN LISTS ARGN)
    execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package}
      OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "install ok installed")
      set_property(GLOBAL APPEND PROPERTY primes_unmet_build_packages ${package})
    endif()
  endforeach()
endfunction()

# The line that installs PACKAGEs as root, adding first the Debian
# architectures of those made for another architecture than HOST's that
# dpkg does not know yet: sets setup_line.
function(primes_setup_line host)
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
  return(PROPAGATE setup_line)
endfunction()

# primes_stop_if_unmet(HOST REQUIRED SKIPPED SETUP_FILE): everything that
# is missing here, named once. SKIPPED are the tests that cannot run, HOST
# this machine's Debian architecture. Stops where the build needs a
# package, or where REQUIRED and a test cannot run; else says which tests
# will be skipped. The line to paste is printed alone and unwrapped, and
# written to SETUP_FILE, which is removed where nothing is missing.
function(primes_stop_if_unmet host required skipped setup_file)
  get_property(build GLOBAL PROPERTY primes_unmet_build_packages)
  get_property(tests GLOBAL PROPERTY primes_unmet_test_packages)
  get_property(machine GLOBAL PROPERTY primes_unmet_machine)
  get_property(root GLOBAL PROPERTY primes_root_unmet)
  file(REMOVE ${setup_file})
  set(packages ${build} ${tests})
  if(packages)
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    primes_setup_line(${host} ${packages})
    file(WRITE ${setup_file} "${setup_line}\n")
  endif()
  list(JOIN skipped ", " skipped)
  set(said "")
  if(build)
    list(JOIN build " " build)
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
  if(build OR (required AND skipped))
    # Printed as it stands: CMake wraps the text of an error.
    message(NOTICE "\n${said}")
    if(build)
      message(FATAL_ERROR "missing Debian packages, named above")
    endif()
    message(FATAL_ERROR "PRIMES_REQUIRE_CHECKS: every test must run, and the tests named "
      "above cannot")
  elseif(said)
    message(NOTICE "\n${said}Until then, they are skipped, and nothing is published.\n")
  endif()
endfunction()
