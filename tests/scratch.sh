#!/usr/bin/env bash
# What a release build leaves when a run goes wrong, and where a path
# holds all that a path may. unfinished_pack runs the packer of the
# sources as they stand; the others plant a fault, or choose a path, in a
# scratch copy of the sources, committed in a git repository of its own
# with its package preset's tests of scratch copies off, whose release of
# this machine's target (the package preset) the gate makes with JOBS
# jobs, its share of the machine. One test a call:
#
#   scratch.sh unfinished_pack CMAKE SOURCE_DIR TARBALL TOP
#       the source tarball, whose one folder is TOP, packed with a gzip
#       that writes its first 100 bytes and fails, as on a full disk, or
#       with one that hangs until the packing is interrupted, leaves no
#       file in packed/ and no staging/; packed again, it is TARBALL byte
#       for byte
#   scratch.sh failed_tests CMAKE SOURCE_DIR JOBS
#       a primes that writes 49 lines is built and packed, its tests fail,
#       the gate names them, and there is no dist/
#   scratch.sh refusals CMAKE SOURCE_DIR JOBS
#       what the gate publishes, and what it refuses, each fault named
#       (the function's comments give the cases)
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

# commit FOLDER MESSAGE: commits what is staged in FOLDER.
commit() { git -C "$1" -c user.name=scratch -c user.email=scratch@localhost commit -q -m "$2"; }

# A copy of the sources MANIFEST lists, as the source tarball holds them,
# in a new folder FOLDER, committed in a git repository of its own, with
# its package preset's tests of scratch copies off: a copy does not test
# copies again.
copy_sources() {
	mkdir -p "$2"
	tar -C "$1" -cf - -T "$1/MANIFEST" | tar -C "$2" -xf -
	grep -F '"PRIMES_TARGETS": "native"' "$2/CMakePresets.json" >/dev/null ||
		fail "CMakePresets.json's package preset no longer says PRIMES_TARGETS native, where its copy is told the tests of scratch copies are off"
	sed -i 's/"PRIMES_TARGETS": "native"/"PRIMES_SCRATCH_TESTS": "OFF",\n        &/' "$2/CMakePresets.json"
	git -C "$2" init -q && git -C "$2" add -A && commit "$2" "the sources"
}

# configure CMAKE FOLDER LOG configures the package preset in FOLDER, into
# LOG.
configure() { (cd "$2" && "$1" --preset package) >"$3" 2>&1; }

# gate CMAKE FOLDER JOBS LOG [ARG...] runs the gate of FOLDER's package
# build, as the package workflow does, with JOBS jobs, and ARGs for ctest,
# into LOG.
gate() {
	local ctest
	ctest=$(dirname "$1")/ctest
	(cd "$2" && CMAKE_BUILD_PARALLEL_LEVEL=$3 CTEST_PARALLEL_LEVEL=$3 "$ctest" --preset package-publish "${@:5}") >"$4" 2>&1
}

# release_build CMAKE FOLDER LOG JOBS: configure, then the gate, into LOG.
release_build() { configure "$1" "$2" "$3" && gate "$1" "$2" "$4" "$3"; }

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

failed_tests() {
	local cmake=$1 sources=$2 jobs=$3 scratch copy
	scratch=$(mktemp -d)
	copy=$scratch/primes
	copy_sources "$sources" "$copy"
	grep -F 'count < 50' "$copy/main.cpp" >/dev/null ||
		fail "main.cpp no longer says count < 50, where the fault is planted"
	sed -i 's/count < 50/count < 49/' "$copy/main.cpp"
	git -C "$copy" add main.cpp && commit "$copy" "49 lines"
	if release_build "$cmake" "$copy" "$scratch/log" "$jobs"; then
		fail "the release of a primes that writes 49 lines passed its tests"
	fi
	[ -n "$(ls -A "$copy/build/package/gate/build/packed" 2>/dev/null)" ] ||
		fail "nothing was packed, so nothing was tested: $(tail -n 20 "$scratch/log")"
	[ ! -e "$copy/build/package/dist" ] ||
		fail "a release whose tests failed left a dist/: $(ls -A "$copy/build/package/dist")"
	said "$scratch/log" "a primes that writes 49 lines" "cli/Primes.Runs/listing (Failed)"
	echo "ok: a release whose tests fail is packed, and not published"
}

