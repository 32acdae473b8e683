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

if os.environ.get("E2E_INNER") != "1":
    # The harness runs this script again inside its own X server and D-Bus session, with
    # its own arguments; the benchmark's options travel in the environment.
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
    os.environ["BENCH_ROUNDS"] = str(opts.rounds)
    sys.argv = [sys.argv[0], "--binary", os.path.abspath(binary), "--demo", os.path.abspath(demo), "--media",
                os.path.join(ROOT, "media")]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))

from e2e_harness import Game, Run, XScreen, mean_of_image  # noqa: E402


SCREEN_W, SCREEN_H = 1920, 1080


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


with Run("bench-demo") as run:
    screen = XScreen(run.display)
    manifest = run.manifest
    results = {}

    media = os.path.join(ROOT, "media", "image")
    splash_picture = open(os.path.join(media, "brakmoor.jpg"), "rb").read()
    camp_picture = open(os.path.join(media, "camp_map.jpg"), "rb").read()

    def timed_start(label, folder):
        """Seconds from process start to the first overlay frame, telling the frames apart by
        the colours that the splash and the campaign map have at one spot of the canvas."""
        game = Game(run, folder=folder)
        run.games.append(game)
        probe = (SCREEN_W // 2 - 340, SCREEN_H // 2 - 20, 40, 40)
        samples = []
        changed = 0.0
        start = time.monotonic()
        game.launch()
        deadline = start + 120
        while time.monotonic() < deadline:
            rgb = screen.grab(*probe)
            n = len(rgb) // 3
            samples.append((time.monotonic() - start, tuple(sum(rgb[c::3]) / n for c in range(3))))
            # Stop once the spot has kept one colour for two seconds after its last change
            # (the overlay's campaign map does not move there).
            if len(samples) > 1 and distance(samples[-1][1], samples[-2][1]) > 3:
                changed = samples[-1][0]
            if samples[-1][0] - changed > 2.0 and len(set(round(c[0]) for _, c in samples)) > 2:
                break
            time.sleep(0.003)
        game.attach()
        game.wait_ready()
        left, top, w, h = game.canvas_rect()
        vx0, vy0 = (probe[0] - left) * 1536 / w, (probe[1] - top) * 1024 / h
        vx1, vy1 = vx0 + probe[2] * 1536 / w, vy0 + probe[3] * 1024 / h
        splash = mean_of_image(splash_picture, "splash.jpg", (vx0 / 1536, vy0 / 1024, vx1 / 1536, vy1 / 1024))
        camp = mean_of_image(camp_picture, "camp.jpg", (vx0 / 1024, vy0 / 1024, vx1 / 1024, vy1 / 1024))
        # Each sample is taken for whichever of the two pictures it is nearer to.
        splash_at = next((t for t, c in samples if distance(c, splash) < min(15, distance(c, camp))), None)
        overlay_at = next((t for t, c in samples if distance(c, camp) < min(15, distance(c, splash))
                           and splash_at is not None and t > splash_at), None)
        result = [l for l in game.log_lines() if l.startswith("Result: ")]
        parse_ms = int(re.search(r"parsed in (\d+)ms", result[0]).group(1)) if result else -1
        run.check(splash_at is not None and overlay_at is not None, "%s: the splash, then the overlay (%d samples)"
                  % (label, len(samples)))
        if os.environ.get("BENCH_VERBOSE"):
            last = None
            for t, c in samples:
                if last is None or distance(c, last) > 3:
                    run.log("%.3f %s" % (t, tuple(round(v) for v in c)))
                    last = c
            run.log("splash %s, campaign map %s" % (tuple(round(v) for v in splash), tuple(round(v) for v in camp)))
        results.setdefault(label, []).append((overlay_at, splash_at, parse_ms))
        return game

    largest = sorted((m for m in manifest["maps"]), key=lambda m: -m["bsp_size"])[:3]
    for r in range(ROUNDS):
        folder = os.path.join(run.tmp, "game-%d" % r)
        game = timed_start("cold start (empty cache)", folder)
        game.stop()
        game = timed_start("warm start (cache filled)", folder)
        if r == 0:
            run.screenshot("first-overlay")
        for m in largest:
            before = len(game.log_lines())
            x, y, w, h = game.ui.extents(game.list_item(m["title"]))
            run.move(x + w / 2, y + h / 2)
            time.sleep(0.2)
            t0 = time.monotonic()
            run.xdo("mousedown", 1)  # the list selects on the press
            run.xdo("mouseup", 1)
            needle = "Map %s assembled in " % m["name"]
            line = None
            while line is None and time.monotonic() - t0 < 120:
                found = [l for l in game.log_lines()[before:] if needle in l]
                line = found[0] if found else None
                time.sleep(0.01)
            wall = time.monotonic() - t0
            run.require(line is not None, "the preview of %s is built" % m["name"])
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
