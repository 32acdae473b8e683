#!/usr/bin/env python3
"""The game engine's own load of a map, as a peer for the preview's selection path.

Runs Debian's dedicated OpenArena server (packages ioquake3-server and openarena-server,
installed for the measurement only) in a network namespace that has nothing but loopback, once
per map and run, and times its console: from the line that ends the file-system restart of the
map's server start ("... files in pk3 files", its second occurrence) to "Loading vm file". The
console is a pseudo-terminal, so every line arrives as it is written.

    bench/geometry/peer_map_load.py [--runs N] [--ours build/bench/geometry/geometry_bench] [map ...]

prints the engine's median load per map; with --ours it also runs the benchmark's
BM_OpenArenaSelection/<map> (the preview's extract + read + assemble) in the same run and prints
each map's ratio ours / engine and their median. Needs root (network namespaces).
"""
import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time

NAMESPACE = "brakmoor-peer"
TEN_MAPS = ["oa_thor", "oa_minia", "am_underworks2", "pul1duel-oa", "czest3ctf", "czest2ctf", "am_mckinleyish2",
            "oa_koth2", "am_spacecont", "cbctf1"]


def ensure_namespace():
    names = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.split()
    if NAMESPACE not in names:
        subprocess.run(["ip", "netns", "add", NAMESPACE], check=True)
    subprocess.run(["ip", "netns", "exec", NAMESPACE, "ip", "link", "set", "lo", "up"], check=True)


def load_once(map_name, home):
    master, slave = pty.openpty()
    cmd = ["ip", "netns", "exec", NAMESPACE, "env", "HOME=" + home, "/usr/games/openarena-server",
           "+set", "dedicated", "1", "+set", "sv_pure", "0", "+map", map_name]
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    restarts, start, took, pending = 0, None, None, b""
    deadline = time.monotonic() + 60
    try:
        while took is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            now = time.monotonic()
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                if b"files in pk3 files" in line:
                    restarts += 1
                    if restarts == 2:
                        start = now
                elif b"Loading vm file" in line and start is not None:
                    took = (now - start) * 1000.0
                    break
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--ours", help="the geometry benchmark program")
    parser.add_argument("maps", nargs="*", default=TEN_MAPS)
    args = parser.parse_args()
    ensure_namespace()
    peer = {}
    with tempfile.TemporaryDirectory() as home:
        for name in args.maps:
            times = [t for t in (load_once(name, home) for _ in range(args.runs)) if t is not None]
            if times:
                peer[name] = statistics.median(times)
                print(f"engine {name} {peer[name]:.2f} ms", flush=True)
            else:
                print(f"engine {name} failed", flush=True)
    if not args.ours:
        return 0
    ours = selection_times(args.ours, args.maps)
    ratios = []
    for name in args.maps:
        if name in ours and name in peer:
            ratios.append(ours[name] / peer[name])
            print(f"{name}: ours {ours[name]:.2f} ms, engine {peer[name]:.2f} ms, ratio {ratios[-1]:.2f}")
    if ratios:
        print(f"median ratio over {len(ratios)} maps: {statistics.median(ratios):.2f}")
    return 0


def selection_times(program, maps):
    pattern = "BM_OpenArenaSelection/(" + "|".join(maps) + ")/"
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=csv",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    times = {}
    for row in out.splitlines():
        fields = row.split(",")
        name = fields[0].strip('"')
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == "BM_OpenArenaSelection" and parts[2] == "real_time_median":
            times[parts[1]] = float(fields[2])
    return times


if __name__ == "__main__":
    sys.exit(main())
