#!/usr/bin/env bash
# A stage's private Xvfb, in a network namespace of its own, leaves alone the X servers outside it:
# with another server running (as the desktop's or a test's is), the other server's socket file
# stays the same file, and clients reach that server by it (from a namespace of their own, where
# only the file can reach it) after the private one has come and gone. The private display
# answers inside its namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
unshare --net true 2>/dev/null || { echo "no network namespaces here"; exit 77; }
tmp=$(mktemp -d)
outer=""
trap '[ -n "$outer" ] && kill "$outer" 2>/dev/null; rm -rf "$tmp"' EXIT

# The server outside, with a screen size of its own to tell it apart.
Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp 5>"$tmp/outer" 2>"$tmp/outer.log" &
outer=$!
deadline=$((SECONDS + 120))
until [ -s "$tmp/outer" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
n=$(tr -d '\n' <"$tmp/outer")
socket=/tmp/.X11-unix/X$n
before=$(stat -c %i "$socket")
# A screen's size from what xdpyinfo prints.
dimensions() { sed -n 's/^ *dimensions: *\([0-9x]*\) pixels.*/\1/p'; }
# The outer server's, from a namespace of its own: only the socket file reaches it from there.
screen() { unshare --net xdpyinfo -display ":$1" 2>&1 | dimensions || true; }
[ "$(screen "$n")" = 640x480 ] || { echo "the outer server does not answer at :$n"; exit 1; }

inside=$(unshare --net bash -c '
  . "$1/scripts/private-xvfb.sh"
  private_xvfb "$2/private.log"
  xdpyinfo
  kill "$xvfb_pid"
  wait "$xvfb_pid" || true' inside "$root" "$tmp" | dimensions)
fail=0
[ "$inside" = 1920x1080 ] || { echo "the private display did not answer inside its namespace: '$inside'"; fail=1; }
after=$(stat -c %i "$socket" 2>/dev/null || echo gone)
[ "$after" = "$before" ] || { echo "the outer server's socket $socket was replaced ($before, now $after)"; fail=1; }
got=$(screen "$n")
[ "$got" = 640x480 ] || { echo "the outer server no longer answers at :$n by its socket file (got '$got')"; fail=1; }
[ $fail -eq 0 ] && echo "outer :$n kept its socket; the private display answered inside"
exit $fail
