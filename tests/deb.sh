# shellcheck shell=bash
# The checker of a Debian package, primes_VERSION_ARCH.deb
# (packaging/deb.cmake). tests/package.sh sources it, and says what each
# function is for.

deb_unpack() { dpkg-deb -x "$1" "$2"; }

deb_holds() {
	printf '%s\n' usr/bin/primes usr/share/doc/primes/changelog.gz usr/share/doc/primes/copyright \
		usr/share/lintian/overrides/primes usr/share/man/man1/primes.1.gz
}

deb_binary() { echo usr/bin/primes; }

# The value of the field NAME in the paragraphs on standard input, as the
# text it holds: the first line as it stands, then each further line
# without the blank that continues it, " ." as an empty line.
deb_field() {
	awk -v name="$1" '
		index($0, name ": ") == 1 { print substr($0, length(name) + 3); inside = 1; next }
		inside && /^ / { line = substr($0, 2); print line == "." ? "" : line; next }
		{ inside = 0 }'
}

# The copyright file's paragraph for the binary, and its comment.
deb_binary_paragraph() { sed -n '/^Files: usr\/bin\/primes$/,/^$/p' "$1/usr/share/doc/primes/copyright"; }
deb_notices() { deb_binary_paragraph "$2" | deb_field Comment; }

# dpkg-deb -f: the control file's fields; the copyright file's licences;
# and the changelog.
deb_fields() {
	local package=$1 dir=$2 sources=$3 arch=$5 name=$7 control library
	control=$(dpkg-deb -f "$package")
	same Package "$(deb_field Package <<<"$control")" primes
	same Version "$(deb_field Version <<<"$control")" "$(changelog "$sources" Version)"
	same Architecture "$(deb_field Architecture <<<"$control")" "$arch"
	same Maintainer "$(deb_field Maintainer <<<"$control")" "$(changelog "$sources" Maintainer)"
	same Description "$(deb_field Description <<<"$control")" "$(summary "$sources")
$(description_text "$sources")"
	same "copyright file's licence of Files: *" \
		"$(paragraph '*' License "$dir/usr/share/doc/primes/copyright")" \
		"$(paragraph '*' License "$sources/packaging/copyright")"
	# The binary's holders and licences are primes' and those of the
	# paragraphs of its C library's copyright file that cover it; the
	# source of that library, at the version built with, is among those it
	# is built from, as the first line of the library's own Debian
	# changelog names them.
	library=$(c_library "$dir/usr/bin/primes")
	same "binary's holders" "$(deb_binary_paragraph "$dir" | deb_field Copyright | sed 's/^ *//' |
		LC_ALL=C sort -u)" "$(covered Copyright "$name" "$sources" "$library")"
	same "binary's licences" "$(deb_binary_paragraph "$dir" | deb_field License | sed 's/ and /\n/g' |
		LC_ALL=C sort -u)" "$(covered License "$name" "$sources" "$library")"
	library=$(zcat "/usr/share/doc/$library/changelog.Debian.gz" |
		sed -n '1s/^\([^ ]*\) (\([^)]*\)).*/\1 (= \2)/p')
	[ -n "$library" ] || fail "no changelog of the C library to read its version from"
	[[ ", $(deb_field Static-Built-Using <<<"$control"), " == *", $library, "* ]] ||
		fail "its Static-Built-Using does not name $library"
	same changelog "$(zcat "$dir/usr/share/doc/primes/changelog.gz")" "$(cat "$sources/changelog")"
}

# lintian finds no error and no warning. It cannot work below a path with
# letters beyond ASCII: where TMPDIR has one, it works in a private /tmp.
deb_lintian() {
	local dir
	if plain "$TMPDIR"; then
		lintian --fail-on error,warning --display-info "$1"
	else
		dir=$(mktemp -d)
		cp "$1" "$dir/"
		private "$dir" lintian --fail-on error,warning --display-info "/tmp/${1##*/}"
	fi
}

# The README's lines for dpkg, in a scratch root that holds the folders
# a fresh system's base-files owns (dpkg removes those that no package
# owns) and a file of its own.
deb_readme_dpkg() {
	local dir root
	dir=$(mktemp -d)
	root=$dir/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc" "$root/etc" \
		"$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
	echo 12 >"$root/etc/debian_version"
	printf '%s\n' 'Package: base-files' 'Status: install ok installed' 'Priority: required' \
		'Section: admin' 'Maintainer: none' 'Architecture: all' 'Version: 1' \
		'Description: the system folders' '' >"$root/var/lib/dpkg/status"
	printf '%s\n' /. /etc /etc/debian_version /usr /usr/bin /usr/share /usr/share/doc \
		/usr/share/man /usr/share/man/man1 >"$root/var/lib/dpkg/info/base-files.list"
	readme_client deb dpkg "dpkg -s primes" "dpkg -r primes" "$dir" "$1" "$8" "$6"
}

deb_root() {
	case $1 in
	dpkg) echo --root=/tmp/root ;;
	*) return 1 ;;
	esac
}
