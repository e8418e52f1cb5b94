#!/usr/bin/env bash
# What a binary holds of other software, and what that asks of a package
# of it, read from the binary's linker map. One answer a call, on
# standard output:
#
#   notices.sh WHAT MAP TARGET SOURCE_DIR
#
# MAP is the linker's map of the binary built for TARGET (targets.cmake),
# and SOURCE_DIR primes' sources. Each object the map names (an object
# file, or an archive's member) is another Debian package's, which dpkg names; its
# source, in that package's sources, is packaging/members'; and the
# paragraph of the package's copyright file whose "Files:" names that
# source (the last, as Debian's format reads them) gives its holders and
# its licence. GCC's runtime is only named: the GCC Runtime Library
# Exception asks nothing of a program that holds it. WHAT is one of
#
#   notices      the text of THIRD-PARTY-NOTICES: each object, under the
#                paragraph that covers it, then each copyright file whole
#   holders      primes' copyright holders, then those of the paragraphs,
#                one a line, as a Copyright field's lines
#   licenses     primes' licence, then those of the paragraphs, one a line,
#                as Debian's short names
#   license_texts  a stand-alone License paragraph of Debian's format for
#                each licence of the paragraphs that packaging/copyright
#                does not give, from the package's copyright file
#   built_using  the source package and version of each package, as a
#                .deb's Static-Built-Using lists them
set -euo pipefail
export LC_ALL=C.UTF-8

# shellcheck source=/dev/null # tests/common.sh: fail()
source "$(dirname "${BASH_SOURCE[0]}")/../tests/common.sh"
# shellcheck source=/dev/null # objects(), sources_of()
source "$(dirname "${BASH_SOURCE[0]}")/objects.sh"

# The copyright file of a package.
copyright_of() { echo "/usr/share/doc/${1%%:*}/copyright"; }

# The paragraphs of a copyright file in Debian's format, numbered from 1,
# as TSV lines: NUMBER, then FIELD, then the field's line (a field of many
# lines gives a line each, without the blank that continues it).
fields_of() {
	awk '
		BEGIN { n = 1 }
		/^[[:space:]]*$/ { if (any) n++; any = 0; field = ""; next }
		/^[A-Za-z-]+:/ {
			field = substr($0, 1, index($0, ":") - 1)
			line = substr($0, index($0, ":") + 1)
			sub(/^[ \t]+/, "", line)
			any = 1
			print n "\t" field "\t" line
			next
		}
		field != "" { line = $0; sub(/^[ \t]+/, "", line); print n "\t" field "\t" line }
	' "$1"
}

# paragraph_of COPYRIGHT: for each source path on standard input, the
# number of the last paragraph whose Files names it (* any letters, / too;
# ? one), as TSV lines SOURCE and NUMBER; SOURCE alone for none.
paragraph_of() {
	awk -F '\t' '
		function matches(pattern, text) {
			gsub(/[][\\.^$(){}+|]/, "\\\\&", pattern)
			gsub(/\*/, ".*", pattern)
			gsub(/\?/, ".", pattern)
			return text ~ ("^" pattern "$")
		}
		NR == FNR { if ($2 == "Files") { k = split($3, list, " ")
			for (i = 1; i <= k; i++) { pattern[++n] = list[i]; paragraph[n] = $1 } }
			next }
		{
			found = ""
			for (i = 1; i <= n; i++) if (matches(pattern[i], $0)) found = paragraph[i]
			print found != "" ? $0 "\t" found : $0
		}' <(fields_of "$1") -
}

# field_of NUMBER FIELD COPYRIGHT: the lines of a paragraph's field.
field_of() { fields_of "$3" | awk -F '\t' -v n="$1" -v field="$2" '$1 == n && $2 == field { print $3 }'; }

