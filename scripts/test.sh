#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every
# test with ctest, then the extra checks of scripts/checks/ in order.
#   --quick   install, build and ctest only: the loop while working (a few minutes)
set -euo pipefail
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_BUILD_DIR:-$top/build}
jobs=${KOVRA_JOBS:-$(nproc)}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
if [ "$quick" = 1 ]; then
  echo "test.sh --quick: all tests passed (the checks of scripts/checks/ not run)"
  exit 0
fi
for check in "$top"/scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "=== $(basename "$check")"
  KOVRA_TOP="$top" KOVRA_BUILD_DIR="$build" KOVRA_JOBS="$jobs" bash "$check"
done
echo "test.sh: all tests passed"
