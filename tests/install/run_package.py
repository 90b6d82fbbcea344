#!/usr/bin/env python3
"""The Debian package of the build, as a machine's owner and then its user meet it: made with
cpack, checked by lintian (no error), installed with apt-get install ./lumetra_*.deb, started
from its desktop entry with gtk-launch by an ordinary user (made for this run alone, removed at
the end) in a real window under Xvfb; the demo played, Save data, Save image and the close.
Then each file must be where it belongs (data.csv and the copy of the sample in
~/.local/share/lumetra, the picture in ~/Pictures/Lumetra, settings.ini in ~/.config/lumetra),
nothing written under /usr, and apt-get remove must leave none of the package's files.

Runs that overlap wait for each other (a lock file in /run/lock, for ten minutes at most): two
installs of one package cannot share a machine.

Usage: run_package.py BUILD-DIR PATH-TO-LUMETRA_LAYOUT
Exit status: 0 passed, 1 failed, 77 skipped (not root, a tool missing, no X server, or a
lumetra package that this test did not install is there).
"""

import fcntl
import glob
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_e2e import (SKIP, Failure, Layout, Session, click, log, read, save_both_and_close,
                     visible_windows, wait_for)

# One fixed path for every run on the machine, whoever's worktree it comes from.
LOCK = ("/run/lock" if os.path.isdir("/run/lock") else "/tmp") + "/lumetra-package-test.lock"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]


def installed():
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "lumetra"],
                          capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.endswith(" installed")


def take_lock():
    handle = open(LOCK, "a")
    deadline = time.monotonic() + 600
    while True:
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return handle
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise Failure("another run held %s for ten minutes" % LOCK)
            time.sleep(1)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, printer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        log("SKIP: installing a package needs root")
        return SKIP
    for tool, package in (("lintian", "lintian"), ("gtk-launch", "libgtk-3-bin"),
                          ("cpack", "cmake"), ("setpriv", "util-linux")):
        if shutil.which(tool) is None:
            log("SKIP: %s is not installed (package %s)" % (tool, package))
            return SKIP
    scratch = tempfile.mkdtemp(prefix="lumetra-package-")
    os.chmod(scratch, 0o755)
    user = "lumetra-p%d" % os.getpid()
    session = None
    ours = False
    lock = None
    pid = None
    try:
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                        scratch], check=True, capture_output=True, timeout=300)
        packages = glob.glob(os.path.join(scratch, "lumetra_*.deb"))
        if len(packages) != 1:
            raise Failure("cpack made %r" % packages)
        package = packages[0]
        report = subprocess.run(["lintian", "--tag-display-limit", "0", package],
                                capture_output=True, text=True, timeout=300).stdout
        log("lintian: " + (report.strip() or "no tags"))
        errors = [line for line in report.splitlines() if line.startswith("E:")]
        if errors:
            raise Failure("lintian reports errors: %r" % errors)

        lock = take_lock()
        if installed():
            log("SKIP: a lumetra package is installed already; this test does not replace it")
            return SKIP
        ours = True
        subprocess.run(APT + ["install", "--no-install-recommends", "./" +
                              os.path.basename(package)], cwd=scratch, check=True,
                       capture_output=True, timeout=900)
        files = subprocess.run(["dpkg-query", "-L", "lumetra"], check=True, capture_output=True,
                               text=True).stdout.split()
        for path in ("/usr/bin/lumetra", "/usr/share/lumetra/demo.csv",
                     "/usr/share/applications/lumetra.desktop",
                     "/usr/share/metainfo/org.lumetra.lumetra.metainfo.xml",
                     "/usr/share/man/man1/lumetra.1.gz", "/usr/share/doc/lumetra/copyright",
                     "/usr/share/icons/hicolor/48x48/apps/lumetra.png"):
            if path not in files:
                raise Failure("the package has no " + path)

        subprocess.run(["useradd", "--system", "--no-create-home", "--user-group", "--shell",
                        "/usr/sbin/nologin", user], check=True, capture_output=True)
        entry = pwd.getpwnam(user)
        home = os.path.join(scratch, "home")
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, 0o700)
        for folder in (home, runtime):
            os.chown(folder, entry.pw_uid, entry.pw_gid)
        session = Session("/usr/bin/lumetra")
        session.layout = Layout(printer)
        if not session.start_display():
            return SKIP
        session.start_window_manager()
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": session.env["DISPLAY"], "HOME": home,
               "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "xcb",
               "USER": user, "LOGNAME": user}
        session.env = dict(session.env, HOME=home)
        subprocess.run(["setpriv", "--reuid", str(entry.pw_uid), "--regid", str(entry.pw_gid),
                        "--clear-groups", "gtk-launch", "lumetra"], cwd=home, env=env,
                       check=True, stdin=subprocess.DEVNULL, stdout=session.server_log,
                       stderr=subprocess.STDOUT, timeout=30)
        window = wait_for("the window", lambda: visible_windows(session), timeout=30)[0]
        pid = int(session.run(["xdotool", "getwindowpid", str(window)]).strip())
        if os.stat("/proc/%d" % pid).st_uid != entry.pw_uid:
            raise Failure("the program does not run as " + user)
        time.sleep(1.0)
        click(session, window, "Start")
        time.sleep(1.5)
        if visible_windows(session) != [window]:
            raise Failure("an error box came up at Start: the sample was not found?")
        click(session, window, "Stop")
        work, picture = save_both_and_close(session, window, pid,
                                            lambda relative: os.path.join(home, relative))
        pid = None
        if read(os.path.join(work, "demo.csv")) != read("/usr/share/lumetra/demo.csv"):
            raise Failure("~/.local/share/lumetra/demo.csv is no copy of the sample")
        if os.listdir("/usr/share/lumetra") != ["demo.csv"]:
            raise Failure("/usr/share/lumetra now holds %r" % os.listdir("/usr/share/lumetra"))
        strays = [p for p in ("/usr/bin/settings.ini", "/usr/bin/data.csv") if os.path.exists(p)]
        strays += [p for p in glob.glob("/usr/bin/*.png") + glob.glob("/usr/share/lumetra/*.png")]
        if strays:
            raise Failure("written under /usr: %r" % strays)
        log("%s: data.csv and demo.csv in ~/.local/share/lumetra, %s in ~/Pictures/Lumetra, "
            "settings.ini in ~/.config/lumetra" % (user, picture))

        subprocess.run(APT + ["remove", "lumetra"], check=True, capture_output=True, timeout=900)
        ours = False
        left = [p for p in files if os.path.exists(p) and not os.path.isdir(p)]
        left += [p for p in ("/usr/share/lumetra", "/usr/share/doc/lumetra") if os.path.exists(p)]
        if left:
            raise Failure("apt-get remove left %r" % left)
        log("apt-get remove left none of the package's %d paths" % len(files))
        log("PASS")
        return 0
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", None)
        log("FAIL: %s%s" % (error, (" " + detail.decode(errors="replace")[-2000:])
                             if isinstance(detail, bytes) else ""))
        return 1
    finally:
        if pid is not None:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if session is not None:
            session.stop_all()
            shutil.rmtree(session.folder, ignore_errors=True)
        if ours and installed():
            subprocess.run(APT + ["remove", "lumetra"], capture_output=True, timeout=900)
        subprocess.run(["userdel", user], capture_output=True)
        if lock is not None:
            lock.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
