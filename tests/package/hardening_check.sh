#!/usr/bin/env bash
# Every ELF file in the Debian package is hardened as Debian's flags make it: hardening-check
# (devscripts) finds stack protection, fortified C library calls, read-only relocations and
# immediate binding, and position-independent code in the programs; any "no" fails. No file of
# the package names the folder it was built in.
#   hardening_check.sh DEB BUILD_DIR WORK_DIR
# Control flow integrity is not asked for: Debian 12 turns on no -fcf-protection, and its C
# run-time start files carry no IBT/SHSTK note, so nothing linked there has one (Debian's own
# /usr/bin/ls neither). Stack clash protection reads "unknown" without -fstack-clash-protection,
# which Debian 12's flags do not have either; only a "no" fails.
# Every compiler call of the package's build (its compile_commands.json) must have had the stack
# protector and fortification, so that a binary whose calls none can be checked (below) is
# still known to be built with them.
set -euo pipefail
deb=$(realpath "$1")
build_dir=$(realpath "$2")
work=$(realpath -m "$3")
source "$(dirname "$0")/../support/checks.sh"
rm -rf "$work"
mkdir -p "$work"
dpkg-deb -x "$deb" "$work/root"

# Binaries in which fortification has nothing to check, with the reason: hardening-check then
# finds only unchecked calls and says no.
nothing_to_fortify=(
    # The LV2's DSP library: its C library calls (memcpy, memset, strlen, ...) all take sizes known
    # only at run time.
    "/usr/lib/lv2/Tarvell.lv2/libTarvell.so"
)

is_elf() { [[ $(head -c 4 "$1" | od -An -c | tr -d ' ') == '177ELF' ]]; }

elves=0
while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    elves=$((elves + 1))
    name=${file#"$work/root"}
    # Exit status 1 is its verdict; the lines say which check failed, and "(ignored)" marks a
    # check that does not apply (position independence for a shared library).
    hardening-check --nocfprotection "$file" > "$work/report" 2>&1 || true
    if ! grep -q '^ Immediate binding:' "$work/report"; then
        cat "$work/report"
        fail "$name: hardening-check did not run"
        continue
    fi
    bad=$(grep ': no' "$work/report" | grep -v '(ignored)$' || true)
    if [[ " ${nothing_to_fortify[*]} " == *" $name "* ]]; then
        bad=$(grep -v '^ Fortify Source functions: no, only unprotected functions found!$' <<< "$bad" || true)
    fi
    if [[ -z $bad ]]; then
        ok "$name: $(grep -c ': yes' "$work/report") checks yes"
    else
        fail "$name:$(tr -s ' ' <<< "$bad" | tr '\n' ';')"
    fi
done < <(find "$work/root" -type f -print0 | sort -z)
# The VST3, the LV2 and its window, and the two programs at least.
((elves >= 5)) && ok "$elves ELF files checked" || fail "only $elves ELF files in the package"

commands=$(find "$build_dir" -path '*/obj-*/compile_commands.json' | head -n 1)
if [[ -z $commands ]]; then
    fail "no compile_commands.json in $build_dir"
else
    python3 - "$commands" << 'PY' && ok "every compiler call with -fstack-protector-strong and -D_FORTIFY_SOURCE=2" ||
import json, sys
calls = json.load(open(sys.argv[1]))
bare = [c["file"] for c in calls if not all(f in c["command"].split() for f in ("-fstack-protector-strong", "-D_FORTIFY_SOURCE=2"))]
print(f"{len(calls)} compiler calls, {len(bare)} without the flags", *bare[:10], sep="\n  ")
sys.exit(1 if bare or not calls else 0)
PY
        fail "compiler calls without the hardening flags"
fi

# -ffile-prefix-map leaves no path of the build folder in any file.
named=$(grep -rlF "$build_dir" "$work/root" || true)
[[ -z $named ]] && ok "no file names $build_dir" || fail "files naming the build folder: $named"
finish
