#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh --tests

# Everything after the packages runs without a network: nothing but loopback is reachable,
# and an attempt to reach anything else fails the whole run (tools/offline.sh). offline.sh reads
# its counter once this whole script has ended, so the stages that run their programs outside
# CTest (sanitizers, fuzzing) are covered as much as CTest's tests. Only offline.sh's own proof
# counts as being inside: a TARVELL_OFFLINE=1 left in the environment does not.
if ! bash tools/offline.sh --inside > /dev/null 2>&1; then
    exec bash tools/offline.sh bash "$0" "$@"
fi

echo "== The offline guard fails where it should"
bash tests/support/offline_selftest.sh

# Every test build points the update check at a closed loopback port; the product's own
# default address is never asked.
offline_build=(-DTARVELL_UPDATE_BASE_URL=http://127.0.0.1:1)

jobs=$(nproc)
passed=0

# Runs a test program and fails when it fails or the framework's leak detector reported anything
# (the detector only logs, it does not change the exit code).
run_leak_checked() {
    run_framework_checked "Leaked objects detected" "$@"
}

# Like run_leak_checked, and also fails when the framework asserted anywhere in the program (in
# Debug an assertion only logs).
run_assertion_checked() {
    run_framework_checked "Leaked objects detected|JUCE Assertion failure" "$@"
}

# run_framework_checked PATTERN COMMAND...: fails when COMMAND fails or its output has lines
# matching PATTERN (an extended regular expression), which it then lists.
run_framework_checked() {
    local pattern=$1 log status=0
    shift
    log=$(mktemp)
    "$@" 2>&1 | tee "$log" || status=1
    if grep -qE "$pattern" "$log"; then
        echo "the framework reported:" >&2
        grep -E "$pattern" "$log" | sort | uniq -c >&2
        status=1
    fi
    rm -f "$log"
    return "$status"
}

# Runs a program on an X server of its own; gui_screen takes the screen size first.
gui_screen() {
    local screen=$1
    shift
    xvfb-run -a -s "-screen 0 $screen" "$@"
}
gui() {
    gui_screen 1280x1024x24 "$@"
}

# ctest_without_skips BUILD_DIR [CTEST ARGS...]: CTest that fails when it runs no test, or when a
# test skipped that no pattern of may_skip names (CTest itself counts a skip as a pass).
declare -A may_skip=()
ctest_without_skips() {
    local build=$1 log status=0 name pattern allowed
    shift
    log=$(mktemp)
    ctest --test-dir "$build" --no-tests=error "$@" 2>&1 | tee "$log" || status=1
    while read -r name; do
        allowed=
        for pattern in "${!may_skip[@]}"; do
            # shellcheck disable=SC2053 # the key is a glob
            [[ $name == $pattern ]] && allowed=${may_skip[$pattern]}
        done
        if [[ -n $allowed ]]; then
            echo "skipped as allowed: $name ($allowed)"
        else
            echo "FAIL: $name skipped, and it may not skip here" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
    rm -f "$log"
    return "$status"
}
# The only skips allowed, each only where its reason holds on this machine.
if [[ $(awk '{print $1, $2, $3}' /proc/self/uid_map) != "0 0 4294967295" ]]; then
    may_skip[package_deb]="installing system-wide needs root outside the test namespace too"
fi
if ! grep -qw avx2 /proc/cpuinfo; then
    may_skip["Builds/EngineIdentityOfEachBuild.*/avx2"]="this CPU has no AVX2"
fi

echo "== Release build and tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release "${offline_build[@]}"
cmake --build build/test -j "$jobs"
# The DAW test skips itself where Ardour is missing; here it was installed above, so it must run.
TARVELL_REQUIRE_ARDOUR=1 ctest_without_skips build/test --output-on-failure -j "$jobs"
passed=$((passed + 1))

echo "== Debug build with AddressSanitizer, UndefinedBehaviorSanitizer and the leak detector"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVELL_SANITIZERS="address;undefined" \
    -DTARVELL_BUILD_BENCHMARKS=OFF "${offline_build[@]}"
cmake --build build/asan -j "$jobs" --target engine_processor_tests engine_bit_exact_tests editor_image_tests \
    services_update_and_desktop_tests editor_window_tests editor_hosted_scale_tests vst3_torture_tests \
    vst3_host_mistakes_tests vst3_realtime_tests vst3_automation_tests vst3_editor_run_loop_tests \
    lv2_client_tests lv2_ui_tests
bin=build/asan/tests/bin
# Stack use after return too: a thread touching another thread's finished frame is reported where it
# happens, not later as a corrupted lock.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The allocation and lock counts need the C library's allocator, which the sanitizers replace:
# those checks run in the Release stage, not here.
run_leak_checked $bin/engine_processor_tests --gtest_filter=-Realtime.*
run_leak_checked $bin/engine_bit_exact_tests
run_leak_checked $bin/editor_image_tests
run_leak_checked $bin/services_update_and_desktop_tests
run_leak_checked gui $bin/editor_window_tests
# The plug-in's editor at other display scales in a host's window (a screen tall enough for 300 %).
run_leak_checked gui_screen 1920x1800x24 $bin/editor_hosted_scale_tests
# The hosted VST3 under torture, blocks longer than announced (up to four times and beyond)
# among them; host mistakes through the dlopen host; long blocks against announced-size blocks.
run_leak_checked gui $bin/vst3_torture_tests --gtest_filter=-HostTorture.AudioCallbackDoesNotTouchTheHeap
run_leak_checked $bin/vst3_host_mistakes_tests
run_leak_checked $bin/vst3_realtime_tests \
    --gtest_filter=-WrapperRealtime.GuardSeesAllocationsLocksAndSystemCallsOnTheWatchedThread:WrapperRealtime.ProcessTouchesNoHeapLockOrKernelForAnyBlockSize
run_leak_checked $bin/vst3_automation_tests
# The editor's whole life under a host's run loop, with no framework assertion on the way.
run_assertion_checked gui $bin/vst3_editor_run_loop_tests
# The LV2 through our lilv host: long blocks, few features, unconnected ports, unusable events;
# its window in a host's X window: edits as port writes, the window following the ports. lilv
# unloads the module when the last instance goes, and the leak checker's tracer can then crash on
# the module's stale thread-local block (seen once, at exit): thread-local roots are left out for
# these programs, and with them the loader's records of the module (tests/support/lsan_loader.supp).
# Heap leaks are still reported.
lv2_lsan=use_tls=0:suppressions=$PWD/tests/support/lsan_loader.supp
LSAN_OPTIONS=$lv2_lsan run_leak_checked $bin/lv2_client_tests \
    --gtest_filter=-Lv2Client.GuardSeesAllocationsLocksAndSystemCallsOnTheWatchedThread:Lv2Client.RunTouchesNoHeapLockOrKernelForAnyBlock
# The LV2 window at 200 % on a screen tall enough for it.
LSAN_OPTIONS=$lv2_lsan run_leak_checked gui_screen 1920x1800x24 $bin/lv2_ui_tests
unset ASAN_OPTIONS UBSAN_OPTIONS
passed=$((passed + 1))

echo "== ThreadSanitizer: the update check against editors and the module's shutdown, the editor under a host's run loop, a host's UI thread during playback"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELL_SANITIZERS=thread \
    -DTARVELL_BUILD_BENCHMARKS=OFF "${offline_build[@]}"
cmake --build build/tsan -j "$jobs" --target framework_message_lock_tests services_update_and_desktop_tests \
    editor_window_tests vst3_editor_run_loop_tests vst3_threads_tests lv2_threads_tests
bin=build/tsan/tests/bin
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The message-thread lock taken, released and abandoned from many threads.
$bin/framework_message_lock_tests
$bin/services_update_and_desktop_tests
gui $bin/editor_window_tests --gtest_filter='ShownEditor.*:EditorLifetime.*'
# The editor opened and closed under a host's run loop while the audio thread processes.
gui $bin/vst3_editor_run_loop_tests
# The VST3's UI-thread calls (state, edits, the editor, stopping and starting) while the audio thread processes.
gui $bin/vst3_threads_tests
# The same for the LV2: its window opened, clicked and closed, and state saved, while it runs.
gui $bin/lv2_threads_tests
unset TSAN_OPTIONS
passed=$((passed + 1))

#===============================================================================
echo "== Saved state with AddressSanitizer and UndefinedBehaviorSanitizer (clang), and one-minute fuzz runs"
# clang for libFuzzer; only the state programs, the host-call fuzzers and the bundles they load are built.
# shellcheck source=tools/fuzz_common.sh
source tools/fuzz_common.sh
configure_fuzz_build build/fuzz "address;undefined" "${offline_build[@]}"
cmake --build build/fuzz -j "$jobs" --target state_block_tests state_envelope_tests state_fuzz vst3_host_calls_fuzz \
    lv2_calls_fuzz
bin=build/fuzz/tests/bin
# shellcheck disable=SC2046 # one word per setting
export $(sanitizer_options "address;undefined")
$bin/state_block_tests
# clang 14's leak checker reads the thread-local block of the plug-in module after the test has
# unloaded it (a stale entry, garbage address) and its own tracer crashes: thread-local roots are
# left out for this program. Heap leaks are still reported.
LSAN_OPTIONS=use_tls=0 $bin/state_envelope_tests
# Runs fuzzer PROGRAM of the build in BUILD (built with SANITIZERS) for a minute from the
# checked-in SEEDS, inputs up to MAX_LEN bytes, with any further libFuzzer options. New inputs go
# to a scratch corpus; the seeds stay as they are.
fuzz_for_a_minute() {
    local build=$1 sanitizers=$2 program=$3 seeds=$4 max_len=$5
    shift 5
    local scratch=$build/${program}_corpus artifacts=$build/${program}_artifacts
    rm -rf "$scratch" "$artifacts"
    mkdir -p "$scratch" "$artifacts"
    # shellcheck disable=SC2046 # one word per setting
    env $(fuzz_run_environment "$sanitizers") "$build/tests/bin/$program" -max_total_time=60 -timeout=10 \
        -rss_limit_mb=2048 -max_len="$max_len" "$@" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$scratch" "$seeds"
}
unset ASAN_OPTIONS UBSAN_OPTIONS
fuzz_for_a_minute build/fuzz "address;undefined" state_fuzz tests/state/fuzz/state_corpus 4096 \
    -dict=tests/state/fuzz/state.dict
# Any sequence of host calls against the built VST3, and of LV2 host calls against the built LV2.
fuzz_host_calls_for_a_minute() {
    fuzz_for_a_minute "$1" "$2" vst3_host_calls_fuzz tests/vst3/fuzz/host_calls_corpus 8192 \
        -dict=tests/vst3/fuzz/host_calls.dict
    fuzz_for_a_minute "$1" "$2" lv2_calls_fuzz tests/lv2/fuzz/lv2_calls_corpus 4096
}
fuzz_host_calls_for_a_minute build/fuzz "address;undefined"
passed=$((passed + 1))

#===============================================================================
echo "== The host-call fuzzers with ThreadSanitizer (clang): races between the host's threads and the framework's"
configure_fuzz_build build/fuzz-tsan thread "${offline_build[@]}"
build_fuzz_targets build/fuzz-tsan thread vst3_host_calls_fuzz lv2_calls_fuzz
fuzz_host_calls_for_a_minute build/fuzz-tsan thread
passed=$((passed + 1))

#===============================================================================
echo "== ThreadSanitizer: saving and restoring state while the audio thread runs"
# The same configuration as the ThreadSanitizer stage above, so nothing is compiled twice.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELL_SANITIZERS=thread \
    -DTARVELL_BUILD_BENCHMARKS=OFF "${offline_build[@]}"
cmake --build build/tsan -j "$jobs" --target state_concurrency_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/bin/state_concurrency_tests
passed=$((passed + 1))

echo "stages: ${passed} passed, 0 failed"
