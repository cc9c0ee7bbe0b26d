#!/usr/bin/env python3
"""Draws the Tarnel icon (assets/tarnel_vrell.ico) and logo (assets/tarnel_logo.png).

Standard library only: shapes are rendered from distance fields with one-pixel anti-aliasing,
then packed as PNG and as a BMP-based ICO. Run it again after changing a shape and commit the output.
"""
import math
import os
import struct
import sys
import zlib

TOP = (0x4D, 0xA0, 0xDC)
BOTTOM = (0x1F, 0x5C, 0x97)
INK = (0x26, 0x38, 0x4E)
WHITE = (0xFF, 0xFF, 0xFF)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / length2)
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.hypot(qx, qy)


def arc_dist(px, py, cx, cy, r, a0, a1):
    """Distance to a circular arc; angles in degrees, counter-clockwise with y pointing up."""
    ang = math.degrees(math.atan2(cy - py, px - cx)) % 360
    lo, span = a0 % 360, (a1 - a0) % 360 or 360
    if (ang - lo) % 360 <= span:
        return abs(math.hypot(px - cx, py - cy) - r)
    ends = []
    for a in (a0, a1):
        ex, ey = cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a))
        ends.append(math.hypot(px - ex, py - ey))
    return min(ends)


def tri_sdf(px, py, pts):
    edges = [(pts[i], pts[(i + 1) % 3]) for i in range(3)]
    d = min(seg_dist(px, py, a[0], a[1], b[0], b[1]) for a, b in edges)
    signs = []
    for (ax, ay), (bx, by) in edges:
        signs.append((bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0)
    inside = all(signs) or not any(signs)
    return -d if inside else d


def rounded_box_sdf(px, py, cx, cy, hw, hh, r):
    qx, qy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied RGBA, 0..1

    def paint(self, sdf, colour, alpha=1.0, box=None):
        """Composites `colour` where the signed distance (in pixels) is negative, anti-aliased."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                a = clamp(0.5 - sdf(x + 0.5, y + 0.5)) * alpha
                if a <= 0:
                    continue
                p = self.px[y * self.w + x]
                for i in range(3):
                    p[i] = c[i] / 255.0 * a + p[i] * (1 - a)
                p[3] = a + p[3] * (1 - a)

    def rgba_rows(self):
        rows = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                row += bytes(int(round(clamp(v) * 255)) for v in (r, g, b, a))
            rows.append(bytes(row))
        return rows


def draw_mark(cv, ox, oy, size):
    """The boat under a mist line on a rounded blue square."""
    s = size

    def gradient(_x, y):
        t = clamp((y - oy) / s)
        return tuple(int(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))

    box = (ox - 1, oy - 1, ox + s + 1, oy + s + 1)
    cv.paint(lambda x, y: rounded_box_sdf(x, y, ox + s / 2, oy + s / 2, s / 2, s / 2, s * 0.22), gradient, box=box)

    def at(u, v):
        return ox + u * s, oy + v * s

    main_sail = [at(0.52, 0.17), at(0.52, 0.58), at(0.25, 0.58)]
    jib = [at(0.57, 0.27), at(0.57, 0.58), at(0.75, 0.58)]
    cv.paint(lambda x, y: tri_sdf(x, y, main_sail), WHITE, box=box)
    cv.paint(lambda x, y: tri_sdf(x, y, jib), WHITE, 0.82, box=box)
    hx0, hy = at(0.24, 0.67)
    hx1, _ = at(0.76, 0.67)
    hull_r = 0.055 * s
    cv.paint(lambda x, y: seg_dist(x, y, hx0, hy, hx1, hy) - hull_r, WHITE, box=box)
    mx0, my = at(0.22, 0.81)
    mx1, _ = at(0.78, 0.81)
    cv.paint(lambda x, y: seg_dist(x, y, mx0, my, mx1, my) - max(0.7, 0.022 * s), WHITE, 0.62, box=box)


def draw_wordmark(cv, x, base, scale):
    """"Tarnel" from straight strokes and arcs; x-height 30 and cap height 48 at scale 1."""
    half = 4.6 * scale
    xh = base - 30 * scale
    cap = base - 48 * scale
    strokes = []

    def seg(ax, ay, bx, by):
        strokes.append(lambda px, py, a=(ax, ay, bx, by): seg_dist(px, py, *a))

    def arc(cx, cy, r, a0, a1):
        strokes.append(lambda px, py, a=(cx, cy, r, a0, a1): arc_dist(px, py, *a))

    u = scale
    # T
    seg(x, cap, x + 34 * u, cap)
    seg(x + 17 * u, cap, x + 17 * u, base)
    x += 42 * u
    # a
    arc(x + 14 * u, base - 15 * u, 14 * u, 0, 360)
    seg(x + 28 * u, xh, x + 28 * u, base)
    x += 38 * u
    # r
    seg(x, xh, x, base)
    arc(x + 15 * u, xh + 15 * u, 15 * u, 95, 180)
    x += 22 * u
    # n
    seg(x, xh, x, base)
    arc(x + 13 * u, xh + 13 * u, 13 * u, 0, 180)
    seg(x + 26 * u, xh + 13 * u, x + 26 * u, base)
    x += 36 * u
    # e
    seg(x, base - 15 * u, x + 28 * u, base - 15 * u)
    arc(x + 14 * u, base - 15 * u, 14 * u, 0, 315)
    x += 38 * u
    # l
    seg(x, cap - 2 * u, x, base)
    right = x + half

    cv.paint(lambda px, py: min(f(px, py) for f in strokes) - half, INK,
             box=(0, cap - half - 2, right + 2, base + half + 2))


def png_bytes(w, h, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """images: list of (size, rows); each stored as a 32-bit BMP with an empty AND mask."""
    blobs = []
    for size, rows in images:
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for row in reversed(rows):
            for i in range(0, len(row), 4):
                r, g, b, a = row[i:i + 4]
                pixels += bytes((b, g, r, a))
        mask_stride = ((size + 31) // 32) * 4
        blobs.append((size, header + bytes(pixels) + bytes(mask_stride * size)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for size, blob in blobs:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blob for _, blob in blobs)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets")
    os.makedirs(out_dir, exist_ok=True)

    icons = []
    for size in (16, 32, 48, 256):
        cv = Canvas(size, size)
        draw_mark(cv, 0, 0, size)
        icons.append((size, cv.rgba_rows()))
    with open(os.path.join(out_dir, "tarnel_vrell.ico"), "wb") as f:
        f.write(ico_bytes(icons))

    # Twice the 180 x 52 the window shows, so it stays sharp on high-density screens.
    w, h = 360, 104
    cv = Canvas(w, h)
    draw_mark(cv, 6, 8, 88)
    draw_wordmark(cv, 112, 76, 1.0)
    with open(os.path.join(out_dir, "tarnel_logo.png"), "wb") as f:
        f.write(png_bytes(w, h, cv.rgba_rows()))


if __name__ == "__main__":
    main()
