#!/usr/bin/env bash
# The display path in instructions: gui_load --feed under callgrind, counted on the GUI thread
# from the first fed display run to the last (start-up is not counted). One run per kind of
# traffic and one without, over the same number of display runs; the run without traffic is
# subtracted, so what remains is what the received data cost: formatting, the logs' items,
# their layout and their painting.
#
#   bench/gui_load/callgrind.sh [ROUNDS (80)]      (a build in $KOVRA_BUILD_DIR or ./build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KOVRA_BUILD_DIR:-$top/build}
rounds=${1:-80}
bin=$build/bench/gui_load/gui_load
[ -x "$bin" ] || cmake --build "$build" --target gui_load >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Ir of the GUI thread between the marks of one run; the fed figures from its output
measure() {
    local kind=$1
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --separate-threads=yes \
        --callgrind-out-file="$out/$kind" "$bin" --feed "$rounds" --traffic "$kind" \
        >"$out/$kind.log" 2>&1
    local ir
    ir=$(awk '/^summary:/ {print $2}' "$out/$kind.1-01")
    echo "$ir $(sed -n 's/^gui_load feed: .*: \([0-9]*\) serial bytes, \([0-9]*\) CAN frames, \([0-9]*\) log items$/\1 \2 \3/p' "$out/$kind.log")"
}

read -r idle _ _ idleItems < <(measure none)
read -r serialIr bytes _ serialItems < <(measure serial)
read -r canIr _ frames canItems < <(measure can)
read -r bothIr _ _ bothItems < <(measure both)
awk -v r="$rounds" -v idle="$idle" -v s="$serialIr" -v b="$bytes" -v si="$serialItems" \
    -v c="$canIr" -v f="$frames" -v ci="$canItems" -v a="$bothIr" -v ai="$bothItems" 'BEGIN {
    printf "display path under callgrind, GUI thread, %d display runs (start-up excluded)\n", r
    printf "  without traffic:        %13.0f instructions (%.0f per display run)\n", idle, idle / r
    printf "  serial, %7d bytes:   %13.0f more: %7.0f per byte, %8.0f per log item (%d items)\n", b, s - idle, (s - idle) / b, (s - idle) / si, si
    printf "  CAN, %7d frames:     %13.0f more: %7.0f per frame, %7.0f per log item (%d items)\n", f, c - idle, (c - idle) / f, (c - idle) / ci, ci
    printf "  both:                   %13.0f more: %8.0f per displayed log item (%d items)\n", a - idle, (a - idle) / ai, ai
}'
