#!/usr/bin/env bash
# Checks the release files in dist/ as they ship. One check a call:
#
#   release.sh size OBJDUMP BINARY CAP
#       the binary is stripped and takes at most CAP bytes
#   release.sh instructions BINARY [CAP]
#       one run of the binary, in an empty environment, takes at most CAP
#       user-space instructions as callgrind counts them
#   release.sh packages CMAKE DIST BINARY FILE...
#       each package FILE holds what it should, and its binary is BINARY,
#       the one the tests ran, byte for byte
#   release.sh notices CMAKE MAP DIST FILE...
#       each package FILE carries the notice of every other software that
#       the linker's MAP says its binary holds: the copyright file of its
#       Debian package, whole (in a .deb's copyright file, as a field), or
#       for GCC's runtime, whose licence asks for none, its name
#   release.sh rpmlint CONFIG RPM
#       rpmlint, with CONFIG alone, finds no error
#   release.sh rpm_install RPM EXPECTED [EMULATOR...]
#       RPM installs with rpm --root into a root that holds only the
#       system's folders, rpm -V finds nothing changed, the installed
#       primes writes EXPECTED, and rpm -e leaves the root as it was
#   release.sh lintian DEB
#       lintian finds no error and no warning
#   release.sh readme_tarball fresh|staff README TARBALL VERSION EXPECTED [EMULATOR...]
#       the README's lines that install TARBALL into
#       /usr/local and remove it again, run in a scratch root whose
#       /usr/local is as on a fresh Debian 12 or an upgraded one (setgid,
#       group staff: root only), leave it as they found it
#   release.sh older_cpu ARMHF_BINARY EMULATOR...
#       armel's emulator refuses the armhf binary: it is an older CPU, so
#       armel is tested where armhf cannot run
#   release.sh files DIST FILE...
#       dist/ holds SHA256SUMS and the FILEs, and no other, and SHA256SUMS
#       is sha256sum's output for every other file
#   release.sh source TARBALL SOURCE_DIR TIMESTAMP
#       the source tarball holds MANIFEST's files as they are in
#       SOURCE_DIR, under one folder, with fixed owners, modes and times
#
# A check that cannot run here says "skipped: WHY" and exits 77. The tools
# it runs keep their temporary files in its scratch folder, removed when
# it ends.
set -euo pipefail
export LC_ALL=C

fail() {
	echo "FAIL $check: $*" >&2
	exit 1
}
skip() {
	echo "skipped: $*"
	exit 77
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

check=$1
shift

size() {
	local objdump=$1 binary=$2 cap=$3 symbols size
	# objdump -t reads both ELF and PE, of any architecture.
	symbols=$("$objdump" -t "$binary" 2>&1 || true)
	case $symbols in
	*"no symbols"*) ;;
	*) fail "$binary is not stripped" ;;
	esac
	size=$(stat -c %s "$binary")
	echo "stripped size of $binary: $size bytes (at most $cap)"
	[ "$size" -le "$cap" ] || fail "$binary is over $cap bytes"
}

# callgrind's count moves by a few hundred with the program's path and the
# environment, which is why the cap leaves room and the run has none.
instructions() {
	local binary=$1 cap=${2:-} valgrind count
	[ -n "$cap" ] || skip "the file targets gives this target no instruction cap"
	valgrind=$(command -v valgrind) || skip "no valgrind here (Debian package valgrind)"
	count=$(env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null --vgdb=no "$binary" 2>&1 >/dev/null |
		sed -n 's/.*Collected : *//p') || fail "valgrind failed"
	[ -n "$count" ] || fail "callgrind counted nothing"
	echo "callgrind: $count user-space instructions (at most $cap)"
	[ "$count" -le "$cap" ] || fail "$binary takes $count instructions, over $cap"
}

# The regular files below a folder, sorted.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

