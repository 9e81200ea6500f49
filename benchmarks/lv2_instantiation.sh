#!/usr/bin/env bash
# Tarvell's LV2 beside a peer's in its first moments in a host, in one run: the DSP binary's size,
# the first instance's time (the binary loaded, instantiated, activated, a first block of 512
# frames run, cleaned up), a later instance's time, and the memory the first instance added to the
# process. Every figure is the median over ROUNDS fresh processes, the plug-ins interleaved.
#
#   benchmarks/lv2_instantiation.sh [--install-peer] [--build DIR] [--rounds N] [--also NAME BUNDLE URI]...
#
# --install-peer  install the peer's Debian package first (x42-plugins; sudo unless root)
# --build DIR     the build folder (default build/test, what the test command builds)
# --rounds N      processes per plug-in (default 15)
# --also N B U    one more LV2 to measure: a name for the table, a bundle folder and the plug-in's
#                 URI (an earlier build of Tarvell, say)
#
# The binaries' sizes are taken stripped, as packages ship them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
rounds=15
install=0
extra=()
while (($#)); do
    case "$1" in
        --install-peer) install=1 ;;
        --build) build=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --also) extra+=("$2" "$3" "$4"); shift 3 ;;
        *) echo "usage: $0 [--install-peer] [--build DIR] [--rounds N] [--also NAME BUNDLE URI]..." >&2; exit 2 ;;
    esac
    shift
done
if ((install)); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends x42-plugins
fi

program=$build/benchmarks/tarvell_lv2_instantiation
uri=$(sed -n 's/^<\(https:[^>]*\)>$/\1/p' "$build/lv2/Tarvell.lv2/manifest.ttl" | head -n 1)
plugins=("Tarvell" "$build/lv2/Tarvell.lv2" "$uri")
peer=/usr/lib/lv2/darc.lv2
[[ -d $peer ]] && plugins+=("x42 stereo compressor" "$peer" "http://gareus.org/oss/lv2/darc#stereo")
plugins+=("${extra[@]}")

declare -A first later memory
for ((round = 0; round < rounds; ++round)); do
    for ((p = 0; p < ${#plugins[@]}; p += 3)); do
        read -r a b c < <("$program" "$(realpath "${plugins[p + 1]}")" "${plugins[p + 2]}" 20)
        first[$p]+="$a "
        later[$p]+="$b "
        memory[$p]+="$c "
    done
done

median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '| %s | %s | %s | %s | %s |\n' "LV2" "DSP binary" "first instance" "later instance" "memory of the first"
printf '|---|---|---|---|---|\n'
for ((p = 0; p < ${#plugins[@]}; p += 3)); do
    binary=$(sed -n 's/.*lv2:binary <\([^>]*\)>.*/\1/p' "${plugins[p + 1]}/manifest.ttl" | head -n 1)
    [[ -z $binary ]] && binary=$(grep -l "${plugins[p + 2]}" "${plugins[p + 1]}"/*.ttl | head -n 1 |
        xargs sed -n 's/.*lv2:binary <\([^>]*\)>.*/\1/p' | head -n 1)
    stripped=$(mktemp)
    strip --strip-unneeded -o "$stripped" "${plugins[p + 1]}/$binary"
    size=$(stat -c %s "$stripped")
    rm -f "$stripped"
    printf '| %s | %s kB | %s µs | %s µs | %s kB |\n' "${plugins[p]}" "$((size / 1000))" \
        "$(median "${first[$p]}")" "$(median "${later[$p]}")" "$(median "${memory[$p]}")"
done
