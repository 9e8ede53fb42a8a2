# Sourced by the run command and the VNC session: ends what they started within a bound. A
# program stuck in its own signal handler (x11vnc has been seen to deadlock there) must not
# hold the session, nor leave the simulator and the X server running behind it.

# stop_within SECONDS PID...: SIGTERM to each, up to SECONDS for all to end, then SIGKILL to
# what is left; each is reaped. A negative PID names a process group.
stop_within() {
  local limit=$1 pid alive
  shift
  [ "$#" -gt 0 ] || return 0
  for pid in "$@"; do kill -TERM -- "$pid" 2>/dev/null || true; done
  for _ in $(seq $((limit * 10))); do
    alive=0
    for pid in "$@"; do
      if kill -0 -- "$pid" 2>/dev/null; then alive=1; fi
    done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "$@"; do
    if kill -0 -- "$pid" 2>/dev/null; then
      echo "${0##*/}: process ${pid#-} did not end within ${limit} s of SIGTERM; killed" >&2
      kill -KILL -- "$pid" 2>/dev/null || true
    fi
    wait "${pid#-}" 2>/dev/null || true
  done
}
