#!/usr/bin/env bash
# The LV2 bundle as an LV2 host's discovery library (lilv) reads it.
#   lv2_check.sh LV2_BUNDLE URI
set -euo pipefail
bundle=$(realpath "$1")
uri=$2
for tool in lv2ls lv2info; do
    command -v $tool > /dev/null || { echo "FAIL: $tool (package lilv-utils) is not installed"; exit 1; }
done
export LV2_PATH=$(dirname "$bundle")

lv2ls | grep -qx "$uri" || { echo "FAIL: lv2ls does not list $uri"; lv2ls; exit 1; }
info=$(lv2info "$uri")
echo "$info"
fail=0
check() {
    if grep -qE -- "$1" <<< "$info"; then echo "ok: $2"; else echo "FAIL: $2"; fail=1; fi
}
check "^\s+Name:\s+Tarvell$" "named Tarvell"
check "^\s+Author:\s+KESTO-AUDIO$" "by KESTO-AUDIO"
check "^\s+Author Email:\s+mailto:" "the maker's address is a mailto: IRI"
check "^\s+Binary:\s+file://$bundle/libTarvell.so$" "the binary is in the bundle"
[[ $(grep -c "lv2core#AudioPort" <<< "$info") -eq 4 ]] && echo "ok: four audio ports" ||
    { echo "FAIL: not four audio ports"; fail=1; }
for p in dbEnable dbBeat dbMain; do
    grep -q "plug:$p" "$bundle/dsp.ttl" && echo "ok: parameter $p" || { echo "FAIL: no parameter $p"; fail=1; }
done
# The framework's fallback would make the bare name the URI; ours is a real https URI.
[[ $uri == https://* ]] || { echo "FAIL: $uri is not an https URI"; fail=1; }
exit $fail
