# Cross-builds primes for 64-bit Arm Linux on a Debian machine of another
# architecture. The tests still run here: the harness is built for this
# machine and starts the arm64 primes under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

find_program(PRIMES_CROSS_CXX aarch64-linux-gnu-g++)
if(NOT PRIMES_CROSS_CXX)
  message(FATAL_ERROR "aarch64-linux-gnu-g++ not found; "
    "install the Debian package g++-aarch64-linux-gnu")
endif()
set(CMAKE_CXX_COMPILER ${PRIMES_CROSS_CXX})

# PRIMES_MUSL looks for musl's specs file here; say which package has it.
if(NOT EXISTS /usr/lib/aarch64-linux-musl/musl-gcc.specs)
  message(FATAL_ERROR "musl for arm64 not found; install the Debian package musl-dev:arm64 "
    "(once: dpkg --add-architecture arm64 && apt-get update)")
endif()

# No binfmt_misc registration is assumed: an arm64 program runs here only
# when handed to the emulator by name.
find_program(PRIMES_CROSS_EMULATOR qemu-aarch64)
if(NOT PRIMES_CROSS_EMULATOR)
  message(FATAL_ERROR "qemu-aarch64 not found; install the Debian package qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${PRIMES_CROSS_EMULATOR})

# The linker pads every segment to a 64 KiB page and adds a page for RELRO,
# which a static musl program never applies; without both the binary is
# 40 KB rather than 67, and still loads on 4, 16 and 64 KiB pages.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,norelro -Wl,-z,common-page-size=16")
