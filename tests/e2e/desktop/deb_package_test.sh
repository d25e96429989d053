#!/usr/bin/env bash
# CPack's .deb: its dependencies are Debian package names (the Noto fonts among them), and the
# program extracted from it into a clean directory tree starts to its first window.
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/first_window.sh"

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',' '\n' | sed -E 's/^ +//; s/ .*//')
for needed in fonts-noto-core fonts-noto-cjk libgtk-3-0 glib-networking gstreamer1.0-nice libayatana-appindicator3-1; do
  grep -qx "$needed" <<<"$names" || { echo "missing dependency $needed"; exit 1; }
done
# Every alternative is a Debian package name, optionally with a version.
echo "$depends" | tr ',|' '\n\n' | sed -E 's/^ +//; s/ +$//' | while read -r item; do
  [[ "$item" =~ ^[a-z0-9][a-z0-9.+-]+( \((>=|<<|>>|<=|=) [^\)]+\))?$ ]] || { echo "not a package name: '$item'"; exit 1; }
done
dpkg-deb -c "$deb" >"$work/contents"
grep -q "./usr/share/applications/com.quilo.quilo_lite.desktop" "$work/contents"
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
first_window "$work/root/usr/bin/quilo_lite" "$work"
echo "packaged program started"
