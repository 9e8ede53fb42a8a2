#!/usr/bin/env bash
# The tracked C and C++ sources are as .clang-format lays them out: a dry run
# that fails on any drift. To mend: clang-format -i on the files it names.
set -euo pipefail
top=${KOVRA_TOP:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -print0)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "10-format: ${#files[@]} sources as .clang-format lays them out"
