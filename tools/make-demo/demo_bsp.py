"""Quake-3-layout .bsp files for the demo: reading the geometry of a real map, writing
small maps of our own, and drawing a top-down command map of either."""

import math
import random
import struct

# The layout as the launcher's reader names it (geometry/bsp_format.h): lump numbers,
# surface types and the sizes of the records.
LUMPS = 17
ENTITIES, SHADERS, MODELS, VERTICES, INDEXES, SURFACES = 0, 1, 7, 10, 11, 13
PLANAR, PATCH, TRIANGLE_SOUP = 1, 2, 3
VERTEX_SIZE = 44
FACE_SIZE = 104
SHADER_SIZE = 72
MODEL_SIZE = 40

# Faces whose shader names hold these words are not part of the playable geometry.
NOT_GROUND = ("sky", "skies", "clip", "nodraw", "trigger", "hint", "caulk", "fog", "haze", "clouds")


class Geometry:
    def __init__(self):
        self.vertices = []  # (x, y, z), file axes: z up
        self.triangles = []  # (i0, i1, i2, shader name)
        self.entities = ""


def _lump(data, n):
    off, length = struct.unpack_from("<ii", data, 8 + 8 * n)
    if off < 0 or length < 0 or off + length > len(data):
        raise ValueError("lump %d outside the file" % n)
    return off, length


