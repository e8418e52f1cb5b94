#!/usr/bin/env bash
# Checks the release's files as the build packed them, in packed/. One
# check a call:
#
#   package.sh KIND CHECK PACKAGE TOP ARCH RELEASE NAME SOURCE_DIR BINARY
#              EXPECTED [EMULATOR...]
#       checks PACKAGE, a package of KIND (packaging/kinds.cmake), made from
#       the sources in SOURCE_DIR around BINARY, the binary the tests ran,
#       which writes EXPECTED, run under EMULATOR where one is given. TOP,
#       ARCH and RELEASE are its parts, as its kind declares them (- for
#       one it has not), and NAME its target's name. CHECK is one of every
#       kind's:
#         contents  it holds what its kind holds, and BINARY byte for byte
#         notices   it carries the notices of the C library its binary
#                   holds: the library's Debian copyright file, whole, and
#                   the paragraphs of it that tests/licences says cover
#                   the binary
#         fields    what its family's own tools show of it is what the
#                   sources say
#       or one of the kind's own, which the kind's file of tests/ with
#       .cmake declares (tests/deb.cmake for deb).
#   package.sh source_tarball TARBALL TOP SOURCE_DIR TIMESTAMP
#       the source tarball holds MANIFEST's files as they are in
#       SOURCE_DIR, under one folder, TOP, with fixed owners, modes and
#       times
#
# A kind's checker, the file of tests/ named for it (deb.sh for deb),
# defines these functions, each taking its inputs as arguments, a
# package's parts among them, and giving its results on standard output:
#
#   KIND_unpack PACKAGE DIR   unpacks PACKAGE into DIR, with its family's
#                             tool
#   KIND_holds TOP            the files the package must hold, one a line
#   KIND_binary TOP           which of them is the binary
#   KIND_notices TOP DIR      the notices that the package, unpacked in
#                             DIR, carries, as its reader reads them
#   KIND_fields PACKAGE DIR SOURCE_DIR TOP ARCH RELEASE NAME
#                             checks what its family's tools show of
#                             PACKAGE, unpacked in DIR, against the sources
#                             (and tests/licences' row for NAME)
#   KIND_NAME PACKAGE TOP ARCH RELEASE NAME SOURCE_DIR BINARY EXPECTED
#             [EMULATOR...]   its own check NAME
#   KIND_root CLIENT          where its checks run the README's lines
#                             (readme_client, below): the options that
#                             make CLIENT work in the root /tmp/root and
#                             ask no question
#
# and may call the functions below that say what the sources say and that
# check, fail and run things. Every temporary file is in a scratch folder
# of TMPDIR, removed when the check ends.
set -euo pipefail
# Paths may hold any letter; messages stay in English.
export LC_ALL=C.UTF-8
# A replacement in ${var/pattern/replacement} is taken as it stands, & too.
shopt -u patsub_replacement 2>/dev/null || true
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# shellcheck source=/dev/null # tests/common.sh
source "$here/common.sh"

# same WHAT GOT WANT: what a user reads of the package is what the sources
# say.
same() {
	[ "$2" = "$3" ] || fail "its $1 is
$2
but the sources say
$3"
}

# The regular files below a folder, sorted.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# A text's words, one blank between two, with no bullets.
words() { sed -E 's/^[[:space:]]*[-*] //' | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }

# What the sources in SOURCE_DIR say: a field of the newest changelog
# entry (dpkg-parsechangelog's Version, Maintainer, Date, Changes...); the
# summary, and the description's text.
changelog() { dpkg-parsechangelog -l "$1/changelog" -S "$2"; }
summary() { head -n 1 "$1/packaging/description"; }
description_text() { sed '1,2d' "$1/packaging/description"; }

# The C library that a binary holds, as the Debian package whose copyright
# file its notices must carry: musl for Linux, mingw-w64's runtime for
# Windows.
c_library() {
	if windows "$1"; then
		echo mingw-w64-x86-64-dev
	else
		echo musl
	fi
}

