#!/usr/bin/env bash
# The portable archive: unpacked into a fresh HOME, its install.sh puts the formats into the user's
# own folders, where hosts find them and they load; --uninstall takes every file away again.
#   archive_check.sh ARCHIVE APP_ID PLUGIN_PROBE LV2_URI WORK_DIR
set -euo pipefail
archive=$(realpath "$1")
app_id=$2
probe=$(realpath "$3")
uri=$4
work=$(realpath -m "$5")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/home" "$work/unpacked"
export HOME=$work/home
unset LV2_PATH VST3_PATH

source "$here/../support/checks.sh"

[[ -f $archive ]] || { fail "no archive $archive"; finish; }
top=$(basename "$archive" .tar.gz)
# One folder named like the archive, nothing outside it, no absolute paths.
outside=$(tar -tzf "$archive" | grep -v "^$top/" || true)
[[ -z $outside ]] && ok "everything is inside $top/" || fail "entries outside $top/: $outside"

tar -xzf "$archive" -C "$work/unpacked"
sh "$work/unpacked/$top/install.sh" | tee "$work/install.log"

echo "== The user's folders"
for f in .vst3/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so .vst3/Tarvell.vst3/Contents/Resources/moduleinfo.json \
    .lv2/Tarvell.lv2/libTarvell.so .lv2/Tarvell.lv2/tarvell_ui.so .lv2/Tarvell.lv2/manifest.ttl .local/bin/Tarvell \
    .local/bin/tarvell-render \
    ".local/share/applications/$app_id.desktop" ".local/share/icons/hicolor/256x256/apps/$app_id.png" \
    .local/share/man/man1/tarvell-render.1.gz; do
    [[ -f $HOME/$f ]] && ok "~/$f" || fail "missing ~/$f"
done
[[ -x $HOME/.local/bin/Tarvell ]] && ok "Tarvell is executable" || fail "Tarvell is not executable"
grep -qx "Exec=$HOME/.local/bin/Tarvell" "$HOME/.local/share/applications/$app_id.desktop" &&
    ok "the menu entry starts ~/.local/bin/Tarvell" || fail "the menu entry's Exec line"

echo "== Loading from there"
"$probe" vst3 "$HOME/.vst3/Tarvell.vst3" && ok "VST3 from ~/.vst3" || fail "VST3 from ~/.vst3"
# lilv's default search path begins with ~/.lv2; only the user's folder here, so the test does not
# depend on what else the machine has installed.
export LV2_PATH=$HOME/.lv2
expect_lv2_found "$uri" "$HOME/.lv2/Tarvell.lv2/libTarvell.so" "$probe"
expect_default_render "$HOME/.local/bin/tarvell-render" "$work" "~/.vst3/Tarvell.vst3"

echo "== Installing again, then --uninstall"
touch "$HOME/.vst3/Tarvell.vst3/left-from-an-old-version"
sh "$work/unpacked/$top/install.sh" > /dev/null
[[ ! -e $HOME/.vst3/Tarvell.vst3/left-from-an-old-version ]] && ok "a reinstall replaces the bundle whole" ||
    fail "a file of the old bundle stayed"
sh "$work/unpacked/$top/install.sh" --uninstall
left=$(find "$HOME" -type f)
[[ -z $left ]] && ok "no file left in HOME" || fail "left in HOME: $left"

finish
