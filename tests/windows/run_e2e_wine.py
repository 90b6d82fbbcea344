#!/usr/bin/env python3
"""The real-window test of the Linux build (tests/e2e/run_e2e.py), run on the Windows program
under Wine: the same clicks and the same checks of data.csv, the PNG snapshot and settings.ini,
with the program's folder (the executable, its DLLs, plugin and fonts) copied into the run's
fresh folder, whose name holds Latin, Cyrillic and CJK characters. Then, each in a fresh
folder and display: the fixed-size frame (a maximise request and a corner drag change nothing),
the stored window places (beyond the screen's edges, and a first start at 0,0) and the
message of a failed settings write (the path as Windows writes it). Wine's prefix comes from
WINEPREFIX; the one Wine server of the prefix is ended before and after each, so that it takes
the display of that run.

Usage: run_e2e_wine.py PATH-TO-lumetra.exe [PATH-TO-lumetra_layout.exe]
The layout printer, where the Linux test needs one, runs under Wine as well.
Exit status: as run_e2e.py (0 passed, 1 failed, 77 skipped).
"""

import filecmp
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e  # noqa: E402
import serial_device  # noqa: E402


class WineSession(run_e2e.Session):
    # A program folder named as a user's may be: Latin, Cyrillic and CJK characters.
    folder_prefix = "lumetra-e2e-Donn\u00e9es \u0414\u0430\u043d\u043d\u044b\u0435 \u6570\u636e-"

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


Failure = run_e2e.Failure
log = run_e2e.log
CLIENT_SIZE = (1016, 712)


def windows_path(path):
    """The path as the program under Wine sees it: the host's / is drive Z:."""
    return "Z:" + path.replace("/", "\\")


class Run:
    """The packed program started in a fresh session (its own display, window manager and
    folder) with a demo.csv and, when given, a settings.ini."""

    def __init__(self, program, settings=None):
        self.session = WineSession(program)
        try:
            if not self.session.start_display():
                raise Failure("no display for the program")
            self.session.start_window_manager()
            shutil.copy2(program, self.session.path("lumetra"))
            with open(self.session.path("demo.csv"), "wb") as f:
                f.write(b"1\n2\n3\n")
            if settings is not None:
                with open(self.session.path("settings.ini"), "wb") as f:
                    f.write(settings)
            self.process = self.session.start([self.session.path("lumetra")],
                                              cwd=self.session.folder)
            windows = run_e2e.wait_for("the main window",
                                       lambda: run_e2e.visible_windows(self.session), timeout=30)
            if len(windows) != 1:
                raise Failure("%d windows named Lumetra at start" % len(windows))
            self.window = windows[0]
            time.sleep(2.0)  # past the window manager's placement and the first paint
        except BaseException:
            self.end()
            raise

    def client(self):
        """The client area's place and size on the screen: x, y, width, height (xdotool's
        place of a framed window is off by the frame)."""
        info = self.session.run(["xwininfo", "-id", str(self.window)])
        return tuple(int(re.search(r"%s:\s+(-?\d+)" % k, info).group(1))
                     for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                               "Height"))

    def settings(self):
        """settings.ini's keys and their values."""
        text = run_e2e.read(self.session.path("settings.ini")) or b""
        return {k.decode(): v.decode() for k, v in re.findall(rb"^(\w+)=(.*)\r$", text, re.M)}

    def close(self):
        run_e2e.close_and_wait(self.session, self.window, self.process)

    def end(self):
        self.session.stop_all()
        shutil.rmtree(self.session.folder, ignore_errors=True)


def fixed_frame_scenario(program):
    """A maximise request and a drag of the frame's lower right corner leave the client area
    as it is."""
    run = Run(program)
    try:
        if run.client()[2:] != CLIENT_SIZE:
            raise Failure("client area %r at start" % (run.client()[2:],))
        run.session.run(["wmctrl", "-i", "-r", "0x%x" % run.window, "-b",
                         "add,maximized_vert,maximized_horz"])
        time.sleep(1.5)
        if run.client()[2:] != CLIENT_SIZE:
            raise Failure("a maximise request made the client area %r" % (run.client()[2:],))
        extents = run.session.run(["xprop", "-id", str(run.window), "_NET_FRAME_EXTENTS"])
        left, right, top, bottom = map(int, re.findall(r"\d+", extents.split("=")[1]))
        x, y, width, height = run.client()
        corner = (x + width + right - 1, y + height + bottom - 1)
        run.session.run(["xdotool", "mousemove", str(corner[0]), str(corner[1]), "mousedown", "1"])
        for step in range(1, 6):
            run.session.run(["xdotool", "mousemove", str(corner[0] + 30 * step),
                             str(corner[1] + 20 * step)])
            time.sleep(0.1)
        run.session.run(["xdotool", "mouseup", "1"])
        time.sleep(1.0)
        if run.client()[2:] != CLIENT_SIZE:
            raise Failure("a corner drag made the client area %r" % (run.client()[2:],))
        run.close()
        log("fixed frame: a maximise request and a corner drag left the client area at %dx%d"
            % CLIENT_SIZE)
    finally:
        run.end()


