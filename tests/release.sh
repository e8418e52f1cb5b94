#!/usr/bin/env bash
# Checks the release files in dist/ as they ship. One check a call:
#
#   release.sh size OBJDUMP BINARY CAP
#       the binary is stripped and takes at most CAP bytes
#   release.sh instructions BINARY [CAP]
#       one run of the binary, in an empty environment, takes at most CAP
#       user-space instructions as callgrind counts them
#   release.sh packages CMAKE DIST BINARY KIND:FILE...
#       each package FILE, of the KIND of packaging/kinds, holds what it
#       should, and its binary is BINARY, the one the tests ran, byte for
#       byte
#   release.sh notices CMAKE SOURCE_DIR MAP DIST KIND:FILE...
#       each package FILE carries the notice of every other software that
#       the linker's MAP says its binary holds: the copyright file of its
#       Debian package, whole (in a .deb's copyright file, as a field), or
#       for GCC's runtime, whose licence asks for none, its name; where it
#       names its binary's licences, they are primes' and theirs, and a
#       .deb names their sources in Static-Built-Using
#   release.sh fields CMAKE SOURCE_DIR DIST KIND:FILE...
#       what a user reads of each package FILE with its family's own tool
#       (dpkg-deb, rpm, tar, unzip) is what the sources in SOURCE_DIR say:
#       its name, version, architecture, summary, description, licence,
#       maintainer and changelog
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
#   release.sh readme_client dpkg|dnf|zypper README DIST FILE VERSION EXPECTED
#       the README's lines for that client install the package FILE of
#       DIST into a scratch root, show VERSION installed and remove it
#       again (root only; see readme_client below)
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
# A replacement in ${var/pattern/replacement} is taken as it stands, & too.
shopt -u patsub_replacement 2>/dev/null || true

fail() {
	echo "FAIL $check: $*" >&2
	exit 1
}
skip() {
	echo "skipped: $*"
	exit 77
}
scratch=$(mktemp -d)
cleanup=("$scratch")
trap 'rm -rf "${cleanup[@]}"' EXIT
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

# Sets plain to a new folder whose path holds no blank nor quote, for the
# tools that cannot take one where the build's folder holds them: rpm
# reads its arguments as patterns, and zypper and rpmbuild cannot work
# below such a path. It is removed at the end, with the scratch folder.
plain_folder() {
	plain=$(mktemp -d /tmp/primes-test.XXXXXX)
	cleanup+=("$plain")
}

# The regular files below a folder, sorted.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

# What the sources say of the release, which its packages must show:
# version, maintainer, date (a changelog trailer's) and the newest entry's
# changes, as words; the summary, and the description's text; primes'
# licence, as packaging/copyright names it.
read_sources() {
	local source=$1 entry
	# One run of dpkg-parsechangelog, which is slow under an emulator.
	entry=$(dpkg-parsechangelog -l "$source/changelog")
	version=$(sed -n 's/^Version: //p' <<<"$entry")
	maintainer=$(sed -n 's/^Maintainer: //p' <<<"$entry")
	date=$(sed -n 's/^Date: //p' <<<"$entry")
	changes=$(sed '1,/^Changes:/d' <<<"$entry" | sed '1,/^ \.$/d' | words)
	summary=$(head -n 1 "$source/packaging/description")
	text=$(sed '1,2d' "$source/packaging/description")
	license=$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$source/packaging/copyright")
	if [ -z "$version" ] || [ -z "$summary" ] || [ -z "$license" ]; then
		fail "cannot read the sources in $source"
	fi
}

