#!/usr/bin/env bash
# Runs a journey test as a person's desktop would: a private X server, a private D-Bus session
# with the accessibility bus and an unlocked keyring, in a private network whose loopback holds the
# whole local stack (the program's backend port is fixed when it is built, so two runs at once each
# need their own loopback) and a private /tmp/.X11-unix (X servers of other runs keep their sockets
# there).
#   run_journey.sh CA_DIR COMMAND [ARGS...]
set -euo pipefail

if [ -z "${QUILO_JOURNEY_SESSION:-}" ]; then
  ca_dir="$1"
  mkdir -p "$ca_dir"
  # The program trusts this CA; runs started together make it once.
  flock "$ca_dir/.lock" bash "$(dirname "$0")/../../tools/sandbox_backend/gen-certs.sh" "$ca_dir" >/dev/null
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net --mount); else ns=(unshare --net --mount --map-root-user); fi
  exec "${ns[@]}" env QUILO_JOURNEY_SESSION=namespace "$0" "$@"
fi
if [ "$QUILO_JOURNEY_SESSION" = namespace ]; then
  ip link set lo up
  # ICE gathers host candidates on interfaces other than the loopback one only: a veth pair
  # inside this namespace carries a loopback-range address for them; packets between the
  # program and the child units still never leave the namespace.
  ip link add quilo0 type veth peer name quilo1
  ip link set quilo0 addrgenmode none && ip link set quilo1 addrgenmode none
  ip addr add 127.0.1.1/32 dev quilo0
  ip link set quilo0 up
  ip link set quilo1 up
  # Only the X sockets' folder is private: the sources and the build tree may live under /tmp.
  mount --make-rprivate /
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  exec env QUILO_JOURNEY_SESSION=bus dbus-run-session -- "$0" "$@"
fi
shift  # the CA folder
home=$(mktemp -d "${TMPDIR:-/tmp}/quilo-journey-XXXXXX")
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

# Xvfb picks a free display itself and says which; without -noreset it resets when the probe
# below disconnects, and the next client finds no server.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$home/display" >"$home/xvfb.log" 2>&1 &
display=""
for _ in $(seq 1 100); do
  [ -s "$home/display" ] && display=":$(head -1 "$home/display")" && xdpyinfo -display "$display" >/dev/null 2>&1 && break
  display=""
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start:"; cat "$home/xvfb.log"; exit 1; }
export DISPLAY="$display"
unset NO_AT_BRIDGE

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$home/at-spi.log" 2>&1 &
gdbus wait --session --timeout 20 org.a11y.Bus

"$@"
