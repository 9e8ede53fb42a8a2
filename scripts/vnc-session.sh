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
# KOVRA_VNC_PORT (5900, a port from 1 to 65535); KOVRA_VNC_LISTEN: localhost
# (the default, a remote viewer comes through an SSH tunnel) or the IPv4 or
# IPv6 address to listen on, and only there, which needs KOVRA_VNC_PASSWD, a
# password file made with `x11vnc -storepasswd FILE`. The session ends when the
# console ends or on SIGINT, SIGTERM or SIGHUP, and takes x11vnc and the
# console with it, killed if they do not end within 5 s.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/stop-processes.sh"
port=${KOVRA_VNC_PORT:-5900}
listen=${KOVRA_VNC_LISTEN:-localhost}
refuse() {
  echo "vnc-session: $*" >&2
  exit 2
}
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ $((10#$port)) -lt 1 ] || [ $((10#$port)) -gt 65535 ]; then
  refuse "KOVRA_VNC_PORT=$port is not a TCP port; give one from 1 to 65535"
fi
port=$((10#$port))
ipv4='^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$'
if [ "$listen" != localhost ] && ! [[ $listen =~ $ipv4 ]] &&
  ! [[ $listen =~ ^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(%[A-Za-z0-9_.-]+)?$ ]]; then
  refuse "KOVRA_VNC_LISTEN=$listen is not localhost, an IPv4 or an IPv6 address"
fi
# Beyond this machine, a password: anyone who reaches the port drives the outputs.
if [ "$listen" != localhost ] && { [ -z "${KOVRA_VNC_PASSWD:-}" ] || [ ! -r "$KOVRA_VNC_PASSWD" ]; }; then
  refuse "KOVRA_VNC_LISTEN=$listen needs KOVRA_VNC_PASSWD, a readable password file" \
    "made with 'x11vnc -storepasswd FILE'"
fi
[ "${1:-}" = --check ] && exit 0
console=$1
shift
vnc_args=(-display "$DISPLAY" -rfbport "$port" -forever -shared -quiet -noxdamage)
# x11vnc listens on IPv6's every address as well unless told otherwise: one family, one address.
# LibVNCServer under it opens a listener of its own, on [::] and its own port (5900 whatever
# -rfbport says), which -noipv6 does not stop: -rfbportv6 -1 does. x11vnc's IPv6 listener
# (-listen6, and ::1 for localhost) keeps the port asked for.
vnc_args+=(-rfbportv6 -1)
if [ "$listen" = localhost ]; then
  vnc_args+=(-localhost -nopw)
elif [[ $listen == *:* ]]; then
  vnc_args+=(-listen6 "$listen" -noipv4 -rfbauth "$KOVRA_VNC_PASSWD")
else
  vnc_args+=(-listen "$listen" -noipv6 -rfbauth "$KOVRA_VNC_PASSWD")
fi
# Whether anything listens on the port, on any address (/proc/net in hex, state 0A).
port_listened() {
  local hex
  hex=$(printf '%04X' "$port")
  awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# A port already taken (another session, a viewer's server) would leave the console running
# where nobody can see it: refuse it with the setting that changes it.
if port_listened; then
  refuse "port $port is already in use on this machine; stop what holds it or set" \
    "KOVRA_VNC_PORT to another port"
fi
vnc_pid=""
console_pid=""
trap 'stop_within 5 $console_pid $vnc_pid' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
x11vnc "${vnc_args[@]}" &
vnc_pid=$!
opened=0
for _ in $(seq 100); do
  port_listened && { opened=1; break; }
  kill -0 "$vnc_pid" 2>/dev/null || refuse "x11vnc could not serve port $port; see its lines above"
  sleep 0.1
done
[ "$opened" = 1 ] ||
  refuse "x11vnc did not open port $port within 10 s; nobody could see the console, so it is" \
    "not started"

# In the background, so that a signal to the session is handled at once rather than after
# the console ends.
QT_QPA_PLATFORM=xcb "$console" "$@" &
console_pid=$!
status=0
wait "$console_pid" || status=$?
console_pid=""
exit "$status"
