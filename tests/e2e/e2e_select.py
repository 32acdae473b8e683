#!/usr/bin/python3
"""Browsing: clicking list entries changes the preview, the levelshot, the command map and
the bot count the catalogue keeps for the map; every kind of levelshot of the demo folder
(JPEG, 24-bit TGA, 8-bit grey TGA, none) reaches the tile; hovering the command map
enlarges it; the preview enlarges on a click and changes its render mode on right clicks;
Space stops and restarts the orbit."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import time

from e2e_harness import Run, colour_distance, mean_of_image

# The part of a 256 x 256 tile that no pin covers, as fractions of the picture.
TILE_PART = (16 / 256, 78 / 256, 240 / 256, 238 / 256)


def tile_mean(game, shot, left):
    return shot.mean(game.virtual_rect(left + 16, 110, 224, 160))


with Run("select") as run:
    game = run.start_game()
    game.wait_ready()
    nopic = open(os.path.join(run.args.media, "image", "nopic.jpg"), "rb").read()

    def select(name):
        info = game.map_info(name)
        before = len(game.log_lines())
        game.click_control(game.list_item(info["title"]))
        game.wait_log("Map %s assembled in " % name, 60, after=before)
        time.sleep(0.6)  # a few frames, so that the new textures are on the sprites
        run.check(game.selected_title() == info["title"], "%s is selected" % name)
        return info, before

    def check_tile(name, stem, left, shot, what):
        member = game.archive_member(name, stem)
        if member is None:
            want = mean_of_image(nopic, "nopic.jpg", TILE_PART)
        else:
            want = mean_of_image(member[1], member[0], TILE_PART)
        seen = tile_mean(game, shot, left)
        run.check(colour_distance(seen, want) < 26, "%s of %s on its tile (%s, picture %s)" % (what, name, seen, want))
        return seen

    previous = None
    for name in ("am_lavactf", "aggressor", "am_lavaarena", "oa_ctf4ish", "ps37ctf2"):
        info, before = select(name)
        lines = game.log_lines()[before:]
        shot = run.screenshot("selected-" + name)
        if previous is not None:
            for what, box in (("title and file name", (1040, 18, 470, 90)), ("briefing", (1082, 132, 410, 120))):
                d = previous.difference(shot, game.virtual_rect(*box))
                run.check(d > 0.3, "the overlay's %s follows the map (difference %.2f)" % (what, d))
        previous = shot
        seen = check_tile(name, name, 32, shot, "levelshot (%s)" % info["levelshot"])
        check_tile(name, name + "_cc", 732, shot, "command map (%s)" % info["commandmap"])
        if info["levelshot"] == "grey":
            run.check(max(seen) - min(seen) < 6, "the 8-bit grey levelshot stays grey (%s)" % (seen,))
        warning = "Warning! No Levelshot found: " + name
        run.check((warning in lines) == (info["levelshot"] == "none"),
                  "the missing-levelshot warning appears exactly when the archive has none")
        run.check(game.bot_label() == " %d Bots" % info["bots"], "bot label of %s: %r" % (name, game.bot_label()))
        run.check(game.bot_slider() == info["bots"] // 8 - 1, "bot slider of %s at %s" % (name, game.bot_slider()))
        # A cache copy is the map's own picture: none is written for the placeholder.
        for suffix, kind in ((".png", info["levelshot"]), ("_cc.png", info["commandmap"])):
            run.check(os.path.exists(game.path("temp", name + suffix)) == (kind != "none"),
                      "temp/%s%s written exactly when the archive has that picture" % (name, suffix))
        run.check(game.status_text().startswith("Map %s assembled in " % name), "status bar names the new preview")

    # Hovering the command map enlarges it over the campaign map.
    info, _ = select("am_lavactf")
    member = game.archive_member("am_lavactf", "am_lavactf_cc")
    run.move(*game.virtual_to_screen(860, 160))
    time.sleep(0.5)
    run.move(*game.virtual_to_screen(862, 162))
    time.sleep(0.5)
    big = run.screenshot("commandmap-enlarged")
    seen = big.mean(game.virtual_rect(200, 500, 600, 300))
    want = mean_of_image(member[1], member[0], ((200 - 32) / 956, (500 - 32) / 956, (800 - 32) / 956,
                                                  (800 - 32) / 956))
    run.check(colour_distance(seen, want) < 26, "the enlarged command map covers the campaign map (%s, %s)"
              % (seen, want))
    run.move(*game.virtual_to_screen(1300, 500))
    time.sleep(0.6)
    small = run.screenshot("commandmap-small")
    camp = open(os.path.join(run.args.media, "image", "camp_map.jpg"), "rb").read()
    seen = small.mean(game.virtual_rect(320, 330, 380, 360))
    run.check(colour_distance(seen, mean_of_image(camp, "camp_map.jpg", (320 / 1024, 330 / 1024, 700 / 1024,
                                                                         690 / 1024))) < 20,
              "the command map shrinks when the pointer leaves it (%s)" % (seen,))

    # The preview tile: a click enlarges it, right clicks cycle the render mode, a click returns.
    left, top, w, h = game.canvas_rect()
    canvas = (left + 2, top + 2, left + w - 2, top + h - 2)
    run.move(*game.virtual_to_screen(860, 850))
    time.sleep(0.4)
    run.click(*game.virtual_to_screen(861, 851))
    time.sleep(0.8)
    modes = [run.screenshot("preview-enlarged-mode2")]
    overlay_side = small.mean(game.virtual_rect(1100, 420, 380, 260))
    seen = modes[0].mean(game.virtual_rect(1100, 420, 380, 260))
    run.check(colour_distance(seen, overlay_side) > 30, "the enlarged preview covers the side panel (%s)" % (seen,))
    for label in ("preview-enlarged-mode0", "preview-enlarged-mode1"):
        run.click(*game.virtual_to_screen(500, 500), button=3)
        time.sleep(0.8)
        modes.append(run.screenshot(label))
    middle = game.virtual_rect(100, 150, 900, 800)
    for i in range(3):
        for j in range(i + 1, 3):
            d = modes[i].difference(modes[j], middle)
            run.check(d > 1.0, "render modes %d and %d look different (difference %.2f)" % (i, j, d))
    run.click(*game.virtual_to_screen(500, 500), button=3)  # back to the ghost mode
    time.sleep(0.4)
    run.click(*game.virtual_to_screen(500, 500))
    time.sleep(0.8)
    back = run.screenshot("preview-back-on-tile")
    seen = back.mean(game.virtual_rect(1100, 420, 380, 260))
    run.check(colour_distance(seen, overlay_side) < 12, "a click puts the preview back on its tile (%s)" % (seen,))

    # Space stops the orbit and starts it again.
    tile = game.virtual_rect(740, 730, 240, 240)
    run.move(*game.virtual_to_screen(1300, 500))
    run.press("space")
    time.sleep(0.6)
    a = run.screenshot("orbit-stopped-a")
    time.sleep(0.8)
    b = run.screenshot("orbit-stopped-b")
    run.check(a.difference(b, tile) < 0.3, "Space stops the orbit (difference %.2f)" % a.difference(b, tile))
    run.press("space")
    time.sleep(0.6)
    c = run.screenshot("orbit-again")
    run.check(b.difference(c, tile) > 0.5, "Space starts it again (difference %.2f)" % b.difference(c, tile))
