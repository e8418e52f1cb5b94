#!/bin/sh
# Runs a command with the folder DIR as its /tmp, and DIR/var-tmp as its
# /var/tmp, as systemd's PrivateTmp gives a service, in a mount namespace
# of its own: nothing it mounts is seen outside it or outlives it. It is
# for the tools that cannot work in a path that holds a blank, a quote, a
# shell's own characters or letters beyond ASCII (rpmbuild, zypper,
# lintian), as the build's folder may, and for those that keep files of
# their own in /tmp or /var/tmp whatever TMPDIR says (rpm, zypper): with
# it they work in /tmp, and leave what they leave in DIR. Paths below the
# machine's /tmp are hidden from the command, and it starts in /tmp: give
# it its files in DIR, as /tmp/NAME. Root gets the namespace outright
# where it may; otherwise it is made in a user namespace of its own, as
# its root, where the kernel allows one.
#
# usage: private-tmp.sh DIR COMMAND [ARG...]
#        private-tmp.sh --probe
# --probe only says whether the namespace can be made here: exit 0 if so,
# else unshare's complaint and 1.
set -eu
[ $# -ge 2 ] || [ "${1:-}" = --probe ] || {
	echo "usage: private-tmp.sh DIR COMMAND [ARG...] | --probe" >&2
	exit 2
}
# Root without CAP_SYS_ADMIN, as in a container, gets it in a user
# namespace too, where it stays root of its files. (Propagation is left
# alone here: in a chroot it cannot be changed, below.)
user=
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation unchanged true 2>/dev/null; then
	user=--map-root-user
fi
if [ "$1" = --probe ]; then
	# shellcheck disable=SC2086 # $user, a word or none
	unshare $user --mount --propagation unchanged true || exit 1
	exit 0
fi
dir=$(realpath "$1")
shift
mkdir -p "$dir/var-tmp"
# Its mounts are made private, so that none reaches the namespace it came
# from; but in a chroot, whose / is no mount point, that cannot be done,
# and the chroot's own namespace decides (CI's i386 system has a private
# one).
propagation=private
# shellcheck disable=SC2086 # $user, a word or none
unshare $user --mount --propagation private true 2>/dev/null || propagation=unchanged
# /var/tmp first: DIR may be below the machine's /tmp.
# shellcheck disable=SC2016,SC2086 # the inner shell's variables; $user, a word or none
exec unshare $user --mount --propagation $propagation -- sh -ec '
	mount --bind "$0/var-tmp" /var/tmp
	mount --bind "$0" /tmp
	cd /tmp
	TMPDIR=/tmp exec "$@"
' "$dir" "$@"
