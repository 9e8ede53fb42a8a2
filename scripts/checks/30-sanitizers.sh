#!/usr/bin/env bash
# The whole ctest suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded
# tests that the other ThreadSanitizer checks leave out, under ThreadSanitizer: the end-to-end
# tests (the engine and API against kovra-sim), the reliability tests (the whole console with
# kovra-sim: every fault scenario, no memory device, and a short soak at full load) and the
# factory runner against kovra-sim (its receive functions and waits).
# The engine's stress test runs under ThreadSanitizer in 20-tsan-engine.sh and the window's
# receive hand-overs and displays in 30-tsan-console.sh; the ThreadSanitizer builds here
# reuse the build directory of 30-tsan-console.sh (same flags), so it is configured once.
#
# Every sanitizer writes its reports to files under $KOVRA_BUILD_DIR/sanitizer-reports, so a
# report from a child process whose output a test does not show (kovra-sim, the console binary)
# still fails this step. Zero reports is the only pass.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}
jobs=${KOVRA_JOBS:-$(nproc)}
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen

# Fails when any sanitizer wrote a report; prints them.
check_reports() {
    local found
    found=$(find "$reports" -type f | sort)
    if [ -n "$found" ]; then
        echo "30-sanitizers: $1: sanitizer reports:"
        for f in $found; do
            echo "--- $f"
            head -60 "$f"
        done
        exit 1
    fi
}

configure() {
    local dir=$1
    shift
    mkdir -p "$dir"
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; exit 1; }
}

# ------------------------------------------------- AddressSanitizer + UndefinedBehaviorSanitizer
start=$(date +%s)
asan=$build/asan
# Without NDEBUG, so that the image accessors check every field against the image as well.
configure "$asan" -DKOVRA_SANITIZE=address,undefined -DKOVRA_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"
cmake --build "$asan" -j"$jobs" >"$asan/build.log" 2>&1 || { tail -50 "$asan/build.log"; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$top/tests/reliability/sanitizers/lsan.supp:print_suppressions=0"
status=0
ctest --test-dir "$asan" --output-on-failure -j"$jobs" --timeout 900 >"$asan/ctest.log" 2>&1 ||
    status=$?
grep -E 'tests passed|tests failed|Total Test time' "$asan/ctest.log" || true
if [ "$status" -ne 0 ]; then
    grep -E -B2 -A30 '\*\*\*Failed|Exception|Timeout|Not Run' "$asan/ctest.log" | head -150
    check_reports "AddressSanitizer/UndefinedBehaviorSanitizer suite"
    echo "30-sanitizers: the suite failed under AddressSanitizer/UndefinedBehaviorSanitizer"
    exit 1
fi
check_reports "AddressSanitizer/UndefinedBehaviorSanitizer"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
echo "30-sanitizers: suite clean under AddressSanitizer + UndefinedBehaviorSanitizer" \
    "($(($(date +%s) - start)) s)"

# ---------------------------------------------------------------------------- ThreadSanitizer
start=$(date +%s)
tsan=${build}-tsan-console
configure "$tsan" -DKOVRA_SANITIZE=thread -DKOVRA_BUILD_BENCH=OFF
# Everything, so that a test added under these labels is never left unbuilt ("Not Run").
cmake --build "$tsan" -j"$jobs" >"$tsan/build-reliability.log" 2>&1 ||
    { tail -50 "$tsan/build-reliability.log"; exit 1; }
# ASLR with a high entropy breaks TSan's memory layout on some kernels: run without
# randomisation when setarch can do so (the children inherit it).
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
tsan_supp=$top/tests/reliability/sanitizers/tsan.supp
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$reports/tsan suppressions=$tsan_supp"
status=0
"${run[@]}" ctest --test-dir "$tsan" -L 'e2e|reliability|factory' --output-on-failure -j"$jobs" \
    --timeout 900 >"$tsan/ctest-reliability.log" 2>&1 || status=$?
grep -E 'tests passed|tests failed|Total Test time' "$tsan/ctest-reliability.log" || true
check_reports "ThreadSanitizer"
if [ "$status" -ne 0 ]; then
    grep -E -B2 -A30 '\*\*\*Failed|Exception|Timeout|Not Run' "$tsan/ctest-reliability.log" | head -150
    echo "30-sanitizers: the threaded tests failed under ThreadSanitizer"
    exit 1
fi
echo "30-sanitizers: end-to-end, reliability and factory tests clean under ThreadSanitizer" \
    "($(($(date +%s) - start)) s)"
