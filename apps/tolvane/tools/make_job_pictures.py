#!/usr/bin/env python3
"""Writes the pictures of the job type and quick flip dialogs into
resources/img: job-3.png, job-flip.png, job-quick-flip.png (the three job
kinds), z_offset.png, face_depth.png, edge_dimensions.png (the quick flip
preparation) and stock_box.png (the stock size). Each is drawn at three times
the size it is shown at: plain line drawings of a stock block, the part, the
cutter and the lengths the dialogs ask for. Run from apps/tolvane; the output
is deterministic.
"""
import math
import struct
import zlib

OUTLINE = (60, 70, 90, 255)
FACE_TOP = (235, 238, 242, 255)
FACE_LEFT = (200, 210, 225, 255)
FACE_RIGHT = (175, 188, 205, 255)
PART = (90, 130, 200, 255)
PART_DARK = (70, 105, 170, 255)
REMOVED = (240, 150, 30, 255)
DIMENSION = (200, 40, 40, 255)
TOOL = (120, 124, 135, 255)
ARROW = (40, 150, 80, 255)
X_AXIS = (210, 50, 50, 255)
Y_AXIS = (40, 150, 60, 255)
Z_AXIS = (50, 90, 210, 255)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(w * h * 4)

    def polygon(self, pts, color):
        """Fills the polygon (even-odd), sampling at pixel centres."""
        ys = [p[1] for p in pts]
        y0 = max(0, int(math.floor(min(ys))))
        y1 = min(self.h - 1, int(math.ceil(max(ys))))
        n = len(pts)
        for y in range(y0, y1 + 1):
            sy = y + 0.5
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                xa = max(0, int(math.ceil(xs[i] - 0.5)))
                xb = min(self.w - 1, int(math.floor(xs[i + 1] - 0.5)))
                for x in range(xa, xb + 1):
                    o = (y * self.w + x) * 4
                    self.px[o:o + 4] = bytes(color)

    def disk(self, c, r, color):
        pts = [(c[0] + r * math.cos(a * math.pi / 12), c[1] + r * math.sin(a * math.pi / 12)) for a in range(24)]
        self.polygon(pts, color)

    def line(self, a, b, width, color):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        if length == 0:
            return
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny), (b[0] - nx, b[1] - ny), (a[0] - nx, a[1] - ny)], color)
        self.disk(a, width / 2, color)
        self.disk(b, width / 2, color)

    def polyline(self, pts, width, color, closed=False):
        for i in range(len(pts) - (0 if closed else 1)):
            self.line(pts[i], pts[(i + 1) % len(pts)], width, color)

    def head(self, tip, frm, size, color):
        dx, dy = tip[0] - frm[0], tip[1] - frm[1]
        length = math.hypot(dx, dy)
        ux, uy = dx / length, dy / length
        base = (tip[0] - ux * size, tip[1] - uy * size)
        self.polygon([tip, (base[0] - uy * size * 0.5, base[1] + ux * size * 0.5),
                      (base[0] + uy * size * 0.5, base[1] - ux * size * 0.5)], color)

    def arrow(self, a, b, width, color, both=False):
        size = width * 3
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        ux, uy = dx / length, dy / length
        start = (a[0] + ux * size * 0.8, a[1] + uy * size * 0.8) if both else a
        self.line(start, (b[0] - ux * size * 0.8, b[1] - uy * size * 0.8), width, color)
        self.head(b, a, size, color)
        if both:
            self.head(a, b, size, color)

    def rect(self, x0, y0, x1, y1, color):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], color)

    def save(self, path):
        rows = b""
        for y in range(self.h):
            rows += b"\0" + bytes(self.px[y * self.w * 4:(y + 1) * self.w * 4])

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


class Iso:
    """Isometric view: X to the lower right, Y to the upper right, Z up."""

    def __init__(self, ox, oy, scale):
        self.ox, self.oy, self.s = ox, oy, scale

    def __call__(self, x, y, z):
        c, s = math.cos(math.pi / 6), math.sin(math.pi / 6)
        return (self.ox + (x + y) * c * self.s, self.oy + (x - y) * s * self.s - z * self.s)


def iso_box(cv, P, lo, hi, top=FACE_TOP, left=FACE_LEFT, right=FACE_RIGHT, width=3):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    top_face = [P(x0, y0, z1), P(x1, y0, z1), P(x1, y1, z1), P(x0, y1, z1)]
    front = [P(x0, y0, z0), P(x1, y0, z0), P(x1, y0, z1), P(x0, y0, z1)]  # faces -Y
    side = [P(x1, y0, z0), P(x1, y1, z0), P(x1, y1, z1), P(x1, y0, z1)]  # faces +X
    cv.polygon(front, left)
    cv.polygon(side, right)
    cv.polygon(top_face, top)
    for face in (front, side, top_face):
        cv.polyline(face, width, OUTLINE, closed=True)


def tool(cv, tip, length, radius, up=False):
    """A cutter seen from the side, its tip at `tip`, pointing down (or up)."""
    d = -1 if up else 1
    x, y = tip
    body = [(x - radius, y - d * radius), (x - radius, y - d * length), (x + radius, y - d * length), (x + radius, y - d * radius)]
    cv.polygon(body, TOOL)
    cv.polygon([(x - radius, y - d * radius), (x + radius, y - d * radius), (x, y)], TOOL)
    shank = radius * 0.7
    cv.rect(x - shank, y - d * length - d * length * 0.35, x + shank, y - d * length, TOOL) if not up else \
        cv.rect(x - shank, y + length, x + shank, y + length * 1.35, TOOL)


