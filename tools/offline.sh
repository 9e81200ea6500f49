#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has nothing but loopback, and fails
# loudly when anything inside tried to reach another address: a firewall rule drops and counts
# every such packet (a default route through loopback lets attempts get that far instead of
# stopping at "network unreachable").
#   offline.sh COMMAND [ARGS...]
set -euo pipefail

if [[ "${TARVELL_OFFLINE:-}" != 1 ]]; then
    user_ns=()
    [[ $(id -u) -ne 0 ]] && user_ns=(--map-root-user)
    exec unshare --net "${user_ns[@]}" -- env TARVELL_OFFLINE=1 bash "$0" "$@"
fi

ip link set lo up
ip route add default dev lo
ip -6 route add default dev lo 2> /dev/null || true # IPv6 may be off: then there is nothing to guard
nft -f - << 'RULES'
table inet tarvell_offline {
    chain output {
        type filter hook output priority 0; policy accept;
        ip daddr 127.0.0.0/8 accept
        ip6 daddr ::1 accept
        counter drop
    }
}
RULES

status=0
"$@" || status=$?

attempts=$(nft list chain inet tarvell_offline output | awk '/counter packets/ {print $3}')
if ((attempts > 0)); then
    echo "FAIL: ${attempts} packets tried to leave loopback during: $*" >&2
    status=1
fi
exit "$status"
