#!/usr/bin/env bash
# Every other test depends on this one: it passes only where nothing can leave the machine
# (a network namespace with loopback alone and the rule counting what tries to leave it, as
# tools/offline.sh makes) and where the build's update check is pointed at loopback or nowhere.
#   offline_check.sh UPDATE_BASE_URL
set -euo pipefail
url=$1

# /proc/net/dev lists this process's own network namespace (/sys/class/net may not).
interfaces=$(awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev)
if [[ $interfaces != lo ]]; then
    echo "FAIL: network interfaces besides loopback: $(echo $interfaces)"
    echo "      Tests may reach nothing but loopback; run them as"
    echo "      bash tools/offline.sh ctest --test-dir BUILD_DIR"
    exit 1
fi
echo "ok: loopback is the only network interface"

# Loopback alone is not the whole guard: the rule that counts (and so fails the run on) every
# packet headed elsewhere must be loaded and readable in this very namespace.
offline_sh=$(cd "$(dirname "$0")/../../tools" && pwd)/offline.sh
if ! rule=$(bash "$offline_sh" --inside 2>&1); then
    echo "FAIL: ${rule}"
    echo "      Run the tests as bash tools/offline.sh ctest --test-dir BUILD_DIR"
    exit 1
fi
echo "ok: ${rule}"

case "$url" in
    "" | http://127.* | https://127.* | http://localhost[:/]* | https://localhost[:/]* | http://\[::1\]* | https://\[::1\]*)
        echo "ok: the update check goes to '${url}'" ;;
    *)
        echo "FAIL: this build's update check goes to ${url}"
        echo "      Configure the test build with -DTARVELL_UPDATE_BASE_URL=http://127.0.0.1:1 (or empty)"
        exit 1 ;;
esac
