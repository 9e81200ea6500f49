#!/usr/bin/env bash
# A long fuzzing campaign: both call-sequence fuzzers (VST3 host calls, LV2 host calls), each in
# both clang builds (AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer), for
# the time given, side by side. Keeps every crash input and the grown corpus (minimised), merges
# into the checked-in corpora whatever adds coverage, and prints a table of what each run did.
#
#   bash tools/fuzz_campaign.sh [--seconds N] [--jobs N] [--fuzzer NAME]... [--out DIR] [--no-merge]
#
# --seconds  how long each run lasts (default 3600)
# --jobs     how many runs go at once (default: all four)
# --fuzzer   run only this fuzzer (vst3_host_calls_fuzz or lv2_calls_fuzz), in both builds
# --out      where the runs go (default build/fuzz-campaign; emptied first)
# --no-merge leave the checked-in corpora as they are
#
# Output: one folder per run (corpus/, minimised/, artifacts/, log) and summary.md. Exits non-zero
# when any run found something or could not run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=3600
jobs=4
merge=1
out=build/fuzz-campaign
fuzzers=()
arguments=("$@")
while (($#)); do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --fuzzer) fuzzers+=("$2"); shift 2 ;;
        --out) out=$2; shift 2 ;;
        --no-merge) merge=0; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
