#!/usr/bin/python3
"""The launcher beside its floor: the floor program (bench/floor, a window with the launcher's
canvas and the campaign map and side panel on it, nothing else) and one or more builds of the
launcher on the demo folder, on an X server of their own with a real window manager (openbox),
one program at a time, taking turns and turning the order round every round. For each:

  first frame    seconds from process start to the first frame of the overlay (the launcher)
                 or of the two pictures (the floor), seen on the screen at a spot of the
                 campaign map; the launcher starts with its cache filled
  peak memory    VmHWM of the process 1.5 s after that frame (the start is over by then)
  CPU visible    the process's CPU time over --seconds while the window shows, in % of a core;
                 both draw one frame per tick of a 60 Hz timer
  CPU minimised  the same after the window manager has minimised the window

Prints every figure with what it measures and its goal, as the median of --rounds runs
(at least 3), and each launcher's ratios to the floor.

    bench/demo/bench-floor.py --floor FLOOR_PROGRAM --build BUILD [--build BUILD ...]
                              [--demo BUILD/demo] [--rounds 3] [--seconds 5] [--json FILE]

BUILD is a build folder holding brakmoor; the demo folder is that of the first build unless
given (`make demo` makes it)."""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness.display import Session, XScreen, spawn  # noqa: E402
from harness.pictures import mean_of_image  # noqa: E402
from measures import mean_colour, shows, status_field  # noqa: E402

VIRTUAL_W, VIRTUAL_H = 1536, 1024
# A spot of the campaign map that nothing else of the overlay covers (virtual units).
PROBE = (380, 480, 40, 40)
TICK_HZ = 60

# name: (what it measures, its goal)
FIGURES = {
    "first frame [s]": ("process start to the first overlay frame on the screen (floor: its first frame)",
                        "launcher within 2x the floor's"),
    "peak memory [MB]": ("VmHWM 1.5 s after the first frame", "launcher at most 190 MB"),
    "CPU visible [% core]": ("CPU of the process while the window shows, one frame per 60 Hz tick",
                             "reported against the floor's"),
    "CPU minimised [% core]": ("CPU of the process while the window manager has it minimised",
                               "launcher at most 2% of a core"),
}


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--floor", required=True)
    p.add_argument("--build", action="append", required=True)
    p.add_argument("--demo", default="")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--seconds", type=float, default=8.0)
    p.add_argument("--limit", type=float, default=60.0, help="seconds to wait for the first frame")
    p.add_argument("--json", default="")
    a = p.parse_args()
    a.rounds = max(3, a.rounds)
    a.demo = a.demo or os.path.join(a.build[0], "demo")
    return a




