#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the C++ suites, then the UI suites.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup
build=${LIRRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DLIRRA_WERROR=ON ${LIRRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
if [ -x scripts/test-ui ]; then
  ./scripts/test-ui
fi
