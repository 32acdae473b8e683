#!/usr/bin/python3
"""The real program started from elsewhere in an empty game folder: it creates Brakmoor.ini
byte for byte, opens its window with the application title at the client size and place that
the screen gives, and ends with exit code 0 after Esc and OK in the exit confirmation."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import struct

from e2e_harness import APP_TITLE, SCREEN, Game, Run

CREATED_INI = (b"[Brakmoor]\r\nResolution=AUTO\r\nMapfolder=maps\r\nRotation=1\r\nCameraMode=2\r\n"
               b"CacheMode=1\r\nSleepET=0\r\nShowDatabase=0\r\nMinimize=0\r\n")


def content_size(screen_w):
    # The desktop width over a single-precision 1.6, and that over 1.5 plus 128.
    f16 = struct.unpack("f", struct.pack("f", 1.6))[0]
    view_w = int(screen_w / f16)
    return view_w, int(view_w / 1.5 + 128)


def grey(shot, rect):
    return sum(shot.mean(rect)) / (3 * 255)


with Run("startup_empty_folder") as run:
    game = Game(run, folder=os.path.join(run.tmp, "empty"), from_demo=False)
    run.games.append(game)
    game.launch()
    wins = run.wait_for(lambda: run.input.windows_titled(APP_TITLE, game.proc.pid), "the main window", 60)
    run.require(len(wins) == 1, "one window titled with the application title (%d)" % len(wins))
    wid = wins[0]
    run.check(run.input.output("xdotool", "getwindowname", wid).strip() == APP_TITLE,
              "window title is the application title")
    run.check(run.holds(lambda: "Icon (" in run.input.property(wid, "_NET_WM_ICON"), "the icon", 5),
              "the window carries the program's icon")

    ini = game.path("Brakmoor.ini")
    run.check(run.holds(lambda: os.path.isfile(ini) and open(ini, "rb").read() == CREATED_INI, "Brakmoor.ini", 10),
              "Brakmoor.ini created with the nine lines, CR LF")
    run.check(not os.path.exists(os.path.join(run.tmp, "Brakmoor.ini")), "nothing written where it was started from")

    view_w, view_h = content_size(SCREEN[0])
    # No window manager: no frame, so the X window is the whole window: the client area (the
    # canvas, the side column and the log area, which reaches one pixel below it) and the
    # status bar.
    want_w, client_h = view_w + 256, view_h - 1
    x, y, w, h = run.holds(lambda: (lambda g: g if g[2] == want_w else None)(run.input.geometry(wid)), "the size",
                           5) or run.input.geometry(wid)
    run.check(w == want_w and client_h + 10 < h < client_h + 60,
              "outer size %dx%d (want %d wide, the client area %d high and the status bar)" % (w, h, want_w, client_h))
    # Placed as a frame of 3 pixels and title and status bars of 50 in all would centre it.
    run.check((x, y) == (SCREEN[0] // 2 - (view_w + 262) // 2, SCREEN[1] // 2 - (view_h + 50) // 2),
              "placed at %d,%d (centre of the work area)" % (x, y))

    # The side column (map list) and the log area are light widgets, the canvas is drawn.
    list_rect = (x + w - 240, y + 140, x + w - 20, y + 340)
    log_rect = (x + 20, y + h - 130, x + 420, y + h - 70)
    shot = run.screenshot_when("startup", lambda s: grey(s, list_rect) > 0.7 and grey(s, log_rect) > 0.6, 10)
    run.check(grey(shot, list_rect) > 0.7, "map list shows (mean %.2f)" % grey(shot, list_rect))
    run.check(grey(shot, log_rect) > 0.6, "log area shows (mean %.2f)" % grey(shot, log_rect))

    game.attach()
    game.wait_log("Result: ", 90)
    game.focus()
    run.press("Escape")
    dialogs = run.holds(lambda: [d for d in run.input.windows_titled(APP_TITLE, game.proc.pid) if d != wid],
                        "the exit confirmation", 10)
    run.check(dialogs and len(dialogs) == 1, "Esc brings up the exit confirmation")
    run.screenshot("confirm")
    run.check(game.proc.poll() is None, "still running while the confirmation is open")
    run.press("Return")
    code = game.exited(15)
    run.check(code == 0, "exit code 0 after OK (got %r)" % code)
