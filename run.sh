#!/usr/bin/env bash
# Builds and starts Lirra: installs what is missing, builds the web interface and the program, runs it.
# Arguments are passed to the program (for example --automation).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup
build=${LIRRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${LIRRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target lirra
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (set DISPLAY, or start one: Xvfb :1 & DISPLAY=:1 ./run.sh)" >&2
  exit 1
fi
exec "$build/src/app/lirra" "$@"
