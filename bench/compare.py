#!/usr/bin/env python3
"""Runs every side-by-side measurement of the performance targets and prints one row each.

Usage: compare.py BUILD_DIR SCRATCH_DIR DEMO_CSV [RUNS]

BUILD_DIR holds the benchmark programs (BUILD_DIR/bench/...), SCRATCH_DIR is a folder that may
be filled and emptied, DEMO_CSV the playback file the windows read at start-up. Every figure is
the median of RUNS runs (default 7): repetitions of Google Benchmark, hyperfine runs, fresh
processes of a driver, or turns of two programs run one after the other (the start-up, whose
few milliseconds the shared machine's slow spells would otherwise skew). Called by
scripts/bench.sh.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROWS = []


def row(key, what, ours, ours_label, reference, reference_label, target, unit="ms"):
    ROWS.append((key, what, ours, ours_label, reference, reference_label, target, unit))


def run(args, **kwargs):
    return subprocess.run(args, check=True, text=True, capture_output=True, **kwargs)


def google_benchmark(binary, runs):
    """Median real time (ms) and counters of each benchmark of the program."""
    out = run([binary, f"--benchmark_repetitions={runs}", "--benchmark_report_aggregates_only=true",
               "--benchmark_format=json"]).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        counters = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        medians[name] = (b["real_time"] * scale[b["time_unit"]], counters)
    return medians


def find(medians, prefix):
    for name, value in medians.items():
        if name.startswith(prefix):
            return value
    raise KeyError(prefix)


def hyperfine(command, runs, cwd, prepare=None, shell=True):
    """Median wall time (ms) of a command."""
    export = os.path.join(cwd, "hyperfine.json")
    args = ["hyperfine", "--warmup", "3", "--runs", str(runs), "--export-json", export, "--style",
            "none"]
    if not shell:
        args.append("--shell=none")
    if prepare:
        args += ["--prepare", prepare]
    run(args + [command], cwd=cwd)
    with open(export) as f:
        result = json.load(f)["results"][0]
    os.remove(export)
    return statistics.median(result["times"]) * 1e3


def interleaved(commands, runs, cwd, warmup=3):
    """Median wall time (ms) of each command, run in turns (one run of each, then again), so
    that a slow spell of the shared machine falls on both alike."""
    times = [[] for _ in commands]
    for turn in range(warmup + runs):
        for i, command in enumerate(commands):
            start = time.perf_counter()
            subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if turn >= warmup:
                times[i].append(time.perf_counter() - start)
    return [statistics.median(t) * 1e3 for t in times]


def driver(binary, mode, folder, runs):
    """Median of the times a fresh driver process prints for its operation. Before each run the
    dirty pages of earlier runs go to the disk, so that their write-back does not run alongside."""
    times = []
    for _ in range(runs):
        subprocess.run(["sync"], check=True)
        times.append(float(run([binary, mode, folder]).stdout))
    return statistics.median(times)


def main():
    build, scratch, demo = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    bench = os.path.join(os.path.abspath(build), "bench")
    os.makedirs(scratch, exist_ok=True)
    shutil.copy(demo, os.path.join(scratch, "demo.csv"))
    notes = []

    # In-process pairs: P1, P2, P3, P6, P8.
    print("Running the in-process benchmarks (bench_targets) ...", flush=True)
    g = google_benchmark(os.path.join(bench, "bench_targets"), runs)
    whole = find(g, "BM_P1_RepaintWholeSeries10M")[0]
    row("P1", "repaint of Chart1, whole series of 10M vs newest window", whole,
        "whole series", find(g, "BM_P1_RepaintNewestWindow")[0], "newest window", "<= 3x")
    row("P2", "the same repaint vs Qt Charts QChartView + QLineSeries", whole, "Lumetra",
        find(g, "BM_P2_QtChartsRepaint10M")[0], "Qt Charts", ">= 100x faster")
    tick10m, counters = find(g, "BM_P3_Tick10M")
    row("P3", "tick (PTimerTimer + repaint), 10M plotted vs 601", tick10m, "10M",
        find(g, "BM_P3_Tick601")[0], "601", "<= 1.5x")
    p6 = find(g, "BM_P6_ResidentBytesPerReading")[1]
    row("P6", "resident growth with 10M readings plotted", p6["resident_growth_MB"] * 1e6,
        "bytes", 10_000_000, "readings", "<= 4.5 bytes/reading", unit="")
    row("P8", "snapshot (ImgButtonClick) vs zlib level 7 of its rows",
        find(g, "BM_P8_Snapshot")[0], "snapshot", find(g, "BM_P8_Zlib7")[0], "compress2",
        "<= 1.5x")
    if abs(counters.get("chart_paints_per_tick", 1) - 1) > 0.01:
        notes.append("P3: a tick did not repaint the chart exactly once")

    # Whole-process comparisons: P4, P5 (data file of 10M readings), P7 (start-up).
    ops = os.path.join(bench, "bench_file_ops")
    print("Writing data.csv with 10,000,000 readings ...", flush=True)
    run([ops, "make", scratch])
    data = os.path.join(scratch, "data.csv")
    subprocess.run(["sync"], check=True)  # written out: no write-back during the timings
    subprocess.run(["cat", data], check=True, stdout=subprocess.DEVNULL)  # page cache warm

    print("Timing Load data against wc -l ...", flush=True)
    wc = hyperfine("wc -l data.csv", max(runs, 10), scratch, shell=False)
    load = driver(ops, "load", scratch, max(runs, 11))
    row("P4", "Load data of a 10M-line data.csv vs wc -l", load, "Load data", wc, "wc -l",
        "<= 5x")
    load_process = hyperfine(f"{ops} load {scratch}", runs, scratch, shell=False)
    none_process = hyperfine(f"{ops} none {scratch}", runs, scratch, shell=False)
    notes.append(f"P4: the whole driver process takes {load_process:.1f} ms, of which "
                 f"{none_process:.1f} ms start the window without loading")

    print("Timing Save data against cat ...", flush=True)
    cat = hyperfine("cat data.csv > new.csv", max(runs, 10), scratch,
                    prepare="rm -f new.csv && sync")
    os.remove(os.path.join(scratch, "new.csv"))
    save = driver(ops, "save", scratch, max(runs, 11))
    row("P5", "Save data of 10M readings vs cat into a new file", save, "Save data", cat,
        "cat", "<= 3x")

    print("Timing the start-up against a one-label window ...", flush=True)
    lumetra, label = interleaved([[os.path.join(bench, "bench_startup")],
                                  [os.path.join(bench, "bench_startup_label")]],
                                 max(runs, 20), scratch)
    row("P7", "start-up to the first painted frame vs a one-label window", lumetra, "Lumetra",
        label, "one label", "<= 1.5x")
    os.remove(data)

    print()
    print(f"Medians of {runs} or more runs each (11 or more for P4 and P5, 20 for P7).")
    print(f"{'':3} {'what':60} {'figure':>24} {'reference':>26} {'ratio':>12}  target")
    for key, what, ours, ours_label, ref, ref_label, target, unit in sorted(ROWS):
        if key == "P2":
            ratio = f"{ref / ours:.0f}x faster"
        elif key == "P6":
            ratio = f"{ours / ref:.2f} B/rdg"
        else:
            ratio = f"{ours / ref:.2f}x"
        fig = f"{ours:.3f} {unit} {ours_label}" if unit else f"{ours:.0f} {ours_label}"
        reff = f"{ref:.3f} {unit} {ref_label}" if unit else f"{ref:.0f} {ref_label}"
        print(f"{key:3} {what:60} {fig:>24} {reff:>26} {ratio:>12}  {target}")
    for n in notes:
        print("note:", n)


if __name__ == "__main__":
    main()
