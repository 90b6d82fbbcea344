#!/usr/bin/env python3
"""An installed copy started from its desktop entry as a launcher starts it (gio launch), in a
real window under Xvfb: the launcher runs somewhere else than the program's folder, yet Start
plays the installed demo.csv without an error box, and Save image and the close leave the
picture and settings.ini in the install's folder, share/lumetra, and nowhere else.

Usage: run_from_menu.py BUILD-DIR PATH-TO-LUMETRA_LAYOUT
Exit status: 0 passed, 1 failed, 77 skipped (no X server, or gio is not installed).
"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_e2e import (SKIP, Failure, Layout, Session, click, log, read, visible_windows,
                     wait_for)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, printer = sys.argv[1], os.path.abspath(sys.argv[2])
    if shutil.which("gio") is None:
        log("SKIP: gio is not installed (package libglib2.0-bin)")
        return SKIP
    session = Session("unused")
    session.layout = Layout(printer)
    pid = None
    try:
        if not session.start_display():
            return SKIP
        session.start_window_manager()
        prefix = session.path("a prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        home = os.path.join(prefix, "share", "lumetra")
        installed = sorted(os.listdir(home))
        entry = os.path.join(prefix, "share", "applications", "lumetra.desktop")
        elsewhere = session.path("elsewhere")
        os.mkdir(elsewhere)
        # The program inherits the launcher's output: the session's log, not a pipe to wait on.
        subprocess.run(["gio", "launch", entry], cwd=elsewhere, env=session.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=session.server_log,
                       stderr=subprocess.STDOUT, timeout=30)
        window = wait_for("the window", lambda: visible_windows(session), timeout=30)[0]
        pid = int(session.run(["xdotool", "getwindowpid", str(window)]).strip())
        time.sleep(1.0)

        click(session, window, "Start")
        time.sleep(1.5)
        if visible_windows(session) != [window]:
            raise Failure("an error box came up at Start: demo.csv was not found?")
        click(session, window, "Stop")
        click(session, window, "Save image")
        pictures = wait_for("the snapshot in share/lumetra", lambda: [
            n for n in os.listdir(home) if n.endswith(".png")])
        wait_for("the whole snapshot", lambda: (read(os.path.join(home, pictures[0])) or b"")
                 .endswith(b"IEND\xaeB`\x82"))
        if visible_windows(session) != [window]:
            raise Failure("another window named Lumetra is open (an error box?)")

        session.run(["wmctrl", "-i", "-c", "0x%x" % window])
        wait_for("the program to end", lambda: not os.path.exists("/proc/%d" % pid) or
                 open("/proc/%d/stat" % pid).read().split()[2] == "Z", timeout=20)
        pid = None
        settings = read(os.path.join(home, "settings.ini"))
        if not settings or b"[GRAPH]" not in settings:
            raise Failure("no settings.ini in share/lumetra after the close: %r" % settings)
        added = sorted(set(os.listdir(home)) - set(installed))
        if added != sorted(["settings.ini", pictures[0]]):
            raise Failure("share/lumetra gained %r" % added)
        strays = [os.path.join(d, n) for d in (session.folder, elsewhere)
                  for n in os.listdir(d) if n.endswith(".png") or n == "settings.ini"]
        if strays:
            raise Failure("files outside the program's folder: %r" % strays)
        log("started from the menu: %s and settings.ini in share/lumetra" % pictures[0])
        log("PASS")
        return 0
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        log("FAIL: %s" % error)
        return 1
    finally:
        if pid is not None:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        session.stop_all()
        shutil.rmtree(session.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
