#!/usr/bin/env bash
# Checks the formatting, then sets up, builds (warnings are errors) and runs every test: once
# in build/, and once with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-format.sh
# The real-window test: an X server, a window manager for the close request, X events, and
# the Python that drives them.
scripts/setup.sh xvfb xauth openbox wmctrl xdotool python3 desktop-file-utils
BUILD_DIR=build scripts/build.sh -DLUMETRA_SANITIZE=OFF -DLUMETRA_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
BUILD_DIR=build-asan scripts/build.sh -DLUMETRA_WERROR=ON -DLUMETRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
