#!/usr/bin/env bash
# The device in a box: Debian 12 armhf booted on QEMU's i.MX 6 board, the
# packages installed there with apt, the driver, the unit, the real-time
# thread, the screen, the stop and the removal checked on a real system
# (scripts/device-box.sh; README, "The device box"). The first run builds the
# box into ~/.cache/kovra-device-box (15 to 17 minutes); each run after that
# takes 8 to 10 (26 minutes in all for a fresh run, inside the 90 minutes of a
# CI run with the rest's 10 to 15). KOVRA_DEVICE_BOX=0 leaves it out.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
if [ "${KOVRA_DEVICE_BOX:-1}" = 0 ]; then
  echo "70-device-box: skipped (KOVRA_DEVICE_BOX=0); run it with: bash scripts/device-box.sh"
  exit 0
fi
KOVRA_BOX_OUT=${KOVRA_BOX_OUT:-${KOVRA_BUILD_DIR:-$top/build}/device-box} \
  bash "$top/scripts/device-box.sh"
