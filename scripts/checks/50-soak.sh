#!/usr/bin/env bash
# A short soak: the console in-process against kovra-sim at full load (bench/soak) for
# KOVRA_SOAK_SECONDS (30 by default). Fails on a missed cycle, a tick overlap, a serial byte or
# CAN frame lost or corrupted, a stopped simulator or resident memory that keeps growing.
# A cycle the engine's thread was not woken for in time is a matter of this host's scheduling
# when it happens once in a while; up to KOVRA_SOAK_MAX_MISSED (3) in the short run pass, and the
# report shows them. The ten-minute run, strict: build/bench/soak/kovra-soak --seconds 600
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}
jobs=${KOVRA_JOBS:-$(nproc)}
seconds=${KOVRA_SOAK_SECONDS:-30}
max_missed=${KOVRA_SOAK_MAX_MISSED:-3}
cmake --build "$build" -j"$jobs" --target kovra-soak >/dev/null
log=$build/soak.log
status=0
QT_QPA_PLATFORM=offscreen "$build/bench/soak/kovra-soak" --seconds "$seconds" \
    --max-missed-cycles "$max_missed" >"$log" 2>&1 || status=$?
# the console's start-up lines come first; the report starts at "soak:"
sed -n '/^soak: /,$p' "$log"
if [ "$status" -ne 0 ]; then
    echo "50-soak: the soak run was not clean (exit $status); full output in $log"
    exit 1
fi
