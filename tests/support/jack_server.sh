# Sourced by the checks that run JACK clients: a JACK server of the check's own (dummy driver),
# found by its name alone, and everything ended before the check does, the server last and after
# its clients. A server killed later (by the namespace the test command runs in, when it goes), or
# while clients are still with it, keeps its slot in JACK's registry of servers, which holds eight
# at most. A check adds each client it starts to `pids`.

pids=()
jack_server=

# Ends the clients started so far.
stop_clients() {
    if ((${#pids[@]})); then
        kill "${pids[@]}" 2> /dev/null || true
        wait "${pids[@]}" 2> /dev/null || true
    fi
    pids=()
}

stop_clients_and_server() {
    stop_clients
    if [[ -n $jack_server ]]; then
        kill "$jack_server" 2> /dev/null || true
        wait "$jack_server" 2> /dev/null || true
    fi
    return 0
}
trap stop_clients_and_server EXIT

# start_jack_server NAME LOG: starts the server and waits for it (jack_wait, at most 30 s).
start_jack_server() {
    export JACK_DEFAULT_SERVER=$1
    jackd --no-realtime -d dummy -r 48000 -p 512 > "$2" 2>&1 &
    jack_server=$!
    jack_wait --wait --timeout 30 > /dev/null || { echo "FAIL: the JACK server did not start"; cat "$2"; exit 1; }
}

# Waits until COMMAND succeeds, at most 30 s.
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
