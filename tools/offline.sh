#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has nothing but loopback, and fails
# loudly when anything inside tried to reach another address: a firewall rule drops and counts
# every such packet (a default route through loopback lets attempts get that far instead of
# stopping at "network unreachable").
#   offline.sh COMMAND [ARGS...]
#   offline.sh --inside    succeeds only inside a namespace this script made, its rule counting
# Every call with a command makes a fresh namespace, whatever the environment says: the routes
# and the rule are only ever set up in a namespace proven to be new (see --in-namespace).
set -euo pipefail

netns() { readlink /proc/self/ns/net; }

# The namespace's interfaces (/proc/net/dev lists this process's own namespace, /sys may not).
interfaces() { awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev; }

# Prints how many packets the counting rule has dropped. A guard that cannot count must not
# pass: a missing table, or a listing without exactly one counting drop rule, is an error.
dropped_packets() {
    local listing count
    if ! listing=$(nft list chain inet tarvell_offline output 2>&1); then
        echo "cannot read the counting rule (table inet tarvell_offline): ${listing}" >&2
        return 1
    fi
    count=$(sed -n 's/^[[:space:]]*counter packets \([0-9][0-9]*\) bytes [0-9][0-9]* drop$/\1/p' <<< "$listing")
    if [[ ! $count =~ ^[0-9]+$ ]]; then
        echo "no single counting drop rule in table inet tarvell_offline:" >&2
        echo "$listing" >&2
        return 1
    fi
    echo "$count"
}

case "${1:-}" in
    --inside)
        # The namespace's own id, recorded when it was set up, is the proof: a TARVELL_OFFLINE=1
        # left in a shell's environment proves nothing.
        here=$(netns)
        if [[ ${TARVELL_OFFLINE:-} != 1 || ${TARVELL_OFFLINE_NETNS:-} != "$here" ||
            ${TARVELL_OFFLINE_OUTER_NETNS:-} == "$here" ]]; then
            echo "not inside a namespace made by tools/offline.sh (this one is ${here})" >&2
            exit 1
        fi
        if [[ $(interfaces) != lo ]]; then
            echo "network interfaces besides loopback: $(interfaces | tr '\n' ' ')" >&2
            exit 1
        fi
        count=$(dropped_packets)
        echo "the counting rule is loaded: ${count} packets dropped so far"
        exit 0
        ;;
    --in-namespace)
        shift
        # Reached from the exec below, right after unshare. Nothing is changed until this is
        # proven to be the namespace that made: not the one the outer call ran in, and new
        # (nothing but a loopback still down; a machine's own namespace has its loopback up).
        here=$(netns)
        if [[ -z ${TARVELL_OFFLINE_OUTER_NETNS:-} || $here == "$TARVELL_OFFLINE_OUTER_NETNS" ]]; then
            echo "FAIL: offline.sh --in-namespace outside a namespace of its own (${here}); run offline.sh COMMAND" >&2
            exit 1
        fi
        if [[ $(interfaces) != lo ]] || [[ $(ip -o link show dev lo) == *[\<,]UP[,\>]* ]]; then
            echo "FAIL: offline.sh --in-namespace in a namespace that is not new (${here}); nothing was changed" >&2
            exit 1
        fi
        ;;
    *)
        user_ns=()
        [[ $(id -u) -ne 0 ]] && user_ns=(--map-root-user)
        exec unshare --net "${user_ns[@]}" -- \
            env TARVELL_OFFLINE_OUTER_NETNS="$(netns)" bash "$0" --in-namespace "$@"
        ;;
esac

ip link set lo up
ip route add default dev lo
# Without the IPv6 route an attempt would end as "network unreachable" before the rule counts it.
# Only a kernel without IPv6 at all has nothing there to guard.
if [[ -e /proc/sys/net/ipv6 ]] && ! ip -6 route add default dev lo; then
    echo "FAIL: offline.sh could not route IPv6 through loopback, so it could not count attempts there" >&2
    exit 1
fi
# A name lookup counts wherever it goes, to a loopback stub resolver too: on a real machine that
# stub asks the network.
nft -f - << 'RULES'
table inet tarvell_offline {
    chain output {
        type filter hook output priority 0; policy accept;
        ip daddr 127.0.0.0/8 meta l4proto != { tcp, udp } accept
        ip daddr 127.0.0.0/8 th dport != 53 accept
        ip6 daddr ::1 meta l4proto != { tcp, udp } accept
        ip6 daddr ::1 th dport != 53 accept
        counter drop
    }
}
RULES
# The counter must read before the command runs, or its reading afterwards means nothing.
dropped_packets > /dev/null

export TARVELL_OFFLINE=1 TARVELL_OFFLINE_NETNS
TARVELL_OFFLINE_NETNS=$(netns)

status=0
"$@" || status=$?

# Read once the whole command has ended: everything it ran, in CTest or not, ran in here.
if ! attempts=$(dropped_packets); then
    echo "FAIL: the offline guard could not read its counter after: $*" >&2
    status=1
elif ((attempts > 0)); then
    echo "FAIL: ${attempts} packets tried to leave loopback during: $*" >&2
    status=1
fi
exit "$status"
