#!/usr/bin/env bash
# The release gate: the test publish, the one test of the package-publish
# and dist-publish test presets, which the package and dist workflows run.
# It publishes the release of a commit in BUILD/dist/, or refuses and says
# why. It takes no word for how the tests ran, nor for how BUILD was
# configured: it makes the release itself, from the commit alone.
#
#   1. One gate at a time in BUILD; a second refuses at once. Then dist/
#      goes, so that a refusal leaves none.
#   2. SOURCE_DIR must be the top of a git clone whose tracked files are
#      HEAD's; else it refuses at once. That commit is cloned into
#      gate/sources/: files that git does not track never go there.
#   3. There, configure PRESET anew in gate/build/, as the commit's
#      CMakePresets.json says, and build it, with none of the builder's
#      CFLAGS, CXXFLAGS, CPPFLAGS or LDFLAGS.
#   4. The SHA-256 of every file of its packed/, and of every target's
#      binary (which configure lists in its file binaries).
#   5. Every other test of that build, run here by CTest, with neither
#      PRIMES_BINARY nor PRIMES_EMULATOR, which would have it test another
#      program: each must run to its end and pass (no skip, no time limit
#      reached).
#   6. The same SHA-256 sums again; and a source tarball that holds the
#      commit's files.
#   7. dist/: packed/'s files, readable by all, and SHA256SUMS, staged and
#      moved into place whole.
#
# It ends with a line that names every fault, "not published: ...", or
# what it published and the commit. Where only what this machine lacks
# stands in the way (tests that cannot run here), it exits 77, which
# CTest reports as skipped, unless REQUIRED is yes (the dist preset); so
# it does for sources that are no clone's (such as the source tarball's),
# whose release it can never publish: it builds and tests BUILD itself,
# as it is configured. CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, where set, are its jobs; else it uses every
# processor.
#
#   publish.sh CMAKE SOURCE_DIR BUILD PRESET REQUIRED
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: publish.sh CMAKE SOURCE_DIR BUILD PRESET REQUIRED" >&2 && exit 2; }
cmake=$1 source=$2 build=$3 preset=$4 required=$5
gate=$build/gate
faults=() lacks=()
[ -n "$preset" ] || { echo "not published: the release build was configured with no preset (PRIMES_PRESET)" && exit 1; }

