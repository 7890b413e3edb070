#!/bin/sh
# Installs the build into a scratch folder and checks what a desktop and a Debian system
# need is there: the program, the menu entry, the icons, the AppStream metadata, the
# manual pages, the message catalogue, and the copyright and changelog files.
set -eu
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
share="$dest/usr/share"
fail() { echo "install check: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

[ -x "$dest/usr/bin/vemor" ] || fail "program missing"

# The menu entry is named by the AppStream id, which the program gives as its desktop
# file name; its window class is the application name.
id=org.example.vemor
entry="$share/applications/$id.desktop"
[ -f "$entry" ] || fail "$entry missing"
desktop-file-validate "$entry" || fail "desktop entry invalid"
grep -qx 'Exec=vemor %f' "$entry" || fail "desktop entry does not start vemor with a file"
grep -qx 'Icon=vemor' "$entry" || fail "desktop entry names another icon"
grep -qx 'MimeType=text/plain;' "$entry" || fail "desktop entry opens no plain text"
setup="$source/app/application_setup.cpp"
grep -q "setDesktopFileName(QStringLiteral(\"$id\"))" "$setup" ||
  fail "the program gives another desktop file name than $id"
title=$(sed -n 's/.*ApplicationTitle() { return QStringLiteral("\(.*\)"); }.*/\1/p' "$setup")
[ -n "$title" ] || fail "no application title found in $setup"
grep -qx "StartupWMClass=$title" "$entry" || fail "StartupWMClass is not the window class \"$title\""

grep -q '<svg' "$share/icons/hicolor/scalable/apps/vemor.svg" || fail "scalable icon missing"
for size in 16 32 48 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/vemor.png"
  [ -f "$png" ] || fail "$png missing"
  # PNG width and height stand big-endian at bytes 16..23.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is ${dims}, not ${size}x${size}"
done

metainfo="$share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || fail "$metainfo missing"
appstreamcli validate --no-net --pedantic "$metainfo" >"$dest/appstream.log" 2>&1 || {
  cat "$dest/appstream.log" >&2
  fail "AppStream metadata invalid"
}
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "AppStream metadata launches another desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "AppStream metadata has no release $version"
if grep -q '@[A-Z_]*@' "$metainfo"; then fail "AppStream metadata has unfilled fields"; fi

# The manual page, checked as lintian checks it: man's warnings are errors.
man="$share/man/man1/vemor.1.gz"
gzip -t "$man" || fail "manual page missing or damaged"
warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null) || fail "man cannot read the manual page"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
page=$(MANWIDTH=200 man -E UTF-8 -l "$man" 2>/dev/null)
for usage in "--to ENC" "--from ENC" "--tab N" "--controls keep|enter" "--eol crlf|lf|keep" \
  "--blank-lines collapse|keep" "--exact" "--in-place" \
  "--replace space|star|hash|plus" "-o PATH" "--output-dir DIR" "--detect" "--help" \
  "--version" "--strict" "--repair" "-j N" "-v" "--iconv-names" "--list" "temp1.tmp" \
  "XDG_CACHE_HOME"; do
  printf '%s\n' "$page" | grep -qF -- "$usage" || fail "manual page does not mention $usage"
done

# The Russian manual page, checked the same way, and the catalogue of the command line's
# Russian messages.
man_ru="$share/man/ru/man1/vemor.1.gz"
gzip -t "$man_ru" || fail "Russian manual page missing or damaged"
warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$man_ru" 2>&1 >/dev/null) || fail "man cannot read the Russian manual page"
[ -z "$warnings" ] || fail "Russian manual page warnings: $warnings"
page_ru=$(MANWIDTH=200 man -E UTF-8 -l "$man_ru" 2>/dev/null)
for usage in "ПАРАМЕТРЫ" "--eol crlf|lf|keep" "--blank-lines collapse|keep" "--exact" "--in-place"; do
  printf '%s\n' "$page_ru" | grep -qF -- "$usage" || fail "Russian manual page does not mention $usage"
done
catalogue="$share/locale/ru/LC_MESSAGES/vemor.mo"
[ -f "$catalogue" ] || fail "$catalogue missing"
msgunfmt --no-wrap "$catalogue" | grep -q 'msgstr "Перекодировать русские' || fail "$catalogue holds no Russian"

# The copyright file in the machine-readable format, with the terms of LICENSE.
doc="$share/doc/vemor"
copyright="$doc/copyright"
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file is not machine-readable"
grep -qx 'License: MIT' "$copyright" || fail "copyright file names another license"
# The MIT terms run from their first line to the end of their paragraph.
awk '/^ Permission is hereby granted/ { on = 1 } on && /^$/ { exit } on' "$copyright" |
  sed 's/^ \.$//; s/^ //' >"$dest/terms"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$dest/terms" ||
  fail "copyright file does not carry the terms of LICENSE"
gzip -t "$doc/changelog.gz" || fail "changelog missing or damaged"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vemor ($version) " ||
  fail "changelog does not start with version $version"
echo "install check: ok"
