#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks that the program, its desktop
# entry and its icon land where a Debian desktop looks for them, and that the entry is valid.
# Usage: check_install.sh BUILD-DIR
# Exit status: 0 passed, 1 failed, 77 skipped (desktop-file-validate is not installed).
set -euo pipefail
build=$1

if ! command -v desktop-file-validate >/dev/null; then
    echo "SKIP: desktop-file-validate is not installed (package desktop-file-utils)"
    exit 77
fi
fail() {
    echo "FAIL: $*"
    exit 1
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$prefix/share/applications/lumetra.desktop
[ -f "$entry" ] || fail "no desktop entry at share/applications/lumetra.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
# Hints and warnings count too: the entry is to be clean.
[ -z "$report" ] || fail "desktop-file-validate: $report"

key() { sed -n "s/^$1=//p" "$entry"; }
program=$(key Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$program" ] || fail "Exec=$program is not an installed program in bin/"
icon=$prefix/share/icons/hicolor/32x32/apps/$(key Icon).png
[ -f "$icon" ] || fail "Icon=$(key Icon) is not in share/icons/hicolor/32x32/apps/"
# The PNG header: 32 x 32, 4 bits a pixel, a palette (16 colours).
header=$(od -An -tx1 -j16 -N10 "$icon" | tr -d ' \n')
[ "$header" = "00000020000000200403" ] || fail "the icon is not 32 x 32 in 16 colours ($header)"
key Categories | grep -Eq '(^|;)(Utility|Science)(;|$)' || fail "Categories=$(key Categories)"
echo "PASS: $(find "$prefix" -type f | sed "s|^$prefix/||" | sort | tr '\n' ' ')"
