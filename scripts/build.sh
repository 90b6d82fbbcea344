#!/usr/bin/env bash
# Configures and builds Lumetra in build/ (or the folder given as BUILD_DIR) with JOBS
# parallel jobs (default: one per processor). Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" "$@" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
