#!/usr/bin/env bash
# Tarvell at rest beside a peer, in one run: each VST3 loaded in our dlopen host (one instance,
# active, nothing processing, as on a session with its transport stopped), with its editor open in
# the host's window and without, on an X server of this script's own. For each, over the stretch:
# the host process's CPU time, its threads' wake-ups, the X connections it opened, and the X
# server's CPU time. Runs interleave; the table gives medians.
#
#   benchmarks/at_rest.sh [--install-peer] [--build DIR] [--seconds N] [--rounds N]
#
# --install-peer  install the peer's Debian package first (zam-plugins; apt-get, sudo unless root)
# --build DIR     the build folder with tarvell_at_rest and the VST3 (default: build/test)
# --seconds N     the stretch measured (default: 20)
# --rounds N      runs of each case, interleaved (default: 3)
#
# Not part of the test command (it runs one short case as a smoke test). Nothing here touches the
# network except the package installation asked for.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
seconds=20
rounds=3
install=0
while (($#)); do
    case "$1" in
        --install-peer) install=1 ;;
        --build) build=$2; shift ;;
        --seconds) seconds=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        *) echo "usage: $0 [--install-peer] [--build DIR] [--seconds N] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done

if ((install)); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends zam-plugins xvfb
fi

program=$build/benchmarks/tarvell_at_rest
[[ -x $program ]] || program=$build/tarvell_at_rest
[[ -x $program ]] || { echo "no tarvell_at_rest in $build: build it first" >&2; exit 1; }
tarvell=$(find "$build" -path '*/VST3/Tarvell.vst3' -type d | head -1)
peer=/usr/lib/vst3/ZamDynamicEQ.vst3
[[ -d $tarvell ]] || { echo "no Tarvell.vst3 in $build" >&2; exit 1; }
[[ -d $peer ]] || { echo "no $peer: run with --install-peer" >&2; exit 1; }

# An X server of our own, so that its CPU time is the plug-ins' alone: not :0, which programs
# without DISPLAY fall back to (and would then bring their windows to ours).
work=$(mktemp -d)
number=50
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.1; done
[[ -e /tmp/.X11-unix/X$number ]] || { echo "the X server did not start" >&2; exit 1; }
export DISPLAY=:$number

export TARVELL_XSERVER_PID=$xvfb

for ((round = 1; round <= rounds; round++)); do
    for name in Tarvell peer; do
        bundle=$tarvell
        [[ $name == peer ]] && bundle=$peer
        for mode in no-editor editor; do
            echo "$name $mode $("$program" "$bundle" "$seconds" "$mode" 2> "$work/stderr")" | tee -a "$work/runs"
        done
    done
done

# Medians of each figure, per plug-in and mode.
echo
echo "At rest for ${seconds} s, medians of ${rounds} runs ($(nproc) cores, $(date -u +%Y-%m-%d)):"
echo
echo "| Plug-in | Editor | Host CPU (ms) | Wake-ups | X connections opened | X server CPU (ms) |"
echo "|---|---|---|---|---|---|"
for name in Tarvell peer; do
    label=Tarvell
    [[ $name == peer ]] && label="ZamDynamicEQ (zam-plugins)"
    for mode in no-editor editor; do
        median() {
            grep "^$name $mode " "$work/runs" | sed -n "s/.* $1=\([0-9.]*\).*/\1/p" | sort -n \
                | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
        }
        open=no
        [[ $mode == editor ]] && open=open
        echo "| $label | $open | $(median cpu_ms) | $(median wakeups) | $(median x_connections) | $(median server_cpu_ms) |"
    done
done