def read_geometry(data):
    """Triangles of the planar, triangle-soup and patch faces of a .bsp held in memory."""
    if len(data) < 8 + 8 * LUMPS:
        raise ValueError("too short for a lump directory")
    geo = Geometry()
    off, length = _lump(data, ENTITIES)
    geo.entities = data[off:off + length].split(b"\0")[0].decode("latin-1")

    off, length = _lump(data, SHADERS)
    shaders = []
    for i in range(length // SHADER_SIZE):
        raw = data[off + i * SHADER_SIZE:off + i * SHADER_SIZE + 64]
        shaders.append(raw.split(b"\0")[0].decode("latin-1"))

    off, length = _lump(data, VERTICES)
    count = length // VERTEX_SIZE
    for i in range(count):
        geo.vertices.append(struct.unpack_from("<fff", data, off + i * VERTEX_SIZE))

    ioff, ilength = _lump(data, INDEXES)
    indexes = struct.unpack_from("<%di" % (ilength // 4), data, ioff)

    off, length = _lump(data, SURFACES)
    for i in range(length // FACE_SIZE):
        base = off + i * FACE_SIZE
        shader, _fog, ftype, first_vert, nverts, first_index, nindexes = struct.unpack_from("<7i", data, base)
        pw, ph = struct.unpack_from("<ii", data, base + 96)
        name = shaders[shader] if 0 <= shader < len(shaders) else ""
        if first_vert < 0 or nverts < 0 or first_vert + nverts > count:
            continue
        if ftype in (PLANAR, TRIANGLE_SOUP):
            if first_index < 0 or first_index + nindexes > len(indexes):
                continue
            for k in range(first_index, first_index + nindexes - 2, 3):
                a, b, c = indexes[k], indexes[k + 1], indexes[k + 2]
                if max(a, b, c) < nverts and min(a, b, c) >= 0:
                    geo.triangles.append((first_vert + a, first_vert + b, first_vert + c, name))
        elif ftype == PATCH and pw > 1 and ph > 1 and pw * ph <= nverts:
            for row in range(ph - 1):
                for col in range(pw - 1):
                    v = first_vert + row * pw + col
                    geo.triangles.append((v, v + 1, v + pw, name))
                    geo.triangles.append((v + 1, v + pw + 1, v + pw, name))
    return geo


# ---------------------------------------------------------------- writing maps of our own

def shader_record(name, surface_flags=0, content_flags=1):
    return name.encode("latin-1")[:64].ljust(64, b"\0") + struct.pack("<ii", surface_flags, content_flags)


def model_record(mins, maxs, first_face, faces):
    return struct.pack("<6f4i", *mins, *maxs, first_face, faces, 0, 0)


def vertex_record(position, st=(0.0, 0.0), normal=(0.0, 0.0, 1.0), rgba=(255, 255, 255, 255), lightmap=(0.0, 0.0)):
    return struct.pack("<3f2f2f3f4B", *position, *st, *lightmap, *normal, *rgba)


def index_records(indexes):
    return struct.pack("<%di" % len(indexes), *indexes)


def surface_record(shader, kind, first_vert, verts, first_index, indexes, normal=(0.0, 0.0, 0.0), lightmap=-1):
    """A surface without fog, patch size or lightmap place: shader, type, vertex and index ranges."""
    out = struct.pack("<7i", shader, -1, kind, first_vert, verts, first_index, indexes)
    out += struct.pack("<5i", lightmap, 0, 0, 0, 0)  # lightmap index, position and size
    out += struct.pack("<12f", 0, 0, 0, 0, 0, 0, 0, 0, 0, *normal)
    return out + struct.pack("<ii", 0, 0)


def pack_bsp(lumps, version=46):
    """A .bsp of the given lumps ({number: bytes}, the others empty), each at a 4-byte offset."""
    header_size = 8 + 8 * LUMPS
    out = bytearray(b"IBSP" + struct.pack("<i", version))
    body = bytearray()
    directory = []
    for n in range(LUMPS):
        blob = lumps.get(n, b"")
        while (header_size + len(body)) % 4:
            body.append(0)
        directory.append((header_size + len(body), len(blob)))
        body += blob
    for off, length in directory:
        out += struct.pack("<ii", off, length)
    return bytes(out + body)


def generated_map(seed, name, size=3072):
    """A walled yard with buildings, a pond, a road and team spawns: a valid .bsp that the
    launcher's reader and the game's own layout both accept. Returns the file's bytes."""
    rnd = random.Random(seed)
    shaders = ["textures/demo/terrain_grass", "textures/demo/wall_brick", "textures/demo/roof_tiles",
               "textures/demo/water_pond", "textures/demo/road_asphalt", "textures/demo/tree_pine",
               "textures/skies/demo_sky"]
    vertices = bytearray()
    indexes = bytearray()
    faces = bytearray()
    nvert = 0
    nindex = 0
    nface = 0

    def quad(shader, corners, normal):
        nonlocal nvert, nindex, nface, vertices, indexes, faces
        for position, st in zip(corners, ((0, 0), (1, 0), (1, 1), (0, 1))):
            vertices += vertex_record(position, st, normal)
        indexes += index_records((0, 1, 2, 0, 2, 3))
        faces += surface_record(shader, PLANAR, nvert, 4, nindex, 6, normal)
        nvert += 4
        nindex += 6
        nface += 1

    def box(shader, top_shader, x0, y0, z0, x1, y1, z1):
        quad(top_shader, [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1))
        quad(shader, [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0))
        quad(shader, [(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)], (0, 1, 0))
        quad(shader, [(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)], (-1, 0, 0))
        quad(shader, [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0))

    h = size / 2
    quad(0, [(-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0)], (0, 0, 1))
    quad(6, [(-h, -h, 1024), (-h, h, 1024), (h, h, 1024), (h, -h, 1024)], (0, 0, -1))
    wall = 48
    for x0, y0, x1, y1 in ((-h, -h, h, -h + wall), (-h, h - wall, h, h), (-h, -h, -h + wall, h),
                           (h - wall, -h, h, h)):
        box(1, 1, x0, y0, 0, x1, y1, 256)
    road_y = rnd.uniform(-h / 3, h / 3)
    quad(4, [(-h + wall, road_y - 96, 2), (h - wall, road_y - 96, 2), (h - wall, road_y + 96, 2),
             (-h + wall, road_y + 96, 2)], (0, 0, 1))
    px, py = rnd.uniform(-h / 2, h / 2), rnd.choice((-1, 1)) * rnd.uniform(h / 2.2, h / 1.6)
    quad(3, [(px - 300, py - 200, 4), (px + 300, py - 200, 4), (px + 300, py + 200, 4),
             (px - 300, py + 200, 4)], (0, 0, 1))
    placed = []
    for _ in range(rnd.randint(5, 9)):
        for _attempt in range(40):
            w, d = rnd.uniform(192, 512), rnd.uniform(192, 512)
            x0, y0 = rnd.uniform(-h + 96, h - 96 - w), rnd.uniform(-h + 96, h - 96 - d)
            rect = (x0 - 64, y0 - 64, x0 + w + 64, y0 + d + 64)
            clear_road = y0 > road_y + 128 or y0 + d < road_y - 128
            clear_pond = x0 > px + 360 or x0 + w < px - 360 or y0 > py + 260 or y0 + d < py - 260
            if clear_road and clear_pond and all(rect[2] < r[0] or rect[0] > r[2] or rect[3] < r[1] or rect[1] > r[3]
                                                 for r in placed):
                placed.append(rect)
                box(1, 2, x0, y0, 0, x0 + w, y0 + d, rnd.choice((128, 192, 256, 384)))
                break
    for _ in range(rnd.randint(4, 8)):
        tx, ty = rnd.uniform(-h + 128, h - 128), rnd.uniform(-h + 128, h - 128)
        if not any(r[0] - 32 < tx < r[2] + 32 and r[1] - 32 < ty < r[3] + 32 for r in placed):
            box(5, 5, tx - 40, ty - 40, 0, tx + 40, ty + 40, 160)

    red = (-h + 256, road_y, 24)
    blue = (h - 256, road_y, 24)
    entities = ('{\n"classname" "worldspawn"\n"message" "%s"\n}\n'
                '{\n"classname" "team_CTF_redspawn"\n"origin" "%d %d %d"\n}\n'
                '{\n"classname" "team_CTF_bluespawn"\n"origin" "%d %d %d"\n}\n'
                '{\n"classname" "team_WOLF_objective"\n"origin" "%d %d %d"\n}\n'
                '{\n"classname" "info_player_deathmatch"\n"origin" "0 %d 24"\n}\n') % (
        name, *red, *blue, int(px), int(py), 64, int(road_y))
    return pack_bsp({ENTITIES: entities.encode("latin-1") + b"\0",
                     SHADERS: b"".join(shader_record(s) for s in shaders),
                     MODELS: model_record((-h, -h, 0), (h, h, 1024), 0, nface),
                     VERTICES: bytes(vertices),
                     INDEXES: bytes(indexes),
                     SURFACES: bytes(faces)})


# ---------------------------------------------------------------- the top-down picture

BACKGROUND = (24, 27, 22)
LOW = (70, 78, 52)
HIGH = (214, 201, 160)
WATER = (46, 84, 104)
ROOF = (142, 58, 40)
ROAD = (58, 56, 50)
FOLIAGE = (72, 104, 56)
INK = (14, 15, 10)
GRID = (40, 44, 34)


def _ground_colour(name, t):
    lower = name.lower()
    if "water" in lower or "slime" in lower or "lava" in lower:
        return (150, 70, 30) if "lava" in lower else WATER
    if "roof" in lower:
        return ROOF
    if "road" in lower or "asphalt" in lower:
        return ROAD
    if "tree" in lower or "grass" in lower or "moss" in lower:
        return tuple(int(c * (0.8 + 0.4 * t)) for c in FOLIAGE)
    return tuple(int(LOW[i] + (HIGH[i] - LOW[i]) * t) for i in range(3))


def top_down(geo, size=512):
    """RGB bytes of a size x size plan view: upward-facing surfaces shaded by height, the
    highest one winning, outlines where the height jumps, on a dark gridded ground."""
    verts = geo.vertices
    ground = []
    for i0, i1, i2, name in geo.triangles:
        lower = name.lower()
        if any(word in lower for word in NOT_GROUND):
            continue
        (x0, y0, z0), (x1, y1, z1), (x2, y2, z2) = verts[i0], verts[i1], verts[i2]
        ux, uy, uz = x1 - x0, y1 - y0, z1 - z0
        vx, vy, vz = x2 - x0, y2 - y0, z2 - z0
        nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        length = math.sqrt(nx * nx + ny * ny + nz * nz)
        if length == 0 or abs(nz) / length < 0.55:
            continue
        ground.append((max(z0, z1, z2), (x0, y0), (x1, y1), (x2, y2), (z0 + z1 + z2) / 3, name))
    pixels = bytearray(BACKGROUND * (size * size))
    for k in range(0, size, 32):
        for j in range(size):
            for p in (k * size + j, j * size + k):
                pixels[3 * p:3 * p + 3] = bytes(GRID)
    if not ground:
        return bytes(pixels)
    xs = [p[0] for g in ground for p in g[1:4]]
    ys = [p[1] for g in ground for p in g[1:4]]
    zs = sorted(g[4] for g in ground)
    zlo, zhi = zs[len(zs) // 50], zs[-1 - len(zs) // 50]
    span = max(max(xs) - min(xs), max(ys) - min(ys), 1.0)
    margin = size * 0.06
    scale = (size - 2 * margin) / span
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    height = [None] * (size * size)
    ground.sort(key=lambda g: g[0])
    for top, a, b, c, mean, name in ground:
        t = 0.5 if zhi <= zlo else min(1.0, max(0.0, (mean - zlo) / (zhi - zlo)))
        colour = bytes(_ground_colour(name, t))
        # File y grows north; picture rows grow downward.
        pts = [(size / 2 + (p[0] - cx) * scale, size / 2 - (p[1] - cy) * scale) for p in (a, b, c)]
        (ax, ay), (bx, by), (qx, qy) = pts
        area = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax)
        if area == 0:
            continue
        sign = 1 if area > 0 else -1
        left = max(0, int(min(ax, bx, qx)))
        right = min(size - 1, int(max(ax, bx, qx)) + 1)
        upper = max(0, int(min(ay, by, qy)))
        lower_row = min(size - 1, int(max(ay, by, qy)) + 1)
        for py in range(upper, lower_row + 1):
            sy = py + 0.5
            row = py * size
            for px in range(left, right + 1):
                sx = px + 0.5
                w0 = ((bx - ax) * (sy - ay) - (by - ay) * (sx - ax)) * sign
                w1 = ((qx - bx) * (sy - by) - (qy - by) * (sx - bx)) * sign
                w2 = ((ax - qx) * (sy - qy) - (ay - qy) * (sx - qx)) * sign
                if w0 >= -0.5 and w1 >= -0.5 and w2 >= -0.5:
                    p = row + px
                    height[p] = mean
                    pixels[3 * p:3 * p + 3] = colour
    jump = 20.0
    edges = []
    for py in range(1, size - 1):
        row = py * size
        for px in range(1, size - 1):
            p = row + px
            here = height[p]
            if here is None:
                continue
            for q in (p - 1, p + 1, p - size, p + size):
                there = height[q]
                if there is None or there < here - jump:
                    edges.append(p)
                    break
    for p in edges:
        pixels[3 * p:3 * p + 3] = bytes(INK)
    return bytes(pixels)
