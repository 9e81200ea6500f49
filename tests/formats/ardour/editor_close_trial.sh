#!/usr/bin/env bash
# A trial, run by hand (the test suite does not run it), of one user action in the Ardour 7
# GUI: the host's own window around the VST3 editor is closed from the window manager (Ardour
# hides a plug-in window on close) and opened again, CYCLES times in each of RUNS fresh Ardour
# processes. It answers one question: does Ardour ever end while this goes on?
#
#   bash tests/formats/ardour/editor_close_trial.sh BUNDLE [RUNS [CYCLES]]
#   e.g. bash tests/formats/ardour/editor_close_trial.sh build/test/Tarvell_artefacts/Release/VST3/Tarvell.vst3 20 10
#
# Needs (Debian packages; nothing is installed here): ardour (ardour, ardour7-lua and the VST3
# scanner), xvfb, openbox, xdotool, wmctrl, x11-utils (xwininfo, xprop), and what
# tools/offline.sh uses: util-linux (unshare), iproute2, nftables. Optional: x11-apps (xwd) and
# imagemagick (convert), for a picture of the screen of a run that went wrong. Run it as root,
# or where unshare may map a user namespace. About 30 s a run of 10 cycles.
#
# Every run: a throwaway HOME with its own configuration and plug-in cache, a copy of BUNDLE in
# ~/.vst3, a session made headless by setup.lua (one track carrying the plug-in, Dummy audio
# backend), then the GUI on that session inside tools/offline.sh (loopback only; the run fails
# if anything tried to leave), on an Xvfb display managed by openbox. The editor is opened by a
# double-click on the plug-in in the track's mixer strip, closed with wmctrl -c (the window
# manager sends WM_DELETE_WINDOW, as its close button does) and opened again the same way, each
# step awaited through the window's state (mapped and framed; unmapped and let go by the window
# manager); after the cycles Ardour is asked to quit with Ctrl+Q.
#
# One line per run: whether Ardour was still alive after all cycles, its exit code, and any
# "BadWindow" / "X Error" lines it printed. Exit status 1 when any run lost Ardour (it ended
# before it was asked to quit), hung, could not be driven, or failed the offline guard; 2 for
# bad arguments or missing tools; 0 otherwise.
set -euo pipefail

