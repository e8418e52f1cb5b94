# shellcheck shell=sh
# What the shell scripts of the tests and of CI share. Each sources it
# from where it stands: . "$(dirname "$0")/common.sh"

# fail WORDS...: says "FAIL: WORDS" on standard error, and ends the script
# with status 1.
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# windows FILE: whether FILE is a Windows program, as a PE file starts
# with MZ.
windows() { [ "$(head -c 2 "$1")" = MZ ]; }
