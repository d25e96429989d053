#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service is a gnome-keyring with an
# unlocked default collection, in a throw-away home. Sets QUILO_TEST_KEYRING for the command.
#   with_keyring.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${QUILO_KEYRING_SESSION:-}" ]; then
  exec env QUILO_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/quilo-keyring-XXXXXX")
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT

export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# No display: an unlock prompt must fail, not wait for someone to answer it.
unset DISPLAY WAYLAND_DISPLAY

# The first unlock creates the login keyring with this password and makes it the default.
echo -n quilo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets
daemon=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets | tr -dc '0-9')

export QUILO_TEST_KEYRING=1
"$@"
