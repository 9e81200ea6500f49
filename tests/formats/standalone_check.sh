#!/usr/bin/env bash
# The Standalone starts on a machine without a sound card or a JACK server, shows its window
# big enough for the plug-in panel and is still running once it has. Run under an X server.
#   standalone_check.sh STANDALONE WORK_DIR
set -euo pipefail
command -v xwininfo > /dev/null || { echo "FAIL: xwininfo (package x11-utils) is not installed"; exit 1; }
app=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"

HOME=$work "$app" > "$work/app.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

died() {
    cat "$work/app.log"
    wait "$pid" && rc=0 || rc=$?
    echo "FAIL: the Standalone exited early with $rc"
    exit 1
}

# Waits (polling the X server, at most 20 s) until the window named Tarvell is mapped and
# large enough for the 360 x 580 panel.
found=0
for _ in $(seq 1 200); do
    kill -0 "$pid" 2> /dev/null || died
    # The framework names its window in UTF-8, which `xwininfo -name` does not match. Read the
    # whole tree first: awk stopping at the first match would leave xwininfo to die of SIGPIPE,
    # which pipefail turns into a failure. A window going away mid-walk makes xwininfo fail: ask
    # again on the next round.
    tree=$(xwininfo -root -tree 2> /dev/null) || tree=
    id=$(awk '/"Tarvell": \(/ {print $1; exit}' <<< "$tree")
    if [[ -n $id ]] && info=$(xwininfo -id "$id") && grep -q "IsViewable" <<< "$info"; then
        width=$(awk '/Width:/ {print $2}' <<< "$info")
        height=$(awk '/Height:/ {print $2}' <<< "$info")
        if ((width >= 360 && height >= 580)); then
            found=1
            break
        fi
    fi
    sleep 0.1
done
((found)) || { xwininfo -root -tree; echo "FAIL: no viewable window named Tarvell that fits the panel"; exit 1; }
echo "ok: window Tarvell shows the panel"
kill -0 "$pid" 2> /dev/null || died
echo "ok: still running with its window up"
