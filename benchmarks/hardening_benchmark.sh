#!/usr/bin/env bash
# What Debian's hardening flags cost the engine: the benchmark program built twice in Release,
# with the flags (TARVELL_HARDENING=ON, the default) and without, then run alternately on one
# core, ROUNDS rounds (the order swapped every round); prints, for each case, the median over the
# rounds of each round's median of three repetitions, in ns per stereo frame.
#   benchmarks/hardening_benchmark.sh [ROUNDS]    (default 5; builds in build/bench-hardened
#                                                  and build/bench-plain)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
jobs=$(nproc)
filter='BM_Engine|BM_ProcessBlockFloat/.*/beat:0/power:1'

for variant in hardened plain; do
    hardening=$([[ $variant == hardened ]] && echo ON || echo OFF)
    cmake -S . -B "build/bench-$variant" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELL_BUILD_TESTS=OFF \
        -DTARVELL_BUILD_BENCHMARKS=ON -DTARVELL_HARDENING="$hardening" > "build/bench-$variant.configure.log"
    cmake --build "build/bench-$variant" -j "$jobs" --target tarvell_benchmarks
done

results=build/bench-hardening
rm -rf "$results"
mkdir -p "$results"
# The last core, which the builds above no longer use.
core=$((jobs - 1))
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
    order=(hardened plain)
    ((round % 2 == 0)) && order=(plain hardened)
    for variant in "${order[@]}"; do
        taskset -c "$core" "build/bench-$variant/benchmarks/tarvell_benchmarks" --benchmark_filter="$filter" \
            --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json \
            > "$results/$variant-$round.json"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$rounds" << 'PY'
import json, statistics, sys

folder, rounds = sys.argv[1], int(sys.argv[2])
medians = {}
for variant in ("hardened", "plain"):
    for r in range(1, rounds + 1):
        with open(f"{folder}/{variant}-{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name") == "median":
                    medians.setdefault(b["run_name"], {}).setdefault(variant, []).append(b["ns_per_frame"])
print(f"| Benchmark | without the flags, ns per stereo frame | with them | with / without |")
print("|---|---|---|---|")
for name, by in medians.items():
    plain, hardened = statistics.median(by["plain"]), statistics.median(by["hardened"])
    print(f"| {name} | {plain:.1f} | {hardened:.1f} | {hardened / plain:.3f} |")
PY
