# The checks of an RPM package beside every kind's, each a function of
# tests/rpm.sh (primes_check() in cmake/read-targets.cmake says how).
primes_check(rpmlint TIMEOUT 120 LABELS lint NEEDS rpmlint:rpmlint)
primes_check(install TIMEOUT 120 LABELS install NEEDS root RUNS)
primes_check(readme_dnf TIMEOUT 300 LABELS install NEEDS root dnf:dnf NATIVE)
primes_check(readme_zypper TIMEOUT 300 LABELS install NEEDS root zypper:zypper NATIVE)
