#!/usr/bin/env bash
# Builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${KESTROVA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --parallel --target kestrova
exec "$build_dir/src/kestrova" "$@"
