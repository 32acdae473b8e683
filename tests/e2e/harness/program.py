"""The program under test: a run of one test script (its display, results and pictures) and
the launcher started in a game folder of its own."""

import _thread
import argparse
import atexit
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zipfile

from harness.accessibility import Ui, connect
from harness.display import SCREEN, Input, Session, XScreen, spawn, write_png
from harness.failure import Failure
from harness.pictures import Shot

APP_TITLE = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]"
VIRTUAL_W, VIRTUAL_H = 1536, 1024


class Run:
    """One test script: an X server and a session bus of its own for this process (started
    here, so that nothing of the script runs twice), the checks and their results, pictures of
    the screen and input. Used as `with Run("name") as run:`; leaving the block ends every
    launcher started, keeps the evidence of a failure and exits with the result.

    Arguments: --binary BRAKMOOR [--demo FOLDER] [--standin CMD_STANDIN] [--media MEDIA_FOLDER]
    [--artifacts DIR]. FOLDER is a demo folder made by tools/make-demo/make_demo.py; its
    manifest tells what the maps should look like. Every screenshot goes to DIR when one is
    given, and on a failure the game folder and the launcher's output too. The run ends
    itself after E2E_DEADLINE seconds (270 unless set), before CTest would kill it."""

    def __init__(self, name):
        p = argparse.ArgumentParser()
        p.add_argument("--binary", required=True)
        p.add_argument("--demo", default="")
        p.add_argument("--standin", default="")
        p.add_argument("--media", default="")
        p.add_argument("--artifacts", default="")
        self.args = p.parse_args()
        self.args.binary = os.path.abspath(self.args.binary)
        if self.args.standin:
            self.args.standin = os.path.abspath(self.args.standin)
        self.name = name
        self.passed = 0
        self.failed = []
        self.games = []
        self.manifest = {}
        if self.args.demo:
            with open(os.path.join(self.args.demo, ".make-demo", "manifest.json")) as f:
                self.manifest = json.load(f)
        self.artifacts = self.args.artifacts or os.environ.get("E2E_ARTIFACTS", "")
        if self.artifacts:
            shutil.rmtree(self.artifacts, ignore_errors=True)
            os.makedirs(self.artifacts)
        self.shot_count = 0
        self.screen = None
        self.pyatspi = None
        self.session = None
        self.tmp = tempfile.mkdtemp(prefix="brakmoor-e2e-")
        atexit.register(self._clean_up)
        self.session = Session(self.tmp)
        self.session.enter()
        self.display = self.session.display
        self.input = Input(self.display)
        self._watchdog = _Watchdog(float(os.environ.get("E2E_DEADLINE", "270")), self._stop_children)

    # ---- set-up and tear-down
    def __enter__(self):
        self.pyatspi = connect()
        self.log("display %s, folder %s" % (self.display, self.tmp))
        return self

    def __exit__(self, kind, value, tb):
        if isinstance(value, Failure):
            self.failed.append(str(value))
        elif isinstance(value, KeyboardInterrupt) and self._watchdog.fired:
            self.failed.append("stopped after %.0f s" % self._watchdog.seconds)
        elif value is not None:
            traceback.print_exception(kind, value, tb)
            self.failed.append("unexpected error: %r" % value)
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
        self._watchdog.cancel()
        self._clean_up()
        sys.exit(1 if self.failed else 0)

    def _stop_children(self):
        for game in self.games:
            if game.proc and game.proc.poll() is None:
                game.proc.kill()
        if self.session is not None:
            self.session.stop()

    def _clean_up(self):
        self._stop_children()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def keep_folder(self):
        dest = os.path.join(self.artifacts, "game-folder")
        shutil.rmtree(dest, ignore_errors=True)
        for game in self.games:
            if os.path.isdir(game.folder):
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
        """The first true value of predicate, asked until the deadline; a Failure after it."""
        deadline = time.time() + timeout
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

    def holds(self, predicate, what, timeout=30.0, interval=0.2):
        """Like wait_for, but only tells whether the condition came, so that the test goes on
        to check it and say what it saw."""
        try:
            return self.wait_for(predicate, what, timeout, interval)
        except Failure:
            return None

    # ---- screen and input
    def grab(self):
        """The whole screen now, as a Shot that is not written anywhere."""
        if self.screen is None:
            self.screen = XScreen(self.display)
        return Shot("", SCREEN[0], SCREEN[1], self.screen.grab())

    def keep(self, shot, label):
        """Names a Shot and writes it to the artifacts, when there are any."""
        self.shot_count += 1
        name = "%02d-%s.png" % (self.shot_count, label)
        shot.path = os.path.join(self.tmp, name)
        if self.artifacts:
            os.makedirs(self.artifacts, exist_ok=True)
            shot.path = os.path.join(self.artifacts, name)
            write_png(shot.path, shot.width, shot.height, shot.rgb)
        return shot

    def screenshot(self, label):
        return self.keep(self.grab(), label)

    def screenshot_when(self, label, predicate, timeout=5.0, interval=0.1):
        """The first screenshot for which predicate(shot) holds, or the last one taken when
        none does by the deadline (the test's own check then says what it saw)."""
        deadline = time.time() + timeout
        while True:
            shot = self.grab()
            if predicate(shot) or time.time() >= deadline:
                return self.keep(shot, label)
            time.sleep(interval)

    def xdo(self, *args):
        self.input.xdo(*args)

    def move(self, x, y):
        self.input.move(x, y)

    def click(self, x, y, button=1):
        self.input.click(x, y, button)

    def press(self, key, hold=0.12):
        self.input.press(key, hold)

    # ---- the game folder
    def start_game(self, **kw):
        game = Game(self, **kw)
        self.games.append(game)
        game.start()
        return game


