#!/usr/bin/env bash
# The device in a box: boots Debian 12 armhf on QEMU's i.MX 6Quad SABRE Lite
# (qemu-system-arm -M sabrelite) with Debian's own armmp kernel, installs the
# console's packages there with apt and checks what only a real system shows:
# the driver's /dev/mem mappings under Debian's STRICT_DEVMEM kernel, the
# unit, the real-time thread, linuxfb, the stop and the removal.
#
#   bash scripts/device-box.sh            build the box once (cached), run both boots
#   bash scripts/device-box.sh --rebuild  make the cached box again first
#
# The box (kernel, device tree, initramfs, an SD card image with Debian on it)
# is built once into $KOVRA_BOX_CACHE (default ~/.cache/kovra-device-box):
# debootstrap --foreign on the host, its second stage inside the emulated
# board, so nothing is registered with the host's binfmt_misc. Each run works
# on a copy of the card in $KOVRA_BOX_OUT (default build/device-box): the
# console logs of both boots and the screenshots stay there.
#
# Boot A: no iomem=relaxed; the driver is refused the pin controller's block
# and the console comes up without the link. Boot B: iomem=relaxed, and the
# box's device tree sets two 2 MiB windows of RAM aside as a dual-port RAM
# stand-in, which kovra-sim --physical serves; the console links up.
# The last line: "device box: N of M checks passed"; exit 0 only when all did.
#
# Environment: KOVRA_BOX_CACHE, KOVRA_BOX_OUT, KOVRA_BOX_DEBS (a directory
# holding kovra-q580_*_armhf.deb and kovra-sim_*_armhf.deb: used instead of
# building them), KOVRA_BOX_MIRROR (Debian mirror for the first build),
# KOVRA_BOX_KEEP=1 (keep the run's copy of the card).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
box=$top/scripts/box
cache=${KOVRA_BOX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovra-device-box}
out=${KOVRA_BOX_OUT:-${KOVRA_BUILD_DIR:-$top/build}/device-box}
mirror=${KOVRA_BOX_MIRROR:-http://deb.debian.org/debian}
rebuild=0
case "${1:-}" in
  "") ;;
  --rebuild) rebuild=1 ;;
  *) echo "usage: $0 [--rebuild]" >&2; exit 2 ;;
esac

t0=$(date +%s)
say() { echo "device-box: $* ($(($(date +%s) - t0)) s)"; }

# What the guest needs besides Debian's minimal base: systemd, and the
# console's and the simulator's run-time packages, so that apt installs ours
# without a network.
guest_pkgs=systemd-sysv,udev,kmod,dbus,libqt5core5a,libqt5gui5,libqt5widgets5,libqt5sql5
guest_pkgs+=,libqt5sql5-sqlite,libqt5qml5,libqt5quick5,qtvirtualkeyboard-plugin
guest_pkgs+=,qml-module-qtquick-virtualkeyboard,qml-module-qtquick2,qml-module-qtquick-window2
guest_pkgs+=,qml-module-qtquick-layouts,qml-module-qt-labs-folderlistmodel,fonts-wqy-zenhei
guest_pkgs+=,libts-bin
# The modules the box loads (and what they need): the SD card, ext4, GPIO5's
# driver, input. Debian's full set would make udev probe for minutes under
# emulation; the first four also go into the initramfs.
boot_modules="sdhci-esdhc-imx ext4 crc32c_generic gpio-mxc"
guest_modules="$boot_modules evdev uinput"
# The box's memory map: 1 GiB of RAM at 0x10000000, the frame buffer and the
# two stand-in windows at its top, set aside (no-map) in the device tree.
fb_base=0x4e000000 fb_size=0x300000
dpram_base=(0x4f000000 0x4f200000) dpram_size=0x200000

# ---- tools
need_tools() {
  local missing=0
  for t in qemu-system-arm debootstrap fdtput depmod cpio mke2fs debugfs python3 dpkg-deb; do
    command -v "$t" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin command -v "$t" >/dev/null || missing=1
  done
  [ $missing = 0 ] || "$top/scripts/install-deps.sh"
  export PATH=$PATH:/usr/sbin:/sbin
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    # The kernel and busybox come from Debian's armhf packages.
    dpkg --add-architecture armhf
    apt-get update -qq
  fi
}

