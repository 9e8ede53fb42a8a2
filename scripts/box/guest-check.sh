#!/bin/sh
# The device box's checks, inside the box (started by kovra-box-check.service;
# the host put this file and the packages into /root/box). kovra.box= on the
# kernel command line says which boot this is. Each result is one console
# line "KOVRA-BOX: check NAME: pass|fail (what was seen)", which the host
# counts; "KOVRA-BOX: screenshot NAME" asks the host for a screenshot, and
# "KOVRA-BOX: boot X done" lets it stop the board.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
boot=$(sed -n 's/.*kovra\.box=\([A-Z]\).*/\1/p' /proc/cmdline)
lock=/run/kovra-q580-lock/dpram.lock

# The dual-port RAM's lock is a lock on the file (the file stays): the
# engine's is byte 0 (kovra-sim --physical holds byte 1 of the same file).
lock_held() {
  ino=$(stat -c %i "$lock" 2>/dev/null) || return 1
  grep -qE ":$ino 0 0\$" /proc/locks
}

say() { echo "KOVRA-BOX: $*"; }
check() { # name, pass or fail, what was seen
  say "check $1: $2 ($3)"
}
# The console's lines of this boot (the driver's end in "\r").
journal() { journalctl -a -b -o cat -u kovra-q580 --no-pager 2>/dev/null | tr -d '\r'; }
has_line() { journal | grep -qF -- "$1"; }
wait_for() { # seconds, command...
  n=$1
  shift
  while [ "$n" -gt 0 ]; do
    "$@" && return 0
    sleep 1
    n=$((n - 1))
  done
  return 1
}
main_pid() { systemctl show -p MainPID --value kovra-q580; }
prop() { systemctl show -p "$1" --value kovra-q580; }

boot_a() {
  cd /root/box || return
  if apt-get install -y --no-install-recommends ./kovra-q580_*_armhf.deb ./kovra-sim_*_armhf.deb \
    >/root/box/apt-install.log 2>&1 &&
    [ "$(dpkg-query -W -f='${Status}' kovra-q580)" = "install ok installed" ]; then
    check install-a pass "apt installed $(dpkg-query -W -f='${Package} ${Version}, ' kovra-q580 kovra-sim)"
  else
    check install-a fail "$(tail -n 3 /root/box/apt-install.log | tr '\n' ' ')"
  fi
  enabled=$(systemctl is-enabled kovra-q580 2>&1)
  say "info the unit after the install: $enabled (enabled by hand below)"
  systemctl enable kovra-q580 >/dev/null 2>&1
  systemctl start kovra-q580
  wait_for 90 has_line "map_imx_regs failed"
  sleep 10
  if has_line "Map IOMUXC_BASE failed." && has_line "map_imx_regs failed" &&
    has_line "PsramInit failed." &&
    ! has_line "PsramEncodeInit() success."; then
    check refusal-a pass "$(journal | grep -E 'Map [A-Z_0-9]+ (sucessed|failed)' | sed 's/:.*//' | tr '\n' ',')"
  else
    check refusal-a fail "$(journal | grep -E 'Map |map_imx|Open ' | tr '\n' '|')"
  fi
  pid=$(main_pid)
  if [ "$(systemctl is-active kovra-q580)" = active ] && [ "$(prop NRestarts)" = 0 ] &&
    [ "$pid" != 0 ] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -q /dev/fb0; then
    check console-a pass "active, pid $pid draws on /dev/fb0, no restart"
  else
    check console-a fail "$(systemctl is-active kovra-q580) restarts=$(prop NRestarts) pid=$pid $(journal | tail -n 3 | tr '\n' '|')"
  fi
  status=$(cat "/proc/$pid/status" 2>/dev/null)
  field() { echo "$status" | awk -v k="$1:" '$1 == k {print $2}'; }
  # CAP_SYS_RAWIO (bit 17) and CAP_SYS_TTY_CONFIG (26) alone; seccomp filter mode.
  if [ "$(field CapBnd)" = 0000000004020000 ] && [ "$(field NoNewPrivs)" = 1 ] &&
    [ "$(field Seccomp)" = 2 ] && [ "$(prop ProtectSystem)" = strict ]; then
    check sandbox-a pass "CapBnd $(field CapBnd), NoNewPrivs 1, seccomp filter, read-only system"
  else
    check sandbox-a fail "CapBnd $(field CapBnd) NoNewPrivs $(field NoNewPrivs) Seccomp $(field Seccomp) ProtectSystem $(prop ProtectSystem)"
  fi
  say "info kovra-ts-uinput: $(systemctl show -p ActiveState,Result,NRestarts kovra-ts-uinput | tr '\n' ' ')$(journalctl -b -o cat -u kovra-ts-uinput --no-pager | tail -n 3 | tr '\n' '|')"
  say "screenshot A"
  sleep 5
  stand_in_dropins
}

