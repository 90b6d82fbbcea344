#!/usr/bin/env bash
# Installs what the benchmarks need besides the build (Google Benchmark, Qt Charts, hyperfine),
# builds them in build-bench/ (Release) and runs every side-by-side measurement of the
# performance targets, printing one row each: both figures (medians) and their ratio.
# Not part of the test command.
#
# Usage: scripts/bench.sh [runs (default 7)]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-7}
scripts/setup.sh libbenchmark-dev qt6-charts-dev hyperfine python3

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_BENCH=ON \
    -DLUMETRA_SANITIZE=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" \
    --target bench_targets bench_file_ops bench_startup bench_startup_label

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
python3 bench/compare.py build-bench "$scratch/work" demo.csv "$runs"
