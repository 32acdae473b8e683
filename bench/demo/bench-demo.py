#!/usr/bin/python3
"""Times the launcher on the demo folder, on an X server of its own:
  - from process start to the first frame of the overlay (the campaign map replaces the
    splash on the canvas), with an empty cache folder and again with a filled one;
  - for the three largest maps, from the click on the list entry to the preview being built
    (its "Map <name> assembled in <n>ms" log line, read through AT-SPI), with the time the
    launcher itself reports.

    bench/demo/bench-demo.py [--build build] [--demo build/demo] [--rounds 3]

Needs the program built and the demo folder made (`make demo` does both)."""

import argparse
import ctypes
import os
import re
import shutil
import statistics
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
p.add_argument("--build", default=os.path.join(ROOT, "build"))
p.add_argument("--demo", default="")
p.add_argument("--rounds", type=int, default=3)
opts = p.parse_args()
demo = opts.demo or os.path.join(opts.build, "demo")
binary = os.path.join(opts.build, "brakmoor")
for need in (binary, os.path.join(demo, ".make-demo", "manifest.json")):
    if not os.path.exists(need):
        sys.exit("bench-demo: %s is missing (run `make demo` first)" % need)
sys.argv = [sys.argv[0], "--binary", binary, "--demo", demo, "--media", os.path.join(ROOT, "media")]

from e2e_harness import Game, Run  # noqa: E402


class Pixels:
    """Reads a few pixels of the root window straight from the X server: fast enough to
    catch the frame in which the canvas changes."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def mean(self, x, y, w, h, step=4):
        img = self.x.XGetImage(self.dpy, self.root, int(x), int(y), int(w), int(h), 0xFFFFFFFF, 2)
        if not img:
            return (0, 0, 0)
        total = [0, 0, 0]
        n = 0
        for j in range(0, int(h), step):
            for i in range(0, int(w), step):
                v = self.x.XGetPixel(img, i, j)
                total[0] += (v >> 16) & 255
                total[1] += (v >> 8) & 255
                total[2] += v & 255
                n += 1
        self.x.XDestroyImage(img)
        return tuple(t / n for t in total)


SCREEN_W, SCREEN_H = 1920, 1080


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


with Run("bench-demo") as run:
    pixels = Pixels(run.display)
    manifest = run.manifest
    results = {}

    def timed_start(label, folder):
        """Seconds from process start to the first overlay frame, and the launcher's own
        parse time."""
        game = Game(run, folder=folder)
        run.games.append(game)
        # The canvas centre lies near the screen centre whatever the window frame adds.
        probe = (SCREEN_W // 2 - 340, SCREEN_H // 2 - 20, 40, 40)
        start = time.monotonic()
        game.launch()
        splash_seen = None
        first_frame = None
        baseline = pixels.mean(*probe)
        deadline = start + 180
        while time.monotonic() < deadline and first_frame is None:
            now = pixels.mean(*probe)
            t = time.monotonic() - start
            if splash_seen is None:
                if distance(now, baseline) > 20:
                    splash_seen = (t, now)
            elif distance(now, splash_seen[1]) > 20:
                first_frame = t
            time.sleep(0.002)
        game.attach()
        game.wait_ready()
        result = [l for l in game.log_lines() if l.startswith("Result: ")]
        parse_ms = int(re.search(r"parsed in (\d+)ms", result[0]).group(1)) if result else -1
        run.check(first_frame is not None, "%s: the overlay replaced the splash" % label)
        results.setdefault(label, []).append((first_frame, splash_seen[0] if splash_seen else None, parse_ms))
        return game

    largest = sorted((m for m in manifest["maps"]), key=lambda m: -m["bsp_size"])[:3]
    for r in range(opts.rounds):
        folder = os.path.join(run.tmp, "game-%d" % r)
        game = timed_start("cold start (empty cache)", folder)
        game.stop()
        game = timed_start("warm start (cache filled)", folder)
        if r == 0:
            run.screenshot("first-overlay")
        for m in largest:
            before = len(game.log_lines())
            item = game.list_item(m["title"])
            t0 = time.monotonic()
            game.click_control(item)
            line = game.wait_log("Map %s assembled in " % m["name"], 120, after=before)[0]
            wall = time.monotonic() - t0
            ms = int(re.search(r"assembled in (\d+)ms", line).group(1))
            tris = re.search(r"Map has (\S+) and (\S+) Vertices", line)
            results.setdefault("select %s (%s triangles)" % (m["name"], tris.group(1) if tris else "?"),
                               []).append((wall, None, ms))
        game.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print("\n%-48s %12s %12s %14s" % ("measure", "median s", "best s", "launcher ms"))
    for label, rows in results.items():
        walls = [w for w, _, _ in rows if w is not None]
        own = [o for _, _, o in rows if o is not None and o >= 0]
        print("%-48s %12.3f %12.3f %14s" % (label, statistics.median(walls) if walls else float("nan"),
                                             min(walls) if walls else float("nan"),
                                             "%d" % statistics.median(own) if own else "-"))
    splash = [s for rows in results.values() for _, s, _ in rows if s is not None]
    if splash:
        print("%-48s %12.3f" % ("process start to splash", statistics.median(splash)))
