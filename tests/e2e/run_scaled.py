#!/usr/bin/env python3
"""The built program on a scaled 1920 x 1080 screen under Xvfb: at each QT_SCALE_FACTOR the
window opens at the largest scale, up to the one asked for, at which it fits the screen with
its frame, so its bottom row of buttons can be reached; Save image, clicked at its scaled
place, still writes a picture of 1017 x 610 pixels.

Usage: run_scaled.py PATH-TO-LUMETRA PATH-TO-LUMETRA_LAYOUT
Exit status: 0 passed, 1 failed, 77 skipped (only when no X server can be started).
"""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_e2e import (SKIP, Failure, Layout, Session, close_and_wait, log, png_pixels, read,
                     visible_windows, wait_for)

SCREEN = (1920, 1080)
# QT_SCALE_FACTOR -> the scale the window gets: kept while it fits, else the largest eighth.
CASES = [("1", 1.0), ("1.25", 1.25), ("1.5", 1.375), ("2", 1.375)]


def run_case(session, layout, factor, scale):
    folder = session.path("scale-" + factor)
    os.mkdir(folder)
    program = os.path.join(folder, "lumetra")
    shutil.copy2(session.program, program)
    with open(os.path.join(folder, "demo.csv"), "wb") as f:
        f.write(b"".join(b"%d\n" % (i % 250) for i in range(100)))
    saved_env = session.env
    session.env = dict(saved_env, QT_SCALE_FACTOR=factor)
    try:
        lumetra = session.start([program], cwd=folder)
        window = wait_for("the window at " + factor, lambda: visible_windows(session),
                          timeout=30)[0]
        geometry = session.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        x, y, width, height = (int(re.search(r"\b%s=(-?\d+)" % k, geometry).group(1))
                               for k in ("X", "Y", "WIDTH", "HEIGHT"))
        client = layout.size("Form1")
        expected = (round(client[0] * scale), round(client[1] * scale))
        if (width, height) != expected:
            raise Failure("QT_SCALE_FACTOR=%s: client area %dx%d, expected %dx%d"
                          % (factor, width, height, *expected))
        if x < 0 or y < 0 or x + width > SCREEN[0] or y + height > SCREEN[1]:
            raise Failure("QT_SCALE_FACTOR=%s: the window at %d,%d %dx%d leaves the screen"
                          % (factor, x, y, width, height))
        left, top, w, h = layout.button("Save image")
        cx, cy = round((left + w / 2) * scale), round((top + h / 2) * scale)
        session.run(["xdotool", "mousemove", "--window", str(window), str(cx), str(cy),
                     "click", "1"])
        pictures = wait_for("the snapshot", lambda: [n for n in os.listdir(folder)
                                                     if n.endswith(".png")])
        png = wait_for("the whole snapshot", lambda: (lambda d: d if d and d.endswith(
            b"IEND\xaeB`\x82") else None)(read(os.path.join(folder, pictures[0]))))
        picture = png_pixels(png)[:2]
        if picture != layout.size("Chart1"):
            raise Failure("QT_SCALE_FACTOR=%s: picture %r" % (factor, picture))
        close_and_wait(session, window, lumetra)
        log("QT_SCALE_FACTOR=%s: window %dx%d at %d,%d, picture %dx%d"
            % (factor, width, height, x, y, *picture))
    finally:
        session.env = saved_env


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    session = Session(os.path.abspath(sys.argv[1]))
    layout = Layout(os.path.abspath(sys.argv[2]))
    try:
        if not session.start_display("%dx%dx24" % SCREEN):
            return SKIP
        session.start_window_manager()
        for factor, scale in CASES:
            run_case(session, layout, factor, scale)
        log("PASS")
        return 0
    except (Failure, subprocess.TimeoutExpired) as error:
        log("FAIL: %s" % error)
        return 1
    finally:
        session.stop_all()
        shutil.rmtree(session.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