# The box's dual-port RAM stand-in is checked against /proc/iomem, whose
# addresses only CAP_SYS_ADMIN reads; the units' sandboxes leave it out, as a
# real unit has no stand-in. From boot B on, the box gives it back to the two
# units that start the engine (boot A ran them as shipped).
stand_in_dropins() {
  for u in kovra-q580 kovra-factory-station; do
    mkdir -p "/etc/systemd/system/$u.service.d"
    printf '[Service]\nCapabilityBoundingSet=CAP_SYS_ADMIN\n' \
      >"/etc/systemd/system/$u.service.d/box-stand-in.conf"
  done
  systemctl daemon-reload
}

engine_tid() { # the console's exchange thread
  for t in /proc/"$1"/task/*; do
    [ "$(cat "$t/comm" 2>/dev/null)" = kovra-engine ] && basename "$t" && return 0
  done
  return 1
}

boot_b() {
  systemd-run --unit=kovra-box-sim --quiet /usr/bin/kovra-sim --physical --status-interval 0
  wait_for 120 has_line "PsramEncodeInit() success."
  sleep 2
  sim=$(systemctl is-active kovra-box-sim)
  if has_line "PsramEncodeInit() success." && has_line "dual-port RAM stand-in"; then
    check success-b pass "$(journal | grep -F 'dual-port RAM stand-in' | sed 's/.*: CS0/CS0/; s/;.*//'); kovra-sim --physical $sim"
  else
    check success-b fail "sim $sim: $(journal | grep -E 'stand-in|Map |map_imx|Psram' | tr '\n' '|') $(journalctl -b -o cat -u kovra-box-sim | tail -n 2 | tr '\n' '|')"
  fi
  pid=$(main_pid)
  tid=$(engine_tid "$pid")
  policy=$(chrt -p "$tid" 2>/dev/null | tr '\n' ' ')
  limit=$(grep 'Max realtime priority' "/proc/$pid/limits" 2>/dev/null | awk '{print $4, $5}')
  case "$policy" in
    *SCHED_FIFO*"priority: 20"*)
      [ "$limit" = "20 20" ] && r=pass || r=fail ;;
    *) r=fail ;;
  esac
  check fifo-b "$r" "thread kovra-engine ($tid): $policy; RLIMIT_RTPRIO $limit"
  # The link indicator needs a second of answers; QEMU's timers make the first slow.
  sleep 20
  say "screenshot B"
  sleep 5
  pid=$(main_pid)
  systemctl stop kovra-q580
  status=$(prop ExecMainStatus)
  code=$(prop ExecMainCode)
  result=$(prop Result)
  if [ "$status" = 0 ] && [ "$result" = success ] && ! lock_held &&
    ! kill -0 "$pid" 2>/dev/null; then
    check stop-b pass "exit status $status, result $result, the lock on $lock released"
  else
    check stop-b fail "status=$status code=$code result=$result lock held: $(lock_held && echo yes || echo no) $(journal | tail -n 4 | tr '\n' '|')"
  fi
  factory
  station
  systemctl start kovra-q580
  wait_for 60 lock_held
  pid=$(main_pid)
  apt-get remove -y kovra-q580 >/root/box/apt-remove.log 2>&1
  st=$(dpkg-query -W -f='${Status}' kovra-q580 2>/dev/null)
  if [ "$st" != "install ok installed" ] && [ ! -e /usr/bin/kovra-q580 ] &&
    ! kill -0 "$pid" 2>/dev/null && ! lock_held &&
    [ "$(systemctl is-active kovra-q580 2>&1)" != active ]; then
    check remove-b pass "status \"$st\", the running console ($pid) stopped, its lock released"
  else
    check remove-b fail "status \"$st\" pid $pid $(ls /usr/bin/kovra-q580 2>&1) lock held: $(lock_held && echo yes || echo no) $(tail -n 3 /root/box/apt-remove.log | tr '\n' '|')"
  fi
}