((${#fuzzers[@]})) || fuzzers=(vst3_host_calls_fuzz lv2_calls_fuzz)

bash tools/deps.sh --tests

# The fuzzers load the built plug-in and never need the network; the guard keeps it so.
if ! bash tools/offline.sh --inside > /dev/null 2>&1; then
    exec bash tools/offline.sh bash "$0" "${arguments[@]}"
fi

builds=(fuzz fuzz-tsan)
declare -A sanitizers=([fuzz]="address;undefined" [fuzz-tsan]=thread)
# Each fuzzer: its checked-in corpus, its longest input, its other options.
declare -A corpus=([vst3_host_calls_fuzz]=tests/vst3/fuzz/host_calls_corpus
    [lv2_calls_fuzz]=tests/lv2/fuzz/lv2_calls_corpus)
declare -A max_len=([vst3_host_calls_fuzz]=8192 [lv2_calls_fuzz]=4096)
declare -A extra=([vst3_host_calls_fuzz]=-dict=tests/vst3/fuzz/host_calls.dict [lv2_calls_fuzz]=)

# shellcheck source=tools/fuzz_common.sh
source tools/fuzz_common.sh
for build in "${builds[@]}"; do
    # The same builds as the test command's, so a campaign after it compiles nothing again.
    configure_fuzz_build "build/$build" "${sanitizers[$build]}" -DTARVELL_UPDATE_BASE_URL=http://127.0.0.1:1 > /dev/null
    build_fuzz_targets "build/$build" "${sanitizers[$build]}" "${fuzzers[@]}"
done

rm -rf "$out"
mkdir -p "$out"

run_one() {
    local build=$1 fuzzer=$2 dir="$out/$1-$2"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    local status=0
    # shellcheck disable=SC2046 # one word per setting
    # ThreadSanitizer's own memory grows with every thread a run ever started (each LV2 instance
    # starts the framework's message thread): its runs go in child processes that end now and
    # then (libFuzzer's fork mode), any finding still ending the run.
    local mode=()
    [[ $build == fuzz-tsan ]] && mode=(-fork=1 -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0)
    env $(fuzz_run_environment "${sanitizers[$build]}") "build/$build/tests/bin/$fuzzer" "${mode[@]}" \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="${max_len[$fuzzer]}" \
        ${extra[$fuzzer]} -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        "$dir/corpus" "${corpus[$fuzzer]}" > "$dir/log" 2>&1 || status=$?
    echo "$status" > "$dir/status"
}

started=$(date +%s)
running=0
for build in "${builds[@]}"; do
    for fuzzer in "${fuzzers[@]}"; do
        run_one "$build" "$fuzzer" &
        running=$((running + 1))
        if ((running >= jobs)); then
            wait -n || true
            running=$((running - 1))
        fi
    done
done
wait
elapsed=$(($(date +%s) - started))

# The figures of one run, from its log: the seconds it fuzzed ("Done N runs in S second(s)", or
# in fork mode "fuzzed for S seconds"), and from its last status line the executions (#N) and the
# coverage; fork mode prints no final statistics.
run_seconds() {
    sed -n -e 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' -e 's/^INFO: fuzzed for \([0-9]*\) seconds.*/\1/p' \
        "$1/log" | tail -1
}
last_status_line() { grep -E '^#[0-9]+' "$1/log" | tail -1; }
executions() { last_status_line "$1" | sed -n 's/^#\([0-9]*\).*/\1/p'; }
last_status_field() { last_status_line "$1" | sed -n "s/.* $2: \([0-9]*\).*/\1/p"; }
per_second() {
    local runs seconds
    runs=$(executions "$1")
    seconds=$(run_seconds "$1")
    [[ -n $runs && -n $seconds && $seconds -gt 0 ]] && echo $((runs / seconds))
}

failed=0
{
    echo "Campaign of $(date -u +%Y-%m-%d) on $(nproc) cores, ${seconds} s per run, ${jobs} at once, ${elapsed} s in all (commit $(git rev-parse --short HEAD))."
    echo
    echo "| Build | Fuzzer | Seconds | Executions | exec/s | Coverage (cov) | Features (ft) | Corpus after minimising | Findings |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for build in "${builds[@]}"; do
        for fuzzer in "${fuzzers[@]}"; do
            dir="$out/$build-$fuzzer"
            mkdir -p "$dir/minimised"
            # In the run's own environment: without its suppressions ThreadSanitizer would report
            # the coverage counters' increments as races, and each report end the merge's child.
            # shellcheck disable=SC2046 # one word per setting
            env $(fuzz_run_environment "${sanitizers[$build]}") "build/$build/tests/bin/$fuzzer" -merge=1 \
                -max_len="${max_len[$fuzzer]}" -artifact_prefix="$dir/artifacts/" "$dir/minimised" "$dir/corpus" \
                "${corpus[$fuzzer]}" > "$dir/minimise.log" 2>&1 || true
            findings=$(find "$dir/artifacts" -type f | wc -l)
            status=$(cat "$dir/status")
            if ((findings > 0 || status != 0)); then
                failed=1
                findings="$findings (exit $status, see $dir/log)"
            fi
            echo "| ${sanitizers[$build]} | $fuzzer | $(run_seconds "$dir") | $(executions "$dir") |" \
                "$(per_second "$dir") | $(last_status_field "$dir" cov) | $(last_status_field "$dir" ft) |" \
                "$(find "$dir/minimised" -type f | wc -l) | $findings |"
        done
    done
} | tee "$out/summary.md"

# Whatever the grown corpus adds to the coverage of the checked-in one goes into it (libFuzzer's
# merge keeps only inputs that add features), measured in the AddressSanitizer build.
if ((merge)); then
    for fuzzer in "${fuzzers[@]}"; do
        before=$(find "${corpus[$fuzzer]}" -type f | wc -l)
        # shellcheck disable=SC2046 # one word per setting
        env $(fuzz_run_environment "address;undefined") "build/fuzz/tests/bin/$fuzzer" -merge=1 \
            -max_len="${max_len[$fuzzer]}" -artifact_prefix="$out/" "${corpus[$fuzzer]}" "$out"/*-"$fuzzer"/minimised \
            > "$out/merge-$fuzzer.log" 2>&1
        echo "${corpus[$fuzzer]}: $before inputs, now $(find "${corpus[$fuzzer]}" -type f | wc -l)"
    done
fi

exit "$failed"
