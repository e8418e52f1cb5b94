# Toolchain file: builds primes for PRIMES_TARGET, a target of
# targets.cmake, statically and stripped as it is linked: every binary of
# the release build is built this way, this machine's included. A Debian architecture
# (amd64, armhf, ...) is built with Debian's compiler for it, TRIPLE-g++,
# against musl; windows, for 64-bit Windows, with Debian's mingw-w64. By
# hand:
#
#   cmake -B build/armhf --toolchain cmake/toolchain.cmake -DPRIMES_TARGET=armhf
#
# It needs dpkg-dev and the target's compiler and C library
# (cmake -P cmake/read-targets.cmake names them).

# Found first: without it, an error below is followed by a false "unable
# to find a build program corresponding to Ninja".
if(CMAKE_GENERATOR MATCHES "Ninja")
  find_program(CMAKE_MAKE_PROGRAM ninja)
endif()

if(NOT PRIMES_TARGET)
  message(FATAL_ERROR "set PRIMES_TARGET to a target of targets.cmake, such as armhf")
endif()
# try_compile projects read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRIMES_TARGET)

if(PRIMES_TARGET STREQUAL "windows")
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  find_program(PRIMES_CROSS_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
    REQUIRED)
  set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})
  # With the C runtime every Windows has, primes.exe needs no DLL that
  # Windows lacks (targets.cmake names those it may). In C++ mode
  # mingw-w64 swaps in its own printf, which more than doubles the binary;
  # the C runtime's does the same job. The PE header would carry the link
  # time.
  set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=0")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -s")
  return()
endif()

execute_process(COMMAND dpkg-architecture -a${PRIMES_TARGET} -qDEB_HOST_GNU_TYPE
  OUTPUT_VARIABLE triple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
  COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${triple})
find_program(PRIMES_CROSS_CXX ${triple}-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})

# musl-gcc.specs points g++ at musl's headers, start files and libc. musl's
# folder is not always the compiler's triple (arm-linux-musleabihf,
# i386-linux-musl), so ask the package where its specs file is.
execute_process(COMMAND dpkg -L musl-dev:${PRIMES_TARGET}
  OUTPUT_VARIABLE musl_files ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[^\n]*/musl-gcc\\.specs" specs "${musl_files}")
if(NOT specs)
  message(FATAL_ERROR "musl-dev:${PRIMES_TARGET} has no musl-gcc.specs")
endif()
# The linker pads every segment to the largest page the architecture
# allows (64 KiB on arm64 and ppc64el) and adds a page for RELRO, which a
# static musl program never applies: without norelro and the small page
# such a binary is 67 KB rather than 40, and it still loads on any page
# size. The specs file leaves out the build ID that Debian's compiler asks
# for, which debuggers and packagers' tools look up. The compiler's flags
# reach the link too.
set(CMAKE_CXX_FLAGS_INIT "-specs=${specs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-static -Wl,-z,norelro -Wl,-z,common-page-size=16 -Wl,--build-id=sha1 -s")
