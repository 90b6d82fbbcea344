#!/usr/bin/env bash
# Installs the built program into a temporary prefix (with a blank in its name) and checks what
# lands there: the program, stripped, in its own folder share/lumetra with the sample
# demo.csv, bin/lumetra leading to it, a valid desktop entry that starts it in that folder, the
# icons for launchers (the 32-pixel one in 16 colours), valid AppStream metainfo and a manual
# page that formats without warnings.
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
prefix="$scratch/a prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

home=$prefix/share/lumetra
[ -x "$home/lumetra" ] || fail "no program at share/lumetra/lumetra"
cmp -s "$home/demo.csv" "$(dirname "$0")/../../demo.csv" || fail "no sample demo.csv beside it"
[ "$(readlink -f "$prefix/bin/lumetra")" = "$(readlink -f "$home/lumetra")" ] ||
    fail "bin/lumetra does not lead to share/lumetra/lumetra"
if readelf -S "$home/lumetra" | grep -q '\.debug_'; then
    fail "the installed program is not stripped"
fi

entry=$prefix/share/applications/lumetra.desktop
[ -f "$entry" ] || fail "no desktop entry at share/applications/lumetra.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
# Hints and warnings count too: the entry is to be clean.
[ -z "$report" ] || fail "desktop-file-validate: $report"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = "\"$home/lumetra\"" ] || fail "Exec=$(key Exec), not the installed program"
[ "$(key Path)" = "$home" ] || fail "Path=$(key Path), not the program's folder"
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
grep -q '<launchable type="desktop-id">lumetra.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch lumetra.desktop"

page=$prefix/share/man/man1/lumetra.1
[ -f "$page" ] || fail "no manual page at share/man/man1/lumetra.1"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
echo "PASS: $(find "$prefix" \( -type f -o -type l \) | sed "s|^$prefix/||" | sort | tr '\n' ' ')"
