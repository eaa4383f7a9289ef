#!/usr/bin/env bash
# The end-to-end suite as scripts/test-e2e runs it: the road of a session, the overlay's window on
# desktops with a window manager, the faults, the program's own life (delete-all, a second start,
# its end), the files of sessions that must never overwrite one another, then the links a session
# hangs on (last, as it kills and restarts the suite's sound server). The faults' and the program's
# files run in a user and mount namespace of their own where the kernel allows one, so that they can
# mount without root; elsewhere their mount cases skip and say why.
set -uo pipefail
cd "$(dirname "$0")"
run=(node --test --test-concurrency=1 --test-reporter=spec)
rc=0
"${run[@]}" session.test.mjs || rc=$?
"${run[@]}" overlay_window.test.mjs || rc=$?
for file in faults.test.mjs process.test.mjs; do
  if unshare -Urm --propagation private true 2>/dev/null; then
    LIRRA_E2E_MOUNTS=1 unshare -Urm --propagation private "${run[@]}" "$file" || rc=$?
  else
    LIRRA_E2E_MOUNTS="unshare -Urm is refused here" "${run[@]}" "$file" || rc=$?
  fi
done
"${run[@]}" files.test.mjs || rc=$?
"${run[@]}" links.test.mjs || rc=$?
exit "$rc"
