#!/usr/bin/env bash
# What a release build leaves when a run goes wrong, and where a path
# holds all that a path may. unfinished_pack runs the packer of the
# sources as they stand; the others plant a fault, or choose a path, in a
# scratch copy of the sources, which the release build of this machine's
# target (the package preset) builds and tests with JOBS jobs, its share
# of the machine. One check a call:
#
#   scratch.sh unfinished_pack CMAKE SOURCE_DIR TARBALL TOP
#       the source tarball, whose one folder is TOP, packed with a gzip
#       that writes its first 100
#       bytes and fails, as on a full disk, or with one that hangs until
#       the packing is interrupted, leaves no file in packed/ and no
#       staging/; packed again, it is TARBALL byte for byte
#   scratch.sh failed_checks CMAKE SOURCE_DIR JOBS
#       a primes that writes 49 lines is built and packed, its tests fail,
#       and there is no dist/
#   scratch.sh refusals CMAKE SOURCE_DIR JOBS
#       a release published, then each fault of a table planted in it in
#       turn: publish refuses it, however CTest was told to run, and there
#       is no dist/; with the fault mended, it publishes again; and two
#       publishes at once leave a dist/ that SHA256SUMS checks
#   scratch.sh any_path CMAKE SOURCE_DIR JOBS
#       in a folder whose path holds letters beyond ASCII, blanks, a quote
#       and a shell's own characters, every test passes, and the release is
#       published where every test could run
#
# Everything is in a scratch folder of TMPDIR, removed when it ends.
set -euo pipefail
export LC_ALL=C.UTF-8

# shellcheck source=/dev/null # tests/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# A copy of the sources MANIFEST lists, as the source tarball holds them,
# in a new folder FOLDER.
copy_sources() {
	mkdir -p "$2"
	tar -C "$1" -cf - -T "$1/MANIFEST" | tar -C "$2" -xf -
}

# release_build CMAKE FOLDER LOG JOBS configures, builds and tests the
# package preset in FOLDER, with no tests of scratch copies, into LOG,
# running JOBS jobs at once. Where TMPDIR
# holds a quote, as this test's may, CMake cannot read the compiler's own
# folders from what it prints (the compiler's temporary files are named
# there): it is told the one folder of libraries it would have found.
release_build() {
	local cmake=$1 ctest
	ctest=$(dirname "$cmake")/ctest
	(cd "$2" && "$cmake" --preset package -DPRIMES_SCRATCH_TESTS=OFF \
		"-DCMAKE_LIBRARY_ARCHITECTURE=$(dpkg-architecture -qDEB_HOST_MULTIARCH)" &&
		"$cmake" --build --preset package --parallel "$4" && "$ctest" --preset package -j "$4") >"$3" 2>&1
}

# left_nothing BUILD WHAT: a packing that WHAT left nothing in BUILD's
# packed/ and staging/.
left_nothing() {
	[ -z "$(ls -A "$1/packed")" ] || fail "a packing that $2 left in packed/: $(ls -A "$1/packed")"
	[ ! -e "$1/staging" ] || fail "a packing that $2 left staging/: $(ls -A "$1/staging")"
}