# ---- the box, built once
# The cached box is made again when what goes into it changes: the package
# and module lists, the memory map, the files of scripts/box/ it is made of,
# or this number (raise it when build_box changes what it makes).
box_recipe=1
recipe_key() {
  { echo "$box_recipe $guest_pkgs $guest_modules $fb_base $fb_size ${dpram_base[*]} $dpram_size"
    cat "$box/stage2.sh" "$box/initramfs-init" "$box/kovra-box-check.service"; } |
    sha256sum | cut -c1-16
}

box_dtb() { # source target
  local d=$2
  cp "$1" "$d"
  fdtput -c "$d" /reserved-memory
  fdtput -t i "$d" /reserved-memory '#address-cells' 1
  fdtput -t i "$d" /reserved-memory '#size-cells' 1
  fdtput -t x "$d" /reserved-memory ranges
  fdtput -c "$d" "/reserved-memory/framebuffer@${fb_base#0x}"
  fdtput -t x "$d" "/reserved-memory/framebuffer@${fb_base#0x}" reg "$fb_base" "$fb_size"
  fdtput -t x "$d" "/reserved-memory/framebuffer@${fb_base#0x}" no-map
  local n="/reserved-memory/dpram@${dpram_base[0]#0x}"
  fdtput -c "$d" "$n"
  fdtput -t s "$d" "$n" compatible kovra,dpram-stand-in
  fdtput -t x "$d" "$n" reg "${dpram_base[0]}" $dpram_size "${dpram_base[1]}" $dpram_size
  fdtput -t x "$d" "$n" no-map
  n="/framebuffer@${fb_base#0x}"
  fdtput -c "$d" "$n"
  fdtput -t s "$d" "$n" compatible simple-framebuffer
  fdtput -t x "$d" "$n" reg "$fb_base" "$fb_size"
  fdtput -t i "$d" "$n" width 1024
  fdtput -t i "$d" "$n" height 768
  fdtput -t i "$d" "$n" stride 4096
  fdtput -t s "$d" "$n" format a8r8g8b8
  fdtput -t s "$d" "$n" status okay
}