# A text's words, one blank between two, with no bullets.
words() { sed -E 's/^[[:space:]]*[-*] //' | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//'; }

# field NAME GOT WANT: what a user reads in the package is what the
# sources say.
field() {
	[ "$2" = "$3" ] || fail "$file: its $1 is
$2
but the sources say
$3"
}

# Text as a .deb's field shows it after its first line: indented, a blank
# line as " .".
as_field() { sed -e 's/^$/./' -e 's/^/ /' <<<"$1"; }

# tar -tv or unzip -l of a tarball or a .zip: every entry in one folder
# named like the file, root's (tar), of the release's date.
in_one_folder() {
	local listing=$1 top=$2 day=$3 name
	while read -r name; do
		[[ $name == "$top"/* ]] || fail "$file: $name is not in the folder $top"
	done < <(awk '{ print $NF }' <<<"$listing")
	[ -z "$(grep -v -F " $day " <<<"$listing" || true)" ] || fail "$file: not all of it is dated $day:
$listing"
}

# The kinds of package of packaging/kinds, each in one place, in two
# functions named for it (here for deb): unpack_deb FILE unpacks FILE into
# $unpacked and sets want to the files it must hold, inside to its binary,
# and notices to the file that holds the notices of what that binary
# links; fields_deb FILE (after unpack_deb and read_sources) holds what its
# family's own tool shows of FILE to the sources.
unpack() {
	local kind=$1 file=$2
	[ -f "$file" ] || fail "no $file: build first (cmake --build --preset NAME)"
	declare -F "unpack_$kind" >/dev/null || fail "$file: no unpack_$kind for its kind, $kind"
	unpacked=$scratch/unpacked
	rm -rf "$unpacked"
	mkdir "$unpacked"
	"unpack_$kind" "$file"
}

unpack_tar() {
	local top
	top=$(basename "$1" .tar.gz)
	tar -xzf "$1" -C "$unpacked"
	want=("$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/bin/primes"
		"$top/share/man/man1/primes.1")
	inside=$top/bin/primes notices=$top/THIRD-PARTY-NOTICES
}
fields_tar() {
	local top listing
	top=$(basename "$1" .tar.gz)
	field "folder" "$top" "primes-$version-${top#primes-"$version"-}"
	listing=$(TZ=UTC tar --numeric-owner -tvzf "$1")
	[ -z "$(awk '$2 != "0/0"' <<<"$listing")" ] || fail "$1: not all of it is root's: $listing"
	in_one_folder "$listing" "$top" "$(date -u -d "$date" +%F)"
	cmp "$unpacked/$top/LICENSE" "$source/LICENSE" || fail "$1: LICENSE is not primes' licence"
	cmp "$unpacked/$top/README.md" "$source/README.md" || fail "$1: README.md is not the README"
}

unpack_deb() {
	dpkg-deb -x "$1" "$unpacked"
	want=(usr/bin/primes usr/share/doc/primes/changelog.gz usr/share/doc/primes/copyright
		usr/share/lintian/overrides/primes usr/share/man/man1/primes.1.gz)
	inside=usr/bin/primes notices=usr/share/doc/primes/copyright
}
fields_deb() {
	local arch size
	arch=${1##*_}
	field Package "$(dpkg-deb -f "$1" Package)" primes
	field Version "$(dpkg-deb -f "$1" Version)" "$version"
	field Architecture "$(dpkg-deb -f "$1" Architecture)" "${arch%.deb}"
	field Maintainer "$(dpkg-deb -f "$1" Maintainer)" "$maintainer"
	field Description "$(dpkg-deb -f "$1" Description)" "$summary
$(as_field "$text")"
	# As dpkg-gencontrol counts: KiB for each file, rounded up, and one for
	# each folder, the top one included.
	size=$(cd "$unpacked" && find . -printf '%y %s\n' |
		awk '{ size += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print size }')
	field Installed-Size "$(dpkg-deb -f "$1" Installed-Size)" "$size"
	field "copyright file's licence of Files: *" \
		"$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$unpacked/usr/share/doc/primes/copyright")" "$license"
	field changelog "$(zcat "$unpacked/usr/share/doc/primes/changelog.gz")" "$(cat "$source/changelog")"
}

unpack_rpm() {
	(cd "$unpacked" && "$cmake" -E tar xf "$1")
	want=(usr/bin/primes usr/share/licenses/primes/LICENSE
		usr/share/licenses/primes/THIRD-PARTY-NOTICES usr/share/man/man1/primes.1.gz)
	inside=usr/bin/primes notices=usr/share/licenses/primes/THIRD-PARTY-NOTICES
}
fields_rpm() {
	local name release arch entry
	name=$(basename "$1" .rpm)
	arch=${name##*.} release=${name%.*}
	release=${release##*-}
	# rpm reads a package from standard input whatever its path holds.
	query() { rpm -qp --qf "$1" - <"$file" 2>/dev/null; }
	field Name "$(query '%{NAME}')" primes
	field Version "$(query '%{VERSION}')" "$version"
	field Release "$(query '%{RELEASE}')" "$release"
	field Architecture "$(query '%{ARCH}')" "$arch"
	# RPM's summaries start with a capital.
	field Summary "$(query '%{SUMMARY}')" "${summary^}"
	field Description "$(query '%{DESCRIPTION}')" "$text"
	# Neither a group, which Fedora dropped, nor a packager, which it asks
	# upstreams not to set.
	field Group "$(query '%{GROUP}')" Unspecified
	field Packager "$(query '%{PACKAGER}')" "(none)"
	[[ " AND $(query '%{LICENSE}') AND " == *" AND $license AND "* ]] ||
		fail "$1: its licence, $(query '%{LICENSE}'), does not name primes' licence, $license"
	# The newest entry: its day, the maintainer and the version, and the
	# same changes as the changelog's.
	entry=$(TZ=UTC rpm -qp --changelog - <"$1" 2>/dev/null | sed '/^$/q')
	field "changelog's first line" "$(head -n 1 <<<"$entry")" \
		"* $(date -u -d "$(cut -d ' ' -f 1-4 <<<"$date")" '+%a %b %d %Y') $maintainer - $version-$release"
	field "changelog's changes" "$(sed 1d <<<"$entry" | words)" "$changes"
	cmp "$unpacked/usr/share/licenses/primes/LICENSE" "$source/LICENSE" ||
		fail "$1: LICENSE is not primes' licence"
}

unpack_zip() {
	local top
	top=$(basename "$1" .zip)
	(cd "$unpacked" && "$cmake" -E tar xf "$1")
	want=("$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/primes.exe")
	inside=$top/primes.exe notices=$top/THIRD-PARTY-NOTICES
}
fields_zip() {
	local top listing
	top=$(basename "$1" .zip)
	field "folder" "$top" "primes-$version-${top#primes-"$version"-}"
	# Its entries, without unzip's heading and total.
	listing=$(unzip -l "$1" | sed -e '1,3d' -e '/^---------/,$d')
	in_one_folder "$listing" "$top" "$(date -u -d "$date" +%F)"
	cmp "$unpacked/$top/LICENSE" "$source/LICENSE" || fail "$1: LICENSE is not primes' licence"
	cmp "$unpacked/$top/README.md" "$source/README.md" || fail "$1: README.md is not the README"
}

# take KIND:FILE, a package of a target as the checks below are given
# them: sets kind, and file to its path in dist/, and unpacks it.
take() {
	kind=${1%%:*} file=$dist/${1#*:}
	unpack "$kind" "$file"
}

packages() {
	local cmake=$1 dist=$2 binary=$3 package kind file want inside notices unpacked
	shift 3
	for package in "$@"; do
		take "$package"
		diff <(printf '%s\n' "${want[@]}" | sort) <(files_in "$unpacked") ||
			fail "$file does not hold what it should (< wanted, > found)"
		cmp "$binary" "$unpacked/$inside" || fail "$file holds another binary than the one tested"
		echo "ok: ${file##*/} holds what it should, and the binary tested"
	done
}

fields() {
	local cmake=$1 source=$2 dist=$3 package kind file want inside notices unpacked
	local version maintainer date changes summary text license
	shift 3
	read_sources "$source"
	for package in "$@"; do
		take "$package"
		"fields_$kind" "$file"
		echo "ok: ${file##*/} shows what the sources say"
	done
}

notices() {
	local cmake=$1 source=$2 map=$3 dist=$4 package kind file want inside notices unpacked
	local packages sources licenses name text objects=()
	shift 4
	# The objects the linker loaded, and the archives it took members from.
	mapfile -t objects < <({
		sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" | sed -n 's|^\(/[^()]*\.a\)(.*|\1|p'
		sed -n -e 's|^LOAD \(/.*\.o\)$|\1|p' -e 's|^LOAD \(/.*\.obj\)$|\1|p' "$map"
	} | xargs -d '\n' realpath | sort -u)
	[ ${#objects[@]} -gt 0 ] || fail "$map names nothing linked in"
	mapfile -t packages < <(dpkg-query --search "${objects[@]}" | sed 's/: .*//' | tr ',' '\n' |
		sed 's/^ *//' | sort -u)
	# The sources they are built from, and the licences of their "Files: *".
	sources=$(dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "${packages[@]}" |
		sort -u | paste -sd ',' | sed 's/,/, /g')
	licenses=$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$source/packaging/copyright")
	for name in "${packages[@]%%:*}"; do
		case $name in
		libgcc-* | gcc-*) ;;
		*) licenses+=$'\n'$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "/usr/share/doc/$name/copyright") ;;
		esac
	done
	licenses=$(awk '!seen[$0]++' <<<"$licenses")
	for package in "$@"; do
		take "$package"
		text=$(cat "$unpacked/$notices")
		for name in "${packages[@]%%:*}"; do
			case $name:$kind in
			libgcc-*:* | gcc-*:*) want=$name ;;
			*:deb) want=$(sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "/usr/share/doc/$name/copyright") ;;
			*) want=$(cat "/usr/share/doc/$name/copyright") ;;
			esac
			[[ $text == *"$want"* ]] || fail "$file lacks the notice of $name, whose code its binary holds"
		done
		# Where the package names the licences of its binary, they are
		# primes' and those of what it holds; a .deb names the sources of
		# what it holds too.
		case $kind in
		deb)
			[ "$(dpkg-deb -f "$file" Static-Built-Using)" = "$sources" ] ||
				fail "$file: its Static-Built-Using is not $sources"
			[ "$(sed -n '/^Files: usr\/bin\/primes$/,/^$/s/^License: //p' "$unpacked/$notices")" = \
				"$(paste -sd '|' <<<"$licenses" | sed 's/|/ and /g')" ] ||
				fail "$file: the licence of usr/bin/primes is not $(paste -sd ' ' <<<"$licenses")"
			;;
		rpm)
			[ "$(rpm -qp --qf '%{LICENSE}' - <"$file" 2>/dev/null)" = \
				"$(paste -sd '|' <<<"$licenses" | sed 's/|/ AND /g')" ] ||
				fail "$file: its licence is not $(paste -sd ' ' <<<"$licenses")"
			;;
		esac
		echo "ok: ${file##*/} carries the notices of ${packages[*]}"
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
	local rpm=$1 expected=$2 root before plain db=/var/lib/rpm
	shift 2
	[ -f "$rpm" ] || fail "no $rpm: build first (cmake --build --preset NAME)"
	[ "$(id -u)" -eq 0 ] || skip "rpm installs files as their owner, root: needs root"
	# What a system's filesystem package owns, and an empty database.
	root=$scratch/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/licenses" "$root$db"
	rpm --root "$root" --dbpath "$db" --initdb
	listing() { (cd "$root" && find . -path ".$db" -prune -o -printf '%M %u:%g %p\n' | sort); }
	before=$(listing)
	# Debian's rpm warns that Debian packages are installed otherwise.
	plain_folder
	cp "$rpm" "$plain/primes.rpm"
	rpm --root "$root" --dbpath "$db" --install --ignorearch "$plain/primes.rpm" 2>&1 | sed '/^rpm: /d'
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
	install=${install//x86_64-linux-musl/${top#primes-"$version"-}}
	listing() { (cd "$root" && find . -printf '%M %u:%g %p\n' | sort); }
	before=$(listing)
	(cd "$dist" && bash -euxc "${install//\/usr\/local/$(printf %q "$root")/usr/local}")
	diff <(echo "$before") <(listing | grep -v -e ' ./usr/local/bin/primes$' \
		-e ' ./usr/local/share/man/man1$' -e ' ./usr/local/share/man/man1/primes.1$') ||
		fail "the tarball install changed what was there"
	"$@" "$root/usr/local/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/local/share/man/man1/primes.1" ] || fail "no man page installed"
	bash -euxc "${remove//\/usr\/local/$(printf %q "$root")/usr/local}"
	diff <(echo "$before") <(listing) || fail "removing the tarball's files left a change"
	echo "ok: /usr/local as on a $state system is as it was"
}

