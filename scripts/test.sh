#!/usr/bin/env bash
# Builds everything and runs every test: unit, page-script and end-to-end, then clang-tidy's checks
# (scripts/check_tidy.sh, on the compile commands of the same build). Installs what is missing
# first (scripts/setup.sh). The set-up and build output goes to log files under the build folder; the
# terminal gets one line per step, then ctest's report, which ends with its summary. Exits non-zero on
# any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh
bash scripts/check_format.sh
build_dir=${KESTROVA_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
log=$log_dir/build.log
mkdir -p "$log_dir"
: >"$log"
step test "building (log: $log)"
# Line tables only (-g1): failures still name file and line, and the build takes a third less time
# than with full debugging information.
logged test "$log" cmake -S . -B "$build_dir" -G Ninja -DKESTROVA_WERROR="$werror" -DKESTROVA_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
logged test "$log" cmake --build "$build_dir" --parallel
step test "running the tests"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
bash scripts/check_tidy.sh "$build_dir"
