#!/usr/bin/env bash
# The console's screen without a display (scripts/vnc-session.sh, as
# scripts/run.sh starts it): served on the loopback interface only, and
# listening wider is refused without a password file.
#
#   vnc_loopback_test.sh SOURCE_DIR CONSOLE
set -euo pipefail
top=$1
console=$2
session=$top/scripts/vnc-session.sh
for tool in xvfb-run x11vnc; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill -- -"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/session.out" ] && cat "$work/session.out" >&2; exit 1; }

# Listening wider needs a readable password file; with one, the settings pass.
if KOVRA_VNC_LISTEN=0.0.0.0 "$session" --check 2>"$work/err"; then
  fail "KOVRA_VNC_LISTEN=0.0.0.0 without a password was accepted"
fi
grep -q "needs KOVRA_VNC_PASSWD" "$work/err" || fail "no reason given: $(cat "$work/err")"
KOVRA_VNC_LISTEN=0.0.0.0 KOVRA_VNC_PASSWD=$work/missing "$session" --check 2>/dev/null &&
  fail "a missing password file was accepted"
x11vnc -storepasswd "kovra-test-$$" "$work/passwd" >/dev/null 2>&1
KOVRA_VNC_LISTEN=0.0.0.0 KOVRA_VNC_PASSWD=$work/passwd "$session" --check ||
  fail "a password file was refused"

# Listeners of a TCP port, as "address:port" in /proc/net's hex notation.
listeners() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $2 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
port=""
for _ in $(seq 50); do
  try=$((20000 + RANDOM % 20000))
  [ -z "$(listeners "$try")" ] && { port=$try; break; }
done
[ -n "$port" ] || fail "no free port"

KOVRA_VNC_PORT=$port KOVRA_MEM_DEVICE=$work/missing.mem setsid \
  xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1024x768x24 -nolisten tcp" "$session" "$console" \
  >"$work/session.out" 2>&1 &
pid=$!
for _ in $(seq 150); do
  [ -n "$(listeners "$port")" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the session ended"
  sleep 0.1
done
found=$(listeners "$port")
[ -n "$found" ] || fail "nothing listens on port $port"
loopback4=$(printf '0100007F:%04X' "$port")
loopback6=$(printf '00000000000000000000000001000000:%04X' "$port")
for addr in $found; do
  [ "$addr" = "$loopback4" ] || [ "$addr" = "$loopback6" ] ||
    fail "port $port listens on $addr, beyond the loopback interface"
done
# The console on the virtual display: it starts the engine on its third second.
for _ in $(seq 150); do
  grep -q "PsramInit failed." "$work/session.out" && break
  sleep 0.1
done
grep -q "PsramInit failed." "$work/session.out" || fail "the console did not start on the display"
# A second session on the taken port: refused with the port named, not a console nobody sees.
status=0
KOVRA_VNC_PORT=$port timeout 20 xvfb-run -a -n $((500 + RANDOM % 400)) \
  -s "-screen 0 1024x768x24 -nolisten tcp" "$session" "$console" >"$work/second.out" 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "a second session on port $port gave status $status: $(cat "$work/second.out")"
grep -q "port $port is already in use" "$work/second.out" ||
  fail "the second session did not say why: $(cat "$work/second.out")"
echo "PASS: port $port on the loopback interface only ($found); a second session refused"
