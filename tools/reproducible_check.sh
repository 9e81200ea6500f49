#!/usr/bin/env bash
# Builds the packages twice from one commit, in two clones in different folders, one after the
# other (so at different times), the second with another umask, time zone and locale, and
# compares the .deb and the .tar.gz byte for byte. Where they differ, diffoscope (installed on
# demand, package diffoscope-minimal) shows how, into build/reproducible/diffoscope-*.txt.
# No compiler cache: each build compiles everything itself.
#   tools/reproducible_check.sh [COMMIT]     (default: HEAD; uncommitted changes are not built)
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
bash tools/deps.sh

work=$(realpath -m build/reproducible)
rm -rf "$work"
# Folders of different names and depths.
folders=("$work/first/tarvell" "$work/second/somewhere/else/src")
for dir in "${folders[@]}"; do
    git clone -q --no-checkout . "$dir"
    git -C "$dir" checkout -q --detach "$commit"
done

export CCACHE_DISABLE=1
unset SOURCE_DATE_EPOCH
echo "== First build, in ${folders[0]}"
bash "${folders[0]}/tools/package/build.sh" "$work/first/packages"
echo "== Second build, in ${folders[1]}"
(umask 0002 && TZ=America/Los_Angeles LC_ALL=C.UTF-8 bash "${folders[1]}/tools/package/build.sh" "$work/second/packages")

echo "== Compared"
status=0
for first in "$work"/first/packages/*.deb "$work"/first/packages/*.tar.gz; do
    name=$(basename "$first")
    second=$work/second/packages/$name
    a=$(sha256sum < "$first" | cut -d' ' -f1)
    b=$(sha256sum < "$second" | cut -d' ' -f1)
    if [[ $a == "$b" ]]; then
        echo "identical  $a  $name"
    else
        echo "DIFFERENT  $a  $b  $name"
        status=1
        if ! command -v diffoscope > /dev/null; then
            sudo_cmd=()
            [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
            DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends diffoscope-minimal
        fi
        diffoscope --no-progress --text "$work/diffoscope-$name.txt" "$first" "$second" || true
        echo "           how: $work/diffoscope-$name.txt"
    fi
done
exit $status
