#!/bin/sh
# Installs Tarvell from this folder into your own folders, where Linux hosts look first:
#   ~/.vst3/Tarvell.vst3        the VST3 plug-in
#   ~/.lv2/Tarvell.lv2          the LV2 plug-in
#   ~/.local/bin                the standalone program Tarvell, and tarvell-render
#   ~/.local/share              menu entry, icons, AppStream metadata, manual pages, documents
#
#   sh install.sh               install, replacing an earlier install of these files
#   sh install.sh --uninstall   remove them again
set -eu

here=$(cd "$(dirname "$0")" && pwd)
: "${HOME:?HOME is not set}"
vst3="$HOME/.vst3"
lv2="$HOME/.lv2"
bin="$HOME/.local/bin"
share="$HOME/.local/share"

# The files under share/ and bin/, relative to those folders.
listed() {
    (cd "$here/$1" && find . -type f | sed 's|^\./||')
}

uninstall() {
    rm -rf "$vst3/Tarvell.vst3" "$lv2/Tarvell.lv2"
    for f in $(listed bin); do rm -f "$bin/$f"; done
    for f in $(listed share); do rm -f "$share/$f"; done
}

case "${1:-}" in
--uninstall)
    uninstall
    echo "Tarvell removed from $vst3, $lv2, $bin and $share"
    exit 0
    ;;
"") ;;
*)
    echo "usage: sh install.sh [--uninstall]" >&2
    exit 2
    ;;
esac

# A bundle is replaced whole: no file of an earlier version stays inside it.
uninstall
mkdir -p "$vst3" "$lv2" "$bin" "$share"
cp -R "$here/lib/vst3/Tarvell.vst3" "$vst3/"
cp -R "$here/lib/lv2/Tarvell.lv2" "$lv2/"
for f in $(listed bin); do cp "$here/bin/$f" "$bin/$f"; done
for f in $(listed share); do
    mkdir -p "$(dirname "$share/$f")"
    cp "$here/share/$f" "$share/$f"
done

# ~/.local/bin is on PATH only where the login shell found it: the menu entry names the program.
for entry in "$share"/applications/*.desktop; do
    [ -f "$entry" ] || continue
    escaped=$(printf '%s\n' "$bin/Tarvell" | sed 's/[\\|&]/\\&/g')
    sed "s|^Exec=Tarvell\$|Exec=$escaped|" "$entry" > "$entry.new"
    mv "$entry.new" "$entry"
done

echo "Tarvell installed:"
echo "  VST3        $vst3/Tarvell.vst3"
echo "  LV2         $lv2/Tarvell.lv2"
echo "  Standalone  $bin/Tarvell (menu entry in $share/applications)"
echo "  Renderer    $bin/tarvell-render"
