#!/usr/bin/env bash
# Renders a test file through Tarvell inside a real DAW (Ardour 7, headless, dummy audio backend),
# once through the installed VST3 and once through the installed LV2, and checks both against
# tarvell-render's output for the same settings.
#
#   run.sh BUILD_DIR TARVELL_RENDER WORK_DIR
#
# Exit 77 (skipped) when Ardour is not installed, unless TARVELL_REQUIRE_ARDOUR is set.
set -euo pipefail

build_dir=$(realpath "$1")
render_tool=$(realpath "$2")
work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)

rate=48000
seconds=3
amount=0.35
beat=1
tolerance=1e-6
vst3_class=56535445736C6774617276656C6C0000

if ! command -v ardour7-lua > /dev/null || [[ ! -x /usr/lib/ardour7/ardour-vst3-scanner ]]; then
    if [[ -n "${TARVELL_REQUIRE_ARDOUR:-}" ]]; then
        echo "FAIL: Ardour 7 (package ardour) is not installed"
        exit 1
    fi
    echo "SKIP: Ardour 7 (package ardour) is not installed"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Each host invocation gets a time limit: a hung DAW must fail the test, not stall the run.
host() {
    timeout --kill-after=10 300 "$@"
}

# One ardour7-lua invocation; its log goes to LOG. It counts as done only when the script printed
# MARKER and Ardour then ended cleanly, the session closed and the plug-in destroyed: a crash
# anywhere, before or after the work, is no success.
#
# This Ardour aborts on its own now and then with a corrupted heap (in the export, or while
# closing the session): 2 runs in 8 of this very render with no plug-in in the session at all
# ("free(): invalid next size", "munmap_chunk(): invalid pointer"), and more often on a loaded
# machine (three in a row seen on two busy cores, each after the render was done). So an abort by
# a signal is played again, at most five times in all; each failed attempt is printed, and a
# plug-in that crashes the host every time, or fails any other way, fails the test.
run_lua() {
    local log=$1 marker=$2
    shift 2
    local attempt rc
    for attempt in 1 2 3 4 5; do
        rc=0
        # The setup creates its session: an attempt starts without what an earlier one left.
        [[ $marker != "setup done" ]] || rm -rf "${TARVELL_SESSION_DIR:?}"
        host ardour7-lua "$@" > "$log" 2>&1 || rc=$?
        if grep -q "^$marker\$" "$log" && ((rc == 0)); then
            ((attempt == 1)) || echo "note: attempt $attempt ran cleanly, after Ardour aborted before"
            return 0
        fi
        cat "$log"
        echo "attempt $attempt: ardour7-lua exited with $rc$(grep -q "^$marker\$" "$log" && echo ", after printing '$marker'")"
        ((rc > 128 && rc != 137)) || return 1
    done
    return 1
}

echo "== Installing into $work/prefix"
cmake --install "$build_dir" --prefix "$work/prefix" > install.log
vst3_dir=$work/prefix/lib/vst3
lv2_dir=$work/prefix/lib/lv2
lv2_uri=$(sed -n 's/^<\(https:[^>]*\)>$/\1/p' "$lv2_dir/Tarvell.lv2/manifest.ttl" | head -n 1)
[[ -n "$lv2_uri" ]] || { echo "FAIL: no plug-in URI in the installed LV2 manifest"; exit 1; }

echo "== Reference: tarvell-render, AMOUNT $amount, Beat Detect $beat"
python3 "$here/wavtool.py" make-input input.wav "$rate" "$seconds"
frames=$(python3 -c "import sys; sys.path.insert(0, '$here'); import wavtool; print(len(wavtool.read_wav('input.wav')[1][0]))")
beat_word=$([[ $beat == 1 ]] && echo on || echo off)
# In a DAW the plug-in has been running on silence before the export starts, so its detector
# meets the first attack with an envelope settled on silence rather than freshly cleared (the
# two differ by about 1e-7 around the first hit). The reference gets the same lead-in.
python3 "$here/wavtool.py" pad input.wav padded.wav 1
"$render_tool" --plugin "$vst3_dir/Tarvell.vst3" --amount "$amount" --beat "$beat_word" padded.wav padded-out.wav
python3 "$here/wavtool.py" trim padded-out.wav reference.wav 1
# The settings must matter, or the comparisons below prove nothing.
python3 "$here/wavtool.py" differs input.wav reference.wav 1e-3

render_in_ardour() {
    local format=$1 plugin_id=$2
    local dir=$work/$format
    mkdir -p "$dir/home"
    echo "== Ardour, $format"

    # A fresh configuration and plug-in cache for every run: nothing from an earlier run or
    # from the user's own Ardour may leak in.
    export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
    export VST3_PATH=$vst3_dir LV2_PATH=$lv2_dir
    export ARDOUR_EXPORT_FORMATS_PATH=$here/export

    if [[ $format == VST3 ]]; then
        # The headless session tool only reads the scan cache; the scanner fills it. It exits 0
        # even when the module fails to load, so its words are what counts.
        LD_LIBRARY_PATH=/usr/lib/ardour7 host /usr/lib/ardour7/ardour-vst3-scanner -f \
            "$vst3_dir/Tarvell.vst3" > "$dir/scan.log" 2>&1
        cat "$dir/scan.log"
        if ! grep -q "Found Plugin: Tarvell" "$dir/scan.log" || grep -qi "error" "$dir/scan.log"; then
            echo "FAIL: the VST3 scanner did not accept the bundle"
            return 1
        fi
    fi

    # Setup and render are separate invocations: the region is written into the saved session
    # in between, and the render starts from the state as saved, as reopening a project would.
    TARVELL_SESSION_DIR=$dir/render TARVELL_SESSION_NAME=render TARVELL_RATE=$rate \
        TARVELL_FORMAT=$format TARVELL_PLUGIN_ID=$plugin_id TARVELL_AMOUNT=$amount TARVELL_BEAT=$beat \
        run_lua "$dir/setup.log" "setup done" "$here/setup.lua" || {
        echo "FAIL: Ardour session setup ($format)"
        return 1
    }

    local audio=$dir/render/interchange/render/audiofiles
    mkdir -p "$audio"
    python3 "$here/wavtool.py" split input.wav "$audio" input > /dev/null
    python3 "$here/wavtool.py" add-region "$dir/render/render.ardour" "$rate" "$audio/input-0.wav" \
        "$audio/input-1.wav" > /dev/null

    TARVELL_SESSION_DIR=$dir/render TARVELL_SESSION_NAME=render TARVELL_EXPORT_DIR=$dir/export \
        TARVELL_FRAMES=$frames run_lua "$dir/render.log" "render done" "$here/render.lua" || {
        echo "FAIL: Ardour render ($format)"
        return 1
    }
    local out
    out=$(find "$dir/export" -name '*.wav' | head -n 1)
    [[ -n "$out" ]] || { cat "$dir/render.log"; echo "FAIL: Ardour wrote no file ($format)"; return 1; }
    python3 "$here/wavtool.py" compare reference.wav "$out" "$tolerance"
}

status=0
render_in_ardour VST3 "$vst3_class" || status=1
render_in_ardour LV2 "$lv2_uri" || status=1
exit $status
