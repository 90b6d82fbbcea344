#!/usr/bin/env python3
"""The built program in a real window: started under Xvfb with a window manager in a fresh
folder holding a demo.csv, driven by real X events (clicks on the buttons at their places in
the window), closed through the window manager's close request; then the files it left are
checked: data.csv, the PNG snapshot and settings.ini.

Usage: run_e2e.py PATH-TO-LUMETRA PATH-TO-LUMETRA_LAYOUT
The second program prints the window's layout table; the places clicked come from it.
Exit status: 0 passed, 1 failed, 77 skipped (only when no X server can be started).
"""

import datetime
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77


class Layout:
    """The window's layout table, as the program is built from it."""

    def __init__(self, printer):
        done = subprocess.run([printer], capture_output=True, check=True, timeout=30)
        self.rows = {row["name"]: row for row in json.loads(done.stdout)}

    def size(self, name):
        return tuple(self.rows[name]["rect"][2:])

    def button(self, caption):
        """The place of the button with this caption in the window's client area: left, top,
        width, height."""
        found = [row["window"] for row in self.rows.values()
                 if row["kind"] == "Button" and row["text"] == caption]
        if len(found) != 1:
            raise Failure("%d buttons read %r" % (len(found), caption))
        return tuple(found[0])

# The playback list: readings within the left axis (0 to 300), none negative.
DEMO = [(i * 37) % 280 + 10 for i in range(2000)]

SETTINGS = (b"; kept by hand\r\n[Notes]\r\nowner = e2e\r\n\r\n"
            b"[FORM]\r\ntop=40\r\nleft=30\r\n\r\n[COLOR]\r\ngraph=255\r\n")
GRAPH_RGB = (255, 0, 0)  # graph=255 is pure red (0x00BBGGRR)


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, condition, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Session:
    folder_prefix = "lumetra-e2e-"

    def __init__(self, program):
        self.program = program
        self.folder = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.env = dict(os.environ)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.update({
            "QT_QPA_PLATFORM": "xcb",
            "HOME": self.folder,
            "XDG_RUNTIME_DIR": self.folder,
            "XDG_CONFIG_HOME": os.path.join(self.folder, ".config"),
        })
        self.processes = []
        self.server_log = open(os.path.join(self.folder, "x.log"), "wb")

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, stdout=self.server_log,
                                   stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def run(self, args, timeout=20):
        done = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                 done.stderr.decode(errors="replace")))
        return done.stdout.decode()

    def start_display(self, screen="1280x1024x24"):
        """Starts Xvfb on a free display; False when it cannot start."""
        if shutil.which("Xvfb") is None:
            log("SKIP: Xvfb is not installed")
            return False
        read_end, write_end = os.pipe()
        try:
            server = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,))
        finally:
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
            self.server_log.flush()
            with open(self.path("x.log"), "rb") as f:
                log("SKIP: Xvfb did not start: " + f.read().decode(errors="replace")[-2000:])
            return False
        self.env["DISPLAY"] = ":" + number.strip().decode()
        log("Xvfb on display " + self.env["DISPLAY"])
        return True

    def start_window_manager(self):
        for tool in ("openbox", "wmctrl", "xdotool"):
            if shutil.which(tool) is None:
                raise Failure(tool + " is not installed (scripts/setup.sh installs it)")
        self.start(["openbox", "--sm-disable"])
        wait_for("the window manager", lambda: subprocess.run(
            ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0)

    def serial_port_name(self, device):
        """The name the program opens the serial device at the path device by."""
        return device

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.server_log.close()


def visible_windows(session):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lumetra$"],
                          env=session.env, capture_output=True)
    return [int(w) for w in done.stdout.split()]


def click(session, window, button):
    left, top, width, height = session.layout.button(button)
    x, y = left + width // 2, top + height // 2
    log("click %s at %d,%d" % (button, x, y))
    session.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                 "click", "1"])
    time.sleep(0.3)


