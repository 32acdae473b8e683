#!/usr/bin/python3
"""The category icons: a hovered icon lights up, a click filters the list by its category,
a second icon narrows the filter, a right click clears it; with Ctrl held a click edits the
selected map's categories and writes its catalogue row with the bot count of the slider."""

import sys
sys.dont_write_bytecode = True  # keep the source tree clean

import time

from e2e_harness import Run


def icon_centre(game, category):
    i = category - 1
    return game.virtual_to_screen(1220 + 56 * (i % 5), 730 + 54 * (i // 5))


def icon_rect(game, category):
    i = category - 1
    return game.virtual_rect(1206 + 56 * (i % 5), 716 + 54 * (i // 5), 28, 28)


def brightness(shot, rect):
    return sum(shot.mean(rect))


with Run("categories") as run:
    game = run.start_game()
    game.wait_ready()
    manifest = run.manifest
    names = manifest["categories"]

    def titles_with(*cats):
        return [m["title"] for m in sorted(manifest["maps"], key=lambda m: m["title"].lower())
                if all(c in m["categories"] for c in cats)]

    def click_icon(category, button=1, ctrl=False):
        x, y = icon_centre(game, category)
        run.move(x - 3, y - 3)
        time.sleep(0.3)
        if ctrl:
            run.xdo("keydown", "ctrl")
            time.sleep(0.3)
        run.click(x, y, button)
        time.sleep(0.3)
        if ctrl:
            run.xdo("keyup", "ctrl")
        run.move(*game.virtual_to_screen(1300, 500))

    # Hover: the icon turns green.
    resting = run.screenshot("icons-resting")
    run.move(*icon_centre(game, 1))
    time.sleep(0.6)
    hovered = run.screenshot("icon-1-hovered")
    r, g, b = hovered.mean(icon_rect(game, 1))
    run.check(g > r + 20 and g > b + 20, "a hovered icon turns green (%.0f, %.0f, %.0f)" % (r, g, b))
    run.check(resting.difference(hovered, icon_rect(game, 1)) > 2, "hovering changes the icon")

    # Filter by "Capture the Flag", then also by "Small", then clear with a right click.
    before = len(game.log_lines())
    click_icon(1)
    want = titles_with(1)
    game.wait_log("Filter active: %s (%d maps found)" % (names[0], len(want)), 30, after=before)
    run.check([t for t, _ in game.list_items()] == want, "the filter lists only maps of %s: %r" % (names[0], want))
    run.check(game.selected_title() == want[0], "the first listed map is selected")
    game.wait_log("Map %s assembled in " % [m["name"] for m in manifest["maps"] if m["title"] == want[0]][0],
                  30, after=before)
    time.sleep(0.6)
    filtered = run.screenshot("filter-ctf")
    r, g, b = filtered.mean(icon_rect(game, 1))
    run.check(g > r + 20, "the icon of an active filter stays green (%.0f, %.0f, %.0f)" % (r, g, b))

    before = len(game.log_lines())
    click_icon(9)
    want = titles_with(1, 9)
    game.wait_log("Filter active: %s + %s (%d maps found)" % (names[0], names[8], len(want)), 30, after=before)
    run.check([t for t, _ in game.list_items()] == want, "two filters list the maps that have both: %r" % want)

    before = len(game.log_lines())
    click_icon(5, button=3)
    game.wait_log("No Filter active. Showing all maps", 30, after=before)
    run.check([t for t, _ in game.list_items()] == manifest["sorted_titles"], "a right click lists every map again")
    run.check(game.selected_title() == want[0], "the selected map stays selected when it is still listed")

    # Edit the categories of a map that has no catalogue row yet, with 48 bots on the slider.
    target = [m for m in manifest["maps"] if not m["standard"] and not m["categories"]][0]
    before = len(game.log_lines())
    game.click_control(game.list_item(target["title"]))
    game.wait_log("Map %s assembled in " % target["name"], 60, after=before)
    slider = game.ui.by_role(run.pyatspi.ROLE_SLIDER, game.window())[0]
    game.click_control(slider)  # gives it the focus; the value moves by one page
    time.sleep(0.3)
    for _ in range(8):
        run.press("Left", 0.05)
    for _ in range(5):
        run.press("Right", 0.05)
    time.sleep(0.4)
    run.check(game.bot_slider() == 5 and game.bot_label() == " 48 Bots",
              "the slider moved to 48 bots (%s, %r)" % (game.bot_slider(), game.bot_label()))
    unlit = run.screenshot("before-edit")
    key = target["name"].lower()
    before = len(game.log_lines())
    click_icon(5, ctrl=True)
    game.wait_log("Created new filter for map %s in local database" % key, 30, after=before)
    rows = game.rows(key)
    run.check(len(rows) == 1 and tuple(rows[0][1:]) == (key, "5", "48"), "a new catalogue row: %r" % rows)
    before = len(game.log_lines())
    click_icon(17, ctrl=True)
    game.wait_log("Filter and bots in local database updated: %s" % names[16], 30, after=before)
    rows = game.rows(key)
    run.check(len(rows) == 1 and tuple(rows[0][1:]) == (key, "5,17", "48"), "the row is updated: %r" % rows)
    time.sleep(0.6)
    lit = run.screenshot("after-edit")
    run.check(brightness(lit, icon_rect(game, 5)) > brightness(unlit, icon_rect(game, 5)) + 30,
              "the map's new category lights its icon")
    run.check([t for t, _ in game.list_items()] == manifest["sorted_titles"], "an edit does not filter the list")

    # The edited map is found by its new category.
    before = len(game.log_lines())
    click_icon(17)
    want = sorted(titles_with(17) + [target["title"]], key=str.lower)
    game.wait_log("Filter active: %s (%d maps found)" % (names[16], len(want)), 30, after=before)
    run.check([t for t, _ in game.list_items()] == want, "the edited map is listed under its new category")
    before = len(game.log_lines())
    click_icon(17, button=3)
    game.wait_log("No Filter active. Showing all maps", 30, after=before)
