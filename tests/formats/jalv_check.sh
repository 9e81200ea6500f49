#!/usr/bin/env bash
# The LV2 in jalv, the LV2 reference host, on a JACK server of its own (dummy driver) and the
# X server this test runs on:
# - the console lists the three parameters with their defaults right after loading, and sets them;
# - the plug-in hears the ports jalv sets: a metronome (jack_metro) through jalv, recorded with
#   its input (jack_rec), comes out bit for bit with power off and changed with AMOUNT at 1;
# - in the GTK window at desktop scale 2 (a settings daemon publishing it, as GNOME does), the
#   plug-in's window is the panel at 720 x 1160 and fills the place the host gives it.
#   jalv_check.sh LV2_BUNDLE URI WORKDIR
set -euo pipefail
lv2=$(realpath "$1")
uri=$2
work=$3

for tool in jalv:jalv jalv.gtk3:jalv jackd:jackd2 jack_metro:jackd2 jack_rec:jackd2 jack_transport:jackd2 \
    xsettingsd:xsettingsd xwininfo:x11-utils; do
    command -v "${tool%%:*}" > /dev/null || { echo "FAIL: ${tool%%:*} (package ${tool#*:}) is not installed"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/lv2"
ln -s "$lv2" "$work/lv2/"
export LV2_PATH=$work/lv2
# shellcheck source=tests/support/jack_server.sh
source "$(dirname "$0")/../support/jack_server.sh"
start_jack_server "tarvell-test-$$" "$work/jackd.log"

fail=0
# jalv's console ends at the end of its input, with exit code 0; a crash or a hang fails.
status=0
console=$(printf 'controls\nset dbEnable 0\nset dbBeat 1\nset dbMain 0.2\ncontrols\n' | timeout 30 jalv "$uri" 2>&1) ||
    status=$?
echo "$console" > "$work/console.log"
if ((status != 0)); then
    echo "FAIL: jalv's console ended with exit code $status:"
    echo "$console"
    fail=1
fi
for expected in "dbEnable = 1.000000" "dbBeat = 0.000000" "dbMain = 0.700000" \
                "dbEnable = 0.000000" "dbBeat = 1.000000" "dbMain = 0.200000"; do
    grep -qF "$expected" <<< "$console" && echo "ok: console shows $expected" ||
        { echo "FAIL: the console does not show $expected:"; echo "$console"; fail=1; }
done

# The metronome plays only while the transport rolls, so every port is connected before the first
# click reaches the recording.
jack_metro --name metro --transport --bpm 240 --frequency 2000 --amplitude 0.5 --duration 20 \
    > "$work/metro.log" 2>&1 &
pids+=($!)
# Whether PORT is connected to a port whose name contains TEXT (PORT itself counts: it exists).
connected() { jack_lsp -c "$1" 2> /dev/null | grep -qF "$2"; }
# Runs jalv with the control options given (-c SYMBOL=VALUE ...) on the metronome for 2 s and
# records the metronome and jalv's two outputs into NAME.wav; jalv must end with exit code 0.
record_through_jalv() {
    local name=$1 status=0 jalv_status=0 jalv_pid rec_pid console_fd
    shift
    mkfifo "$work/$name.stdin"
    jalv -x -n fx "$@" "$uri" < "$work/$name.stdin" > "$work/$name-jalv.log" 2>&1 &
    jalv_pid=$!
    # jalv's console stays open until this test closes its input.
    exec {console_fd}> "$work/$name.stdin"
    if wait_for connected fx:audio_out_2 fx:audio_out_2 && wait_for connected metro:240_bpm metro:240_bpm; then
        jack_connect metro:240_bpm fx:audio_in_1 && jack_connect metro:240_bpm fx:audio_in_2
        timeout 30 jack_rec -f "$work/$name.wav" -d 2 -b 32 metro:240_bpm fx:audio_out_1 fx:audio_out_2 \
            > "$work/$name-rec.log" 2>&1 &
        rec_pid=$!
        if wait_for connected fx:audio_out_1 jackrec: && wait_for connected fx:audio_out_2 jackrec: &&
            wait_for connected metro:240_bpm jackrec:; then
            printf 'locate 0\nplay\nquit\n' | jack_transport > /dev/null
            wait "$rec_pid" || status=$?
            printf 'stop\nquit\n' | jack_transport > /dev/null
        else
            echo "FAIL: jack_rec did not connect to its ports"
            status=1
        fi
    else
        echo "FAIL: jalv or the metronome did not show its ports"
        status=1
    fi
    exec {console_fd}>&-
    wait "$jalv_pid" || jalv_status=$?
    if ((jalv_status != 0)); then
        echo "FAIL: jalv $* ended with exit code $jalv_status:"
        cat "$work/$name-jalv.log"
        status=1
    fi
    return $status
}
# Checks NAME.wav: the metronome is in it, and jalv's outputs are the metronome bit for bit
# (same) or not (differs).
check_recording() {
    python3 - "$work/$1.wav" "$2" "$(dirname "${BASH_SOURCE[0]}")/ardour" << 'PYTHON'
import sys
sys.path.insert(0, sys.argv[3])
import wavtool
_, (metronome, left, right) = wavtool.read_wav(sys.argv[1])
if max(abs(v) for v in metronome) < 0.25:
    sys.exit("no metronome clicks in the recording")
for name, output in (("left", left), ("right", right)):
    same = output == metronome
    if same != (sys.argv[2] == "same"):
        sys.exit(f"jalv's {name} output is {'' if same else 'not '}the metronome bit for bit")
PYTHON
}
for run in "power-off same -c dbEnable=0" "amount-1 differs -c dbEnable=1 -c dbMain=1"; do
    read -r name expect options <<< "$run"
    # shellcheck disable=SC2086 # the options are words
    if record_through_jalv "$name" $options && check_recording "$name" "$expect"; then
        echo "ok: jalv $options: its output is $([[ $expect == same ]] && echo "its input bit for bit" || echo "changed")"
    else
        echo "FAIL: the metronome through jalv $options (recording in $work/$name.wav)"
        fail=1
    fi
done

printf 'Gdk/WindowScalingFactor 2\n' > "$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" > "$work/xsettingsd.log" 2>&1 &
pids+=($!)
# Published once the daemon owns the settings selection, its last step (its log says so).
xsettings_up() { grep -q "Took ownership of selection _XSETTINGS_S0" "$work/xsettingsd.log"; }
wait_for xsettings_up || { echo "FAIL: the settings daemon did not start"; cat "$work/xsettingsd.log"; exit 1; }
jalv.gtk3 "$uri" > "$work/jalv-gtk.log" 2>&1 &
pids+=($!)
# The host's window and, in it, the plug-in's: the window that shows 720x1160 pixels.
panel_shown() {
    xwininfo -root -tree > "$work/tree.txt" 2> /dev/null && grep -q '"Tarvell": ("jalv.gtk3"' "$work/tree.txt" &&
        grep -qE '\(has no name\): \(\)  720x1160\+0\+0' "$work/tree.txt"
}
if wait_for panel_shown; then
    window=$(grep -oE '"Tarvell": \("jalv.gtk3" "Jalv.gtk3"\)  [0-9]+x[0-9]+' "$work/tree.txt" | grep -oE '[0-9]+x[0-9]+$')
    width=${window%x*}
    height=${window#*x}
    # The host adds its menu bar above the plug-in, nothing beside it.
    if ((width == 720 && height > 1160 && height < 1300)); then
        echo "ok: at desktop scale 2 the panel (720x1160) fills jalv's window ($window)"
    else
        echo "FAIL: jalv's window is $window around the 720x1160 panel"
        fail=1
    fi
else
    echo "FAIL: no 720x1160 plug-in window in jalv's GTK window at desktop scale 2:"
    cat "$work/tree.txt" "$work/jalv-gtk.log"
    fail=1
fi
exit $fail
