#!/usr/bin/env python3
"""Runs the Windows serial-port suite under Wine with devices at the other end of its ports.

A Windows program cannot make a pseudo-terminal, so this script makes them: a pool of pty
pairs, each slave mapped to a COM port of the Wine prefix ($WINEPREFIX/dosdevices/comN, the
link Wine opens \\\\.\\COMn through, and the same mapping in HKLM\\Software\\Wine\\Ports for a
Wine server that starts later). It then runs the command given (wine_test.sh and the suite)
with LUMETRA_SERIAL_DEVICE naming a folder through which the suite asks for what a test does
at the device's end (tests/serial_test_device.h): one request file, one reply file.

    serial_device.py COMMAND...        exit status: the command's

Map a single port for another purpose (the real-window test) with map_port() and unmap_port().
"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

# COM ports of the pool: far from the ports a prefix has already (COM1..COM4).
FIRST_PORT = 40
POOL = 24
WAIT_S = 5.0


def wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")


def _set_registry(values):
    """Sets (or, for None, deletes) values of HKLM\\Software\\Wine\\Ports in one regedit run."""
    lines = ["REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
    for name, target in values.items():
        lines.append('"%s"=%s' % (name, "-" if target is None else '"%s"' % target))
    with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False) as f:
        f.write("\r\n".join(lines) + "\r\n")
        path = f.name
    try:
        # Wine's helper processes inherit the output: a file, never a pipe.
        with open(os.devnull, "wb") as sink:
            subprocess.run(["wine", "regedit", "/S", path], stdout=sink, stderr=sink,
                           stdin=subprocess.DEVNULL, timeout=120, check=False)
    finally:
        os.unlink(path)


def _link(number, target):
    link = os.path.join(wine_prefix(), "dosdevices", "com%d" % number)
    try:
        os.unlink(link)
    except FileNotFoundError:
        pass
    if target is not None:
        os.symlink(target, link)


def map_ports(mapping):
    """Maps COM numbers to device paths ({40: "/dev/pts/7"}); None removes a mapping."""
    _set_registry({"COM%d" % n: t for n, t in mapping.items()})
    # The registry is read when the prefix's server starts: the link serves the running one.
    for number, target in mapping.items():
        _link(number, target)


def map_port(number, target):
    map_ports({number: target})


def unmap_port(number):
    map_ports({number: None})


def describe(fd):
    """The settings of a terminal as tests/serial_test_device.h's describeSettings() puts them."""
    iflag, oflag, cflag, lflag, _ispeed, ospeed, _cc = termios.tcgetattr(fd)
    rates = {termios.B9600: 9600, termios.B115200: 115200, termios.B2000000: 2000000}
    parts = [str(rates.get(ospeed, "?"))]
    parts.append("cs8" if cflag & termios.CSIZE == termios.CS8 else "cs?")
    for on, name in ((cflag & termios.PARENB, "parenb"), (cflag & termios.CSTOPB, "cstopb"),
                     (cflag & termios.CRTSCTS, "crtscts"), (iflag & termios.IXON, "ixon"),
                     (iflag & termios.IXOFF, "ixoff"), (cflag & termios.CLOCAL, "clocal"),
                     (cflag & termios.CREAD, "cread"), (lflag & termios.ICANON, "icanon"),
                     (lflag & termios.ECHO, "echo"), (lflag & termios.ISIG, "isig"),
                     (oflag & termios.OPOST, "opost"), (iflag & termios.ICRNL, "icrnl")):
        parts.append(name if on else "-" + name)
    return " ".join(parts)


class Device:
    def __init__(self, number):
        self.number = number
        self.master, self.slave = pty.openpty()
        self.path = os.ttyname(self.slave)
        self.received = bytearray()

    def name(self):
        return "COM%d" % self.number

    def send(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.master, view):]
        return "ok"

    def settle(self, n):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            waiting = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]
            if waiting >= n:
                return "ok"
            time.sleep(0.001)
        return "timeout"

    def receive(self, n):
        deadline = time.monotonic() + WAIT_S
        while len(self.received) < n and self.master >= 0:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            try:
                self.received += os.read(self.master, 4096)
            except OSError:
                break
        taken = bytes(self.received)
        self.received.clear()
        return taken.hex()

    def unplug(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
        return "ok"

    def replug(self):
        """Another device at the same port, as a USB adapter pulled out and put back."""
        self.unplug()
        os.close(self.slave)
        self.master, self.slave = pty.openpty()
        self.path = os.ttyname(self.slave)
        _link(self.number, self.path)
        return "ok"

    def settings(self):
        return describe(self.slave)


def serve(folder, devices, stop):
    """Answers the suite's requests until stop is set."""
    request_path = os.path.join(folder, "request")
    taken = 0
    by_name = {d.name(): d for d in devices}
    while not stop.is_set():
        try:
            with open(request_path, "rb") as f:
                request = f.read().decode().split()
            os.unlink(request_path)
        except FileNotFoundError:
            time.sleep(0.002)
            continue
        try:
            if request[0] == "new":
                if taken == len(devices):
                    reply = "none: all %d devices are taken" % len(devices)
                else:
                    reply = devices[taken].name()
                    taken += 1
            else:
                device = by_name[request[1]]
                if request[0] == "send":
                    reply = device.send(bytes.fromhex(request[2]) if len(request) > 2 else b"")
                elif request[0] == "settle":
                    reply = device.settle(int(request[2]))
                elif request[0] == "received":
                    reply = device.receive(int(request[2]))
                elif request[0] == "unplug":
                    reply = device.unplug()
                elif request[0] == "replug":
                    reply = device.replug()
                elif request[0] == "settings":
                    reply = device.settings()
                else:
                    reply = "unknown request " + request[0]
        except Exception as failure:  # the suite shows the reply in its failure
            reply = "failed: %r" % (failure,)
        with open(os.path.join(folder, "reply.new"), "w") as f:
            f.write(reply)
        os.replace(os.path.join(folder, "reply.new"), os.path.join(folder, "reply"))


def main(command):
    devices = [Device(FIRST_PORT + i) for i in range(POOL)]
    map_ports({d.number: d.path for d in devices})
    folder = tempfile.mkdtemp(prefix="lumetra-serial-")
    stop = threading.Event()
    server = threading.Thread(target=serve, args=(folder, devices, stop), daemon=True)
    server.start()
    env = dict(os.environ, LUMETRA_SERIAL_DEVICE="Z:" + folder)
    try:
        status = subprocess.run(command, env=env, check=False).returncode
    finally:
        stop.set()
        server.join()
        map_ports({d.number: None for d in devices})
        for d in devices:
            d.unplug()
            os.close(d.slave)
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)
    return status


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
