#!/usr/bin/python3
"""Launching from a fixture game folder of its own: a map in a subfolder is selected by a
click on the list, Enter starts it, and the stand-in interpreter's record shows the copy, the
game line and the removal in that order with the expected arguments; etmain holds afterwards
exactly what it held before."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import sqlite3
import zipfile

from e2e_harness import Game, Run

# The demo builder's map writer.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make-demo"))
import demo_bsp  # noqa: E402


def arena(longname, briefing="A briefing", x=300, y=400, timelimit=15):
    return ('{\r\n\tmap "m"\r\n\tlongname "%s"\r\n\tbriefing "%s"\r\n\tmapposition_x %d\r\n'
            '\tmapposition_y %d\r\n\ttimelimit %d\r\n}\r\n' % (longname, briefing, x, y, timelimit)).encode("latin-1")


def bsp():
    """A one-triangle map: one shader, one model, three vertices and indexes, one face."""
    verts = [(0, 0, 0), (256, 0, 0), (0, 256, 64)]
    return demo_bsp.pack_bsp({
        demo_bsp.ENTITIES: b'{\n"classname" "worldspawn"\n}\n',
        demo_bsp.SHADERS: demo_bsp.shader_record("textures/test/wall"),
        demo_bsp.MODELS: demo_bsp.model_record((0, 0, 0), (256, 256, 64), 0, 1),
        demo_bsp.VERTICES: b"".join(demo_bsp.vertex_record(v, rgba=(255, 128, 64, 255)) for v in verts),
        demo_bsp.INDEXES: demo_bsp.index_records((0, 1, 2)),
        demo_bsp.SURFACES: demo_bsp.surface_record(0, demo_bsp.PLANAR, 0, 3, 0, 3)}, version=47)


def levelshot():
    """A 2 x 2 uncompressed 24-bit TGA."""
    return bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0]) + bytes([40, 80, 160]) * 4


def write_zip(path, entries):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def tree(root):
    out = []
    for folder, dirs, files in os.walk(root):
        for f in files:
            p = os.path.join(folder, f)
            with open(p, "rb") as fh:
                out.append((os.path.relpath(p, root), fh.read()))
        for d in dirs:
            out.append((os.path.relpath(os.path.join(folder, d), root) + "/", b""))
    return sorted(out)


def make_folder(game_folder):
    db = sqlite3.connect(os.path.join(game_folder, "Brakmoor.db"))
    db.execute("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)")
    db.executemany("INSERT INTO categories VALUES (?, ?)", [(i, "Category %d" % i) for i in range(1, 21)])
    db.execute("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots INTEGER)")
    db.execute("INSERT INTO pk3 (mapfile, categories, bots) VALUES ('foo', '2,5', 24)")
    db.commit()
    db.close()
    write_zip(os.path.join(game_folder, "maps", "alpha.pk3"),
              [("scripts/alpha.arena", arena("Aa Alpha")), ("maps/alpha.bsp", bsp()),
               ("levelshots/alpha.tga", levelshot())])
    write_zip(os.path.join(game_folder, "maps", "sub", "Foo.pk3"),
              [("scripts/foo.arena", arena("Ab Foo")), ("maps/foo.bsp", bsp()), ("levelshots/foo.tga", levelshot())])
    # Matches the copy's pattern without being a map of its own: copied and removed too.
    write_zip(os.path.join(game_folder, "maps", "sub", "foo_extra.pk3"), [("textures/foo/x.txt", b"x")])
    write_zip(os.path.join(game_folder, "maps", "sub", "bar.pk3"), [("scripts/bar.arena", arena("Zz Bar"))])
    os.makedirs(os.path.join(game_folder, "etmain"))
    # The user's own file, of a name that begins with the map's: it must survive.
    with open(os.path.join(game_folder, "etmain", "foobar.pk3"), "wb") as f:
        f.write(b"the user's own archive")


SETTINGS = ["[Brakmoor]", "Resolution=AUTO", "Mapfolder=maps", "Rotation=1", "CameraMode=2", "CacheMode=1",
            "SleepET=0", "ShowDatabase=0", "Minimize=0", "DownloadHost=127.0.0.1"]


with Run("launch") as run:
    run.require(run.args.standin, "the stand-in interpreter is given")
    folder = os.path.join(run.tmp, "game")
    prepared = []

    def prepare(game_folder):
        if not prepared:
            make_folder(game_folder)
            prepared.append(tree(os.path.join(game_folder, "etmain")))

    hold = os.path.join(run.tmp, "game-running")
    open(hold, "wb").close()
    game = Game(run, folder=folder, from_demo=False, ini_lines=SETTINGS, interpreter_args='--hold "%s"' % hold,
                prepare=prepare)
    run.games.append(game)
    game.start()
    before = prepared[0]
    record = game.record

    # The start-up ends by selecting the first entry, whose levelshot copy then lies in temp/.
    run.check(run.holds(lambda: os.path.exists(game.path("temp", "alpha.png")), "the first selection", 60),
              "the start-up selected the first map")
    game.wait_ready()
    run.screenshot("started")

    # The list's second row is the map "Ab Foo" of the subfolder.
    game.click_control(game.list_item("Ab Foo"))
    run.check(run.holds(lambda: os.path.exists(game.path("temp", "Foo.png")), "the click's selection", 30),
              "the click selected the map in the subfolder")
    run.check(run.holds(lambda: game.selected_title() == "Ab Foo", "the selected entry", 10), "Ab Foo is selected")
    run.screenshot("selected")
    run.press("Return")

    # While the game runs, its archives lie in etmain.
    run.holds(lambda: any(l[:2] == ["run", "ET.exe"] for l in game.record_lines()), "the game", 30)
    present = sorted(os.listdir(game.path("etmain")))
    run.check(present == ["Foo.pk3", "foo_extra.pk3", "foobar.pk3"], "during the game etmain holds the copies: %s"
              % present)
    # The launcher recorded the copies before the script started, in its cache folder.
    with open(game.path("temp", "Brakmoor.copies"), "rb") as f:
        recorded = f.read()
    run.check(recorded == b"Foo.pk3\nfoo_extra.pk3\n", "the record names the copies: %r" % recorded)
    os.remove(hold)

    run.holds(lambda: sum(1 for l in game.record_lines() if l[0] == "status") >= 3, "the three commands' ends", 30)
    lines = [l for l in game.record_lines() if l and l[0]]
    run.screenshot("launched")
    for l in lines:
        run.log("record: " + " | ".join(l))

    runs = [l[1:] for l in lines if l[0] == "run"]
    run.check(len(runs) == 3, "three commands ran: %d" % len(runs))
    run.check(runs[0:1] == [["copy", "maps\\sub\\foo*.pk3", ".\\etmain\\"]], "the copy ran first with the pattern")
    game_line = ["ET.exe", "+set", "fs_game", "nq", "+map", "foo", "+set", "r_customwidth", "1920", "+set",
                 "r_customheight", "1080", "+set", "r_fullscreen", "1", "+exec", "server.cfg", "+exec",
                 "addbots24.cfg"]
    run.check(runs[1:2] == [game_line], "the game line second, with the catalogue's 24 bots")
    run.check(runs[2:3] == [["del", "etmain\\Foo.pk3", "etmain\\foo_extra.pk3"]], "the removal last, naming both")
    copied = [l[1:] for l in lines if l[0] == "copied"]
    run.check(copied == [["maps/sub/Foo.pk3", "./etmain/Foo.pk3"], ["maps/sub/foo_extra.pk3", "./etmain/foo_extra.pk3"]],
              "the copy placed exactly the two archives")
    run.check([l[1:] for l in lines if l[0] == "deleted"] == [["etmain/Foo.pk3"], ["etmain/foo_extra.pk3"]],
              "the removal deleted exactly them")
    run.check(not [l for l in lines if l[0] in ("refused", "skipped")], "nothing refused or skipped")
    run.check([l[0] for l in lines] == ["run", "copied", "copied", "status", "run", "status", "run", "deleted",
                                        "deleted", "status"], "in that order")
    run.check([l[1] for l in lines if l[0] == "status"] == ["0", "0", "0"], "each command succeeded")
    run.check(tree(game.path("etmain")) == before, "etmain holds exactly what it held before")
    run.check(game.proc.poll() is None, "the launcher still runs")
