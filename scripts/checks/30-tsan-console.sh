#!/usr/bin/env bash
# The console's hand-overs between the engine's thread and the GUI thread, built with
# ThreadSanitizer in a build directory of its own: the receive functions fill the window's
# buffers from one thread while the displays drain them on the GUI thread. One row per test:
# target, binary, and the test functions to run (none: all). Any report fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-tsan-console
jobs=${KOVRA_JOBS:-$(nproc)}

tests=(
    # the twenty receive functions against the AI-24, AI-12, CAN and serial displays
    "console_rx_race_test|tests/console/console_rx_race_test|"
    # the serial receive display draining a channel while its receive function fills it
    "tst_comm_pages|tests/comm/tst_comm_pages|serialDisplayWhileReceiving"
    # the AI-24 and AI-12 displays filtering their buffers while blocks arrive
    "tst_analog_pages|tests/analog/tst_analog_pages|displayReadsOneBlock ai12DisplayWhileReceiving"
)

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=thread \
    -DKOVRA_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
targets=()
for row in "${tests[@]}"; do targets+=("${row%%|*}"); done
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
for row in "${tests[@]}"; do
    IFS='|' read -r _ binary functions <<<"$row"
    # shellcheck disable=SC2086 # the functions are separate arguments
    QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
        "${run[@]}" "$build/$binary" $functions
done
echo "30-tsan-console: no ThreadSanitizer report"
