#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the repository's .clang-format makes of it.
# Formatting differs between clang-format releases: use the one scripts/setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
else
  mapfile -t files < <(find bench context resources src tests veyra -name '*.cpp' -o -name '*.hpp')
fi
if ! "$clang_format" --dry-run --Werror "${files[@]}"; then
  echo "check_format: the files above are not formatted ($("$clang_format" --version));" \
    "run: $clang_format -i <file>" >&2
  exit 1
fi
