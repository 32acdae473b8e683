#!/usr/bin/env python3
"""Runs every benchmark of one or more builds and prints their figures side by side.

    bench/run_bench.py BUILD [BUILD ...] [--rounds 3] [--out DIR] [--skip-demo]

Each round runs every Google Benchmark program that a build has below bench/ (the probes
excepted), then the start-up benchmark bench/demo/bench-demo.py on the demo folder and on
the folder of 1,000 archives, builds taking turns and the order turning round every round,
so that the load of a shared machine falls on all of them alike. The table gives medians
over the rounds and, from the second build on, the ratio to the first. The Google Benchmark
programs need a display (run under xvfb-run); bench-demo starts X servers of its own. Last,
bench/demo/bench-floor.py runs the builds beside the floor program (bench/floor) under a
window manager and prints each figure with what it measures, its goal and its median.

The demo folder is BUILD/demo of the first build (tools/make-demo makes it when stale), the
large folder BUILD/demo-1000 beside it. Raw outputs go to DIR (default FIRST_BUILD/bench-results)."""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def programs(build):
    """Relative paths of the build's Google Benchmark programs."""
    found = []
    top = os.path.join(build, "bench")
    for part in sorted(os.listdir(top)) if os.path.isdir(top) else []:
        folder = os.path.join(top, part)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if "bench" in name and "probe" not in name and os.path.isfile(path) and os.access(path, os.X_OK):
                found.append(part + "/" + name)
    return found


