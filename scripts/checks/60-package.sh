#!/usr/bin/env bash
# The Debian packages: builds them with scripts/package.sh (amd64, and the cross-built armhf
# unless KOVRA_PACKAGE_ARCHS says otherwise), runs lintian on them (no error allowed), checks
# what each holds and that the environment file is a conffile, installs the amd64 packages
# into a temporary root with dpkg --root (never this machine's own) and checks that nothing
# was enabled, that removal keeps the conffile and purge takes it, and runs the installed
# programs: kovra-factory and kovra-sim --help, the console against the installed kovra-sim
# until SIGTERM stops it cleanly. systemd-analyze rates the sandbox of each unit.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
archs=${KOVRA_PACKAGE_ARCHS:-amd64 armhf}
work=$(mktemp -d /tmp/kovra-package-XXXXXX)
sim_pid=""
console_pid=""
cleanup() {
  for pid in $console_pid $sim_pid; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "60-package: $*" >&2
  exit 1
}

# ---- build
dist=$work/dist
for arch in $archs; do
  t0=$(date +%s)
  KOVRA_DIST=$dist bash "$top/scripts/package.sh" --arch "$arch"
  echo "60-package: $arch packages built in $(($(date +%s) - t0)) s"
done

# ---- lintian: errors fail the check, warnings are shown
for arch in $archs; do
  debs=("$dist"/*_"$arch".deb)
  [ ${#debs[@]} -eq 2 ] || fail "expected kovra-q580 and kovra-sim for $arch, found: ${debs[*]}"
  lintian --fail-on error "${debs[@]}" 2>/dev/null || fail "lintian reports errors for $arch"
done

# ---- contents
# package  path that must be in it (./ as dpkg-deb -c lists)
expected=(
  "kovra-q580 ./usr/bin/kovra-q580"
  "kovra-q580 ./usr/bin/kovra-factory"
  "kovra-q580 ./usr/bin/kovra-factory-touch"
  "kovra-q580 ./lib/systemd/system/kovra-factory-station.service"
  "kovra-q580 ./lib/systemd/system/kovra-q580.service"
  "kovra-q580 ./lib/systemd/system/kovra-ts-uinput.service"
  "kovra-q580 ./etc/default/kovra-q580"
  "kovra-q580 ./lib/udev/rules.d/99-kovra-touch.rules"
  "kovra-q580 ./usr/share/kovra-q580/plans/default.json"
  "kovra-q580 ./usr/share/doc/kovra-q580/copyright"
  "kovra-sim ./usr/bin/kovra-sim"
  "kovra-sim ./usr/share/kovra-sim/scenarios/factory.json"
)
for arch in $archs; do
  for row in "${expected[@]}"; do
    read -r pkg path <<<"$row"
    deb=$(ls "$dist/${pkg}"_*_"$arch".deb)
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -qxF "$path" || fail "$(basename "$deb") lacks $path"
  done
  q580=$(ls "$dist"/kovra-q580_*_"$arch".deb)
  [ "$(dpkg-deb -f "$q580" Architecture)" = "$arch" ] || fail "$(basename "$q580") is not $arch"
  dpkg-deb --ctrl-tarfile "$q580" | tar -xO ./conffiles | grep -qx /etc/default/kovra-q580 ||
    fail "/etc/default/kovra-q580 is not a conffile of $(basename "$q580")"
  depends=$(dpkg-deb -f "$q580" Depends)
  for dep in libqt5widgets5 fonts-wqy-zenhei libts-bin qml-module-qtquick-virtualkeyboard; do
    grep -qw -- "$dep" <<<"$depends" || fail "$(basename "$q580") does not depend on $dep"
  done
  grep -q 'ExecStart=.* /usr/bin/kovra-q580$' <(dpkg-deb --fsys-tarfile "$q580" |
    tar -xO ./lib/systemd/system/kovra-q580.service) || fail "the unit does not start /usr/bin/kovra-q580"
  station=$(dpkg-deb --fsys-tarfile "$q580" | tar -xO ./lib/systemd/system/kovra-factory-station.service)
  grep -q 'ExecStart=.* /usr/bin/kovra-factory station --touch$' <<<"$station" ||
    fail "the station's unit does not start kovra-factory station --touch"
  grep -qx 'Conflicts=kovra-q580.service' <<<"$station" ||
    fail "the station's unit does not conflict with the console's"
done
echo "60-package: lintian has no error; contents, conffile and dependencies as they should be"

# ---- the units' sandboxes: systemd's own rating of each unit as the package ships it, at
# most 5.0 (of 10; a unit with no sandbox rates 9.6), and no setting systemd does not know
# (it would ignore it, and the sandbox would have a hole nobody sees).
units=$work/units
mkdir -p "$units"
for arch in $archs; do
  q580=$(ls "$dist"/kovra-q580_*_"$arch".deb)
  dpkg-deb --fsys-tarfile "$q580" | tar -x -C "$units" --wildcards './lib/systemd/system/*.service'
  for unit in "$units"/lib/systemd/system/*.service; do
    name=$(basename "$unit")
    systemd-analyze security --offline=true --threshold=50 --no-pager "$unit" >"$work/security" 2>&1 ||
      fail "$name of $(basename "$q580") rates above 5.0: $(tail -n 1 "$work/security")"
    if grep -E "^/.*/$name:[0-9]+: " "$work/security"; then
      fail "systemd does not take every line of $name (above)"
    fi
    echo "60-package: $arch $name: $(sed -n 's/.*Overall exposure level for [^:]*: //p' "$work/security")"
  done
done

# ---- install into a temporary root (maintainer scripts outside a chroot, DPKG_ROOT set)
if ! grep -qw amd64 <<<"$archs" || [ "$(dpkg --print-architecture)" != amd64 ]; then
  echo "60-package: no amd64 packages for this machine: install not checked"
  exit 0
fi
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
  local cmd=(dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless "$@")
  # The maintainer scripts run outside the root: on a machine run by systemd they would
  # reload and ask its own manager. In a mount namespace of their own they see none.
  if [ -d /run/systemd/system ] || [ -n "${KOVRA_PACKAGE_HIDE_SYSTEMD:-}" ]; then
    cmd=(unshare --mount --propagation private sh -c \
      'mount -t tmpfs kovra-package /run/systemd && exec "$@"' sh "${cmd[@]}")
  fi
  "${cmd[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
dpkg_root -i "$dist"/kovra-q580_*_amd64.deb "$dist"/kovra-sim_*_amd64.deb
for f in usr/bin/kovra-q580 usr/bin/kovra-factory usr/bin/kovra-sim etc/default/kovra-q580; do
  [ -e "$root/$f" ] || fail "not installed: /$f"
done
if find "$root/etc/systemd" -name 'kovra-*' 2>/dev/null | grep -q .; then
  fail "the package enabled a unit: $(find "$root/etc/systemd" -name 'kovra-*')"
fi

"$root/usr/bin/kovra-factory" --help >"$work/help" || fail "kovra-factory --help failed"
grep -q '^Usage: kovra-factory' "$work/help" || fail "kovra-factory --help: no usage"
"$root/usr/bin/kovra-sim" --help >"$work/help" || fail "kovra-sim --help failed"
grep -q '^Usage: kovra-sim' "$work/help" || fail "kovra-sim --help: no usage"

# The installed console against the installed simulator: the engine starts (on the third
# clock tick: its start-up line, and the simulator sees the exchange), and SIGTERM, as
# systemctl stop sends it, ends the console with status 0 after the engine has stopped.
mem=$work/kovra.mem
simlog=$work/sim.jsonl
"$root/usr/bin/kovra-sim" --mem "$mem" --log "$simlog" --quiet >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$mem" ] && break; sleep 0.1; done
[ -e "$mem" ] || fail "the installed kovra-sim made no memory file: $(cat "$work/sim.out")"
KOVRA_MEM_DEVICE=$mem QT_QPA_PLATFORM=offscreen "$root/usr/bin/kovra-q580" >"$work/console.log" 2>&1 &
console_pid=$!
sim_saw() { grep -q "\"event\": *\"$1\"" "$simlog" 2>/dev/null; }
started() { grep -q 'PsramEncodeInit() success.' "$work/console.log" && sim_saw console-running; }
for _ in $(seq 300); do started && break; sleep 0.1; done
started || fail "the installed console did not start the engine: $(cat "$work/console.log")"
kill -TERM "$console_pid"
status=0
wait "$console_pid" || status=$?
console_pid=""
[ "$status" -eq 0 ] || fail "the installed console ended with status $status on SIGTERM"
for _ in $(seq 100); do sim_saw console-stopped && break; sleep 0.1; done
sim_saw console-stopped || fail "kovra-sim did not see the console stop: $(cat "$simlog")"
kill -TERM "$sim_pid"
wait "$sim_pid" || fail "the installed kovra-sim did not end cleanly on SIGTERM"
sim_pid=""

dpkg_root --remove kovra-q580 kovra-sim
[ ! -e "$root/usr/bin/kovra-q580" ] || fail "removal left /usr/bin/kovra-q580"
[ -e "$root/etc/default/kovra-q580" ] || fail "removal took the conffile"
dpkg_root --purge kovra-q580 kovra-sim
[ ! -e "$root/etc/default/kovra-q580" ] || fail "purge left /etc/default/kovra-q580"
echo "60-package: installed into a temporary root, ran, removed and purged"