# Unpacks the package FILE into $scratch, emptied first, and sets want to
# the files it must hold, inside to its binary, and notices to the file
# that holds the notices of what that binary links.
unpack() {
	local cmake=$1 file=$2 top
	[ -f "$file" ] || fail "no $file: build first (cmake --build --preset NAME)"
	rm -rf "${scratch:?}"/*
	case $file in
	*.deb)
		dpkg-deb -x "$file" "$scratch"
		want=(usr/bin/primes usr/share/doc/primes/changelog.gz usr/share/doc/primes/copyright
			usr/share/lintian/overrides/primes usr/share/man/man1/primes.1.gz)
		inside=usr/bin/primes notices=usr/share/doc/primes/copyright
		;;
	*.rpm)
		(cd "$scratch" && "$cmake" -E tar xf "$file")
		want=(usr/bin/primes usr/share/licenses/primes/LICENSE
			usr/share/licenses/primes/THIRD-PARTY-NOTICES usr/share/man/man1/primes.1.gz)
		inside=usr/bin/primes notices=usr/share/licenses/primes/THIRD-PARTY-NOTICES
		;;
	*.zip)
		(cd "$scratch" && "$cmake" -E tar xf "$file")
		top=$(basename "$file" .zip)
		want=("$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/primes.exe")
		inside=$top/primes.exe notices=$top/THIRD-PARTY-NOTICES
		;;
	*.tar.gz)
		(cd "$scratch" && "$cmake" -E tar xf "$file")
		top=$(basename "$file" .tar.gz)
		want=("$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/bin/primes"
			"$top/share/man/man1/primes.1")
		inside=$top/bin/primes notices=$top/THIRD-PARTY-NOTICES
		;;
	*) fail "$file: no layout known for it" ;;
	esac
}

packages() {
	local cmake=$1 dist=$2 binary=$3 file want inside notices
	shift 3
	for file in "$@"; do
		unpack "$cmake" "$dist/$file"
		diff <(printf '%s\n' "${want[@]}" | sort) <(files_in "$scratch") ||
			fail "$file does not hold what it should (< wanted, > found)"
		cmp "$binary" "$scratch/$inside" || fail "$file holds another binary than the one tested"
		echo "ok: $file holds what it should, and the binary tested"
	done
}

notices() {
	local cmake=$1 map=$2 dist=$3 file packages name text want inside notices objects=()
	shift 3
	# The objects the linker loaded, and the archives it took members from.
	mapfile -t objects < <({
		sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" | sed -n 's|^\(/[^()]*\.a\)(.*|\1|p'
		sed -n -e 's|^LOAD \(/.*\.o\)$|\1|p' -e 's|^LOAD \(/.*\.obj\)$|\1|p' "$map"
	} | xargs -d '\n' realpath | sort -u)
	[ ${#objects[@]} -gt 0 ] || fail "$map names nothing linked in"
	packages=$(dpkg-query --search "${objects[@]}" | sed 's/[:,].*//' | sort -u)
	for file in "$@"; do
		unpack "$cmake" "$dist/$file"
		text=$(cat "$scratch/$notices")
		for name in $packages; do
			case $name:$file in
			libgcc-*:* | gcc-*:*) want=$name ;;
			*:*.deb) want=$(sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "/usr/share/doc/$name/copyright") ;;
			*) want=$(cat "/usr/share/doc/$name/copyright") ;;
			esac
			[[ $text == *"$want"* ]] || fail "$file lacks the notice of $name, whose code its binary holds"
		done
		echo "ok: $file carries the notices of ${packages//$'\n'/ }"
	done
}

rpmlint_check() {
	local config=$1 rpm=$2
	command -v rpmlint >/dev/null || skip "no rpmlint here (Debian package rpmlint)"
	[ -f "$rpm" ] || fail "no $rpm: build first (cmake --build --preset NAME)"
	# rpmlint reads a configuration of its own under HOME: this one alone.
	HOME=$scratch XDG_CONFIG_HOME=$scratch rpmlint -c "$config" "$rpm" || fail "rpmlint finds an error"
}

rpm_install() {
	local rpm=$1 expected=$2 root before db=/var/lib/rpm
	shift 2
	[ -f "$rpm" ] || fail "no $rpm: build first (cmake --build --preset NAME)"
	[ "$(id -u)" -eq 0 ] || skip "rpm installs files as their owner, root: needs root"
	# What a system's filesystem package owns, and an empty database.
	root=$scratch/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/licenses" "$root$db"
	rpm --root "$root" --dbpath "$db" --initdb
	listing() { (cd "$root" && find . -path ".$db" -prune -o -printf '%M %u:%g %p\n' | sort); }
	before=$(listing)
	# rpm reads its arguments as patterns, which a path may not survive;
	# Debian's rpm warns that Debian packages are installed otherwise.
	cp "$rpm" "$scratch/primes.rpm"
	rpm --root "$root" --dbpath "$db" --install --ignorearch "$scratch/primes.rpm" 2>&1 | sed '/^rpm: /d'
	rpm --root "$root" --dbpath "$db" --verify primes || fail "rpm -V finds the installed files changed"
	"$@" "$root/usr/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/share/man/man1/primes.1.gz" ] || fail "no man page installed"
	rpm --root "$root" --dbpath "$db" --erase primes 2>&1 | sed '/^rpm: /d'
	[ -z "$(rpm --root "$root" --dbpath "$db" --query --all)" ] || fail "rpm -e left a package"
	diff <(echo "$before") <(listing) || fail "erasing the package left a change"
	echo "ok: $rpm installs, verifies, runs and erases cleanly"
}

lintian_check() {
	command -v lintian >/dev/null || skip "no lintian here (Debian package lintian)"
	[ -f "$1" ] || fail "no $1: build first (cmake --build --preset NAME)"
	lintian --fail-on error,warning --display-info "$1"
}