# The paragraphs that tests/licences says cover the binary of the target
# NAME, each as one of its "Files:" patterns, one a line; and the
# expression it gives an .rpm's licences.
covering() {
	awk -v name="$1" '!/^#/ && $1 == name { for (i = 2; i <= NF; i++) print $i }' "$here/licences" |
		grep . || fail "tests/licences names no paragraph for $1"
}
rpm_licenses() {
	sed -n "s/^rpm $1  *//p" "$here/licences" | grep . || fail "tests/licences gives no rpm licence for $1"
}

# paragraph PATTERN FIELD COPYRIGHT: the lines of FIELD, without the blank
# that continues them, in the paragraph of a copyright file in Debian's
# format whose Files lists PATTERN; with FIELD heading, the paragraph's
# lines as they stand up to its License line. A reader of its own, on
# purpose: packaging/notices.sh reads the same files for the packer, and
# a check that shared its reader would restate it.
paragraph() {
	awk -v pattern="$1" -v want="$2" '
		BEGIN { RS = "" }
		{
			n = split($0, lines, "\n")
			mine = 0
			out = ""
			field = ""
			for (i = 1; i <= n; i++) {
				value = lines[i]
				if (value ~ /^[A-Za-z-]+:/) {
					field = substr(value, 1, index(value, ":") - 1)
					value = substr(value, index(value, ":") + 1)
				}
				sub(/^[ \t]+/, "", value)
				if (field == "Files" && value == pattern) mine = 1
				if (want == "heading" && (field != "License" || lines[i] ~ /^License:/))
					out = out lines[i] "\n"
				else if (field == want && (want != "License" || lines[i] ~ /^License:/))
					out = out value "\n"
			}
			if (mine) { printf "%s", out; found = 1; exit }
		}
		END { exit !found }' "$3" || fail "no paragraph of $3 lists $1"
}

# covered FIELD NAME SOURCE_DIR LIBRARY: primes' FIELD (Copyright, or
# License), then those of the paragraphs of LIBRARY's copyright file that
# cover the binary of the target NAME, sorted, each once.
covered() {
	local pattern
	{
		paragraph '*' "$1" "$3/packaging/copyright"
		covering "$2" | while IFS= read -r pattern; do
			paragraph "$pattern" "$1" "/usr/share/doc/$4/copyright"
		done
	} | LC_ALL=C sort -u
}

# in_one_folder LISTING TOP DAY: tar -tv or unzip -l of a tarball or a
# .zip holds every entry in one folder TOP, of the day DAY (YYYY-MM-DD).
in_one_folder() {
	local name
	while read -r name; do
		[[ $name == "$2"/* ]] || fail "$name is not in the folder $2"
	done < <(awk '{ print $NF }' <<<"$1")
	[ -z "$(grep -v -F " $3 " <<<"$1" || true)" ] || fail "not all of it is dated $3:
$1"
}

# private DIR COMMAND...: COMMAND with DIR as its /tmp and /var/tmp
# (packaging/private-tmp.sh says why). For root, or for a tool that
# cannot work where TMPDIR is.
private() { "$here/../packaging/private-tmp.sh" "$@"; }

# Whether a path holds only what every tool takes: letters and digits of
# ASCII, and / . _ + -.
plain() { [[ $1 =~ ^[A-Za-z0-9/._+-]+$ ]]; }

# The README's shell blocks, each ended by a line "#end".
readme_blocks() { awk '/^```/ { inside = !inside; if (!inside) print "#end"; next } inside' "$1"; }

# as_typed DIR LINE: runs LINE in DIR/dist, with DIR as its /tmp (private,
# above), as a shell runs it: for the README's lines.
as_typed() {
	echo "\$ $2"
	# shellcheck disable=SC2016 # the inner shell's $1
	private "$1" sh -c 'cd /tmp/dist && exec sh -c "$1"' sh "$2"
}

# rooted KIND LINE: a README line as run in a scratch root at /tmp/root,
# with no one to answer its questions: with the options that the kind's
# checker gives its first word, the client, added after it.
rooted() {
	local option
	option=$("$1_root" "${2%% *}") || fail "the kind $1 knows no root option for ${2%% *}"
	echo "${2%% *} $option ${2#* }"
}

# Every entry below a folder, with its mode and owner, sorted: what an
# install and its removal must leave as they found it.
listing() { (cd "$1" && find . -printf '%M %u:%g %p\n' | LC_ALL=C sort); }

# readme_client KIND CLIENT QUERY REMOVE DIR PACKAGE EXPECTED SOURCE_DIR:
# the README's line that installs with CLIENT, run in DIR/dist, which gets a
# copy of PACKAGE, in the scratch root DIR/root: it puts a working primes
# there, QUERY (the README's line that shows the version installed) shows
# the release's version, and REMOVE (the README's removal) leaves the
# root's /usr as it was.
readme_client() {
	local kind=$1 client=$2 query=$3 remove=$4 dir=$5 package=$6 expected=$7 sources=$8
	local readme=$8/README.md install version before
	install=$(readme_blocks "$readme" | grep "^$client ") ||
		fail "$readme has no line that installs with $client"
	[ "$(wc -l <<<"$install")" -eq 1 ] || fail "$readme has more than one line that installs with $client"
	grep -F "\`$query\`" "$readme" >/dev/null ||
		fail "$readme does not say that $query shows the version installed"
	grep -F "\`$remove\`" "$readme" >/dev/null || fail "$readme does not say: $remove"
	version=$(changelog "$sources" Version)
	mkdir -p "$dir/dist"
	cp "$package" "$dir/dist/"
	before=$(listing "$dir/root/usr")
	as_typed "$dir" "$(rooted "$kind" "$install")" || fail "$client did not install ${package##*/}"
	"$dir/root/usr/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$dir/root/usr/share/man/man1/primes.1.gz" ] || fail "no man page installed"
	as_typed "$dir" "$(rooted "$kind" "$query")" | tee "$dir/query" || fail "$query failed"
	grep -F -- "$version" "$dir/query" >/dev/null || fail "$query does not show $version"
	as_typed "$dir" "$(rooted "$kind" "$remove")" || fail "$client did not remove primes"
	diff <(echo "$before") <(listing "$dir/root/usr") || fail "removing primes left a change in /usr"
	echo "ok: the README's $client lines install, show and remove primes"
}

