# Builds primes statically against musl for one Debian architecture,
# given as PRIMES_ARCH (amd64, arm64, armhf, ...), with Debian's cross
# compiler for it: the release build of every Linux target in `targets`.
# A missing tool stops configure with the one message that names its
# package.

# Found first: without it, any error below is followed by a false "unable
# to find a build program corresponding to Ninja".
find_program(CMAKE_MAKE_PROGRAM ninja)

if(NOT PRIMES_ARCH)
  message(FATAL_ERROR "set PRIMES_ARCH to a Debian architecture, such as armhf")
endif()
# try_compile projects read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRIMES_ARCH)

set(CMAKE_SYSTEM_NAME Linux)
foreach(var GNU_TYPE GNU_CPU)
  execute_process(COMMAND dpkg-architecture -a${PRIMES_ARCH} -qDEB_HOST_${var}
    OUTPUT_VARIABLE host_${var} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_SYSTEM_PROCESSOR ${host_GNU_CPU})

find_program(PRIMES_CROSS_CXX ${host_GNU_TYPE}-g++)
if(NOT PRIMES_CROSS_CXX)
  message(FATAL_ERROR "${host_GNU_TYPE}-g++ not found; "
    "install the Debian package g++-${host_GNU_TYPE}")
endif()
set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})

# musl's folder is not always the compiler's triple (arm-linux-musleabihf,
# i386-linux-musl), so ask the package where its specs file is.
execute_process(COMMAND dpkg -L musl-dev:${PRIMES_ARCH}
  OUTPUT_VARIABLE musl_files ERROR_QUIET RESULT_VARIABLE musl_missing)
string(REGEX MATCH "[^\n]*/musl-gcc\\.specs" PRIMES_MUSL_SPECS "${musl_files}")
if(musl_missing OR NOT PRIMES_MUSL_SPECS)
  message(FATAL_ERROR "musl for ${PRIMES_ARCH} not found; install the Debian package "
    "musl-dev:${PRIMES_ARCH} (once: dpkg --add-architecture ${PRIMES_ARCH} && apt-get update)")
endif()
set(PRIMES_MUSL ON CACHE BOOL "" FORCE)
set(PRIMES_MUSL_SPECS ${PRIMES_MUSL_SPECS} CACHE FILEPATH "" FORCE)
