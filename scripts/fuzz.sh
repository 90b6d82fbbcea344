#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for a while on a
# copy of its seed corpus. New inputs and crash files go to a scratch folder, never into the
# repository. Exits non-zero when any target finds a crash, a leak or a hang.
#
# Usage: scripts/fuzz.sh [seconds-per-target (default 30)] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
case "$seconds" in
    '' | *[!0-9]*)
        echo "usage: $0 [seconds-per-target] [target ...]" >&2
        exit 2
        ;;
esac
all_targets=(fuzz_int_conv fuzz_ini_read fuzz_ini_write fuzz_line_list fuzz_data_reader
    fuzz_serial_decoder)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

scripts/setup.sh clang-14 libclang-rt-14-dev

build_dir=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++)
# CMake drops the options given with a changed compiler, so start that cache afresh.
cache="$build_dir/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$cache"; then
    rm -rf "$cache" "$build_dir/CMakeFiles"
fi
cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER="$cxx" -DLUMETRA_FUZZ=ON \
    -DLUMETRA_BUILD_TESTS=OFF -DLUMETRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-fuzz.XXXXXX")
# The targets' own files (the INI and data files they write per input) go where fsync is
# cheap when there is a RAM disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    target_tmp=$(mktemp -d /dev/shm/lumetra-fuzz.XXXXXX)
else
    target_tmp="$scratch/tmp"
    mkdir -p "$target_tmp"
fi
trap 'rm -rf "$target_tmp"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
printf '%-18s %12s %8s  %s\n' target executions seconds result
for target in "${targets[@]}"; do
    work="$scratch/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -R "fuzz/corpus/$target/." "$work/corpus/"
    status=0
    start=$SECONDS
    TMPDIR="$target_tmp" "$build_dir/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
    # libFuzzer's own count of seconds when it ran to the end, the wall time otherwise.
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log" | tail -n1)
    took=${took:-$((SECONDS - start))}
    if [ "$status" -eq 0 ]; then
        result=ok
    else
        result="FOUND (exit $status), see $work/log and $work/artifacts/"
        failed+=("$target")
        grep -E '^(PROPERTY FAILED|SUMMARY|==[0-9]+==ERROR)' "$work/log" | head -n 3 >&2 || true
    fi
    printf '%-18s %12s %8s  %s\n' "$target" "${runs:-?}" "$took" "$result"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Findings in: ${failed[*]} (inputs and logs kept in $scratch)" >&2
    exit 1
fi
rm -rf "$scratch"
