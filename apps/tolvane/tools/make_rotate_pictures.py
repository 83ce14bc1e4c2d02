#!/usr/bin/env python3
"""Writes resources/img/rotate-{bottom,front,back,left,right}.png: the five
pictures of the rotate dialog, 48 x 62 each.

Each shows the model's box unfolded as a cross (back, top, front and bottom
in the middle column, left and right beside the top) with the side to machine
in orange. Run from apps/tolvane; the output is deterministic.
"""
import struct
import zlib

W, H = 48, 62
CELL = 14
X0, Y0 = 3, 3
# (column, row) of each side in the unfolded box.
SIDES = {"back": (1, 0), "left": (0, 1), "top": (1, 1), "right": (2, 1), "front": (1, 2), "bottom": (1, 3)}


def pixel(x, y, chosen):
    for side, (c, r) in SIDES.items():
        left, top = X0 + c * CELL, Y0 + r * CELL
        if left <= x <= left + CELL and top <= y <= top + CELL:
            edge = x in (left, left + CELL) or y in (top, top + CELL)
            if edge:
                return (60, 70, 90, 255)
            if side == chosen:
                return (240, 150, 30, 255)
            if side == "top":
                return (200, 210, 225, 255)
            return (235, 238, 242, 255)
    return (0, 0, 0, 0)


def write(chosen):
    rows = b""
    for y in range(H):
        rows += b"\0" + b"".join(struct.pack("4B", *pixel(x, y, chosen)) for x in range(W))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open("resources/img/rotate-%s.png" % chosen, "wb") as f:
        f.write(png)


def main():
    for side in ("bottom", "front", "back", "left", "right"):
        write(side)


if __name__ == "__main__":
    main()