readme_tarball() {
	local state=$1 readme=$2 tarball=$3 version=$4 expected=$5 root blocks install remove before
	local dist top
	shift 5
	[ -f "$tarball" ] || fail "no $tarball: build first (cmake --build --preset NAME)"
	dist=$(dirname "$tarball")
	top=$(basename "$tarball" .tar.gz)
	root=$scratch/root
	mkdir -p "$root/usr/local/bin" "$root/usr/local/share/man"
	if [ "$state" = staff ]; then
		[ "$(id -u)" -eq 0 ] || skip "an upgraded system's /usr/local belongs to group staff: needs root"
		chgrp -R staff "$root/usr/local"
		chmod -R 2775 "$root/usr/local"
	fi
	# The README's shell blocks that touch /usr/local, each as one text,
	# for the tarball of this release rather than x86_64's.
	blocks=$(awk '/^```/ { inside = !inside; if (!inside) print "#end"; next } inside' "$readme")
	install=$(echo "$blocks" | awk -v RS='#end\n' '/\/usr\/local/ && /tar -xzf/')
	remove=$(echo "$blocks" | awk -v RS='#end\n' '/\/usr\/local/ && /rm -f/')
	if [ -z "$install" ] || [ -z "$remove" ]; then
		fail "$readme has no tarball install and removal lines"
	fi
	install=${install//"primes-$version-x86_64-linux-musl"/$top}
	listing() { (cd "$root" && find . -printf '%M %u:%g %p\n' | sort); }
	before=$(listing)
	(cd "$dist" && bash -euxc "${install//\/usr\/local/$root/usr/local}")
	diff <(echo "$before") <(listing | grep -v -e ' ./usr/local/bin/primes$' \
		-e ' ./usr/local/share/man/man1$' -e ' ./usr/local/share/man/man1/primes.1$') ||
		fail "the tarball install changed what was there"
	"$@" "$root/usr/local/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/local/share/man/man1/primes.1" ] || fail "no man page installed"
	bash -euxc "${remove//\/usr\/local/$root/usr/local}"
	diff <(echo "$before") <(listing) || fail "removing the tarball's files left a change"
	echo "ok: /usr/local as on a $state system is as it was"
}

older_cpu() {
	local binary=$1 status=0
	shift
	"$@" "$binary" >/dev/null 2>&1 || status=$?
	[ "$status" -ne 0 ] || fail "the armhf binary runs under $*: armel is not tested on its oldest CPU"
	echo "ok: the armhf binary under $*: status $status"
}

files() {
	local dist=$1
	shift
	diff <(printf '%s\n' SHA256SUMS "$@" | sort) <(cd "$dist" && printf '%s\n' *) ||
		fail "dist/ is not the release files (< wanted, > found)"
	diff <(cd "$dist" && for file in *; do [ "$file" = SHA256SUMS ] || sha256sum "$file"; done) \
		"$dist/SHA256SUMS" ||
		fail "SHA256SUMS is not sha256sum's output for every other file, in name order"
	(cd "$dist" && sha256sum --strict -c SHA256SUMS)
}

source_release() {
	local tarball=$1 source=$2 timestamp=$3 top file header want listing
	[ -f "$tarball" ] || fail "no $tarball: build first (cmake --build --preset NAME)"
	top=$(basename "$tarball" .tar.gz)
	# gzip's header: no name (flags 0) and no time (0).
	header=$(od -An -tx1 -N8 "$tarball" | tr -d ' \n')
	[ "$header" = 1f8b080000000000 ] || fail "gzip header $header carries a name or a time"
	tar -xzf "$tarball" -C "$scratch"
	[ "$(ls "$scratch")" = "$top" ] || fail "not one folder $top: $(ls "$scratch")"
	diff <(sort "$source/MANIFEST") <(files_in "$scratch/$top") ||
		fail "it does not hold MANIFEST's files (< MANIFEST, > the tarball)"
	while IFS= read -r file; do
		cmp "$source/$file" "$scratch/$top/$file" || fail "$file is not as in $source"
	done <"$source/MANIFEST"
	# Every entry: root's, at the release's time; executable files, as the
	# sources mark them, and folders 0755, all else 0644.
	want=$(date -u -d "@$timestamp" '+%Y-%m-%d %H:%M')
	listing=$(TZ=UTC tar --numeric-owner -tvzf "$tarball")
	while read -r mode owner _ day time name; do
		[ "$owner" = 0/0 ] || fail "$name belongs to $owner"
		[ "$day $time" = "$want" ] || fail "$name is dated $day $time, not $want"
		file=${name#"$top"/}
		if [ "${mode:0:1}" = d ]; then
			[ "$mode" = drwxr-xr-x ] || fail "$name has mode $mode"
		elif [ -x "$source/$file" ]; then
			[ "$mode" = -rwxr-xr-x ] || fail "$name has mode $mode, but is executable"
		else
			[ "$mode" = -rw-r--r-- ] || fail "$name has mode $mode"
		fi
	done <<<"$listing"
	echo "ok: $tarball holds MANIFEST's files, with fixed owners, modes and times"
}

case $check in
size | instructions | packages | notices | rpm_install | readme_tarball | older_cpu | files) "$check" "$@" ;;
rpmlint) rpmlint_check "$@" ;;
lintian) lintian_check "$@" ;;
source) source_release "$@" ;;
*) fail "no check $check" ;;
esac
