#!/usr/bin/env python3
"""Builds a demo game folder for the launcher: map archives below maps/, the game's own
etmain/pak0.pk3 with the six standard maps, bot navigation files, the catalogue
Brakmoor.db and a Brakmoor.ini that starts games through the stand-in interpreter.

The maps' geometry and levelshots are repackaged at build time from Debian's
openarena-088-data (GPL; its copyright file is copied beside them); without that package,
or with --generated, the builder makes simple maps of its own. Command maps are drawn
from each map's geometry.

    make_demo.py OUT [--small] [--generated] [--interpreter PATH] [--interpreter-args TEXT]
                     [--if-stale] [--replace]

OUT/.make-demo/manifest.json tells tests what the folder holds."""

import argparse
import hashlib
import json
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zipfile
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_bsp  # noqa: E402

OA_PAK = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"
OA_COPYRIGHT = "/usr/share/doc/openarena-088-data/copyright"
FONT = ["-font", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf"] \
    if os.path.exists("/usr/share/fonts/truetype/freefont/FreeSansBold.ttf") else []
ZIP_TIME = (2024, 6, 1, 12, 0, 0)
STAMP_DIR = ".make-demo"

# Titles as the launcher shows them after its clean-up of the raw longname.
# Each: archive name, folder below maps/, OpenArena source map, raw longname, shown title,
# briefing, pin x, pin y, time limit, levelshot kind, command-map kind, navigation files,
# part of the small test folder.
CUSTOM = [
    ("oa_koth1", "", "oa_koth1", "Repulsive Castle (TE)", "Repulsive Castle TE",
     "Hold the castle keep.\\nThe ^1Axis^7 guard the inner yard, the ^4Allies^7 climb the outer walls.",
     420, 120, 20, "jpg", "jpg", "WSG", False),
    ("oa_koth2", "", "oa_koth2", "Floating_Tower_b2", "Floating Tower b2",
     "A tower hangs over the bay.\\n\\nWhoever holds the top platform holds the bay.",
     620, 180, 15, "tga", "jpg", "", False),
    ("am_lavactf", "ctf", "am_lavactf", "Lava Arena(CTF)", "Lava Arena (CTF)",
     "Two bases over a lake of fire.\\nSteal the ^1red^7 flag and bring it home across the bridge.",
     560, 640, 10, "jpg", "jpg", "WSG", True),
    ("am_lavactfxl", "ctf", "am_lavactfxl", "-=Lava Arena XL=-", "Lava Arena XL ",
     "The large cut of the lava works: longer bridges, more ways round.",
     600, 560, 25, "jpg", "jpg", "", False),
    ("cbctf1", "ctf", "cbctf1", "Capture*The*Space", "Capture The Space",
     "Two stations drift in the void.\\nMind the gaps between the platforms.",
     800, 420, 15, "jpg", "jpg", "W", False),
    ("mlctf1beta", "ctf", "mlctf1beta", "Encephalo|malacia|beta", "Encephalomalacia beta",
     "A test build of a narrow capture map. ^3Beta^7: expect rough edges.",
     330, 560, 12, "jpg", "jpg", "", False),
    ("oa_ctf2", "ctf", "oa_ctf2", "OA_CTF2", "OA CTF2",
     "Two fortresses face each other across open ground.",
     650, 330, 30, "jpg", "jpg", "WS", False),
    ("oa_ctf4ish", "ctf", "oa_ctf4ish", "Free Space", "Free Space",
     "No levelshot was ever taken of this map.",
     820, 560, 8, "none", "jpg", "W", True),
    ("ps37ctf2", "ctf", "ps37ctf2", "Obey 37 2.0", "Obey 37 2.0",
     "Small and fast: two rooms joined by a long hall.",
     150, 760, 5, "jpg", "tga", "", True),
    ("aggressor", "arena", "aggressor", "^1Aggressive ^7Tendencies", "Aggressive Tendencies",
     "Close quarters, no cover.\\nKeep moving.",
     250, 600, 10, "tga", "jpg", "WS", True),
    ("am_lavaarena", "arena", "am_lavaarena", "__Lava Arena__", "Lava Arena",
     "The old arena above the forge. The floor is hot.",
     480, 700, 10, "grey", "jpg", "", True),
    ("oa_minia", "arena", "oa_minia", "Kit's Mini Arena", "Kit's Mini Arena",
     "", 900, 420, 10, "jpg", "jpg", "W", False),
    ("pul1duel-oa", "arena", "pul1duel-oa", "Five Steps Ahead", "Five Steps Ahead",
     "A duel map for two.\\nThe one who moves first wins.",
     170, 900, 10, "jpg", "jpg", "", False),
    ("pxlfan", "arena", "pxlfan", "The Fan Of Death!", "The Fan Of Death!",
     "Stay clear of the big fan in the middle.",
     640, 860, 10, "jpg", "none", "", False),
    ("Sleekgrinder", "arena", "sleekgrinder", "Sleek Grinder", "Sleek Grinder",
     "Steel walkways over the grinding works.",
     720, 520, 15, "jpg", "jpg", "", False),
    ("czest1dm", "castle", "czest1dm", "^4Monastery ^7at ^4Night", "Monastery at Night",
     "The monks left long ago.\\n\\n^1Objective:^7 take the bell tower before dawn.",
     640, 240, 20, "jpg", "jpg", "WSG", False),
    ("mlca1", "castle", "mlca1", "Meisterlampe's Temple", "Meisterlampe's Temple",
     "A temple of many floors and few doors.",
     380, 200, 20, "jpg", "jpg", "WSG", False),
    ("am_thornish", "castle", "am_thornish", "thornish revenge", "Thornish revenge",
     "A long hall with two gates.\\nThe ^2Allies^7 come from the south.",
     940, 560, 15, "jpg", "jpg", "WS", False),
    ("oa_shouse", "castle", "oa_shouse", "^5Strange ^7House", "Strange House",
     "Nothing in this house is where it should be.",
     100, 680, 15, "jpg", "jpg", "", False),
    ("oa_bases3", "community/2014", "oa_bases3", "Some Bases", "Some Bases",
     "Two bases, one river between them.\\nBuild the bridge, then cross it.",
     440, 560, 15, "jpg", "jpg", "WSG", True),
    ("am_galmevish2", "community/2014", "am_galmevish2", "[OA] Galmevish_Yards", "OA Galmevish Yards",
     "The yards around the old foundry.\\nThe ^1crane^7 still works.",
     770, 640, 20, "jpg", "jpg", "", False),
    ("am_mckinleyish2", "community/2014", "am_mckinleyish2", "McKinleyish ^3Retribution",
     "McKinleyish Retribution", "Revenge served cold, on three levels.",
     340, 780, 20, "jpg", "jpg", "", False),
    ("am_underworks2", "community/2014", "am_underworks2", "Under_Working_2.0", "Under Working 2.0",
     "Tunnels under the works.\\nWaypoints exist, but no scripts yet.",
     680, 760, 25, "jpg", "jpg", "WG", False),
    ("oa_bases3plus3", "community", "oa_bases3plus3", "Some Bases ^2(Improved)", "Some Bases (Improved)",
     "The river map again, with more routes.",
     540, 420, 15, "jpg", "jpg", "", False),
    ("oa_bases7", "community", "oa_bases7", "|Some| Awful Bases", "Some Awful Bases",
     "A narrow strip between two bunkers.",
     300, 160, 12, "jpg", "jpg", "WSG", False),
    ("czest2ctf", "community", "czest2ctf", "{The Bridge} of Despair", "The Bridge of Despair",
     "One long bridge in the dark.\\nDo not look down.",
     560, 80, 20, "jpg", "jpg", "", False),
]

STANDARD = [
    ("oasis", "oasago2", "Oasis", "Allied forces must breach the old fort by the water pumps.\\n"
     "The ^1Axis^7 hold the walls.", 600, 140, 30),
    ("goldrush", "czest3ctf", "Gold Rush", "The gold is in the bank vault.\\nSteal it and drive it out of town.",
     700, 420, 30),
    ("battery", "oa_spirit3", "Battery", "The coastal guns guard the bay.\\n"
     "Land on the beach and silence them.", 515, 265, 20),
    ("radar", "delta", "Radar", "Two radar parts lie in the base.\\nCarry both to the truck.", 860, 300, 20),
    ("railgun", "am_spacecont", "Railgun", "The rail gun is aimed at the coast.\\n"
     "Repair the tracks and capture the gun.", 900, 660, 30),
    ("fueldump", "oa_thor", "Fuel Dump", "Cross the frozen river and destroy the fuel depot.", 610, 700, 30),
]

# An archive that is not a map yet: no arena file, so the launcher skips it.
UNFINISHED = ("wip_bunker", "unfinished")

# Named after the pictures of the launcher's twenty category icons, in their order.
CATEGORIES = [
    "Classic", "Winter", "Desert", "Forest", "Night", "Town", "Water", "Mountains", "Tank", "Demolition",
    "Capture the Flag", "Sniper", "Documents", "Train", "Bridges", "Radar", "Castle", "Airfield", "Harbour",
    "Quick",
]

# Catalogue rows: map key, categories, preferred bots ("" for none).
ROWS = [
    ("oa_koth1", "8,17", "24"),
    ("am_lavactf", "11,20", "16"),
    ("am_lavactfxl", "11,15", "40"),
    ("cbctf1", "5,11", "32"),
    ("oa_ctf2", "11,12", "48"),
    ("czest1dm", "5,17", "8"),
    ("mlca1", "17", ""),
    ("am_underworks2", "6,10", "56"),
    ("aggressor", "20", "48"),
    ("pxlfan", "6,20", "8"),
    ("oa_bases3", "7,11,15", "56"),
    ("am_galmevish2", "6,14", "48"),
    ("czest2ctf", "5,12,15", "64"),
    ("oasis", "1,3,7", "32"),
    ("goldrush", "1,3,6,10", "40"),
    ("battery", "1,19", ""),
    ("radar", "1,8,16", "24"),
    ("railgun", "1,14", "48"),
    ("fueldump", "1,2,10,15", "64"),
]

DEFAULT_INI = ["[Brakmoor]", "Resolution=AUTO", "Mapfolder=maps", "Rotation=1", "CameraMode=2",
               "CacheMode=1", "SleepET=0", "ShowDatabase=0", "Minimize=0"]

STANDARD_NAMES = ("fueldump", "radar", "railgun", "oasis", "battery", "goldrush")


def arena_text(name, longname, briefing, x, y, timelimit):
    lines = ["{", '\tmap\t\t\t"%s"' % name.lower(), '\tlongname\t"%s"' % longname, '\ttype\t\t"wolfmp"',
             "\ttimelimit\t%d" % timelimit, '\tbriefing\t"%s"' % briefing, "\tmapposition_x\t%d" % x,
             "\tmapposition_y\t%d" % y, "}", ""]
    return "\r\n".join(lines).encode("latin-1")


def bot_level(name, nav):
    if name in STANDARD_NAMES or nav == "WSG":
        return 3
    if nav.startswith("WS"):
        return 2
    return 1 if nav.startswith("W") else 0


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout


def tga_grey(width, height, grey_rows_top_down):
    """An uncompressed 8-bit greyscale TGA, rows stored bottom-up."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, width, height, 8, 0)
    rows = [grey_rows_top_down[y * width:(y + 1) * width] for y in range(height)]
    return header + b"".join(reversed(rows))


def levelshot_picture(source_tga, seed, name):
    """An RGB picture (PNG bytes) to make the levelshot from."""
    if source_tga is not None:
        return run(["convert", "tga:-", "-filter", "Lanczos", "-resize", "256x256!", "-modulate", "125",
                    "-unsharp", "0x1", "png:-"], source_tga)
    # A hazy horizon with a few buildings and the map's name, for maps of our own.
    rnd = random.Random(seed)
    houses = []
    left = rnd.randint(-20, 10)
    while left < 256:
        width, height = rnd.randint(18, 54), rnd.randint(14, 46)
        houses.append("rectangle %d,%d %d,104" % (left, 104 - height, left + width))
        left += width + rnd.randint(4, 40)
    return run(["convert", "-seed", str(seed), "-size", "256x256", "plasma:fractal", "-colorspace", "Gray",
                "-blur", "0x2", "+level-colors", "#3b4428,#b5a478",
                "(", "-size", "256x104", "gradient:#6f8496-#d4d8d0", ")", "-gravity", "north", "-composite",
                "-fill", "#2a2d22", "-draw", " ".join(houses),
                *FONT, "-fill", "#e8e2cc", "-stroke", "#17180d", "-strokewidth", "1", "-pointsize", "24",
                "-gravity", "south", "-annotate", "+0+14", name, "png:-"])


def image_member(kind, picture_png, original_tga):
    """(extension, bytes) of a levelshot or command map in the requested kind."""
    if kind == "jpg":
        return "jpg", run(["convert", "png:-", "-strip", "-quality", "90", "jpg:-"], picture_png)
    if kind == "tga":
        if original_tga is not None:
            return "tga", original_tga
        return "tga", run(["convert", "png:-", "-compress", "None", "-type", "TrueColor", "tga:-"], picture_png)
    if kind == "grey":
        size = run(["identify", "-format", "%w %h", "png:-"], picture_png).split()
        width, height = int(size[0]), int(size[1])
        grey = run(["convert", "png:-", "-colorspace", "Gray", "-depth", "8", "gray:-"], picture_png)
        return "tga", tga_grey(width, height, grey)
    return None, None


def build_assets(job):
    """The archive members of one map (runs in a worker process)."""
    name, source, use_oa, seed, longname, briefing, x, y, timelimit, shot_kind, cc_kind = job
    members = {}
    source_tga = None
    if use_oa:
        with zipfile.ZipFile(OA_PAK) as oa:
            bsp = oa.read("maps/%s.bsp" % source)
            try:
                source_tga = oa.read("levelshots/%s.tga" % source)
            except KeyError:
                source_tga = None
    else:
        bsp = demo_bsp.generated_map(seed, name)
    members["maps/%s.bsp" % name] = bsp
    members["scripts/%s.arena" % name] = arena_text(name, longname, briefing, x, y, timelimit)
    if shot_kind != "none":
        picture = levelshot_picture(source_tga, seed, name)
        ext, data = image_member(shot_kind, picture, source_tga if shot_kind == "tga" else None)
        members["levelshots/%s.%s" % (name, ext)] = data
    if cc_kind != "none":
        rgb = demo_bsp.top_down(demo_bsp.read_geometry(bsp), 512)
        picture = run(["convert", "-size", "512x512", "-depth", "8", "rgb:-", "png:-"], rgb)
        ext, data = image_member(cc_kind, picture, None)
        members["levelshots/%s_cc.%s" % (name, ext)] = data
    return members


def write_zip(path, members, extra=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for member, data in list(members.items()) + list((extra or {}).items()):
            info = zipfile.ZipInfo(member, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


def interpreter_line(path, args):
    line = '"%s"' % path
    return line + (" " + args if args else "")


def build(out, small, use_oa, interpreter, interpreter_args):
    custom = [m for m in CUSTOM if m[12] or not small]
    jobs = []
    for i, (name, folder, source, longname, title, briefing, x, y, tl, shot, cc, nav, _s) in enumerate(custom):
        jobs.append((name, source, use_oa, 101 + i, longname, briefing, x, y, tl, shot, cc))
    for i, (name, source, longname, briefing, x, y, tl) in enumerate(STANDARD):
        # The small test folder keeps its standard maps tiny: maps of our own.
        jobs.append((name, source, use_oa and not small, 11 + i, longname, briefing, x, y, tl, "jpg", "jpg"))
    workers = min(len(jobs), os.cpu_count() or 2)
    with ProcessPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(build_assets, jobs))

    licence = {}
    if use_oa and os.path.exists(OA_COPYRIGHT):
        shutil.copyfile(OA_COPYRIGHT, os.path.join(out, "openarena-copyright.txt"))
        with open(OA_COPYRIGHT, "rb") as f:
            licence = {"COPYRIGHT-openarena.txt": f.read()}

    manifest = {"variant": "small" if small else "full", "source": "openarena" if use_oa else "generated",
                "maps": [], "skipped": [UNFINISHED[0]], "categories": CATEGORIES}
    rows = {key: (cats, bots) for key, cats, bots in ROWS}
    sources = ["Where the maps of this demo folder come from", ""]
    for (name, folder, source, longname, title, briefing, x, y, tl, shot, cc, nav, _s), members in zip(
            custom, results):
        rel = os.path.join("maps", folder, name + ".pk3") if folder else os.path.join("maps", name + ".pk3")
        write_zip(os.path.join(out, rel), members, licence if use_oa else None)
        for flag, suffix in (("W", ".way"), ("S", ".gm"), ("G", "_goals.gm")):
            if flag in nav:
                nav_path = os.path.join(out, "omni-bot", "et", "nav", name + suffix)
                os.makedirs(os.path.dirname(nav_path), exist_ok=True)
                with open(nav_path, "w") as f:
                    f.write("// demo navigation data for %s\n" % name)
        cats, bots = rows.get(name.lower(), ("", ""))
        manifest["maps"].append({
            "name": name, "archive": rel, "title": title, "standard": False, "x": x, "y": y,
            "timelimit": tl, "levelshot": shot, "commandmap": cc, "level": bot_level(name, nav),
            "categories": [int(c) for c in cats.split(",") if c], "bots": int(bots) if bots else 32,
            "bsp_size": len(members["maps/%s.bsp" % name])})
        sources.append("%s: %s" % (rel, ("maps/%s.bsp and levelshots of openarena-088-data (see "
                                         "openarena-copyright.txt)" % source) if use_oa else "made by make-demo"))

    pak0 = {}
    for (name, source, longname, briefing, x, y, tl), members in zip(STANDARD, results[len(custom):]):
        pak0.update(members)
        cats, bots = rows.get(name, ("", ""))
        manifest["maps"].append({
            "name": name, "archive": "etmain/pak0.pk3", "title": "\tET: " + longname, "standard": True,
            "x": x, "y": y, "timelimit": tl, "levelshot": "jpg", "commandmap": "jpg", "level": 3,
            "categories": [int(c) for c in cats.split(",") if c], "bots": int(bots) if bots else 32,
            "bsp_size": len(members["maps/%s.bsp" % name])})
        from_oa = use_oa and not small
        sources.append("etmain/pak0.pk3 %s: %s" % (name, ("maps/%s.bsp and levelshots of openarena-088-data"
                                                           % source) if from_oa else "made by make-demo"))
    write_zip(os.path.join(out, "etmain", "pak0.pk3"), pak0, licence if use_oa and not small else None)

    wip = UNFINISHED[0]
    write_zip(os.path.join(out, "maps", UNFINISHED[1], wip + ".pk3"),
              {"maps/%s.bsp" % wip: demo_bsp.generated_map(7, wip),
               "readme.txt": b"Work in progress: no arena file yet.\r\n"})

    db = sqlite3.connect(os.path.join(out, "Brakmoor.db"))
    db.execute("CREATE TABLE categories (id INTEGER, name TEXT)")
    db.execute("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)")
    # As a served catalogue has it: the launcher would otherwise add the index itself.
    db.execute("CREATE INDEX pk3_mapfile ON pk3 (mapfile)")
    db.executemany("INSERT INTO categories VALUES (?, ?)", list(enumerate(CATEGORIES, 1)))
    listed = {m["name"].lower() for m in manifest["maps"]}
    db.executemany("INSERT INTO pk3 VALUES (NULL, ?, ?, ?)", [r for r in ROWS if r[0] in listed])
    db.commit()
    db.close()

    with open(os.path.join(out, "Brakmoor.ini"), "wb") as f:
        lines = DEFAULT_INI + ["CommandInterpreter=" + interpreter_line(interpreter, interpreter_args)]
        f.write("".join(line + "\r\n" for line in lines).encode("utf-8"))
    with open(os.path.join(out, "SOURCES.txt"), "w") as f:
        f.write("\n".join(sources) + "\n")
    manifest["interpreter"] = interpreter_line(interpreter, interpreter_args)
    manifest["sorted_titles"] = [m["title"] for m in sorted(manifest["maps"], key=lambda m: m["title"].lower())]
    return manifest


def inputs(use_oa):
    here = os.path.dirname(os.path.abspath(__file__))
    files = [os.path.join(here, "make_demo.py"), os.path.join(here, "demo_bsp.py")]
    if use_oa:
        files += [OA_PAK, OA_COPYRIGHT]
    return [f for f in files if os.path.exists(f)]


def fingerprint(options, use_oa):
    h = hashlib.sha256(json.dumps(options, sort_keys=True).encode())
    for f in inputs(use_oa):
        st = os.stat(f)
        h.update(("%s %d %d" % (f, st.st_size, st.st_mtime_ns)).encode())
    return h.hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out", help="the demo game folder to create")
    p.add_argument("--small", action="store_true", help="a small folder for the end-to-end tests")
    p.add_argument("--generated", action="store_true", help="only maps of our own, even with openarena data")
    p.add_argument("--interpreter", default="", help="absolute path of the stand-in command interpreter")
    p.add_argument("--interpreter-args", default="", help="arguments that follow it in Brakmoor.ini")
    p.add_argument("--if-stale", action="store_true", help="do nothing when the folder is up to date")
    p.add_argument("--replace", action="store_true", help="replace an existing folder not made by this tool")
    a = p.parse_args()

    out = os.path.abspath(a.out)
    use_oa = not a.generated and os.path.exists(OA_PAK)
    interpreter = os.path.abspath(a.interpreter) if a.interpreter else ""
    options = {"small": a.small, "oa": use_oa, "interpreter": interpreter, "args": a.interpreter_args}
    stamp = os.path.join(out, STAMP_DIR, "stamp")
    print_ = lambda text: print("make-demo: " + text, file=sys.stderr)  # noqa: E731
    if a.if_stale and os.path.exists(stamp):
        with open(stamp) as f:
            if f.read().strip() == fingerprint(options, use_oa):
                print_("%s is up to date" % out)
                return 0
    if os.path.exists(out) and os.listdir(out) and not os.path.isdir(os.path.join(out, STAMP_DIR)) \
            and not a.replace:
        print_("refusing to replace %s: it was not made by make-demo (use --replace)" % out)
        return 2
    if interpreter and not os.path.exists(interpreter):
        print_("warning: the stand-in interpreter %s does not exist yet" % interpreter)

    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".make-demo-", dir=parent)
    try:
        manifest = build(work, a.small, use_oa, interpreter, a.interpreter_args)
        os.makedirs(os.path.join(work, STAMP_DIR))
        with open(os.path.join(work, STAMP_DIR, "manifest.json"), "w") as f:
            json.dump(manifest, f, indent=1)
        with open(os.path.join(work, STAMP_DIR, "stamp"), "w") as f:
            f.write(fingerprint(options, use_oa) + "\n")
        if os.path.exists(out):
            old = tempfile.mkdtemp(prefix=".make-demo-old-", dir=parent)
            os.rename(out, os.path.join(old, "x"))
            os.rename(work, out)
            shutil.rmtree(old)
        else:
            os.rename(work, out)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    print_("built %s: %d maps from %s" % (out, len(manifest["maps"]), manifest["source"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
