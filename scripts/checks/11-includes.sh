#!/usr/bin/env bash
# The layers include only what design.md lets them: the console (app/, pages/,
# widgets/) and kovra-factory reach the engine through the API header alone,
# the simulator reaches nothing of the engine but the image layout header, the
# owner lock and the device-tree questions (one for the engine and the
# simulator) and the JSON checker (one for kovra-sim and kovra-factory) in
# common/ include nothing of ours outside common/, the API
# starts and stops the engine but never touches the bus driver, and the engine
# knows nothing of the programs above it. The station's touch window
# (factory/touch) is kovra-factory's core with the console's touch mode and
# fonts, and nothing else of the console; the pages take one thing from
# common/, the hex digit reader they share with the JSON checker. Inside
# kovra-factory the parts stand in layers: the record (record/) knows neither
# the stores nor the report; the stores (store/) know the record; the report
# (report/) reads the stores, never the reverse; the steps (steps/) and the
# runner's core (core/) know nothing of the command (cli/) or the window
# (touch/). A quoted include of one of our top directories that its rule does
# not allow fails the check.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$top"
ours='^(common|engine|api|app|pages|widgets|resources|sim|factory|tests|bench)/'
# path (directory or file)  what it may include of ours (an extended regular expression)
rules=(
  "app      ^(app|pages|widgets)/|^api/kovra-q580-func\.h$"
  "pages    ^(app|pages|widgets)/|^api/kovra-q580-func\.h$|^common/hex_digit\.h$"
  "widgets  ^widgets/"
  "factory/touch   ^factory/(touch|core|steps|record|store|report)/|^app/(touch|font_dpi|form/form_style)\.h$"
  "factory/cli     ^factory/(cli|core|steps|record|store|report)/|^api/kovra-q580-func\.h$|^common/json_checker\.h$"
  "factory/core    ^factory/(core|steps|record|store)/|^api/kovra-q580-func\.h$|^common/json_checker\.h$"
  "factory/steps   ^factory/(steps|core|record)/|^api/kovra-q580-func\.h$|^common/json_checker\.h$"
  "factory/report  ^factory/(report|store|record)/"
  "factory/store   ^factory/(store|record)/|^common/json_checker\.h$"
  "factory/record  ^factory/record/|^common/json_checker\.h$"
  "factory  ^factory/|^api/kovra-q580-func\.h$|^common/json_checker\.h$"
  "sim      ^sim/|^engine/image_layout\.h$|^common/(owner_lock|json_checker|device_tree|memory_file)\.h$"
  "common   ^common/(owner_lock|json_checker|device_tree|memory_file|hex_digit)\.h$"
  "api      ^api/|^engine/(PsramEncode|image_layout)\.h$"
  "engine   ^(engine|api)/|^common/(owner_lock|device_tree|memory_file)\.h$"
)
# A file follows the rule of the deepest directory that has one.
dirs=()
for rule in "${rules[@]}"; do
  read -r dir _ <<<"$rule"
  dirs+=("$dir")
done
owner() {
  local best="" d
  for d in "${dirs[@]}"; do
    [[ $1 == "$d"/* && ${#d} -gt ${#best} ]] && best=$d
  done
  echo "$best"
}
bad=0
for rule in "${rules[@]}"; do
  read -r dir allowed <<<"$rule"
  [ -e "$dir" ] || continue
  while IFS=: read -r file line inc; do
    [ "$(owner "$file")" = "$dir" ] || continue
    inc=${inc#*\"}
    inc=${inc%%\"*}
    if [[ $inc =~ $ours ]] && ! [[ $inc =~ $allowed ]]; then
      echo "11-includes: $file:$line includes \"$inc\", which ${dir%/} may not"
      bad=1
    fi
  done < <(grep -rHnE --include='*.c' --include='*.h' --include='*.cpp' --include='*.hpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" || true)
done
[ "$bad" = 0 ] || exit 1
echo "11-includes: every layer includes only what it may"
