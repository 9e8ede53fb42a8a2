#!/usr/bin/env bash
# The soak driver with --rt-compare (a busy process per core and kovra-sim as its children, a
# memory file of 162 MiB on tmpfs) ended from outside: SIGTERM ends it early with 128 + 15 and
# leaves nothing behind, no process and no memory file; after a SIGKILL, which it cannot handle,
# its children still end, by their parent-death signal.
#
#   soak_signal_test.sh SOAK
set -euo pipefail
soak=$1
work=$(mktemp -d)
pid=""
kids=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  for k in $kids; do kill -KILL "$k" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/out" ] && tail -20 "$work/out" >&2; exit 1; }

children() { pgrep -P "$1" || true; }
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# Starts the soak and waits for the busy processes beside kovra-sim; their ids in $kids.
start_soak() {
  mkdir -p "$work/mem"
  QT_QPA_PLATFORM=offscreen "$soak" --rt-compare --seconds 120 --mem-dir "$work/mem" \
    --max-missed-cycles 1000000 --max-rss-growth-kib 4194304 >"$work/out" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    kids=$(children "$pid" | tr '\n' ' ')
    if [ "$(wc -w <<<"$kids")" -ge 2 ]; then
      sleep 0.5 # the busy processes are forked one after another
      kids=$(children "$pid" | tr '\n' ' ')
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the soak ended by itself"
    sleep 0.1
  done
  fail "no busy processes after 30 s (children: $kids)"
}
gone_within() {
  for _ in $(seq $(($1 * 10))); do
    local left=""
    for k in $kids; do alive "$k" && left+=" $k"; done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  return 1
}

start_soak
kill -TERM "$pid"
status=0
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the soak within 30 s"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 143 ] || fail "exit status $status after SIGTERM, not 143"
gone_within 5 || fail "left running after SIGTERM: $(for k in $kids; do alive "$k" && echo "$k"; done)"
[ -z "$(ls -A "$work/mem")" ] || fail "left in the memory directory: $(ls -A "$work/mem")"
grep -q "ended by signal 15" "$work/out" || fail "the soak did not say how it ended"

start_soak
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=""
gone_within 10 || fail "left running after SIGKILL: $(for k in $kids; do alive "$k" && echo "$k"; done)"
echo "PASS: SIGTERM ends the soak with 143 and leaves nothing; after SIGKILL its children end"
