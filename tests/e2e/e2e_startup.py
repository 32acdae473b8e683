#!/usr/bin/python3
"""Start-up on the demo folder: the catalogue fetched from a local HTTP server while the
splash shows, the scan, parse and catalogue lines of the log and status bar, the sorted
list with the first map selected, the cache copies, then the overlay; a second start reads
the arena files from the cache."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import re
import time

import zipfile

from e2e_harness import CatalogueServer, Game, Run, colour_distance, mean_of_image

STARTED = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 has been started."


def expected_found_lines(manifest):
    lines = set()
    for m in manifest["maps"]:
        if not m["standard"]:
            lines.add("Found PK3: " + m["archive"].replace("/", "\\"))
    return lines


with Run("startup") as run:
    manifest = run.manifest
    demo_db = open(os.path.join(run.args.demo, "Brakmoor.db"), "rb").read()
    server = CatalogueServer(demo_db)
    custom = [m for m in manifest["maps"] if not m["standard"]]
    standard = [m for m in manifest["maps"] if m["standard"]]

    ini = {}

    def without_catalogue(folder):
        os.remove(os.path.join(folder, "Brakmoor.db"))
        if server.sock:
            with open(os.path.join(folder, "Brakmoor.ini"), "ab") as f:
                f.write(b"DownloadHost=%s\r\n" % server.host.encode())
        ini["bytes"] = open(os.path.join(folder, "Brakmoor.ini"), "rb").read()

    game = Game(run, prepare=without_catalogue)
    run.games.append(game)

    # The launcher blocks on the catalogue download: nothing may ask it a question before
    # the splash has been looked at and the server has answered.
    if server.sock:
        game.launch()
        run.require(server.connected.wait(60), "the launcher asks the local server for the catalogue")
        time.sleep(1.0)  # no question may reach the blocked launcher: its canvas is not known yet
        splash = run.screenshot("splash")
        server.release()
        game.attach()
    else:
        run.log("cannot bind port 80 here: the download is not tried, the catalogue stays missing")
        splash = None
        game.start()
    game.wait_ready()
    lines = game.log_lines()
    run.log("log:\n" + "\n".join(lines))
    canvas = game.canvas_rect()
    run.log("canvas %s" % (canvas,))

    if splash is not None:
        request = server.request.decode("latin-1").split("\r\n")
        run.check(request[:5] == ["GET /et/Brakmoor.db HTTP/1.1", "Host: " + server.host, "User-Agent: Brakmoor",
                                  "Accept: */*", ""], "the request lines %r" % request[:5])
        left, top, w, h = canvas
        expected = mean_of_image(open(os.path.join(run.args.media, "image", "brakmoor.jpg"), "rb").read(),
                                 "brakmoor.jpg")
        seen = splash.mean((left + 4, top + 4, left + w - 4, top + h - 4))
        run.check(colour_distance(seen, expected) < 24,
                  "the splash fills the canvas while the catalogue loads (mean %s, picture %s)" % (seen, expected))
        run.check(open(game.path("Brakmoor.db"), "rb").read() == demo_db, "the fetched catalogue is saved whole")
        gx, gy, gw, gh = game.ui.extents(game.log_area())
        ink = splash.dark_fraction((gx + 4, gy + 2, gx + min(gw, 700), gy + 40))
        run.check(ink > 0.01, "the start-up line shows in the log area while the catalogue loads (ink %.3f)" % ink)
        for text in ("Error: Local Database not found or is corrupt. Trying to load Brakmoor.db from internet.",
                     "File requested. Starting to load Brakmoor.db from internet.",
                     "Brakmoor successfully loaded from internet."):
            run.check(text in lines, "log: " + text)

    run.check(lines[:3] == [STARTED, "Atta way, baby!", ""], "the first log lines %r" % lines[:3])
    run.check("Database loaded." in lines, "log: Database loaded.")
    found = {l for l in lines if l.startswith("Found PK3: ")}
    expected = expected_found_lines(manifest) | {"Found PK3: maps\\unfinished\\wip_bunker.pk3"}
    run.check(found == expected, "every archive is found, with its folder (%s)" % sorted(found ^ expected))
    archives = len(custom) + 1
    count_line = "%d PK3s found." % archives
    run.check(count_line in lines and lines[lines.index(count_line) + 1] == "",
              "log: %r followed by an empty line" % count_line)
    for m in custom:
        run.check("Arenafile loaded from PK3, added to cache: %s.arena" % m["name"] in lines,
                  "arena of %s read from its archive" % m["name"])
    run.check("Arenafile not found, skipped wip_bunker" in lines, "the archive without an arena file is skipped")
    for m in standard:
        run.check("Arenafile loaded from PK3: %s.arena" % m["name"] in lines, "standard map %s added" % m["name"])
    run.check("Standard maps added." in lines, "log: Standard maps added.")
    run.check("No Filter active. Showing all maps" in lines, "log: no filter")
    first = manifest["sorted_titles"][0]
    first_map = [m for m in manifest["maps"] if m["title"] == first][0]
    run.check(any(l.startswith("Map %s assembled in " % first_map["name"]) and l.endswith(" Vertices")
                  for l in lines), "the first map's preview is built")
    result = [l for l in lines if l.startswith("Result: ")]
    pattern = r"Result: %d PK3 found\. %d parsed in \d+ms, skipped 1$" % (archives, len(manifest["maps"]))
    run.check(len(result) == 1 and re.match(pattern, result[0]), "the result line %r" % result)
    run.check(game.status_text() == lines[-1], "the status bar shows the last log line (%r)" % game.status_text())

    items = game.list_items()
    run.check([t for t, _ in items] == manifest["sorted_titles"],
              "the list holds every map, sorted by title:\n%r\n%r" % ([t for t, _ in items], manifest["sorted_titles"]))
    run.check(game.selected_title() == first, "the first entry is selected (%r)" % game.selected_title())
    run.check(game.bot_label() == " %d Bots" % first_map["bots"], "bot label %r" % game.bot_label())

    temp = game.path("temp")
    for m in manifest["maps"]:
        with zipfile.ZipFile(game.path(m["archive"])) as z:
            member = z.read("scripts/%s.arena" % m["name"])
        copy = os.path.join(temp, m["name"] + ".arena")
        run.check(os.path.exists(copy) and open(copy, "rb").read() == member,
                  "temp/%s.arena holds the arena file's bytes" % m["name"])
    for suffix in (".png", "_cc.png"):
        run.check(os.path.exists(os.path.join(temp, first_map["name"] + suffix)),
                  "temp/%s%s is written" % (first_map["name"], suffix))
    run.check(open(game.path("Brakmoor.ini"), "rb").read() == ini["bytes"], "the settings file is not written")

    # The overlay: campaign map, side panel, the first map's levelshot and command map, and a
    # preview that turns.
    media = run.args.media
    camp = open(os.path.join(media, "image", "camp_map.jpg"), "rb").read()
    side = open(os.path.join(media, "image", "camp_side.jpg"), "rb").read()
    region = game.virtual_rect(320, 330, 380, 360)
    want = mean_of_image(camp, "camp_map.jpg", (320 / 1024, 330 / 1024, 700 / 1024, 690 / 1024))
    shot1 = run.screenshot_when("overlay", lambda s: colour_distance(s.mean(region), want) < 20)
    run.check(colour_distance(shot1.mean(region), want) < 20, "the campaign map is shown (%s)" % (shot1.mean(region),))
    region = game.virtual_rect(1100, 420, 380, 260)
    run.check(colour_distance(shot1.mean(region), mean_of_image(side, "camp_side.jpg", (76 / 512, 420 / 1024,
                                                                                       456 / 512, 680 / 1024))) < 24,
              "the side panel is shown (%s)" % (shot1.mean(region),))
    shot_member = game.archive_member(first_map["name"], first_map["name"])
    cc_member = game.archive_member(first_map["name"], first_map["name"] + "_cc")
    seen = shot1.mean(game.virtual_rect(48, 110, 224, 160))
    want = mean_of_image(shot_member[1], shot_member[0], (16 / 256, 78 / 256, 240 / 256, 238 / 256))
    run.check(colour_distance(seen, want) < 24, "the levelshot tile shows the levelshot (%s, picture %s)" % (seen, want))
    seen = shot1.mean(game.virtual_rect(748, 110, 224, 160))
    want = mean_of_image(cc_member[1], cc_member[0], (16 / 256, 78 / 256, 240 / 256, 238 / 256))
    run.check(colour_distance(seen, want) < 24, "the command-map tile shows the command map (%s, picture %s)"
              % (seen, want))
    tile = game.virtual_rect(740, 730, 240, 240)
    time.sleep(1.0)
    shot2 = run.screenshot("overlay-later")
    run.check(max(shot1.mean(tile)) > 12, "the preview tile is not black (%s)" % (shot1.mean(tile),))
    run.check(shot1.difference(shot2, tile) > 0.5, "the preview turns (difference %.2f)"
              % shot1.difference(shot2, tile))

    # Second start: the arena files now come from the cache, the catalogue from the disk.
    game.stop()
    second = run.start_game(folder=game.folder)
    second.wait_ready()
    lines = second.log_lines()
    for m in custom:
        run.check("Arenafile loaded from cache: %s.arena" % m["name"] in lines,
                  "second start: %s from the cache" % m["name"])
    run.check("Database loaded." in lines and not any("internet" in l for l in lines),
              "second start: the catalogue is read from the disk")
    run.check([t for t, _ in second.list_items()] == manifest["sorted_titles"], "second start: the same list")
