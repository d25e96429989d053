#!/usr/bin/env bash
# Starts the program at $1 under its own Xvfb and D-Bus session with an empty profile in $2, and
# waits (deadline 60 s) for its window "Quilo Lite" and the application module's start.
# Sourced by the install and package tests.
first_window() {
  local exe="$1" work="$2" display n
  for n in $(seq 200 260); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  mkdir -p "$work/profile/run" && chmod 700 "$work/profile/run"
  local status=0
  env -i PATH="$PATH" HOME="$work/profile" DISPLAY="$display" XDG_DATA_HOME="$work/profile/data" \
    XDG_CONFIG_HOME="$work/profile/config" XDG_CACHE_HOME="$work/profile/cache" XDG_RUNTIME_DIR="$work/profile/run" \
    NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    dbus-run-session -- bash -c '
      "$0" >"$1/program.log" 2>&1 &
      for _ in $(seq 1 600); do
        xwininfo -root -tree | grep -q "\"Quilo Lite\": (\"quilo_lite\"" && grep -q "FLOW: AppStarted" "$1/program.log" && break
        sleep 0.1
      done
      xwininfo -root -tree | grep "\"Quilo Lite\"" || { echo "no window titled Quilo Lite"; cat "$1/program.log"; exit 1; }
      grep -q "FLOW: AppStarted" "$1/program.log" || { echo "the application module did not start"; cat "$1/program.log"; exit 1; }
      if grep -E "CRITICAL|Failed to wrap|cannot open" "$1/program.log"; then exit 1; fi
      kill $(jobs -p)
    ' "$exe" "$work" || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  return $status
}
