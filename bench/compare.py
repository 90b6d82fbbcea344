#!/usr/bin/env python3
"""Runs every side-by-side measurement of the performance targets and prints one row each.

Usage: compare.py BUILD_DIR SCRATCH_DIR DEMO_CSV [TURNS [files | planted]]

BUILD_DIR holds the benchmark programs (BUILD_DIR/bench/...), SCRATCH_DIR is a folder that may
be filled and emptied, DEMO_CSV the playback file the windows read at start-up. Called by
scripts/bench.sh. With "files" after TURNS only the rows of Load data and Save data run (P4 and
P5): what a change to the file layer costs, in a few minutes. With "planted" only row P12 runs.

Every comparison runs its two sides in turns, A B A B ..., each side a fresh process (after one
untimed turn that warms the page cache and the programs), so that a slow spell of the shared
machine falls on both sides alike. A row shows the median of each side, the median of the
ratios of the turns' pairs with their spread (min-max), the target and whether the median meets
it. Peak memory is the process's maximum resident set, from the rusage of wait4(). Linux counts
in it the peak of the process that started it (this driver, whose memory it shares until its
exec), so the driver keeps its own peak low and a figure it cannot tell apart from that peak is
named in a note.
"""

import json
import os
import resource
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# Debian's own interpreter, which python3-matplotlib and python3-numpy install into, whatever
# python3 comes first on PATH.
DEBIAN_PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = []


class Failed(RuntimeError):
    pass


def measure(args, cwd, stdout=None, env=None):
    """Runs a command to its end: (wall ms, peak resident MB, its stdout)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(args, cwd=cwd, stdout=stdout or out, stderr=err, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        if process.returncode != 0:
            err.seek(0)
            raise Failed(f"{' '.join(args)} exited {process.returncode}: "
                         f"{err.read().decode(errors='replace')[-2000:]}")
        out.seek(0)
        return wall * 1e3, usage.ru_maxrss / 1024, out.read().decode()


def in_turns(sides, turns, warmup=1, prepare=None):
    """Runs the sides in turns (each side once per turn, in order); returns each side's list of
    samples, the warm-up turns left out. A side returns a dict of figures."""
    samples = [[] for _ in sides]
    for turn in range(warmup + turns):
        for i, side in enumerate(sides):
            if prepare:
                prepare()
            sample = side()
            if turn >= warmup:
                samples[i].append(sample)
    return samples


def row(key, what, a, a_label, b, b_label, target, figure="ms", faster=False, note=""):
    """A row from paired samples a[i], b[i] of one figure. The ratio is a/b, or b/a for a row
    whose target is "so many times faster" (or "so many times less memory")."""
    xs = [s[figure] for s in a]
    ys = [s[figure] for s in b]
    if figure == "MB" and any(s["MB"] <= s["driver MB"] for s in a + b):
        print(f"note: {key}: a peak no higher than the driver's own is not the side's",
              flush=True)
    ratios = [(y / x if faster else x / y) for x, y in zip(xs, ys)]
    ROWS.append(dict(key=key, what=what, a=statistics.median(xs), a_label=a_label,
                     b=statistics.median(ys), b_label=b_label, unit=figure,
                     ratio=statistics.median(ratios), low=min(ratios), high=max(ratios),
                     turns=len(ratios), target=target, faster=faster, note=note))
    print_row(ROWS[-1])


def met(r):
    if r["target"] is None:
        return ""
    op, bound = r["target"]
    ok = r["ratio"] <= bound if op == "<=" else r["ratio"] >= bound
    return "met" if ok else "NOT MET"


def target_text(r):
    if r["target"] is None:
        return "-"
    op, bound = r["target"]
    word = {"ms": " faster", "MB": " less memory"}.get(r["unit"], "") if r["faster"] else ""
    return f"{op} {bound:g}x{word}"


def figure_text(value, unit):
    if unit == "B":
        return f"{value:.2f} B"
    return f"{value:.1f} MB" if unit == "MB" else f"{value:.3f} ms"


# Rows whose target is a count rather than a ratio: (text, met).
COUNT_ROWS = []


def count_row(key, what, count, target):
    ok = count == target
    text = f"{key:<5} {what}: {count} (target {target}: {'met' if ok else 'NOT MET'})"
    COUNT_ROWS.append((key, text, ok))
    print(text, flush=True)


def print_row(r):
    ratio = f"{r['ratio']:.2f}x [{r['low']:.2f}-{r['high']:.2f}]"
    print(f"{r['key']:<5} {r['what']:<58} {figure_text(r['a'], r['unit']):>12} "
          f"{r['a_label']:<14} {figure_text(r['b'], r['unit']):>12} {r['b_label']:<14} "
          f"{ratio:>24} {r['turns']:>3}  {target_text(r):<20} {met(r)}", flush=True)


def header():
    print(f"{'':5} {'what':58} {'A':>12} {'':14} {'B':>12} {'':14} "
          f"{'ratio, median [min-max]':>24} {'n':>3}  {'target':20} verdict")


# ---- the sides


def printed_ms(args, cwd):
    """A driver's own figure: the milliseconds it prints for its job."""
    def side():
        return {"ms": float(measure(args, cwd)[2].split()[0])}
    return side


