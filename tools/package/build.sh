#!/usr/bin/env bash
# Makes the packages from the source tree this script belongs to, with Debian's own tools:
#   OUT/tarvell_<version>_<arch>.deb          dpkg-buildpackage -us -uc from debian/, with
#   OUT/tarvell_<version>.dsc and .tar.xz     the source package, .buildinfo and .changes beside it
#   OUT/tarvell-<version>-linux-<cpu>.tar.gz  the .deb's files in one folder, with install.sh for
#                                             the user's own folders
# It builds in a copy of the tree's tracked files (WORK/tarvell-<version>), so nothing is written
# into the tree or beside it, and two packagings never share a build folder.
#   build.sh [--work DIR] [--repackage] OUT [CMAKE OPTION...]
#     --work DIR    where the copy and its build go (default: OUT/work)
#     --repackage   the .deb and the archive again from the build already in WORK, nothing
#                   compiled: two packagings of one build must give the same files
# CMake options (no spaces within one) reach the package's configuration. SOURCE_DATE_EPOCH, when
# not set, is the time of the tree's last commit (outside git: the date in debian/changelog); no
# time stamp in the packages is later.
set -euo pipefail

work=
repackage=0
while [[ $# -gt 0 ]]; do
    case $1 in
        --work) work=$2; shift 2 ;;
        --repackage) repackage=1; shift ;;
        -*) echo "build.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[[ $# -ge 1 ]] || { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
out=$(realpath -m "$1")
shift
work=$(realpath -m "${work:-$out/work}")
source=$(cd "$(dirname "$0")/../.." && pwd)

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)
stage=$work/tarvell-$version
archive=tarvell-$version-linux-$(dpkg-architecture -qDEB_HOST_GNU_CPU)

if ((repackage)); then
    [[ -f $stage/debian/debhelper-build-stamp ]] || { echo "build.sh: no finished build in $stage" >&2; exit 1; }
    # The build's own time, whatever was committed since.
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(cat "$work/source-date-epoch")}
else
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2> /dev/null ||
            dpkg-parsechangelog -l "$source/debian/changelog" -STimestamp)
    fi
    rm -rf "$work"
    mkdir -p "$work"
    echo "$SOURCE_DATE_EPOCH" > "$work/source-date-epoch"
    # The tracked files as they are in the tree (changes not yet committed too, files deleted from
    # the tree left out). Extracted with the time of extraction, so that every file is newer than
    # SOURCE_DATE_EPOCH and the packages clamp them all to it.
    mkdir "$stage"
    if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
        (cd "$source" && git ls-files -z | while IFS= read -r -d '' f; do
            [[ -e $f || -L $f ]] && printf '%s\0' "$f"
        done | tar -c --null --no-recursion -T - -f -) | tar -x -m -C "$stage" -f -
    else
        tar -c -C "$source" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -f - . |
            tar -x -m -C "$stage" -f -
    fi
fi
export SOURCE_DATE_EPOCH
mkdir -p "$out"

# debhelper gives the build a HOME of its own: name the compiler cache outright, so that it is
# the user's as ever.
if command -v ccache > /dev/null; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi
export TARVELL_CMAKE_OPTIONS="$*"
export DEB_BUILD_OPTIONS="parallel=${TARVELL_JOBS:-$(nproc)}${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"

cd "$stage"
if ((repackage)); then
    # The build stamp stays, so nothing is compiled; the package tree is made anew.
    rm -rf debian/tarvell debian/.debhelper/generated/tarvell debian/files debian/*.substvars
    rm -f debian/*.debhelper.log
    dpkg-buildpackage -us -uc -b -nc
else
    dpkg-buildpackage -us -uc
fi
for f in "$work"/tarvell_"$version"*; do
    mv -f "$f" "$out/"
done

# The archive: the .deb's files under one folder named like it, with the installer for the
# user's folders. Fixed order, owners, modes and times, and no time or name in the gzip header.
rm -rf "$work/archive"
mkdir -p "$work/archive/$archive"
cp -a debian/tarvell/usr/. "$work/archive/$archive/"
cp -a tools/package/archive/. "$work/archive/$archive/"
tar -c -C "$work/archive" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go=rX --mtime="@$SOURCE_DATE_EPOCH" -f - "$archive" | gzip -9 -n > "$out/$archive.tar.gz"

cd "$out"
sha256sum -- *.deb "$archive.tar.gz"
