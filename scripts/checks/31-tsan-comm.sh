#!/usr/bin/env bash
# The serial receive display draining a channel while its receive function fills it from
# another thread, built with ThreadSanitizer (same build directory and flags as
# 30-tsan-console.sh, so only the comm test is added). Any report fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-tsan-console
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=thread \
    -DKOVRA_BUILD_BENCH=OFF >"$build.configure-comm.log" 2>&1 ||
    { cat "$build.configure-comm.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target tst_comm_pages >/dev/null
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${run[@]}" "$build/tests/comm/tst_comm_pages" serialDisplayWhileReceiving
echo "31-tsan-comm: no ThreadSanitizer report"
