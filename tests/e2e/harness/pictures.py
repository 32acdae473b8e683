"""Screenshots held as raw RGB, and the colours of the images they are compared with."""

import subprocess
import struct


class Shot:
    """A screenshot held as raw RGB."""

    def __init__(self, path, width, height, rgb):
        self.path, self.width, self.height, self.rgb = path, width, height, rgb

    def pixel(self, x, y):
        i = 3 * (int(y) * self.width + int(x))
        return tuple(self.rgb[i:i + 3])

    def _clip(self, rect):
        x0, y0, x1, y1 = (int(round(v)) for v in rect)
        return max(0, x0), max(0, y0), min(self.width, x1), min(self.height, y1)

    def mean(self, rect):
        """Mean colour of a rectangle (left, top, right, bottom), every second pixel and row."""
        x0, y0, x1, y1 = self._clip(rect)
        total = [0, 0, 0]
        count = 0
        for y in range(y0, y1, 2):
            row = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            for x in range(0, len(row), 6):
                total[0] += row[x]
                total[1] += row[x + 1]
                total[2] += row[x + 2]
                count += 1
        return tuple(t / max(count, 1) for t in total)

    def _fraction(self, rect, keep):
        x0, y0, x1, y1 = self._clip(rect)
        hits = count = 0
        for y in range(y0, y1):
            row = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            for x in range(0, len(row), 3):
                count += 1
                hits += keep(row[x] + row[x + 1] + row[x + 2])
        return hits / max(count, 1)

    def dark_fraction(self, rect, below=96):
        """The share of pixels in a rectangle darker than a threshold (text on a light ground)."""
        return self._fraction(rect, lambda total: total < 3 * below)

    def light_fraction(self, rect, above=150):
        """The share of pixels in a rectangle brighter than a threshold (text on a dark ground)."""
        return self._fraction(rect, lambda total: total > 3 * above)

    def difference(self, other, rect):
        """Mean absolute difference per channel between two shots over a rectangle."""
        x0, y0, x1, y1 = self._clip(rect)
        diff = 0
        count = 0
        for y in range(y0, y1, 2):
            a = self.rgb[3 * (y * self.width + x0):3 * (y * self.width + x1)]
            b = other.rgb[3 * (y * other.width + x0):3 * (y * other.width + x1)]
            for x in range(0, len(a), 6):
                diff += abs(a[x] - b[x]) + abs(a[x + 1] - b[x + 1]) + abs(a[x + 2] - b[x + 2])
                count += 3
        return diff / max(count, 1)


def image_rgb(data, name):
    """(width, height, rgb bytes) of an image file's bytes; 8-bit grey TGA read as the
    launcher reads it (rows bottom-up)."""
    if name.endswith(".tga") and len(data) > 18 and data[2] == 3 and data[16] == 8:
        w, h = struct.unpack_from("<HH", data, 12)
        rows = [data[18 + y * w:18 + (y + 1) * w] for y in range(h)]
        grey = b"".join(reversed(rows))
        return w, h, bytes(v for g in grey for v in (g, g, g))
    ext = name.rsplit(".", 1)[-1]
    size = subprocess.run(["identify", "-format", "%w %h\n", ext + ":-"], input=data, capture_output=True,
                          check=True).stdout.split()
    rgb = subprocess.run(["convert", ext + ":-", "-depth", "8", "rgb:-"], input=data, capture_output=True,
                         check=True).stdout
    return int(size[0]), int(size[1]), rgb


def mean_of_image(data, name, box=(0.0, 0.0, 1.0, 1.0)):
    """Mean colour of the part box (fractions of width and height) of an image."""
    w, h, rgb = image_rgb(data, name)
    shot = Shot(name, w, h, rgb)
    return shot.mean((box[0] * w, box[1] * h, box[2] * w, box[3] * h))


def colour_distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))
