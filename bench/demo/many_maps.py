#!/usr/bin/env python3
"""Makes a large game folder from a demo folder: its map archives copied under other map
names until there are COUNT of them, spread over nested folders below maps/, each with a
catalogue row like its original's. Everything else of the demo folder is copied as it is.

    bench/demo/many_maps.py DEMO OUT [--count 1000]

A copy renames the members that carry the map's name (geometry, levelshot, command map,
arena text) and gives the arena text the new name and a numbered title; the compressed
data of the other members is copied as it stands, so that making the folder is quick.
OUT/.many-maps holds what it was made from; a folder made from the same demo is kept."""

import argparse
import json
import os
import re
import shutil
import sqlite3
import struct
import sys
import zipfile
import zlib

STAMP = ".many-maps"


def archives(demo):
    found = []
    for top, dirs, files in os.walk(os.path.join(demo, "maps")):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(".pk3"):
                found.append(os.path.join(top, f))
    return found


def renamed(member, old, new):
    """The member's name with the map's name replaced, or None when it carries no map name."""
    folder, _, base = member.rpartition("/")
    stem, dot, ext = base.partition(".")
    if stem == old:
        return folder + "/" + new + dot + ext
    if stem.startswith(old + "_"):  # levelshots/<map>_cc.jpg, the command map
        return folder + "/" + new + stem[len(old):] + dot + ext
    return None


def arena_text(text, old, new, number):
    text = re.sub(r'(map\s+)"%s"' % re.escape(old), r'\1"%s"' % new, text, flags=re.I)
    return re.sub(r'(longname\s+)"([^"]*)"', lambda m: '%s"%s %04d"' % (m.group(1), m.group(2), number), text,
                  flags=re.I)


def copy_archive(src, dst, old, new, number):
    """Writes src as dst with the map renamed; compressed data copied raw where it can be."""
    entries = []
    with open(src, "rb") as f, zipfile.ZipFile(src) as z, open(dst, "wb") as out:
        for info in z.infolist():
            name = renamed(info.filename, old, new) or info.filename
            if info.filename.lower().endswith(".arena") and renamed(info.filename, old, new):
                data = arena_text(z.read(info).decode("latin-1"), old, new, number).encode("latin-1")
                crc, size = zlib.crc32(data) & 0xFFFFFFFF, len(data)
                packer = zlib.compressobj(6, zlib.DEFLATED, -15)
                raw = packer.compress(data) + packer.flush()
                method = 8
            else:
                f.seek(info.header_offset)
                head = f.read(30)
                skip = struct.unpack("<HH", head[26:30])
                f.seek(info.header_offset + 30 + skip[0] + skip[1])
                raw = f.read(info.compress_size)
                crc, size, method = info.CRC, info.file_size, info.compress_type
            encoded = name.encode("latin-1")
            offset = out.tell()
            dostime = (info.date_time[3] << 11) | (info.date_time[4] << 5) | (info.date_time[5] // 2)
            dosdate = ((info.date_time[0] - 1980) << 9) | (info.date_time[1] << 5) | info.date_time[2]
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, dostime, dosdate, crc, len(raw), size,
                                  len(encoded), 0) + encoded + raw)
            entries.append((encoded, method, dostime, dosdate, crc, len(raw), size, offset))
        start = out.tell()
        for encoded, method, dostime, dosdate, crc, csize, size, offset in entries:
            out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, dostime, dosdate, crc, csize,
                                  size, len(encoded), 0, 0, 0, 0, 0, offset) + encoded)
        end = out.tell()
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), end - start, start, 0))


def map_name(path):
    """The map name that the archive's arena text gives, else the archive's file name."""
    with zipfile.ZipFile(path) as z:
        for member in z.namelist():
            if member.lower().startswith("scripts/") and member.lower().endswith(".arena"):
                m = re.search(r'map\s+"([^"]+)"', z.read(member).decode("latin-1"), re.I)
                if m:
                    return m.group(1)
    return os.path.splitext(os.path.basename(path))[0]


def make(demo, out, count):
    demo, out = os.path.abspath(demo), os.path.abspath(out)
    manifest = os.path.join(demo, ".make-demo", "manifest.json")
    with open(manifest, "rb") as f:
        source = zlib.crc32(f.read())
    want = {"demo": demo, "manifest_crc": source, "count": count}
    stamp = os.path.join(out, STAMP)
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == want:
                return out
    if os.path.exists(out):
        if not os.path.exists(stamp):
            sys.exit("many_maps: %s exists and was not made by this tool" % out)
        shutil.rmtree(out)
    shutil.copytree(demo, out, ignore=shutil.ignore_patterns("maps"))
    originals = archives(demo)
    if not originals:
        sys.exit("many_maps: no archives below %s/maps" % demo)
    names = [map_name(p) for p in originals]
    db = sqlite3.connect(os.path.join(out, "Brakmoor.db"))
    rows = {r[0]: r[1:] for r in db.execute("SELECT mapfile, categories, bots FROM pk3")}
    for i in range(count):
        k = i % len(originals)
        old = names[k]
        new = "%s_%04d" % (old, i)
        folder = os.path.join(out, "maps", "set%d" % (i % 10), "part%d" % (i // 10 % 10))
        if i % 3 == 0:
            folder = os.path.join(folder, "deeper")
        os.makedirs(folder, exist_ok=True)
        copy_archive(originals[k], os.path.join(folder, new + ".pk3"), old, new, i)
        if old in rows:
            db.execute("INSERT INTO pk3 (mapfile, categories, bots) VALUES (?, ?, ?)", (new,) + rows[old])
    db.commit()
    db.close()
    with open(stamp, "w") as f:
        json.dump(want, f)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("demo")
    p.add_argument("out")
    p.add_argument("--count", type=int, default=1000)
    a = p.parse_args()
    print(make(a.demo, a.out, a.count))


if __name__ == "__main__":
    main()
