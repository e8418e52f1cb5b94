#!/usr/bin/env bash
# Checks a release binary's file, as the release build linked it. One
# check a call:
#
#   binary.sh linked READELF OBJDUMP BINARY CAP
#       it is stripped and takes at most CAP bytes; a Linux one also has
#       a build ID, no RELRO segment and no page of padding before its
#       writable segment, each the effect of a link flag of
#       cmake/toolchain.cmake, and no .comment (the compilers' names),
#       which objcopy removes after the link (CMakeLists.txt)
#   binary.sh instructions BINARY CAP
#       one run of it, in an empty environment, takes at most CAP
#       user-space instructions as callgrind counts them
#   binary.sh older_cpu ARMHF_BINARY EMULATOR...
#       armel's emulator refuses the armhf binary: it is an older CPU, so
#       armel is tested where armhf cannot run
set -euo pipefail
export LC_ALL=C.UTF-8

# shellcheck source=/dev/null # tests/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

linked() {
	local readelf=$1 objdump=$2 binary=$3 cap=$4 symbols size headers type offset filesize flags
	local end=0 gap=
	# objdump -t reads both ELF and PE, of any architecture.
	symbols=$("$objdump" -t "$binary" 2>&1 || true)
	case $symbols in
	*"no symbols"*) ;;
	*) fail "$binary is not stripped" ;;
	esac
	size=$(stat -c %s "$binary")
	echo "stripped size of $binary: $size bytes (at most $cap)"
	[ "$size" -le "$cap" ] || fail "$binary is over $cap bytes"
	! windows "$binary" || return 0

	"$readelf" -n "$binary" | grep -F 'Build ID:' || fail "$binary has no build ID"
	if "$readelf" -S -W "$binary" | grep -F ' .comment ' >/dev/null; then
		fail "$binary has a .comment section"
	fi
	headers=$("$readelf" -l -W "$binary")
	if grep -F GNU_RELRO <<<"$headers" >/dev/null; then
		fail "$binary has a RELRO segment, which a static program never applies"
	fi
	# The bytes in the file between the end of the segment before the
	# writable one and its start: a linker that pads to a page leaves
	# hundreds; a section's own alignment, less than 64.
	while read -r type offset _ _ filesize _ flags; do
		[ "$type" = LOAD ] || continue
		if [[ $flags == *W* ]]; then
			gap=$((offset - end))
			break
		fi
		end=$((offset + filesize))
	done <<<"$headers"
	[ -n "${gap:-}" ] || fail "$binary has no writable LOAD segment after another"
	echo "bytes before the writable segment: $gap"
	[ "$gap" -lt 64 ] || fail "$binary pads its writable segment to a page ($gap bytes)"
}

# callgrind's count moves by a few hundred with the program's path and the
# environment, which is why the cap leaves room and the run has none.
instructions() {
	local binary=$1 cap=$2 count
	count=$(env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null --vgdb=no "$binary" 2>&1 >/dev/null |
		sed -n 's/.*Collected : *//p') || fail "valgrind failed"
	[ -n "$count" ] || fail "callgrind counted nothing"
	echo "callgrind: $count user-space instructions (at most $cap)"
	[ "$count" -le "$cap" ] || fail "$binary takes $count instructions, over $cap"
}

older_cpu() {
	local binary=$1 status=0
	shift
	"$@" "$binary" >/dev/null 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "the armhf binary runs under $*: armel is not tested on its oldest CPU"
	echo "ok: the armhf binary under $*: status $status"
}

usage="usage: binary.sh linked READELF OBJDUMP BINARY CAP
       binary.sh instructions BINARY CAP
       binary.sh older_cpu ARMHF_BINARY EMULATOR..."
case ${1:-} in
linked) [ $# -eq 5 ] || fail "$usage" && binary=$4 ;;
instructions) [ $# -eq 3 ] || fail "$usage" && binary=$2 ;;
older_cpu) [ $# -ge 3 ] || fail "$usage" && binary=$2 ;;
*) fail "$usage" ;;
esac
[ -f "$binary" ] || fail "no $binary: build first (cmake --build --preset NAME)"
"$@"
