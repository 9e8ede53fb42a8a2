#!/usr/bin/env bash
# Fuzzes the inbound pass for a bounded time: the libFuzzer target of
# tests/fuzz, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build directory, starts from the seed
# corpus that kovra_fuzz_seeds writes. Any crash, sanitizer report or failed
# check of the target fails this step; the input that caused it is kept in
# $KOVRA_BUILD_DIR/fuzz/tests/fuzz/artifacts/ and replays with
#   kovra_inbound_replay FILE   (any build)   or   kovra_inbound_fuzz FILE
# KOVRA_FUZZ_SECONDS sets the time (60 s by default).
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}/fuzz
jobs=${KOVRA_JOBS:-$(nproc)}
seconds=${KOVRA_FUZZ_SECONDS:-60}
start=$(date +%s)
mkdir -p "$build"

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOVRA_SANITIZE=address,undefined -DKOVRA_FUZZ=ON -DKOVRA_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target kovra_inbound_fuzz kovra_fuzz_seeds >/dev/null

work=$build/tests/fuzz
rm -rf "$work/seeds" "$work/artifacts"
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
"$work/kovra_fuzz_seeds" "$work/seeds"

# -close_fd_mask=2: the pass reports CAN overflows on standard error; libFuzzer
# keeps its own output and the sanitizers' reports on a copy of it.
status=0
"$work/kovra_inbound_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$work/fuzz.log" || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "40-fuzz: the inbound pass failed under the fuzzer (exit $status):"
    grep -E -A40 'ERROR|inbound fuzz:|runtime error|deadly signal' "$work/fuzz.log" | head -80
    ls -l "$work/artifacts"
    exit 1
fi
echo "40-fuzz: ${seconds}s of fuzzing, no fault ($(($(date +%s) - start))s with the build)"