copy_modules() { # kernel-root version target-dir module... (flat: also writes order)
  local kroot=$1 ver=$2 dest=$3 flat=$4
  shift 4
  local m f
  for m in "$@"; do
    modprobe -d "$kroot" -S "$ver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
  done | awk '!seen[$0]++' | while read -r f; do
    if [ "$flat" = flat ]; then
      cp "$f" "$dest/"
      basename "$f" >>"$dest/order"
    else
      mkdir -p "$dest/$(dirname "${f#"$kroot"/}")"
      cp "$f" "$dest/${f#"$kroot"/}"
    fi
  done
}

build_box() {
  local key=$1 b=$cache/build-$key
  rm -rf "$b"
  mkdir -p "$b/debs"
  say "building the box in $cache (once): kernel, device tree, initramfs"
  local kpkg
  kpkg=$(apt-cache depends linux-image-armmp:armhf | awk '/Depends: linux-image-/ {print $2; exit}')
  (cd "$b/debs" && apt-get download -qq "$kpkg" busybox-static:armhf 2>/dev/null)
  dpkg-deb -x "$b"/debs/linux-image-*.deb "$b/kernel"
  dpkg-deb -x "$b"/debs/busybox-static_*.deb "$b/busybox"
  local ver
  ver=$(basename "$(ls -d "$b"/kernel/lib/modules/*)")
  depmod -b "$b/kernel" "$ver"
  cp "$b/kernel/boot/vmlinuz-$ver" "$b/vmlinuz"
  box_dtb "$b/kernel/usr/lib/linux-image-$ver/imx6q-sabrelite.dtb" "$b/box.dtb"

  mkdir -p "$b/initramfs/bin" "$b/initramfs/modules"
  cp "$b/busybox/bin/busybox" "$b/initramfs/bin/busybox"
  install -m 0755 "$box/initramfs-init" "$b/initramfs/init"
  copy_modules "$b/kernel" "$ver" "$b/initramfs/modules" flat $boot_modules
  (cd "$b/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$b/initrd.img"

  say "debootstrap --foreign (Debian 12 armhf) from $mirror"
  debootstrap --arch=armhf --foreign --variant=minbase --include="$guest_pkgs" \
    bookworm "$b/rootfs" "$mirror" >"$b/debootstrap.log" 2>&1 ||
    { tail -n 20 "$b/debootstrap.log"; return 1; }
  copy_modules "$b/kernel" "$ver" "$b/rootfs" tree $guest_modules
  cp "$b"/kernel/lib/modules/"$ver"/modules.{order,builtin,builtin.modinfo} \
    "$b/rootfs/lib/modules/$ver/"
  depmod -b "$b/rootfs" "$ver"
  install -m 0755 "$box/stage2.sh" "$b/rootfs/kovra-stage2.sh"
  install -m 0644 "$box/kovra-box-check.service" "$b/rootfs/etc/systemd/system/"
  # A 2 GiB card (QEMU wants a power of two), sparse.
  mke2fs -q -t ext4 -L kovra-box -d "$b/rootfs" "$b/card.img" 2G >/dev/null

  say "second stage of debootstrap inside the box (the longest part)"
  if ! run_qemu "$b" "$b/card.img" "$b/stage2.log" "kovra.init=/kovra-stage2.sh" \
    "kovra-box: second stage" 3600; then
    say "the second stage did not end; see $b/stage2.log"
    return 1
  fi
  if ! grep -q "kovra-box: second stage done" "$b/stage2.log"; then
    tail -n 40 "$b/stage2.log"
    say "the second stage failed; see $b/stage2.log"
    return 1
  fi
  # QEMU was stopped, not the system: replay the card's journal now.
  e2fsck -fy "$b/card.img" >/dev/null 2>&1 || [ $? -le 1 ]
  rm -rf "$b/rootfs" "$b/kernel" "$b/busybox" "$b/initramfs" "$b/debs"
  rm -rf "$cache/box"
  mv "$b" "$cache/box"
  echo "$key" >"$cache/box/key"
  say "box built"
}
# ---- end of the box

# Boots the box until a line matching `until` appears on its console (or
# `limit` seconds pass), then stops QEMU by its PID: this board's reboot only
# halts. Lines "KOVRA-BOX: screenshot NAME" make a screenshot NAME.png in $out.
qemu_pid=
stop_qemu() {
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=
  fi
}
trap stop_qemu EXIT

run_qemu() { # box-dir card log append until limit
  local b=$1 card=$2 log=$3 append=$4 until=$5 limit=$6
  local mon=$out/monitor.sock
  mkdir -p "$out"
  rm -f "$log" "$mon"
  qemu-system-arm -M sabrelite -m 1G -smp 4 -display none \
    -kernel "$b/vmlinuz" -dtb "$b/box.dtb" -initrd "$b/initrd.img" \
    -append "console=ttymxc1,115200 loglevel=4 rootwait $append" \
    -drive if=none,id=card,format=raw,file="$card" -device sd-card,drive=card,bus=sd-bus \
    -serial null -serial "file:$log" -monitor "unix:$mon,server,nowait" -nic none \
    2>"${log%.log}.qemu" &
  qemu_pid=$!
  local start=$SECONDS shots=""
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ -f "$log" ] && grep -qa "$until" "$log"; then
      stop_qemu
      return 0
    fi
    local name
    for name in $(grep -ao 'KOVRA-BOX: screenshot [A-Za-z0-9]*' "$log" 2>/dev/null | awk '{print $3}'); do
      case " $shots " in *" $name "*) continue ;; esac
      shots+=" $name"
      python3 "$box/fbshot.py" "$mon" "$fb_base" 1024 768 "$out/$name.png" || true
    done
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      stop_qemu
      return 1
    fi
    sleep 1
  done
  qemu_pid=
  return 1
}

