#!/usr/bin/env bash
# cmake --install from BUILD_DIR: the user's folders by default, Debian's layout under a prefix,
# DESTDIR staging for packagers, and a reinstall that replaces a bundle whole.
#   install_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"
failures=0

expect_file() {
    if [[ -f "$1" ]]; then echo "ok: $1"; else echo "FAIL: missing $1"; failures=$((failures + 1)); fi
}
expect_none() {
    if [[ ! -e "$1" ]]; then echo "ok: no $1"; else echo "FAIL: unexpected $1"; failures=$((failures + 1)); fi
}
expect_layout() { # ROOT_OF_VST3 ROOT_OF_LV2 BIN_DIR
    expect_file "$1/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so"
    expect_file "$1/Tarvell.vst3/Contents/Resources/moduleinfo.json"
    expect_file "$2/Tarvell.lv2/libTarvell.so"
    expect_file "$2/Tarvell.lv2/manifest.ttl"
    expect_file "$2/Tarvell.lv2/dsp.ttl"
    expect_file "$3/Tarvell"
    [[ -x "$3/Tarvell" ]] || { echo "FAIL: $3/Tarvell is not executable"; failures=$((failures + 1)); }
}

echo "== default prefix: the user's own folders"
home=$work/home
mkdir -p "$home/.vst3/Tarvell.vst3" "$home/.lv2/Tarvell.lv2"
touch "$home/.vst3/Tarvell.vst3/left-from-an-old-build" "$home/.lv2/Tarvell.lv2/left-from-an-old-build"
HOME=$home cmake --install "$build" --prefix /usr/local > "$work/user.log"
expect_layout "$home/.vst3" "$home/.lv2" "$home/.local/bin"
expect_file "$home/.local/share/applications/tarvell.desktop"
grep -q "^Exec=$home/.local/bin/Tarvell$" "$home/.local/share/applications/tarvell.desktop" ||
    { echo "FAIL: the desktop entry does not start the installed program"; failures=$((failures + 1)); }
expect_none "$home/.vst3/Tarvell.vst3/left-from-an-old-build"
expect_none "$home/.lv2/Tarvell.lv2/left-from-an-old-build"

echo "== a prefix: Debian's layout under it"
HOME=$work/untouched cmake --install "$build" --prefix "$work/usr" > "$work/system.log"
expect_layout "$work/usr/lib/vst3" "$work/usr/lib/lv2" "$work/usr/bin"
expect_file "$work/usr/share/applications/tarvell.desktop"
expect_none "$work/untouched"

echo "== DESTDIR staging for a package"
DESTDIR=$work/stage HOME=$work/untouched cmake --install "$build" --prefix /usr > "$work/stage.log"
expect_layout "$work/stage/usr/lib/vst3" "$work/stage/usr/lib/lv2" "$work/stage/usr/bin"
expect_none "$work/untouched"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
exit $((failures == 0 ? 0 : 1))
