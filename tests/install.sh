#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there:
# a working primes and a man page that man renders without complaint.
# PRIMES_BINARY, if set, takes the place of the installed primes: the
# layout is the build's, the program the one named. PRIMES_EMULATOR, if
# set, takes the place of the build's emulator, split at blanks.
# usage: install.sh CMAKE BUILD_DIR EXPECTED VERSION DATE RUN_LIMIT [EMULATOR...]
# VERSION and DATE are the release's, which the page must show; RUN_LIMIT
# the seconds a run of primes may take where it runs.
# EMULATOR, a command and its arguments, runs a cross-built primes here,
# for example: qemu-arm -cpu cortex-a7
set -eu
# shellcheck source=/dev/null # tests/common.sh
. "$(dirname "$0")/common.sh"

cmake=$1 build=$2 expected=$3 version=$4 date=$5 limit=$6
shift 6
if [ -n "${PRIMES_EMULATOR+set}" ]; then
	set -f
	# shellcheck disable=SC2086 # a command typed as one string
	set -- $PRIMES_EMULATOR
	set +f
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# Windows has no man pages, and keeps primes.exe at the top.
if [ -f "$prefix/primes.exe" ]; then
	program=$prefix/primes.exe page=
else
	program=$prefix/bin/primes page=$prefix/share/man/man1/primes.1
fi
[ -x "$program" ] || fail "no executable bin/primes"
if [ -n "${PRIMES_BINARY+set}" ]; then
	cp "$PRIMES_BINARY" "$program" || fail "cannot install PRIMES_BINARY=$PRIMES_BINARY"
fi

# A Windows program ends its lines with CRLF.
listing=$prefix/expected
if windows "$program"; then
	sed 's/$/\r/' "$expected" >"$listing"
else
	cp "$expected" "$listing"
fi
timeout "$limit" "$@" "$program" >"$prefix/out" </dev/null ||
	fail "installed primes exited $? (124: did not finish in $limit s)"
cmp -s "$prefix/out" "$listing" || fail "installed primes wrote the wrong listing"

if [ -n "$page" ]; then
	[ -f "$page" ] || fail "no man page share/man/man1/primes.1"
	MANWIDTH=80 man --warnings -l "$page" >"$prefix/page" 2>"$prefix/warnings" ||
		fail "man -l failed: $(cat "$prefix/warnings")"
	[ ! -s "$prefix/warnings" ] || fail "man -l complained: $(cat "$prefix/warnings")"
	for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES; do
		grep -x "$section" "$prefix/page" >/dev/null || fail "man page has no $section section"
	done
	grep -F "primes $version" "$prefix/page" >/dev/null ||
		fail "man page does not show version $version"
	grep -F "$date" "$prefix/page" >/dev/null || fail "man page does not show the release's date $date"
fi
echo "ok install"