# ---- the packages
find_debs() {
  local dir
  if [ -n "${KOVRA_BOX_DEBS:-}" ]; then
    dir=$KOVRA_BOX_DEBS
  else
    say "building the armhf packages (scripts/package.sh)"
    bash "$top/scripts/package.sh" >"$out/package.log" 2>&1 ||
      { tail -n 20 "$out/package.log"; return 1; }
    dir=$top/dist
  fi
  q580_deb=$(ls -t "$dir"/kovra-q580_*_armhf.deb 2>/dev/null | head -n 1)
  sim_deb=$(ls -t "$dir"/kovra-sim_*_armhf.deb 2>/dev/null | head -n 1)
  if [ -z "$q580_deb" ] || [ -z "$sim_deb" ]; then
    echo "device-box: no kovra-q580_*_armhf.deb and kovra-sim_*_armhf.deb in $dir" >&2
    return 1
  fi
}

# Puts the packages and the guest's checks into the card (debugfs: no mount,
# no loop device), after replaying its journal: QEMU is stopped, not the system.
load_card() {
  local card=$1
  e2fsck -fy "$card" >/dev/null 2>&1 || [ $? -le 1 ]
  debugfs -w -R "mkdir /root/box" "$card" >/dev/null 2>&1
  local f
  for f in "$q580_deb" "$sim_deb" "$box/guest-check.sh"; do
    debugfs -w -R "write $f /root/box/$(basename "$f")" "$card" >/dev/null 2>&1
  done
}

# ---- the run
mkdir -p "$out" "$cache"
need_tools
key=$(recipe_key)
# One build at a time: another worktree's run may be making the same box.
exec 9>"$cache/lock"
flock 9
if [ $rebuild = 1 ] || [ "$(cat "$cache/box/key" 2>/dev/null)" != "$key" ]; then
  build_box "$key"
else
  say "the box from $cache/box"
fi
flock -u 9
exec 9>&-
mkdir -p "$out"
find_debs
say "packages: $(basename "$q580_deb") $(basename "$sim_deb")"
rm -f "$out"/*.png "$out/card.img"
cp --sparse=always "$cache/box/card.img" "$out/card.img"
load_card "$out/card.img"

say "boot A: Debian's kernel as it comes (no iomem=relaxed)"
run_qemu "$cache/box" "$out/card.img" "$out/console-A.log" "kovra.box=A" \
  "KOVRA-BOX: boot A done" 900 || say "boot A did not finish; see $out/console-A.log"
say "boot B: iomem=relaxed, kovra-sim --physical on the stand-in"
run_qemu "$cache/box" "$out/card.img" "$out/console-B.log" "kovra.box=B iomem=relaxed" \
  "KOVRA-BOX: boot B done" 900 || say "boot B did not finish; see $out/console-B.log"

# ---- the verdict
checks=(install-a refusal-a console-a sandbox-a success-b fifo-b indicator-b stop-b station-b remove-b)
passed=0
for c in "${checks[@]}"; do
  if [ "$c" = indicator-b ]; then
    line=$(python3 "$box/indicator.py" "$out/A.png" "$out/B.png" 2>&1 || true)
  else
    line=$({ grep -ahoE "KOVRA-BOX: check $c: .*" "$out"/console-*.log || true; } | tail -n 1 |
      tr -d '\r' | sed "s/^KOVRA-BOX: check $c: //")
  fi
  [ -n "$line" ] || line="fail: no result"
  echo "device-box: $c: $line"
  case "$line" in pass*) passed=$((passed + 1)) ;; esac
done
{ grep -ahoE "KOVRA-BOX: (info|factory) .*" "$out"/console-*.log || true; } | tr -d '\r' |
  sed 's/^KOVRA-BOX: /device-box: /'
# The card's copy is some 700 MB; KOVRA_BOX_KEEP=1 keeps it to look into.
[ "${KOVRA_BOX_KEEP:-0}" = 1 ] || rm -f "$out/card.img"
say "logs and screenshots in $out"
echo "device box: $passed of ${#checks[@]} checks passed"
[ "$passed" = "${#checks[@]}" ]
