#!/usr/bin/env bash
# Runs the given command on $DISPLAY with a window manager (openbox) beside it, once the window
# manager has taken the screen; shows the window manager's log when the command fails.
set -euo pipefail
log=$(mktemp)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$log"' EXIT
openbox --sm-disable >"$log" 2>&1 &
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "openbox did not start"; cat "$log"; exit 1; }
status=0
"$@" || status=$?
[ "$status" -eq 0 ] || { echo "--- openbox log"; cat "$log"; }
exit "$status"
