#!/usr/bin/python3
"""The window under no window manager and under openbox: the canvas gets the content size
less the log area (1199 x 799 on the 1920 x 1080 screen) whatever frame is added, the log
area begins right below it, and the overlay's pictures meet the canvas's edges: the campaign
map and the side panel reach its top and bottom rows, with no black band. Each window is kept
as a picture to look at."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import re
import shutil
import subprocess

from e2e_harness import APP_TITLE, Game, Run, colour_distance, mean_of_image
from harness.display import spawn

CANVAS = (1199, 799)


def descendants(run, wid):
    """(width, height, left, top) on the screen of every X window below wid."""
    tree = run.input.output("xwininfo", "-tree", "-id", wid)
    return [tuple(int(v) for v in m.groups())
            for m in re.finditer(r"^\s+0x[0-9a-f]+ .*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", tree,
                                 re.M)]


def frame_extents(run, wid):
    text = run.input.property(wid, "_NET_FRAME_EXTENTS")
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", text)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


with Run("window_frames") as run:
    media = run.args.media
    camp = open(os.path.join(media, "image", "camp_map.jpg"), "rb").read()
    side = open(os.path.join(media, "image", "camp_side.jpg"), "rb").read()
    manager = None
    for wm in ("none", "openbox"):
        if wm == "openbox":
            if not shutil.which("openbox"):
                run.check(False, "openbox is installed (scripts/install-deps installs it)")
                break
            log = open(os.path.join(run.tmp, "openbox.log"), "w")
            manager = spawn(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=run.display), stdout=log,
                            stderr=subprocess.STDOUT)
            log.close()
            run.require(run.wait_for(lambda: "window id #" in run.input.output("xprop", "-root",
                                                                                "_NET_SUPPORTING_WM_CHECK"),
                                     "openbox", 30), "openbox runs")
        game = Game(run, folder=os.path.join(run.tmp, "game-" + wm))
        run.games.append(game)
        game.start()
        game.wait_ready()
        wid = run.wait_for(lambda: run.input.windows_titled(APP_TITLE, game.proc.pid), "the main window", 30)[0]
        extents = frame_extents(run, wid)
        run.log("%s: frame extents (left, right, top, bottom) %s" % (wm, extents))
        if wm == "openbox":
            run.check(extents[2] > 0, "openbox frames the window (extents %s)" % (extents,))

        canvases = [d for d in descendants(run, wid) if d[:2] == CANVAS]
        run.check(bool(canvases), "%s: a canvas of %dx%d (windows below the main one: %s)"
                  % (wm, CANVAS[0], CANVAS[1], sorted(set(d[:2] for d in descendants(run, wid)))))
        if not canvases:
            game.stop()
            continue
        _, _, left, top = canvases[-1]
        lx, ly, lw, lh = game.ui.extents(game.log_area())
        run.check((lx, ly) == (left, top + CANVAS[1]), "%s: the log area begins right below the canvas (%d,%d; "
                  "canvas at %d,%d)" % (wm, lx, ly, left, top))
        run.check(lw == CANVAS[0] + 256, "%s: the log area is %d wide (want %d)" % (wm, lw, CANVAS[0] + 256))

        # The campaign map spans virtual 0..1024 of 1536 across and the whole height; the side
        # panel the rest. Their first and last rows are those of the canvas.
        split = CANVAS[0] * 1024 / 1536
        edges = []
        for name, data, x0, x1, fx0, fx1 in (("campaign map", camp, 40, split - 260, 40 / split, 1 - 260 / split),
                                             ("side panel", side, split + 220, CANVAS[0] - 20,
                                              220 / (CANVAS[0] - split), 1 - 20 / (CANVAS[0] - split))):
            for edge, y0, y1, fy0, fy1 in (("top", 0, 4, 0, 4 / CANVAS[1]),
                                           ("bottom", CANVAS[1] - 4, CANVAS[1], 1 - 4 / CANVAS[1], 1)):
                want = mean_of_image(data, name.replace(" ", "_") + ".jpg", (fx0, fy0, fx1, fy1))
                edges.append((name, edge, (left + x0, top + y0, left + x1, top + y1), want))
        # A loaded machine may show the window a while before its first frame is drawn.
        shot = run.screenshot_when("window-" + wm, lambda s: all(colour_distance(s.mean(r), w) < 24
                                                                 for _, _, r, w in edges), timeout=15)
        for name, edge, rect, want in edges:
            seen = shot.mean(rect)
            run.check(colour_distance(seen, want) < 24, "%s: the %s's %s rows at the canvas's %s edge (%s, "
                      "picture %s)" % (wm, name, edge, edge, tuple(round(v) for v in seen),
                                       tuple(round(v) for v in want)))
        game.stop()
    if manager is not None:
        manager.terminate()
        manager.wait(10)
