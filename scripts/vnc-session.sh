#!/usr/bin/env bash
# The console's screen over VNC, for a machine without a display: run by
# scripts/run.sh inside xvfb-run (a virtual X display with its own access
# cookie), it serves that display with x11vnc and runs the console on it.
# Qt's own VNC platform is not used: it listens on every interface and has no
# authentication.
#
#   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" scripts/vnc-session.sh CONSOLE [args]
#   scripts/vnc-session.sh --check    (exit 2 and why, when the settings are refused)
#
# KOVRA_VNC_PORT (5900); KOVRA_VNC_LISTEN: localhost (the default, a remote
# viewer comes through an SSH tunnel) or the address to listen on, which needs
# KOVRA_VNC_PASSWD, a password file made with `x11vnc -storepasswd FILE`.
set -euo pipefail
port=${KOVRA_VNC_PORT:-5900}
listen=${KOVRA_VNC_LISTEN:-localhost}
# Beyond this machine, a password: anyone who reaches the port drives the outputs.
if [ "$listen" != localhost ] && { [ -z "${KOVRA_VNC_PASSWD:-}" ] || [ ! -r "$KOVRA_VNC_PASSWD" ]; }; then
  echo "vnc-session: KOVRA_VNC_LISTEN=$listen needs KOVRA_VNC_PASSWD, a readable password file" \
       "made with 'x11vnc -storepasswd FILE'" >&2
  exit 2
fi
[ "${1:-}" = --check ] && exit 0
console=$1
shift
vnc_args=(-display "$DISPLAY" -rfbport "$port" -forever -shared -quiet -noxdamage)
if [ "$listen" = localhost ]; then
  vnc_args+=(-localhost -nopw)
else
  vnc_args+=(-listen "$listen" -rfbauth "$KOVRA_VNC_PASSWD")
fi
# A port already taken (another session, a viewer's server) would leave the console running
# where nobody can see it: refuse it with the setting that changes it.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
if port_open; then
  echo "vnc-session: port $port is already in use on this machine; stop what holds it or set" \
       "KOVRA_VNC_PORT to another port" >&2
  exit 2
fi
x11vnc "${vnc_args[@]}" &
vnc_pid=$!
trap 'kill "$vnc_pid" 2>/dev/null || true; wait "$vnc_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  port_open && break
  if ! kill -0 "$vnc_pid" 2>/dev/null; then
    echo "vnc-session: x11vnc could not serve port $port; see its lines above" >&2
    exit 2
  fi
  sleep 0.1
done

status=0
QT_QPA_PLATFORM=xcb "$console" "$@" || status=$?
exit "$status"
