#!/usr/bin/env bash
# scripts/windows.sh on a machine that lacks qt6-base-dev: its toolchain step runs against
# stand-ins for apt-get, apt-cache, dpkg-query, dpkg-architecture and the cross compiler that
# record each call, with a cache that already holds the toolchain. It must install the package
# first, then read the host's Qt version and library folder, wait for the dpkg lock in every
# apt-get call, and take the library folder from dpkg-architecture.
#
# Usage: check_windows_sh.sh   Exit status: 0 passed, 1 failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-windows-sh-XXXXXXXX")
trap 'rm -rf "$work"' EXIT
fake=$work/bin
mkdir -p "$fake"
export FAKE_LOG=$work/calls FAKE_INSTALLED=$work/installed
: >"$FAKE_LOG"

stand_in() {
    printf '#!/usr/bin/env bash\necho "%s $*" >>"$FAKE_LOG"\n%s\n' "$1" "$2" >"$fake/$1"
    chmod +x "$fake/$1"
}
stand_in apt-get '[ "${*: -1}" != qt6-base-dev ] || [[ " $* " != *" install "* ]] || touch "$FAKE_INSTALLED"'
stand_in apt-cache 'case $2 in qt6-base) echo "Version: 6.4.2+dfsg-10" ;; libpng1.6) echo "Version: 1.6.39-2" ;; esac'
# qt6-base-dev is missing until apt-get installs it; everything else is there.
stand_in dpkg-query 'p=${*: -1}
if [ "$p" = qt6-base-dev ] && [ ! -e "$FAKE_INSTALLED" ]; then
    [[ $* == *Status* ]] && echo not-installed
    exit 1
fi
[[ $* == *Status* ]] && echo installed || echo 6.4.2+dfsg-10'
stand_in dpkg-architecture 'echo elsewhere-linux-gnu'
stand_in x86_64-w64-mingw32-g++-posix 'echo 12-posix'
stand_in sudo 'exec "$@"'

export LUMETRA_WINDOWS_CACHE=$work/cache
mkdir -p "$LUMETRA_WINDOWS_CACHE/qt6.4.2+dfsg-10-png1.6.39-gcc12-posix-r1"
touch "$LUMETRA_WINDOWS_CACHE/qt6.4.2+dfsg-10-png1.6.39-gcc12-posix-r1/.complete"

status=0
out=$(PATH=$fake:$PATH bash "$repo/scripts/windows.sh" toolchain 2>&1) || status=$?
fail() {
    printf 'FAIL: %s\n--- output\n%s\n--- calls\n%s\n' "$1" "$out" "$(cat "$FAKE_LOG")"
    exit 1
}
[ "$status" -eq 0 ] || fail "the toolchain step ended with status $status"
grep -q 'toolchain: .* (cached)' <<<"$out" || fail "the cached toolchain was not taken"
grep -qx 'host: qt6-base-dev 6.4.2+dfsg-10, CMake packages in /usr/lib/elsewhere-linux-gnu/cmake' \
    <<<"$out" || fail "the host's Qt or library folder was not read from the system"
install=$(grep -n '^apt-get .* install .*qt6-base-dev' "$FAKE_LOG" | cut -d: -f1 | head -1)
version=$(grep -n "^dpkg-query .*Version.* qt6-base-dev" "$FAKE_LOG" | cut -d: -f1 | head -1)
[ -n "$install" ] || fail "qt6-base-dev was not installed"
[ -n "$version" ] && [ "$version" -gt "$install" ] ||
    fail "the Qt version was read before qt6-base-dev was installed"
if grep '^apt-get ' "$FAKE_LOG" | grep -v -- '-o DPkg::Lock::Timeout=' | grep -q .; then
    fail "an apt-get call does not wait for the dpkg lock"
fi
echo "PASS: qt6-base-dev installed (call $install), then its version read (call $version)"
