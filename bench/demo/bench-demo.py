#!/usr/bin/python3
"""Times the launcher on the demo folder and on a folder of 1,000 map archives made from it
(bench/demo/many_maps.py), on an X server of its own:
  - from process start to the first frame of the overlay (the campaign map replaces the
    splash on the canvas), with an empty cache folder and again with a filled one, waiting
    up to --limit seconds for it;
  - the peak memory of the process when the start is over (VmHWM);
  - on the demo, for the three largest maps, from the click on the list entry to the preview
    being built (its "Map <name> assembled in <n>ms" log line, read through AT-SPI), with the
    time the launcher itself reports;
  - on the large folder, the memory in use (VmRSS) before and after --selections selections
    of different maps, made with the Down key in the focused map list.

    bench/demo/bench-demo.py [--build build] [--demo build/demo] [--many build/demo-1000]
                             [--count 1000] [--rounds 3] [--selections 100] [--limit 600]

--many "" leaves the large folder out; it is made when missing or stale. Needs the program
built and the demo folder made (`make demo` does both)."""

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

p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
p.add_argument("--build", default=os.path.join(ROOT, "build"))
p.add_argument("--demo", default="")
p.add_argument("--many", default=None, help="the folder of COUNT archives (default BUILD/demo-COUNT)")
p.add_argument("--count", type=int, default=1000, help="archives in the large folder")
p.add_argument("--rounds", type=int, default=3)
p.add_argument("--selections", type=int, default=100)
p.add_argument("--limit", type=float, default=600, help="seconds to wait for the overlay")
p.add_argument("--json", default="", help="also write the figures to this file")
opts = p.parse_args()
demo = opts.demo or os.path.join(opts.build, "demo")
binary = os.path.join(opts.build, "brakmoor")
for need in (binary, os.path.join(demo, ".make-demo", "manifest.json")):
    if not os.path.exists(need):
        sys.exit("bench-demo: %s is missing (run `make demo` first)" % need)
many = os.path.join(opts.build, "demo-%d" % opts.count) if opts.many is None else opts.many
if many:
    sys.path.insert(0, HERE)
    import many_maps
    many = many_maps.make(demo, many, opts.count)
# The whole run, for the harness's own stop: starts on the large folder take long.
os.environ.setdefault("E2E_DEADLINE", str(int(opts.rounds * (4 * opts.limit + 600) + 1200)))
# The harness reads its own options from the command line.
sys.argv = [sys.argv[0], "--binary", os.path.abspath(binary), "--demo", os.path.abspath(demo), "--media",
            os.path.join(ROOT, "media")]
ROUNDS = opts.rounds
MANY = os.path.abspath(many) if many else ""
SELECTIONS = opts.selections
LIMIT = opts.limit
JSON = os.path.abspath(opts.json) if opts.json else ""

import json  # noqa: E402

from e2e_harness import Game, Run, XScreen, mean_of_image  # noqa: E402
from measures import distance, mean_colour, shows, status_field as memory_kib  # noqa: E402


SCREEN_W, SCREEN_H = 1920, 1080