# named WORDS...: the first eight, and how many more.
named() {
	[ $# -gt 0 ] || return 0
	printf '%s; ' "${@:1:8}"
	[ $# -le 8 ] || printf 'and %s more; ' $(($# - 8))
}

# refuse REQUIRED SETUP FAULT... -- LACK...: the gate's last line, and
# its status: 1 for a fault, or where REQUIRED is yes; else 77. SETUP is
# the file whose first line installs what the machine lacks.
refuse() {
	local required=$1 setup=$2 faults=() shown status=77
	shift 2
	while [ "$1" != -- ]; do faults+=("$1") && shift; done
	shift
	shown=$(named "${faults[@]}")$(named "$@")
	if [ ${#faults[@]} -gt 0 ] || [ "$required" = yes ]; then status=1; fi
	if [ $# -gt 0 ] && [ -s "$setup" ]; then
		shown+="to install what this machine lacks, as root: $(head -n 1 "$setup"); "
	fi
	echo "not published: ${shown%; }"
	exit "$status"
}

# sums PACKED BINARIES: the SHA-256 of every file of PACKED, by name, then
# of each binary that the file BINARIES lists, by path.
sums() { (cd "$1" && sha256sum -- *) && xargs -d '\n' -r sha256sum -- <"$2"; }

# 1. One at a time. The lock is the gate's own: no program it starts holds
# it (9>&-), a daemon that outlives the gate included.
exec 9>"$build/publish.lock" || exit
flock -n 9 || refuse "$required" "" "another publish is running in $build" --
if ! { rm -rf "$build/dist" "$gate" && mkdir -p "$gate"; }; then
	refuse "$required" "" "cannot make $gate" --
fi
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# 2.-3. The commit's files, configured and built anew; or, in no clone,
# BUILD as it is.
unflagged=(env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS)
git=$(command -v git) || refuse "$required" "" "no git here (Debian package git): a release is a commit" --
if [ "$("$git" -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source")" ]; then
	commit=$("$git" -C "$source" rev-parse HEAD) || refuse "$required" "" "no commit in $source" --
	changed=$("$git" -C "$source" status --porcelain --untracked-files=no | cut -c4- | paste -sd ' ')
	[ -z "$changed" ] || refuse "$required" "" "these changes are not committed: $changed: a release is a commit" --
	if ! { "$git" clone -q --no-checkout "$source" "$gate/sources" && "$git" -C "$gate/sources" checkout -q --detach "$commit"; }; then
		refuse "$required" "" "git cannot clone $commit" --
	fi
	release=$gate/build
	(cd "$gate/sources" && "${unflagged[@]}" "$cmake" --preset "$preset" -B "$release") 9>&- ||
		refuse "$required" "" "the configure failed" --
else
	commit="" release=$build
	lacks+=("$source is not the top of a git clone: a release is a commit")
fi
"${unflagged[@]}" "$cmake" --build "$release" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" 9>&- ||
	refuse "$required" "" "the build failed" -- "${lacks[@]}"

# 4.-5. The whole suite, between two sums of what it tests.
sums "$release/packed" "$release/binaries" >"$gate/before" ||
	refuse "$required" "" "the build made no release files" -- "${lacks[@]}"
"$cmake" -E env --unset=PRIMES_BINARY --unset=PRIMES_EMULATOR "$(dirname "$cmake")/ctest" \
	--test-dir "$release" -E '^publish$' -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
	--output-on-failure --no-tests=error --output-junit "$gate/junit.xml" </dev/null 9>&- |
	tee "$gate/ctest.log"
# Each test that did not pass, with CTest's word for it from its summary,
# and for a skip the test's own reason (a line "skipped: WHY") where it
# gave one, from its report.
awk 'FILENAME == ARGV[1] {
		if (match($0, /<testcase name="[^"]*"/)) name = substr($0, RSTART + 16, RLENGTH - 17)
		if (!(name in why) && match($0, /skipped: .*/)) {
			w = substr($0, RSTART, RLENGTH); gsub(/&quot;/, "\"", w); gsub(/&apos;/, "'\''", w)
			gsub(/&lt;/, "<", w); gsub(/&gt;/, ">", w); gsub(/&amp;/, "\\&", w); why[name] = w }
		next }
	/^The following tests/ { listing = 1; next }
	listing && match($0, /^\t *[0-9]+ - /) {
		line = substr($0, RLENGTH + 1); kind = line; sub(/ \([^(]*\)$/, "", line)
		sub(/.* \(/, "", kind); sub(/\)$/, "", kind)
		print (kind == "Skipped" ? "lacks" : "fault") "\t" line " (" (kind == "Skipped" && (line in why) ? why[line] : kind) ")" }' \
	"$gate/junit.xml" "$gate/ctest.log" >"$gate/results"
while IFS=$'\t' read -r how what; do
	if [ "$how" = lacks ]; then lacks+=("$what"); else faults+=("$what"); fi
done <"$gate/results"
grep -E 'tests passed, [0-9]+ tests failed out of [1-9]' "$gate/ctest.log" >/dev/null ||
	faults+=("CTest did not run the tests")

# 6. The same bytes; and the commit's files in the source tarball, named
# for the changelog's version.
sums "$release/packed" "$release/binaries" >"$gate/after" 2>/dev/null
diff "$gate/before" "$gate/after" >/dev/null ||
	faults+=("files changed while they were tested: $(diff "$gate/before" "$gate/after" | sed -n 's/^< [0-9a-f]*  //p' | paste -sd ' ')")
if [ -n "$commit" ]; then
	top=primes-$(dpkg-parsechangelog -l "$gate/sources/changelog" -S Version)
	mkdir "$gate/tarball"
	tar -xzf "$release/packed/$top.tar.gz" -C "$gate/tarball" &&
		(cd "$gate" && diff -rq -x .git sources "tarball/$top" >"$gate/differ") ||
		faults+=("$top.tar.gz does not hold the commit's files: $(paste -sd ' ' "$gate/differ")")
fi
if [ ${#faults[@]} -gt 0 ] || [ ${#lacks[@]} -gt 0 ]; then
	refuse "$required" "$release/setup.sh" "${faults[@]}" -- "${lacks[@]}"
fi

# 7. Published whole: the bytes the tests ran on, as the first sums say.
if ! { mkdir "$gate/dist" && (cd "$release/packed" && cp -- * "$gate/dist/") &&
	grep -v '  /' "$gate/before" | LC_ALL=C sort -k 2 >"$gate/dist/SHA256SUMS" &&
	(cd "$gate/dist" && chmod 644 -- * && sha256sum --strict --quiet -c SHA256SUMS) &&
	chmod 755 "$gate/dist" && mv -T "$gate/dist" "$build/dist"; }; then
	refuse "$required" "" "dist/ could not be written" --
fi
echo "published $build/dist: $(($(wc -l <"$build/dist/SHA256SUMS"))) files and SHA256SUMS, the $preset preset's release of commit $commit"
