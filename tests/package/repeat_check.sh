#!/usr/bin/env bash
# The packaging step twice from one build gives the same bytes: the .deb and the archive made
# again (tools/package/build.sh --repackage, later, with another umask and time zone) equal the
# first ones. Where they differ, diffoscope says how when it is installed; otherwise the lists of
# members are compared. The full check, two builds in two folders, is tools/reproducible_check.sh.
#   repeat_check.sh WORK_DIR PACKAGES_DIR AGAIN_DIR
set -euo pipefail
work=$(realpath "$1")
packages=$(realpath "$2")
again=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/checks.sh"
rm -rf "$again"

(umask 0002 && TZ=Asia/Tokyo bash "$here/../../tools/package/build.sh" --work "$work" --repackage "$again")

compared=0
for first in "$packages"/*.deb "$packages"/*.tar.gz; do
    [[ -f $first ]] || continue
    name=$(basename "$first")
    second=$again/$name
    compared=$((compared + 1))
    if [[ ! -f $second ]]; then
        fail "$name was not made again"
    elif cmp -s "$first" "$second"; then
        ok "$name: the same bytes ($(sha256sum < "$first" | cut -c1-16)...)"
    else
        fail "$name differs"
        if command -v diffoscope > /dev/null; then
            diffoscope --no-progress "$first" "$second" | head -n 200 || true
        elif [[ $name == *.deb ]]; then
            diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") | head -n 50 || true
        else
            diff <(tar -tvzf "$first") <(tar -tvzf "$second") | head -n 50 || true
        fi
    fi
done
((compared >= 2)) || fail "expected a .deb and an archive in $packages"
finish
