#!/usr/bin/env bash
# Runs the console on this machine: installs what is missing, builds, starts the
# co-processor simulator kovra-sim on a memory file in the background (when it
# is built) and the console on the same file. With a display ($DISPLAY or
# $WAYLAND_DISPLAY) the console opens a window; without one it runs on a virtual
# X display served by x11vnc on port 5900 of the loopback interface only (see
# scripts/vnc-session.sh; a remote viewer comes through an SSH tunnel). The
# simulator, and the virtual display with all it runs, stop when the console exits
# or on SIGINT or SIGTERM, killed if they do not end within 5 s.
#
#   bash scripts/run.sh [Qt arguments for the console]
#
# Environment: KOVRA_SIM_SCENARIO=<file.json> gives the simulator a scenario;
# KOVRA_NO_SIM=1 runs the console without it (the driver then reports why the
# exchange cannot start, "PsramInit failed.", and every page still works);
# QT_QPA_PLATFORM, when set, chooses the platform as usual; KOVRA_VNC_PORT
# (5900), and KOVRA_VNC_LISTEN=ADDRESS with KOVRA_VNC_PASSWD=FILE (made with
# `x11vnc -storepasswd FILE`) to listen beyond the loopback interface.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/stop-processes.sh"
build=${KOVRA_BUILD_DIR:-$top/build}
jobs=${KOVRA_JOBS:-$(nproc)}

vnc=0
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  vnc=1
  "$top/scripts/vnc-session.sh" --check # before anything is built or started
fi

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(kovra-q580)
have_sim=0
known=$(cmake --build "$build" --target help)
if [ "${KOVRA_NO_SIM:-0}" != 1 ] && grep -qE '^(\.\.\. )?kovra-sim(:.*)?$' <<<"$known"; then
  targets+=(kovra-sim)
  have_sim=1
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# the memory file goes to tmpfs where there is one: on a disk the kernel's write-back of the
# dirty pages can stall the engine's stores to the chip windows for milliseconds
tmpbase=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmpbase=/dev/shm; fi
work=$(mktemp -d "$tmpbase/kovra-run.XXXXXX")
sim_pid=""
session=""
cleanup() {
  # the virtual display's whole process group (xvfb-run, Xvfb, x11vnc, the console), then the
  # simulator the console was using
  stop_within 5 $session
  stop_within 5 $sim_pid
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$have_sim" = 1 ]; then
  mem="$work/kovra-mem"
  sim_args=(--mem "$mem" --quiet)
  [ -n "${KOVRA_SIM_SCENARIO:-}" ] && sim_args+=(--scenario "$KOVRA_SIM_SCENARIO")
  "$build/sim/kovra-sim" "${sim_args[@]}" &
  sim_pid=$!
  # the simulator creates the memory file; the console maps it
  for _ in $(seq 50); do
    [ -e "$mem" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run.sh: kovra-sim exited" >&2; exit 1; }
    sleep 0.1
  done
  [ -e "$mem" ] || { echo "run.sh: kovra-sim did not create $mem" >&2; exit 1; }
  export KOVRA_MEM_DEVICE="$mem"
  echo "run.sh: kovra-sim (pid $sim_pid) plays the co-processor on $mem"
else
  echo "run.sh: no simulator; the console runs without the co-processor"
fi

status=0
if [ "$vnc" = 1 ]; then
  port=${KOVRA_VNC_PORT:-5900}
  if [ "${KOVRA_VNC_LISTEN:-localhost}" = localhost ]; then
    echo "run.sh: no display: the console is on VNC, port $port of this machine's loopback" \
         "interface only; here: vncviewer localhost:$port; from another machine:" \
         "ssh -N -L $port:localhost:$port $(id -un)@$(hostname), then vncviewer localhost:$port"
  else
    echo "run.sh: no display: the console is on VNC, $KOVRA_VNC_LISTEN port $port, with the" \
         "password of $KOVRA_VNC_PASSWD"
  fi
  # A process group of its own, so that a stop reaches the X server and everything on it;
  # waited for in the background, so that a signal is handled at once.
  setsid xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$top/scripts/vnc-session.sh" "$build/app/kovra-q580" "$@" &
  session=-$!
  wait "${session#-}" || status=$?
  session=""
else
  "$build/app/kovra-q580" "$@" || status=$?
fi
exit "$status"
