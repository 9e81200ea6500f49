#!/usr/bin/env bash
# The LV2 bundle as an LV2 host's discovery library (lilv) reads it, and as the LV2 validator
# judges it.
#   lv2_check.sh LV2_BUNDLE URI
set -euo pipefail
bundle=$(realpath "$1")
uri=$2
for tool in lv2ls:lilv-utils lv2info:lilv-utils lv2_validate:lv2-dev sord_validate:sordi; do
    if ! command -v "${tool%%:*}" > /dev/null; then
        echo "FAIL: ${tool%%:*} (package ${tool#*:}) is not installed"
        exit 1
    fi
done
# The bundle beside the LV2 core bundle (lv2-dev), so that lilv knows the plug-in classes.
lv2_dir=$(mktemp -d)
trap 'rm -rf "$lv2_dir"' EXIT
ln -s "$bundle" "$lv2_dir/"
ln -s /usr/lib/lv2/core.lv2 "$lv2_dir/"
export LV2_PATH=$lv2_dir

grep -qx "$uri" <<< "$(lv2ls)" || { echo "FAIL: lv2ls does not list $uri"; lv2ls; exit 1; }
info=$(lv2info "$uri")
echo "$info"
fail=0
check() {
    if grep -qE -- "$1" <<< "$info"; then echo "ok: $2"; else echo "FAIL: $2"; fail=1; fi
}
check "^\s+Name:\s+Tarvell$" "named Tarvell"
check "^\s+Author:\s+KESTO-AUDIO$" "by KESTO-AUDIO"
check "^\s+Author Email:\s+mailto:" "the maker's address is a mailto: IRI"
check "^\s+Binary:\s+file://$lv2_dir/$(basename "$bundle")/libTarvell.so$" "the binary is in the bundle"
check "^\s+Class:\s+(Dynamics|EQ) Plugin$" "classed as a dynamics or EQ plug-in"
[[ $(grep -c "lv2core#AudioPort" <<< "$info") -eq 4 ]] && echo "ok: four audio ports" ||
    { echo "FAIL: not four audio ports"; fail=1; }
# Each parameter once, as a control input port named by its ID, with its range and default: what
# hosts that know only control ports (and their generic panels) show and automate.
ports=$(awk '/^\tPort [0-9]+:/ { if (block) print block; block = "" } { block = block " " $0 } END { print block }' <<< "$info")
for expected in "dbEnable Enable 0.000000 1.000000 1.000000 toggled" \
                "dbBeat Beat 0.000000 1.000000 0.000000 toggled" \
                "dbMain Amount 0.000000 1.000000 0.700000 -"; do
    read -r symbol name minimum maximum default property <<< "$expected"
    port=$(grep -E "Symbol:[[:space:]]+$symbol[[:space:]]" <<< "$ports" || true)
    if grep -q "lv2core#ControlPort" <<< "$port" && grep -q "lv2core#InputPort" <<< "$port" &&
        grep -qE "Name:\s+$name\s+Minimum:\s+$minimum\s+Maximum:\s+$maximum\s+Default:\s+$default" <<< "$port" &&
        { [[ $property == - ]] || grep -q "lv2core#$property" <<< "$port"; }; then
        echo "ok: control port $symbol"
    else
        echo "FAIL: control port $symbol: $port"
        fail=1
    fi
done
grep -q "patch:writable\|lv2:Parameter" "$bundle/dsp.ttl" &&
    { echo "FAIL: a parameter is also described as a patch parameter"; fail=1; } || echo "ok: no patch parameters"
# Hosts that offer no feature at all (ecasound) can load it: nothing is required.
grep -q "Required Features" <<< "$info" && { echo "FAIL: a feature is required"; fail=1; } || echo "ok: no required feature"
# No preset with an empty name in a host's list. lv2info prints its Presets header either way,
# then one line per preset (a tab, spaces and the preset's name, which may be empty) and an
# empty line.
presets=$(awk '/^\tPresets:/ { inside = 1; next } inside && $0 == "" { inside = 0 } inside { n++ } END { print n + 0 }' \
    <<< "$info")
((presets == 0)) && echo "ok: no presets" || { echo "FAIL: $presets presets listed"; fail=1; }
grep -qP '^\ta lv2:Plugin , lv2:EQPlugin , lv2:DynamicsPlugin , doap:Project ;$' "$bundle/dsp.ttl" &&
    echo "ok: an EQ and dynamics plug-in, a doap:Project" || { echo "FAIL: classes in dsp.ttl"; fail=1; }
description=$(sed -n 's/^\tdoap:description "\(.*\)" ;$/\1/p' "$bundle/dsp.ttl")
[[ -n $description && $description != Tarvell ]] && echo "ok: described as \"$description\"" ||
    { echo "FAIL: the description is \"$description\""; fail=1; }

# The LV2 validator against the installed LV2 vocabularies: no error, no warning.
validation=$(cd "$bundle" && lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1) && validated=1 || validated=0
echo "$validation"
if ((validated)) && grep -q "^Found 0 errors" <<< "$validation" && ! grep -qE "^(error|warning):" <<< "$validation"; then
    echo "ok: lv2_validate reports no error"
else
    echo "FAIL: lv2_validate"
    fail=1
fi

# The plug-in's binary carries the engine alone: it needs the C and C++ runtime libraries and
# nothing else (no framework, no X11, no graphics); the window is a binary of its own.
needed=$(readelf -d "$bundle/libTarvell.so" | sed -n 's/.*Shared library: \[\(.*\)\]$/\1/p')
others=$(grep -vE '^(libc|libm|libstdc\+\+|libgcc_s)\.so\.[0-9]+$' <<< "$needed" || true)
[[ -n $needed && -z $others ]] && echo "ok: the plug-in needs only the C and C++ runtimes" ||
    { echo "FAIL: the plug-in's binary needs $(tr '\n' ' ' <<< "$others")"; fail=1; }
grep -q "instance-access" "$bundle"/*.ttl && { echo "FAIL: the window asks for instance access"; fail=1; } ||
    echo "ok: the window reaches the plug-in only through its ports"

# The framework's fallback would make the bare name the URI; ours is a real https URI.
[[ $uri == https://* ]] || { echo "FAIL: $uri is not an https URI"; fail=1; }
exit $fail
