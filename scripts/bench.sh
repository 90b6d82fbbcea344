#!/usr/bin/env bash
# Installs what the benchmarks need besides the build (Google Benchmark, Qt Charts and the
# OpenGL development files its CMake package asks for, the tools a user would plot with
# instead: gnuplot, matplotlib and kst, and Xvfb for a start-up on a real X server), builds
# them in build-bench/ (Release) and runs every side-by-side measurement of the performance
# targets, the two sides in turns, printing one row each: both figures, the median ratio of the
# turns with its spread, and the target.
# Not part of the test command.
#
# Usage: [JOBS=n] scripts/bench.sh [turns (default 7) [files]]
# "files": only the rows of Load data and Save data (P4, P5).
set -euo pipefail
cd "$(dirname "$0")/.."

turns=${1:-7}
# qt6-base-dev only recommends libqt6opengl6-dev, and the set-up installs no recommendations.
scripts/setup.sh libpng-dev libbenchmark-dev qt6-charts-dev libqt6opengl6-dev python3 \
    gnuplot-nox python3-matplotlib python3-numpy util-linux kst xvfb xauth

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_BENCH=ON \
    -DLUMETRA_SANITIZE=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" \
    --target bench_targets bench_file_ops bench_startup bench_startup_label bench_serial

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
python3 bench/compare.py build-bench "$scratch/work" demo.csv "$turns" ${2:+"$2"}