unfinished_pack() {
	local cmake=$1 sources=$2 tarball=$3 top=$4 scratch bin out gzip pid
	scratch=$(mktemp -d)
	gzip=$(command -v gzip)
	bin=$scratch/bin
	mkdir -p "$bin" "$scratch/build/packed"
	out=$scratch/build/packed/${tarball##*/}
	# A gzip that writes the first 100 bytes and fails, as on a full disk.
	printf '#!/bin/sh\n"%s" "$@" | head -c 100\nexit 1\n' "$gzip" >"$bin/gzip"
	chmod +x "$bin/gzip"
	if PATH=$bin:$PATH "$cmake" -DKIND=source "-DOUT=$out" "-DTOP=$top" \
		-P "$sources/packaging/pack.cmake" \
		>"$scratch/log" 2>&1; then
		fail "packing with a gzip that fails half way succeeded"
	fi
	left_nothing "$scratch/build" "failed"
	# A gzip that waits until the packing is interrupted, as by Ctrl-C,
	# which reaches every process of the build's command: the packing runs
	# as a process group of its own (job control), whose number is its
	# first process's, which lives until the packing ends. The test's own
	# time limit stops a packing that never gets as far as gzip.
	# shellcheck disable=SC2016 # the fake gzip's own variable
	printf '#!/bin/sh\ntouch "$STARTED"\nexec sleep 600\n' >"$bin/gzip"
	set -m
	STARTED=$scratch/started PATH=$bin:$PATH "$cmake" -DKIND=source "-DOUT=$out" \
		"-DTOP=$top" -P "$sources/packaging/pack.cmake" >"$scratch/log" 2>&1 &
	pid=$!
	set +m
	while [ ! -e "$scratch/started" ] && kill -0 "$pid" 2>/dev/null; do
		sleep 0.1
	done
	if [ ! -e "$scratch/started" ]; then
		wait "$pid" || true
		fail "the packing ended before it started gzip: $(cat "$scratch/log")"
	fi
	kill -INT -- "-$pid"
	! wait "$pid" || fail "an interrupted packing succeeded"
	left_nothing "$scratch/build" "was interrupted"
	"$cmake" -DKIND=source "-DOUT=$out" "-DTOP=$top" -P "$sources/packaging/pack.cmake"
	cmp "$out" "$tarball" || fail "packed again, ${tarball##*/} is not the release's"
	echo "ok: a packing that fails half way, or is interrupted, leaves nothing; packed again, ${tarball##*/} is the same"
}

failed_checks() {
	local cmake=$1 sources=$2 jobs=$3 scratch copy
	scratch=$(mktemp -d)
	copy=$scratch/primes
	copy_sources "$sources" "$copy"
	grep -F 'count < 50' "$copy/main.cpp" >/dev/null ||
		fail "main.cpp no longer says count < 50, where the fault is planted"
	sed -i 's/count < 50/count < 49/' "$copy/main.cpp"
	if release_build "$cmake" "$copy" "$scratch/log" "$jobs"; then
		fail "the release of a primes that writes 49 lines passed its tests"
	fi
	[ -n "$(ls -A "$copy/build/package/packed" 2>/dev/null)" ] ||
		fail "nothing was packed, so nothing was tested: $(tail -n 20 "$scratch/log")"
	[ ! -e "$copy/build/package/dist" ] ||
		fail "a release whose tests failed left a dist/: $(ls -A "$copy/build/package/dist")"
	echo "ok: a release whose tests fail is packed, and not published"
}

# ctest_in CTEST BUILD LOG JOBS ARG...: CTEST in the build folder BUILD,
# with JOBS jobs, its output in LOG; it may fail.
ctest_in() {
	local ctest=$1 build=$2 log=$3 jobs=$4
	shift 4
	(cd "$build" && "$ctest" -j "$jobs" "$@") >"$log" 2>&1 || true
}

# plant FAULT BUILD DEB ROW: plants FAULT in the release build BUILD,
# whose .deb is DEB and one of whose rows' record is ROW; plant mend ...
# undoes each, from the copies in TMPDIR.
plant() {
	case $1 in
	replaced) echo 'not a package' >"$2/packed/$3" ;;
	rewritten) printf '\n' >>"$2/packed/$3" ;;
	skipped) rm "$4" && echo 'skipped: planted' >"$4.skipped" ;;
	none) ;;
	mend)
		cp "$TMPDIR/deb" "$2/packed/$3"
		rm -f "$4.skipped"
		cp "$TMPDIR/row" "$4"
		;;
	esac
}