with Run("bench-demo") as run:
    screen = XScreen(run.display)
    results = {}  # label: [(seconds, seconds to the splash, the launcher's own ms)]
    memory = {}  # label: [MiB]

    media = os.path.join(ROOT, "media", "image")
    splash_picture = open(os.path.join(media, "brakmoor.jpg"), "rb").read()
    camp_picture = open(os.path.join(media, "camp_map.jpg"), "rb").read()
    probe = (SCREEN_W // 2 - 340, SCREEN_H // 2 - 20, 40, 40)

    def expected_colours(game):
        """The colours that the splash and the campaign map give the probe spot of the canvas."""
        left, top, w, h = game.canvas_rect()
        vx0, vy0 = (probe[0] - left) * 1536 / w, (probe[1] - top) * 1024 / h
        vx1, vy1 = vx0 + probe[2] * 1536 / w, vy0 + probe[3] * 1024 / h
        splash = mean_of_image(splash_picture, "splash.jpg", (vx0 / 1536, vy0 / 1024, vx1 / 1536, vy1 / 1024))
        camp = mean_of_image(camp_picture, "camp.jpg", (vx0 / 1024, vy0 / 1024, vx1 / 1024, vy1 / 1024))
        return splash, camp

    def wait_scanned(game):
        """Waits for the scan's result line in the status bar (cheaper to read than a log of
        thousands of lines) and gives the window the focus; returns the line."""
        line = run.wait_for(lambda: (lambda t: t if t.startswith("Result: ") else None)(game.status_text()),
                            "the scan's result line", LIMIT, 0.1)
        game.focus()
        time.sleep(0.5)
        return line

    def prepared(source, folder):
        """A game folder copied from source, started once untimed (the window's place on the
        screen is then known); returns the probe colours."""
        run.args.demo = source
        game = Game(run, folder=folder)
        run.games.append(game)
        game.start()
        wait_scanned(game)
        colours = expected_colours(game)
        game.stop()
        return colours

    def timed_start(label, folder, colours):
        """Seconds from process start to the first overlay frame, telling the frames apart by
        the colours that the splash and the campaign map have at one spot of the canvas. The
        scan of a large folder keeps the splash up for long, so the wait ends only at the
        overlay or after LIMIT seconds."""
        splash, camp = colours
        game = Game(run, folder=folder)
        run.games.append(game)
        samples = []
        splash_at = overlay_at = None
        start = time.monotonic()
        game.launch()  # the folder is there already: no copying in the figure
        while time.monotonic() - start < LIMIT and overlay_at is None:
            c = mean_colour(screen, probe)
            t = time.monotonic() - start
            if not samples or distance(c, samples[-1][1]) > 3:
                samples.append((t, c))
            # Each sample is taken for whichever of the two pictures it is nearer to.
            if splash_at is None and shows(c, splash, camp):
                splash_at = t
            elif splash_at is not None and shows(c, camp, splash):
                overlay_at = t
            if game.proc.poll() is not None:
                break
            time.sleep(0.003)
        run.check(splash_at is not None and overlay_at is not None, "%s: the splash, then the overlay within %.0f s"
                  % (label, LIMIT))
        # The start is over once the overlay shows; read before the questions through AT-SPI,
        # which make the toolkit build objects of its own for what it is asked about.
        peak = memory_kib(game.proc.pid, "VmHWM")
        game.attach()
        status = wait_scanned(game)
        found = re.search(r"parsed in (\d+)ms", status)
        parse_ms = int(found.group(1)) if found else -1
        if os.environ.get("BENCH_VERBOSE"):
            for t, c in samples:
                run.log("%.3f %s" % (t, tuple(round(v) for v in c)))
            run.log("splash %s, campaign map %s; status %r" % (tuple(round(v) for v in splash),
                                                              tuple(round(v) for v in camp), status))
        results.setdefault(label, []).append((overlay_at, splash_at, parse_ms))
        memory.setdefault(label + ": VmHWM at start", []).append(peak / 1024)
        return game

    def empty_cache(folder):
        temp = os.path.join(folder, "temp")
        if os.path.isdir(temp):
            for name in os.listdir(temp):
                path = os.path.join(temp, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    def select_largest(game, manifest):
        largest = sorted((m for m in manifest["maps"]), key=lambda m: -m["bsp_size"])[:3]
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

    def select_many(game, label):
        """SELECTIONS selections of different maps, one Down key each, each waited for until
        the map's preview is built (or reported as not buildable) in the status bar."""
        rss_before = memory_kib(game.proc.pid, "VmRSS")
        names = set()
        last = game.status_text()
        took = []
        for i in range(SELECTIONS):
            t0 = time.monotonic()
            run.press("Down", 0.03)

            def built():
                text = game.status_text()
                return text if text != last and (" assembled in " in text or "geometry" in text) else None
            last = run.wait_for(built, "selection %d to be built" % (i + 1), 120, 0.02)
            took.append(time.monotonic() - t0)
            m = re.search(r"Map (\S+) assembled in ", last)
            names.add(m.group(1) if m else last)
        run.check(len(names) == SELECTIONS, "%s: %d selections of different maps" % (label, SELECTIONS))
        rss_after = memory_kib(game.proc.pid, "VmRSS")
        peak = memory_kib(game.proc.pid, "VmHWM")
        memory.setdefault("%s: VmRSS before %d selections" % (label, SELECTIONS), []).append(rss_before / 1024)
        memory.setdefault("%s: VmRSS after %d selections" % (label, SELECTIONS), []).append(rss_after / 1024)
        memory.setdefault("%s: VmHWM after %d selections" % (label, SELECTIONS), []).append(peak / 1024)
        results.setdefault("%s: one selection (Down to preview built)" % label, []).append(
            (statistics.median(took), None, None))

    folders = [("demo", run.args.demo)]
    if MANY:
        folders.append(("{:,} maps".format(opts.count), MANY))
    demo_manifest = run.manifest
    for label, source in folders:
        folder = os.path.join(run.tmp, "game-" + label.replace(",", "").replace(" ", "-"))
        colours = prepared(source, folder)
        for r in range(ROUNDS):
            empty_cache(folder)
            game = timed_start("%s: cold start (empty cache)" % label, folder, colours)
            game.stop()
            game = timed_start("%s: warm start (cache filled)" % label, folder, colours)
            if r == 0:
                run.screenshot("first-overlay-" + label.replace(",", "").replace(" ", "-"))
            if label == "demo":
                select_largest(game, demo_manifest)
            elif r == 0:
                select_many(game, label)
            game.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print("\n%-60s %12s %12s %14s" % ("measure", "median s", "best s", "launcher ms"))
    for label, rows in results.items():
        walls = [w for w, _, _ in rows if w is not None]
        own = [o for _, _, o in rows if o is not None and o >= 0]
        print("%-60s %12.3f %12.3f %14s" % (label, statistics.median(walls) if walls else float("nan"),
                                             min(walls) if walls else float("nan"),
                                             "%d" % statistics.median(own) if own else "-"))
    for label, _ in folders:
        splash = [s for name, rows in results.items() if name.startswith(label + ":") for _, s, _ in rows
                  if s is not None]
        if splash:
            print("%-60s %12.3f" % ("%s: process start to splash" % label, statistics.median(splash)))
    print("\n%-60s %12s %12s" % ("memory", "median MiB", "max MiB"))
    for label, values in memory.items():
        print("%-60s %12.1f %12.1f" % (label, statistics.median(values), max(values)))
    if JSON:
        with open(JSON, "w") as f:
            json.dump({"times": results, "memory": memory}, f, indent=1)
