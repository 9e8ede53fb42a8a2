#!/usr/bin/env bash
# The console's screen without a display (scripts/vnc-session.sh, as
# scripts/run.sh starts it): served on the loopback interface only, and
# listening wider is refused without a password file; an address given is the
# only one listened on, a port outside 1..65535 is refused, a port that never
# opens ends the session loudly, and an x11vnc that does not end on SIGTERM
# (stuck in its own handler) is killed: the session always ends, and takes
# everything it started with it.
#
#   vnc_loopback_test.sh SOURCE_DIR CONSOLE
set -euo pipefail
top=$1
console=$2
session=$top/scripts/vnc-session.sh
for tool in xvfb-run x11vnc ss; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# Under the sanitizer step the console here draws through X, where Mesa's GLX keeps a buffer of
# its own to the end; the whole stack is unwound so that the suppression can name Mesa.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
fi
work=$(mktemp -d)
pid=""
sessions=()
cleanup() {
  for group in $pid "${sessions[@]}"; do
    kill -CONT -- -"$group" 2>/dev/null || true
    kill -KILL -- -"$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/session.out" ] && cat "$work/session.out" >&2; exit 1; }

# Listening wider needs a readable password file; with one, the settings pass.
if KOVRA_VNC_LISTEN=0.0.0.0 "$session" --check 2>"$work/err"; then
  fail "KOVRA_VNC_LISTEN=0.0.0.0 without a password was accepted"
fi
grep -q "needs KOVRA_VNC_PASSWD" "$work/err" || fail "no reason given: $(cat "$work/err")"
# A port is 1..65535, said in decimal; an address is an address.
for bad in 0 -1 70000 65536 abc 59x0 " 5900"; do
  if KOVRA_VNC_PORT=$bad "$session" --check 2>"$work/err"; then
    fail "KOVRA_VNC_PORT=$bad was accepted"
  fi
  grep -q "from 1 to 65535" "$work/err" || fail "KOVRA_VNC_PORT=$bad: $(cat "$work/err")"
done
for good in 1 5900 65535; do
  KOVRA_VNC_PORT=$good "$session" --check || fail "KOVRA_VNC_PORT=$good was refused"
done
KOVRA_VNC_LISTEN=0.0.0.0 KOVRA_VNC_PASSWD=$work/missing "$session" --check 2>/dev/null &&
  fail "a missing password file was accepted"
x11vnc -storepasswd "kovra-test-$$" "$work/passwd" >/dev/null 2>&1
KOVRA_VNC_LISTEN=0.0.0.0 KOVRA_VNC_PASSWD=$work/passwd "$session" --check ||
  fail "a password file was refused"
KOVRA_VNC_LISTEN=no-such-host.invalid KOVRA_VNC_PASSWD=$work/passwd "$session" --check \
  2>/dev/null && fail "a host name was taken for an address"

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
for _ in $(seq 300); do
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
# Every port the session's x11vnc listens on, on any address ("address:port" as ss shows
# them, sorted, on one line): LibVNCServer's own listener would sit on [::]:5900.
vnc_listens() {
  local vnc
  vnc=$(pgrep -g "$1" -x x11vnc) || return 0
  ss -Hltnp | awk -v p="pid=$vnc," 'index($0, p) { print $4 }' | sort | tr '\n' ' '
}
# The console on the virtual display: it starts the engine on its third second.
for _ in $(seq 300); do
  grep -q "PsramInit failed." "$work/session.out" && break
  sleep 0.1
done
grep -q "PsramInit failed." "$work/session.out" || fail "the console did not start on the display"
# x11vnc has opened all it listens on before the console starts.
got=$(vnc_listens "$pid")
case "$got" in
  "127.0.0.1:$port " | "127.0.0.1:$port [::1]:$port ") ;;
  *) fail "the loopback session's x11vnc listens on: $got" ;;
esac
# A second session on the taken port: refused with the port named, not a console nobody sees.
status=0
KOVRA_VNC_PORT=$port timeout 20 xvfb-run -a -n $((500 + RANDOM % 400)) \
  -s "-screen 0 1024x768x24 -nolisten tcp" "$session" "$console" >"$work/second.out" 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "a second session on port $port gave status $status: $(cat "$work/second.out")"