# The paragraph NUMBER as it stands, but for the text of its licence: its
# Files, Copyright and License lines.
heading_of() {
	awk -v n="$1" '
		BEGIN { k = 1 }
		/^[[:space:]]*$/ { if (any) k++; any = 0; next }
		{ any = 1 }
		k != n { next }
		/^License:/ { print; exit }
		{ print }' "$2"
}

# What the map names, as TSV lines: PACKAGE, OBJECT (without folders),
# SOURCE and PARAGRAPH, a line for each source of each object; or, for
# GCC's runtime, PACKAGE alone.
read_objects() {
	local map=$1 target=$2 members=$3 found file package i names line
	local -a objects archives files
	local -A packages=() named=()
	mapfile -t objects < <(objects "$map")
	[ "${#objects[@]}" -gt 0 ] || fail "$map names no object"
	for i in "${!objects[@]}"; do
		archives[i]=${objects[i]%%(*}
	done
	mapfile -t files < <(realpath -- "${archives[@]}")
	# The package of each file, as PACKAGE[:ARCH], from one dpkg-query.
	while IFS= read -r found; do
		file=${found#*: }
		[ -z "${packages[$file]:-}" ] || continue
		packages[$file]=${found%%: *}
	done < <(dpkg-query --search "${files[@]}" | awk '!seen[$0]++')
	# Each object's name, ARCHIVE(MEMBER) or OBJECT, by its package.
	for i in "${!objects[@]}"; do
		package=${packages[${files[i]}]:-}
		[ -n "$package" ] || fail "no Debian package holds ${archives[i]}"
		case ${package%%:*} in
		libgcc-* | gcc-*)
			printf '%s\n' "$package"
			continue
			;;
		esac
		line=${archives[i]##*/}
		[ "${archives[i]}" = "${objects[i]}" ] || line="$line(${objects[i]#*(}"
		named[$package]+="$line"$'\n'
	done
	# Every object the table lacks, named at once.
	line=$(for package in "${!named[@]}"; do
		printf '%s' "${named[$package]}" | sources_of "$target" "$members" | awk -F '\t' 'NF < 2 { print $1 }'
	done | sed ':a; N; s/\n/, /; ta')
	[ -z "$line" ] || fail "packaging/members names no source of these objects of $target's binary: $line." \
		"The test $target/members suggests one for each."
	for package in "${!named[@]}"; do
		names=$(printf '%s' "${named[$package]}" | sources_of "$target" "$members")
		line=$(cut -f 2 <<<"$names" | paragraph_of "$(copyright_of "$package")" |
			awk -F '\t' 'NF < 2 && !shown++ { print $1 }')
		[ -z "$line" ] || fail "no paragraph of $(copyright_of "$package") names $line"
		awk -F '\t' -v package="$package" 'NR == FNR { paragraph[$1] = $2; next }
			{ print package "\t" $1 "\t" $2 "\t" paragraph[$2] }' \
			<(cut -f 2 <<<"$names" | paragraph_of "$(copyright_of "$package")") - <<<"$names"
	done
}

# The paragraphs the objects fall under, as PACKAGE and NUMBER, in the order
# of each package's copyright file.
paragraphs() { awk -F '\t' 'NF == 4 { print $1 "\t" $4 }' | sort -t "$(printf '\t')" -k1,1 -k2,2n -u; }

# primes' own paragraph: the one that covers its sources.
primes_field() {
	field_of "$(echo main.cpp | paragraph_of "$2/packaging/copyright" | cut -f 2)" "$1" "$2/packaging/copyright"
}

notices() {
	local table=$1 package paragraph runtime last=
	runtime=$(awk -F '\t' 'NF == 1 { sub(/:.*/, ""); print }' <<<"$table" | sort -u |
		sed ':a; N; s/\n/, /; ta')
	cat <<EOF
The primes binary is linked statically: it holds code of the software
below, as the Debian packages it was built with provide them. Each
object is named as the linker named it, with the file of that software's
sources it is built from, under the paragraph of the package's copyright
file that covers the file; the copyright files follow, whole. It also
holds code of GCC's runtime, whose GCC Runtime Library Exception asks
nothing of it: $runtime.
EOF
	while IFS=$'\t' read -r package paragraph; do
		if [ "$package" != "$last" ]; then
			printf '\nObjects of %s %s, each under the paragraph of its copyright file\n(%s) that covers its source:\n' \
				"${package%%:*}" "$(dpkg-query -W -f '${Version}' "$package")" "$(copyright_of "$package")"
			last=$package
		fi
		echo
		heading_of "$paragraph" "$(copyright_of "$package")"
		awk -F '\t' -v package="$package" -v n="$paragraph" \
			'$1 == package && $4 == n { printf "  %-30s %s\n", $2, $3 }' <<<"$table" | LC_ALL=C sort
	done < <(paragraphs <<<"$table")
	awk -F '\t' 'NF == 4 { print $1 }' <<<"$table" | sort -u | while IFS= read -r package; do
		printf '\n%s %s: %s\n\n' "${package%%:*}" \
			"$(dpkg-query -W -f '${Version}' "$package")" "$(copyright_of "$package")"
		cat "$(copyright_of "$package")"
	done
}

holders() {
	local table=$1 sources=$2 package paragraph
	{
		primes_field Copyright "$sources"
		while IFS=$'\t' read -r package paragraph; do
			field_of "$paragraph" Copyright "$(copyright_of "$package")"
		done < <(paragraphs <<<"$table")
	} | awk '!seen[$0]++'
}

licenses() {
	local table=$1 sources=$2 package paragraph
	{
		primes_field License "$sources"
		while IFS=$'\t' read -r package paragraph; do
			field_of "$paragraph" License "$(copyright_of "$package")" | head -n 1
		done < <(paragraphs <<<"$table")
	} | awk '!seen[$0]++'
}

# Each licence but primes' own: the package's stand-alone paragraph for
# it, or else the text that the first paragraph naming it gives.
license_texts() {
	local table=$1 sources=$2 package paragraph license copyright text
	while IFS=$'\t' read -r package paragraph; do
		copyright=$(copyright_of "$package")
		license=$(field_of "$paragraph" License "$copyright" | head -n 1)
		[ "$license" != "$(primes_field License "$sources")" ] || continue
		grep -x -F "License: $license" "$sources/packaging/copyright" >/dev/null && continue
		text=$(awk -v name="$license" '
			/^[[:space:]]*$/ { if (inside) exit; files = 0; next }
			/^Files:/ { files = 1 }
			!files && $0 == "License: " name { inside = 1 }
			inside' "$copyright")
		if [ -z "$text" ]; then
			text=$(awk -v n="$paragraph" '
				BEGIN { k = 1 }
				/^[[:space:]]*$/ { if (any) k++; any = 0; next }
				{ any = 1 }
				k == n && /^License:/ { inside = 1 }
				k == n && inside' "$copyright")
		fi
		printf '%s\n\n' "$text"
	done < <(paragraphs <<<"$table") | awk '
		# Each licence once.
		/^License:/ { skip = seen[$0]++ }
		!skip'
}

built_using() {
	local table=$1
	awk -F '\t' '{ print $1 }' <<<"$table" | sort -u | while IFS= read -r package; do
		dpkg-query -W -f '${source:Package} (= ${source:Version})\n' "$package"
	done | sort -u | sed ':a; N; s/\n/, /; ta'
}

[ $# -eq 4 ] || fail "usage: notices.sh notices|holders|licenses|license_texts|built_using MAP TARGET SOURCE_DIR"
what=$1 map=$2 target=$3 sources=$4
[ -f "$map" ] || fail "no map $map"
table=$(read_objects "$map" "$target" "$sources/packaging/members")
case $what in
notices | built_using) "$what" "$table" ;;
holders | licenses | license_texts) "$what" "$table" "$sources" ;;
*) fail "no answer $what" ;;
esac
