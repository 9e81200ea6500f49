# Sourced by the shell checks: one line per check, a count of failures, and the plain closing
# line the test command reads.

failures=0
ok() { echo "ok: $1"; }
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
finish() {
    echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
    exit $((failures == 0 ? 0 : 1))
}

# lilv's tools (lv2ls, lv2info) find URI with its module at BINARY, and PROBE loads that module.
expect_lv2_found() {
    local uri=$1 binary=$2 probe=$3 found
    grep -qxF "$uri" <<< "$(lv2ls)" && ok "lv2ls lists $uri" || fail "lv2ls does not list $uri"
    found=$(lv2info "$uri" | sed -n 's|^\s*Binary:\s*file://\(.*/libTarvell.so\)$|\1|p' | head -n 1)
    [[ $found == "$binary" ]] && ok "lilv finds the LV2 module at $binary" || fail "lilv's LV2 module is '$found'"
    "$probe" lv2 "$binary" "$uri" && ok "the LV2 loads" || fail "the LV2 does not load"
}

# TARVELL_RENDER, given no --plugin, renders a second of audio in WORK_DIR through BUNDLE_TEXT
# (which only names the bundle it should find, for the message).
expect_default_render() {
    local render=$1 work=$2 bundle_text=$3
    python3 "$(dirname "${BASH_SOURCE[0]}")/../formats/ardour/wavtool.py" make-input "$work/render-in.wav" 48000 1
    "$render" "$work/render-in.wav" "$work/render-out.wav" && [[ -s $work/render-out.wav ]] &&
        ok "tarvell-render renders through $bundle_text by default" || fail "tarvell-render with the default bundle"
}
