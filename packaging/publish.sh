#!/usr/bin/env bash
# The release gate: the test publish, the one test of the package-publish
# and dist-publish test presets, which the package and dist workflows run.
# It publishes a release in BUILD/dist/, or refuses and says why. A
# release is a commit, checked whole: the gate takes no word for how the
# tests ran, but builds and tests itself, whatever CTest was told:
#
#   1. one gate at a time in a build; dist/ goes first, so that a refusal
#      leaves none;
#   2. the commit: SOURCE_DIR is the top of a git clone, whose tracked
#      files are HEAD's (files git does not track never reach a release);
#   3. packed/ and each target's BINARY are removed and built again from
#      those sources, so that nothing left from before, or changed by
#      hand, is published;
#   4. the SHA-256 of each BINARY and each FILE of packed/;
#   5. every other test of the build, run here by CTest with neither
#      PRIMES_BINARY nor PRIMES_EMULATOR set, which would have it test
#      another program: each must run to its end and pass (no skip, no
#      time limit reached);
#   6. then the same SHA-256 sums, the same commit, no tracked file written
#      since step 2, and a source tarball (TARBALL, whose one folder is
#      TOP) that holds the commit's files, as git archive gives them;
#   7. dist/: each FILE, readable by all, and SHA256SUMS, staged and moved
#      into place whole.
#
# Its last line names every fault, "not published: ...". Where all that
# stands in the way is what this machine or these sources lack (tests
# that cannot run here, sources that are not a clone's, or not
# committed), it exits 77, which CTest reports as skipped, unless
# REQUIRED is yes, as in the dist preset; else it fails.
#
#   publish.sh CMAKE SOURCE_DIR BUILD JOBS REQUIRED TARBALL TOP FILE... -- BINARY...
set -uo pipefail
cmake=$1 source=$2 build=$3 jobs=$4 required=$5 tarball=$6 top=$7
shift 7
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1") && shift; done
shift
binaries=("$@")
faults=() lacks=()
# Its scratch, beside dist/ (configure, which the build may run, empties
# TMPDIR).
work=$(mktemp -d "$build/publish.XXXXXX") || exit
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# named WORDS...: the first eight, and how many more.
named() {
	[ $# -gt 0 ] || return 0
	printf '%s; ' "${@:1:8}"
	[ $# -le 8 ] || printf 'and %s more; ' $(($# - 8))
}

# refuse: the last line, with the faults, then what is lacking, and its
# status.
refuse() {
	local shown status=1
	shown=$(named "${faults[@]}")$(named "${lacks[@]}")
	[ ${#faults[@]} -gt 0 ] || [ "$required" = yes ] || status=77
	[ -s "$build/setup.sh" ] && [ ${#lacks[@]} -gt 0 ] &&
		shown+="to install what this machine lacks, as root: $(head -n 1 "$build/setup.sh"); "
	echo "not published: ${shown%; }"
	exit "$status"
}

# 1. One at a time.
exec 9>"$build/publish.lock"
flock -n 9 || { faults+=("another publish is running in $build") && refuse; }
rm -rf "$build/dist"

# 2. The commit, and the time from which no tracked file may change.
git=$(command -v git) || { faults+=("no git here (Debian package git): a release is a commit") && refuse; }
state() { "$git" -C "$source" rev-parse HEAD && "$git" -C "$source" status --porcelain --untracked-files=no; }
if [ "$("$git" -C "$source" rev-parse --show-toplevel 2>/dev/null)" != "$(realpath "$source")" ]; then
	lacks+=("$source is not the top of a git clone: a release is a commit") && clone=no
else
	clone=yes before=$(state) && touch "$work/start"
	[ "$(wc -l <<<"$before")" -eq 1 ] || lacks+=("these changes are not committed: $(tail -n +2 <<<"$before" | cut -c4- | paste -sd ' ')")
fi

# 3. Built again.
for binary in "${binaries[@]}"; do rm -f "$binary"; done
rm -rf "$build/packed" "$build/staging"
"$cmake" --build "$build" --parallel "$jobs" || { faults+=("the build failed") && refuse; }

# 4.-5. The whole suite, between two sums of what it tests.
sums() { (cd "$build/packed" && sha256sum -- "${files[@]}") && sha256sum -- "${binaries[@]}"; }
sums >"$work/before" || { faults+=("the build made no ${files[*]}") && refuse; }
"$cmake" -E env --unset=PRIMES_BINARY --unset=PRIMES_EMULATOR "$(dirname "$cmake")/ctest" \
	--test-dir "$build" -E '^publish$' -j "$jobs" --output-on-failure --no-tests=error \
	--output-junit "$work/junit.xml" </dev/null | tee "$work/ctest.log"
# Each test that did not pass, with CTest's word for it, and for a skip
# the test's own reason (its first line "skipped: WHY") where it gave one.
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
	"$work/junit.xml" "$work/ctest.log" >"$work/results"
while IFS=$'\t' read -r how what; do
	if [ "$how" = lacks ]; then lacks+=("$what"); else faults+=("$what"); fi
done <"$work/results"
grep -E 'tests passed, [0-9]+ tests failed out of [1-9]' "$work/ctest.log" >/dev/null ||
	faults+=("CTest did not run the tests")

# 6. The same bytes, the same commit, and the commit's files.
sums >"$work/after" 2>/dev/null
diff "$work/before" "$work/after" >/dev/null ||
	faults+=("files changed while they were tested: $(diff "$work/before" "$work/after" | sed -n 's/^< [0-9a-f]*  //p' | paste -sd ' ')")
if [ "$clone" = yes ]; then
	[ "$(state)" = "$before" ] || faults+=("the commit or its files changed while it was tested")
	# shellcheck disable=SC2016 # the inner shell's own
	changed=$(cd "$source" && "$git" ls-files -z | sed -z 's|^|./|' |
		xargs -0 -r sh -c 'find "$@" -prune -newer "$0"' "$work/start" | paste -sd ' ') ||
		changed="(git ls-files or find failed)"
	[ -z "$changed" ] || faults+=("tracked files were written while they were tested: $changed")
	mkdir "$work/commit" "$work/tarball"
	"$git" -C "$source" archive --prefix="$top/" "${before%%$'\n'*}" | tar -xf - -C "$work/commit" &&
		tar -xzf "$build/packed/$tarball" -C "$work/tarball" &&
		(cd "$work" && diff -rq commit tarball >"$work/differ") ||
		faults+=("$tarball does not hold the commit's files: $(paste -sd ' ' "$work/differ")")
fi
if [ ${#faults[@]} -gt 0 ] || [ ${#lacks[@]} -gt 0 ]; then refuse; fi

# 7. Published whole: the bytes the tests ran on, as the first sums say.
if ! { mkdir "$work/dist" && (cd "$build/packed" && cp -- "${files[@]}" "$work/dist/") &&
	head -n "${#files[@]}" "$work/before" | LC_ALL=C sort -k 2 >"$work/dist/SHA256SUMS" &&
	(cd "$work/dist" && chmod 644 -- * && sha256sum --strict --quiet -c SHA256SUMS) &&
	chmod 755 "$work/dist" && mv -T "$work/dist" "$build/dist"; }; then
	faults+=("dist/ could not be written") && refuse
fi
echo "published $build/dist: ${#files[@]} files and SHA256SUMS, of commit ${before%%$'\n'*}"