class _Watchdog:
    """Interrupts the script at its deadline; when it does not end within a grace period
    after that (stuck in a call that never returns), ends its children and the process."""

    def __init__(self, seconds, stop_children):
        self.seconds = seconds
        self.fired = False
        self.stop_children = stop_children
        self.timer = threading.Timer(seconds, self._fire)
        self.timer.daemon = True
        self.timer.start()

    def _fire(self):
        self.fired = True
        print("e2e: stopped after %.0f s" % self.seconds, flush=True)
        _thread.interrupt_main()
        self.timer = threading.Timer(20, self._kill)
        self.timer.daemon = True
        self.timer.start()

    def _kill(self):
        self.stop_children()
        os._exit(1)

    def cancel(self):
        self.timer.cancel()


class Game:
    """One run of the launcher in its own copy of the demo folder."""

    def __init__(self, run, folder=None, interpreter_args="", ini_lines=None, prepare=None, from_demo=True):
        """folder: the game folder, made on the first start (a copy of the demo folder, or with
        from_demo False an empty one); ini_lines: the settings file's lines instead of the
        demo's (with from_demo False and no lines, no settings file is written); prepare: called
        with the folder before each start."""
        self.run = run
        self.from_demo = from_demo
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
            lines = None
            if self.from_demo:
                shutil.copytree(run.args.demo, self.folder, symlinks=False)
                with open(os.path.join(self.folder, "Brakmoor.ini"), "rb") as f:
                    lines = [l for l in f.read().decode().split("\r\n") if l]
            else:
                os.makedirs(self.folder)
            shutil.copy2(run.args.binary, os.path.join(self.folder, "brakmoor"))
            if self.ini_lines is not None:
                lines = list(self.ini_lines)
            if lines is not None:
                if run.args.standin:
                    lines = [l for l in lines if not l.lower().startswith("commandinterpreter=")]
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
        self.proc = spawn([os.path.join(self.folder, "brakmoor")], cwd=run.tmp, env=env, stdout=out,
                          stderr=subprocess.STDOUT)
        out.close()

    def attach(self):
        self._controls = {}
        self._roles = None
        self._canvas = None
        self.ui = Ui(self.run.pyatspi, self.proc.pid, APP_TITLE)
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
            for acc in self.ui.walk(self.window(), 4, leaves=(self.run.pyatspi.ROLE_LIST,)):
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
        for wid in self.run.input.windows("^Wolfenstein", self.proc.pid):
            self.run.input.focus(wid)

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
