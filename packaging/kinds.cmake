# The kinds of package a release comes in. Only cmake/read-targets.cmake
# reads this file: it gives each target of targets.cmake a package of each
# kind made for it. A kind is packed by the file of packaging/ named for
# it and checked by the file of tests/ named for it (deb.cmake and deb.sh
# for deb); the README says how to install it.
#
# primes_kind(KIND SYSTEM linux|windows FILE PATTERN [TOP PATTERN]
#             [RELEASE NUMBER] [ARCHITECTURES TARGET=ARCH...]
#             [PACKAGES PACKAGE...])
#
# SYSTEM         it is made for the targets of that system
# ARCHITECTURES  it is made only for the targets named here, and ARCH is
#                the name its family gives their architecture
# FILE           its file's name, where VERSION is the release's version,
#                NAME the target's name, ARCH the target's architecture
#                (as ARCHITECTURES names it, or else the Debian one) and
#                RELEASE the release number
# TOP            the one folder it holds, named as FILE is
# RELEASE        the release number, the packaging's own revision of the
#                version, where its family numbers them
# PACKAGES       the Debian packages that pack it and read it back, beyond
#                what every build needs
#
# Its packer is given each of its files' parts (TOP, ARCH and RELEASE),
# and its checker those and the target's NAME; neither takes them back
# from the file's name.
#
# No RPM distribution runs on armel, mips64el or mipsel. An RPM package's
# release number is 1, the first packaging of its version.

primes_kind(tar SYSTEM linux   FILE primes-VERSION-NAME.tar.gz TOP primes-VERSION-NAME)
primes_kind(deb SYSTEM linux   FILE primes_VERSION_ARCH.deb)
primes_kind(rpm SYSTEM linux   FILE primes-VERSION-RELEASE.ARCH.rpm RELEASE 1 PACKAGES rpm
  ARCHITECTURES amd64=x86_64 arm64=aarch64 armhf=armv7hl i386=i686 ppc64el=ppc64le s390x=s390x)
primes_kind(zip SYSTEM windows FILE primes-VERSION-NAME.zip TOP primes-VERSION-NAME
  PACKAGES zip unzip)
