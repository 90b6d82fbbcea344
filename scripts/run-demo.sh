#!/usr/bin/env bash
# Sets up, builds and starts Lumetra on the sample demo.csv of this repository.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DLUMETRA_BUILD_TESTS=OFF
# demo.csv is read from the working directory.
exec build/app/lumetra
