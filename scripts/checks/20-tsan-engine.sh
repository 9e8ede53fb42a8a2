#!/usr/bin/env bash
# The engine's threaded stress test built with ThreadSanitizer, in a build
# directory of its own: the API on one thread, the engine on its own, and a
# co-processor thread on the chips. Any report fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-tsan-engine
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=thread \
    -DKOVRA_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target engine_stress_test
# ASLR with a high entropy breaks TSan's memory layout on some kernels: run
# without randomisation when setarch can do so.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${run[@]}" "$build/tests/engine/engine_stress_test"
echo "20-tsan-engine: no ThreadSanitizer report"
