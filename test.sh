#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the C++ suites, the UI suites, then the
# end-to-end, sanitizer and fuzzing stages when present.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup
build=${LIRRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DLIRRA_WERROR=ON ${LIRRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
for stage in test-ui test-e2e test-sanitizers test-fuzz; do
  if [ -x "scripts/$stage" ]; then
    echo "== $stage"
    LIRRA_BUILD_DIR="$build" "./scripts/$stage"
  fi
done
