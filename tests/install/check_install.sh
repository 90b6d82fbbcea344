#!/usr/bin/env bash
# Installs the built program into a temporary prefix (whose name holds a blank, $, quotes, a
# backtick and %) and checks what lands there: the program, stripped, in bin/, the sample
# demo.csv in share/lumetra, a valid desktop entry whose Exec= names the program by the entry
# rules, the icons for launchers (the 32-pixel one in 16 colours), valid AppStream metainfo
# with its licence, a manual page that formats without warnings and the copyright file; then
# the uninstall target leaves only the prefix's own empty folders.
# Usage: check_install.sh BUILD-DIR
# Exit status: 0 passed, 1 failed, 77 skipped (a validator is not installed).
set -euo pipefail
build=$1

for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream readelf:binutils \
    man:man-db; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIP: ${tool%%:*} is not installed (package ${tool#*:})"
        exit 77
    fi
done
fail() {
    echo "FAIL: $*"
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# CMake itself takes a backslash in a prefix for a folder separator: no row for it here.
prefix="$scratch/a \$prefix \"with\" 'quotes' \`and\` 100%"
cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/lumetra
[ -x "$program" ] && [ ! -L "$program" ] || fail "no program at bin/lumetra"
cmp -s "$prefix/share/lumetra/demo.csv" "$(dirname "$0")/../../demo.csv" ||
    fail "no sample demo.csv in share/lumetra"
[ "$(ls -A "$prefix/share/lumetra")" = demo.csv ] || fail "share/lumetra holds more than demo.csv"
if readelf -S "$program" | grep -q '\.debug_'; then
    fail "the installed program is not stripped"
fi
grep -q 'MIT License' "$prefix/share/doc/lumetra/copyright" ||
    grep -q 'Permission is hereby granted' "$prefix/share/doc/lumetra/copyright" ||
    fail "no copyright file with the licence"

entry=$prefix/share/applications/lumetra.desktop
[ -f "$entry" ] || fail "no desktop entry at share/applications/lumetra.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
# Hints and warnings count too: the entry is to be clean.
[ -z "$report" ] || fail "desktop-file-validate: $report"
key() { sed -n "s/^$1=//p" "$entry"; }
# Exec= by the entry rules: the string's escapes first (\\ is one \), then inside the quotes
# \ before ", \`, $ and \; %% is one %.
exec=$(key Exec | sed -e 's/\\\\/\\/g')
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')
[ "$exec" = "\"$quoted\" --user-folder" ] || fail "Exec=$(key Exec), not the installed program"
[ -z "$(key Path)" ] || fail "Path=$(key Path): the program finds its working folder itself"
key Categories | grep -Eq '(^|;)(Utility|Science)(;|$)' || fail "Categories=$(key Categories)"

icons=$prefix/share/icons/hicolor
for size in 16 32 48 64 128 256; do
    icon=$icons/${size}x${size}/apps/$(key Icon).png
    [ -f "$icon" ] || fail "Icon=$(key Icon) is not in ${size}x${size}/apps/"
    header=$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')
    [ "$header" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$icon is not $size x $size"
done
# The window's own icon: 32 x 32, 4 bits a pixel, a palette (16 colours).
header=$(od -An -tx1 -j16 -N10 "$icons/32x32/apps/lumetra.png" | tr -d ' \n')
[ "$header" = "00000020000000200403" ] || fail "the 32-pixel icon is not in 16 colours ($header)"
grep -q '<svg' "$icons/scalable/apps/lumetra.svg" || fail "no scalable icon"

metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
[ -n "$metainfo" ] || fail "no AppStream metainfo in share/metainfo"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no licence"
grep -q '<launchable type="desktop-id">lumetra.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch lumetra.desktop"

page=$prefix/share/man/man1/lumetra.1.gz
[ -f "$page" ] || fail "no manual page at share/man/man1/lumetra.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
installed=$(find "$prefix" \( -type f -o -type l \) | sed "s|^$prefix/||" | sort | tr '\n' ' ')

cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
left=$(find "$prefix" -mindepth 1 ! -type d)
[ -z "$left" ] || fail "uninstall left $left"
folders=$(find "$prefix" -mindepth 1 -type d | sed "s|^$prefix/||" | sort | tr '\n' ' ')
[ "$folders" = "bin share share/applications share/doc share/icons share/icons/hicolor share/man share/man/man1 share/metainfo " ] ||
    fail "uninstall left the folders $folders"
echo "PASS: $installed"