def whole(args, cwd, stdout_path=None, env=None):
    """A whole process: its wall time and peak memory."""
    def side():
        if stdout_path:
            with open(stdout_path, "wb") as f:
                wall, peak, _ = measure(args, cwd, stdout=f, env=env)
        else:
            wall, peak, _ = measure(args, cwd, env=env)
        driver = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        return {"ms": wall, "MB": peak, "driver MB": driver}
    return side


def google_benchmark(binary, name, cwd, cores=None):
    """One benchmark of a Google Benchmark program, in a process of its own (on the given
    processors only, a taskset list): its real time."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    prefix = ["taskset", "-c", cores] if cores else []

    def side():
        out = measure(prefix + [binary, f"--benchmark_filter=^{name}(/.*)?$",
                                "--benchmark_format=json", "--benchmark_min_time=0.2"], cwd)[2]
        b = json.loads(out)["benchmarks"][0]
        figures = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        figures["ms"] = b["real_time"] * scale[b["time_unit"]]
        return figures
    return side


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failed(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def some_cores(n):
    """The last n of the processors this process may run on, as a taskset list."""
    cpus = sorted(os.sched_getaffinity(0))[-n:]
    return ",".join(str(c) for c in cpus), len(cpus)


def checked_picture(folder, side, expected=(1017, 610)):
    """The side, then a check that it left one PNG picture of the expected size in folder (which
    it removes)."""
    def run():
        sample = side()
        pictures = [p for p in os.listdir(folder) if p.endswith(".png")]
        if len(pictures) != 1:
            raise Failed(f"expected one picture in {folder}, found {pictures}")
        path = os.path.join(folder, pictures[0])
        if png_size(path) != expected:
            raise Failed(f"{path} measures {png_size(path)}, not {expected}")
        os.remove(path)
        return sample
    return run


# ---- the measurements


def make_data(ops, folder, n):
    measure([ops, "make", folder, str(n)], folder)
    subprocess.run(["sync"], check=True)  # written out: no write-back during the timings
    subprocess.run(["cat", os.path.join(folder, "data.csv")], check=True,
                   stdout=subprocess.DEVNULL)  # page cache warm


def sync():
    subprocess.run(["sync"], check=True)


def in_process_pairs(bench, work, turns):
    targets = os.path.join(bench, "bench_targets")
    gb = lambda name: google_benchmark(targets, name, work)  # noqa: E731
    # A laptop's few cores, and one: the repaint must not lean on having many.
    for key, n in (("P1", 4), ("P1c", 1)):
        cores, got = some_cores(n)
        on = lambda name: google_benchmark(targets, name, work, cores)  # noqa: E731
        whole_series, newest = in_turns([on("BM_P1_RepaintWholeSeries10M"),
                                         on("BM_P1_RepaintNewestWindow")], turns)
        row(key, f"repaint of Chart1, whole series of 10M vs newest window, {got} core"
            f"{'s' if got > 1 else ''}", whole_series, "whole series", newest, "newest window",
            ("<=", 3))
    # Qt Charts takes seconds per repaint: fewer turns do for a ratio in the thousands.
    lumetra, qt = in_turns([gb("BM_P1_RepaintWholeSeries10M"), gb("BM_P2_QtChartsRepaint10M")],
                           min(turns, 3), warmup=0)
    row("P2", "the same repaint vs Qt Charts QChartView + QLineSeries", lumetra, "Lumetra", qt,
        "Qt Charts", (">=", 100), faster=True)
    many, few = in_turns([gb("BM_P3_Tick10M"), gb("BM_P3_Tick601")], turns)
    row("P3", "tick (PTimerTimer + repaint), 10M plotted vs 601", many, "10M", few, "601",
        ("<=", 1.5))
    if any(abs(s.get("chart_paints_per_tick", 1) - 1) > 0.01 for s in many + few):
        print("note: P3: a tick did not repaint the chart exactly once")
    p6 = []
    for arg, what, bound in (("0", "readings that fit 16 bits", 2.3),
                             ("100000", "readings past 16 bits", 4.5)):
        figures = gb(f"BM_P6_ResidentBytesPerReading/{arg}")()
        p6.append((what, figures["bytes_per_reading"], bound))
        print(f"P6    resident growth with 10M {what} plotted one by one: "
              f"{figures['resident_growth_MB']:.1f} MB, {p6_text(p6[-1])}", flush=True)
    return p6


def p6_text(p6):
    what, per_reading, bound = p6
    return (f"{per_reading:.2f} B/reading (target <= {bound:g}: "
            f"{'met' if per_reading <= bound else 'NOT MET'})")


def file_pairs(ops, work, turns):
    data = os.path.join(work, "data.csv")
    new = os.path.join(work, "new.csv")
    wc = whole(["wc", "-l", "data.csv"], work)
    load, load_ms = whole([ops, "load", work], work), printed_ms([ops, "load", work], work)
    a, b = in_turns([load_ms, wc], turns)
    row("P4", "Load data of a 10M-line data.csv (handler) vs wc -l", a, "Load data", b,
        "wc -l", ("<=", 5))
    a, b = in_turns([load, wc], turns)
    row("P4p", "the same, whole process vs whole process", a, "lumetra load", b, "wc -l",
        ("<=", 4))
    core = str(max(os.sched_getaffinity(0)))
    a, b = in_turns([printed_ms(["taskset", "-c", core, ops, "load", work], work),
                     whole(["taskset", "-c", core, "wc", "-l", "data.csv"], work)], turns)
    row("P4c", f"Load data (handler) vs wc -l, both on core {core} alone", a, "Load data", b,
        "wc -l", ("<=", 5))
    none = in_turns([whole([ops, "none", work], work)], turns)[0]
    print(f"note: a process that only starts the window takes "
          f"{statistics.median(s['ms'] for s in none):.1f} ms of P4p and P5p", flush=True)

    saved = os.path.join(work, "out", "data.csv")

    def fresh():
        # Both sides write a new file: what they replace is removed beforehand, untimed.
        for path in (new, saved):
            if os.path.exists(path):
                os.remove(path)
        sync()

    def checked_save(side):
        def run():
            sample = side()
            if os.path.getsize(saved) != os.path.getsize(data):
                raise Failed(f"Save data wrote {saved} not as long as {data}")
            return sample
        return run

    cat = whole(["cat", "data.csv"], work, stdout_path=new)
    a, b = in_turns([checked_save(printed_ms([ops, "save", work], work)), cat], turns,
                    prepare=fresh)
    row("P5", "Save data of 10M readings (handler) vs cat into a new file", a, "Save data", b,
        "cat", ("<=", 3))
    # Save data waits for the disk (the file, then its folder); so does this cat.
    synced_cat = whole(["sh", "-c", "cat data.csv > new.csv && sync new.csv ."], work)
    # A whole process has to get the readings first: it loads them, as cat reads them; both
    # end once the file is on the disk, as a user's save does.
    a, b = in_turns([checked_save(whole([ops, "save", work], work)), synced_cat], turns,
                    prepare=fresh)
    row("P5p", "Load + Save data as a whole process vs cat into a new file, both synced", a,
        "lumetra save", b, "cat + sync", ("<=", 3))
    a, b = in_turns([checked_save(printed_ms([ops, "save", work], work)), synced_cat], turns,
                    prepare=fresh)
    row("P5s", "Save data (handler) vs cat into a new file, both synced", a, "Save data", b,
        "cat + sync", None)
    fresh()


def planted_names_pair(ops, work, demo, turns, planted=1_000_000, readings=1_000_000):
    """Save data beside as many names planted by the temporaries' pattern (files of another
    user, which no save removes) against Save data in a folder of its own: the sweep of
    leftovers must not make the save pay for the folder's size."""
    crowded = os.path.join(work, "crowded")
    alone = os.path.join(work, "alone")
    for folder in (crowded, alone):
        os.makedirs(folder, exist_ok=True)
        shutil.copy(demo, os.path.join(folder, "demo.csv"))
    digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    for i in range(planted):
        name, n = "", i
        for _ in range(8):
            name += digits[n % 62]
            n //= 62
        fd = os.open(os.path.join(crowded, f".data.csv.{name}.tmp"),
                     os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        if os.geteuid() == 0:
            os.fchown(fd, 65534, 65534)
        os.close(fd)
    for n, key in ((readings, "P12"), (10_000, "P12s")):
        a, b = in_turns([printed_ms([ops, "make", crowded, str(n)], crowded),
                         printed_ms([ops, "make", alone, str(n)], alone)], turns)
        row(key, f"Save data of {n:,} readings beside {planted:,} planted names vs alone", a,
            "crowded", b, "alone", ("<=", 1.5) if key == "P12" else None)
    # Not shutil.rmtree: it lists the million names in this process, whose peak memory would
    # then show in every later side's (see measure).
    subprocess.run(["rm", "-rf", crowded, alone], check=True)


def snapshot_pair(ops, work, turns):
    snap = checked_picture(work, printed_ms([ops, "snapshot", work], work))
    a, b = in_turns([snap, printed_ms([ops, "zlib7", work], work)], turns)
    row("P8", "first snapshot of a fresh process vs zlib level 7 of its rows", a, "Save image",
        b, "compress2", ("<=", 1.3))


def make_huge_settings(folder, demo, megabytes=100):
    """A settings.ini of that many megabytes: the thirteen keys among short lines of foreign
    sections, most of the file between the first key and the last."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(demo, os.path.join(folder, "demo.csv"))
    filler = b"".join(b"[S%d]\r\n" % s + b"".join(b"k%d=v\r\n" % k for k in range(40))
                      for s in range(100))
    with open(os.path.join(folder, "settings.ini"), "wb") as f:
        f.write(b"[FORM]\r\ntop=0\r\nleft=0\r\n")
        for _ in range(megabytes * 2**20 // len(filler)):
            f.write(filler)
        f.write(b"[PORT]\r\nport=COM7\r\nbaudrate=9600\r\ncalibrate=1096000\r\n"
                b"[COLOR]\r\ngraph=255\r\n[GRAPH]\r\nYMax=700\r\nmS=250\r\nshift=0\r\n")


def settings_pair(ops, work, demo, turns):
    folder = os.path.join(work, "settings100")
    make_huge_settings(folder, demo)
    path = os.path.join(folder, "settings.ini")
    copy = os.path.join(folder, "copy.ini")
    a, b = in_turns([printed_ms([ops, "settings", folder], folder),
                     whole(["cp", path, copy], folder)], turns)
    row("P9", "start-up + close with a 100 MB settings.ini vs cp of it", a, "Lumetra", b, "cp",
        None)
    # The target is a time of its own: a few seconds at most for each of the two.
    runs = [measure([ops, "settings", folder], folder)[2].split() for _ in range(turns)]
    opened = statistics.median(float(r[1]) for r in runs)
    closed = statistics.median(float(r[2]) for r in runs)
    print(f"note: P9 start-up {opened:.0f} ms, close {closed:.0f} ms (target <= 3000 ms each: "
          f"{'met' if max(opened, closed) <= 3000 else 'NOT MET'})", flush=True)
    shutil.rmtree(folder)


def startup_pair(bench, work, turns):
    a, b = in_turns([whole([os.path.join(bench, "bench_startup")], work),
                     whole([os.path.join(bench, "bench_startup_label")], work)], turns, warmup=3)
    row("P7", "start-up to the first painted frame vs a one-label window", a, "Lumetra", b,
        "one label", ("<=", 1.5))


def start_xvfb(log):
    """An X server of its own: (process, display), or None with the reason printed."""
    if shutil.which("Xvfb") is None:
        print("P7x   skipped: Xvfb is not installed", flush=True)
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        elif server.poll() is not None:
            break
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        print("P7x   skipped: Xvfb did not start", flush=True)
        return None
    return server, ":" + number.strip().decode()


def startup_on_x(bench, work, turns):
    """The same start-up on a real X server, through the window system's own protocol."""
    with open(os.path.join(work, "xvfb.log"), "wb") as log:
        started = start_xvfb(log)
        if started is None:
            return
        server, display = started
        try:
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
            a, b = in_turns([whole([os.path.join(bench, "bench_startup")], work, env=env),
                             whole([os.path.join(bench, "bench_startup_label")], work, env=env)],
                            turns, warmup=3)
            row("P7x", "the same on an X server (Xvfb)", a, "Lumetra", b, "one label",
                ("<=", 1.2))
        finally:
            server.terminate()
            server.wait()


def kst(work, prefix=()):
    """kst plotting the file's one column to a PNG with no interaction: it always draws 1280 x
    960 (more pixels than the others), on one thread."""
    return checked_picture(work, whole(list(prefix) + [
        "kst2", "data.csv", "-y", "1", "--png", "kst.png"], work), expected=(1280, 960))


def peer_jobs(ops, work, n, turns):
    """The whole job "file of n readings -> PNG of the whole series, 1017 x 610, value axis 0 to
    1000" by Lumetra, gnuplot, matplotlib and kst, in turns."""
    label = f"{n // 1_000_000}M"
    lumetra = checked_picture(work, whole([ops, "job", work], work))
    gnuplot = checked_picture(work, whole(
        ["gnuplot", "-e", "data='data.csv'; out='gnuplot.png'",
         os.path.join(HERE, "peers", "plot_gnuplot.gp")], work))
    matplotlib = checked_picture(work, whole(
        [DEBIAN_PYTHON, os.path.join(HERE, "peers", "plot_matplotlib.py"), "data.csv",
         "matplotlib.png"], work))
    ours, gp, mpl, ks = in_turns([lumetra, gnuplot, matplotlib, kst(work)], turns)
    at_target = n >= 10_000_000
    for peer, name, faster in ((gp, "gnuplot", 25), (mpl, "matplotlib", 25), (ks, "kst", 20)):
        row(f"J{label}", f"{label} readings -> PNG, whole process: time vs {name}", ours,
            "Lumetra", peer, name, (">=", faster) if at_target else None, faster=True)
        row(f"J{label}", f"{label} readings -> PNG, whole process: peak memory vs {name}", ours,
            "Lumetra", peer, name, (">=", 5) if at_target else None, figure="MB", faster=True)
    if at_target:
        # kst runs on one thread: both on one processor alone.
        core = str(max(os.sched_getaffinity(0)))
        one = ["taskset", "-c", core]
        ours, ks = in_turns([checked_picture(work, whole(one + [ops, "job", work], work)),
                             kst(work, one)], turns)
        row(f"J{label}c", f"the same vs kst, both on core {core} alone: time", ours, "Lumetra",
            ks, "kst", None, faster=True)
        row(f"J{label}c", f"the same vs kst, both on core {core} alone: peak memory", ours,
            "Lumetra", ks, "kst", None, figure="MB", faster=True)


def scaling(ops, work, sizes, turns):
    """Returns the verdict of the largest size's repaint against the 10M one's (None when
    either was skipped)."""
    print()
    print("Scaling (median of the runs): Load data, resident bytes per reading after it, "
          "one repaint of Chart1 in the whole-series view, Save image after it")
    print(f"{'readings':>14} {'data.csv':>10} {'load':>11} {'resident':>12} {'repaint':>10} "
          f"{'Save image':>11}")
    repaints = {}
    for n in sizes:
        size_mb = n * 5 / 1e6  # about five bytes a line
        available = os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
        free_disk = shutil.disk_usage(work).free
        # The series in 16 bits (made, then loaded, one process at a time) and a margin; the
        # file need not stay in the page cache, but it is read faster when it does.
        need_memory = n * 2.5 + 2e9
        if available < need_memory or free_disk < size_mb * 1e6 * 1.2:
            print(f"{n:>14,} skipped: {available / 1e9:.1f} GB of memory available "
                  f"(needs {need_memory / 1e9:.1f}), {free_disk / 1e9:.1f} GB of disk free "
                  f"(needs {size_mb * 1.2 / 1e3:.1f})", flush=True)
            continue
        make_data(ops, work, n)
        runs = []
        for _ in range(turns):
            runs.append(measure([ops, "scale", work], work)[2].split())
            for p in os.listdir(work):
                if p.endswith(".png"):
                    os.remove(os.path.join(work, p))
        load, resident, repaint, snapshot = (statistics.median(float(r[i]) for r in runs)
                                             for i in range(4))
        repaints[n] = repaint
        file_mb = os.path.getsize(os.path.join(work, "data.csv")) / 1e6
        print(f"{n:>14,} {file_mb:>8.0f} MB {load:>8.1f} ms {resident:>9.2f} B {repaint:>7.2f} ms "
              f"{snapshot:>8.1f} ms", flush=True)
    largest = max(sizes)
    if largest in repaints and 10_000_000 in repaints:
        ratio = repaints[largest] / repaints[10_000_000]
        verdict = "met" if ratio <= 3 else "NOT MET"
        text = (f"R1G   whole-series repaint of {largest:,} readings vs 10,000,000: "
                f"{ratio:.2f}x (target <= 3x: {verdict})")
        print(text, flush=True)
        return text, verdict == "met"
    return None


def serial_pairs(bench, work, turns):
    """The serial input: the decoder's share of a core at the fastest real line, a
    pseudo-terminal read by the port layer against cat, a paced device's cost in CPU time (one
    run of 60 s), and a run that plots every value of a paced device against cat (60 s each)."""
    serial = os.path.join(bench, "bench_serial")
    job = lambda *args: printed_ms([serial, *map(str, args)], work)  # noqa: E731
    # USB high speed: 40 MB/s of text lines, which take 2.5 s to come for 100 MB.
    [a] = in_turns([job("text", 100)], turns)
    row("S1", "CPU to decode 100 MB of text lines vs their 2.5 s at 40 MB/s", a, "decoder",
        [{"ms": 2500.0}] * len(a), "line", ("<=", 0.05))
    # Values per second: the same count on both sides, so the ratio of the times is theirs.
    a, b = in_turns([job("port", 10_000_000), job("cat", 10_000_000)], turns)
    row("S3", "10M 16-bit values through a pty: values/s into the tick's sum vs cat", a,
        "port layer", b, "cat (head -c)", (">=", 0.5), faster=True)
    cpu, reader, wall, count = (float(x) for x in measure(
        [serial, "paced", "100000", "60"], work)[2].split())
    row("S4", f"paced 100,000 values/s for 60 s ({count:,.0f} of them, none lost or wrong): "
        "CPU time of the program vs one core", [{"ms": cpu}], "CPU", [{"ms": wall}], "wall",
        ("<=", 0.05))
    row("S4r", "the same, the reader thread alone vs one core", [{"ms": reader}], "CPU",
        [{"ms": wall}], "wall", ("<=", 0.05))
    live = os.path.join(bench, "bench_live")
    folder = os.path.join(work, "live")  # the window's folder: its demo.csv, its settings
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(work, "demo.csv"), os.path.join(folder, "demo.csv"))
    cpu, wall, plotted, lost, wrong, per_value = (float(x) for x in measure(
        [live, "program", folder, "100000", "60", "10000000"], work)[2].split())
    cat_cpu = float(measure([live, "cat", "100000", "60"], work)[2].split()[0])
    row("L1", f"every value, 100,000 values/s for 60 s after 10M ({plotted:,.0f} plotted): "
        "CPU of the program vs cat", [{"ms": cpu}], "program", [{"ms": cat_cpu}], "cat",
        ("<=", 3))
    row("L1m", "the same: resident bytes per value past 10M vs 1 byte", [{"B": per_value}],
        "growth", [{"B": 1.0}], "", ("<=", 2.5), figure="B")
    count_row("L1v", "the same: values lost or wrong of those sent", int(lost + wrong), 0)


