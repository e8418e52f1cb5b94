# Toolchain file: builds primes statically against musl for one Debian
# architecture, PRIMES_DEB_ARCH (amd64, arm64, armhf, ...), with Debian's
# compiler for it, TRIPLE-g++: the release build of every Linux target in
# `targets`. The release build sets it, and has checked that its packages
# are installed. By hand:
#
#   cmake -B build/armhf --toolchain cmake/toolchain-linux.cmake -DPRIMES_DEB_ARCH=armhf

# Found first: without it, any error below is followed by a false "unable
# to find a build program corresponding to Ninja".
find_program(CMAKE_MAKE_PROGRAM ninja)

if(NOT PRIMES_DEB_ARCH)
  message(FATAL_ERROR "set PRIMES_DEB_ARCH to a Debian architecture, such as armhf")
endif()
# try_compile projects read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRIMES_DEB_ARCH)

execute_process(COMMAND dpkg-architecture -a${PRIMES_DEB_ARCH} -qDEB_HOST_GNU_TYPE
  OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
  COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${triple})

find_program(PRIMES_CROSS_CXX ${triple}-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})

# musl's folder is not always the compiler's triple (arm-linux-musleabihf,
# i386-linux-musl, mips64el-linux-musl), so ask the package where its
# specs file is.
execute_process(COMMAND dpkg -L musl-dev:${PRIMES_DEB_ARCH}
  OUTPUT_VARIABLE musl_files ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[^\n]*/musl-gcc\\.specs" PRIMES_MUSL_SPECS "${musl_files}")
if(NOT PRIMES_MUSL_SPECS)
  message(FATAL_ERROR "musl-dev:${PRIMES_DEB_ARCH} has no musl-gcc.specs")
endif()
set(PRIMES_MUSL ON CACHE BOOL "" FORCE)
set(PRIMES_MUSL_SPECS ${PRIMES_MUSL_SPECS} CACHE FILEPATH "" FORCE)
