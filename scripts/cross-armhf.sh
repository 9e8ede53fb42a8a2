#!/usr/bin/env bash
# Cross-builds the console, the simulator and the tests for the device (32-bit
# ARM, armhf) and runs the engine, API and console tests under qemu-arm.
#
#   bash scripts/cross-armhf.sh            install, configure, build, test
#   bash scripts/cross-armhf.sh --no-test  install, configure, build
#   bash scripts/cross-armhf.sh --install-only  install (the armhf packages build with it)
#
# Installs what it needs from Debian 12: the armhf cross compiler, qemu-user,
# and the armhf multiarch Qt 5 and GoogleTest packages (after
# `dpkg --add-architecture armhf`). The host keeps its own moc/rcc/uic.
# Environment: KOVRA_ARMHF_BUILD_DIR (default /tmp/build-armhf), KOVRA_JOBS,
# KOVRA_ARMHF_EXCLUDE_LABELS and KOVRA_ARMHF_EXCLUDE_TESTS (ctest -LE and -E:
# what is left out under emulation, see below; empty runs everything).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_ARMHF_BUILD_DIR:-/tmp/build-armhf}
jobs=${KOVRA_JOBS:-$(nproc)}
triplet=arm-linux-gnueabihf
run_tests=1
install_only=0
[ "${1:-}" = "--no-test" ] && run_tests=0
[ "${1:-}" = "--install-only" ] && install_only=1

t0=$(date +%s)
stamp() { echo "cross-armhf: $1 done after $(($(date +%s) - t0)) s"; }

# ---- install
host_pkgs="build-essential cmake pkg-config file g++-$triplet qemu-user qtbase5-dev-tools fonts-wqy-zenhei"
armhf_pkgs="qtbase5-dev:armhf qtdeclarative5-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libqt5sql5-sqlite:armhf"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "cross-armhf: adding the armhf architecture to dpkg"
  $sudo dpkg --add-architecture armhf
  need_update=1
fi
missing=()
for p in $host_pkgs $armhf_pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  need_update=1
fi
[ $need_update -eq 1 ] && $sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "cross-armhf: installing ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# moc, rcc and uic run on the build machine: they must be the host's binaries.
for tool in moc rcc uic; do
  if ! "/usr/lib/qt5/bin/$tool" -v >/dev/null 2>&1; then
    echo "cross-armhf: /usr/lib/qt5/bin/$tool does not run on this machine" >&2
    exit 1
  fi
done
stamp install
[ $install_only -eq 0 ] || exit 0

# ---- configure and build
cmake -S "$top" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-linux-gnueabihf.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_BUILD_BENCH=OFF
stamp configure
cmake --build "$build" -j"$jobs"
for bin in kovra-q580 kovra-sim; do
  f=$(find "$build" -name "$bin" -type f -perm -u+x | head -n1)
  [ -n "$f" ] && file "$f" | sed "s|$build/||"
done
stamp build
[ $run_tests -eq 1 ] || exit 0

# ---- tests under user-mode emulation
# The test binaries run under qemu-arm (the toolchain file's emulator line),
# with the multiarch armhf loader and C library of libc6:armhf. Not
# /usr/arm-linux-gnueabihf: that loader is the cross toolchain's own glibc
# build, and paired with the libc.so.6 of libc6:armhf it crashes.
export QEMU_LD_PREFIX=/
export QT_QPA_PLATFORM=offscreen
# Left out: the tests that start the console or kovra-sim as a child process,
# the end-to-end, reliability and factory-run tests (labels e2e, reliability,
# factory): an ARM
# program started from the emulated test runs only where the kernel hands ARM
# binaries to qemu (binfmt_misc), which a build container usually lacks. They
# run natively in the test command, and here too when qemu-arm is registered
# with binfmt_misc. A new test that starts an ARM program carries one of these
# labels, or gets CMAKE_CROSSCOMPILING_EMULATOR passed in as the lamp bitmap
# check does. The PostgreSQL test of the factory records (label postgresql) is
# left out in any case: the server it starts is the build machine's own, not
# the device's, and the native run covers it. The station window's tests
# (label station) start kovra-sim as the factory tests do. Also left out, by
# name: the report page's browser test (it starts the build machine's chromium,
# not a program of the device), and the device-tree gate's table, whose fake
# trees lie on the build machine's file system: its 64-bit inode numbers make
# a 32-bit readdir() fail (EOVERFLOW) under user-mode emulation, where the
# device's own procfs never does; the device box runs the gate on a real
# 32-bit kernel.
# Without binfmt_misc, the records tests that start their own program again (the
# station killed in the database wait, the signal between the spool and the
# store) are left out by name as well.
default_labels='^(e2e|reliability|factory|station|postgresql)$'
default_tests='^(records\.ReportBrowser\.|engine\.StandIn\.|records\.RecordDatabase\.(KillWhile|SignalBetweenTheSpool))'
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-arm; then
  default_labels='^postgresql$'
  default_tests='^(records\.ReportBrowser|engine\.StandIn)\.'
fi
exclude_labels=${KOVRA_ARMHF_EXCLUDE_LABELS-$default_labels}
exclude_tests=${KOVRA_ARMHF_EXCLUDE_TESTS-$default_tests}
args=(--output-on-failure -j"$jobs" --timeout 900)
[ -n "$exclude_labels" ] && args+=(-LE "$exclude_labels")
[ -n "$exclude_tests" ] && args+=(-E "$exclude_tests")
(cd "$build" && ctest "${args[@]}")
stamp test
echo "cross-armhf: all armhf tests passed"
