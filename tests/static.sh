#!/bin/sh
# A static binary runs on its own: a Linux one needs no dynamic loader (its
# program headers have no INTERP entry), a Windows one no DLL but the DLLs
# given, which every Windows has. PRIMES_BINARY, if set, is checked in
# place of BINARY.
# usage: static.sh READELF OBJDUMP BINARY [DLL...]
set -eu

# shellcheck source=/dev/null # tests/common.sh
. "$(dirname "$0")/common.sh"

readelf=$1 objdump=$2 binary=${PRIMES_BINARY:-$3}
shift 3
[ -f "$binary" ] || fail "no file $binary"

if windows "$binary"; then
	headers=$("$objdump" -p "$binary") || fail "$objdump cannot read $binary"
	dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
	[ -n "$dlls" ] || fail "no imports found in $binary"
	others=$dlls
	for dll in "$@"; do
		others=$(echo "$others" | grep -vix -F -e "$dll" || true)
	done
	[ -z "$others" ] || fail "$binary needs DLLs Windows may lack: $(echo "$others" | tr '\n' ' ')"
	echo "ok static: $binary imports only $(echo "$dlls" | tr '\n' ' ')"
	exit 0
fi

headers=$("$readelf" -lW "$binary") || fail "$readelf cannot read $binary"
case $headers in
*LOAD*) ;;
*) fail "no program headers in $binary" ;;
esac
case $headers in
*INTERP*)
	echo "$headers" | grep -A1 'INTERP'
	fail "$binary asks for a program interpreter"
	;;
esac
echo "ok static: $binary has no program interpreter"
