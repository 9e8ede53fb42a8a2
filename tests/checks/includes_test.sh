#!/usr/bin/env bash
# The include check on the tree as it is, then on small trees of one file each:
# an include the layers forbid is refused, naming the file and the include;
# one they allow passes.
set -uo pipefail
top=$1
check=$top/scripts/checks/11-includes.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
KOVRA_TOP=$top bash "$check" >"$tmp/out" 2>&1 || { echo "the tree itself fails:"; cat "$tmp/out"; fail=1; }
# file  the header it includes  expected: refused or allowed
cases=(
  "factory/store/record_db.cpp    factory/report/report.h        refused"
  "factory/record/record_json.cpp factory/store/record_store.h   refused"
  "factory/record/record_html.cpp factory/report/report.h        refused"
  "factory/steps/can.cpp          factory/cli/terminal.h         refused"
  "factory/core/runner.cpp        factory/touch/station_window.h refused"
  "factory/core/station.cpp       factory/cli/terminal.h         refused"
  "factory/report/report_text.cpp factory/store/record_store.h   allowed"
  "factory/store/record_spool.cpp factory/record/record_files.h  allowed"
  "factory/cli/main.cpp           factory/report/report.h        allowed"
)
for c in "${cases[@]}"; do
  read -r file header want <<<"$c"
  t=$tmp/$(echo "$file" | tr / _)
  mkdir -p "$t/$(dirname "$file")"
  printf '#include "%s"\n' "$header" >"$t/$file"
  KOVRA_TOP=$t bash "$check" >"$t.out" 2>&1
  status=$?
  if [ "$want" = refused ]; then
    if [ $status = 0 ] || ! grep -qF "$file:1 includes \"$header\"" "$t.out"; then
      echo "not refused: $file including $header (status $status)"; cat "$t.out"; fail=1
    fi
  elif [ $status != 0 ]; then
    echo "refused, though allowed: $file including $header"; cat "$t.out"; fail=1
  fi
done
[ $fail = 0 ] && echo "includes: the layers' rules hold and refuse what they forbid"
exit $fail
