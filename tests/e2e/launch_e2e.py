#!/usr/bin/env python3
"""End-to-end launch: the real program in a fixture game folder on an X server of its own.
A map in a subfolder is selected by a click on the list, Enter starts it, and the stand-in
interpreter's record shows the copy, the game line and the removal in that order with the
expected arguments; etmain holds afterwards exactly what it held before.

    launch_e2e.py --binary BRAKMOOR --standin CMD_STANDIN [--artifacts DIR]"""

import argparse
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

TITLE = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]"


def arena(longname, briefing="A briefing", x=300, y=400, timelimit=15):
    return ('{\r\n\tmap "m"\r\n\tlongname "%s"\r\n\tbriefing "%s"\r\n\tmapposition_x %d\r\n'
            '\tmapposition_y %d\r\n\ttimelimit %d\r\n}\r\n' % (longname, briefing, x, y, timelimit)).encode("latin-1")


def bsp():
    """A one-triangle map: one shader, one model, three vertices and indexes, one face."""
    lumps = [b""] * 17
    lumps[0] = b'{\n"classname" "worldspawn"\n}\n'
    lumps[1] = b"textures/test/wall".ljust(64, b"\0") + struct.pack("<ii", 0, 1)
    lumps[7] = struct.pack("<6f4i", 0, 0, 0, 256, 256, 64, 0, 1, 0, 0)
    verts = [(0, 0, 0), (256, 0, 0), (0, 256, 64)]
    lumps[10] = b"".join(struct.pack("<10f", *v, 0, 0, 0, 0, 0, 0, 1) + b"\xff\x80\x40\xff" for v in verts)
    lumps[11] = struct.pack("<3i", 0, 1, 2)
    lumps[13] = struct.pack("<8i", 0, -1, 1, 0, 3, 0, 3, 0) + b"\0" * (104 - 32)
    head = b"IBSP" + struct.pack("<i", 47)
    offset = 8 + 17 * 8
    body = b""
    for lump in lumps:
        head += struct.pack("<ii", offset + len(body), len(lump))
        body += lump
    return head + body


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


