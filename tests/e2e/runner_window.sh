#!/usr/bin/env bash
# Starts the program twice under a bare Xvfb (no window manager) and checks that each start
# opens its own 1280x720 window with the plain title "Quilo Lite".
set -euo pipefail
exe="$1"
work=$(mktemp -d)
# The helpers must be gone before their folder is (one still writing there made rm fail).
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# Pick a free display number.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
dbus-run-session -- bash -c '
  "$0" >"$1/first.log" 2>&1 &
  "$0" >"$1/second.log" 2>&1 &
  count() { xwininfo -root -tree | grep -c "\"Quilo Lite\": (\"quilo_lite\"" || true; }
  for _ in $(seq 1 300); do [ "$(count)" -ge 2 ] && break; sleep 0.1; done
  n=$(count)
  echo "windows titled Quilo Lite: $n"
  xwininfo -root -tree | grep "\"Quilo Lite\"" || true
  [ "$n" -ge 2 ] || { cat "$1"/*.log; exit 1; }
  xwininfo -root -tree | grep "\"Quilo Lite\": (\"quilo_lite\"" | grep -q "1280x720" || { echo "window is not 1280x720"; exit 1; }
  # The application module started cleanly in both.
  for log in "$1/first.log" "$1/second.log"; do
    for _ in $(seq 1 100); do grep -q "FLOW: AppStarted" "$log" && break; sleep 0.1; done
    grep -q "FLOW: AppStarted" "$log" || { echo "no AppStarted in $log"; cat "$log"; exit 1; }
    if grep -E "CRITICAL|Failed to wrap" "$log"; then exit 1; fi
  done
  kill $(jobs -p)
' "$exe" "$work"