# Installs into the root ROOT a package named filesystem that owns the
# system's folders, as an RPM distribution's does. rpmbuild cannot work
# in a path with a blank: it works in ROOT's parent.
filesystem_rpm() {
	local top
	top=$(dirname "$1")/filesystem
	mkdir -p "$top"
	cat >"$top/filesystem.in" <<-'END'
		Name: filesystem
		Version: 1
		Release: 1
		Summary: The folders of a system
		License: MIT
		BuildArch: noarch
		%description
		The folders of a system.
		%install
		mkdir -p %{buildroot}%{_bindir} %{buildroot}%{_mandir}/man1 %{buildroot}%{_datadir}/licenses
		%files
		%dir %{_prefix}
		%dir %{_bindir}
		%dir %{_datadir}
		%dir %{_mandir}
		%dir %{_mandir}/man1
		%dir %{_datadir}/licenses
	END
	HOME=$top rpmbuild -bb --quiet --define "_topdir $top" --define "__spec_install_post %{nil}" \
		"$top/filesystem.in" >/dev/null
	rpm --root "$1" --install --nodeps "$top/RPMS/noarch/filesystem-1-1.noarch.rpm" 2>&1 |
		sed '/^rpm: /d'
}

# The README's lines for CLIENT (dpkg, dnf or zypper), run as written in
# DIST, as at a terminal, with only the option that names the root added:
# the install puts a working primes in a scratch root that holds a
# system's folders, the line that shows the version installed shows
# VERSION, and the removal leaves the root's /usr as it was. A question
# the client asks is answered yes where it asks whether to go on, and
# with its default answer otherwise.
readme_client() {
	local client=$1 readme=$2 dist=$3 file=$4 version=$5 expected=$6 root option plain
	local install query rooted remove before
	[ -f "$dist/$file" ] || fail "no $dist/$file: build first (cmake --build --preset NAME)"
	[ "$(id -u)" -eq 0 ] || skip "$client installs files as their owner, root: needs root"
	command -v "$client" >/dev/null || skip "no $client here (Debian package $client)"
	command -v expect >/dev/null || skip "no expect here (Debian package expect) to answer $client"
	plain_folder
	root=$plain/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1"
	# The README's lines: the install in a shell block, the others in its
	# text; rpm shows what an RPM client installed.
	install=$(awk '/^```/ { inside = !inside; next } inside' "$readme" | grep "^$client ") ||
		fail "$readme has no line that installs with $client"
	[ "$(wc -l <<<"$install")" -eq 1 ] || fail "$readme has more than one line that installs with $client"
	case $client in
	dpkg)
		option="--root=$root"
		query="dpkg -s primes" rooted="dpkg $option -s primes"
		# The folders that a fresh system's base-files owns (dpkg removes
		# those that no package owns), and a file of its own.
		mkdir -p "$root/usr/share/doc" "$root/etc" "$root/var/lib/dpkg/info" \
			"$root/var/lib/dpkg/updates"
		echo 12 >"$root/etc/debian_version"
		printf '%s\n' 'Package: base-files' 'Status: install ok installed' 'Priority: required' \
			'Section: admin' 'Maintainer: none' 'Architecture: all' 'Version: 1' \
			'Description: the system folders' '' >"$root/var/lib/dpkg/status"
		printf '%s\n' /. /etc /etc/debian_version /usr /usr/bin /usr/share /usr/share/doc \
			/usr/share/man /usr/share/man/man1 >"$root/var/lib/dpkg/info/base-files.list"
		;;
	dnf | zypper)
		option="--installroot=$root"
		[ "$client" = dnf ] || option="--root $root"
		query="rpm -q primes" rooted="rpm --root $root -q primes"
		# The folders that a fresh system's filesystem package owns (and
		# an RPM database with a package in it, as zypper needs).
		mkdir -p "$root/usr/share/licenses"
		filesystem_rpm "$root"
		;;
	*) fail "no client $client" ;;
	esac
	grep -F "\`$query\`" "$readme" >/dev/null ||
		fail "$readme does not say that $query shows the version installed"
	remove=$(grep -o "\`$client \(-r\|remove\) primes\`" "$readme" | tr -d '`') ||
		fail "$readme has no line that removes what $client installed"
	cat >"$scratch/answer.exp" <<-'EXP'
		set timeout 120
		spawn -noecho bash -c [lindex $argv 0]
		expect {
			-re {(Is this ok \[y/N\]|Continue\? \[y/n[^]]*\] \(y\)): $} { send "y\r"; exp_continue }
			-re {\[[a-z/]+\] \([a-z]\): $} { send "\r"; exp_continue }
			timeout { puts "no end in 120 s"; exit 124 }
			eof
		}
		exit [lindex [wait] 3]
	EXP
	# Each line as typed at a terminal that shows no colours, in DIST.
	as_typed() {
		echo "\$ $1"
		(cd "$dist" && TERM=dumb expect "$scratch/answer.exp" "$1")
	}
	listing() { (cd "$root" && find usr -printf '%M %u:%g %p\n' | sort); }
	before=$(listing)
	as_typed "$client $option ${install#"$client "}" || fail "$client did not install $file"
	"$root/usr/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/share/man/man1/primes.1.gz" ] || fail "no man page installed"
	as_typed "$rooted" | tee "$scratch/query" || fail "$rooted failed"
	grep -F -- "$version" "$scratch/query" >/dev/null || fail "$query does not show $version"
	as_typed "$client $option ${remove#"$client "}" || fail "$client did not remove primes"
	diff <(echo "$before") <(listing) || fail "removing primes left a change in /usr"
	echo "ok: the README's $client lines install, show and remove primes"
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
size | instructions | packages | notices | fields | rpm_install | readme_tarball | readme_client | older_cpu | files)
	"$check" "$@"
	;;
rpmlint) rpmlint_check "$@" ;;
lintian) lintian_check "$@" ;;
source) source_release "$@" ;;
*) fail "no check $check" ;;
esac
