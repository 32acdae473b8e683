"""The display of a test: an X server and a D-Bus session of its own, pictures of the
screen read straight from the X server, and input through xdotool."""

import ctypes
import os
import re
import signal
import struct
import subprocess
import time
import zlib

from harness.failure import Failure

SCREEN = (1920, 1080)

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """A child that outlives the test would hold its X server or bus: it goes when the test goes."""
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


def _read_line(fd, timeout):
    """One line that a starting server writes to a pipe (its display or bus address)."""
    text = b""
    deadline = time.time() + timeout
    while not text.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(fd, 256)
        if not chunk:
            break
        text += chunk
    os.close(fd)
    return text.decode().strip()


class Session:
    """Xvfb, a runtime folder and a session bus for one test. The accessibility bus that the
    session starts takes its socket from the display and the runtime folder, so tests that
    run side by side never share one. env holds the variables a program needs to use them."""

    def __init__(self, folder):
        self.folder = folder
        self.xvfb = self.bus = None
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        with open(os.path.join(folder, "session.log"), "w") as log:
            self._start(runtime, log)

    def _start(self, runtime, log):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(w,), stdout=log, stderr=log,
                                     preexec_fn=_die_with_parent)
        os.close(w)
        number = _read_line(r, 30)
        if not number:
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        self.env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": runtime}
        r, w = os.pipe()
        # A process group of its own: the services the bus starts end with it.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % w],
                                    pass_fds=(w,), stdout=log, stderr=log, start_new_session=True,
                                    env=dict(os.environ, **self.env), preexec_fn=_die_with_parent)
        os.close(w)
        address = _read_line(r, 30)
        if not address:
            self.stop()
            raise Failure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def enter(self):
        """Makes this session the one of this process and of every program it starts."""
        os.environ.update(self.env)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.pop("WAYLAND_DISPLAY", None)

    def stop(self):
        if self.bus is not None:
            try:
                os.killpg(self.bus.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            _wait_or_kill(self.bus, group=True)
            self.bus = None
        if self.xvfb is not None:
            self.xvfb.terminate()
            _wait_or_kill(self.xvfb)
            self.xvfb = None


def _wait_or_kill(proc, group=False):
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        if group:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        else:
            proc.kill()
        proc.wait()


def spawn(args, **kw):
    """Starts a program that must not outlive the test."""
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)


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


class Input:
    """Pointer and keyboard through xdotool, and the windows xdotool and xwininfo see."""

    def __init__(self, display):
        self.display = display

    def _env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=self._env())

    def output(self, *args):
        return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=30,
                              env=self._env()).stdout

    def move(self, x, y):
        # --sync waits for the pointer to arrive, and for ever when it is there already.
        here = self.output("xdotool", "getmouselocation", "--shell")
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

    def windows(self, pattern, pid=None):
        """X window ids of the windows whose title matches a regular expression (of one
        process when pid is given)."""
        return self.output(*(["xdotool", "search", "--all"] + (["--pid", str(pid)] if pid else [])
                             + ["--name", pattern])).split()

    def windows_titled(self, title, pid=None):
        return self.windows("^" + re.escape(title) + "$", pid)

    def focus(self, wid):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], capture_output=True, env=self._env())

    def geometry(self, wid):
        """(left, top, width, height) of an X window on the screen."""
        info = self.output("xwininfo", "-id", wid)

        def field(name):
            m = re.search(r"^\s*" + re.escape(name) + r":\s*(-?\d+)", info, re.M)
            return int(m.group(1)) if m else None
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def property(self, wid, name):
        """xprop's text of one property of an X window."""
        return self.output("xprop", "-id", wid, name)


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
