# shellcheck shell=bash
# The checker of a binary tarball, primes-VERSION-NAME.tar.gz
# (packaging/tar.cmake). tests/package.sh sources it, and says what each
# function is for.

tar_unpack() { tar -xzf "$1" -C "$2"; }

tar_holds() {
	local top=$1
	printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/bin/primes" \
		"$top/share/man/man1/primes.1"
}

tar_binary() { echo "$1/bin/primes"; }

tar_notices() { cat "$2/$1/THIRD-PARTY-NOTICES"; }

# tar -tv: one folder, named for the release, all root's and of the
# release's day; and the README and licence of the sources.
tar_fields() {
	local package=$1 dir=$2 sources=$3 top=$4 version entries
	version=$(changelog "$sources" Version)
	[[ $top == "primes-$version-"* ]] || fail "its folder, $top, is not primes-$version-NAME"
	entries=$(TZ=UTC tar --numeric-owner -tvzf "$package")
	[ -z "$(awk '$2 != "0/0"' <<<"$entries")" ] || fail "not all of it is root's: $entries"
	in_one_folder "$entries" "$top" "$(date -u -d "$(changelog "$sources" Date)" +%F)"
	cmp "$dir/$top/LICENSE" "$sources/LICENSE" || fail "its LICENSE is not primes' licence"
	cmp "$dir/$top/README.md" "$sources/README.md" || fail "its README.md is not the README"
}

tar_readme_tarball_fresh() { tar_readme fresh "$@"; }
tar_readme_tarball_staff() { tar_readme staff "$@"; }

# tar_readme fresh|staff PACKAGE TOP ARCH RELEASE NAME SOURCE_DIR BINARY
#            EXPECTED [EMULATOR...]:
# the README's lines that install the tarball into /usr/local and remove
# it again, run in a scratch root whose /usr/local is as on a fresh Debian
# 12 or an upgraded one (setgid, group staff), leave it as they found it.
tar_readme() {
	local state=$1 package=$2 name=$6 sources=$7 expected=$9 root blocks install remove before dist
	shift 9
	# The folder a user downloads the tarball and SHA256SUMS into.
	dist=$(mktemp -d)
	cp "$package" "$dist/"
	(cd "$dist" && sha256sum "${package##*/}" >SHA256SUMS)
	root=$(mktemp -d)/root
	mkdir -p "$root/usr/local/bin" "$root/usr/local/share/man"
	if [ "$state" = staff ]; then
		chgrp -R staff "$root/usr/local"
		chmod -R 2775 "$root/usr/local"
	fi
	# The README's shell blocks that touch /usr/local, each as one text,
	# for this tarball rather than x86_64's.
	blocks=$(readme_blocks "$sources/README.md")
	install=$(awk -v RS='#end\n' '/\/usr\/local/ && /tar -xzf/' <<<"$blocks")
	remove=$(awk -v RS='#end\n' '/\/usr\/local/ && /rm -f/' <<<"$blocks")
	if [ -z "$install" ] || [ -z "$remove" ]; then
		fail "the README has no tarball install and removal lines"
	fi
	install=${install//x86_64-linux-musl/$name}
	before=$(listing "$root")
	(cd "$dist" && bash -euxc "${install//\/usr\/local/$(printf %q "$root")/usr/local}")
	diff <(echo "$before") <(listing "$root" | grep -v -e ' ./usr/local/bin/primes$' \
		-e ' ./usr/local/share/man/man1$' -e ' ./usr/local/share/man/man1/primes.1$') ||
		fail "the tarball install changed what was there"
	"$@" "$root/usr/local/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/local/share/man/man1/primes.1" ] || fail "no man page installed"
	bash -euxc "${remove//\/usr\/local/$(printf %q "$root")/usr/local}"
	diff <(echo "$before") <(listing "$root") || fail "removing the tarball's files left a change"
	echo "ok: /usr/local as on a $state system is as it was"
}
