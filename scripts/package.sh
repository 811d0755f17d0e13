#!/usr/bin/env bash
# Makes the client's Debian package from a fresh checkout: installs what is missing first
# (scripts/setup.sh), then configures a release build of the client alone in build-package/ (or
# $KESTROVA_BUILD_DIR), builds it and packs it with CPack. Arguments go to CMake's configure step, e.g.
# -DKESTROVA_PACKAGE_MAINTAINER="Name <address>" and the deployment's settings (README, Build settings).
# Prints the package's path; the build output goes to <build>/logs/package.log.
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTROVA_BUILD_DIR=${KESTROVA_BUILD_DIR:-build-package}
source scripts/steps.sh
bash scripts/setup.sh
build_dir=$KESTROVA_BUILD_DIR
log=$log_dir/package.log
mkdir -p "$log_dir"
: >"$log"
step package "building the client for release in $build_dir (log: $log)"
logged package "$log" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF \
  -DKESTROVA_INSTALL_BUNDLE=OFF "$@"
logged package "$log" cmake --build "$build_dir" --parallel
step package "packing"
rm -f "$build_dir"/kestrova_*.deb
logged package "$log" cmake --build "$build_dir" --target package
step package "made $(ls "$build_dir"/kestrova_*.deb)"