def run_program(build, program, out):
    env = dict(os.environ, ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb")
    with open(out + ".txt", "w") as log:
        code = subprocess.call([os.path.join(build, "bench", program), "--benchmark_min_time=0.2",
                                "--benchmark_out=" + out + ".json", "--benchmark_out_format=json"],
                               stdout=log, stderr=subprocess.STDOUT, cwd="/tmp", env=env)
    if code != 0 or not os.path.exists(out + ".json"):
        print("run-bench: %s of %s failed (%s.txt)" % (program, build, out), file=sys.stderr)
        return {}
    with open(out + ".json") as f:
        data = json.load(f)
    figures = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = program.split("/")[-1] + " " + b["name"].replace("/manual_time", "")
        name = name.split("/min_time")[0]
        figures[name + " [%s]" % b["time_unit"]] = b["real_time"]
        for counter in ("ms_per_map",):
            if counter in b:
                figures[name + " [ms per map]"] = b[counter]
    return figures


def run_demo(build, demo, many, out):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    cmd = [PYTHON, os.path.join(HERE, "demo", "bench-demo.py"), "--build", build, "--demo", demo, "--rounds", "1",
           "--json", out + ".json", "--many", many]
    with open(out + ".txt", "w") as log:
        code = subprocess.call(cmd, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=ROOT)
    if code != 0 or not os.path.exists(out + ".json"):
        print("run-bench: bench-demo of %s failed (%s.txt)" % (build, out), file=sys.stderr)
        return {}
    with open(out + ".json") as f:
        data = json.load(f)
    figures = {}
    for label, rows in data["times"].items():
        walls = [w for w, _, _ in rows if w is not None]
        own = [o for _, _, o in rows if o is not None and o >= 0]
        if walls:
            figures["bench-demo " + label + " [s]"] = statistics.median(walls)
        if own:
            figures["bench-demo " + label + " (launcher's own) [ms]"] = statistics.median(own)
    for label, values in data["memory"].items():
        figures["bench-demo " + label + " [MiB]"] = statistics.median(values)
    return figures


def derived(figures):
    """Figures computed from others: render modes against the coloured mode, scan per map."""
    out = {}
    for prefix, modes in (("render_frame_bench BM_RenderFrame/mode:%d/enlarged:0 [ms]", (0, 1, 2)),
                          ("render_frame_bench BM_RenderFrame/mode:%d/enlarged:1 [ms]", (0, 1, 2))):
        base = figures.get(prefix % modes[0])
        for m in modes[1:]:
            v = figures.get(prefix % m)
            if base and v:
                out[(prefix % m).replace(" [ms]", " / mode:0 [ratio]")] = v / base
    base = figures.get("render_modes_bench BM_ColouredMode [ms]")
    for mode in ("BM_WireframeMode", "BM_GhostMode"):
        v = figures.get("render_modes_bench %s [ms]" % mode)
        if base and v:
            out["render_modes_bench %s / BM_ColouredMode [ratio]" % mode] = v / base
    for label in ("1,000 maps: cold start (empty cache)", "1,000 maps: warm start (cache filled)"):
        v = figures.get("bench-demo %s (launcher's own) [ms]" % label)
        if v:
            out["bench-demo %s: scan and parse per map (launcher's own) [ms]" % label] = v / 1000
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("builds", nargs="+")
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--out", default="")
    p.add_argument("--skip-demo", action="store_true")
    a = p.parse_args()
    builds = [os.path.abspath(b) for b in a.builds]
    out = os.path.abspath(a.out or os.path.join(builds[0], "bench-results"))
    os.makedirs(out, exist_ok=True)
    demo = os.path.join(builds[0], "demo")
    many = os.path.join(builds[0], "demo-1000")
    if not a.skip_demo:
        standin = os.path.join(builds[0], "tools", "cmd-standin", "cmd-standin")
        subprocess.check_call([PYTHON, os.path.join(ROOT, "tools", "make-demo", "make_demo.py"), demo, "--if-stale",
                               "--interpreter", standin, "--interpreter-args=--show"], stdout=subprocess.DEVNULL)
        sys.path.insert(0, os.path.join(HERE, "demo"))
        import many_maps
        many_maps.make(demo, many, 1000)

    runs = {b: [] for b in builds}  # build: [figures of one round]
    for r in range(a.rounds):
        order = builds if r % 2 == 0 else list(reversed(builds))
        for i, b in enumerate(order):
            figures = {}
            for prog in programs(b):
                print("run-bench: round %d, %s: %s" % (r + 1, b, prog), file=sys.stderr, flush=True)
                figures.update(run_program(b, prog, os.path.join(out, "b%d-r%d-%s" % (builds.index(b), r + 1,
                                                                                       prog.replace("/", "-")))))
            runs[b].append(figures)
        if not a.skip_demo:
            for b in order:
                print("run-bench: round %d, %s: bench-demo" % (r + 1, b), file=sys.stderr, flush=True)
                runs[b][r].update(run_demo(b, demo, many, os.path.join(out, "b%d-r%d-bench-demo" %
                                                                       (builds.index(b), r + 1))))
    for b in builds:
        for figures in runs[b]:
            figures.update(derived(figures))

    def median(b, name):
        values = [f[name] for f in runs[b] if name in f]
        return statistics.median(values) if values else None

    names = []
    for b in builds:
        for figures in runs[b]:
            names += [n for n in figures if n not in names]
    width = max([len(n) for n in names] + [20])
    print("\n%d round(s); medians. Builds:" % a.rounds)
    for i, b in enumerate(builds):
        print("  [%d] %s" % (i, b))
    head = "%-*s" % (width, "figure") + "".join("%14s" % ("[%d]" % i) for i in range(len(builds)))
    head += "".join("%14s" % ("[%d]/[0]" % i) for i in range(1, len(builds)))
    print(head)
    for n in names:
        values = [median(b, n) for b in builds]
        line = "%-*s" % (width, n) + "".join("%14s" % ("-" if v is None else "%.3f" % v) for v in values)
        for v in values[1:]:
            line += "%14s" % ("-" if v is None or not values[0] or n.endswith("[ratio]") else "%.3f" % (v / values[0]))
        print(line)
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump({"builds": builds, "rounds": runs}, f, indent=1)
    if not a.skip_demo:
        # The launcher beside its floor program (first frame, peak memory, CPU visible and
        # minimised under a window manager), medians of at least 3 runs each, with their goals.
        floor = os.path.join(builds[0], "bench", "floor", "floor_program")
        cmd = [PYTHON, os.path.join(HERE, "demo", "bench-floor.py"), "--floor", floor, "--demo", demo,
               "--rounds", str(max(3, a.rounds)), "--json", os.path.join(out, "bench-floor.json")]
        for b in builds:
            cmd += ["--build", b]
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        if subprocess.call(cmd, env=env, cwd=ROOT) != 0:
            print("run-bench: bench-floor failed", file=sys.stderr)


if __name__ == "__main__":
    main()
