#!/usr/bin/env bash
# The end-to-end suite as scripts/test-e2e runs it: the road of a session, the faults, the files
# of sessions that must never overwrite one another, then the links a session hangs on (last, as
# it kills and restarts the suite's sound server). The faults' file runs in a user and mount
# namespace of its own where the kernel allows one, so that it can mount a small tmpfs without
# root; elsewhere its tmpfs cases skip and say why.
set -uo pipefail
cd "$(dirname "$0")"
run=(node --test --test-concurrency=1 --test-reporter=spec)
rc=0
"${run[@]}" session.test.mjs || rc=$?
if unshare -Urm --propagation private true 2>/dev/null; then
  LIRRA_E2E_MOUNTS=1 unshare -Urm --propagation private "${run[@]}" faults.test.mjs || rc=$?
else
  LIRRA_E2E_MOUNTS="unshare -Urm is refused here" "${run[@]}" faults.test.mjs || rc=$?
fi
"${run[@]}" files.test.mjs || rc=$?
"${run[@]}" links.test.mjs || rc=$?
exit "$rc"
