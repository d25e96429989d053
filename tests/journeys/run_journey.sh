#!/usr/bin/env bash
# Runs a journey test as a person's desktop would: a private X server, a private D-Bus session
# with the accessibility bus and an unlocked keyring, in a private network whose loopback holds the
# whole local stack (the program's backend port is fixed when it is built, so two runs at once each
# need their own loopback).
#   run_journey.sh CA_DIR COMMAND [ARGS...]
set -euo pipefail

if [ -z "${QUILO_JOURNEY_SESSION:-}" ]; then
  ca_dir="$1"
  mkdir -p "$ca_dir"
  # The program trusts this CA; runs started together make it once.
  flock "$ca_dir/.lock" bash "$(dirname "$0")/../../tools/sandbox_backend/gen-certs.sh" "$ca_dir" >/dev/null
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net); else ns=(unshare --net --map-root-user); fi
  exec "${ns[@]}" env QUILO_JOURNEY_SESSION=1 dbus-run-session -- "$0" "$@"
fi
shift  # the CA folder

ip link set lo up
home=$(mktemp -d /tmp/quilo-journey-XXXXXX)
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home/home" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# The first unlock makes the login keyring with this password and its default collection.
echo -n quilo-journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets

# A display another run takes first makes this Xvfb exit: then the next number.
display=""
for n in $(seq 200 299); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    xdpyinfo -display ":$n" >/dev/null 2>&1 && { display=":$n"; break; }
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] && break
done
[ -n "$display" ] || { echo "Xvfb did not start:"; cat "$home/xvfb.log"; exit 1; }
export DISPLAY="$display"
unset NO_AT_BRIDGE

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$home/at-spi.log" 2>&1 &
gdbus wait --session --timeout 20 org.a11y.Bus

"$@"
