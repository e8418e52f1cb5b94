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
#   binary.sh members READELF OBJDUMP MAP TARGET MEMBERS
#       the source that MEMBERS (packaging/members) gives each object of
#       another package that MAP, the linker's map of TARGET's binary,
#       names is the object's own: the file its debugging information
#       names, or, for an archive member without it, one whose place
#       among the others agrees with the archive's order, which is that
#       of its sources' paths, sorted (musl's libc.a); or else the one
#       source of an archive's import stubs, which dlltool made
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

# The sources MEMBERS gives an object NAME for TARGET, one a line: its own
# rows, or else the rows of every target.
sources() {
	awk -v name="$1" -v target="$2" '
		/^#/ || NF < 2 { next }
		{ pattern = $1; gsub(/[][\\.^$(){}+?|]/, "\\\\&", pattern); gsub(/\*/, ".*", pattern) }
		name !~ ("^" pattern "$") { next }
		NF == 2 { every = every $2 "\n"; next }
		{ for (i = 3; i <= NF; i++) if ($i == target) own = own $2 "\n" }
		END { printf "%s", own != "" ? own : every }' "$3"
}

members() {
	local readelf=$1 objdump=$2 map=$3 target=$4 table=$5 object file archive member name want named
	local reader
	local -A order=()
	scratch=$(mktemp -d)
	trap 'rm -rf "$scratch"' EXIT
	while IFS= read -r object; do
		archive=${object%%(*}
		file=$(realpath "$archive")
		# GCC's runtime, which the table leaves out.
		case $file in /usr/lib/gcc/* | /usr/lib/gcc-cross/*) continue ;; esac
		name=${archive##*/}
		if [ "$archive" != "$object" ]; then
			member=${object#*(}
			member=${member%)}
			name="$name($member)"
			ar p "$file" "$member" >"$scratch/member.o"
			file=$scratch/member.o
		fi
		want=$(sources "$name" "$target" "$table")
		[ -n "$want" ] || fail "packaging/members gives no source of $name for $target"
		# readelf applies the relocations of every architecture's
		# debugging information, which objdump reads for its own alone;
		# objdump reads PE, which readelf does not.
		reader=("$readelf" --debug-dump=info)
		cmp -s -n 4 "$file" <(printf '\177ELF') || reader=("$objdump" --dwarf=info)
		named=$("${reader[@]}" "$file" 2>/dev/null |
			sed -n -E '0,/DW_AT_name/s/.*DW_AT_name[^:]*: (\([^)]*\): )?//p')
		named=${named#./}
		if [ -n "$named" ]; then
			[ "$want" = "$named" ] ||
				fail "packaging/members gives $name the source ${want//$'\n'/ }, but it is built from $named"
		elif [ "$archive" != "$object" ]; then
			order[$archive]+="$(awk -v member="$member" '{ print $0 " " member }' <<<"$want")"$'\n'
		else
			fail "$name names no source of its own to check packaging/members against"
		fi
	done < <(sed -n -E 's/^LOAD (\/[^ ]+\.o(bj)?)$/\1/p; s/^(\/[^ (]+\.a\([^)]+\)).*/\1/p' "$map" |
		awk '!seen[$0]++')
	# The members an archive gives, sorted by their sources' paths with the
	# suffix of an object (.lo, as musl's make names and sorts them), come
	# in the archive's own order. Import stubs, which
	# dlltool makes from one file of a DLL's definitions, share it, and
	# have no order among themselves.
	for archive in "${!order[@]}"; do
		[ "$(sed '/^$/d; s/ .*//' <<<"${order[$archive]}" | sort -u | wc -l)" -gt 1 ] || continue
		sed '/^$/d; s/\.[^. ]* /.lo /' <<<"${order[$archive]}" | LC_ALL=C sort -u | cut -d ' ' -f 2 >"$scratch/want"
		ar t "$(realpath "$archive")" >"$scratch/order"
		awk 'NR == FNR { want[++n] = $0; next } k < n && $0 == want[k + 1] { k++ }
			END { exit k == n ? 0 : 1 }' "$scratch/want" "$scratch/order" ||
			fail "the sources packaging/members gives the members of ${archive##*/} do not follow its order"
		echo "ok: ${archive##*/}: $(wc -l <"$scratch/want") members in the order of their sources"
	done
	echo "ok: packaging/members gives each object of $target's binary its own source"
}

usage="usage: binary.sh linked READELF OBJDUMP BINARY CAP
       binary.sh instructions BINARY CAP
       binary.sh older_cpu ARMHF_BINARY EMULATOR...
       binary.sh members READELF OBJDUMP MAP TARGET MEMBERS"
case ${1:-} in
linked) [ $# -eq 5 ] || fail "$usage" && binary=$4 ;;
instructions) [ $# -eq 3 ] || fail "$usage" && binary=$2 ;;
older_cpu) [ $# -ge 3 ] || fail "$usage" && binary=$2 ;;
members) [ $# -eq 6 ] || fail "$usage" && binary=$4 ;;
*) fail "$usage" ;;
esac
[ -f "$binary" ] || fail "no $binary: build first (cmake --build --preset NAME)"
"$@"
