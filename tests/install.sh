#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there:
# a working bin/primes and a man page that man renders without complaint.
# usage: install.sh CMAKE BUILD_DIR EXPECTED VERSION DATE [EMULATOR]
# VERSION and DATE are the release's, which the page must show.
# EMULATOR runs a cross-built primes here, for example qemu-aarch64.
set -eu

cmake=$1 build=$2 expected=$3 version=$4 date=$5 emulator=${6:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
	echo "FAIL install: $*"
	exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/primes" ] || fail "no executable bin/primes"
# Unquoted: the emulator may be a command with arguments.
timeout 10 $emulator "$prefix/bin/primes" >"$prefix/out" || fail "installed primes exited $? (124: did not finish in 10 s)"
cmp -s "$prefix/out" "$expected" || fail "installed primes wrote the wrong listing"

page=$prefix/share/man/man1/primes.1
[ -f "$page" ] || fail "no man page share/man/man1/primes.1"
MANWIDTH=80 man --warnings -l "$page" >"$prefix/page" 2>"$prefix/warnings" ||
	fail "man -l failed: $(cat "$prefix/warnings")"
[ ! -s "$prefix/warnings" ] || fail "man -l complained: $(cat "$prefix/warnings")"
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES; do
	grep -qx "$section" "$prefix/page" || fail "man page has no $section section"
done
grep -q "primes $version" "$prefix/page" || fail "man page does not show version $version"
grep -q "$date" "$prefix/page" || fail "man page does not show the release's date $date"
echo "ok install"