def flip_arrow(cv, centre, radius, color):
    pts = [(centre[0] + radius * math.cos(math.radians(a)), centre[1] + radius * 0.45 * math.sin(math.radians(a)))
           for a in range(200, 341, 5)]
    cv.polyline(pts, 5, color)
    cv.head(pts[-1], pts[-3], 20, color)


def job_picture(kind):
    cv = Canvas(360, 270)
    P = Iso(40, 150, 1.4)
    if kind == "quick":
        # The layer faced off the top: the preparation of the first side.
        iso_box(cv, P, (0, 0, 0), (80, 60, 32))
        iso_box(cv, P, (0, 0, 32), (80, 60, 40), top=REMOVED, left=REMOVED, right=REMOVED)
    else:
        iso_box(cv, P, (0, 0, 0), (80, 60, 40))
    # The part standing in the block.
    iso_box(cv, P, (22, 16, 40), (58, 44, 52), top=PART, left=PART_DARK, right=PART)
    x, y = P(40, 30, 52)
    tool(cv, (x, y - 6), 45, 10)
    if kind in ("flip", "quick"):
        # The second side is cut from below after the block is turned over.
        tool(cv, (x, 218), 28, 10, up=True)
        flip_arrow(cv, (298, 125), 40, ARROW)
    return cv


def side_stock(cv, x0, y0, x1, y1):
    cv.rect(x0, y0, x1, y1, FACE_TOP)
    cv.polyline([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], 3, OUTLINE, closed=True)


def part_profile(cv, x0, x1, bottom, top):
    """The part seen from the front: a block with a rounded top."""
    mid = (x0 + x1) / 2
    r = (x1 - x0) / 2
    pts = [(x0, bottom), (x1, bottom), (x1, top + r * 0.5)]
    for a in range(0, 181, 10):
        pts.append((mid + r * math.cos(math.radians(a)), top + r * 0.5 - r * 0.5 * math.sin(math.radians(a))))
    pts.append((x0, top + r * 0.5))
    cv.polygon(pts, PART)
    cv.polyline(pts, 3, OUTLINE, closed=True)


def z_offset():
    cv = Canvas(240, 180)
    side_stock(cv, 20, 30, 180, 160)
    part_profile(cv, 55, 145, 120, 40)
    cv.line((20, 120), (220, 120), 2, DIMENSION)
    cv.arrow((205, 120), (205, 160), 3, DIMENSION, both=True)
    return cv


def face_depth():
    cv = Canvas(240, 180)
    side_stock(cv, 20, 30, 180, 160)
    cv.rect(20, 30, 180, 62, REMOVED)
    cv.polyline([(20, 30), (180, 30), (180, 62), (20, 62)], 3, OUTLINE, closed=True)
    part_profile(cv, 55, 145, 145, 78)
    tool(cv, (100, 50), 35, 9)
    cv.arrow((205, 30), (205, 62), 3, DIMENSION, both=True)
    return cv


def edge_dimensions():
    cv = Canvas(240, 180)
    side_stock(cv, 30, 40, 190, 165)
    for x0, x1 in ((30, 50), (170, 190)):
        cv.rect(x0, 40, x1, 100, REMOVED)
        cv.polyline([(x0, 40), (x1, 40), (x1, 100), (x0, 100)], 3, OUTLINE, closed=True)
    part_profile(cv, 70, 150, 150, 75)
    cv.arrow((170, 20), (190, 20), 3, DIMENSION, both=True)
    cv.line((170, 14), (170, 40), 2, DIMENSION)
    cv.line((190, 14), (190, 40), 2, DIMENSION)
    cv.arrow((212, 40), (212, 100), 3, DIMENSION, both=True)
    return cv


def letter(cv, which, c, size, color):
    x, y = c
    h = size / 2
    if which == "X":
        cv.line((x - h, y - h), (x + h, y + h), 4, color)
        cv.line((x - h, y + h), (x + h, y - h), 4, color)
    elif which == "Y":
        cv.line((x - h, y - h), (x, y), 4, color)
        cv.line((x + h, y - h), (x, y), 4, color)
        cv.line((x, y), (x, y + h), 4, color)
    else:
        cv.polyline([(x - h, y - h), (x + h, y - h), (x - h, y + h), (x + h, y + h)], 4, color)


def stock_box():
    cv = Canvas(300, 240)
    P = Iso(60, 128, 1.7)
    iso_box(cv, P, (0, 0, 0), (70, 50, 40))
    # The three sizes along the block's edges.
    a, b = P(0, -12, 0), P(70, -12, 0)
    cv.arrow(a, b, 4, X_AXIS, both=True)
    letter(cv, "X", ((a[0] + b[0]) / 2 - 4, (a[1] + b[1]) / 2 + 26), 18, X_AXIS)
    a, b = P(82, 0, 0), P(82, 50, 0)
    cv.arrow(a, b, 4, Y_AXIS, both=True)
    letter(cv, "Y", ((a[0] + b[0]) / 2 + 22, (a[1] + b[1]) / 2 + 18), 18, Y_AXIS)
    a, b = P(0, 0, 40), P(0, 0, 0)
    a, b = (a[0] - 14, a[1]), (b[0] - 14, b[1])
    cv.arrow(a, b, 4, Z_AXIS, both=True)
    letter(cv, "Z", (a[0] - 24, (a[1] + b[1]) / 2), 18, Z_AXIS)
    return cv


def main():
    job_picture("three").save("resources/img/job-3.png")
    job_picture("flip").save("resources/img/job-flip.png")
    job_picture("quick").save("resources/img/job-quick-flip.png")
    z_offset().save("resources/img/z_offset.png")
    face_depth().save("resources/img/face_depth.png")
    edge_dimensions().save("resources/img/edge_dimensions.png")
    stock_box().save("resources/img/stock_box.png")


if __name__ == "__main__":
    main()
