#!/usr/bin/python3
"""The preview view in the real program window: the splash while the start-up blocks, then
the overlay on the demo folder (campaign map, side panel, levelshot and command-map tiles,
the orbiting ghost preview, title and briefing, category icons), the command map enlarged
under the pointer, and the preview enlarged by a click, its render mode cycled by a right
click and returned by another click. Every picture is compared region by region with the
images it comes from, and kept as an artifact to look at."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import time

from e2e_harness import CatalogueServer, Game, Run, colour_distance, mean_of_image


def tinted(rgb):
    """The ghost tint (128, 144, 160) over black: blue above red and green."""
    r, g, b = rgb
    return b > r + 2 and b > g + 2


with Run("preview_view") as run:
    media = run.args.media
    manifest = run.manifest
    image = lambda name: open(os.path.join(media, "image", name), "rb").read()
    camp, side, splash = image("camp_map.jpg"), image("camp_side.jpg"), image("brakmoor.jpg")
    server = CatalogueServer(open(os.path.join(run.args.demo, "Brakmoor.db"), "rb").read())

    def held_start(folder):
        os.remove(os.path.join(folder, "Brakmoor.db"))
        with open(os.path.join(folder, "Brakmoor.ini"), "ab") as f:
            f.write(b"DownloadHost=%s\r\n" % server.host.encode())

    game = Game(run, prepare=held_start if server.sock else None)
    run.games.append(game)
    if server.sock:
        game.launch()
        run.require(server.connected.wait(60), "the start-up waits for the catalogue")
        time.sleep(1.0)  # no question may reach the blocked launcher: its canvas is not known yet
        shot = run.screenshot("splash")
        server.release()
        game.attach()
        left, top, w, h = game.canvas_rect()
        for box in ((0.05, 0.05, 0.95, 0.95), (0.08, 0.36, 0.92, 0.50), (0.65, 0.70, 0.95, 0.92)):
            seen = shot.mean((left + box[0] * w, top + box[1] * h, left + box[2] * w, top + box[3] * h))
            want = mean_of_image(splash, "brakmoor.jpg", box)
            run.check(colour_distance(seen, want) < 20, "the splash covers the canvas at %s (%s, picture %s)"
                      % (box, seen, want))
    else:
        run.log("cannot bind port 80 here: no splash shot; the start-up runs straight through")
        game.start()
    game.wait_ready()
    # The canvas's place on the screen, asked once (the accessibility queries are slow).
    canvas = game.canvas_rect()

    def to_screen(vx, vy):
        return canvas[0] + vx * canvas[2] / 1536, canvas[1] + vy * canvas[3] / 1024

    def vrect(x, y, bw, bh):
        return to_screen(x, y) + to_screen(x + bw, y + bh)

    first = [m for m in manifest["maps"] if m["title"] == manifest["sorted_titles"][0]][0]
    run.log("first map %s, categories %s" % (first["name"], first["categories"]))
    rest = to_screen(1300, 300)  # on the panel, away from every element and sampled region
    run.move(*rest)
    camp_part = mean_of_image(camp, "camp_map.jpg", (320 / 1024, 330 / 1024, 520 / 1024, 530 / 1024))
    shot = run.screenshot_when("overlay", lambda s: colour_distance(s.mean(vrect(320, 330, 200, 200)), camp_part) < 20)

    # campaign map and side panel, against their pictures
    for (x, y, bw, bh) in ((320, 330, 200, 200), (60, 620, 200, 160)):
        seen = shot.mean(vrect(x, y, bw, bh))
        want = mean_of_image(camp, "camp_map.jpg", (x / 1024, y / 1024, (x + bw) / 1024, (y + bh) / 1024))
        run.check(colour_distance(seen, want) < 20, "campaign map at %d,%d (%s, picture %s)" % (x, y, seen, want))
    for (x, y, bw, bh) in ((1100, 420, 360, 220), (1050, 930, 150, 60)):
        seen = shot.mean(vrect(x, y, bw, bh))
        want = mean_of_image(side, "camp_side.jpg", ((x - 1024) / 512, y / 1024, (x + bw - 1024) / 512, (y + bh) / 1024))
        run.check(colour_distance(seen, want) < 20, "side panel at %d,%d (%s, picture %s)" % (x, y, seen, want))

    # the levelshot and command-map tiles show the first map's pictures (below their pins)
    for stem, tile_x, what in ((first["name"], 32, "levelshot"), (first["name"] + "_cc", 732, "command map")):
        member = game.archive_member(first["name"], stem)
        run.require(member is not None, "the demo map has its %s" % what)
        seen = shot.mean(vrect(tile_x + 16, 110, 224, 160))
        want = mean_of_image(member[1], member[0], (16 / 256, 78 / 256, 240 / 256, 238 / 256))
        run.check(colour_distance(seen, want) < 24, "the %s tile (%s, picture %s)" % (what, seen, want))

    # the preview tile: the ghost mode's tinted mesh over black, turning
    tile = vrect(744, 734, 232, 232)
    seen = shot.mean(tile)
    run.check(max(seen) > 10 and tinted(seen), "the preview tile shows the tinted ghost preview (%s)" % (seen,))
    time.sleep(1.0)
    later = run.screenshot("overlay-later")
    run.check(shot.difference(later, tile) > 0.5, "the preview orbits (%.2f)" % shot.difference(later, tile))

    # title on the dark band, briefing on the panel
    band = vrect(1100, 24, 352, 32)
    run.check(shot.light_fraction(band, 150) > 0.01, "the title shows light letters on the dark band (%.3f)"
              % shot.light_fraction(band, 150))
    run.check(shot.dark_fraction(vrect(1082, 134, 400, 60), below=96) > 0.01,
              "the briefing shows dark letters on the panel")

    # the icons: the first map's categories lit, the others dim
    def icon(category):
        i = category - 1
        return vrect(1206 + 56 * (i % 5), 716 + 54 * (i // 5), 28, 28)
    lit = [sum(shot.mean(icon(c))) for c in first["categories"]]
    dim = [sum(shot.mean(icon(c))) for c in range(1, 21) if c not in first["categories"]]
    run.check(lit and dim and min(lit) > max(dim) + 40, "lit icons %s stand out from dim ones (max %s)"
              % (lit, max(dim) if dim else None))

    # the command map enlarged under the pointer, the target hidden meanwhile
    cc = game.archive_member(first["name"], first["name"] + "_cc")
    run.move(*to_screen(860, 200))
    want = mean_of_image(cc[1], cc[0], ((100 - 32) / 956, (400 - 32) / 956, (900 - 32) / 956, (900 - 32) / 956))
    big = run.screenshot_when("command-map-enlarged",
                              lambda s: colour_distance(s.mean(vrect(100, 400, 800, 500)), want) < 24)
    seen = big.mean(vrect(100, 400, 800, 500))
    run.check(colour_distance(seen, want) < 24, "the enlarged command map covers the campaign map (%s, picture %s)"
              % (seen, want))
    run.check(colour_distance(big.mean(vrect(1100, 420, 360, 220)), shot.mean(vrect(1100, 420, 360, 220))) < 6,
              "the side panel stays as it was")
    run.move(*to_screen(400, 950))
    time.sleep(0.6)  # it must stay: give it the time a change would take
    still = run.screenshot("command-map-still-enlarged")
    run.check(colour_distance(still.mean(vrect(100, 400, 800, 500)), seen) < 6,
              "the enlarged tile keeps the pointer anywhere over it")
    run.move(*rest)
    small = shot.mean(vrect(320, 330, 200, 200))
    back = run.screenshot_when("command-map-small", lambda s: colour_distance(s.mean(vrect(320, 330, 200, 200)), small) < 10)
    seen = back.mean(vrect(320, 330, 200, 200))
    run.check(colour_distance(seen, shot.mean(vrect(320, 330, 200, 200))) < 10,
              "the command map shrinks back when the pointer leaves")

    # the preview enlarged by a click on its tile
    run.click(*to_screen(860, 850))
    panel = vrect(1100, 420, 360, 220)
    enlarged = run.screenshot_when("preview-enlarged", lambda s: colour_distance(s.mean(panel), shot.mean(panel)) > 40)
    left, top, w, h = canvas
    whole = (left + 4, top + 120, left + w - 4, top + h - 4)
    run.check(colour_distance(enlarged.mean(panel), shot.mean(panel)) > 40,
              "the enlarged preview covers the side panel (%s)" % (enlarged.mean(panel),))
    run.check(tinted(enlarged.mean(whole)), "it is the ghost mode's tinted preview (%s)" % (enlarged.mean(whole),))
    run.check(enlarged.light_fraction(band, 150) > 0.01, "the title is still drawn over it (%.3f)"
              % enlarged.light_fraction(band, 150))
    run.check(enlarged.dark_fraction(vrect(1082, 134, 400, 60), below=30) > 0.5,
              "the briefing is not drawn over it")
    run.click(*to_screen(500, 500), button=3)
    time.sleep(0.8)  # the preview turns meanwhile: no picture tells the new mode from the old one
    coloured = run.screenshot("preview-enlarged-mode0")
    run.check(coloured.difference(enlarged, whole) > 2, "a right click changes the render mode (%.2f)"
              % coloured.difference(enlarged, whole))
    run.click(*to_screen(500, 500))
    returned = run.screenshot_when("preview-returned", lambda s: colour_distance(s.mean(panel), shot.mean(panel)) < 10)
    run.check(colour_distance(returned.mean(panel), shot.mean(panel)) < 10, "a click returns the preview to its tile")

    # Space stops and restarts the orbit; the digit keys zoom
    run.move(*rest)
    time.sleep(0.3)
    run.press("space")
    time.sleep(0.5)
    a = run.screenshot("rotation-off")
    time.sleep(0.6)
    b = run.screenshot("rotation-off-later")
    run.check(a.difference(b, tile) < 0.3, "Space stops the orbit (%.2f)" % a.difference(b, tile))
    run.press("9")
    time.sleep(0.5)
    zoomed = run.screenshot("zoom-9")
    run.check(zoomed.difference(b, tile) > 3, "key 9 zooms the preview in (%.2f)" % zoomed.difference(b, tile))
    run.press("1")
    run.press("space")
    time.sleep(0.5)
    c = run.screenshot("rotation-on")
    time.sleep(0.6)
    d = run.screenshot("rotation-on-later")
    run.check(c.difference(d, tile) > 0.5, "Space again restarts it (%.2f)" % c.difference(d, tile))