def save_both_and_close(session, window, pid, at):
    """Save data and Save image in a window that a menu start opened, then its close: the user's
    folders (at(relative path) gives each one's full path) must then hold data.csv, a whole
    snapshot and settings.ini. Returns the working folder and the snapshot's name."""
    click(session, window, "Save data")
    work = at(".local/share/lumetra")
    wait_for("data.csv in ~/.local/share/lumetra",
             lambda: read(os.path.join(work, "data.csv")))
    click(session, window, "Save image")
    shots = at("Pictures/Lumetra")
    pictures = wait_for("the snapshot in ~/Pictures/Lumetra", lambda: [
        n for n in (os.listdir(shots) if os.path.isdir(shots) else []) if n.endswith(".png")])
    wait_for("the whole snapshot", lambda: (read(os.path.join(shots, pictures[0])) or b"")
             .endswith(b"IEND\xaeB`\x82"))
    if visible_windows(session) != [window]:
        raise Failure("another window named Lumetra is open (an error box?)")
    session.run(["wmctrl", "-i", "-c", "0x%x" % window])
    wait_for("the program to end", lambda: not os.path.exists("/proc/%d" % pid) or
             open("/proc/%d/stat" % pid).read().split()[2] == "Z", timeout=20)
    settings = read(at(".config/lumetra/settings.ini"))
    if not settings or b"[GRAPH]" not in settings:
        raise Failure("no settings.ini in ~/.config/lumetra after the close: %r" % settings)
    return work, pictures[0]


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def data_lines(values):
    return b"".join(b"%d\r\n" % v for v in values)


# --- PNG decoding, enough for the files the program writes ---

def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the snapshot has no PNG signature")
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise Failure("bad CRC in chunk %r" % kind)
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def png_pixels(data):
    chunks = png_chunks(data)
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or set(kinds[1:-1]) != {b"IDAT"}:
        raise Failure("unexpected chunks %r" % kinds)
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if (depth, colour, compression, filtering, interlace) != (8, 2, 0, 0, 0):
        raise Failure("unexpected IHDR %r" % (chunks[0][1],))
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = 1 + 3 * width
    if len(raw) != stride * height:
        raise Failure("the image data has %d bytes, not %d" % (len(raw), stride * height))
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 1:
            raise Failure("row %d has filter %d, not Sub" % (y, line[0]))
        row = bytearray(line[1:])
        for i in range(3, len(row)):
            row[i] = (row[i] + row[i - 3]) & 0xFF
        rows.append(bytes(row))
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


# --- the run ---

def close_and_wait(session, window, process, what="the program"):
    """The window manager's close request (WM_DELETE_WINDOW to the window); the program must
    then end with status 0."""
    session.run(["wmctrl", "-i", "-c", "0x%x" % window])
    try:
        status = process.wait(20)
    except subprocess.TimeoutExpired:
        raise Failure(what + " did not end after the close request")
    if status != 0:
        raise Failure("%s ended with status %d" % (what, status))


def keys(session, *names):
    session.run(["xdotool", "key", "--delay", "80"] + list(names))
    time.sleep(0.2)


# What the device of the port scenario sends, one 16-bit value every PORT_PACE seconds: rising,
# so that each period's mean tells which values it took, and across both bytes.
PORT_VALUES = [256 + 37 * i for i in range(150)]
PORT_PACE = 0.01


def explain_port_data(saved, fed):
    """Checks that the readings saved are the ticks of a run fed with fed: each one the mean
    (truncated) of the values that came next, or with none come, the last reading again; zeros
    before the first. Returns the number of periods that took values."""
    last, at, periods = 0, 0, 0
    for k, value in enumerate(saved):
        if value == last:
            continue  # a period in which nothing came
        size = 0
        while at + size < len(fed):
            size += 1
            mean = sum(fed[at:at + size]) // size
            if mean >= value:
                break
        if size == 0 or sum(fed[at:at + size]) // size != value:
            raise Failure("reading %d (%d) is no mean of the values sent from #%d on: %r"
                          % (k, value, at, saved[:k + 1][-8:]))
        at += size
        last = value
        periods += 1
    if at != len(fed):
        raise Failure("the readings took %d of the %d values sent" % (at, len(fed)))
    return periods


