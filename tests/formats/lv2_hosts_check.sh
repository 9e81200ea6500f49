#!/usr/bin/env bash
# Two plain LV2 hosts from Debian render the LV2 with its parameters set through their control
# ports, with no helper library, and must give the VST3's samples to the bit (tarvell-render
# through the VST3 bundle): lv2file (-p symbol:value; it offers urid:map and nothing else) and
# ecasound (the control inputs' values in port order; it offers no feature at all and connects
# no event port).
#   lv2_hosts_check.sh TARVELL_RENDER VST3_BUNDLE LV2_BUNDLE URI WORKDIR
set -euo pipefail
render=$1
vst3=$2
lv2=$(realpath "$3")
uri=$4
work=$5
wavtool=$(dirname "$0")/ardour/wavtool.py

for tool in lv2file ecasound; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool (package $tool) is not installed"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/lv2"
ln -s "$lv2" "$work/lv2/"
export LV2_PATH=$work/lv2

# The test signal 12 dB down, so that even full AMOUNT stays below full scale (both hosts clip
# their float output there).
python3 "$wavtool" make-input "$work/loud.wav" 48000 3
python3 "$wavtool" scale "$work/loud.wav" "$work/in.wav" 0.25
fail=0
# AMOUNT 50 % with Beat Detect on, and AMOUNT 100 % with it off.
for setting in "0.5 on" "1 off"; do
    read -r amount beat <<< "$setting"
    beat_value=$([[ $beat == on ]] && echo 1 || echo 0)
    expected=$work/vst3-$amount-$beat.wav
    "$render" --plugin "$vst3" --amount "$amount" --beat "$beat" "$work/in.wav" "$expected" > /dev/null
    python3 "$wavtool" differs "$work/in.wav" "$expected" 0.001 > /dev/null ||
        { echo "FAIL: the VST3 render at AMOUNT $amount does not change the audio"; fail=1; }

    lv2file -i "$work/in.wav" -o "$work/lv2file.wav" -p "dbMain:$amount" -p "dbBeat:$beat_value" "$uri" \
        > "$work/lv2file.log" 2>&1 || { echo "FAIL: lv2file"; cat "$work/lv2file.log"; fail=1; }
    # ecasound's parameters: the latency output, free wheeling, the host's bypass, then the
    # plug-in's three parameters.
    ecasound -q -f:f32_le,2,48000 -i "$work/in.wav" -elv2:"$uri",0,0,1,1,"$beat_value","$amount" \
        -o "$work/ecasound.wav" > "$work/ecasound.log" 2>&1 || { echo "FAIL: ecasound"; cat "$work/ecasound.log"; fail=1; }

    for host in lv2file ecasound; do
        if python3 "$wavtool" compare "$expected" "$work/$host.wav" 0 > "$work/$host-compare.log" 2>&1; then
            echo "ok: $host at AMOUNT $amount, Beat Detect $beat: the VST3's samples to the bit"
        else
            echo "FAIL: $host at AMOUNT $amount, Beat Detect $beat differs from the VST3:"
            cat "$work/$host-compare.log"
            fail=1
        fi
    done
done
exit $fail
