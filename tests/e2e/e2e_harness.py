"""End-to-end harness: the real launcher in a fresh copy of a small demo game folder, on an
X server of its own, driven with xdotool as a user would, read from outside through the
accessibility interface (AT-SPI) and seen through screenshots.

A test script does

    from e2e_harness import Run
    with Run("name") as run:
        game = run.start_game()
        ...
        run.check(condition, "what was expected")

and is started as `e2e_<name>.py --binary BRAKMOOR --demo FOLDER [--standin CMD_STANDIN]
[--media MEDIA_FOLDER] [--artifacts DIR]`. FOLDER is a demo folder made by
tools/make-demo/make_demo.py; its manifest tells what the maps should look like. Every
screenshot goes to DIR when one is given, and on a failure the game folder and the
launcher's output too."""

import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zipfile
import zlib

APP_TITLE = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]"
SCREEN = (1920, 1080)
VIRTUAL_W, VIRTUAL_H = 1536, 1024


def _start_display(folder):
    """An X server of this test's own; returns (process, display name)."""
    r, w = os.pipe()
    xlog = open(os.path.join(folder, "xvfb.log"), "w")
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
                             "-noreset"], pass_fds=(w,), stdout=xlog, stderr=xlog)
    os.close(w)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def _supervise():
    """Gives the test an X server, a runtime folder and a D-Bus session of its own, then runs
    it inside them. The accessibility bus that the session starts takes its socket from the
    display and the runtime folder, so tests that run side by side never share one."""
    if os.environ.get("E2E_INNER") == "1":
        return
    folder = tempfile.mkdtemp(prefix="brakmoor-e2e-")
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    xvfb, display = _start_display(folder)
    env = dict(os.environ, E2E_INNER="1", E2E_TMP=folder, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    # Ends the test itself before CTest would kill it, so that nothing is left behind.
    deadline = float(os.environ.get("E2E_DEADLINE", "270"))
    inner = subprocess.Popen(["dbus-run-session", "--", sys.executable] + sys.argv, env=env, start_new_session=True)

    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        code = inner.wait(deadline)
    except (subprocess.TimeoutExpired, KeyboardInterrupt):
        print("e2e: stopped after %.0f s or by a signal" % deadline, flush=True)
        os.killpg(inner.pid, signal.SIGKILL)
        inner.wait()
        code = 1
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(code)


class Failure(Exception):
    pass


# ------------------------------------------------------------------------- pictures

class Shot:
    """A screenshot held as raw RGB."""

    def __init__(self, path, width, height, rgb):
        self.path, self.width, self.height, self.rgb = path, width, height, rgb

    def pixel(self, x, y):
        i = 3 * (int(y) * self.width + int(x))
        return tuple(self.rgb[i:i + 3])

    def mean(self, rect):
        x0, y0, x1, y1 = (int(round(v)) for v in rect)
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        total = [0, 0, 0]
        count = 0
        for y in range(y0, y1, 2):
            row = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            for x in range(0, len(row), 6):
                total[0] += row[x]
                total[1] += row[x + 1]
                total[2] += row[x + 2]
                count += 1
        return tuple(t / max(count, 1) for t in total)

    def dark_fraction(self, rect, below=96):
        """The share of pixels in a rectangle darker than a threshold (text on a light ground)."""
        x0, y0, x1, y1 = (int(round(v)) for v in rect)
        dark = count = 0
        for y in range(y0, y1):
            row = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            for x in range(0, len(row), 3):
                count += 1
                if row[x] + row[x + 1] + row[x + 2] < 3 * below:
                    dark += 1
        return dark / max(count, 1)

    def difference(self, other, rect):
        """Mean absolute difference per channel between two shots over a rectangle."""
        x0, y0, x1, y1 = (int(round(v)) for v in rect)
        diff = 0
        count = 0
        for y in range(y0, y1, 2):
            a = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            b = other.rgb[3 * (y * other.width + x0):3 * (y * other.width + x1)]
            for x in range(0, len(a), 6):
                diff += abs(a[x] - b[x]) + abs(a[x + 1] - b[x + 1]) + abs(a[x + 2] - b[x + 2])
                count += 3
        return diff / max(count, 1)


class XScreen:
    """Reads the root window straight from the X server (libX11 through ctypes): far faster
    than ImageMagick's import, so that a test can take many pictures."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XScreen.XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XScreen.XImage)]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)

    def grab(self, left=0, top=0, width=SCREEN[0], height=SCREEN[1]):
        """Raw RGB bytes of a part of the screen."""
        img = self.x.XGetImage(self.dpy, self.root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            raise Failure("XGetImage failed")
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                raise Failure("unexpected screen depth %d" % im.bits_per_pixel)
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        finally:
            self.x.XDestroyImage(img)
        stride = width * 4
        if im.bytes_per_line != stride:
            raw = b"".join(raw[y * im.bytes_per_line:y * im.bytes_per_line + stride] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return bytes(rgb)


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def image_rgb(data, name):
    """(width, height, rgb bytes) of an image file's bytes; 8-bit grey TGA read as the
    launcher reads it (rows bottom-up)."""
    if name.endswith(".tga") and len(data) > 18 and data[2] == 3 and data[16] == 8:
        w, h = struct.unpack_from("<HH", data, 12)
        rows = [data[18 + y * w:18 + (y + 1) * w] for y in range(h)]
        grey = b"".join(reversed(rows))
        return w, h, bytes(v for g in grey for v in (g, g, g))
    ext = name.rsplit(".", 1)[-1]
    size = subprocess.run(["identify", "-format", "%w %h\n", ext + ":-"], input=data, capture_output=True,
                          check=True).stdout.split()
    rgb = subprocess.run(["convert", ext + ":-", "-depth", "8", "rgb:-"], input=data, capture_output=True,
                         check=True).stdout
    return int(size[0]), int(size[1]), rgb


def mean_of_image(data, name, box=(0.0, 0.0, 1.0, 1.0)):
    """Mean colour of the part box (fractions of width and height) of an image."""
    w, h, rgb = image_rgb(data, name)
    shot = Shot(name, w, h, rgb)
    return shot.mean((box[0] * w, box[1] * h, box[2] * w, box[3] * h))


def colour_distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


# ------------------------------------------------------------------------- accessibility

class Ui:
    """The launcher's controls as AT-SPI shows them."""

    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid
        self.app = None

    def find_app(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        atspi = getattr(self.pyatspi, "Atspi", None)
                        if atspi is not None:
                            app.set_cache_mask(atspi.Cache.NONE)
                        self.app = app
                        return app
                except Exception:
                    continue
            time.sleep(0.2)
        raise Failure("the launcher never appeared on the accessibility bus")

    def walk(self, root=None, depth=12):
        root = root or self.app
        out = []

        def visit(acc, d):
            if acc is None:
                return
            try:
                acc.clear_cache()
            except Exception:
                pass
            out.append(acc)
            if d == 0:
                return
            try:
                n = acc.childCount
            except Exception:
                return
            for i in range(n):
                try:
                    visit(acc.getChildAtIndex(i), d - 1)
                except Exception:
                    continue

        visit(root, depth)
        return out

    def by_role(self, role, root=None, name=None):
        found = []
        for acc in self.walk(root):
            try:
                if acc.getRole() == role and (name is None or acc.name == name):
                    found.append(acc)
            except Exception:
                continue
        return found

    def top_levels(self):
        self.app.clear_cache()
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def main_window(self):
        for w in self.top_levels():
            try:
                if w.name == APP_TITLE and w.getRole() not in (self.pyatspi.ROLE_ALERT, self.pyatspi.ROLE_DIALOG):
                    return w
            except Exception:
                continue
        return None

    def dialogs(self):
        """Message dialogs: (dialog, message text, {button name: accessible})."""
        out = []
        for w in self.top_levels():
            try:
                role = w.getRole()
            except Exception:
                continue
            if role not in (self.pyatspi.ROLE_ALERT, self.pyatspi.ROLE_DIALOG):
                continue
            labels = [a.name for a in self.by_role(self.pyatspi.ROLE_LABEL, w) if a.name]
            buttons = {a.name: a for a in self.by_role(self.pyatspi.ROLE_PUSH_BUTTON, w)}
            out.append((w, "\n".join(labels), buttons))
        return out

    @staticmethod
    def extents(acc):
        c = acc.queryComponent()
        e = c.getExtents(0)  # screen coordinates
        return e.x, e.y, e.width, e.height

    @staticmethod
    def text_of(acc):
        t = acc.queryText()
        return t.getText(0, -1)


# ------------------------------------------------------------------------- the run

class Run:
    def __init__(self, name):
        _supervise()
        p = argparse.ArgumentParser()
        p.add_argument("--binary", required=True)
        p.add_argument("--demo", required=True)
        p.add_argument("--standin", default="")
        p.add_argument("--media", default="")
        p.add_argument("--artifacts", default="")
        self.args = p.parse_args()
        self.name = name
        self.passed = 0
        self.failed = []
        self.games = []
        self.tmp = os.environ["E2E_TMP"]
        self.display = os.environ["DISPLAY"]
        self.artifacts = self.args.artifacts or os.environ.get("E2E_ARTIFACTS", "")
        if self.artifacts:
            shutil.rmtree(self.artifacts, ignore_errors=True)
            os.makedirs(self.artifacts)
        self.shot_count = 0
        self.screen = None
        with open(os.path.join(self.args.demo, ".make-demo", "manifest.json")) as f:
            self.manifest = json.load(f)

    # ---- set-up and tear-down
    def __enter__(self):
        import pyatspi  # after DISPLAY is known and the private bus is up
        self.pyatspi = pyatspi
        try:
            from gi.repository import Atspi
            Atspi.set_timeout(20000, 20000)
            pyatspi.Atspi = Atspi
        except Exception:
            pass
        # The registry must run before the launcher starts, or it never registers.
        pyatspi.Registry.getDesktop(0).childCount
        self.log("display %s, folder %s" % (self.display, self.tmp))
        return self

    def __exit__(self, kind, value, tb):
        if value is not None and not isinstance(value, Failure):
            traceback.print_exception(kind, value, tb)
            self.failed.append("unexpected error: %r" % value)
        elif isinstance(value, Failure):
            self.failed.append(str(value))
        if self.failed:
            try:
                self.screenshot("at-failure")
            except Exception:
                pass
        for game in self.games:
            game.stop()
        if self.failed and self.artifacts:
            self.keep_folder()
        print("%s: %d passed, %d failed" % (self.name, self.passed, len(self.failed)))
        for f in self.failed:
            print("FAILED: " + f)
        sys.exit(1 if self.failed else 0)

    def keep_folder(self):
        dest = os.path.join(self.artifacts, "game-folder")
        shutil.rmtree(dest, ignore_errors=True)
        for game in self.games:
            shutil.copytree(game.folder, dest, ignore=shutil.ignore_patterns("brakmoor", "*.pk3"),
                            dirs_exist_ok=True)
        for name in os.listdir(self.tmp):
            if name.startswith("brakmoor-") and name.endswith(".log"):
                shutil.copyfile(os.path.join(self.tmp, name), os.path.join(self.artifacts, name))

    # ---- results
    def log(self, text):
        print("[%s %.1f] %s" % (self.name, time.time() % 1000, text), flush=True)

    def check(self, condition, what):
        if condition:
            self.passed += 1
            self.log("ok: " + what)
        else:
            self.failed.append(what)
            self.log("FAILED: " + what)
        return condition

    def require(self, condition, what):
        if not self.check(condition, what):
            raise Failure("stopped: " + what)

    def wait_for(self, predicate, what, timeout=30.0, interval=0.2):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = predicate()
            except Failure:
                raise
            except Exception as e:  # the launcher is busy or a control is being rebuilt
                last = None
                self.log("waiting (%s): %r" % (what, e))
            if last:
                return last
            time.sleep(interval)
        raise Failure("timed out waiting for " + what)

    # ---- screen and input
    def screenshot(self, label):
        self.shot_count += 1
        name = "%02d-%s.png" % (self.shot_count, label)
        if self.screen is None:
            self.screen = XScreen(self.display)
        rgb = self.screen.grab()
        path = os.path.join(self.tmp, name)
        if self.artifacts:
            os.makedirs(self.artifacts, exist_ok=True)
            path = os.path.join(self.artifacts, name)
            write_png(path, SCREEN[0], SCREEN[1], rgb)
        return Shot(path, SCREEN[0], SCREEN[1], rgb)

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=dict(os.environ, DISPLAY=self.display))

    def move(self, x, y):
        # --sync waits for the pointer to arrive, and for ever when it is there already.
        here = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.display)).stdout
        pos = dict(line.split("=", 1) for line in here.split() if "=" in line)
        if (pos.get("X"), pos.get("Y")) != (str(int(x)), str(int(y))):
            self.xdo("mousemove", "--sync", int(x), int(y))

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.1)
        self.xdo("mousedown", button)
        time.sleep(0.08)
        self.xdo("mouseup", button)

    def press(self, key, hold=0.12):
        self.xdo("keydown", key)
        time.sleep(hold)
        self.xdo("keyup", key)

    # ---- the game folder
    def start_game(self, **kw):
        game = Game(self, **kw)
        self.games.append(game)
        game.start()
        return game


