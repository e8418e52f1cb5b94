# A binary tarball, primes-VERSION-NAME.tar.gz: one folder, TOP, laid out
# like an install prefix, with README.md, LICENSE and THIRD-PARTY-NOTICES
# (GNU tar). Run by packaging/pack.cmake.
stage_folder(${TOP})
pack_tar(${TOP})