# A factory run on the simulator in the box: reported, not counted (the box's
# timers make exchanges miss).
factory() {
  out=/root/box/factory
  mkdir -p "$out"
  t=$(date +%s)
  timeout 300 kovra-factory run --serial BOX-1 --operator box --station kovra-box --out "$out" \
    --db sqlite:///root/box/factory.db >/root/box/factory.log 2>&1
  rc=$?
  say "factory run: exit $rc after $(($(date +%s) - t)) s, $(grep -c ' PASS' /root/box/factory.log) steps passed, $(grep -cE ' (FAIL|ERROR)' /root/box/factory.log) did not; last: $(tail -n 1 /root/box/factory.log)"
  # Which steps, and why: the lines of those that did not pass.
  not_passed=$(grep -E ' (FAIL|ERROR)' /root/box/factory.log | head -n 12 | tr '\n' '|')
  [ -z "$not_passed" ] || say "factory run: not passed: $not_passed"
}

# The station's unit in its sandbox: as shipped, its window takes the
# dual-port RAM and draws on the screen; then, with its command swapped for the
# terminal station fed one serial number and a one-step plan (a drop-in under
# /run, gone at the next boot), the record is kept where the unit may write.
sprop() { systemctl show -p "$1" --value kovra-factory-station; }
station_done() { ! systemctl -q is-active kovra-factory-station; }
station() {
  data=/root/.local/share/kovra-factory
  systemctl start kovra-factory-station
  wait_for 120 lock_held
  sleep 10
  spid=$(sprop MainPID)
  touch="$(systemctl is-active kovra-factory-station) restarts=$(sprop NRestarts) pid=$spid"
  touch_ok=0
  [ "$(systemctl is-active kovra-factory-station)" = active ] && [ "$(sprop NRestarts)" = 0 ] &&
    ls -l "/proc/$spid/fd" 2>/dev/null | grep -q /dev/fb0 && lock_held && touch_ok=1
  systemctl stop kovra-factory-station
  touch="$touch, stopped: $(sprop Result)"
  printf '%s\n' '{"name": "box station", "linkTimeout": 5,' \
    ' "steps": [{"step": "presence", "board": "AI-24", "status": 0, "timeout": 10}]}' \
    >/root/box/station-plan.json
  echo BOX-2 >/root/box/serials
  d=/run/systemd/system/kovra-factory-station.service.d
  mkdir -p "$d"
  printf '%s\n' '[Service]' 'ExecStart=' \
    'ExecStart=/usr/bin/kovra-factory station --plan /root/box/station-plan.json' \
    'StandardInput=file:/root/box/serials' 'Restart=no' >"$d/box-terminal.conf"
  systemctl daemon-reload
  systemctl start kovra-factory-station
  wait_for 240 station_done
  st=$(sprop ExecMainStatus)
  verdict=$(journalctl -b -o cat -u kovra-factory-station --no-pager | grep -E '(PASS|FAIL|ERROR).*BOX-2' | tail -n 1)
  kept=$(grep -alF BOX-2 "$data"/records.db* "$data"/spool/*.json 2>/dev/null | tr '\n' ' ')
  rm -rf "$d"
  systemctl daemon-reload
  if [ $touch_ok = 1 ] && [ -n "$verdict" ] && [ -n "$kept" ] && [ "$st" -le 1 ] 2>/dev/null; then
    check station-b pass "window: $touch; terminal: exit $st, \"$verdict\", kept in $kept"
  else
    check station-b fail "window: $touch; terminal: exit $st, verdict \"$verdict\", kept in \"$kept\" $(journalctl -b -o cat -u kovra-factory-station --no-pager | tail -n 4 | tr '\n' '|')"
  fi
}

case "$boot" in
  A) boot_a ;;
  B) boot_b ;;
esac
sync
say "boot $boot done"
