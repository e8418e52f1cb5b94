# shellcheck shell=bash
# The checker of the Windows build's .zip, primes-VERSION-NAME.zip
# (packaging/zip.cmake). tests/package.sh sources it, and says what each
# function is for.

zip_unpack() { unzip -q "$1" -d "$2"; }

zip_holds() {
	local top=$1
	printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/THIRD-PARTY-NOTICES" "$top/primes.exe"
}

zip_binary() { echo "$1/primes.exe"; }

zip_notices() { cat "$2/$1/THIRD-PARTY-NOTICES"; }

# unzip -l: one folder, named for the release, all of the release's day;
# and the README and licence of the sources.
zip_fields() {
	local package=$1 dir=$2 sources=$3 top=$4 version entries
	version=$(changelog "$sources" Version)
	[[ $top == "primes-$version-"* ]] || fail "its folder, $top, is not primes-$version-NAME"
	# Its entries, without unzip's heading and total.
	entries=$(unzip -l "$package" | sed -e '1,3d' -e '/^---------/,$d')
	in_one_folder "$entries" "$top" "$(date -u -d "$(changelog "$sources" Date)" +%F)"
	cmp "$dir/$top/LICENSE" "$sources/LICENSE" || fail "its LICENSE is not primes' licence"
	cmp "$dir/$top/README.md" "$sources/README.md" || fail "its README.md is not the README"
}

