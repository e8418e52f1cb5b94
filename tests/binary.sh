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
#   binary.sh members READELF OBJDUMP TARGET_OBJDUMP MAP TARGET MEMBERS
#       the source that MEMBERS (packaging/members) gives each object of
#       another package that MAP, the linker's map of TARGET's binary,
#       names is the object's own: the file its debugging information
#       names, or, for an archive member without it, one whose place
#       among the others agrees with the archive's order, which is that
#       of its sources' paths, sorted (musl's libc.a); or else the one
#       source of an archive's import stubs, which dlltool made. A
#       header's rows (its code leaves no name behind) name the members
#       whose code, as TARGET_OBJDUMP (TARGET's own) disassembles it,
#       holds the header's inline assembly. It reads
#       them in one pass: one ar and one reader run an archive. An object
#       the table lacks fails it, each named at once with the row that
#       the object suggests.
set -euo pipefail
export LC_ALL=C.UTF-8

# shellcheck source=/dev/null # tests/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=/dev/null # objects(), sources_of()
source "$(dirname "${BASH_SOURCE[0]}")/../packaging/objects.sh"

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

# debug_names READER... : the file that each object file's debugging
# information names first, for the object files named on standard input,
# one a line, as TSV lines FILE and NAME (NAME empty for none): one run
# of READER over them all, which reads only the top of each compilation
# unit. READER is readelf --debug-dump=info (every architecture's ELF) or
# objdump --dwarf=info (PE): readelf heads each file "File: F", objdump
# "F:     file format".
debug_names() {
	local files=()
	mapfile -t files
	[ "${#files[@]}" -gt 0 ] || return 0
	"$@" --dwarf-depth=1 "${files[@]}" 2>/dev/null | awk -v first="${files[0]}" '
		function done_file() { if (file != "") print file "\t" name }
		/^File: / { done_file(); file = substr($0, 7); name = ""; next }
		/^[^ ].*:     file format / { done_file(); file = $0; sub(/:     file format .*/, "", file); name = ""; next }
		name == "" && /DW_AT_name/ {
			if (file == "") file = first
			name = $0
			sub(/.*DW_AT_name[^:]*: /, "", name)
			sub(/^\([^)]*\): /, "", name)
			sub(/^\.\//, "", name)
		}
		END { done_file() }'
}

