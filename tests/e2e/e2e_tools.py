#!/usr/bin/python3
"""The two tool buttons and the end: Clear Cache Folder (No keeps the cache, Yes empties
it), Create new etkey (a new key after No=Recalc, then a second key that backs up the
first), and Esc with the exit confirmation (Cancel keeps the launcher, OK ends it with
exit code 0)."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import os
import re
import time

from e2e_harness import Run

KEY_DIALOG = re.compile(r"^Your new etkey is (\S+)\n\nYes=Save   No=Recalc   Cancel=Exit$")


with Run("tools") as run:
    game = run.start_game()
    game.wait_ready()
    temp = game.path("temp")

    # Clear Cache Folder: No changes nothing, Yes deletes every file of temp/.
    cached = sorted(os.listdir(temp))
    run.check(len(cached) > 10, "the cache holds the arena and picture copies: %d files" % len(cached))
    game.click_control(game.button("Clear Cache Folder"))
    dialog = game.wait_dialog()
    run.check(dialog[1] == "Cache folder will be cleared!\nAre you sure?", "the cache question %r" % dialog[1])
    run.check(set(dialog[2]) >= {"Yes", "No", "Cancel"}, "Yes, No and Cancel: %s" % sorted(dialog[2]))
    run.screenshot("clear-cache-question")
    game.answer(dialog, "No")
    time.sleep(0.8)  # the time a deletion would take: nothing may go
    run.check(sorted(os.listdir(temp)) == cached, "No keeps the cache")
    before = len(game.log_lines())
    game.click_control(game.button("Clear Cache Folder"))
    game.answer(game.wait_dialog(), "Yes")
    game.wait_log("has been deleted from cache folder", 20, after=before)
    run.holds(lambda: os.listdir(temp) == [], "the cache to empty", 10)
    run.check(os.listdir(temp) == [], "Yes empties the cache: %r" % os.listdir(temp))
    deleted = {l for l in game.log_lines()[before:] if l.endswith(" has been deleted from cache folder")}
    run.check(deleted == {"temp/%s has been deleted from cache folder" % n for n in cached},
              "one log line per deleted file")

    # Create new etkey without an old one: No draws another key, Yes saves the one shown.
    key_file = game.path("etmain", "etkey")
    run.check(not os.path.exists(key_file), "no etkey at first")
    before = len(game.log_lines())
    game.click_control(game.button("Create new etkey"))
    first = game.wait_dialog()
    m1 = KEY_DIALOG.match(first[1])
    run.require(m1, "the key dialog %r" % first[1])
    run.screenshot("etkey-first")
    time.sleep(0.3)
    game.answer(first, "No")
    second = run.wait_for(lambda: [d for d in game.ui.dialogs() if KEY_DIALOG.match(d[1]) and d[1] != first[1]],
                          "a second key")[0]
    key = KEY_DIALOG.match(second[1]).group(1)
    run.check(key != m1.group(1), "No draws another key")
    run.check(key.isdigit() and 21 <= len(key) <= 31 and key[10:18] == time.strftime("%Y%m%d")
              and key[18:20] == "00", "the key's form: %r" % key)
    game.answer(second, "Yes")
    saved = game.wait_dialog()
    run.check(saved[1].startswith("New etkey successful saved!"), "the success message %r" % saved[1])
    game.answer(saved, "OK")
    run.holds(lambda: os.path.exists(key_file) and open(key_file, "rb").read() == key.encode(), "the key file", 10)
    run.check(open(key_file, "rb").read() == key.encode(), "etmain/etkey holds the key shown")
    log = game.log_text()
    run.check(key not in log and m1.group(1) not in log, "the keys never reach the log")
    run.check(game.log_lines()[before:].count("New key generated") == 2, "one log line per key drawn")

    # Again: the old key is shown in a warning and moved to a dated backup first.
    os.utime(key_file, (1425556800, 1425556800))  # 5 March 2015, noon UTC
    date_text = time.strftime("%B %d %Y", time.localtime(1425556800))
    game.click_control(game.button("Create new etkey"))
    warning = game.wait_dialog()
    run.check(warning[1] == ("WARNING! An old etkey already exists!\nCurrent value is: %s (%s)\n\nAre you sure you "
                             "want to overwrite it? You will lose your XPsave data!" % (key, date_text)),
              "the warning %r" % warning[1])
    game.answer(warning, "Yes")
    dialog = run.wait_for(lambda: [d for d in game.ui.dialogs() if KEY_DIALOG.match(d[1])], "the key dialog")[0]
    new_key = KEY_DIALOG.match(dialog[1]).group(1)
    game.answer(dialog, "Yes")
    saved = game.wait_dialog()
    run.check("etkey_" + date_text in saved[1], "the message names the backup: %r" % saved[1])
    game.answer(saved, "OK")
    backup = game.path("etmain", "etkey_" + date_text)
    run.holds(lambda: open(key_file, "rb").read() == new_key.encode(), "the new key file", 10)
    run.check(os.path.exists(backup) and open(backup, "rb").read() == key.encode(), "the old key is in its backup")
    run.check(open(key_file, "rb").read() == new_key.encode(), "etmain/etkey holds the new key")

    # Esc asks first; Cancel keeps the launcher running, OK ends it with exit code 0.
    game.click_control(game.list_item(game.selected_title()))
    time.sleep(0.3)
    run.press("Escape")
    confirm = game.wait_dialog()
    run.check(confirm[1] == "Are you sure you want to exit?", "the exit question %r" % confirm[1])
    run.screenshot("exit-question")
    game.answer(confirm, "Cancel")
    run.holds(lambda: not game.ui.dialogs(), "no dialog", 10)
    run.check(game.proc.poll() is None and not game.ui.dialogs(), "Cancel keeps the launcher running")
    run.press("Escape")
    confirm = game.wait_dialog()
    game.answer(confirm, "OK")
    code = game.exited(15)
    run.check(code == 0, "OK ends the launcher with exit code 0 (%r)" % code)
