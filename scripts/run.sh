#!/usr/bin/env bash
# Runs the console on this machine: installs what is missing, builds, starts the
# co-processor simulator kovra-sim on a memory file in the background (when it
# is built) and the console on the same file. With a display ($DISPLAY or
# $WAYLAND_DISPLAY) the console opens a window; without one it serves its screen
# on Qt's VNC platform, port 5900. The simulator stops when the console exits.
#
#   bash scripts/run.sh [Qt arguments for the console]
#
# Environment: KOVRA_SIM_SCENARIO=<file.json> gives the simulator a scenario;
# KOVRA_NO_SIM=1 runs the console without it (the driver then reports why the
# exchange cannot start, "PsramInit failed.", and every page still works);
# QT_QPA_PLATFORM, when set, chooses the platform as usual.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_BUILD_DIR:-$top/build}
jobs=${KOVRA_JOBS:-$(nproc)}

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
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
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

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="vnc:size=1024x768:port=5900"
  echo "run.sh: no display: the console is on VNC, connect a viewer to $(hostname):5900" \
       "(for example: vncviewer localhost:5900)"
fi

status=0
"$build/app/kovra-q580" "$@" || status=$?
exit "$status"