# suggest TARGET MEMBERS PATHS: a row of MEMBERS for each object on
# standard input, given as TSV lines NAME and the source its debugging
# information names (or nothing): that source; or else, for an archive's
# member, its own name as a C file in the folder of the source of the
# nearest member before it in the archive that the table names, or of the
# one after it, as the archive holds its members in the order of their
# sources' paths (musl's libc.a). PATHS is a file of TSV lines ARCHIVE and
# its path.
suggest() {
	local target=$1 table=$2 paths=$3 name named archive member listing
	while IFS=$'\t' read -r name named; do
		if [ -n "$named" ] || [ "${name%%(*}" = "$name" ]; then
			printf '%-30s %s %s\n' "$name" "${named:-?}" "$target"
			continue
		fi
		archive=${name%%(*}
		member=${name#*(}
		member=${member%)}
		listing=$(ar t "$(awk -F '\t' -v a="$archive" '$1 == a { print $2; exit }' "$paths")" |
			sed "s/^/$archive(/; s/\$/)/" | sources_of "$target" "$table")
		awk -F '\t' -v name="$name" -v member="$member" -v target="$target" '
			function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
			!found && $1 == name { found = 1; stem = member; sub(/\.[^.]*$/, "", stem); next }
			NF == 2 && $2 !~ /\.h$/ { if (found) { after = folder($2); exit } before = folder($2) }
			END {
				guess = before != "" ? before : "?"
				if (after != "" && after != before) guess = guess "/" stem ".c or " after
				printf "%-30s %s/%s.c %s\n", name, guess, stem, target
			}' <<<"$listing"
	done
}

members() {
	local readelf=$1 objdump=$2 disassembler=$3 map=$4 target=$5 table=$6 scratch archive i
	local name member kind rest report reader
	local -a objects real problems
	local -A dir_of=() order=() path_of=()
	scratch=$(mktemp -d)
	# shellcheck disable=SC2064 # the folder, as it is now
	trap "rm -rf -- $(printf %q "$scratch")" EXIT
	# The objects of other packages than GCC's runtime, which the table
	# leaves out, each as a file of its own: an archive's members taken
	# out in one ar run an archive (a folder each). objects lists each as
	# TSV lines: its file, and its name as the table names it,
	# ARCHIVE(MEMBER) or OBJECT.
	mapfile -t objects < <(objects "$map")
	[ "${#objects[@]}" -gt 0 ] || fail "$map names no object"
	mapfile -t real < <(realpath -- "${objects[@]%%(*}")
	: >"$scratch/objects"
	for i in "${!objects[@]}"; do
		case ${real[i]} in /usr/lib/gcc/* | /usr/lib/gcc-cross/*) continue ;; esac
		archive=${objects[i]%%(*}
		name=${archive##*/}
		path_of[$name]=${real[i]}
		if [ "$archive" = "${objects[i]}" ]; then
			printf '%s\t%s\n' "${real[i]}" "$name" >>"$scratch/objects"
			continue
		fi
		member=${objects[i]#*(}
		member=${member%)}
		if [ -z "${dir_of[$name]:-}" ]; then
			dir_of[$name]=$scratch/${#dir_of[@]}
			mkdir "${dir_of[$name]}"
		fi
		printf '%s\n' "$member" >>"${dir_of[$name]}/wanted"
		printf '%s\t%s\n' "${dir_of[$name]}/$member" "$name($member)" >>"$scratch/objects"
	done
	# An archive may hold two members of one name (musl's two free.lo), and
	# the linker takes both: the later ones are taken out too, as MEMBER.K,
	# and stand for the same name.
	for name in "${!dir_of[@]}"; do
		(cd "${dir_of[$name]}" && xargs -d '\n' ar x "${path_of[$name]}" <wanted)
		while read -r i member; do
			mkdir "${dir_of[$name]}/$i"
			(cd "${dir_of[$name]}/$i" && ar xN "$i" "${path_of[$name]}" "$member")
			mv "${dir_of[$name]}/$i/$member" "${dir_of[$name]}/$member.$i"
			printf '%s\t%s\n' "${dir_of[$name]}/$member.$i" "$name($member)" >>"$scratch/objects"
		done < <(ar t "${path_of[$name]}" | awk 'NR == FNR { wanted[$0] = 1; next }
			wanted[$0] && ++seen[$0] > 1 { print seen[$0], $0 }' "${dir_of[$name]}/wanted" -)
	done
	# What debugging information names, from one run of a reader: readelf
	# applies the relocations of every architecture's debugging
	# information, which objdump reads for its own alone; objdump reads
	# PE, which readelf does not. The objects of a binary are all ELF, or
	# all PE.
	reader=("$objdump" --dwarf=info)
	! cmp -s -n 4 "$(head -n 1 "$scratch/objects" | cut -f 1)" <(printf '\177ELF') ||
		reader=("$readelf" --debug-dump=info)
	cut -f 1 "$scratch/objects" | debug_names "${reader[@]}" >"$scratch/debug"
	# The table's sources for each, from one lookup.
	cut -f 2 "$scratch/objects" | sources_of "$target" "$table" >"$scratch/sources"
	# Each object, against the table, in one pass: its debugging
	# information's name, where it has one, is its source; an archive's
	# member without one gives its sources for the order of its archive,
	# below; a header's code leaves no name behind, and its rows are the
	# table's word. One line each: missing NAME DEBUG_NAME, wrong NAME
	# WANT NAMED, order ARCHIVE SOURCE MEMBER, or nameless NAME.
	report=$(awk -F '\t' '
		FILENAME == ARGV[1] { if (NF == 2) { if ($2 !~ /\.h$/) want[$1] = want[$1] (want[$1] == "" ? "" : " ") $2; known[$1] = 1 } next }
		FILENAME == ARGV[2] { debug[$1] = $2; next }
		{
			file = $1; name = $2
			if (!(name in known)) { print "missing\t" name "\t" debug[file]; next }
			if (debug[file] != "") {
				if (want[name] != debug[file]) print "wrong\t" name "\t" want[name] "\t" debug[file]
			} else if (name ~ /\(/) {
				archive = name; sub(/\(.*/, "", archive)
				member = name; sub(/^[^(]*\(/, "", member); sub(/\)$/, "", member)
				k = split(want[name], sources, " ")
				for (i = 1; i <= k; i++) print "order\t" archive "\t" sources[i] " " member
			} else print "nameless\t" name
		}' "$scratch/sources" "$scratch/debug" "$scratch/objects")
	# Every fault at once.
	problems=()
	while IFS=$'\t' read -r kind name rest; do
		case $kind in
		wrong) problems+=("packaging/members gives $name the source ${rest%%$'\t'*}, but it is built from ${rest#*$'\t'}") ;;
		nameless) problems+=("$name names no source of its own to check packaging/members against") ;;
		order) order[$name]+="$rest"$'\n' ;;
		esac
	done <<<"$report"
	if grep '^missing' <<<"$report" >/dev/null; then
		for name in "${!path_of[@]}"; do
			printf '%s\t%s\n' "$name" "${path_of[$name]}"
		done >"$scratch/paths"
		problems+=("packaging/members gives no source of these objects of $target's binary. The rows
that their debugging information, or else the order of their archive's
members, suggests:
$(sed -n 's/^missing\t//p' <<<"$report" | sort -u | suggest "$target" "$table" "$scratch/paths")")
	fi
	[ "${#problems[@]}" -eq 0 ] || fail "$(printf '%s\n' "${problems[@]}")"
	# The members an archive gives, sorted by their sources' paths with the
	# suffix of an object (.lo, as musl's make names and sorts them), come
	# in the archive's own order. Import stubs, which
	# dlltool makes from one file of a DLL's definitions, share it, and
	# have no order among themselves.
	for archive in "${!order[@]}"; do
		[ "$(sed '/^$/d; s/ .*//' <<<"${order[$archive]}" | sort -u | wc -l)" -gt 1 ] || continue
		sed '/^$/d; s/\.[^. ]* /.lo /' <<<"${order[$archive]}" | LC_ALL=C sort -u | cut -d ' ' -f 2 >"$scratch/want"
		ar t "${path_of[$archive]}" >"$scratch/order"
		awk 'NR == FNR { want[++n] = $0; next } k < n && $0 == want[k + 1] { k++ }
			END { exit k == n ? 0 : 1 }' "$scratch/want" "$scratch/order" ||
			fail "the sources packaging/members gives the members of $archive do not follow its order"
		echo "ok: $archive: $(wc -l <"$scratch/want") members in the order of their sources"
	done
	header_code "$disassembler" "$scratch/sources" "$scratch/objects"
	echo "ok: packaging/members gives each object of $target's binary its own source"
}

# header_code DISASSEMBLER SOURCES OBJECTS: for each header that SOURCES
# (a lookup of the table, as sources_of gives it) has rows of, those rows
# name the archive members of OBJECTS (a file of TSV lines, a member's
# file and its name in the table) whose code holds the header's inline
# assembly, by its instructions as DISASSEMBLER writes them, where no
# source of their own in assembly (.s, .S) gives them; and only those.
# The instructions are read here, from the headers of musl's mips64
# (the one architecture whose headers the table names): system calls
# (syscall_arch.h), the thread pointer (pthread_arch.h), and atomics
# (atomic_arch.h).
header_code() {
	local disassembler=$1 sources=$2 listed=$3 header instructions problems format all=()
	awk -F '\t' 'NF == 2 && $2 ~ /\.h$/ { found = 1 } END { exit !found }' "$sources" || return 0
	format=$("$disassembler" -f "$(head -n 1 "$listed" | cut -f 1)" | sed -n 's/.*file format //p')
	# Each object's instructions, once: TSV lines FILE and INSTRUCTION.
	cut -f 1 "$listed" | xargs -d '\n' "$disassembler" -d | awk '
		/^[^ ].*:     file format / { file = $0; sub(/:     file format .*/, "", file); next }
		NF >= 3 && /^ *[0-9a-f]+:/ { print file "\t" $3 }' | sort -u >"$listed.code"
	while IFS= read -r header; do
		case $format:${header##*/} in
		*mips*:syscall_arch.h) instructions=syscall ;;
		*mips*:pthread_arch.h) instructions=rdhwr ;;
		*mips*:atomic_arch.h) instructions="ll lld sc scd" ;;
		*) fail "no instructions of $header are known here for $format" ;;
		esac
		problems=$(awk -F '\t' -v header="$header" -v instructions="$instructions" '
			BEGIN { split(instructions, list, " "); for (i in list) wanted[list[i]] = 1 }
			FILENAME == ARGV[1] { if ($2 == header) has[$1] = 1; else if ($2 ~ /\.[sS]$/) asm[$1] = 1; next }
			FILENAME == ARGV[2] { if ($2 in wanted) file_holds[$1] = 1; next }
			$2 ~ /\(/ { names[$2] = 1; if (file_holds[$1]) holds[$2] = 1 }
			END {
				for (name in names) {
					mine = holds[name] && !asm[name]
					if (mine && !has[name]) print name " holds code of " header ", and packaging/members gives it no row of it"
					if (!mine && has[name]) print "packaging/members gives " name " a row of " header ", but it holds no code of it"
				}
			}' "$sources" "$listed.code" "$listed")
		if [ -n "$problems" ]; then
			all+=("$problems")
		else
			echo "ok: the rows of $header name the $(awk -F '\t' -v h="$header" '$2 == h && !seen[$1]++' "$sources" | wc -l) members that hold its code"
		fi
	done < <(awk -F '\t' 'NF == 2 && $2 ~ /\.h$/ { print $2 }' "$sources" | sort -u)
	[ "${#all[@]}" -eq 0 ] || fail "$(printf '%s\n' "${all[@]}")"
}

usage="usage: binary.sh linked READELF OBJDUMP BINARY CAP
       binary.sh instructions BINARY CAP
       binary.sh older_cpu ARMHF_BINARY EMULATOR...
       binary.sh members READELF OBJDUMP TARGET_OBJDUMP MAP TARGET MEMBERS"
case ${1:-} in
linked) [ $# -eq 5 ] || fail "$usage" && binary=$4 ;;
instructions) [ $# -eq 3 ] || fail "$usage" && binary=$2 ;;
older_cpu) [ $# -ge 3 ] || fail "$usage" && binary=$2 ;;
members) [ $# -eq 7 ] || fail "$usage" && binary=$5 ;;
*) fail "$usage" ;;
esac
[ -f "$binary" ] || fail "no $binary: build first (cmake --build --preset NAME)"
"$@"
