#!/usr/bin/env bash
# Fuzzes the inbound pass for a bounded time: the libFuzzer targets of tests/fuzz, built with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer in their own build directory,
# start from the seed corpus that kovra_fuzz_seeds writes:
#   inbound     the pass on any image and mailbox state: no crash, no access out of bounds, no
#               callback given more than its buffer holds;
#   lean_copy   decoding after the lean copy-in and after a copy of the whole image give the
#               same mailboxes and the same callback calls with the same bytes.
# Any crash, sanitizer report or failed check fails this step; the input that caused it is kept
# in $KOVRA_BUILD_DIR/fuzz/tests/fuzz/artifacts-TARGET/ and replays with
#   kovra_TARGET_replay FILE   (any build)   or   kovra_TARGET_fuzz FILE
# KOVRA_FUZZ_SECONDS sets the time of each target (30 s by default).
# The long differential run by hand, e.g. 10^7 images on every core (no sanitizer, for speed):
#   kovra_lean_copy_fuzz -runs=700000 -jobs=15 -workers=15 -close_fd_mask=2 CORPUS SEEDS
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}/fuzz
jobs=${KOVRA_JOBS:-$(nproc)}
seconds=${KOVRA_FUZZ_SECONDS:-30}
targets=(inbound lean_copy)
start=$(date +%s)
mkdir -p "$build"

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOVRA_SANITIZE=address,undefined -DKOVRA_FUZZ=ON -DKOVRA_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fuzzers=()
for t in "${targets[@]}"; do fuzzers+=("kovra_${t}_fuzz"); done
cmake --build "$build" -j"$jobs" --target kovra_fuzz_seeds "${fuzzers[@]}" >/dev/null

work=$build/tests/fuzz
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
"$work/kovra_fuzz_seeds" "$work/seeds"

failed=0
for t in "${targets[@]}"; do
    artifacts=$work/artifacts-$t
    rm -rf "$artifacts"
    mkdir -p "$artifacts" "$work/corpus-$t"
    # -close_fd_mask=2: the pass reports CAN overflows on standard error; libFuzzer keeps its
    # own output and the sanitizers' reports on a copy of it.
    status=0
    "$work/kovra_${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work/corpus-$t" "$work/seeds" >"$work/fuzz-$t.log" 2>&1 || status=$?
    echo "40-fuzz: $t"
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
        "$work/fuzz-$t.log" || true
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
        echo "40-fuzz: $t failed under the fuzzer (exit $status):"
        grep -E -A40 'ERROR|inbound fuzz:|lean copy fuzz:|runtime error|deadly signal' \
            "$work/fuzz-$t.log" | head -80
        ls -l "$artifacts"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "40-fuzz: ${seconds}s of fuzzing per target, no fault ($(($(date +%s) - start))s with the build)"
