# Sourced by the stages that run in a network namespace of their own (test-e2e, test-package).
# `private_xvfb LOG` starts Xvfb there, listening only on the namespace's abstract socket, and sets
# DISPLAY and xvfb_pid.
#
# Xvfb's -displayfd takes the first number whose socket it can bind, and no lock file. In a network
# namespace of its own every abstract socket is free, so it would take the number of a server
# outside (the desktop's :0, another test's Xvfb) and replace that server's socket file in
# /tmp/.X11-unix, leaving it unreachable by that path. X clients on Linux try the abstract socket
# first, so the file is not needed here.
private_xvfb() {
  local log=$1 number
  number=$(mktemp)
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -nolisten unix 5>"$number" 2>"$log" &
  xvfb_pid=$!
  # Bounds a hang, generous for a loaded machine.
  local deadline=$((SECONDS + 120))
  until [ -s "$number" ] || [ $SECONDS -ge $deadline ] || ! kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.05
  done
  if [ ! -s "$number" ]; then
    rm -f "$number"
    cat "$log" >&2
    echo "private_xvfb: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(tr -d '\n' <"$number")
  rm -f "$number"
}
