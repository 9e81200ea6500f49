#!/usr/bin/env bash
# The offline guard (tools/offline.sh, and offline_check.sh that CTest runs first) must be able to
# fail: a packet headed off loopback, a counter gone or unreadable, and a run outside a namespace
# the guard made for itself each fail it, and a TARVELL_OFFLINE=1 left in the environment changes
# nothing in the namespace it is found in. Every probe runs in a namespace of its own made here,
# and the one packet is only sent from a namespace that has nothing but loopback.
#   offline_selftest.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
offline=$here/../../tools/offline.sh
source "$here/checks.sh"

netns() { readlink /proc/self/ns/net; }
lo_up() { [[ $(ip -o link show dev lo) == *[\<,]UP[,\>]* ]]; }
# Nothing of the guard's set-up is in this namespace: no default route, no rule.
untouched() {
    [[ -z $(ip route show default) && -z $(ip -6 route show default 2> /dev/null) ]] &&
        ! nft list table inet tarvell_offline > /dev/null 2>&1
}

# Runs offline.sh ARGS; succeeds when it failed and its output says WHAT.
guard_fails_with() {
    local what=$1 out
    shift
    if out=$(bash "$offline" "$@" 2>&1); then
        echo "$out"
        return 1
    fi
    [[ $out == *"$what"* ]] || { echo "$out"; return 1; }
}

case "${1:-}" in
    --probe)
        # One UDP datagram to ADDRESS PORT, never from a namespace with a way out. Its own send
        # error is ignored: only the guard's counter may fail the run.
        interfaces=$(awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev)
        if [[ $interfaces != lo ]]; then
            echo "not sending: interfaces besides loopback here" >&2
            exit 0
        fi
        { exec 3<> "/dev/udp/$2/$3" && echo probe >&3; } 2> /dev/null || true
        exit 0
        ;;
    --scratch-preset)
        # A fresh namespace standing in for any other: TARVELL_OFFLINE=1 is no proof of anything.
        scratch=$(netns)
        inner=$(TARVELL_OFFLINE=1 bash "$offline" readlink /proc/self/ns/net) &&
            [[ $inner != "$scratch" ]] && ok "with TARVELL_OFFLINE=1 set, offline.sh still makes a namespace" ||
            fail "with TARVELL_OFFLINE=1 set, offline.sh ran its command in ${inner:-nothing}, here is $scratch"
        TARVELL_OFFLINE=1 guard_fails_with "1 packets tried to leave loopback" bash "$0" --probe 198.51.100.1 9 &&
            ok "with TARVELL_OFFLINE=1 set, a packet off loopback fails the run too" ||
            fail "with TARVELL_OFFLINE=1 set, a packet off loopback went uncounted"
        ! TARVELL_OFFLINE=1 bash "$offline" --inside > /dev/null 2>&1 &&
            ok "TARVELL_OFFLINE=1 alone is not taken for being inside" || fail "offline.sh --inside believed TARVELL_OFFLINE=1"
        ! TARVELL_OFFLINE=1 bash "$here/offline_check.sh" "" > /dev/null 2>&1 &&
            ok "offline_check.sh fails where loopback is alone but no rule counts" || fail "offline_check.sh passed without the rule"
        ! TARVELL_OFFLINE=1 TARVELL_OFFLINE_OUTER_NETNS=$scratch bash "$offline" --in-namespace true 2> /dev/null &&
            ok "--in-namespace refuses the namespace its outer call ran in" || fail "--in-namespace ran in the outer namespace"
        untouched && ! lo_up && ok "this namespace was left as it was" || fail "offline.sh changed a namespace it did not make"
        exit $((failures > 0))
        ;;
    --scratch-forged)
        # Loopback up, as in every machine's own namespace: a made-up outer id proves nothing.
        ip link set lo up
        ! TARVELL_OFFLINE=1 TARVELL_OFFLINE_OUTER_NETNS='net:[1]' bash "$offline" --in-namespace true 2> /dev/null &&
            ok "--in-namespace refuses a namespace that is not new" || fail "--in-namespace ran in a used namespace"
        untouched && ok "the used namespace was left as it was" || fail "offline.sh changed a used namespace"
        # A rule of the guard's name that something else left here does not make this the guard's
        # namespace either.
        nft -f - << 'RULES'
table inet tarvell_offline {
    chain output {
        type filter hook output priority 0; policy accept;
        counter drop
    }
}
RULES
        ! TARVELL_OFFLINE=1 bash "$offline" --inside > /dev/null 2>&1 &&
            ok "a rule of the same name is not taken for the guard" || fail "offline.sh --inside took a stray rule for the guard"
        exit $((failures > 0))
        ;;
esac

# A scratch namespace to run this script's MODE in (a user namespace too where not root).
in_scratch() {
    local user_ns=()
    [[ $(id -u) -ne 0 ]] && user_ns=(--map-root-user)
    unshare --net "${user_ns[@]}" -- bash "$0" "$1"
}

bash "$offline" true && ok "a command that sends nothing passes" || fail "offline.sh true failed"
bash "$offline" bash "$offline" --inside > /dev/null && ok "inside, --inside finds the namespace and its rule" ||
    fail "offline.sh --inside fails inside"
bash "$offline" bash "$here/offline_check.sh" "" > /dev/null && ok "offline_check.sh passes inside" ||
    fail "offline_check.sh fails inside"

# Off the machine over IPv4 and IPv6 (documentation addresses), and name lookups to a stub
# resolver on loopback over either.
for probe in "198.51.100.1 9" "2001:db8::1 9" "127.0.0.53 53" "::1 53"; do
    read -r address port <<< "$probe"
    guard_fails_with "1 packets tried to leave loopback" bash "$0" --probe "$address" "$port" &&
        ok "one packet to $address port $port fails the run" || fail "a packet to $address port $port went uncounted"
done
bash "$offline" bash "$0" --probe 127.0.0.1 9 && ok "a packet to 127.0.0.1 port 9 passes" ||
    fail "a packet to 127.0.0.1 port 9 failed the run"

guard_fails_with "could not read its counter" nft delete table inet tarvell_offline &&
    ok "a run whose counting rule is gone fails" || fail "a run passed with its counting rule gone"
guard_fails_with "could not read its counter" \
    bash -c 'nft flush chain inet tarvell_offline output && nft add rule inet tarvell_offline output drop' &&
    ok "a run whose rule no longer counts fails" || fail "a run passed with a rule that does not count"
guard_fails_with "offline_check.sh failed" bash -c \
    'nft delete table inet tarvell_offline; bash "$1" "" > /dev/null || echo "offline_check.sh failed"' _ "$here/offline_check.sh" &&
    ok "offline_check.sh fails inside once the rule is gone" || fail "offline_check.sh passed without the rule"

in_scratch --scratch-preset || fail "a TARVELL_OFFLINE=1 left in the environment"
in_scratch --scratch-forged || fail "a made-up proof of a namespace"
finish
