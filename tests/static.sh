#!/bin/sh
# A static binary runs without a dynamic loader: its program headers have
# no INTERP entry.
# usage: static.sh READELF BINARY
set -eu

readelf=$1 binary=$2
headers=$("$readelf" -lW "$binary") || { echo "FAIL static: $readelf cannot read $binary"; exit 1; }
echo "$headers" | grep -q 'LOAD' || { echo "FAIL static: no program headers in $binary"; exit 1; }
if echo "$headers" | grep -q 'INTERP'; then
	echo "FAIL static: $binary asks for a program interpreter:"
	echo "$headers" | grep -A1 'INTERP'
	exit 1
fi
echo "ok static: $binary has no program interpreter"
