#!/usr/bin/env bash
# Starts the program under a bare Xvfb (no window manager): it opens one 1280x720 window with the
# plain title "Quilo Lite", its icon and its class; a second start and a "quilo-lite://" address
# reach that running program (one window still) and end at once.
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
  exe="$0"; work="$1"
  # Windows of the program, less the 10x10 client leader of the toolkit.
  windows() { xwininfo -root -tree | grep "\"Quilo Lite\": (\"quilo_lite\"" | grep -v " 10x10+" || true; }
  count() { windows | grep -c . || true; }
  "$exe" >"$work/first.log" 2>&1 &
  for _ in $(seq 1 300); do [ "$(count)" -ge 1 ] && grep -q "FLOW: AppStarted" "$work/first.log" && break; sleep 0.1; done
  [ "$(count)" -eq 1 ] || { echo "no window"; cat "$work/first.log"; exit 1; }
  windows | grep -q "1280x720" || { echo "window is not 1280x720"; windows; exit 1; }
  grep -q "FLOW: AppStarted" "$work/first.log" || { echo "no AppStarted"; cat "$work/first.log"; exit 1; }
  window=$(windows | awk "{print \$1}")
  xprop -id "$window" WM_CLASS | grep -q "\"quilo_lite\"" || { echo "wrong class"; xprop -id "$window" WM_CLASS; exit 1; }
  xprop -id "$window" _NET_WM_ICON | grep -q "Icon (16 x 16)" || { echo "the window has no icon"; exit 1; }

  # Later starts end at once (each a deadline of 30 s) and leave the one window.
  timeout 30 "$exe" >"$work/second.log" 2>&1 || { echo "second start failed"; cat "$work/second.log"; exit 1; }
  timeout 30 "$exe" "quilo-lite://signed-in" >"$work/third.log" 2>&1 || { echo "address start failed"; cat "$work/third.log"; exit 1; }
  for _ in $(seq 1 100); do grep -q "Opened quilo-lite://signed-in" "$work/first.log" && break; sleep 0.1; done
  grep -q "Opened quilo-lite://signed-in" "$work/first.log" || { echo "the address did not reach the program"; cat "$work/first.log"; exit 1; }
  [ "$(count)" -eq 1 ] || { echo "windows titled Quilo Lite: $(count)"; exit 1; }
  if grep -E "CRITICAL|Failed to wrap" "$work"/*.log; then exit 1; fi
  kill $(jobs -p)
' "$exe" "$work"
