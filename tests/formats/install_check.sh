#!/usr/bin/env bash
# cmake --install from BUILD_DIR: Debian's layout under whatever prefix is given, DESTDIR staging,
# nothing in the user's home unless asked for, a reinstall that replaces a bundle whole, --strip;
# and TARVELL_USER_INSTALL, which a fresh configure of SOURCE_DIR turns into the user's folders.
#   install_check.sh BUILD_DIR SOURCE_DIR APP_ID WORK_DIR
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
app_id=$3
work=$(realpath -m "$4")
rm -rf "$work"
mkdir -p "$work/home"
source "$(dirname "$0")/../support/checks.sh"

expect_file() {
    if [[ -f "$1" ]]; then echo "ok: $1"; else fail "missing $1"; fi
}
expect_none() {
    if [[ ! -e "$1" ]]; then echo "ok: no $1"; else fail "unexpected $1"; fi
}
expect_empty_home() {
    if [[ -z "$(ls -A "$work/home")" ]]; then echo "ok: nothing in HOME"; else fail "files in HOME: $(ls -A "$work/home")"; fi
}
# Everything the install rules put under PREFIX.
expect_layout() {
    local prefix=$1
    expect_file "$prefix/lib/vst3/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so"
    expect_file "$prefix/lib/vst3/Tarvell.vst3/Contents/Resources/moduleinfo.json"
    for f in libTarvell.so tarvell_ui.so manifest.ttl dsp.ttl ui.ttl; do expect_file "$prefix/lib/lv2/Tarvell.lv2/$f"; done
    for program in Tarvell tarvell-render; do
        expect_file "$prefix/bin/$program"
        [[ -x "$prefix/bin/$program" ]] || fail "$prefix/bin/$program is not executable"
    done
    expect_file "$prefix/share/applications/$app_id.desktop"
    expect_file "$prefix/share/metainfo/$app_id.metainfo.xml"
    for size in 48 128 256; do expect_file "$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png"; done
    expect_file "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
    for page in Tarvell tarvell-render; do expect_file "$prefix/share/man/man1/$page.1.gz"; done
    expect_file "$prefix/share/doc/tarvell/copyright"
    expect_file "$prefix/share/doc/tarvell/changelog.gz"
    grep -qx "Exec=Tarvell" "$prefix/share/applications/$app_id.desktop" ||
        fail "the desktop entry does not start Tarvell from PATH"
}
has_symbols() {
    # Read whole: grep -q would stop reading early, and under pipefail a SIGPIPE fails the check.
    [[ $(readelf -S "$1") == *" .symtab "* ]]
}

echo "== a prefix: Debian's layout under it, nothing in HOME"
HOME=$work/home cmake --install "$build" --prefix "$work/usr" > "$work/prefix.log"
expect_layout "$work/usr"
expect_empty_home
has_symbols "$work/usr/lib/lv2/Tarvell.lv2/libTarvell.so" || fail "a plain install stripped the LV2 module"

echo "== the default prefix (/usr/local), staged: still the prefix, never HOME"
DESTDIR=$work/stage-local HOME=$work/home cmake --install "$build" --prefix /usr/local > "$work/local.log"
expect_layout "$work/stage-local/usr/local"
expect_empty_home

echo "== DESTDIR staging for a package, stripped"
DESTDIR=$work/stage HOME=$work/home cmake --install "$build" --prefix /usr --strip > "$work/stage.log"
expect_layout "$work/stage/usr"
expect_empty_home
for module in "$work/stage/usr/lib/vst3/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so" \
    "$work/stage/usr/lib/lv2/Tarvell.lv2/libTarvell.so" "$work/stage/usr/lib/lv2/Tarvell.lv2/tarvell_ui.so" \
    "$work/stage/usr/bin/Tarvell"; do
    has_symbols "$module" && fail "$module is not stripped" || echo "ok: $module is stripped"
done

echo "== a reinstall replaces each bundle whole"
touch "$work/usr/lib/vst3/Tarvell.vst3/left-from-an-old-build" "$work/usr/lib/lv2/Tarvell.lv2/left-from-an-old-build"
HOME=$work/home cmake --install "$build" --prefix "$work/usr" > "$work/reinstall.log"
expect_none "$work/usr/lib/vst3/Tarvell.vst3/left-from-an-old-build"
expect_none "$work/usr/lib/lv2/Tarvell.lv2/left-from-an-old-build"
expect_file "$work/usr/lib/vst3/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so"

echo "== TARVELL_USER_INSTALL: the user's own folders, whatever the prefix"
# Configured only (building it again would prove nothing more): the generated install script
# must send each file to the user's folders.
user_home=$work/user-home
mkdir -p "$user_home"
HOME=$user_home cmake -S "$source_dir" -B "$work/user-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARVELL_USER_INSTALL=ON -DTARVELL_BUILD_TESTS=OFF -DTARVELL_BUILD_BENCHMARKS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr > "$work/user-configure.log"
script=$(cat "$work/user-build/cmake_install.cmake")
for destination in "$user_home/.vst3" "$user_home/.lv2" "$user_home/.local/bin" \
    "$user_home/.local/share/applications" "$user_home/.local/share/icons/hicolor/48x48/apps" \
    "$user_home/.local/share/man/man1"; do
    grep -qF "DESTINATION \"$destination\"" <<< "$script" && echo "ok: installs into $destination" ||
        fail "nothing installs into $destination"
done
grep -qF 'DESTINATION "${CMAKE_INSTALL_PREFIX}' <<< "$script" && fail "something still installs under the prefix" ||
    echo "ok: nothing under the prefix"
grep -qx "Exec=$user_home/.local/bin/Tarvell" "$work/user-build/install/$app_id.desktop" &&
    echo "ok: the desktop entry names the program in ~/.local/bin" || fail "the user's desktop entry"

finish
