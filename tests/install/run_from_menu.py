#!/usr/bin/env python3
"""An installed copy started from its desktop entry as a launcher starts it (gio launch), in a
real window under Xvfb, from a prefix whose name holds a blank, $, quotes and a backtick: the
launcher runs somewhere else, yet Start plays the installed sample without an error box, from
its copy in the user's data folder (~/.local/share/lumetra), where Save data writes data.csv;
Save image puts the picture in ~/Pictures/Lumetra and the close settings.ini in
~/.config/lumetra. Nothing is written under the prefix.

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
from run_e2e import (SKIP, Failure, Layout, Session, click, log, read, save_both_and_close,
                     visible_windows, wait_for)


def tree(folder):
    """Every path below folder, with its size for files."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(top, name), folder)] = None
        for name in files:
            found[os.path.relpath(os.path.join(top, name), folder)] = os.path.getsize(
                os.path.join(top, name))
    return found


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
    session.env["XDG_DATA_HOME"] = session.path(".local/share")
    session.env.pop("XDG_PICTURES_DIR", None)
    pid = None
    try:
        if not session.start_display():
            return SKIP
        session.start_window_manager()
        prefix = session.path("a $prefix \"with\" 'quotes' `and`")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        installed = tree(prefix)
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
        work, picture = save_both_and_close(session, window, pid, session.path)
        pid = None
        sample = read(os.path.join(prefix, "share", "lumetra", "demo.csv"))
        if read(os.path.join(work, "demo.csv")) != sample:
            raise Failure("~/.local/share/lumetra/demo.csv is no copy of the sample")
        if tree(prefix) != installed:
            raise Failure("the prefix changed: %r" % sorted(set(tree(prefix)) ^ set(installed)))
        if os.listdir(elsewhere):
            raise Failure("files in the launcher's folder: %r" % os.listdir(elsewhere))
        log("started from the menu: data.csv in ~/.local/share/lumetra, %s in "
            "~/Pictures/Lumetra, settings.ini in ~/.config/lumetra" % picture)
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