def cpu_seconds(pid):
    """User and system time of the whole process, threads that ended included."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


class Desktop:
    """Xvfb and a session bus (the e2e harness's), and openbox on them."""

    def __init__(self, folder):
        self.session = Session(folder)
        self.session.enter()
        self.display = self.session.display
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", ALSOFT_DRIVERS="null")
        self.wm = spawn(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while "window id" not in self.out("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            if time.time() > deadline:
                sys.exit("bench-floor: openbox did not start")
            time.sleep(0.1)
        self.screen = XScreen(self.display)

    def out(self, *args):
        return subprocess.run(args, capture_output=True, text=True, env=self.env, timeout=30).stdout

    def stop(self):
        self.wm.terminate()
        self.wm.wait(10)
        self.session.stop()

    def canvas_of(self, pid):
        """(left, top, width, height) of the canvas of a program, the one native child of its
        top-level window, or None before it is there."""
        wid = self.top_window(pid)
        if wid is None:
            return None
        for line in self.out("xwininfo", "-children", "-id", wid).splitlines():
            m = re.search(r"\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if m and int(m.group(1)) > 100:
                return int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2))
        return None

    def top_window(self, pid):
        found = self.out("xdotool", "search", "--all", "--pid", str(pid), "--name", ".").split()
        return found[0] if found else None

    def minimise(self, pid):
        wid = self.top_window(pid)
        if wid is None:
            return False
        subprocess.run(["xdotool", "windowminimize", wid], env=self.env, capture_output=True)
        deadline = time.time() + 10
        while time.time() < deadline:
            if "Iconic" in self.out("xprop", "-id", wid, "WM_STATE"):
                return True
            time.sleep(0.1)
        return False


def run_once(desk, label, argv, cwd, colours, opts):
    """The four figures of one run of a program."""
    splash, camp = colours
    start = time.monotonic()
    proc = spawn(argv, cwd=cwd, env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    at = None
    first = None
    try:
        while time.monotonic() - start < opts.limit and first is None and proc.poll() is None:
            if at is None:
                at = desk.canvas_of(proc.pid)
                if at is None:
                    time.sleep(0.005)
                    continue
                sx, sy = at[2] / VIRTUAL_W, at[3] / VIRTUAL_H
                box = (at[0] + int(PROBE[0] * sx), at[1] + int(PROBE[1] * sy), int(PROBE[2] * sx), int(PROBE[3] * sy))
            if shows(mean_colour(desk.screen, box), camp, splash):
                first = time.monotonic() - start
                break
            time.sleep(0.003)
        if first is None:
            sys.exit("bench-floor: %s showed no first frame within %.0f s" % (label, opts.limit))
        time.sleep(1.5)
        peak = status_field(proc.pid, "VmHWM") * 1024 / 1e6
        visible = cpu_share(proc.pid, opts.seconds)
        if not desk.minimise(proc.pid):
            sys.exit("bench-floor: the window manager did not minimise %s" % label)
        time.sleep(1.0)
        minimised = cpu_share(proc.pid, opts.seconds)
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait(10)
    return {"first frame [s]": first, "peak memory [MB]": peak, "CPU visible [% core]": visible,
            "CPU minimised [% core]": minimised}


def main():
    opts = parse()
    media = os.path.join(ROOT, "media", "image")
    for need in [opts.floor] + [os.path.join(b, "brakmoor") for b in opts.build] + [
            os.path.join(opts.demo, ".make-demo", "manifest.json")]:
        if not os.path.exists(need):
            sys.exit("bench-floor: %s is missing (build, then `make demo`)" % need)
    vx0, vy0 = PROBE[0], PROBE[1]
    vx1, vy1 = vx0 + PROBE[2], vy0 + PROBE[3]
    splash = mean_of_image(open(os.path.join(media, "brakmoor.jpg"), "rb").read(), "s.jpg",
                           (vx0 / VIRTUAL_W, vy0 / VIRTUAL_H, vx1 / VIRTUAL_W, vy1 / VIRTUAL_H))
    camp = mean_of_image(open(os.path.join(media, "camp_map.jpg"), "rb").read(), "c.jpg",
                         (vx0 / 1024, vy0 / 1024, vx1 / 1024, vy1 / 1024))
    tmp = tempfile.mkdtemp(prefix="bench-floor-")
    desk = Desktop(tmp)
    programs = [("floor", [os.path.abspath(opts.floor), media], tmp)]
    try:
        for i, build in enumerate(opts.build):
            folder = os.path.join(tmp, "game-%d" % i)
            shutil.copytree(opts.demo, folder)
            shutil.copy2(os.path.join(build, "brakmoor"), os.path.join(folder, "brakmoor"))
            programs.append(("launcher [%d]" % i, [os.path.join(folder, "brakmoor")], tmp))
        # One untimed start each fills the launchers' caches and the system's file cache.
        for label, argv, cwd in programs:
            run_once(desk, label, argv, cwd, (splash, camp), argparse.Namespace(limit=opts.limit, seconds=0.2))
        runs = {label: [] for label, _, _ in programs}
        for r in range(opts.rounds):
            for label, argv, cwd in (programs if r % 2 == 0 else list(reversed(programs))):
                print("bench-floor: round %d: %s" % (r + 1, label), file=sys.stderr, flush=True)
                runs[label].append(run_once(desk, label, argv, cwd, (splash, camp), opts))
    finally:
        desk.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    medians = {label: {k: statistics.median(run[k] for run in rows) for k in FIGURES} for label, rows in runs.items()}
    labels = [label for label, _, _ in programs]
    print("\nThe launcher beside its floor program, medians of %d runs; builds:" % opts.rounds)
    for i, b in enumerate(opts.build):
        print("  launcher [%d] = %s" % (i, os.path.abspath(b)))
    for name, (what, goal) in FIGURES.items():
        print("\n%s: %s.\n  goal: %s" % (name, what, goal))
        for label in labels:
            v = medians[label][name]
            line = "  %-14s %10.3f" % (label, v)
            if label != "floor" and medians["floor"][name]:
                line += "   %.2fx the floor's" % (v / medians["floor"][name])
            line += "   (runs: %s)" % ", ".join("%.3f" % run[name] for run in runs[label])
            print(line)
    if opts.json:
        with open(opts.json, "w") as f:
            json.dump({"builds": [os.path.abspath(b) for b in opts.build], "runs": runs, "medians": medians,
                       "figures": FIGURES}, f, indent=1)


if __name__ == "__main__":
    main()
