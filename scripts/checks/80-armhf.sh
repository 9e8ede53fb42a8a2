#!/usr/bin/env bash
# The device build: cross-builds the console, the simulator and the tests for
# 32-bit ARM (armhf) and runs the engine, API and console tests under qemu-arm.
# See scripts/cross-armhf.sh; it installs what it needs the first time.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
export KOVRA_ARMHF_BUILD_DIR=${KOVRA_ARMHF_BUILD_DIR:-${KOVRA_BUILD_DIR:-$top/build}-armhf}
bash "$top/scripts/cross-armhf.sh"
echo "80-armhf: the armhf build passes its tests under emulation"
