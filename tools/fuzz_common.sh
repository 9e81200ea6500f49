# The clang builds the fuzzers run in and their sanitizers' settings, for the test command and for
# a long campaign (sourced by both).

# configure_fuzz_build FOLDER SANITIZERS [CMAKE OPTIONS...]: a Release build with clang, libFuzzer
# and SANITIZERS ("address;undefined" or "thread").
configure_fuzz_build() {
    local folder=$1 sanitizers=$2
    shift 2
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTARVELL_SANITIZERS="$sanitizers" -DTARVELL_FUZZ=ON \
        -DTARVELL_BUILD_BENCHMARKS=OFF "$@"
}

# build_fuzz_targets FOLDER SANITIZERS TARGET...: builds them, with the sanitizers' settings for the
# framework's build tools, which load the instrumented modules.
build_fuzz_targets() {
    local folder=$1 sanitizers=$2
    shift 2
    # shellcheck disable=SC2046 # one word per setting
    env $(sanitizer_options "$sanitizers") cmake --build "$folder" -j "$(nproc)" --target "$@"
}

# sanitizer_options SANITIZERS: the environment for a program built with SANITIZERS, one
# NAME=VALUE word each. Stack use after return is on with AddressSanitizer, so that a thread
# touching another thread's finished frame is reported where it happens. ThreadSanitizer stops at
# its first report, but not on the coverage counters of the fuzz builds (see the suppressions).
sanitizer_options() {
    case $1 in
        "address;undefined")
            echo ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
        thread)
            echo TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan_coverage.supp ;;
        *)
            echo "sanitizer_options: no settings for '$1'" >&2
            return 1 ;;
    esac
}

# fuzz_run_environment SANITIZERS: what a fuzzing run gets in its environment: the sanitizers'
# settings, and a display that names no X server. The plug-ins then run without one, whatever
# the machine has: a desktop's windows are no place for them, and an X server that goes away
# under a run ends the process (Xlib's way with a lost connection).
fuzz_run_environment() {
    sanitizer_options "$1" && echo DISPLAY=:65535
}