# A scratch folder, below TMPDIR's scratch: unpacked KIND PACKAGE unpacks
# PACKAGE into a new one and gives its path.
unpacked() {
	local dir
	dir=$(mktemp -d)
	"$1_unpack" "$2" "$dir" >&2
	echo "$dir"
}

# contents KIND PACKAGE TOP BINARY
contents() {
	local kind=$1 package=$2 top=$3 binary=$4 dir
	dir=$(unpacked "$kind" "$package")
	diff <("${kind}_holds" "$top" | LC_ALL=C sort) <(files_in "$dir") ||
		fail "${package##*/} does not hold what it should (< wanted, > found)"
	cmp "$binary" "$dir/$("${kind}_binary" "$top")" ||
		fail "${package##*/} holds another binary than the one tested"
	echo "ok: ${package##*/} holds what it should, and the binary tested"
}

# A field cannot keep a line's trailing blanks, and no notice may depend on
# them. The notices name, of the library's copyright file, the paragraphs
# that tests/licences says cover the binary, each once, and carry the file
# whole.
# notices KIND PACKAGE TOP NAME
notices() {
	local kind=$1 package=$2 top=$3 name=$4 dir text library notice pattern heading count
	dir=$(unpacked "$kind" "$package")
	library=$(c_library "$dir/$("${kind}_binary" "$top")")
	text=$("${kind}_notices" "$top" "$dir" | sed 's/[[:space:]]*$//')
	notice=$(sed 's/[[:space:]]*$//' "/usr/share/doc/$library/copyright")
	[[ $text == *"$notice"* ]] ||
		fail "${package##*/} lacks the notice of $library, whose code its binary holds"
	count=$(grep -c '^Files:' <<<"$notice")
	while IFS= read -r pattern; do
		heading=$(paragraph "$pattern" heading "/usr/share/doc/$library/copyright" | sed 's/[[:space:]]*$//')
		# The paragraph, then its objects, each on a line of its own after
		# two blanks; in the file, a paragraph's next line has one or none.
		[[ $text == *"$heading"$'\n  '[![:space:]]* ]] ||
			fail "${package##*/} does not name the objects of its binary under the paragraph of
$library's copyright file that covers them:
$heading"
		count=$((count + 1))
	done < <(covering "$name")
	[ "$(grep -c '^Files:' <<<"$text")" -eq "$count" ] ||
		fail "${package##*/} names other paragraphs of $library's copyright file than those that cover its binary"
	echo "ok: ${package##*/} carries the notice of $library, and names the paragraphs that cover its binary"
}

