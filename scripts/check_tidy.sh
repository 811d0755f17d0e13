#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the project's own sources with the compile commands of a build,
# failing on any finding. Usage: scripts/check_tidy.sh [build-dir]. Needs the Debian package
# clang-tidy-19. Not part of scripts/test.sh yet: its findings are not all fixed, and its time on CI's
# two cores has not been measured.
set -euo pipefail
cd "$(dirname "$0")/.."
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
# Asio looks for the coroutine support of older clang releases only; GCC's detection holds for clang 19.
"$run_clang_tidy" -p "$build_dir" -clang-tidy-binary "$(command -v "$clang_tidy")" -quiet \
  -j "${TIDY_JOBS:-$(nproc)}" -warnings-as-errors='*' -extra-arg=-DASIO_HAS_CO_AWAIT=1 \
  "^$PWD/(veyra|src|context)/"
