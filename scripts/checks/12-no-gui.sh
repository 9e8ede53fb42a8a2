#!/usr/bin/env bash
# The engine, the API, kovra-sim and their tests build without the console
# (-DKOVRA_BUILD_GUI=OFF), as on a machine without Qt Widgets: nothing in that
# build may look for Qt Gui, Widgets or Test. The engine's tests run there.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}-nogui
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_BUILD_GUI=OFF \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
if grep -E '^Qt5(Gui|Widgets|Test)_DIR:' "$build/CMakeCache.txt" | grep -v NOTFOUND; then
  echo "12-no-gui: the build without the console looked for a GUI part of Qt"
  exit 1
fi
cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 || { tail -40 "$build.build.log"; exit 1; }
for program in sim/kovra-sim tests/engine/engine_tests tests/e2e/e2e_test; do
  [ -x "$build/$program" ] || { echo "12-no-gui: $program was not built"; exit 1; }
done
(cd "$build" && ctest -L engine -j"$jobs" --timeout 300 --output-on-failure >/dev/null) || {
  (cd "$build" && ctest -L engine --rerun-failed --output-on-failure | tail -40)
  exit 1
}
echo "12-no-gui: engine, API, kovra-sim and their tests build without Qt Widgets; engine tests pass"
