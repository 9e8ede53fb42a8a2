#!/usr/bin/env bash
# The window's receive hand-over built with ThreadSanitizer, in a build
# directory of its own: the twenty receive functions on one thread while the
# GUI thread's displays drain the same buffers. Any report fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-tsan-console
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=thread \
    -DKOVRA_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target console_rx_race_test >/dev/null
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${run[@]}" "$build/tests/console/console_rx_race_test"
echo "30-tsan-console: no ThreadSanitizer report"