# wait_for_gate PID LOG PATTERN: waits until the gate PID, which the
# package-publish preset's CTest runs, writing to LOG, has written a line
# that PATTERN matches (each line of the gate's own output CTest starts
# with the test's number, and a colon).
wait_for_gate() {
	while kill -0 "$1" 2>/dev/null && ! grep -E "^[0-9]+: $3" "$2" >/dev/null; do
		sleep 0.2
	done
	kill -0 "$1" 2>/dev/null || fail "the gate ended before it got as far as /$3/: $(grep -E 'not published' "$2")"
}

# said LOG WHAT WORDS...: the gate's line "not published: ..." in LOG names
# WORDS (fixed strings), for the case WHAT.
said() {
	local log=$1 what=$2 line
	shift 2
	line=$(grep -E '^([0-9]+: )?not published: ' "$log" | tail -n 1) ||
		fail "$what: the gate did not say why it published nothing: $(tail -n 5 "$log")"
	for words; do
		[[ $line == *"$words"* ]] || fail "$what: the gate did not name $words: $line"
	done
	echo "ok: $what: ${line#*: }"
}

# What the gate publishes, and what it refuses.
refusals() {
	local cmake=$1 sources=$2 jobs=$3 copy build deb arch pid log=$TMPDIR/log tarball test flag
	copy=$TMPDIR/primes
	build=$copy/build/package
	arch=$(dpkg --print-architecture)
	copy_sources "$sources" "$copy"
	configure "$cmake" "$copy" "$log" || fail "the scratch copy does not configure: $(tail -n 20 "$log")"
	"$cmake" --build "$build" >"$log" 2>&1 || fail "the scratch copy does not build: $(tail -n 20 "$log")"
	deb=$(cd "$build/packed" && echo primes_*.deb)
	cp "$build/packed/$deb" "$TMPDIR/deb"

	# Before the gate: an edit packed into the build's source tarball, then
	# undone (git checkout); a byte appended to the build's .deb. Given to
	# the gate: CTest's arguments to leave out the .deb's tests, and the
	# builder's CXXFLAGS, compiler launcher, test filter and git
	# configuration. Meanwhile, a second gate. The gate publishes the
	# commit's own bytes, having run every test; the second refuses at
	# once, and the first publishes all the same.
	echo planted >>"$copy/HACKING.md"
	"$cmake" --build "$build" >"$log" 2>&1 || fail "the scratch copy does not build: $(tail -n 20 "$log")"
	git -C "$copy" checkout -q HACKING.md
	printf x >>"$build/packed/$deb"
	printf '#!/bin/sh\nexec "$@" -fstack-protector-all\n' >"$TMPDIR/launcher"
	chmod +x "$TMPDIR/launcher"
	printf '[core]\n\tautocrlf = true\n' >"$TMPDIR/gitconfig"
	CXXFLAGS=-fstack-protector-all CMAKE_CXX_COMPILER_LAUNCHER=$TMPDIR/launcher GTEST_FILTER='*/listing' \
		GIT_CONFIG_GLOBAL=$TMPDIR/gitconfig gate "$cmake" "$copy" "$jobs" "$log" -E /deb/ -FA '.*' &
	pid=$!
	# It says so once it holds its lock.
	wait_for_gate "$pid" "$log" 'making the package preset'"'"'s release of commit '
	gate "$cmake" "$copy" "$jobs" "$log.2" || true
	said "$log.2" "a second gate while one runs" "another publish is running"
	wait "$pid" || fail "the gate did not publish: $(tail -n 20 "$log")"
	(cd "$build/dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "dist/ does not check"
	cmp "$build/dist/$deb" "$TMPDIR/deb" || fail "the .deb published is not the commit's"
	tarball=$(sed -n 's/^[0-9a-f]*  \(primes-[0-9.]*\.tar\.gz\)$/\1/p' "$build/dist/SHA256SUMS")
	tar -xzOf "$build/dist/$tarball" --wildcards '*/HACKING.md' | cmp - "$copy/HACKING.md" ||
		fail "the source tarball published holds an edit that no commit holds"
	for test in "$arch/deb/lintian" "$arch/cli/Primes.Runs/env_empty"; do
		grep -E "^[0-9]+: .*Test +#[0-9]+: $test \.+ +Passed" "$log" >/dev/null ||
			fail "$test did not run: $(tail -n 20 "$log")"
	done
	echo "ok: edits, a package changed by hand, the builder's variables and CTest's arguments: the gate publishes the commit's bytes, and runs the tests they would leave out"

	# Refused at once: no git, where the gate, past its lock (as flock
	# runs it), finds every program but git; an edit not committed, or
	# one git is told to ignore; and a gate that is not the commit's own.
	mkdir "$TMPDIR/nogit"
	for file in /usr/local/sbin/* /usr/local/bin/* /usr/sbin/* /usr/bin/* /sbin/* /bin/*; do
		if [ -e "$file" ] && [ "${file##*/}" != git ] && [ ! -e "$TMPDIR/nogit/${file##*/}" ]; then
			ln -s "$file" "$TMPDIR/nogit/"
		fi
	done
	env -i PATH="$TMPDIR/nogit" HOME="$TMPDIR" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs" \
		bash "$copy/packaging/publish.sh" "$copy" "$build" package no locked >"$log" 2>&1 || true
	said "$log" "no git" "no git here (Debian package git)"
	[ ! -e "$build/dist" ] || fail "no git: dist/ outlived a refusal"
	echo planted >>"$copy/README.md"
	gate "$cmake" "$copy" "$jobs" "$log" || true
	said "$log" "an edit not committed" "not committed: README.md"
	for flag in skip-worktree assume-unchanged; do
		git -C "$copy" update-index "--$flag" README.md
		gate "$cmake" "$copy" "$jobs" "$log" || true
		said "$log" "an edit git is told to ignore ($flag)" "ignore changes to: README.md"
		git -C "$copy" update-index "--no-$flag" README.md
	done
	git -C "$copy" checkout -q README.md
	{ cat "$copy/packaging/publish.sh" && echo "# planted"; } >"$TMPDIR/publish.sh"
	bash "$TMPDIR/publish.sh" "$copy" "$build" package no >"$log" 2>&1 || true
	said "$log" "a gate that is not the commit's own" "is not the commit's own"

	# Committed: a test that skips, one that passes its checks and is
	# killed at its limit, and a file that git archive leaves out, which
	# the source tarball holds. While the tests run: a byte appended to
	# the gate's own .deb and binary, and a file put in its packed/. Every
	# fault is named, at once.
	cat >>"$copy/cmake/superbuild.cmake" <<-'END'
		if(primes_tests)
		  primes_add_test(planted_skip TIMEOUT 60 LABELS package SKIPPABLE COMMAND sh -c "echo 'skipped: planted'")
		  primes_add_test(planted_limit TIMEOUT 5 LABELS package COMMAND sh -c "echo ok: && exec sleep 600")
		endif()
	END
	echo 'HACKING.md export-ignore' >"$copy/.gitattributes"
	git -C "$copy" add cmake/superbuild.cmake .gitattributes
	git -C "$copy" ls-files | LC_ALL=C sort >"$copy/MANIFEST"
	git -C "$copy" add MANIFEST && commit "$copy" "planted tests"
	gate "$cmake" "$copy" "$jobs" "$log" &
	pid=$!
	wait_for_gate "$pid" "$log" 'Test project '
	printf x >>"$build/gate/build/packed/$deb"
	printf '\0' >>"$build/gate/build/$arch/primes"
	echo planted >"$build/gate/build/packed/planted.txt"
	! wait "$pid" || fail "the gate published despite its faults: $(tail -n 5 "$log")"
	[ ! -e "$build/dist" ] || fail "dist/ outlived a refusal"
	said "$log" "faults planted in the commit and while the tests run" "planted_limit (Timeout)" \
		"planted_skip (skipped: planted)" "changed while they were tested: " "$deb" "$arch/primes" \
		"planted.txt" "does not hold the commit's files: Only in tarball/primes-" "HACKING.md"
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
failed_tests | refusals | any_path) [ $# -eq 4 ] ;;
*) false ;;
esac || fail "usage: scratch.sh unfinished_pack CMAKE SOURCE_DIR TARBALL TOP | failed_tests|refusals|any_path CMAKE SOURCE_DIR JOBS"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
"$@"
