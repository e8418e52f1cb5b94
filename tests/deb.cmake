# The checks of a Debian package beside every kind's, each a function of
# tests/deb.sh (primes_check() in cmake/read-targets.cmake says how).
primes_check(lintian TIMEOUT 300 LABELS lint slow NEEDS lintian:lintian)
primes_check(readme_dpkg TIMEOUT 300 LABELS install NEEDS root NATIVE)
