#!/usr/bin/python3
"""The real program started from elsewhere in an empty game folder, on an X server of its
own: it creates Brakmoor.ini byte for byte, opens its window with the application title at
the outer size and place that the screen gives, and ends with exit code 0 after Esc and OK in
the exit confirmation.

Usage: startup_empty_folder.py --binary BRAKMOOR [--artifacts DIR]"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]"
SCREEN = "1920x1080x24"
CREATED_INI = (b"[Brakmoor]\r\nResolution=AUTO\r\nMapfolder=maps\r\nRotation=1\r\nCameraMode=2\r\n"
               b"CacheMode=1\r\nSleepET=0\r\nShowDatabase=0\r\nMinimize=0\r\n")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(*cmd):
    out = subprocess.run(cmd, capture_output=True, timeout=30).stdout
    return out.decode("utf-8", "replace")


def windows_titled(title):
    out = run("xdotool", "search", "--name", "^" + re.escape(title) + "$")
    return [w for w in out.split() if w.strip()]


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def geometry(wid):
    info = run("xwininfo", "-id", str(wid))
    def field(name):
        m = re.search(r"^\s*" + re.escape(name) + r":\s*(-?\d+)", info, re.M)
        return int(m.group(1)) if m else None
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def region_mean(png, x, y, w, h):
    out = run("convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "Gray",
              "-format", "%[fx:mean]", "info:")
    return float(out or "nan")


def expected_outer(screen_w, screen_h):
    # The content size: the desktop width over a single-precision 1.6, and that over 1.5 plus 128.
    f16 = struct.unpack("f", struct.pack("f", 1.6))[0]
    view_w = int(screen_w / f16)
    view_h = int(view_w / 1.5 + 128)
    return view_w + 256 + 6, view_h + 50


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--artifacts", default=None)
    args = parser.parse_args()
    if os.environ.get("STARTUP_E2E_OWN_X") != "1":
        # An X server of its own: keys pressed here reach no other test's window.
        env = dict(os.environ, STARTUP_E2E_OWN_X="1")
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 %s -nolisten tcp" % SCREEN,
                                sys.executable] + sys.argv, env)

    artifacts = args.artifacts or tempfile.mkdtemp(prefix="brakmoor-e2e-artifacts-")
    os.makedirs(artifacts, exist_ok=True)
    game = tempfile.mkdtemp(prefix="brakmoor-e2e-game-")
    elsewhere = tempfile.mkdtemp(prefix="brakmoor-e2e-cwd-")
    program = os.path.join(game, "brakmoor")
    shutil.copy2(args.binary, program)
    env = dict(os.environ, ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb")
    log = open(os.path.join(artifacts, "brakmoor.log"), "w")
    # Started from another folder: the program's own folder must become the current one.
    proc = subprocess.Popen([program], cwd=elsewhere, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        wins = wait_for(lambda: windows_titled(TITLE), 30)
        check(len(wins) == 1, "one window titled with the application title")
        if not wins:
            return
        wid = wins[0]
        check(run("xdotool", "getwindowname", wid).strip() == TITLE, "window title is the application title")

        icon = wait_for(lambda: "Icon (" in run("xprop", "-id", wid, "_NET_WM_ICON"), 5)
        check(icon, "the window carries the program's icon")

        ini = os.path.join(game, "Brakmoor.ini")
        check(os.path.isfile(ini) and open(ini, "rb").read() == CREATED_INI,
              "Brakmoor.ini created with the nine lines, CR LF")
        check(not os.path.exists(os.path.join(elsewhere, "Brakmoor.ini")), "nothing written where it was started from")

        root = run("xwininfo", "-root")
        screen_w = int(re.search(r"Width:\s*(\d+)", root).group(1))
        screen_h = int(re.search(r"Height:\s*(\d+)", root).group(1))
        want_w, want_h = expected_outer(screen_w, screen_h)
        # No window manager: no frame, so the X window is the whole window, status bar included.
        x, y, w, h = wait_for(lambda: (lambda g: g if g[2] == want_w else None)(geometry(wid)), 5) or geometry(wid)
        check((w, h) == (want_w, want_h), "outer size %dx%d (want %dx%d)" % (w, h, want_w, want_h))
        check((x, y) == (screen_w // 2 - want_w // 2, screen_h // 2 - want_h // 2),
              "placed at %d,%d (centre of the work area)" % (x, y))

        time.sleep(1.5)
        shot = os.path.join(artifacts, "startup.png")
        run("import", "-window", "root", shot)
        check(os.path.isfile(shot), "screenshot taken: " + shot)
        # The side column (map list) and the log area are light widgets, the canvas is drawn.
        list_mean = region_mean(shot, x + w - 240, y + 140, 220, 200)
        log_mean = region_mean(shot, x + 20, y + h - 130, 400, 60)
        check(list_mean > 0.7, "map list shows (mean %.2f)" % list_mean)
        check(log_mean > 0.6, "log area shows (mean %.2f)" % log_mean)

        run("xdotool", "windowfocus", "--sync", wid)
        run("xdotool", "key", "Escape")
        dialogs = wait_for(lambda: [d for d in windows_titled(TITLE) if d != wid], 10)
        check(len(dialogs) == 1, "Esc brings up the exit confirmation")
        run("import", "-window", "root", os.path.join(artifacts, "confirm.png"))
        check(proc.poll() is None, "still running while the confirmation is open")
        run("xdotool", "key", "Return")
        try:
            code = proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "exit code 0 after OK (got %r)" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)
    print("artifacts in " + artifacts)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
