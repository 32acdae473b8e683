#!/usr/bin/python3
"""Peak memory and warm start of two builds of the launcher, side by side in one run, on the
demo folder and on large folders made from it (bench/demo/many_maps.py):
  - the peak memory of the process once the overlay shows (VmHWM), and from it the growth a
    map: (peak on the largest folder - peak on the demo) / (its maps - the demo's), and the
    same between the two largest folders;
  - the warm start (cache filled): from process start to the first frame of the overlay, and
    its ratio on the largest folder against the demo.
The two builds take turns in every round, on the same folder copies, so that the noise of a
shared machine falls on both alike; medians of --rounds.

    bench/demo/bench-many.py [--build build] [--against OTHER_BUILD] [--demo build/demo]
                             [--counts 1000,10000] [--rounds 3] [--limit 300]

Goals: at most 1 KiB of peak memory a map, the warm start on 10,000 maps within 2.0x the
demo's. --against "" measures one build alone."""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
p.add_argument("--build", default=os.path.join(ROOT, "build"))
p.add_argument("--against", default="", help="a second build to measure in the same run")
p.add_argument("--demo", default="")
p.add_argument("--counts", default="1000,10000")
p.add_argument("--rounds", type=int, default=3)
p.add_argument("--limit", type=float, default=300, help="seconds to wait for the overlay")
opts = p.parse_args()
demo = os.path.abspath(opts.demo or os.path.join(opts.build, "demo"))
builds = [("this build", os.path.abspath(os.path.join(opts.build, "brakmoor")))]
if opts.against:
    builds.append(("against", os.path.abspath(os.path.join(opts.against, "brakmoor"))))
for _, binary in builds:
    if not os.path.exists(binary):
        sys.exit("bench-many: %s is missing" % binary)
if not os.path.exists(os.path.join(demo, ".make-demo", "manifest.json")):
    sys.exit("bench-many: %s is no demo folder (run `make demo` first)" % demo)

import many_maps  # noqa: E402

counts = [int(c) for c in opts.counts.split(",") if c]
folders = [("demo", demo, None)]
for c in counts:
    folders.append(("{:,} maps".format(c), many_maps.make(demo, os.path.join(os.path.dirname(demo), "demo-%d" % c), c),
                    c))
os.environ.setdefault("E2E_DEADLINE", str(int(len(folders) * opts.rounds * len(builds) * (opts.limit + 60) + 1800)))
sys.argv = [sys.argv[0], "--binary", builds[0][1], "--demo", demo, "--media", os.path.join(ROOT, "media")]

from e2e_harness import Game, Run, XScreen, mean_of_image  # noqa: E402
from measures import mean_colour, shows, status_field as memory_kib  # noqa: E402

SCREEN_W, SCREEN_H = 1920, 1080




def archive_count(folder):
    return sum(1 for _, _, files in os.walk(os.path.join(folder, "maps")) for f in files if f.endswith(".pk3"))


with Run("bench-many") as run:
    screen = XScreen(run.display)
    media = os.path.join(ROOT, "media", "image")
    splash_picture = open(os.path.join(media, "brakmoor.jpg"), "rb").read()
    camp_picture = open(os.path.join(media, "camp_map.jpg"), "rb").read()
    probe = (SCREEN_W // 2 - 340, SCREEN_H // 2 - 20, 40, 40)
    starts = {}  # (build, folder): [s]
    peaks = {}  # (build, folder): [KiB]

    def wait_scanned(game):
        return run.wait_for(lambda: (lambda t: t if t.startswith("Result: ") else None)(game.status_text()),
                            "the scan's result line", opts.limit, 0.1)

    def use(game, binary):
        shutil.copy2(binary, os.path.join(game.folder, "brakmoor"))

    def timed_start(game, colours):
        splash, camp = colours
        splash_at = overlay_at = None
        start = time.monotonic()
        game.launch()
        while time.monotonic() - start < opts.limit and overlay_at is None:
            c = mean_colour(screen, probe)
            t = time.monotonic() - start
            if splash_at is None and shows(c, splash, camp):
                splash_at = t
            elif splash_at is not None and shows(c, camp, splash):
                overlay_at = t
            if game.proc.poll() is not None:
                break
            time.sleep(0.003)
        run.require(overlay_at is not None, "the overlay within %.0f s" % opts.limit)
        peak = memory_kib(game.proc.pid, "VmHWM")
        game.stop()
        return overlay_at, peak

    maps = {}
    for label, source, _count in folders:
        folder = os.path.join(run.tmp, "game-" + label.replace(",", "").replace(" ", "-"))
        run.args.demo = source
        game = Game(run, folder=folder)
        run.games.append(game)
        # The first start of each build, untimed, fills the cache and tells where its window
        # is: builds may place and size it differently.
        shutil.copytree(source, folder, symlinks=False)
        colours = {}
        for name, binary in builds:
            use(game, binary)
            game.launch()
            game.attach()
            wait_scanned(game)
            left, top, w, h = game.canvas_rect()
            vx0, vy0 = (probe[0] - left) * 1536 / w, (probe[1] - top) * 1024 / h
            vx1, vy1 = vx0 + probe[2] * 1536 / w, vy0 + probe[3] * 1024 / h
            colours[name] = (mean_of_image(splash_picture, "splash.jpg", (vx0 / 1536, vy0 / 1024, vx1 / 1536, vy1 / 1024)),
                             mean_of_image(camp_picture, "camp.jpg", (vx0 / 1024, vy0 / 1024, vx1 / 1024, vy1 / 1024)))
            game.stop()
        maps[label] = archive_count(folder)
        for r in range(opts.rounds):
            order = builds if r % 2 == 0 else list(reversed(builds))
            for name, binary in order:
                use(game, binary)
                s, peak = timed_start(game, colours[name])
                starts.setdefault((name, label), []).append(s)
                peaks.setdefault((name, label), []).append(peak)
                run.log("%s, %s: warm start %.3f s, VmHWM %.1f MiB" % (name, label, s, peak / 1024))
        shutil.rmtree(folder, ignore_errors=True)

    print("\n%-14s %-14s %8s %16s %16s" % ("build", "folder", "archives", "warm start [s]", "VmHWM [MiB]"))
    for name, _ in builds:
        for label, _, _ in folders:
            print("%-14s %-14s %8d %16.3f %16.1f" % (name, label, maps[label],
                                                    statistics.median(starts[(name, label)]),
                                                    statistics.median(peaks[(name, label)]) / 1024))
    big = folders[-1][0]
    print("\nper build: peak growth a map [KiB] (goal <= 1.0), warm start %s vs demo (goal <= 2.0x)" % big)
    for name, _ in builds:
        peak = {label: statistics.median(peaks[(name, label)]) for label, _, _ in folders}
        slope = (peak[big] - peak["demo"]) / (maps[big] - maps["demo"])
        line = "%-14s slope demo..%s %.3f KiB" % (name, big, slope)
        if len(folders) > 2:
            mid = folders[-2][0]
            line += ", %s..%s %.3f KiB" % (mid, big, (peak[big] - peak[mid]) / (maps[big] - maps[mid]))
        ratio = statistics.median(starts[(name, big)]) / statistics.median(starts[(name, "demo")])
        print(line + ", warm start ratio %.2fx" % ratio)
