#!/usr/bin/env bash
# A file that is not a memory file, named as one: a data file of exactly the memory file's
# size (162 MiB of random bytes), a short file, an empty one. kovra-sim, kovra-factory run and
# the console each refuse it with the line that says why (exit 2 for the first two; the
# console runs on without an exchange) and leave it byte for byte as it was: nothing written,
# nothing extended. What truncate makes is served.
#
#   foreign_memory_file_test.sh KOVRA_SIM KOVRA_FACTORY KOVRA_CONSOLE
set -euo pipefail
sim=$1 factory=$2 console=$3
work=$(mktemp -d)
console_pid=""
sim_pid=""
cleanup() {
  [ -n "$console_pid" ] && kill -KILL "$console_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Nothing of a run lands in the home of whoever runs the tests.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

data=$work/measurements.bin
head -c $((0x0A200000)) /dev/urandom >"$data"
before=$(sha256sum <"$data")

set +e
"$sim" --mem "$data" --quiet >"$work/sim.out" 2>"$work/sim.err"
rc=$?
set -e
[ "$rc" = 2 ] || fail "kovra-sim exited with $rc on a data file"
[ "$(wc -l <"$work/sim.err")" = 1 ] || fail "kovra-sim said more than one line: $(cat "$work/sim.err")"
grep -qF "kovra-sim: memory file $data: not a memory file: it holds data at 0x00000000" \
  "$work/sim.err" || fail "kovra-sim: $(cat "$work/sim.err")"

set +e
KOVRA_MEM_DEVICE=$data "$factory" run --serial KQ-0001 >"$work/run.out" 2>&1
rc=$?
set -e
[ "$rc" = 2 ] || fail "kovra-factory run exited with $rc on a data file: $(cat "$work/run.out")"
grep -qF "nux_drv: $data is not a memory file: it holds data at 0x00000000" "$work/run.out" ||
  fail "kovra-factory run: $(cat "$work/run.out")"

KOVRA_MEM_DEVICE=$data QT_QPA_PLATFORM=offscreen "$console" >"$work/console.out" 2>&1 &
console_pid=$!
for _ in $(seq 200); do
  grep -q "PsramInit failed." "$work/console.out" && break
  sleep 0.05
done
kill -TERM "$console_pid" 2>/dev/null || true
wait "$console_pid" 2>/dev/null || true
console_pid=""
grep -qF "nux_drv: $data is not a memory file: it holds data at 0x00000000" "$work/console.out" ||
  fail "console: $(cat "$work/console.out")"
grep -q "sucessed" "$work/console.out" && fail "the console mapped the data file"

[ "$(sha256sum <"$data")" = "$before" ] || fail "the data file was changed"

# A small regular file is never extended into a memory file, nor an empty one.
for size in 0 1M; do
  small=$work/small-$size
  truncate -s "$size" "$small"
  want=$(stat -c %s "$small")
  set +e
  "$sim" --mem "$small" --quiet 2>"$work/small.err"
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "kovra-sim exited with $rc on a file of $size"
  grep -qF "not a memory file: it holds $want bytes, not the 0x0a200000" "$work/small.err" ||
    fail "kovra-sim on a file of $size: $(cat "$work/small.err")"
  [ "$(stat -c %s "$small")" = "$want" ] || fail "kovra-sim extended a file of $size"
done

# What truncate makes is a memory file: served until told to stop.
truncate -s 162M "$work/truncated.mem"
"$sim" --mem "$work/truncated.mem" --quiet 2>"$work/truncated.err" &
sim_pid=$!
sleep 0.5
kill -0 "$sim_pid" 2>/dev/null || fail "kovra-sim refused what truncate makes: $(cat "$work/truncated.err")"
kill -TERM "$sim_pid"
wait "$sim_pid" || fail "kovra-sim on what truncate makes exited with $?"
echo "PASS: a data file, a short and an empty file are refused and left as they were"
