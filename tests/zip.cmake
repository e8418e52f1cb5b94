# The checks of the Windows build's .zip beside every kind's: none of its
# own (tests/zip.sh; primes_check() in cmake/read-targets.cmake says how).
