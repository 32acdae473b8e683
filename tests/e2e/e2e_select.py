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
        run.check(run.holds(lambda: game.selected_title() == info["title"], "the selection", 10),
                  "%s is selected" % name)
        return info, before

    def tile_picture(name, stem):
        member = game.archive_member(name, stem)
        if member is None:
            return mean_of_image(nopic, "nopic.jpg", TILE_PART)
        return mean_of_image(member[1], member[0], TILE_PART)

    def check_tile(name, want, left, shot, what):
        seen = tile_mean(game, shot, left)
        run.check(colour_distance(seen, want) < 26, "%s of %s on its tile (%s, picture %s)" % (what, name, seen, want))
        return seen

    previous = None
    for name in ("am_lavactf", "aggressor", "am_lavaarena", "oa_ctf4ish", "ps37ctf2"):
        info, before = select(name)
        lines = game.log_lines()[before:]
        levelshot, commandmap = tile_picture(name, name), tile_picture(name, name + "_cc")
        # The new textures reach the sprites a few frames after the preview is built.
        shot = run.screenshot_when("selected-" + name, lambda s: colour_distance(tile_mean(game, s, 32), levelshot) < 26
                                   and colour_distance(tile_mean(game, s, 732), commandmap) < 26)
        if previous is not None:
            for what, box in (("title and file name", (1040, 18, 470, 90)), ("briefing", (1082, 132, 410, 120))):
                d = previous.difference(shot, game.virtual_rect(*box))
                run.check(d > 0.3, "the overlay's %s follows the map (difference %.2f)" % (what, d))
        previous = shot
        seen = check_tile(name, levelshot, 32, shot, "levelshot (%s)" % info["levelshot"])
        check_tile(name, commandmap, 732, shot, "command map (%s)" % info["commandmap"])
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
    want = mean_of_image(member[1], member[0], ((200 - 32) / 956, (500 - 32) / 956, (800 - 32) / 956,
                                                  (800 - 32) / 956))
    big = run.screenshot_when("commandmap-enlarged",
                              lambda s: colour_distance(s.mean(game.virtual_rect(200, 500, 600, 300)), want) < 26)
    seen = big.mean(game.virtual_rect(200, 500, 600, 300))
    run.check(colour_distance(seen, want) < 26, "the enlarged command map covers the campaign map (%s, %s)"
              % (seen, want))
    run.move(*game.virtual_to_screen(1300, 500))
    camp = open(os.path.join(run.args.media, "image", "camp_map.jpg"), "rb").read()
    want = mean_of_image(camp, "camp_map.jpg", (320 / 1024, 330 / 1024, 700 / 1024, 690 / 1024))
    small = run.screenshot_when("commandmap-small",
                                lambda s: colour_distance(s.mean(game.virtual_rect(320, 330, 380, 360)), want) < 20)
    seen = small.mean(game.virtual_rect(320, 330, 380, 360))
    run.check(colour_distance(seen, want) < 20, "the command map shrinks when the pointer leaves it (%s)" % (seen,))

    # The preview tile: a click enlarges it, right clicks cycle the render mode, a click returns.
    left, top, w, h = game.canvas_rect()
    canvas = (left + 2, top + 2, left + w - 2, top + h - 2)
    run.move(*game.virtual_to_screen(860, 850))
    time.sleep(0.4)
    run.click(*game.virtual_to_screen(861, 851))
    side = game.virtual_rect(1100, 420, 380, 260)
    overlay_side = small.mean(side)
    modes = [run.screenshot_when("preview-enlarged-mode2", lambda s: colour_distance(s.mean(side), overlay_side) > 30)]
    seen = modes[0].mean(side)
    run.check(colour_distance(seen, overlay_side) > 30, "the enlarged preview covers the side panel (%s)" % (seen,))
    middle = game.virtual_rect(100, 150, 900, 800)
    for label in ("preview-enlarged-mode0", "preview-enlarged-mode1"):
        run.click(*game.virtual_to_screen(500, 500), button=3)
        time.sleep(0.8)  # the preview turns meanwhile: no picture tells the new mode from the old one
        modes.append(run.screenshot(label))
    for i in range(3):
        for j in range(i + 1, 3):
            d = modes[i].difference(modes[j], middle)
            run.check(d > 1.0, "render modes %d and %d look different (difference %.2f)" % (i, j, d))
    run.click(*game.virtual_to_screen(500, 500), button=3)  # back to the ghost mode
    time.sleep(0.4)
    run.click(*game.virtual_to_screen(500, 500))
    back = run.screenshot_when("preview-back-on-tile", lambda s: colour_distance(s.mean(side), overlay_side) < 12)
    seen = back.mean(side)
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
