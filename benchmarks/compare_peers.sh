#!/usr/bin/env bash
# Tarvell beside Debian's dynamics plug-ins, in one host and one run: the same dense drum mix
# through each plug-in with tarvell-render, CPU time per stereo frame, the host's own cost
# (its block loop with no plug-in) subtracted, and each one's ratio to Tarvell's LV2.
#
#   benchmarks/compare_peers.sh [--install-peers] [--build DIR] [--seconds N] [--rounds N]
#
# --install-peers  install the peers' Debian packages first (apt-get; sudo unless root)
# --build DIR      the build folder with tarvell-render, tarvell-demo and both bundles
#                  (default: build/test, what the test command builds)
# --seconds N      length of the drum mix (default: 60)
# --rounds N       every plug-in runs this many times, interleaved; medians (default: 5)
#
# Not part of the test command. Each plug-in runs at its default settings, stereo in and
# out at 48 kHz in 512-frame blocks; a mono-only plug-in runs as two instances, one per
# channel, as hosts run it on a stereo track. Nothing here touches the network except the
# package installation asked for.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
seconds=60
rounds=5
install=0
while (($#)); do
    case "$1" in
        --install-peers) install=1 ;;
        --build) build=$2; shift ;;
        --seconds) seconds=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        *) echo "usage: $0 [--install-peers] [--build DIR] [--seconds N] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done

peer_packages=(lsp-plugins-lv2 calf-plugins zam-plugins x42-plugins)
if ((install)); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
        "${peer_packages[@]}"
fi

render=$build/tools/render/tarvell-render
demo=$build/tools/render/tarvell-demo
vst3=$build/Tarvell_artefacts/Release/VST3/Tarvell.vst3
lv2=$build/lv2/Tarvell.lv2
for needed in "$render" "$demo" "$vst3" "$lv2"; do
    if [[ ! -e $needed ]]; then
        echo "missing $needed: build first (bash tools/test.sh, or cmake --build $build)" >&2
        exit 1
    fi
done

# Name, then tarvell-render's arguments for it.
entries=(
    "host alone (pass-through)|--pass-through"
    "Tarvell (VST3)|--plugin $vst3"
    "Tarvell (LV2)|--lv2-bundle $lv2"
    "LSP Dynamic Processor Stereo|--lv2 http://lsp-plug.in/plugins/lv2/dyna_processor_stereo"
    "Calf Compressor|--lv2 http://calf.sourceforge.net/plugins/Compressor"
    "Calf Transient Designer|--lv2 http://calf.sourceforge.net/plugins/TransientDesigner"
    "ZamDynamicEQ (mono, two instances)|--lv2 urn:zamaudio:ZamDynamicEQ"
    "x42 darc (stereo)|--lv2 http://gareus.org/oss/lv2/darc#stereo"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: a Tarvell installed in ~/.lv2 would stand in for the build's bundle.
mkdir -p "$work/home"
"$demo" drummix "$work/mix.wav" "$seconds" >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
    for index in "${!entries[@]}"; do
        IFS='|' read -r name arguments <<<"${entries[$index]}"
        # shellcheck disable=SC2086 # the arguments are meant to split
        if output=$(HOME=$work/home "$render" $arguments --time "$work/mix.wav" "$work/out.wav" 2>&1); then
            ns=$(sed -n 's/.*ns per frame: \([0-9.]*\).*/\1/p' <<<"$output")
            echo "$index $ns" >>"$work/times"
        else
            echo "$index skipped" >>"$work/times"
            [[ $round == 1 ]] && echo "$name: not measured ($(tail -1 <<<"$output"))" >&2
        fi
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

names=()
for entry in "${entries[@]}"; do names+=("${entry%%|*}"); done
awk -v names="$(printf '%s\n' "${names[@]}")" -v frames_s="$seconds" -v rounds="$rounds" '
    BEGIN { count = split(names, name, "\n") }
    $2 != "skipped" { times[$1] = times[$1] " " $2 }
    function median(list,    values, n, i, j, t) {
        n = split(list, values, " ")
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
            if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n == 0 ? -1 : (n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2)
    }
    END {
        host = median(times[0])
        tarvell = median(times[2]) - host
        printf "\n%s s of a dense drum mix, 48 kHz stereo, 512-frame blocks; median of %s runs.\n", frames_s, rounds
        printf "Host pass-through: %.2f ns per frame, subtracted below.\n\n", host
        printf "| Plug-in | ns per stereo frame | ratio to Tarvell (LV2) |\n|---|---|---|\n"
        for (i = 2; i <= count; ++i) {
            if (times[i - 1] == "") { printf "| %s | not installed | |\n", name[i]; continue }
            ns = median(times[i - 1]) - host
            printf "| %s | %.1f | %.2f |\n", name[i], ns, ns / tarvell
        }
    }' "$work/times"
