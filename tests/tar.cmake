# The checks of a binary tarball beside every kind's, each a function of
# tests/tar.sh (primes_check() in cmake/read-targets.cmake says how).
primes_check(readme_tarball_fresh TIMEOUT 120 LABELS install RUNS)
primes_check(readme_tarball_staff TIMEOUT 120 LABELS install NEEDS root RUNS)
