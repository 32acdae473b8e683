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

    # Two categories to filter by: one that several maps share, and a second one of its
    # first map, so that both together list fewer maps.
    counts = {c: len(titles_with(c)) for c in range(1, 21)}
    first_cat = max(range(1, 21), key=lambda c: (counts[c] if counts[c] < len(manifest["maps"]) else 0, -c))
    first_map = [m for m in manifest["maps"] if m["title"] == titles_with(first_cat)[0]][0]
    second_cat = [c for c in first_map["categories"] if c != first_cat][0]
    run.log("filtering by %d (%d maps) and %d" % (first_cat, counts[first_cat], second_cat))

    # Hover: the icon turns green.
    resting = run.screenshot("icons-resting")
    run.move(*icon_centre(game, first_cat))

    def green(shot, category):
        r, g, b = shot.mean(icon_rect(game, category))
        return g > r + 20 and g > b + 20

    hovered = run.screenshot_when("icon-hovered", lambda s: green(s, first_cat))
    r, g, b = hovered.mean(icon_rect(game, first_cat))
    run.check(g > r + 20 and g > b + 20, "a hovered icon turns green (%.0f, %.0f, %.0f)" % (r, g, b))
    run.check(resting.difference(hovered, icon_rect(game, first_cat)) > 2, "hovering changes the icon")

    # Filter by the first category, then also by the second, then clear with a right click.
    # Start from a map that the filter hides, so that the refresh selects its first entry.
    hidden = [m for m in manifest["maps"] if first_cat not in m["categories"]][0]
    before = len(game.log_lines())
    game.click_control(game.list_item(hidden["title"]))
    game.wait_log("Map %s assembled in " % hidden["name"], 60, after=before)
    before = len(game.log_lines())
    click_icon(first_cat)
    want = titles_with(first_cat)
    game.wait_log("Filter active: %s (%d maps found)" % (names[first_cat - 1], len(want)), 30, after=before)
    run.check([t for t, _ in game.list_items()] == want, "the filter lists only maps of %s: %r"
              % (names[first_cat - 1], want))
    run.check(game.saw_log("Map %s assembled in " % first_map["name"], 30, after=before),
              "the refresh selects the first listed map and builds its preview")
    run.check(game.selected_title() == want[0], "the first listed map is selected")
    filtered = run.screenshot_when("filter-one", lambda s: green(s, first_cat))
    r, g, b = filtered.mean(icon_rect(game, first_cat))
    run.check(g > r + 20, "the icon of an active filter stays green (%.0f, %.0f, %.0f)" % (r, g, b))

    before = len(game.log_lines())
    click_icon(second_cat)
    low, high = sorted((first_cat, second_cat))
    want = titles_with(first_cat, second_cat)
    game.wait_log("Filter active: %s + %s (%d maps found)" % (names[low - 1], names[high - 1], len(want)), 30,
                  after=before)
    run.check([t for t, _ in game.list_items()] == want, "two filters list the maps that have both: %r" % want)

    before = len(game.log_lines())
    click_icon(3, button=3)
    game.wait_log("No Filter active. Showing all maps", 30, after=before)
    run.check([t for t, _ in game.list_items()] == manifest["sorted_titles"], "a right click lists every map again")
    run.check(game.selected_title() == want[0], "the selected map stays selected when it is still listed")

    # Edit the categories of a map that has no catalogue row yet, with 48 bots on the slider,
    # giving it two categories that no map has.
    target = [m for m in manifest["maps"] if not m["standard"] and not m["categories"]][0]
    unused = [c for c in range(1, 21) if not titles_with(c)]
    run.require(len(unused) >= 2, "the demo folder leaves two categories unused")
    edit_a, edit_b = unused[:2]
    before = len(game.log_lines())
    game.click_control(game.list_item(target["title"]))
    game.wait_log("Map %s assembled in " % target["name"], 60, after=before)
    game.click_control(game.slider())  # gives it the focus; the value moves by one page
    time.sleep(0.3)
    for _ in range(8):
        run.press("Left", 0.05)
    for _ in range(5):
        run.press("Right", 0.05)
    run.holds(lambda: game.bot_slider() == 5 and game.bot_label() == " 48 Bots", "the slider at 48 bots", 10)
    run.check(game.bot_slider() == 5 and game.bot_label() == " 48 Bots",
              "the slider moved to 48 bots (%s, %r)" % (game.bot_slider(), game.bot_label()))
    unlit = run.screenshot("before-edit")
    key = target["name"].lower()
    before = len(game.log_lines())
    click_icon(edit_a, ctrl=True)
    game.wait_log("Created new filter for map %s in local database" % key, 30, after=before)
    rows = game.rows(key)
    run.check(len(rows) == 1 and tuple(rows[0][1:]) == (key, str(edit_a), "48"), "a new catalogue row: %r" % rows)
    before = len(game.log_lines())
    click_icon(edit_b, ctrl=True)
    game.wait_log("Filter and bots in local database updated: %s" % names[edit_b - 1], 30, after=before)
    rows = game.rows(key)
    run.check(len(rows) == 1 and tuple(rows[0][1:]) == (key, "%d,%d" % (edit_a, edit_b), "48"), "the row is updated: %r" % rows)
    unlit_a = brightness(unlit, icon_rect(game, edit_a))
    lit = run.screenshot_when("after-edit", lambda s: brightness(s, icon_rect(game, edit_a)) > unlit_a + 30)
    run.check(brightness(lit, icon_rect(game, edit_a)) > brightness(unlit, icon_rect(game, edit_a)) + 30,
              "the map's new category lights its icon")
    run.check([t for t, _ in game.list_items()] == manifest["sorted_titles"], "an edit does not filter the list")

    # The edited map is found by its new category.
    before = len(game.log_lines())
    click_icon(edit_b)
    want = [target["title"]]
    game.wait_log("Filter active: %s (1 maps found)" % names[edit_b - 1], 30, after=before)
    run.check([t for t, _ in game.list_items()] == want, "the edited map is listed under its new category")
    before = len(game.log_lines())
    click_icon(edit_b, button=3)
    game.wait_log("No Filter active. Showing all maps", 30, after=before)