def port_scenario(session):
    """The input "port, 16-bit" chosen and a pseudo-terminal named in PortBox by keys, Start; a
    device sends known values at a known pace; Stop, Save data: data.csv holds the means of
    the periods, every value sent counted once. The close stores the port's name."""
    import tty
    master, slave = os.openpty()
    try:
        tty.setraw(slave)
        name = session.serial_port_name(os.ttyname(slave))
        # Only the master is the device's: a program that holds the slave open has the port,
        # and Lumetra refuses a port another program has.
        os.close(slave)
        for stale in ("data.csv",):
            if os.path.exists(session.path(stale)):
                os.remove(session.path(stale))
        lumetra = session.start([session.path("lumetra")], cwd=session.folder)
        window = wait_for("the window of the port scenario", lambda: visible_windows(session),
                          timeout=30)[0]
        time.sleep(1.0)
        session.run(["xdotool", "windowactivate", "--sync", str(window)])
        # Into ShiftSpinEdit by a click, on to InputBox, whose next item the arrow key takes
        # (no list drops down); back along the keyboard order to the notebook's tabs, to the
        # "Port" page, and into PortBox.
        left, top, width, height = session.layout.rows["ShiftSpinEdit"]["window"]
        session.run(["xdotool", "mousemove", "--window", str(window), str(left + width // 3),
                     str(top + height // 2), "click", "1"])
        time.sleep(0.3)
        keys(session, "Tab", "Down")
        keys(session, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Left", "Tab",
             "ctrl+a")
        session.run(["xdotool", "type", "--delay", "40", name])
        time.sleep(0.3)
        click(session, window, "Start")
        time.sleep(0.7)
        if visible_windows(session) != [window]:
            raise Failure("Start with port %s opened another window (an error box?)" % name)
        start = time.monotonic()
        for i, value in enumerate(PORT_VALUES):
            os.write(master, struct.pack(">H", value))
            pause = start + (i + 1) * PORT_PACE - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        time.sleep(0.8)  # the last values reach a tick
        click(session, window, "Stop")
        click(session, window, "Save data")
        saved_bytes = wait_for("data.csv of the port run", lambda: read(session.path("data.csv")))
        saved = [int(line) for line in saved_bytes.split(b"\r\n")[:-1]]
        periods = explain_port_data(saved, PORT_VALUES)
        sent = len(PORT_VALUES) * PORT_PACE
        if periods < 3:
            raise Failure("%d values over %.1f s came in %d periods" % (len(PORT_VALUES), sent,
                                                                       periods))
        if visible_windows(session) != [window]:
            raise Failure("an error box came up in the port run")
        log("port %s: %d values in %.1f s plotted as %d readings, %d periods with values"
            % (name, len(PORT_VALUES), sent, len(saved), periods))
        close_and_wait(session, window, lumetra, "the program of the port run")
        settings = read(session.path("settings.ini"))
        if ("\r\nport=%s\r\n" % name).encode() not in settings:
            raise Failure("settings.ini does not hold the port's name: %r" % settings[:400])
    finally:
        os.close(master)


def second_user_scenario(session):
    """As a second user, in a folder it may read but not write, holding its own data.csv and
    settings.ini: Save data and the close write those files where they are (same inode, no
    temporary beside them), with no error box, and the program ends."""
    if os.geteuid() != 0:
        log("SKIP second user: not root, so no second user can be created")
        return
    import pwd
    # A user of this run's own (two runs on one machine share none), removed at the end.
    user = "lumetra-e2e-%d" % os.getpid()
    if subprocess.run(["useradd", "--system", "--no-create-home", "--user-group", "--shell",
                       "/usr/sbin/nologin", user], capture_output=True).returncode != 0:
        log("SKIP second user: useradd could not create " + user)
        return
    entry = pwd.getpwnam(user)
    folder = tempfile.mkdtemp(prefix="lumetra-e2e-user-")
    try:
        os.chmod(folder, 0o755)
        program = os.path.join(folder, "lumetra")
        shutil.copy2(session.program, program)
        files = {"demo.csv": b"".join(b"%d\n" % v for v in DEMO), "data.csv": b"",
                 "settings.ini": SETTINGS}
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        home = os.path.join(folder, "home")
        os.mkdir(home, 0o700)
        for name in ("data.csv", "settings.ini", "home"):
            os.chown(os.path.join(folder, name), entry.pw_uid, entry.pw_gid)
        inodes = {n: os.stat(os.path.join(folder, n)).st_ino for n in ("data.csv", "settings.ini")}
        entries = sorted(os.listdir(folder))
        env = dict(session.env, HOME=home, XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        # The sanitizers' suppression files, where that user can read them (the checkout may
        # lie in a folder closed to it).
        for variable in ("LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
            options = env.get(variable, "").split(":")
            for i, option in enumerate(options):
                if option.startswith("suppressions="):
                    copy = os.path.join(home, variable + "-" +
                                        os.path.basename(option.split("=", 1)[1]))
                    shutil.copy(option.split("=", 1)[1], copy)
                    os.chmod(copy, 0o644)
                    options[i] = "suppressions=" + copy
            if variable in env:
                env[variable] = ":".join(options)
        lumetra = subprocess.Popen(
            ["setpriv", "--reuid", str(entry.pw_uid), "--regid", str(entry.pw_gid),
             "--clear-groups", program], cwd=folder, env=env, stdout=session.server_log,
            stderr=subprocess.STDOUT)
        session.processes.append(lumetra)
        windows = wait_for("the second user's window", lambda: visible_windows(session),
                           timeout=30)
        window = windows[0]
        time.sleep(1.0)
        click(session, window, "Start")
        time.sleep(1.0)
        click(session, window, "Stop")
        click(session, window, "Save data")
        saved = wait_for("data.csv of the second user",
                         lambda: read(os.path.join(folder, "data.csv")))
        count = saved.count(b"\r\n")
        if count == 0 or saved != data_lines(DEMO[:count]):
            raise Failure("the second user's data.csv holds %r" % saved[:200])
        if visible_windows(session) != [window]:
            raise Failure("an error box came up for the second user's Save data")
        close_and_wait(session, window, lumetra, "the second user's program")
        settings = read(os.path.join(folder, "settings.ini"))
        if not settings.startswith(SETTINGS[:30]) or b"\r\nmS=100\r\n" not in settings:
            raise Failure("the second user's settings.ini holds %r" % settings[:300])
        for name, inode in inodes.items():
            if os.stat(os.path.join(folder, name)).st_ino != inode:
                raise Failure(name + " was replaced, not written in place")
        if sorted(os.listdir(folder)) != entries:
            raise Failure("the folder now holds %r" % sorted(os.listdir(folder)))
        log("second user: Save data wrote %d readings in place, the close wrote settings.ini"
            % count)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        for _ in range(20):  # another run's useradd may hold the lock of /etc/passwd
            if subprocess.run(["userdel", user], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    session = Session(os.path.abspath(sys.argv[1]))
    session.layout = Layout(os.path.abspath(sys.argv[2]))
    client_size = session.layout.size("Form1")
    picture_size = session.layout.size("Chart1")  # the snapshot is the chart, whole
    program = session.path("lumetra")
    try:
        if not session.start_display():
            return SKIP
        session.start_window_manager()

        # The program's folder is the temporary folder: settings.ini and snapshots go there.
        shutil.copy2(session.program, program)
        with open(session.path("demo.csv"), "wb") as f:
            f.write(b"".join(b"%d\n" % v for v in DEMO))
        with open(session.path("settings.ini"), "wb") as f:
            f.write(SETTINGS)

        lumetra = session.start([program], cwd=session.folder)
        windows = wait_for("the main window", lambda: visible_windows(session), timeout=30)
        if len(windows) != 1:
            raise Failure("%d windows named Lumetra at start" % len(windows))
        window = windows[0]
        geometry = session.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        size = tuple(int(re.search(r"%s=(\d+)" % k, geometry).group(1))
                     for k in ("WIDTH", "HEIGHT"))
        if size != client_size:
            raise Failure("client area %r, expected %r" % (size, client_size))
        time.sleep(1.0)  # the first paint

        # A run of a couple of seconds at the stored period of 100 ms.
        click(session, window, "Start")
        time.sleep(2.0)
        click(session, window, "Stop")
        click(session, window, "Save data")
        saved = wait_for("data.csv", lambda: read(session.path("data.csv")))
        count = saved.count(b"\r\n")
        if not 3 <= count <= 60:
            raise Failure("a run of 2 s at 100 ms gave %d readings" % count)
        if saved != data_lines(DEMO[:count]):
            raise Failure("data.csv holds %r" % saved[:200])
        log("Save data wrote %d readings" % count)

        # Clear empties the chart: Save data then writes an empty file.
        click(session, window, "Clear")
        click(session, window, "Save data")
        wait_for("an empty data.csv", lambda: read(session.path("data.csv")) == b"")

        # Load data brings the readings back: Save data writes them again. The program takes
        # the clicks in order, and Save data replaces the file (a new inode): once that shows,
        # the load is done too.
        with open(session.path("data.csv"), "wb") as f:
            f.write(saved)
        ours = os.stat(session.path("data.csv")).st_ino
        click(session, window, "Load data")
        click(session, window, "Save data")
        wait_for("data.csv after Load data",
                 lambda: os.stat(session.path("data.csv")).st_ino != ours)
        again = read(session.path("data.csv"))
        if again != saved:
            raise Failure("after Load data, Save data wrote %r" % again[:200])

        before = datetime.datetime.now().replace(microsecond=0)
        click(session, window, "Save image")
        pictures = wait_for("the snapshot", lambda: [n for n in os.listdir(session.folder)
                                                     if n.endswith(".png")])
        after = datetime.datetime.now()
        if len(pictures) != 1:
            raise Failure("snapshots: %r" % pictures)
        name = pictures[0]
        match = re.fullmatch(r"(\d\d)-(\d\d)-(\d{4})_(\d\d)-(\d\d)-(\d\d)\.png", name)
        if not match:
            raise Failure("snapshot name " + name)
        day, month, year, hour, minute, second = map(int, match.groups())
        taken = datetime.datetime(year, month, day, hour, minute, second)
        if not before <= taken <= after:
            raise Failure("snapshot %s taken outside %s .. %s" % (name, before, after))
        png = wait_for("the whole snapshot", lambda: (lambda d: d if d and d.endswith(
            b"IEND\xaeB`\x82") else None)(read(session.path(name))))
        width, height, rows = png_pixels(png)
        if (width, height) != picture_size:
            raise Failure("picture %dx%d" % (width, height))
        for y in range(height):
            for x in (width - 2, width - 1):
                if pixel(rows, x, y) != (255, 255, 255):
                    raise Failure("column %d of the picture is not white" % x)
        # The loaded readings are drawn in the stored graph colour on the black chart.
        line = sum(1 for y in range(20, 590) for x in range(0, 600)
                   if pixel(rows, x, y) == GRAPH_RGB)
        if line < count:
            raise Failure("only %d pixels of the line in the picture" % line)
        if pixel(rows, 500, 300) != (0, 0, 0) and pixel(rows, 700, 300) != (0, 0, 0):
            raise Failure("the chart's background is not black")
        log("snapshot %s: %dx%d, %d line pixels" % (name, width, height, line))

        # With the window moved so that its right and bottom parts lie beyond the screen, a
        # snapshot of the unchanged chart is the same picture. Save image, which has the
        # keyboard focus since its click, is pressed with the space bar.
        os.remove(session.path(name))
        session.run(["xdotool", "windowmove", "--sync", str(window), "700", "600"])
        session.run(["xdotool", "windowactivate", "--sync", str(window)])
        time.sleep(0.5)
        session.run(["xdotool", "key", "space"])
        moved = wait_for("the snapshot of the moved window", lambda: [
            n for n in os.listdir(session.folder) if n.endswith(".png")])
        png = wait_for("the whole moved snapshot", lambda: (lambda d: d if d and d.endswith(
            b"IEND\xaeB`\x82") else None)(read(session.path(moved[0]))))
        _, _, moved_rows = png_pixels(png)
        differing = [y for y in range(height) if moved_rows[y] != rows[y]]
        if differing:
            raise Failure("partly beyond the screen, the snapshot differs in %d rows from row "
                          "%d on" % (len(differing), differing[0]))
        session.run(["xdotool", "windowmove", "--sync", str(window), "30", "40"])
        log("snapshot of the window partly beyond the screen: the same picture")

        # No error box came up on the way.
        if visible_windows(session) != [window]:
            raise Failure("another window named Lumetra is open (an error box?)")

        close_and_wait(session, window, lumetra)

        settings = read(session.path("settings.ini"))
        log("settings.ini:\n" + settings.decode(errors="replace"))
        if not settings.startswith(b"; kept by hand\r\n[Notes]\r\nowner = e2e\r\n"):
            raise Failure("the hand-written lines of settings.ini were not kept")
        sections = re.findall(rb"^\[(\w+)\]\r$", settings, re.M)
        if sections != [b"Notes", b"FORM", b"COLOR", b"PORT", b"GRAPH"]:
            raise Failure("sections %r" % sections)
        keys = re.findall(rb"^(\w+)=(.*)\r$", settings, re.M)
        names = [k for k, _ in keys]
        # Keys that were there keep their places; the others go to the end of their section,
        # and missing sections to the end of the file.
        if names != [b"top", b"left", b"graph", b"panel", b"grid", b"values", b"OSD", b"port",
                     b"baudrate", b"calibrate", b"YMax", b"mS", b"shift"]:
            raise Failure("keys %r" % names)
        values = dict(keys)
        expected = {b"top": b"40", b"left": b"30", b"graph": b"255", b"panel": b"0",
                    b"port": b"COM1", b"mS": b"100", b"YMax": b"300"}
        for key, value in expected.items():
            if values[key] != value:
                raise Failure("settings.ini: %s=%s, expected %s" % (
                    key.decode(), values[key].decode(), value.decode()))
        port_scenario(session)
        second_user_scenario(session)
        log("PASS")
        return 0
    except (Failure, subprocess.TimeoutExpired) as error:
        log("FAIL: %s" % error)
        return 1
    finally:
        session.stop_all()
        if os.environ.get("LUMETRA_E2E_KEEP"):
            log("kept " + session.folder)
        else:
            shutil.rmtree(session.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
