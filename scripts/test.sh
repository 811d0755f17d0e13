#!/usr/bin/env bash
# Builds everything and runs every test: unit, page-script and end-to-end. Ends with ctest's summary
# and a non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh
build_dir=${KESTROVA_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DKESTROVA_WERROR="$werror" -DKESTROVA_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --parallel
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