grep -q "port $port is already in use" "$work/second.out" ||
  fail "the second session did not say why: $(cat "$work/second.out")"
kill -- -"$pid" 2>/dev/null || true
# Gone, port and display given back, before the next session asks for the same port.
for _ in $(seq 150); do
  kill -0 -- -"$pid" 2>/dev/null || break
  sleep 0.1
done
for _ in $(seq 100); do
  [ -z "$(listeners "$port")" ] && break
  sleep 0.1
done

# A session of its own process group (as scripts/run.sh starts one), with the environment given.
start_session() {
  local out=$1
  shift
  env "$@" setsid xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$session" "$console" >"$out" 2>&1 &
  sessions+=("$!")
  group=$!
}
# Whether anything of process group $1 is left after $2 seconds.
ends_within() {
  for _ in $(seq $(($2 * 10))); do
    kill -0 -- -"$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
wait_for_console() {
  for _ in $(seq 300); do
    grep -q "PsramInit failed." "$1" && return 0
    kill -0 -- -"$group" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# An address given is the only one listened on, at the port asked and no other: no [::]:5900
# beside 127.0.0.2, nor beside ::1 where this machine has IPv6. A SIGTERM to the session ends
# it with the console and x11vnc.
addresses=(127.0.0.2)
grep -q ' lo$' /proc/net/if_inet6 2>/dev/null && addresses+=(::1)
for addr in "${addresses[@]}"; do
  want="$addr:$port "
  [[ $addr == *:* ]] && want="[$addr]:$port "
  start_session "$work/addr.out" KOVRA_VNC_PORT="$port" KOVRA_VNC_LISTEN="$addr" \
    KOVRA_VNC_PASSWD="$work/passwd" KOVRA_MEM_DEVICE="$work/missing.mem"
  wait_for_console "$work/addr.out" || fail "no console on $addr: $(cat "$work/addr.out")"
  got=$(vnc_listens "$group")
  [ "$got" = "$want" ] || fail "KOVRA_VNC_LISTEN=$addr: x11vnc listens on $got, not on ${want}alone"
  kill -TERM "$(pgrep -g "$group" -f "^[^ ]*bash [^ ]*/vnc-session\.sh")"
  ends_within "$group" 15 || fail "SIGTERM did not end the session: $(pgrep -a -g "$group")"
done

# x11vnc stuck (stopped, so SIGTERM does nothing): the console's end still ends the session, and
# x11vnc is killed, not waited for.
start_session "$work/stuck.out" KOVRA_VNC_PORT="$port" KOVRA_MEM_DEVICE="$work/missing.mem"
wait_for_console "$work/stuck.out" || fail "no console: $(cat "$work/stuck.out")"
kill -STOP "$(pgrep -g "$group" -x x11vnc)"
kill -TERM "$(pgrep -g "$group" -x kovra-q580)"
ends_within "$group" 15 ||
  fail "a stuck x11vnc held the session: $(pgrep -a -g "$group"); $(cat "$work/stuck.out")"
grep -q "did not end within 5 s of SIGTERM; killed" "$work/stuck.out" ||
  fail "the kill was not said: $(cat "$work/stuck.out")"

# An x11vnc that never opens the port: the session says so and ends, and no console is started
# where nobody could see it.
mkdir "$work/fake"
printf '#!/bin/sh\nexec sleep 600\n' >"$work/fake/x11vnc"
chmod +x "$work/fake/x11vnc"
start_session "$work/closed.out" KOVRA_VNC_PORT="$port" KOVRA_MEM_DEVICE="$work/missing.mem" \
  PATH="$work/fake:$PATH"
ends_within "$group" 20 || fail "a port that never opened held the session: $(pgrep -a -g "$group")"
status=0
wait "$group" || status=$?
[ "$status" -eq 2 ] || fail "a port that never opened gave status $status: $(cat "$work/closed.out")"
grep -q "did not open port $port" "$work/closed.out" || fail "not said: $(cat "$work/closed.out")"
grep -q "PsramInit" "$work/closed.out" && fail "the console started where nobody could see it"
echo "PASS: port $port on the loopback interface only ($found); a second session refused;" \
  "${addresses[*]} alone at the port asked; a stuck x11vnc killed; a port that never opened said"