class Game:
    """One run of the launcher in its own copy of the demo folder."""

    def __init__(self, run, folder=None, interpreter_args="", ini_lines=None, prepare=None):
        self.run = run
        self.folder = folder or os.path.join(run.tmp, "game")
        self.record = os.path.join(run.tmp, "standin-record.txt")
        self.hold = os.path.join(run.tmp, "game-running")
        self.interpreter_args = interpreter_args
        self.ini_lines = ini_lines
        self.prepare = prepare
        self.proc = None
        self.ui = None
        self._controls = {}
        self._roles = None
        self._canvas = None

    # ---- life
    def start(self):
        self.launch()
        self.attach()

    def launch(self):
        run = self.run
        if not os.path.exists(self.folder):
            shutil.copytree(run.args.demo, self.folder, symlinks=False)
            shutil.copy2(run.args.binary, os.path.join(self.folder, "brakmoor"))
            lines = open(os.path.join(self.folder, "Brakmoor.ini"), "rb").read().decode().split("\r\n")
            lines = [l for l in lines if l]
            if self.ini_lines is not None:
                lines = list(self.ini_lines)
            interp = [l for l in lines if l.lower().startswith("commandinterpreter=")]
            if run.args.standin:
                lines = [l for l in lines if l not in interp]
                lines.append('CommandInterpreter="%s" --record "%s" %s' % (run.args.standin, self.record,
                                                                         self.interpreter_args))
            with open(os.path.join(self.folder, "Brakmoor.ini"), "wb") as f:
                f.write("".join(l + "\r\n" for l in lines).encode())
        if self.prepare:
            self.prepare(self.folder)
        env = dict(os.environ, DISPLAY=run.display, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ALSOFT_DRIVERS="null")
        env.pop("QT_LOGGING_RULES", None)
        out = open(os.path.join(run.tmp, "brakmoor-%d.log" % len(run.games)), "w")
        self.started = time.time()
        # Started from elsewhere on purpose: the launcher must find its files beside itself.
        self.proc = subprocess.Popen([os.path.join(self.folder, "brakmoor")], cwd=run.tmp, env=env, stdout=out,
                                     stderr=subprocess.STDOUT)

    def attach(self):
        self._controls = {}
        self._roles = None
        self._canvas = None
        self.ui = Ui(self.run.pyatspi, self.proc.pid)
        self.ui.find_app(60)
        self.run.wait_for(self.ui.main_window, "the main window", 60)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)

    def exited(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    # ---- reading the window
    # Every AT-SPI question is a round trip that the launcher answers between two frames, so
    # the fixed controls are looked up once and their handles kept.
    def _control(self, key, find):
        acc = self._controls.get(key)
        if acc is not None:
            try:
                acc.getRole()
                return acc
            except Exception:
                pass
        try:
            acc = find()
        except Failure:
            self._roles = None  # the walk may predate the control
            acc = find()
        self._controls[key] = acc
        return acc

    def window(self):
        def find():
            w = self.ui.main_window()
            if w is None:
                raise Failure("the main window is gone")
            return w
        return self._control("window", find)

    def _controls_by_role(self):
        """All controls of the main window by role, found in one walk and kept."""
        if self._roles is None:
            found = {}
            for acc in self.ui.walk(self.window(), 4):
                try:
                    found.setdefault(acc.getRole(), []).append(acc)
                except Exception:
                    continue
            self._roles = found
        return self._roles

    def map_list(self):
        def find():
            pyatspi = self.run.pyatspi
            for acc in self._controls_by_role().get(pyatspi.ROLE_LIST, []):
                parent = acc.parent
                if parent is not None and parent.getRole() == pyatspi.ROLE_COMBO_BOX:
                    continue
                return acc
            raise Failure("no map list box")
        return self._control("list", find)

    def list_items(self):
        """[(text, selected)] of the map list."""
        lst = self.map_list()
        out = []
        selected = self.run.pyatspi.STATE_SELECTED
        for i in range(lst.childCount):
            item = lst.getChildAtIndex(i)
            if item is not None:
                out.append((item.name, item.getState().contains(selected)))
        return out

    def list_titles(self):
        lst = self.map_list()
        return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]

    def list_item(self, title):
        lst = self.map_list()
        for i in range(lst.childCount):
            item = lst.getChildAtIndex(i)
            if item is not None and item.name == title:
                return item
        raise Failure("no list entry %r" % title)

    def selected_title(self):
        sel = [t for t, s in self.list_items() if s]
        return sel[0] if len(sel) == 1 else None

    def log_area(self):
        def find():
            pyatspi = self.run.pyatspi
            texts = [a for a in self._controls_by_role().get(pyatspi.ROLE_TEXT, [])
                     if a.getState().contains(pyatspi.STATE_MULTI_LINE)]
            if not texts:
                raise Failure("no log area")
            return texts[0]
        return self._control("log", find)

    def log_text(self):
        return self.ui.text_of(self.log_area())

    def log_lines(self):
        return self.log_text().split("\n")

    def status_text(self):
        def find():
            pyatspi = self.run.pyatspi
            bars = self._controls_by_role().get(pyatspi.ROLE_STATUS_BAR, [])
            if not bars:
                raise Failure("no status bar")
            labels = self.ui.by_role(pyatspi.ROLE_LABEL, bars[0])
            return labels[0] if labels else bars[0]
        return self._control("status", find).name

    def bot_label(self):
        def find():
            labels = [a for a in self._controls_by_role().get(self.run.pyatspi.ROLE_LABEL, [])
                      if a.name.endswith(" Bots")]
            if not labels:
                raise Failure("no bot-count label")
            return labels[0]
        return self._control("bots", find).name

    def bot_slider(self):
        return int(round(self.slider().queryValue().currentValue))

    def slider(self):
        def find():
            sliders = self._controls_by_role().get(self.run.pyatspi.ROLE_SLIDER, [])
            if not sliders:
                raise Failure("no bot-count slider")
            return sliders[0]
        return self._control("slider", find)

    def button(self, name):
        def find():
            for acc in self._controls_by_role().get(self.run.pyatspi.ROLE_PUSH_BUTTON, []):
                if acc.name == name:
                    return acc
            raise Failure("no button %r" % name)
        return self._control("button " + name, find)

    def click_control(self, acc, button=1):
        x, y, w, h = self.ui.extents(acc)
        self.run.click(x + w / 2, y + h / 2, button)

    # ---- geometry of the canvas, from the controls around it (the window never moves)
    def canvas_rect(self):
        if self._canvas is None:
            lx, ly, lw, lh = self.ui.extents(self.map_list())
            gx, gy, gw, gh = self.ui.extents(self.log_area())
            left, top = gx, ly - 120
            self._canvas = (left, top, gw - 256, gy - top)
        return self._canvas

    def virtual_to_screen(self, vx, vy):
        left, top, w, h = self.canvas_rect()
        return left + vx * w / VIRTUAL_W, top + vy * h / VIRTUAL_H

    def virtual_rect(self, x, y, w, h):
        x0, y0 = self.virtual_to_screen(x, y)
        x1, y1 = self.virtual_to_screen(x + w, y + h)
        return x0, y0, x1, y1

    # ---- waiting
    def wait_log(self, needle, timeout=30.0, after=0):
        """Waits for a log line that contains needle, among the lines from index after on."""
        def found():
            lines = self.log_lines()
            return [l for l in lines[after:] if needle in l]
        return self.run.wait_for(found, "log line %r" % needle, timeout)

    def saw_log(self, needle, timeout=30.0, after=0):
        """Like wait_log, but only tells whether the line came, so that the test goes on."""
        try:
            self.wait_log(needle, timeout, after)
            return True
        except Failure:
            return False

    def wait_dialog(self, timeout=20.0):
        return self.run.wait_for(lambda: self.ui.dialogs(), "a message dialog", timeout)[0]

    def answer(self, dialog, button):
        """Clicks a button of a dialog, waits until the dialog is gone and gives the main
        window the focus back, as a window manager does when a dialog closes."""
        _w, text, buttons = dialog
        if button not in buttons:
            raise Failure("dialog has no button %r (has %s)" % (button, sorted(buttons)))
        self.click_control(buttons[button])

        def closed():
            if self.proc.poll() is not None:
                return True  # the answer ended the launcher
            return all(d[1] != text for d in self.ui.dialogs())

        self.run.wait_for(closed, "the dialog to close", 20)
        if self.proc.poll() is None:
            self.focus()

    def focus(self):
        """Gives the launcher's window the input focus, as a window manager does for a new
        window (there is none on this X server)."""
        ids = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.proc.pid), "--name", "^Wolfenstein"],
                             capture_output=True, text=True, env=dict(os.environ, DISPLAY=self.run.display)).stdout
        for wid in ids.split():
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True,
                           env=dict(os.environ, DISPLAY=self.run.display))

    def wait_ready(self, timeout=90):
        """Waits until the start-up scan has finished and the event loop runs."""
        self.wait_log("Result: ", timeout)
        self.focus()
        time.sleep(0.5)

    # ---- the catalogue
    def rows(self, mapfile):
        db = sqlite3.connect(self.path("Brakmoor.db"))
        try:
            return db.execute("SELECT * FROM pk3 WHERE mapfile = ?", (mapfile,)).fetchall()
        finally:
            db.close()

    # ---- what the stand-in ran
    def record_lines(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [l.rstrip("\n").split("\t") for l in f]

    # ---- map data from the demo folder
    def map_info(self, name):
        for m in self.run.manifest["maps"]:
            if m["name"] == name:
                return m
        raise Failure("no map %s in the manifest" % name)

    def archive_member(self, name, member_stem):
        """(member name, bytes) of a levelshot or command map of a map, or None."""
        info = self.map_info(name)
        with zipfile.ZipFile(self.path(info["archive"])) as z:
            for ext in ("tga", "jpg"):
                member = "levelshots/%s.%s" % (member_stem, ext)
                if member in z.namelist():
                    return member, z.read(member)
        return None


class CatalogueServer:
    """Answers the launcher's catalogue request on port 80 of a loopback address of its own,
    but only once release() is called, so that the splash can be looked at meanwhile."""

    def __init__(self, body):
        self.body = body
        self.request = b""
        self.connected = threading.Event()
        self.released = threading.Event()
        self.sock = None
        for last in range(10 + os.getpid() % 200, 255):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.%d" % last, 80))
            except OSError:
                s.close()
                continue
            self.sock, self.host = s, "127.0.0.%d" % last
            break
        if self.sock:
            self.sock.listen(1)
            self.sock.settimeout(60)
            threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(20)
            while b"\r\n\r\n" not in self.request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                self.request += chunk
            self.connected.set()
            self.released.wait(20)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(self.body) + self.body)

    def release(self):
        self.released.set()
