# The targets primes is released for: each gets a binary, built by
# cmake/toolchain.cmake, and a package of each kind of
# packaging/kinds.cmake made for it. Only cmake/read-targets.cmake reads
# this file; the release build, the tests and CI ask it
# (cmake -P cmake/read-targets.cmake).
#
# primes_target(TARGET NAME NAME CAP BYTES [INSTRUCTIONS COUNT]
#               [EMULATOR COMMAND...] [DLLS DLL...])
#
# TARGET        a Debian architecture, built against musl, or windows,
#               built with mingw-w64
# NAME          its name in the names of its tarball or .zip
# CAP           the most bytes its stripped binary may take: about 10% over
#               its size at 1.0.0, so that a binary that grows past it,
#               unstripped or with mingw-w64's own printf, fails
# INSTRUCTIONS  the most user-space instructions that callgrind may count
#               in one run, where the target is the machine's own: about
#               10% over the count at 1.0.0
# EMULATOR      the command that runs it where it does not run natively:
#               on another architecture than its own, or Windows on amd64;
#               its program is qemu-user's (qemu-*), or else the Debian
#               package named for it has it (wine64's is off PATH)
# DLLS          windows: the only DLLs its binary may need, which every
#               Windows has (the README names them)

primes_target(amd64    NAME x86_64-linux-musl       CAP 37400 INSTRUCTIONS 90000
  EMULATOR qemu-x86_64)
primes_target(arm64    NAME aarch64-linux-musl      CAP 43900 EMULATOR qemu-aarch64)
primes_target(armhf    NAME armv7-linux-musleabihf  CAP 31500 EMULATOR qemu-arm -cpu cortex-a7)
primes_target(armel    NAME arm-linux-musleabi      CAP 45900 EMULATOR qemu-arm -cpu arm926)
primes_target(i386     NAME i686-linux-musl         CAP 41300 EMULATOR qemu-i386)
primes_target(ppc64el  NAME powerpc64le-linux-musl  CAP 41900 EMULATOR qemu-ppc64le)
primes_target(s390x    NAME s390x-linux-musl        CAP 37100 EMULATOR qemu-s390x)
primes_target(mips64el NAME mips64el-linux-musl     CAP 63200 EMULATOR qemu-mips64el)
primes_target(mipsel   NAME mipsel-linux-musl       CAP 47000 EMULATOR qemu-mipsel)
primes_target(windows  NAME x86_64-windows          CAP 17500 EMULATOR /usr/lib/wine/wine64
  DLLS KERNEL32.dll msvcrt.dll)
