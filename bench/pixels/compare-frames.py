#!/usr/bin/python3
"""Runs frame_grabs of two builds, each on an X server of its own, and compares every grab
pixel for pixel with ImageMagick's compare: prints, per frame, the number of pixels that
differ (the goal is 0 for every one) and exits 1 when any does.

    bench/pixels/compare-frames.py BEFORE_FRAME_GRABS AFTER_FRAME_GRABS [--out DIR]"""

import argparse
import os
import subprocess
import sys
import tempfile


def grabs(program, folder):
    env = dict(os.environ, ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb")
    env.pop("DISPLAY", None)
    run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp", program, folder],
                         capture_output=True, text=True, env=env, timeout=300)
    return [line.strip() for line in run.stdout.splitlines() if line.strip()]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--out", default="")
    a = p.parse_args()
    out = a.out or tempfile.mkdtemp(prefix="compare-frames-")
    names = grabs(os.path.abspath(a.before), os.path.join(out, "before"))
    after = grabs(os.path.abspath(a.after), os.path.join(out, "after"))
    if not names or names != after:
        sys.exit("compare-frames: the two builds grabbed different frames: %s and %s" % (names, after))
    print("Frames compared pixel for pixel (differing pixels; goal 0), grabs in %s:" % out)
    bad = 0
    for name in names:
        files = [os.path.join(out, side, name + ".png") for side in ("before", "after")]
        run = subprocess.run(["/usr/bin/compare", "-metric", "AE", files[0], files[1], "null:"], capture_output=True,
                             text=True)
        count = run.stderr.strip().split()[0] if run.stderr.strip() else "?"
        try:
            differing = int(float(count))
        except ValueError:
            differing = -1
        bad += differing != 0
        print("  %-22s %s" % (name, differing))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
