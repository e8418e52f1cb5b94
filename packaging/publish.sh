#!/usr/bin/env bash
# The release gate: the test publish, the one test of the package-publish
# and dist-publish test presets, which the package and dist workflows run.
# It publishes the release of a commit in BUILD/dist/, or refuses and says
# why:
#
#   publish.sh SOURCE_DIR BUILD PRESET REQUIRED
#
# It takes no word for how the tests ran, and from BUILD's configure only
# these arguments (where the sources are, which preset, and whether every
# test must run): it makes the release of the commit itself. It trusts
# the machine (its programs on a fixed PATH) and whoever runs it; from
# the environment it keeps only TMPDIR, and CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL as its jobs (else every processor).
#
#   1. One gate at a time in BUILD: flock holds the lock, and runs the
#      gate again (publish.sh ... REQUIRED locked), with a fixed PATH, a
#      HOME of its own and no other
#      variable, so that no compiler flags, launcher, test filter or git
#      configuration of the builder's reaches what it runs; a second gate
#      refuses at once. The gate is read whole before it runs. dist/ goes,
#      so that a refusal leaves none.
#   2. The commit: SOURCE_DIR must be the top of a git clone whose
#      tracked files are HEAD's, none of which git is told to ignore
#      changes to, and this file must be HEAD's; else it refuses at once.
#      HEAD is cloned into BUILD/gate/sources/: files that git does not
#      track never go there.
#   3. There, PRESET is configured anew in BUILD/gate/build/, as the
#      commit's CMakePresets.json says, and built.
#   4. The SHA-256 of each release file of that build's packed/ and each
#      target's binary, which its configure lists in the files files and
#      binaries; packed/ must hold those files and no other.
#   5. Every other test of that build, run by CTest: each must run to its
#      end and pass (no skip, no time limit reached).
#   6. The same SHA-256 sums again, and the same files in packed/; and the
#      source tarball holds the commit's files, as git archive gives them.
#   7. dist/: those files, readable by all, and SHA256SUMS, staged and
#      moved into place whole.
#
# Its last line is what it published, or "not published: ..." with the
# faults it found (the first eight of each sort; steps 1 to 3 stop at
# the first). Where all that stands in the way is what the machine lacks
# (tests that cannot run here), it exits 77, which CTest reports as
# skipped, unless REQUIRED is yes (the dist preset). Sources that are no
# clone's (such as the source tarball's) can make no release: there it
# builds and tests BUILD itself, as it is configured, and ends alike.
set -uo pipefail
[ $# -eq 4 ] || [ "${5:-}" = locked ] || { echo "usage: publish.sh SOURCE_DIR BUILD PRESET REQUIRED" >&2 && exit 2; }
# The lock is flock's, which runs the gate again, in a clean environment,
# without handing the lock on to it.
if [ $# -eq 4 ]; then
	flock -n -o -E 75 "$2/publish.lock" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		HOME="$2/gate/home" LANG=C.UTF-8 GIT_CONFIG_NOSYSTEM=1 TMPDIR="${TMPDIR:-/tmp}" \
		CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
		CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" bash "$0" "$@" locked
	status=$?
	[ $status -ne 75 ] || { echo "not published: another publish is running in $2" && exit 1; }
	exit $status
fi
# Read whole before it runs: an edit of this file while it runs changes
# nothing.
{
source=$1 build=$2 preset=$3 required=$4
gate=$build/gate
faults=() lacks=()
# The repository's own configuration runs nothing, and changes no file.
git=(git -c core.fsmonitor=false -c core.hooksPath=/dev/null -c core.autocrlf=false)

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

# sums BUILT: the SHA-256 of each file of BUILT's packed/ that BUILT/files
# names, by name, then of each binary that BUILT/binaries names, by path;
# and the names of packed/'s files, each after "in packed: ".
sums() {
	(cd "$1/packed" && xargs -d '\n' -r sha256sum -- <"$1/files") &&
		xargs -d '\n' -r sha256sum -- <"$1/binaries" && (cd "$1/packed" && printf 'in packed: %s\n' *)
}

# 1. One at a time, in a folder of its own.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
if ! { rm -rf "$build/dist" "$gate" && mkdir -p "$gate/home"; }; then
	refuse "$required" "" "cannot make $gate" --
fi
[ -n "$preset" ] || refuse "$required" "" "the release build was configured with no preset (PRIMES_PRESET)" --

# 2.-3. The commit, configured anew and built; or, in no clone, BUILD.
git --version >/dev/null 2>&1 || refuse "$required" "" "no git here (Debian package git): a release is a commit" --
if [ "$("${git[@]}" -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source")" ]; then
	commit=$("${git[@]}" -C "$source" rev-parse HEAD) || refuse "$required" "" "no commit in $source" --
	changed=$("${git[@]}" -C "$source" status --porcelain --untracked-files=no | cut -c4- | paste -sd ' ')
	[ -z "$changed" ] || refuse "$required" "" "these changes are not committed: $changed" --
	ignored=$("${git[@]}" -C "$source" ls-files -v | sed -n 's/^\([a-zS]\) //p' | paste -sd ' ')
	[ -z "$ignored" ] || refuse "$required" "" "git is told to ignore changes to: $ignored" --
	"${git[@]}" -C "$source" show "$commit:packaging/publish.sh" | cmp -s - "$0" ||
		refuse "$required" "" "$0 is not the commit's own" --
	echo "making the $preset preset's release of commit $commit in $gate"
	if ! { "${git[@]}" clone -q --no-checkout "$source" "$gate/sources" &&
		"${git[@]}" -C "$gate/sources" checkout -q --detach "$commit"; }; then
		refuse "$required" "" "git cannot clone $commit" --
	fi
	built=$gate/build
	(cd "$gate/sources" && cmake --preset "$preset" -B "$built") ||
		refuse "$required" "" "the configure failed" --
else
	commit="" built=$build
	lacks+=("$source is not the top of a git clone: a release is a commit")
fi
cmake --build "$built" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" ||
	refuse "$required" "" "the build failed" -- "${lacks[@]}"

# 4.-5. The whole suite, between two sums of what it tests.
sums "$built" >"$gate/before" || refuse "$required" "" "the build made no release files" -- "${lacks[@]}"
extra=$(sed -n 's/^in packed: //p' "$gate/before" | grep -vxF -f "$built/files" | paste -sd ' ')
[ -z "$extra" ] || faults+=("packed/ holds files that are not the release's: $extra")
ctest --test-dir "$built" -E '^publish$' -j "$CTEST_PARALLEL_LEVEL" \
	--output-on-failure --no-tests=error --output-junit "$gate/junit.xml" </dev/null |
	tee "$gate/ctest.log"
tested=${PIPESTATUS[0]}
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
[ "$tested" -eq 0 ] || [ ${#faults[@]} -gt 0 ] || faults+=("CTest failed (exit status $tested)")

# 6. The same bytes and files; and the commit's files in the source
# tarball, named for the changelog's version.
sums "$built" >"$gate/after" 2>/dev/null
diff "$gate/before" "$gate/after" >/dev/null ||
	faults+=("files changed while they were tested: $(diff "$gate/before" "$gate/after" | sed -n 's/^[<>] \(in packed: \|[0-9a-f]*  \)//p' | sort -u | paste -sd ' ')")
if [ -n "$commit" ]; then
	top=primes-$(dpkg-parsechangelog -l "$gate/sources/changelog" -S Version)
	mkdir "$gate/commit" "$gate/tarball"
	if ! { "${git[@]}" -C "$gate/sources" archive "$commit" | tar -xf - -C "$gate/commit" &&
		tar -xzf "$built/packed/$top.tar.gz" -C "$gate/tarball" &&
		(cd "$gate" && diff -rq commit "tarball/$top" >"$gate/differ"); }; then
		faults+=("$top.tar.gz does not hold the commit's files: $(paste -sd ' ' "$gate/differ")")
	fi
fi
if [ ${#faults[@]} -gt 0 ] || [ ${#lacks[@]} -gt 0 ]; then
	refuse "$required" "$built/setup.sh" "${faults[@]}" -- "${lacks[@]}"
fi

# 7. Published whole: the bytes the tests ran on, as the first sums say.
if ! { mkdir "$gate/dist" && (cd "$built/packed" && xargs -d '\n' cp -t "$gate/dist" -- <"$built/files") &&
	grep -E '^[0-9a-f]{64}  [^/]+$' "$gate/before" | LC_ALL=C sort -k 2 >"$gate/dist/SHA256SUMS" &&
	(cd "$gate/dist" && chmod 644 -- * && sha256sum --strict --quiet -c SHA256SUMS) &&
	chmod 755 "$gate/dist" && mv -T "$gate/dist" "$build/dist"; }; then
	refuse "$required" "" "dist/ could not be written" --
fi
echo "published $build/dist: $(wc -l <"$built/files") files and SHA256SUMS, the $preset preset's release of commit $commit"
exit
}
