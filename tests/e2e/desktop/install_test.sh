#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the launcher entry and the catalogue entry are valid,
# the icon is there in every size, and the program starts from the prefix to its first window.
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/first_window.sh"

prefix="$work/prefix with space"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
share="$prefix/share"
desktop-file-validate "$share/applications/com.quilo.quilo_lite.desktop"
grep -qx "MimeType=x-scheme-handler/quilo-lite;" "$share/applications/com.quilo.quilo_lite.desktop"
appstreamcli validate --no-net --pedantic "$share/metainfo/com.quilo.quilo_lite.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
  png="$share/icons/hicolor/${size}x${size}/apps/com.quilo.quilo_lite.png"
  identify -format "%wx%h\n" "$png" | grep -qx "${size}x${size}" || { echo "icon $png is not ${size}x${size}"; exit 1; }
done
xmllint --noout "$share/icons/hicolor/scalable/apps/com.quilo.quilo_lite.svg"
# The installed files find their libraries in the prefix, not in the build tree.
[ -L "$prefix/bin/quilo_lite" ] || { echo "bin/quilo_lite is not a link into the bundle"; exit 1; }
if readelf -d "$prefix"/lib/quilo_lite/quilo_lite "$prefix"/lib/quilo_lite/lib/*.so | grep -E "R(UN)?PATH" | grep -q "$build"; then
  echo "an installed file still looks in the build tree"; exit 1
fi
first_window "$prefix/bin/quilo_lite" "$work"
echo "installed program started"
