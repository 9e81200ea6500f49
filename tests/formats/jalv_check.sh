#!/usr/bin/env bash
# The LV2 in jalv, the LV2 reference host, on a JACK server of its own (dummy driver) and the
# X server this test runs on:
# - the console lists the three parameters with their defaults right after loading, and sets them;
# - in the GTK window at desktop scale 2 (a settings daemon publishing it, as GNOME does), the
#   plug-in's window is the panel at 720 x 1160 and fills the place the host gives it.
#   jalv_check.sh LV2_BUNDLE URI WORKDIR
set -euo pipefail
lv2=$(realpath "$1")
uri=$2
work=$3

for tool in jalv:jalv jalv.gtk3:jalv jackd:jackd2 xsettingsd:xsettingsd xwininfo:x11-utils; do
    command -v "${tool%%:*}" > /dev/null || { echo "FAIL: ${tool%%:*} (package ${tool#*:}) is not installed"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/lv2"
ln -s "$lv2" "$work/lv2/"
export LV2_PATH=$work/lv2
# A JACK server of this test's own, found by its name alone.
export JACK_DEFAULT_SERVER=tarvell-test-$$
pids=()
trap 'kill "${pids[@]}" 2> /dev/null || true' EXIT

# Waits until COMMAND succeeds, at most 30 s.
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
pids+=($!)
# jack_wait waits for the server itself (at most 30 s).
jack_wait --wait --timeout 30 > /dev/null || { echo "FAIL: the JACK server did not start"; cat "$work/jackd.log"; exit 1; }

fail=0
console=$(printf 'controls\nset dbEnable 0\nset dbBeat 1\nset dbMain 0.2\ncontrols\n' | timeout 30 jalv "$uri" 2>&1 || true)
echo "$console" > "$work/console.log"
for expected in "dbEnable = 1.000000" "dbBeat = 0.000000" "dbMain = 0.700000" \
                "dbEnable = 0.000000" "dbBeat = 1.000000" "dbMain = 0.200000"; do
    grep -qF "$expected" <<< "$console" && echo "ok: console shows $expected" ||
        { echo "FAIL: the console does not show $expected:"; echo "$console"; fail=1; }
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
