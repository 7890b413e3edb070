#!/bin/sh
# Installs the build into a scratch folder and checks what a desktop needs is there.
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
share="$dest/usr/share"
fail() { echo "install check: $*" >&2; exit 1; }

[ -x "$dest/usr/bin/vemor" ] || fail "program missing"
desktop-file-validate "$share/applications/vemor.desktop" || fail "desktop entry invalid"
grep -qx 'Exec=vemor' "$share/applications/vemor.desktop" || fail "desktop entry does not start vemor"
grep -qx 'Icon=vemor' "$share/applications/vemor.desktop" || fail "desktop entry names another icon"
grep -q '<svg' "$share/icons/hicolor/scalable/apps/vemor.svg" || fail "scalable icon missing"
for size in 16 32 48 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/vemor.png"
  [ -f "$png" ] || fail "$png missing"
  # PNG width and height stand big-endian at bytes 16..23.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is ${dims}, not ${size}x${size}"
done
echo "install check: ok"
