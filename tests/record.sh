#!/usr/bin/env bash
# Runs one test, as CTest starts every test that primes_add_test()
# declares, and records how it went:
#
#   record.sh RECORD DIST FILE... -- COMMAND [ARG...]
#
# COMMAND runs with a TMPDIR of its own, made below the TMPDIR it is given
# and removed when it ends, so that two runs of one test never share
# scratch. RECORD and DIST are "-" for a test that vouches for no file;
# one that vouches for files checks those it names, and runs with neither
# PRIMES_BINARY nor PRIMES_EMULATOR, which would have it test another
# program, or under another emulator. For such a test the release
# published in DIST, which rests on RECORD among others, is removed first, and so is RECORD; then RECORD is written once
# COMMAND has passed: one line a FILE, its SHA-256 and its path, as
# sha256sum prints them, the same before and after the run (a file
# rewritten while it was checked fails the test). A test that starts a
# line with "skipped: WHY", or exits 77, leaves RECORD.skipped with its
# words instead, and one that fails RECORD.failed. packaging/publish.cmake
# reads them: a file is published only where every test declared for it
# has a RECORD for its bytes.
set -euo pipefail
# Interrupted, it still removes its scratch (EXIT).
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

usage="usage: record.sh RECORD|- DIST|- FILE... -- COMMAND [ARG...]"
[ $# -ge 4 ] || { echo "$usage" >&2 && exit 2; }
record=$1 dist=$2
shift 2
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	files+=("$1")
	shift
done
[ $# -ge 2 ] || { echo "$usage" >&2 && exit 2; }
shift

# The SHA-256 of each file, a line each, as sha256sum gives them.
sums() { [ $# -eq 0 ] || sha256sum -- "$@"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ "$record" != - ]; then
	unset PRIMES_BINARY PRIMES_EMULATOR
	[ "$dist" = - ] || rm -rf "$dist"
	mkdir -p "$(dirname "$record")"
	rm -f "$record" "$record.skipped" "$record.failed"
	before=$(sums "${files[@]}")
fi

TMPDIR=$scratch/tmp
mkdir "$TMPDIR"
export TMPDIR
set +e
"$@" </dev/null 2>&1 | tee "$scratch/out"
status=${PIPESTATUS[0]}
set -e
[ "$record" != - ] || exit "$status"

skipped=$(grep -m 1 '^skipped: ' "$scratch/out" || true)
if [ "$status" -eq 77 ] || [ -n "$skipped" ]; then
	echo "${skipped:-skipped: exit status 77}" >"$record.skipped"
elif [ "$status" -ne 0 ]; then
	echo "failed: exit status $status" >"$record.failed"
else
	after=$(sums "${files[@]}")
	if [ "$after" != "$before" ]; then
		echo "FAIL: a file changed while it was checked:" >&2
		diff <(echo "$before") <(echo "$after") >&2 || true
		echo "failed: a file changed while it was checked" >"$record.failed"
		exit 1
	fi
	echo "$after" >"$record.new"
	mv -f "$record.new" "$record"
fi
exit "$status"
