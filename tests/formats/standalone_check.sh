#!/usr/bin/env bash
# The Standalone starts on a machine without a sound card or a JACK server, shows its window
# and keeps running. Run under an X server (xvfb-run).
#   standalone_check.sh STANDALONE WORK_DIR
set -euo pipefail
app=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"

HOME=$work "$app" > "$work/app.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

found=0
for _ in $(seq 1 40); do
    sleep 0.25
    if ! kill -0 "$pid" 2> /dev/null; then
        cat "$work/app.log"
        wait "$pid" && rc=0 || rc=$?
        echo "FAIL: the Standalone exited early with $rc"
        exit 1
    fi
    if command -v xwininfo > /dev/null && xwininfo -root -tree | grep -q '"Tarvell"'; then
        found=1
        break
    fi
done
sleep 2
kill -0 "$pid" 2> /dev/null || { cat "$work/app.log"; echo "FAIL: the Standalone died"; exit 1; }
if command -v xwininfo > /dev/null; then
    ((found)) || { echo "FAIL: no window named Tarvell"; exit 1; }
    echo "ok: window Tarvell is up"
fi
echo "ok: still running after its first seconds"