def position_scenario(program):
    """The window stands where settings.ini puts it, beyond the screen's edges too, and the
    close stores that place unchanged; a first start puts it at 0,0."""
    clients = {}
    for stored in (None, (100, -500), (500, 700)):
        settings = None if stored is None else b"[FORM]\r\ntop=%d\r\nleft=%d\r\n" % stored
        run = Run(program, settings)
        try:
            client = run.client()
            run.close()
            values = run.settings()
            place = (int(values["top"]), int(values["left"]))
        finally:
            run.end()
        expected = stored or (0, 0)
        if place != expected:
            raise Failure("stored top,left %s: the close wrote %d,%d" % (
                "none" if stored is None else "%d,%d" % stored, place[0], place[1]))
        clients[expected] = client[:2]
    # Where each window stood: its frame's corner at the stored place, so its client area
    # lies by the same offset from it (the frame's border and caption) in every case, on the
    # screen and beyond its edge, and the first start's left border is on the screen.
    offsets = {place: (x - place[1], y - place[0]) for place, (x, y) in clients.items()}
    first = offsets[(0, 0)]
    if any(offset != first for offset in offsets.values()) or min(first) < 0:
        raise Failure("the client areas stood from the stored top,left by %s" % offsets)
    log("places: a first start wrote top=0 left=0; -500,100 and 700,500 stood there and came "
        "back unchanged, each client area %d,%d from its stored place" % first)


def message_scenario(program):
    """A close that cannot write settings.ini says so with the path as Windows writes it, in
    the folder's own characters, and keeps the window open; the next close writes the file."""
    run = Run(program)
    try:
        folder = run.session.path("settings.ini")
        os.mkdir(folder)  # nothing can be written there
        run.session.run(["wmctrl", "-i", "-c", "0x%x" % run.window])
        box = run_e2e.wait_for("the error box", lambda: [
            w for w in run_e2e.visible_windows(run.session) if w != run.window])[0]
        time.sleep(0.5)
        run.session.run(["xdotool", "windowfocus", "--sync", str(box)])
        run.session.run(["xdotool", "key", "ctrl+c"])

        def copied():
            done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=run.session.env,
                                  capture_output=True, timeout=10)
            return done.stdout.decode(errors="replace") if done.returncode == 0 else None
        text = run_e2e.wait_for("the box's text on the clipboard", copied)
        expected = "Unable to write to %s." % windows_path(run.session.path("settings.ini"))
        if expected not in text:
            raise Failure("the box says %r, not %r" % (text, expected))
        run.session.run(["xdotool", "key", "Return"])
        run_e2e.wait_for("the box to close",
                         lambda: run_e2e.visible_windows(run.session) == [run.window])
        if run.process.poll() is not None:
            raise Failure("the program ended although the settings were not written")
        os.rmdir(folder)
        run.close()
        if run.settings().get("top") != "0":
            raise Failure("the second close wrote %r" % run.settings())
        log("message: %s" % expected)
    finally:
        run.end()


def version_resource(exe, name):
    """A string of the program's version resource (UTF-16 in the file, after its key)."""
    with open(exe, "rb") as f:
        data = f.read()
    key = (name + "\0").encode("utf-16-le")
    found = re.search(re.escape(key) + rb"(?:\0\0)?((?:[^\0]\0)+)\0\0", data)
    return found.group(1).decode("utf-16-le") if found else None


