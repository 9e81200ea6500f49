#!/usr/bin/env bash
# The LV2 window's library in jalv.gtk3, a GTK host that embeds it through suil, on a JACK server of
# its own (dummy driver) and the X server this test runs on. The window is the panel at the scale
# the host's process asks for and fills the place jalv gives it (jalv adds its menu bar above):
# - no scale anywhere: 360 x 580;
# - GDK_SCALE=2 in jalv's environment, which passes no ui:scaleFactor: 720 x 1160;
# - GDK_DPI_SCALE=1.5: 540 x 870;
# - desktop scale 2 from a settings daemon (as GNOME publishes it): 720 x 1160.
#   ui_jalv_check.sh LV2_BUNDLE URI WORKDIR
set -euo pipefail
# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
lv2=$(realpath "$1")
uri=$2
work=$3

for tool in jalv.gtk3:jalv jackd:jackd2 xsettingsd:xsettingsd xwininfo:x11-utils; do
    command -v "${tool%%:*}" > /dev/null || { echo "FAIL: ${tool%%:*} (package ${tool#*:}) is not installed"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/lv2"
ln -s "$lv2" "$work/lv2/"
export LV2_PATH=$work/lv2

# shellcheck source=tests/support/jack_server.sh
source "$(dirname "$0")/../support/jack_server.sh"
start_jack_server "tarvell-ui-test-$$" "$work/jackd.log"

# jalv's window and the plug-in's inside it, as the X server has them: "WxH" of each.
sizes() {
    xwininfo -root -tree > "$work/tree.txt" 2> /dev/null || return 1
    host=$(grep -oE '"Tarvell": \("jalv.gtk3" "Jalv.gtk3"\)  [0-9]+x[0-9]+' "$work/tree.txt" | grep -oE '[0-9]+x[0-9]+$')
    [[ -n $host ]]
}
# Runs jalv.gtk3 with the environment given, waits for a plug-in window of WIDTH x HEIGHT in its
# window, and checks that jalv's window is that wide and that much taller (its menu bar).
expect_panel() {
    local name=$1 width=$2 height=$3 w h
    shift 3
    env "$@" jalv.gtk3 "$uri" > "$work/jalv-$name.log" 2>&1 &
    pids+=($!)
    if wait_for sizes && wait_for grep -qE "\(has no name\): \(\)  ${width}x${height}\+" "$work/tree.txt"; then
        sleep_until_settled
        sizes
        w=${host%x*} h=${host#*x}
        if ((w == width && h > height && h < height + 150)); then
            ok "$name: the ${width}x${height} panel fills jalv's window ($host)"
        else
            fail "$name: jalv's window is $host around the ${width}x${height} panel"
            cat "$work/tree.txt"
        fi
    else
        fail "$name: no ${width}x${height} plug-in window in jalv's window:"
        cat "$work/tree.txt" "$work/jalv-$name.log"
    fi
    stop_clients
}
# jalv sizes its window from the plug-in's description of itself once the window shows: the
# window's tree stays the same for a second.
sleep_until_settled() {
    local last= now stable=0 deadline=$((SECONDS + 30))
    while ((stable < 10 && SECONDS < deadline)); do
        now=$(xwininfo -root -tree 2> /dev/null | grep -E '"Tarvell"|has no name')
        [[ $now == "$last" ]] && stable=$((stable + 1)) || stable=0
        last=$now
        sleep 0.1
    done
}

expect_panel "no scale" 360 580
expect_panel "GDK_SCALE=2" 720 1160 GDK_SCALE=2
expect_panel "GDK_DPI_SCALE=1.5" 540 870 GDK_DPI_SCALE=1.5

printf 'Gdk/WindowScalingFactor 2\n' > "$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" > "$work/xsettingsd.log" 2>&1 &
daemon=$!
xsettings_up() { grep -q "Took ownership of selection _XSETTINGS_S0" "$work/xsettingsd.log"; }
if wait_for xsettings_up; then
    expect_panel "desktop scale 2" 720 1160
else
    fail "the settings daemon did not start"
fi
kill "$daemon" 2> /dev/null
wait "$daemon" 2> /dev/null || true
finish
