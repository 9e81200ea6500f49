#!/usr/bin/env bash
# Every ELF shared object in the plug-in bundles exports exactly the entry points of its kind,
# read from its dynamic symbol table (readelf --dyn-syms; defined symbols only, the undefined
# ones are what it imports): nothing of the framework or the standard library is visible.
#   exports_check.sh BUNDLE...          bundles as built (Tarvell.vst3, Tarvell.lv2)
#   exports_check.sh --deb DEB WORK_DIR the bundles of a Debian package, unpacked into WORK_DIR
set -euo pipefail
source "$(dirname "$0")/../support/checks.sh"

# Each shared object by its path from the folder that holds its bundle (a glob), with the symbols
# it must export, no more and no fewer. A new binary in a bundle needs a line here.
exports=(
    "*.vst3/Contents/*-linux/*.so|GetPluginFactory ModuleEntry ModuleExit"
    "*.lv2/libTarvell.so|lv2_descriptor"
    "*.lv2/tarvell_ui.so|lv2ui_descriptor"
)

if [[ ${1:-} == --deb ]]; then
    deb=$(realpath "$2")
    work=$(realpath -m "$3")
    rm -rf "$work"
    mkdir -p "$work"
    dpkg-deb -x "$deb" "$work"
    set -- "$work"/usr/lib/vst3/*.vst3 "$work"/usr/lib/lv2/*.lv2
fi

is_elf() { [[ $(head -c 4 "$1" | od -An -c | tr -d ' ') == '177ELF' ]]; }

checked=0
for bundle in "$@"; do
    [[ -d $bundle ]] || { fail "no bundle $bundle"; continue; }
    bundle=$(realpath "$bundle")
    while IFS= read -r -d '' file; do
        is_elf "$file" || continue
        relative=$(basename "$bundle")${file#"$bundle"}
        expected=
        for line in "${exports[@]}"; do
            # shellcheck disable=SC2053 # the table's first field is a glob
            [[ $relative == ${line%%|*} ]] && expected=${line#*|}
        done
        if [[ -z $expected ]]; then
            fail "$relative: no line for it in the table of exports"
            continue
        fi
        # Fields: Num Value Size Type Bind Vis Ndx Name; a version, if any, follows the name.
        actual=$(readelf --dyn-syms -W "$file" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $4 != "SECTION" && $8 != "" {
            sub(/@.*/, "", $8); print $8 }' | sort -u | tr '\n' ' ')
        actual=${actual% }
        wanted=$(tr ' ' '\n' <<< "$expected" | sort -u | tr '\n' ' ')
        wanted=${wanted% }
        if [[ $actual == "$wanted" ]]; then
            ok "$relative exports $actual"
        else
            extra=$(comm -13 <(tr ' ' '\n' <<< "$wanted") <(tr ' ' '\n' <<< "$actual") | head -n 20 | tr '\n' ' ')
            missing=$(comm -23 <(tr ' ' '\n' <<< "$wanted") <(tr ' ' '\n' <<< "$actual") | tr '\n' ' ')
            count=$(wc -w <<< "$actual")
            fail "$relative exports $count symbols; missing: ${missing:-none}; not entry points: ${extra:-none}"
        fi
        checked=$((checked + 1))
    done < <(find "$bundle" -type f -print0 | sort -z)
done
((checked > 0)) || fail "no shared object found in: $*"
finish
