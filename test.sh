#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the C++ suites, the UI suites, then the
# end-to-end, package, sanitizer and fuzzing stages when present. Fails when the run leaves the working
# tree changed: every test writes under its own temporary folder.
set -euo pipefail
cd "$(dirname "$0")"

build=${LIRRA_BUILD_DIR:-build}

# The checkout's state: what git sees as changed or untracked, with the content of each such file,
# so that a file already changed before the run and changed again is caught too. A build folder
# inside the checkout is left out (the default ones are ignored by .gitignore).
in_checkout=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_checkout=true
pathspec=(.)
case $(realpath -m --relative-to=. "$build") in
  ..* | /* | .) ;;
  *) pathspec+=(":(exclude)$(realpath -m --relative-to=. "$build")*") ;;
esac
tree_state() {
  git status --porcelain --untracked-files=all -- "${pathspec[@]}"
  git ls-files -z --modified --others --exclude-standard -- "${pathspec[@]}" |
    xargs -0 -r sha1sum -- 2>/dev/null || true
}
if $in_checkout; then before=$(tree_state); fi

# Each stage's wall time, to keep the whole run within CI's budget on a small machine.
started=$SECONDS
timed() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - t0)) s (run so far: $((SECONDS - started)) s)"
}
timed setup ./scripts/setup
cmake -S . -B "$build" -G Ninja -DLIRRA_WERROR=ON ${LIRRA_CMAKE_ARGS:-} >/dev/null
timed build cmake --build "$build"
timed ctest ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
for stage in test-ui test-e2e test-package test-sanitizers test-fuzz; do
  if [ -x "scripts/$stage" ]; then
    echo "== $stage"
    LIRRA_BUILD_DIR="$build" timed "$stage" "./scripts/$stage"
  fi
done

if $in_checkout; then
  after=$(tree_state)
  if [ "$before" != "$after" ]; then
    echo "test.sh: the run changed the working tree; tests must write only under their own" \
      "temporary folder. Changed (< before the run, > after it):" >&2
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep '^[<>]' >&2 || true
    exit 1
  fi
fi
