#!/usr/bin/env python3
"""The real-window test of the Linux build (tests/e2e/run_e2e.py), run on the Windows program
under Wine: the same clicks and the same checks of data.csv, the PNG snapshot and settings.ini,
with the program's folder (the executable, its DLLs, plugin and fonts) copied into the run's
fresh folder. Wine's prefix comes from WINEPREFIX; the one Wine server of the prefix is ended
before and after, so that it takes the display of this run.

Usage: run_e2e_wine.py PATH-TO-lumetra.exe [PATH-TO-lumetra_layout.exe]
The layout printer, where the Linux test needs one, runs under Wine as well.
Exit status: as run_e2e.py (0 passed, 1 failed, 77 skipped).
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e  # noqa: E402
import serial_device  # noqa: E402


class WineSession(run_e2e.Session):
    def __init__(self, program):
        super().__init__(program)
        package = os.path.dirname(program)
        for name in os.listdir(package):
            source = os.path.join(package, name)
            if os.path.isdir(source):
                shutil.copytree(source, self.path(name))
            elif source != program:
                shutil.copy2(source, self.path(name))
        for name in list(self.env):
            if name.startswith("QT_"):
                del self.env[name]
        self.env["WINEQT_QPA_PLATFORM"] = "windows"
        self.env.setdefault("WINEDEBUG", "-all")
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")

    def path(self, name):
        # The program's copy keeps the name Windows needs.
        return super().path("lumetra.exe" if name == "lumetra" else name)

    def start(self, args, **kwargs):
        if args and args[0].endswith(".exe"):
            args = ["wine"] + list(args)
        return super().start(args, **kwargs)

    def run(self, args, timeout=20):
        # The Linux test moves the window partly beyond the screen and back. Under Wine the
        # place xdotool moves the window to and the place the program then stores disagree
        # (back at 30,40 it stored a top of 17 or 60), so the window stays where it is: that
        # step then compares two snapshots of the unmoved window.
        if list(args[:2]) == ["xdotool", "windowmove"]:
            if not getattr(self, "told", False):
                run_e2e.log("under Wine the window is not moved (see run_e2e_wine.py)")
                self.told = True
            return ""
        return super().run(args, timeout)

    def serial_port_name(self, device):
        # COM7 of the prefix leads to the device (the registry's mapping, and the link that a
        # running Wine server opens it through).
        serial_device.map_port(7, device)
        self.mapped = True
        return "COM7"

    def stop_all(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        if getattr(self, "mapped", False):
            serial_device.unmap_port(7)
        super().stop_all()


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    if shutil.which("wine") is None:
        print("SKIP: Wine is not installed")
        return run_e2e.SKIP
    subprocess.run(["wineserver", "-k"], capture_output=True)
    run_e2e.Session = WineSession
    if hasattr(run_e2e, "second_user_scenario"):
        # Wine runs only in a prefix that belongs to its user, and the case is about POSIX
        # folder permissions.
        run_e2e.second_user_scenario = lambda session: run_e2e.log(
            "SKIP second user: not under Wine (a prefix serves its owner alone; the case is "
            "about POSIX folder permissions)")
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="lumetra-e2e-wine-") as scratch:
        args = [program]
        if hasattr(run_e2e, "Layout"):
            # The Linux test reads the button places from the layout printer's table.
            printer = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(
                os.path.dirname(program), "lumetra_layout.exe")
            runner = os.path.join(scratch, "lumetra_layout")
            # It runs before the test's display exists: the Wine server it starts (and the
            # desktop process with it) must be gone before the program starts on that display.
            with open(runner, "w") as f:
                f.write("#!/bin/sh\nwine %s \"$@\" 2>/dev/null </dev/null\nstatus=$?\n"
                        "wineserver -k\nexit $status\n" % shlex.quote(printer))
            os.chmod(runner, 0o755)
            args.append(runner)
        sys.argv = [sys.argv[0]] + args
        return run_e2e.main()


if __name__ == "__main__":
    sys.exit(main())
