#!/bin/sh
# Run once inside the device box, as its first init: debootstrap's second
# stage on the board itself (nothing of it runs on the host), then the
# settings the box needs. Ends with a marker line on the console; the host
# stops the emulator by its PID (a reboot of this board only halts).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
if /debootstrap/debootstrap --second-stage; then
  echo kovra-box > /etc/hostname
  printf 'root:kovra\n' | chpasswd
  # Nothing downloads by itself in a box without a network.
  for u in apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer; do
    systemctl mask "$u" >/dev/null 2>&1 || true
  done
  systemctl enable kovra-box-check.service
  systemctl set-default multi-user.target
  apt-get clean
  rm -f /kovra-stage2.sh
  sync
  echo "kovra-box: second stage done"
else
  echo "kovra-box: second stage failed"
  tail -n 30 /debootstrap/debootstrap.log 2>/dev/null
fi
mount -o remount,ro / 2>/dev/null
sync
while :; do sleep 60; done
