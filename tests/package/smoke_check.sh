#!/usr/bin/env bash
# The package's own smoke test (debian/tests/render, which autopkgtest runs against the installed
# package) against the package unpacked into a folder of its own: no system-wide install needed.
# tarvell-render finds nothing but the system's libraries, so it runs from there as it is.
#   smoke_check.sh DEB SMOKE_TEST WORK_DIR
set -euo pipefail
deb=$(realpath "$1")
smoke=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work"
mkdir -p "$work/tmp"
dpkg-deb -x "$deb" "$work/root"
TARVELL_ROOT=$work/root AUTOPKGTEST_TMP=$work/tmp bash "$smoke"
