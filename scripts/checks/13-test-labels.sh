#!/usr/bin/env bash
# Every test of the build tree is named area.case and labelled with its area, so that
# `ctest -L area` finds all of an area and nothing else: a test with no label, or whose name does
# not begin with one of its labels and a dot, fails the check. Reads the list of the build that the
# test command made (KOVRA_BUILD_DIR); configures and builds nothing.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KOVRA_BUILD_DIR:-$top/build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "13-test-labels: no test list in $build"; exit 1; }
list=$(cd "$build" && ctest --show-only=json-v1) || { echo "13-test-labels: ctest cannot list $build"; exit 1; }
total=$(jq '.tests | length' <<<"$list")
[ "$total" -gt 0 ] || { echo "13-test-labels: $build lists no test"; exit 1; }
unlabelled=$(cd "$build" && ctest -N -LE . | grep -E '^ *Test +#' || true)
if [ -n "$unlabelled" ]; then
  echo "13-test-labels: tests without a label (ctest -N -LE .):"
  echo "$unlabelled"
  exit 1
fi
# name, then its labels, one test a line
misnamed=$(jq -r '.tests[] | [.name, ((.properties // [])[] | select(.name == "LABELS") | .value[])]
                  | (.[0] | split(".")) as $p
                  | select(($p | length) < 2 or $p[1] == "" or (any(.[1:][]; . == $p[0]) | not))
                  | .[0]' <<<"$list")
if [ -n "$misnamed" ]; then
  echo "13-test-labels: tests not named area.case after one of their labels:"
  echo "$misnamed"
  exit 1
fi
echo "13-test-labels: all $total tests named area.case and labelled with their area"
