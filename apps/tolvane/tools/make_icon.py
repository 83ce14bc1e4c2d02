#!/usr/bin/env python3
"""Writes resources/img/tolvane_icon.png: the window icon, 48 x 48.

A slate-blue tile with a gold cutter cutting a groove into a light block.
Run from apps/tolvane; the output is deterministic.
"""
import struct
import zlib

N = 48


def pixel(x, y):
    # Rounded tile.
    r = 8
    cx = min(max(x, r), N - 1 - r)
    cy = min(max(y, r), N - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    colour = (46, 64, 96, 255)
    # Stock block at the bottom with a groove.
    if 30 <= y <= 40 and 6 <= x <= 41:
        colour = (214, 222, 230, 255)
        if y <= 33 and 20 <= x <= 27:
            colour = (46, 64, 96, 255)
    # Cutter: shank and fluted end above the groove.
    if 8 <= y <= 33 and 21 <= x <= 26:
        colour = (230, 180, 40, 255) if y >= 18 else (190, 190, 200, 255)
        if y >= 18 and (x + y) % 4 == 0:
            colour = (180, 130, 20, 255)
    return colour


def main():
    rows = b""
    for y in range(N):
        rows += b"\0" + b"".join(struct.pack("4B", *pixel(x, y)) for x in range(N))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open("resources/img/tolvane_icon.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