# fields KIND PACKAGE TOP ARCH RELEASE SOURCE_DIR NAME
fields() {
	local kind=$1 package=$2 top=$3 arch=$4 release=$5 sources=$6 name=$7 dir
	dir=$(unpacked "$kind" "$package")
	"${kind}_fields" "$package" "$dir" "$sources" "$top" "$arch" "$release" "$name"
	echo "ok: ${package##*/} shows what the sources say"
}

source_tarball() {
	local tarball=$1 top=$2 sources=$3 timestamp=$4 dir file header want entries
	# gzip's header: no name (flags 0) and no time (0).
	header=$(od -An -tx1 -N8 "$tarball" | tr -d ' \n')
	[ "$header" = 1f8b080000000000 ] || fail "gzip header $header carries a name or a time"
	dir=$(mktemp -d)
	tar -xzf "$tarball" -C "$dir"
	[ "$(ls "$dir")" = "$top" ] || fail "not one folder $top: $(ls "$dir")"
	diff <(LC_ALL=C sort "$sources/MANIFEST") <(files_in "$dir/$top") ||
		fail "it does not hold MANIFEST's files (< MANIFEST, > the tarball)"
	while IFS= read -r file; do
		cmp "$sources/$file" "$dir/$top/$file" || fail "$file is not as in $sources"
	done <"$sources/MANIFEST"
	# Every entry: root's, at the release's time; executable files, as the
	# sources mark them, and folders 0755, all else 0644.
	want=$(date -u -d "@$timestamp" '+%Y-%m-%d %H:%M')
	entries=$(TZ=UTC tar --numeric-owner -tvzf "$tarball")
	while read -r mode owner _ day time name; do
		[ "$owner" = 0/0 ] || fail "$name belongs to $owner"
		[ "$day $time" = "$want" ] || fail "$name is dated $day $time, not $want"
		file=${name#"$top"/}
		if [ "${mode:0:1}" = d ]; then
			[ "$mode" = drwxr-xr-x ] || fail "$name has mode $mode"
		elif [ -x "$sources/$file" ]; then
			[ "$mode" = -rwxr-xr-x ] || fail "$name has mode $mode, but is executable"
		else
			[ "$mode" = -rw-r--r-- ] || fail "$name has mode $mode"
		fi
	done <<<"$entries"
	echo "ok: ${tarball##*/} holds MANIFEST's files, with fixed owners, modes and times"
}

usage="usage: package.sh KIND CHECK PACKAGE TOP ARCH RELEASE NAME SOURCE_DIR BINARY EXPECTED [EMULATOR...]
       package.sh source_tarball TARBALL TOP SOURCE_DIR TIMESTAMP"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

case ${1:-} in
source_tarball)
	[ $# -eq 5 ] || fail "$usage"
	file=$2
	;;
*)
	[ $# -ge 10 ] || fail "$usage"
	kind=$1 check=$2 file=$3
	;;
esac
if [ -n "${kind:-}" ]; then
	[ -f "$here/$kind.sh" ] || fail "no checker tests/$kind.sh for the kind $kind"
	# shellcheck source=/dev/null # the kind's checker
	source "$here/$kind.sh"
fi
if [ -n "${file:-}" ]; then
	[ -f "$file" ] || fail "no $file: build first (cmake --build --preset NAME)"
fi

case $1 in
source_tarball) source_tarball "$2" "$3" "$4" "$5" ;;
*)
	shift 2
	case $check in
	# PACKAGE TOP ARCH RELEASE NAME SOURCE_DIR BINARY EXPECTED [EMULATOR...]
	contents) contents "$kind" "$1" "$2" "$7" ;;
	notices) notices "$kind" "$1" "$2" "$5" ;;
	fields) fields "$kind" "$1" "$2" "$3" "$4" "$6" "$5" ;;
	*)
		declare -F "${kind}_$check" >/dev/null || fail "the kind $kind has no check $check"
		"${kind}_$check" "$@"
		;;
	esac
	;;
esac
