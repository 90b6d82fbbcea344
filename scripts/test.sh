#!/usr/bin/env bash
# Checks the formatting, then sets up, builds (warnings are errors) and runs every test: once
# in build/, and once with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
# The tests are switched on in both builds whatever an earlier configure left in the cache
# (scripts/run-demo.sh builds build/ without them), and a build that finds no tests fails.
# Usage: [JOBS=n] scripts/test.sh      (JOBS caps the parallel jobs of the builds and of CTest)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
scripts/check-format.sh
# libpng for the suites that decode the PNG files; the real-window test: an X server, a window
# manager for the close request, X events, and the Python that drives them; the install tests:
# the desktop entry's and AppStream's validators, a launcher's start of the entry, lintian and
# gtk-launch for the Debian package; setfacl for the saves that keep a file's ACL.
scripts/setup.sh libpng-dev xvfb xauth openbox wmctrl xdotool python3 desktop-file-utils \
    appstream libglib2.0-bin lintian libgtk-3-bin acl
JOBS=$jobs BUILD_DIR=build scripts/build.sh -DLUMETRA_BUILD_TESTS=ON -DLUMETRA_SANITIZE=OFF \
    -DLUMETRA_WERROR=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
JOBS=$jobs BUILD_DIR=build-asan scripts/build.sh -DLUMETRA_BUILD_TESTS=ON -DLUMETRA_WERROR=ON \
    -DLUMETRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
