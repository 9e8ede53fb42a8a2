#!/usr/bin/env bash
# The AI-24 and AI-12 displays filtering their receive buffers while the receive functions fill
# them from another thread, built with ThreadSanitizer (same build directory and flags as
# 30-tsan-console.sh, so only the analog test is added). Any report fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-tsan-console
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=thread \
    -DKOVRA_BUILD_BENCH=OFF >"$build.configure-analog.log" 2>&1 ||
    { cat "$build.configure-analog.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target tst_analog_pages >/dev/null
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${run[@]}" "$build/tests/analog/tst_analog_pages" displayReadsOneBlock ai12DisplayWhileReceiving
echo "32-tsan-analog: no ThreadSanitizer report"