def package_scenario(program):
    """The package says what it is and what it holds: README.txt for its user, the full text of
    every licence its parts name and of Lumetra's own, the version of project() and the
    licence's copyright in the version resource; demo.csv beside the program."""
    folder = os.path.dirname(program)
    with open(os.path.join(folder, "README.txt"), "rb") as f:
        readme = f.read().decode("utf-8")
    if "\n" in readme.replace("\r\n", ""):
        raise Failure("README.txt has line ends Notepad does not show")
    version = re.match(r"Lumetra (\S+) for Windows", readme)
    if not version:
        raise Failure("README.txt begins %r" % readme[:80])
    for words in ("settings.ini", "data.csv", "day-month-year_hour-minute-second.png",
                  "qt6-base 6.", "libpng1.6 1.", "scripts/windows.sh", '"port, 16-bit"',
                  '"port, text"', "COM1 to COM256", "lumetra-windows-x86_64.msi",
                  "licenses/lumetra.txt"):
        if words not in readme:
            raise Failure("README.txt does not say %r" % words)
    for name in ("FileVersion", "ProductVersion"):
        if version_resource(program, name) != version.group(1):
            raise Failure("%s %r, README.txt %s" % (name, version_resource(program, name),
                                                    version.group(1)))
    # The program's own licence, and its copyright in the file's properties.
    with open(os.path.join(folder, "licenses", "lumetra.txt"), "rb") as f:
        licence = f.read().decode("utf-8")
    copyright_line = re.search(r"^Copyright .*?(?=\r\n)", licence, re.M)
    if not licence.startswith("MIT License\r\n") or not copyright_line:
        raise Failure("licenses/lumetra.txt begins %r" % licence[:80])
    for name, value in (("CompanyName", "Lumetra"), ("LegalCopyright", copyright_line.group(0))):
        if version_resource(program, name) != value:
            raise Failure("%s %r, not %r" % (name, version_resource(program, name), value))
    # Started from Explorer, the program plays the sample in its folder.
    with open(os.path.join(folder, "demo.csv"), "rb") as f:
        if not re.fullmatch(rb"(-?\d+\r?\n)+", f.read()):
            raise Failure("demo.csv in the package is no list of readings")
    texts = {}
    for name in os.listdir(os.path.join(folder, "licenses")):
        with open(os.path.join(folder, "licenses", name), "rb") as f:
            texts[name] = f.read().decode("utf-8", errors="replace")
    whole = "".join(texts.values())
    for words in ("GNU LESSER GENERAL PUBLIC LICENSE\r\n                       Version 3",
                  "GNU GENERAL PUBLIC LICENSE\r\n                       Version 3",
                  "GNU GENERAL PUBLIC LICENSE\r\n                       Version 2",
                  "GCC RUNTIME LIBRARY EXCEPTION", "winpthreads", "Jean-loup Gailly",
                  "COPYRIGHT NOTICE, DISCLAIMER, and LICENSE", "LIBERATION", "Special Font Exception"):
        if words not in whole:
            raise Failure("no licence text holds %r" % words)
    log("package: README.txt, version %s in the resource, %d licence files"
        % (version.group(1), len(texts)))


