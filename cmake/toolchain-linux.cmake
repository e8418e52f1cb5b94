# Toolchain file: builds primes for the Debian architecture PRIMES_DEB_ARCH
# (amd64, arm64, armhf, ...) with Debian's compiler for it, TRIPLE-g++,
# statically against musl and stripped as it is linked: every Linux
# release binary is built this way, this machine's included. By hand:
#
#   cmake -B build/armhf --toolchain cmake/toolchain-linux.cmake -DPRIMES_DEB_ARCH=armhf
#
# It needs dpkg-dev, the compiler and musl-dev:ARCH (cmake -P
# cmake/targets.cmake names them).

# Found first: without it, an error below is followed by a false "unable
# to find a build program corresponding to Ninja".
if(CMAKE_GENERATOR MATCHES "Ninja")
  find_program(CMAKE_MAKE_PROGRAM ninja)
endif()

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

# musl-gcc.specs points g++ at musl's headers, start files and libc. musl's
# folder is not always the compiler's triple (arm-linux-musleabihf,
# i386-linux-musl), so ask the package where its specs file is.
execute_process(COMMAND dpkg -L musl-dev:${PRIMES_DEB_ARCH}
  OUTPUT_VARIABLE musl_files ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[^\n]*/musl-gcc\\.specs" specs "${musl_files}")
if(NOT specs)
  message(FATAL_ERROR "musl-dev:${PRIMES_DEB_ARCH} has no musl-gcc.specs")
endif()
# The linker pads every segment to the largest page the architecture
# allows (64 KiB on arm64 and ppc64el) and adds a page for RELRO, which a
# static musl program never applies: without norelro and the small page
# such a binary is 67 KB rather than 40, and it still loads on any page size.
# The compiler's flags reach the link too.
set(CMAKE_CXX_FLAGS_INIT "-specs=${specs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,-z,norelro -Wl,-z,common-page-size=16 -s")
