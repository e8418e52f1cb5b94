# Toolchain file: builds primes for 64-bit Windows with Debian's
# mingw-w64, static and stripped as it is linked, so that primes.exe needs
# no DLL beyond KERNEL32.dll and the C runtime every Windows has
# (msvcrt.dll): the Windows release binary.

# Found first: without it, an error below is followed by a false "unable
# to find a build program corresponding to Ninja".
if(CMAKE_GENERATOR MATCHES "Ninja")
  find_program(CMAKE_MAKE_PROGRAM ninja)
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

find_program(PRIMES_CROSS_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
  REQUIRED)
set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})

# In C++ mode mingw-w64 swaps in its own printf, which more than doubles
# the binary; the C runtime's does the same job. The PE header would carry
# the link time.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -s")