if (($# < 1 || $# > 3)); then
    echo "usage: $0 BUNDLE [RUNS [CYCLES]]" >&2
    exit 2
fi
bundle=$(realpath "$1")
runs=${2:-20}
cycles=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
offline=$(cd "$here/../../.." && pwd)/tools/offline.sh
vst3_class=56535445736C6774617276656C6C0000
scanner=/usr/lib/ardour7/ardour-vst3-scanner

[[ -d $bundle ]] || { echo "no bundle at $bundle" >&2; exit 2; }
ardour_bin=$(command -v ardour7 || command -v ardour || true)
missing=()
for tool in Xvfb openbox xdotool wmctrl xwininfo xprop ardour7-lua unshare nft ip; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
[[ -n $ardour_bin ]] || missing+=(ardour)
[[ -x $scanner ]] || missing+=("$scanner")
if ((${#missing[@]})); then
    echo "missing: ${missing[*]} (Debian packages: ardour xvfb openbox xdotool wmctrl x11-utils iproute2 nftables)" >&2
    exit 2
fi

work=$(mktemp -d /tmp/tarvell-editor-trial.XXXXXX)
xvfb_pid='' wm_pid='' ardour_pid=''
cleanup() {
    # Only the processes started here, by their ids.
    [[ -n $ardour_pid ]] && kill "$ardour_pid" 2> /dev/null || true
    [[ -n $wm_pid ]] && kill "$wm_pid" 2> /dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2> /dev/null || true
}
trap cleanup EXIT

# Polls COMMAND every 0.1 s until it succeeds or SECONDS pass; the status tells which.
await() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

# The display: Xvfb picks a free number and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
await 30 test -s "$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=$(head -n 1 "$work/display")
export DISPLAY=:$display

openbox > "$work/openbox.log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; }
await 30 wm_ready || { echo "openbox did not take the display" >&2; exit 1; }
echo "display $DISPLAY, window manager openbox, $("$ardour_bin" --version 2>&1 | grep '^Ardour' || true)"

map_state() { xwininfo -id "$1" 2> /dev/null | sed -n 's/^ *Map State: //p'; }
is_viewable() { [[ $(map_state "$1") == IsViewable ]]; }
is_hidden() { [[ $(map_state "$1") != IsViewable ]]; }
# The first visible window whose name matches the pattern, into $found.
find_window() { found=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1) && [[ -n $found ]]; }
# A picture of the screen for a run that went wrong, when xwd (x11-apps) and ImageMagick are there.
snapshot() {
    command -v xwd > /dev/null && command -v convert > /dev/null || return 0
    xwd -root -silent | convert xwd:- "png:$1" 2> /dev/null || true
}
ardour_ended() { [[ -s $rc_file ]]; }
ardour_alive() { ! ardour_ended && kill -0 "$ardour_pid" 2> /dev/null; }
window_or_end() { ardour_ended || find_window "$1"; }

# Makes the throwaway HOME of one run: plug-in, scan cache, configuration, session.
prepare_home() {
    local home=$1
    mkdir -p "$home/.vst3" "$home/.config/ardour7" "$home/.local/share"
    cp -a "$bundle" "$home/.vst3/"
    export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout --kill-after=10 120 bash "$offline" "$scanner" -f \
        "$home/.vst3/$(basename "$bundle")" > "$home/scan.log" 2>&1 || true
    grep -q "Found Plugin: Tarvell" "$home/scan.log" || { cat "$home/scan.log"; return 1; }
    # No first-run wizard; the Dummy backend listed and started without the Audio/MIDI Setup
    # dialog; no announcements.
    touch "$home/.config/ardour7/.a7"
    cat > "$home/.config/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
    cat > "$home/.config/ardour7/ui_config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="check-announcements," value="0"/>
  </UI>
</Ardour>
EOF
    # ardour7-lua now and then aborts while closing a session after its work is done (see
    # run.sh), so the marker is what counts; one more try if it is missing.
    local try
    for try in 1 2; do
        TARVELL_SESSION_DIR=$home/trial TARVELL_SESSION_NAME=trial TARVELL_RATE=48000 \
            TARVELL_FORMAT=VST3 TARVELL_PLUGIN_ID=$vst3_class TARVELL_AMOUNT=0.35 TARVELL_BEAT=1 \
            timeout --kill-after=10 120 bash "$offline" ardour7-lua "$here/setup.lua" \
            > "$home/setup.log" 2>&1 || true
        grep -q '^setup done$' "$home/setup.log" && return 0
    done
    cat "$home/setup.log"
    return 1
}

lost=0
survived=0
for ((run = 1; run <= runs; run++)); do
    home=$work/run$run
    if ! prepare_home "$home" > "$work/prepare$run.log" 2>&1; then
        echo "run $run: HARNESS could not prepare the session (see $work/prepare$run.log)"
        lost=1
        continue
    fi
    log=$home/ardour.log
    pid_file=$home/ardour.pid
    rc_file=$home/ardour.rc
    # The GUI, with a time limit on the whole run so that a hung Ardour fails it. The inner
    # shell reports Ardour's own id and exit code; offline.sh adds its verdict to the log.
    timeout --kill-after=10 600 bash "$offline" bash -c \
        '"$1" --no-splash -a "$2" & echo $! > "$3"; wait $!; echo $? > "$4"' \
        _ "$ardour_bin" "$home/trial" "$pid_file" "$rc_file" > "$log" 2>&1 &
    runner=$!
    await 30 test -s "$pid_file" || { echo "run $run: HARNESS Ardour did not start"; lost=1; continue; }
    ardour_pid=$(cat "$pid_file")

    state="" detail="" main=""
    if ! await 180 window_or_end '^trial - Ardour$' || ardour_ended; then
        state=early detail="no main window"
    else
        main=$found
        # Places in the main window, in a fresh layout of a 1600x1000 screen: the "Mix" button
        # (it shows the mixer tab, and leaves it shown when it already is; Alt+M toggles), and
        # the plug-in entry of the track's strip in the mixer, where a double-click opens the
        # plug-in's window. The pointer comes from an empty area of the mixer, as a hand does.
        show_mixer() { xdotool mousemove --window "$main" 1325 72 click 1; }
        double_click() {
            xdotool mousemove --window "$main" 800 400 mousemove --window "$main" 330 206 \
                click --repeat 2 --delay 80 1
        }
        # A click now and then has no effect (while the session is still being set up, there
        # is no window event to wait for before the mixer tab is up; rarely a double-click
        # after a close). So a double-click that opened nothing within 10 s is given again, at
        # most 3 times in all; a later one can not hide a window the first one opened unless
        # Ardour took over 10 s to react. How many were given again is reported.
        extra_clicks=0
        open_editor() { # $1: how to open it, then a test that succeeds once it is there
            local how=$1 try
            shift
            for try in 1 2 3; do
                ((try == 1)) || extra_clicks=$((extra_clicks + 1))
                "$how"
                await 10 "$@" && return 0
                ardour_alive || return 1
            done
            return 1
        }
        editor_found() { ardour_ended || find_window '^Tarvell: '; }
        mixer_then_editor() { show_mixer; double_click; }
        # Framed: mapped and taken in by the window manager (its parent is a frame, not the root).
        on_root() { xwininfo -children -id "$1" 2> /dev/null | grep -q '^ *Parent window id: .*(the root window)'; }
        framed() { ardour_ended || { is_viewable "$1" && ! on_root "$1"; }; }
        # Closed: unmapped and let go by the window manager (back on the root, no frame).
        let_go() { ardour_ended || { is_hidden "$1" && on_root "$1"; }; }
        if ! open_editor mixer_then_editor editor_found || ardour_ended; then
            state=early detail="the plug-in window did not open"
        else
            editor=$found
            done_cycles=0
            await 10 framed "$editor" || true
            for ((c = 1; c <= cycles; c++)); do
                # The window manager's close: WM_DELETE_WINDOW, as its close button sends.
                wmctrl -i -c "$editor"
                if ! await 20 let_go "$editor"; then
                    detail="cycle $c: the window was not let go after close (map state: $(map_state "$editor"))"
                    break
                fi
                if ! ardour_alive; then detail="ended after close $c" && break; fi
                # A settle delay after the close, the one fixed wait here: a double-click given
                # at once, even after the window manager has let the window go and the focus is
                # back on the main window (nothing further to wait for that can be seen from
                # outside), is ignored by Ardour in nearly every cycle; 0.5 s later it is taken.
                sleep 0.5
                if ! open_editor double_click framed "$editor"; then
                    ardour_alive && detail="cycle $c: the window did not reopen" ||
                        detail="ended after close $c (before it was reopened)"
                    break
                fi
                if ! ardour_alive; then detail="ended after reopen $c" && break; fi
                done_cycles=$c
            done
            if ((done_cycles == cycles)) && ardour_alive; then
                state=alive detail="alive after $cycles close/reopen cycles"
                ((extra_clicks == 0)) || detail+=" ($extra_clicks double-clicks given again)"
            else
                ardour_alive && state=stuck || state=lost
            fi
        fi
    fi

    [[ $state == alive ]] || snapshot "$home/screen.png"
    if [[ $state == early ]]; then
        ardour_alive && state=stuck || state=lost
    fi
    # Quit as a user does (Ctrl+Q); an Ardour that has not ended 60 s later is killed, and
    # so is one without a main window to send the keys to.
    if ardour_alive && [[ -z $main ]]; then
        kill "$ardour_pid" 2> /dev/null || true
        detail+="; killed"
    elif ardour_alive; then
        xdotool windowactivate --sync "$main" key --window "$main" ctrl+q 2> /dev/null || true
        if ! await 60 ardour_ended; then
            snapshot "$home/quit.png"
            kill "$ardour_pid" 2> /dev/null || true
            detail+="; did not end 60 s after Ctrl+Q, killed"
        fi
    fi
    wait "$runner" 2> /dev/null || true
    ardour_pid=''
    code=$(cat "$rc_file" 2> /dev/null || echo "none (timed out)")
    xerr=$(grep -E 'BadWindow|X Error' "$log" | tr '\n' ' ' | sed 's/ *$//' || true)
    if grep -q 'tried to leave loopback\|offline guard could not' "$log"; then
        detail+="; the offline guard failed (see the log)"
        state=guard
    fi
    case $state in
        alive) survived=$((survived + 1)) verdict=ALIVE ;;
        guard) lost=1 verdict="FAILED (traffic beyond loopback, or no counter)" ;;
        stuck) lost=1 verdict="HARNESS (Ardour alive, not driven to the end)" ;;
        *) lost=1 verdict="LOST (Ardour ended before it was asked to quit)" ;;
    esac
    echo "run $run: $verdict - $detail; exit code $code; X errors: ${xerr:-none}"
done

echo "Ardour survived $survived of $runs runs of $cycles close/reopen cycles; logs in $work"
exit $lost
