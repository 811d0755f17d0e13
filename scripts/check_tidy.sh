#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the project's own sources with the compile commands of a build,
# failing on any finding. Usage: scripts/check_tidy.sh [build-dir]; the build must have made its
# generated headers (any full build has). Needs the Debian package clang-tidy-19. The output goes to
# $log_dir/tidy.log; the terminal gets one line, and the findings on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
build_dir=${1:-${KESTROVA_BUILD_DIR:-build}}
# clang-tidy 14 cannot read GCC 12's <expected>; 19 can.
clang_tidy=${CLANG_TIDY:-clang-tidy-19}
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy-19}
command -v "$clang_tidy" >/dev/null || {
  echo "check_tidy: $clang_tidy is missing; install the Debian package clang-tidy-19" >&2
  exit 1
}
[ -f "$build_dir/compile_commands.json" ] || {
  echo "check_tidy: no $build_dir/compile_commands.json; configure the build first" >&2
  exit 1
}
log=$log_dir/tidy.log
mkdir -p "$log_dir"
: >"$log"
step check_tidy "running clang-tidy over veyra/, src/ and context/ (log: $log)"
# Asio looks for the coroutine support of older clang releases only; GCC's detection holds for clang 19.
status=0
"$run_clang_tidy" -p "$build_dir" -clang-tidy-binary "$(command -v "$clang_tidy")" -quiet \
  -j "${TIDY_JOBS:-$(nproc)}" -warnings-as-errors='*' -extra-arg=-DASIO_HAS_CO_AWAIT=1 \
  "^$PWD/(veyra|src|context)/" >>"$log" 2>&1 || status=$?
((status == 0)) && exit 0
# A header's finding shows once for each file that includes it.
findings=$(grep -E '(warning|error): .*\[[a-z0-9.,-]+\]$' "$log" | sed "s|^$PWD/||" | sort -u || true)
if [ -n "$findings" ]; then
  echo "check_tidy: clang-tidy found these (the whole output is in $log):" >&2
  head -n 60 <<<"$findings" >&2
  exit "$status"
fi
failed check_tidy "$log" "$status" "$run_clang_tidy"