refusals() {
	local cmake=$1 sources=$2 jobs=$3 ctest copy build deb row fault args what words log why
	ctest=$(dirname "$cmake")/ctest
	log=$TMPDIR/ctest.log
	copy=$TMPDIR/primes
	copy_sources "$sources" "$copy"
	release_build "$cmake" "$copy" "$TMPDIR/log" "$jobs" ||
		fail "the scratch release build fails: $(tail -n 30 "$TMPDIR/log")"
	build=$copy/build/package
	[ -f "$build/dist/SHA256SUMS" ] ||
		fail "the scratch release was not published: $(tail -n 3 "$TMPDIR/log")"
	deb=$(cd "$build/packed" && echo primes_*.deb)
	row=$build/evidence/$(dpkg --print-architecture)/cli/Primes.Runs/listing
	cp "$build/packed/$deb" "$TMPDIR/deb"
	cp "$row" "$TMPDIR/row"
	# The fault, what ctest is told then, and what the case is.
	while IFS='|' read -r fault args what; do
		plant "$fault" "$build" "$deb" "$row"
		read -ra words <<<"$args"
		ctest_in "$ctest" "$build" "$log" "$jobs" "${words[@]}"
		[ ! -e "$build/dist" ] || fail "$what: published anyway: $(tail -n 3 "$log")"
		why=$(grep '^not published: ' "$log" | tail -n 1) ||
			fail "$what: ctest did not say why it published nothing: $(tail -n 3 "$log")"
		echo "ok: $what: $why"
		plant mend "$build" "$deb" "$row"
		ctest_in "$ctest" "$build" "$log" "$jobs" -R '^publish$' -FA '.*'
		[ -f "$build/dist/SHA256SUMS" ] ||
			fail "$what: mended, and not published again: $(tail -n 3 "$log")"
	done <<-'END'
		replaced|-E /deb/|a package replaced by a text file, and its tests left out
		replaced|-R ^publish$ -FA .*|a package replaced by a text file, and publish run alone
		rewritten|-R ^publish$ -FA .*|a package rewritten after its tests
		skipped|-R ^publish$ -FA .*|a row of the harness skipped
		none|-R ^changelog$|a run of tests that does not publish
	END
	# Two publishes at once: one waits for the other.
	ctest_in "$ctest" "$build" "$log" 1 -R '^publish$' -FA '.*' &
	ctest_in "$ctest" "$build" "$log.2" 1 -R '^publish$' -FA '.*'
	wait
	(cd "$build/dist" && sha256sum --strict --quiet -c SHA256SUMS) ||
		fail "two publishes at once left a dist/ that SHA256SUMS does not check"
	echo "ok: two publishes at once leave a dist/ that SHA256SUMS checks"
}

any_path() {
	local cmake=$1 sources=$2 jobs=$3 scratch copy
	scratch=$(mktemp -d)
	copy="$scratch/prímes-源 it's a \$path & (odd)"
	copy_sources "$sources" "$copy"
	release_build "$cmake" "$copy" "$scratch/log" "$jobs" || {
		tail -n 60 "$scratch/log"
		fail "the release build fails in $copy"
	}
	# Published, or said why not (not root, or a tool missing).
	if [ -d "$copy/build/package/dist" ]; then
		(cd "$copy/build/package/dist" && sha256sum --strict -c SHA256SUMS) ||
			fail "the release published in $copy does not check"
	else
		grep -E 'Test +#[0-9]+: publish \.+\*\*\*Skipped' "$scratch/log" >/dev/null ||
			fail "no release published in $copy, and publish did not say why"
	fi
	echo "ok: every test passes in $copy"
}

case ${1:-} in
unfinished_pack) [ $# -eq 5 ] ;;
failed_checks | refusals | any_path) [ $# -eq 4 ] ;;
*) false ;;
esac || fail "usage: scratch.sh unfinished_pack CMAKE SOURCE_DIR TARBALL TOP | failed_checks|refusals|any_path CMAKE SOURCE_DIR JOBS"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
"$@"
