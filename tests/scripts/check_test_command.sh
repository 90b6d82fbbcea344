#!/usr/bin/env bash
# The README's commands in the order a newcomer runs them, in a fresh copy of the sources: the
# run command, then the test command (with JOBS=3). The test command must configure build/ with
# the tests whatever the run command left in its cache, have CTest fail a build that finds no
# tests, and keep to JOBS. CMake configures for real; what takes long is stood in for: a build
# makes nothing but a program that ends at once, CTest lists the tests it would run (-N), the
# set-up and clang-format do nothing.
# Usage: check_test_command.sh SOURCE-DIR
# Exit status: 0 passed, 1 failed.
set -euo pipefail
source=$(cd "$1" && pwd)
fail() {
    echo "FAIL: $*"
    [ -f "$log" ] && sed 's/^/  /' "$log"
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/calls.log
copy=$work/lumetra
mkdir "$copy" "$work/bin"
# The sources as a clone would have them (tracked, and new files not ignored).
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
    while IFS= read -r -d '' file; do
        [ -f "$source/$file" ] && printf '%s\0' "$file"
    done | (cd "$source" && xargs -0 cp --parents -t "$copy")
printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/setup.sh"

real_cmake=$(command -v cmake)
real_ctest=$(command -v ctest)
cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
if [ "\$1" = --build ]; then
    mkdir -p "\$2/app"
    printf '#!/bin/sh\nexit 0\n' >"\$2/app/lumetra"
    chmod +x "\$2/app/lumetra"
    exit 0
fi
exec "$real_cmake" "\$@"
STUB
cat >"$work/bin/ctest" <<STUB
#!/usr/bin/env bash
echo "ctest \$*" >>"$log"
"$real_ctest" "\$@" -N | grep '^Total Tests:' >>"$log"
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/bin/clang-format"
chmod +x "$work/bin/"*
export PATH=$work/bin:$PATH
git -C "$copy" init -q
git -C "$copy" add -A

(cd "$copy" && scripts/run-demo.sh) >"$work/run.out" 2>&1 || fail "the run command: $(cat "$work/run.out")"
grep -q '^LUMETRA_BUILD_TESTS:BOOL=OFF$' "$copy/build/CMakeCache.txt" ||
    fail "the run command no longer leaves the tests off in build/: nothing to check"
: >"$log"
(cd "$copy" && JOBS=3 scripts/test.sh) >"$work/test.out" 2>&1 ||
    fail "the test command: $(cat "$work/test.out")"

grep -q '^LUMETRA_BUILD_TESTS:BOOL=ON$' "$copy/build/CMakeCache.txt" ||
    fail "build/ is left without the tests"
for dir in build build-asan build-tsan; do
    call=$(grep -E "^ctest .*--test-dir $dir( |$)" "$log") || fail "CTest did not run in $dir/"
    [[ " $call " == *" --no-tests=error "* ]] || fail "CTest in $dir/ passes with no tests: $call"
    [[ " $call " == *" -j 3 "* ]] || fail "CTest in $dir/ ignores JOBS: $call"
    total=$(grep -A1 -E "^ctest .*--test-dir $dir( |$)" "$log" | sed -n 's/^Total Tests: //p')
    [ "${total:-0}" -gt 0 ] || fail "CTest found no tests in $dir/"
    build=$(grep -E "^cmake --build $dir( |$)" "$log") || fail "$dir/ was not built"
    [[ " $build " == *" -j 3 "* ]] || fail "the build of $dir/ ignores JOBS: $build"
done
call=$(grep -E "^ctest .*--test-dir build-tsan( |$)" "$log")
[[ " $call " == *" -L threaded "* ]] || fail "CTest in build-tsan/ does not run the threaded suites: $call"
grep -q '^LUMETRA_TSAN:BOOL=ON$' "$copy/build-tsan/CMakeCache.txt" ||
    fail "build-tsan/ is not configured with ThreadSanitizer"
echo "PASS: the test command configured the tests on and ran CTest in build/, build-asan/ and" \
    "build-tsan/ (the threaded suites)"