def shortcut_paths(data):
    """The target and the working folder that a shell link (.lnk) holds: its local base path
    (LinkInfo) and its WORKING_DIR string."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x02:  # HasLinkInfo
        size, header, info_flags, _, base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x01:
            end = data.index(b"\0", at + base)
            target = data[at + base:end].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = []
    unicode = bool(flags & 0x80)
    for bit in (0x04, 0x08, 0x10, 0x20, 0x40):  # name, relative path, working dir, args, icon
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if unicode else 1
            raw = data[at:at + count * width]
            # Wine counts the string's terminator too.
            strings.append(raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0"))
            at += count * width
        else:
            strings.append(None)
    return target, strings[2]


class InstallerSession(WineSession):
    """A display, a window manager and a Wine prefix of its own, made for the run, in which
    the installer has never run."""

    def __init__(self, program):
        run_e2e.Session.__init__(self, program)
        for name in list(self.env):
            if name.startswith("QT_"):
                del self.env[name]
        self.env["WINEQT_QPA_PLATFORM"] = "windows"
        self.env["WINEDEBUG"] = "-all"
        # No Mono or Gecko, and no menu entries of the host's for the shortcuts Wine makes.
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
        self.env["WINEPREFIX"] = self.path("prefix")
        self.env["LC_ALL"] = "C.UTF-8"

    def wine(self, *args, timeout=120):
        done = subprocess.run(["wine"] + list(args), env=self.env, capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", errors="replace").replace("\r", "")

    def unix_path(self, windows):
        done = subprocess.run(["winepath", "-u", windows], env=self.env, capture_output=True,
                              timeout=60)
        return done.stdout.decode().strip()

    def folder_of(self, variable):
        status, out = self.wine("cmd", "/c", "echo", "%" + variable + "%")
        if status != 0 or "%" in out:
            raise Failure("the prefix has no %s" % variable)
        return out.strip()


REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def product_code(msi):
    done = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True,
                          check=True, timeout=60)
    return re.search(rb"^ProductCode\t(\S+)", done.stdout, re.M).group(1).decode()


def files_under(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def installer_scenario(program):
    """The MSI, in a fresh prefix: "msiexec /i /qn" replaces an older version (one entry among
    the installed apps stays, its own) and puts every file of the packed folder into
    %LOCALAPPDATA%\\Programs\\Lumetra, a shortcut into the user's Start menu and an entry
    among the installed apps; the shortcut starts the program in that folder (demo.csv is
    found: no box before the window) and the close writes settings.ini there; "msiexec /x
    /qn" removes every file it installed, the shortcut and the entry."""
    package = os.path.dirname(program)
    msi = os.path.join(os.path.dirname(package), "lumetra-windows-x86_64.msi")
    if not os.path.isfile(msi):
        raise Failure("no installer beside the package: %s" % msi)
    session = InstallerSession(program)
    try:
        if not session.start_display():
            raise Failure("no display for the installer's run")
        session.start_window_manager()
        subprocess.run(["wineboot", "-i"], env=session.env, capture_output=True, timeout=300)
        # An older version installed first, which the installer replaces.
        older = session.path("older.msi")
        subprocess.run([sys.executable, os.path.join(REPO, "scripts", "windows_msi.py"), package,
                        "0.0.1", os.path.join(REPO, "app", "resources", "lumetra.ico"),
                        session.path("older.wxs")], check=True, timeout=60)
        subprocess.run(["wixl", "-a", "x64", "-o", older, "older.wxs"], cwd=session.folder,
                       check=True, capture_output=True, timeout=300)
        for installer in (older, msi):
            status, out = session.wine("msiexec", "/i", windows_path(installer), "/qn")
            if status != 0:
                raise Failure("msiexec /i %s ended with %d: %s" % (
                    os.path.basename(installer), status, out[-500:]))
        status, apps = session.wine("uninstaller", "--list")
        if apps.count("|Lumetra") != 1 or product_code(msi) not in apps:
            raise Failure("the installed apps, after the older version and this one: %r" % apps)
        local = session.folder_of("LOCALAPPDATA")
        folder = session.unix_path(local + "\\Programs\\Lumetra")
        wanted = files_under(package)
        if files_under(folder) != wanted:
            raise Failure("installed %s, the package holds %s" % (
                sorted(files_under(folder) ^ wanted), sorted(wanted)))
        for name in wanted:
            if not filecmp.cmp(os.path.join(package, name), os.path.join(folder, name), False):
                raise Failure("installed %s differs from the package's" % name)
        menu = session.folder_of("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs"
        link = session.unix_path(menu + "\\Lumetra.lnk")
        data = run_e2e.read(link)
        if data is None:
            raise Failure("no Start-menu shortcut at %s" % link)
        target, working = shortcut_paths(data)
        install = local + "\\Programs\\Lumetra"
        if (target or "").lower() != (install + "\\lumetra.exe").lower() or \
                (working or "").rstrip("\\").lower() != install.lower():
            raise Failure("the shortcut starts %r in %r" % (target, working))

        # Started as the Start menu starts it, from a folder that holds no demo.csv.
        elsewhere = tempfile.mkdtemp(dir=session.folder)
        session.start(["wine", "start", "/unix", link], cwd=elsewhere)

        def main_window():
            for w in run_e2e.visible_windows(session):
                shell = session.run(["xdotool", "getwindowgeometry", "--shell", str(w)])
                size = tuple(int(re.search(r"%s=(\d+)" % k, shell).group(1))
                             for k in ("WIDTH", "HEIGHT"))
                if size == CLIENT_SIZE:
                    return w
            return None
        window = run_e2e.wait_for("the main window started by the shortcut", main_window,
                                  timeout=60)
        time.sleep(1.0)
        if run_e2e.visible_windows(session) != [window]:
            raise Failure("a box beside the window started by the shortcut")
        session.run(["wmctrl", "-i", "-c", "0x%x" % window])
        run_e2e.wait_for("the window to close", lambda: not run_e2e.visible_windows(session),
                         timeout=30)
        run_e2e.wait_for("settings.ini in the installed folder",
                         lambda: os.path.isfile(os.path.join(folder, "settings.ini")))

        status, out = session.wine("msiexec", "/x", windows_path(msi), "/qn")
        if status != 0:
            raise Failure("msiexec /x ended with %d: %s" % (status, out[-500:]))
        left = files_under(folder) if os.path.isdir(folder) else set()
        if left != {"settings.ini"}:
            raise Failure("the uninstall left %s" % sorted(left))
        if os.path.exists(link):
            raise Failure("the uninstall left the shortcut")
        status, apps = session.wine("uninstaller", "--list")
        if "|Lumetra" in apps:
            raise Failure("Lumetra is still among the installed apps")
        status, _ = session.wine("reg", "query", "HKCU\\Software\\Lumetra\\Installer")
        if status == 0:
            raise Failure("the uninstall left HKCU\\Software\\Lumetra\\Installer")
        log("installer: %d files into %s, the Start-menu shortcut started the program there, "
            "the uninstall removed them all (the program's settings.ini stays)"
            % (len(wanted), install))
    finally:
        session.stop_all()
        shutil.rmtree(session.folder, ignore_errors=True)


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
        status = run_e2e.main()
    if status != 0:
        return status
    try:
        for scenario in (package_scenario, installer_scenario, fixed_frame_scenario,
                         position_scenario, message_scenario):
            scenario(program)
    except (Failure, subprocess.TimeoutExpired) as error:
        log("FAIL: %s" % error)
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
