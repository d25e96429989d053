#!/usr/bin/env bash
# The program's first route against the sandbox backend, under a bare Xvfb:
# a fresh profile lands on /onboarding, a finished onboarding without a user on /auth, a stored
# user on /home, and /logs opens with and without a user.
set -euo pipefail
exe="$1"; sandbox="$2"; ca_file="$3"; base_url="$4"
port=$(echo "$base_url" | sed -E 's#.*:([0-9]+)/?$#\1#')
ca_dir=$(dirname "$ca_file")
work=$(mktemp -d)
# The helpers must be gone before their folder is: a sandbox still saving its state made rm fail.
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

bash "$(dirname "$0")/../../tools/sandbox_backend/gen-certs.sh" "$ca_dir"
"$sandbox" --cert "$ca_dir/server.pem" --key "$ca_dir/server.key" --state "$work/state.json" --port "$port" \
  >"$work/sandbox.out" 2>"$work/sandbox.log" &
for _ in $(seq 1 100); do grep -q "listening on" "$work/sandbox.out" && break; sleep 0.1; done
grep -q "listening on" "$work/sandbox.out" || { echo "sandbox did not start"; cat "$work/sandbox.log"; exit 1; }

for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

# Runs the program on a profile until it logs the expected route (deadline 30 s).
expect_route() {
  local profile="$1" expected="$2" start="${3:-}"
  local log="$work/$(basename "$profile")-$(echo "$expected" | tr '/' '_').log"
  env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" \
    XDG_CACHE_HOME="$profile/cache" XDG_RUNTIME_DIR="$profile/run" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    QUILO_START_LOCATION="$start" "$exe" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 300); do
    grep -q "FLOW: Route: $expected\$" "$log" && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! grep -q "FLOW: Route: $expected\$" "$log"; then
    echo "expected route $expected; the program logged:"; grep "Route:" "$log" || tail -20 "$log"
    exit 1
  fi
  echo "ok: $expected"
}

fresh="$work/fresh"; mkdir -p "$fresh/run"; chmod 700 "$fresh/run"
expect_route "$fresh" /onboarding
expect_route "$fresh" /logs /logs

onboarded="$work/onboarded"; mkdir -p "$onboarded/config/quilo_lite" "$onboarded/run"; chmod 700 "$onboarded/run"
echo '{"hasFinishedOnboarding": true}' >"$onboarded/config/quilo_lite/preferences.json"
expect_route "$onboarded" /auth

signed="$work/signed"; mkdir -p "$signed/config/quilo_lite" "$signed/run"; chmod 700 "$signed/run"
cat >"$signed/config/quilo_lite/preferences.json" <<'JSON'
{"hasFinishedOnboarding": true, "accessToken": "a", "refreshToken": "r",
 "user": "{\"email\":\"anna@example.com\",\"groupUUID\":\"g\",\"token\":{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"tokenType\":\"bearer\"},\"appUserUUID\":\"u\",\"newsletterAllowed\":false,\"verifiedEmail\":true}"}
JSON
expect_route "$signed" /home
expect_route "$signed" /logs /logs
