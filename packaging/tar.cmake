# A binary tarball, primes-VERSION-NAME.tar.gz: one folder, named like the
# file and laid out like an install prefix, with README.md, LICENSE and
# THIRD-PARTY-NOTICES (GNU tar). Run by packaging/pack.cmake.
string(REGEX REPLACE "\\.tar\\.gz$" "" top ${file})
stage_folder(${top})
pack_tar(${top})