def reconnect_rows(bench, work, turns):
    """A lost port during a run: from the device's return to the first of its values plotted,
    against the goal of 500 ms; and the program's CPU time while the device is gone (3 s a
    cycle) against the wall time. One process, one cycle a turn."""
    lines = measure([os.path.join(bench, "bench_reconnect"), str(turns), "3000"],
                    work)[2].split("\n")
    cycles = [[float(x) for x in line.split()] for line in lines if line.strip()]
    row("L2", "reconnect: device's return to its first plotted value vs 500 ms",
        [{"ms": c[0]} for c in cycles], "to first value", [{"ms": 500.0}] * len(cycles), "goal",
        ("<=", 1))
    row("L2c", "the same: CPU of the program while the device is gone vs one core",
        [{"ms": c[1]} for c in cycles], "CPU", [{"ms": c[2]} for c in cycles], "wall",
        ("<=", 0.01))


def main():
    build, work, demo = sys.argv[1:4]
    turns = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    bench = os.path.join(os.path.abspath(build), "bench")
    ops = os.path.join(bench, "bench_file_ops")
    work = os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    shutil.copy(demo, os.path.join(work, "demo.csv"))
    # The value axis 0 to 1000 of the pictures, as the user sets it.
    with open(os.path.join(work, "settings.ini"), "wb") as f:
        f.write(b"[GRAPH]\r\nYMax=1000\r\n")

    # The processors this run may use (taskset, cgroups), not the machine's count.
    usable = sorted(os.sched_getaffinity(0))
    print(f"{len(usable)} processors ({','.join(str(c) for c in usable)}) of "
          f"{os.cpu_count()}; {turns} turns a row unless the row says fewer; "
          f"A and B alternate in each turn", flush=True)
    header()
    if sys.argv[5:] == ["files"]:
        make_data(ops, work, 10_000_000)
        file_pairs(ops, work, turns)
        os.remove(os.path.join(work, "data.csv"))
        return
    if sys.argv[5:] == ["planted"]:
        planted_names_pair(ops, work, demo, turns)
        return
    p6 = in_process_pairs(bench, work, turns)
    make_data(ops, work, 1_000_000)
    peer_jobs(ops, work, 1_000_000, turns)
    make_data(ops, work, 10_000_000)
    file_pairs(ops, work, turns)
    snapshot_pair(ops, work, turns)
    planted_names_pair(ops, work, demo, turns)
    peer_jobs(ops, work, 10_000_000, min(turns, 3))
    startup_pair(bench, work, max(turns, 20))
    startup_on_x(bench, work, max(turns, 20))
    serial_pairs(bench, work, turns)
    reconnect_rows(bench, work, turns)
    settings_pair(ops, work, demo, min(turns, 3))
    largest = scaling(ops, work, [1_000_000, 10_000_000, 100_000_000, 1_000_000_000],
                      min(turns, 3))
    os.remove(os.path.join(work, "data.csv"))

    print()
    print("All rows (A against B; ratio A/B, or B/A where the target says faster or less memory):")
    header()
    for r in ROWS:
        print_row(r)
    for entry in p6:
        print(f"P6    resident growth with 10M {entry[0]} plotted: {p6_text(entry)}")
    if largest:
        print(largest[0])
    for _, text, _ in COUNT_ROWS:
        print(text)
    missed = [r["key"] for r in ROWS if met(r) == "NOT MET"]
    missed += [key for key, _, ok in COUNT_ROWS if not ok]
    missed += ["P6"] if any(per > bound for _, per, bound in p6) else []
    missed += ["R1G"] if largest and not largest[1] else []
    print("Every target met." if not missed else f"Targets not met: {', '.join(missed)}")


if __name__ == "__main__":
    main()