class Check:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--standin", required=True)
    ap.add_argument("--artifacts", default="")
    args = ap.parse_args()
    args.binary, args.standin = os.path.abspath(args.binary), os.path.abspath(args.standin)
    check = Check()
    artifacts = args.artifacts or tempfile.mkdtemp(prefix="launch-e2e-art-")
    os.makedirs(artifacts, exist_ok=True)

    game = tempfile.mkdtemp(prefix="brakmoor-launch-e2e-")
    xvfb = None
    program = None
    try:
        record = os.path.join(game, "standin-record.txt")
        hold = os.path.join(game, "game-running")
        open(hold, "wb").close()
        shutil.copy2(args.binary, os.path.join(game, "brakmoor"))
        with open(os.path.join(game, "Brakmoor.ini"), "wb") as f:
            f.write(("[Brakmoor]\r\nResolution=AUTO\r\nMapfolder=maps\r\nRotation=1\r\nCameraMode=2\r\n"
                     "CacheMode=1\r\nSleepET=0\r\nShowDatabase=0\r\nMinimize=0\r\nDownloadHost=127.0.0.1\r\n"
                     'CommandInterpreter="%s" --record "%s" --hold "%s"\r\n' % (args.standin, record, hold)).encode())
        db = sqlite3.connect(os.path.join(game, "Brakmoor.db"))
        db.execute("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)")
        db.executemany("INSERT INTO categories VALUES (?, ?)", [(i, "Category %d" % i) for i in range(1, 21)])
        db.execute("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots INTEGER)")
        db.execute("INSERT INTO pk3 (mapfile, categories, bots) VALUES ('foo', '2,5', 24)")
        db.commit()
        db.close()
        write_zip(os.path.join(game, "maps", "alpha.pk3"),
                  [("scripts/alpha.arena", arena("Aa Alpha")), ("maps/alpha.bsp", bsp()),
                   ("levelshots/alpha.tga", levelshot())])
        write_zip(os.path.join(game, "maps", "sub", "Foo.pk3"),
                  [("scripts/foo.arena", arena("Ab Foo")), ("maps/foo.bsp", bsp()), ("levelshots/foo.tga", levelshot())])
        # Matches the copy's pattern without being a map of its own: copied and removed too.
        write_zip(os.path.join(game, "maps", "sub", "foo_extra.pk3"), [("textures/foo/x.txt", b"x")])
        write_zip(os.path.join(game, "maps", "sub", "bar.pk3"), [("scripts/bar.arena", arena("Zz Bar"))])
        os.makedirs(os.path.join(game, "etmain"))
        # The user's own file, of a name that begins with the map's: it must survive.
        with open(os.path.join(game, "etmain", "foobar.pk3"), "wb") as f:
            f.write(b"the user's own archive")
        before = tree(os.path.join(game, "etmain"))

        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            display += chunk
        os.close(read_fd)
        env = dict(os.environ, DISPLAY=":" + display.decode().strip(), QT_QPA_PLATFORM="xcb", ALSOFT_DRIVERS="null")
        env.pop("WAYLAND_DISPLAY", None)

        def xdo(*a, timeout=30):
            return subprocess.run(["xdotool"] + list(a), env=env, capture_output=True, text=True,
                                  timeout=timeout).stdout

        def shot(label):
            path = os.path.join(artifacts, label + ".png")
            subprocess.run(["import", "-window", "root", path], env=env, capture_output=True, timeout=30)
            return path

        # Started from elsewhere: the program finds everything through its own folder.
        program = subprocess.Popen([os.path.join(game, "brakmoor")], cwd="/", env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(artifacts, "stderr.txt"), "wb"))
        wid = ""
        deadline = time.time() + 60
        while time.time() < deadline and not wid:
            wid = xdo("search", "--onlyvisible", "--name", "^" + TITLE.replace("[", "\\[").replace("]", "\\]") + "$",
                      timeout=10).split("\n")[0].strip()
            if not wid:
                time.sleep(0.3)
        check(bool(wid), "the main window appears")
        if not wid:
            return 1
        def wait_file(path, timeout):
            end = time.time() + timeout
            while time.time() < end and not os.path.exists(path):
                time.sleep(0.2)
            return os.path.exists(path)

        # The start-up ends by selecting the first entry, whose levelshot copy then lies in temp/.
        check(wait_file(os.path.join(game, "temp", "alpha.png"), 60), "the start-up selected the first map")
        time.sleep(0.5)
        geo = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", wid).split() if "=" in line)
        x, y, w = int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"])
        shot("1-started")

        # The list box sits at the right edge from client y 120, 256 pixels wide: its second
        # row is the map "Ab Foo".
        list_x = x + w - 128
        row1_y = y + 120 + 27
        # No window manager runs here: the keyboard focus is given as a window manager would.
        xdo("windowfocus", "--sync", wid)
        xdo("mousemove", str(list_x), str(row1_y))
        xdo("click", "1")
        check(wait_file(os.path.join(game, "temp", "Foo.png"), 30), "the click selected the map in the subfolder")
        time.sleep(0.5)
        shot("2-selected")
        # A tap, as a user presses Enter: the launcher sees it as pressed since its last query.
        xdo("key", "Return")

        # While the game runs, its archives lie in etmain.
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(record) and "\tET.exe\t" in open(record, encoding="utf-8").read():
                break
            time.sleep(0.2)
        present = sorted(os.listdir(os.path.join(game, "etmain")))
        check(present == ["Foo.pk3", "foo_extra.pk3", "foobar.pk3"], "during the game etmain holds the copies: %s" % present)
        os.remove(hold)

        deadline = time.time() + 30
        lines = []
        while time.time() < deadline:
            if os.path.exists(record):
                with open(record, encoding="utf-8") as f:
                    lines = [l.rstrip("\n").split("\t") for l in f if l.strip()]
                if sum(1 for l in lines if l[0] == "status") >= 3:
                    break
            time.sleep(0.2)
        shot("3-launched")
        for l in lines:
            print("record: " + " | ".join(l))

        runs = [l[1:] for l in lines if l[0] == "run"]
        check(len(runs) == 3, "three commands ran: %d" % len(runs))
        check(runs[0:1] == [["copy", "maps\\sub\\foo*.pk3", ".\\etmain\\"]], "the copy ran first with the pattern")
        game_line = ["ET.exe", "+set", "fs_game", "nq", "+map", "foo", "+set", "r_customwidth", "1920", "+set",
                     "r_customheight", "1080", "+set", "r_fullscreen", "1", "+exec", "server.cfg", "+exec",
                     "addbots24.cfg"]
        check(runs[1:2] == [game_line], "the game line second, with the catalogue's 24 bots")
        check(runs[2:3] == [["del", "etmain\\Foo.pk3", "etmain\\foo_extra.pk3"]], "the removal last, naming both")
        copied = [l[1:] for l in lines if l[0] == "copied"]
        check(copied == [["maps/sub/Foo.pk3", "./etmain/Foo.pk3"], ["maps/sub/foo_extra.pk3", "./etmain/foo_extra.pk3"]],
              "the copy placed exactly the two archives")
        check([l[1:] for l in lines if l[0] == "deleted"] == [["etmain/Foo.pk3"], ["etmain/foo_extra.pk3"]],
              "the removal deleted exactly them")
        check(not [l for l in lines if l[0] in ("refused", "skipped")], "nothing refused or skipped")
        check([l[0] for l in lines] == ["run", "copied", "copied", "status", "run", "status", "run", "deleted",
                                        "deleted", "status"], "in that order")
        check([l[1] for l in lines if l[0] == "status"] == ["0", "0", "0"], "each command succeeded")
        check(tree(os.path.join(game, "etmain")) == before, "etmain holds exactly what it held before")
        check(program.poll() is None, "the launcher still runs")
        print("screenshots in " + artifacts)
        return 1 if check.failures else 0
    finally:
        if program and program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
        if xvfb:
            xvfb.terminate()
            xvfb.wait(10)
        shutil.rmtree(game, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
