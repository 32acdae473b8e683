#!/usr/bin/python3
"""Starting games through the stand-in interpreter: Enter on a map of a subfolder (copy,
game line, removal, in that order, and etmain as it was), the refusal while that game runs,
a launch from the target marker on the campaign map, and a standard map, whose script is
the game line alone."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import time

from e2e_harness import Run


def etmain(game):
    return sorted(os.listdir(game.path("etmain")))


with Run("play") as run:
    game = run.start_game(interpreter_args='--hold "%s"' % os.path.join(run.tmp, "game-running"))
    hold = game.hold
    game.wait_ready()
    before_etmain = etmain(game)

    def select(name):
        info = game.map_info(name)
        before = len(game.log_lines())
        game.click_control(game.list_item(info["title"]))
        game.wait_log("Map %s assembled in " % name, 60, after=before)
        run.holds(lambda: game.selected_title() == info["title"], "the selection", 10)
        return info

    def game_runs(flag):
        if flag:
            open(hold, "w").close()
        elif os.path.exists(hold):
            os.remove(hold)

    def ran(record, command):
        return [r for r in record if len(r) > 1 and r[0] == "run" and r[1].lower() == command]

    # Enter on a map in maps/ctf, with the game kept running.
    info = select("am_lavactf")
    game_runs(True)
    before = len(game.log_lines())
    run.press("Return")
    launching = "Launching am_lavactf.pk3 with %d Bots..." % info["bots"]
    game.wait_log(launching, 20, after=before)
    lines = game.log_lines()[before:]
    at = lines.index(launching)
    run.check(lines[at + 1] == "Executing commandlines:", "the command lines follow")
    copy_line, game_line, removal_line = lines[at + 2:at + 5]
    run.log("copy: %s\ngame: %s\nremoval: %s" % (copy_line, game_line, removal_line))
    run.check(copy_line.startswith("cmd.exe /c copy ") and "am_lavactf*.pk3" in copy_line
              and "maps\\ctf" in copy_line and copy_line.endswith(" > NUL:"), "the copy line %r" % copy_line)
    want_game = ('ET.exe +set fs_game nq +map am_lavactf +set r_customwidth "1920" +set r_customheight "1080" '
                 '+set r_fullscreen "1" +exec server.cfg +exec addbots%d.cfg' % info["bots"])
    run.check(game_line == want_game, "the game line %r" % game_line)
    run.check("am_lavactf.pk3" in removal_line, "the removal line names the copied archive: %r" % removal_line)
    # One press is one launch: no refusal may follow it while the key is still held.
    time.sleep(1.5)
    early = game.ui.dialogs()
    run.check(not early, "a single press of Enter does not also bring up the refusal (%r)"
              % [d[1] for d in early])
    for d in early:
        game.answer(d, "OK")
    record = run.wait_for(lambda: ran(game.record_lines(), "et.exe") and game.record_lines(), "the stand-in game")
    run.log("record:\n" + "\n".join("\t".join(r) for r in record))
    kinds = [r[0] + ("" if r[0] != "run" else " " + r[1].lower()) for r in record]
    run.check(kinds.index("copied") < kinds.index("run et.exe"), "the archive is copied before the game starts")
    et = ran(record, "et.exe")[0]
    run.check(et[2:] == ["+set", "fs_game", "nq", "+map", "am_lavactf", "+set", "r_customwidth", "1920",
                         "+set", "r_customheight", "1080", "+set", "r_fullscreen", "1", "+exec", "server.cfg",
                         "+exec", "addbots%d.cfg" % info["bots"]], "the game gets %r" % et[2:])
    run.check(etmain(game) == sorted(before_etmain + ["am_lavactf.pk3"]), "the archive lies in etmain while the game "
              "runs: %r" % etmain(game))
    script = open(game.path("Brakmoor.cmd"), "rb").read()
    run.check(b"\r" not in script and b"\n" not in script, "Brakmoor.cmd holds no line end")
    run.check(script.decode("latin-1") == " && ".join((copy_line, game_line, removal_line)),
              "Brakmoor.cmd chains the three lines")

    # A second start while that game runs is refused.
    before = len(game.log_lines())
    run.press("Return")
    dialog = game.wait_dialog()
    run.check(dialog[1] == "A session of Wolfenstein: Enemy Territory is already running.\n"
                           "Close it first before you start another map!", "the refusal %r" % dialog[1])
    run.screenshot("refusal")
    game.answer(dialog, "OK")
    run.check(run.holds(lambda: not game.ui.dialogs(), "no dialog", 10), "the dialog is gone")
    run.check(not any(l.startswith("Launching ") for l in game.log_lines()[before:]), "nothing else is launched")

    # The game ends: the stand-in removes what it copied.
    game_runs(False)
    run.wait_for(lambda: any(r[0] == "deleted" for r in game.record_lines()), "the removal")
    run.check(etmain(game) == before_etmain, "etmain holds what it held before: %r" % etmain(game))

    # The target marker on the campaign map at the selected map's pin.
    info = select("aggressor")
    x, y = game.virtual_to_screen(info["x"] - 4, info["y"] - 1)
    run.move(x + 2, y + 2)
    time.sleep(0.5)
    run.screenshot("target-hovered")
    before = len(game.log_lines())
    record_before = len(game.record_lines())
    run.click(x, y)
    game.wait_log("Launching aggressor.pk3 with %d Bots..." % info["bots"], 20, after=before)
    run.wait_for(lambda: ran(game.record_lines()[record_before:], "et.exe"), "the second game")
    et = ran(game.record_lines()[record_before:], "et.exe")[0]
    run.check(et[6] == "aggressor" and et[-1] == "addbots%d.cfg" % info["bots"], "the marker starts %r" % et[2:])
    run.wait_for(lambda: any(r[0] == "deleted" for r in game.record_lines()[record_before:]), "its removal")
    run.check(etmain(game) == before_etmain, "etmain is as before again")

    # A standard map: the script is the game line alone.
    info = select("oasis")
    before = len(game.log_lines())
    record_before = len(game.record_lines())
    run.press("Return")
    game.wait_log("Launching oasis.pk3 with %d Bots..." % info["bots"], 20, after=before)
    run.wait_for(lambda: ran(game.record_lines()[record_before:], "et.exe"), "the standard map's game")
    # The script is the game line alone: its end is the last thing recorded.
    run.holds(lambda: [r[0] for r in game.record_lines()[record_before:] if r[0]][-1:] == ["status"],
              "the end of the script", 10)
    record = game.record_lines()[record_before:]
    run.check(not any(r[0] in ("copied", "deleted") for r in record), "nothing is copied or removed: %r" % record)
    script = open(game.path("Brakmoor.cmd"), "rb").read().decode("latin-1")
    run.check(script == ('ET.exe +set fs_game nq +map oasis +set r_customwidth "1920" +set r_customheight "1080" '
                         '+set r_fullscreen "1" +exec server.cfg +exec addbots%d.cfg' % info["bots"]),
              "the standard map's script is the game line: %r" % script)
    run.check(etmain(game) == before_etmain, "etmain is untouched")
