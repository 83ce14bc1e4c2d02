#!/usr/bin/env python3
"""Writes src/DemoModel.inc: the demonstration part shown at the first start.

A closed binary STL of 220 triangles between (0,0,0) and (50,50,6) mm: a plate
whose top rises to a rounded hump, on a 7 x 9 grid of quads, with walls and a
flat bottom. Stored as Base64 text so it goes through the same path as a file.
Run from apps/tolvane; the output is deterministic.
"""
import base64
import math
import struct

NX, NY = 7, 9
SIZE, BASE, TOP = 50.0, 3.0, 6.0


def heights():
    raw = [[math.exp(-((i * SIZE / NX - 25) ** 2 + (j * SIZE / NY - 25) ** 2) / 200.0)
            for j in range(NY + 1)] for i in range(NX + 1)]
    edge = max(max(raw[i][0], raw[i][NY]) for i in range(NX + 1))
    edge = max(edge, max(max(raw[0][j], raw[NX][j]) for j in range(NY + 1)))
    peak = max(max(r) for r in raw)
    h = [[BASE + (TOP - BASE) * max(0.0, raw[i][j] - edge) / (peak - edge) for j in range(NY + 1)]
         for i in range(NX + 1)]
    for i in range(NX + 1):
        h[i][0] = h[i][NY] = BASE
    for j in range(NY + 1):
        h[0][j] = h[NX][j] = BASE
    return h


def main():
    h = heights()
    p = lambda i, j, z=None: (i * SIZE / NX, j * SIZE / NY, h[i][j] if z is None else z)
    tris = []
    for i in range(NX):
        for j in range(NY):
            a, b, c, d = p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)
            tris += [(a, b, c), (a, c, d)]
    # Boundary loop, counter-clockwise seen from above.
    loop = [(i, 0) for i in range(NX)] + [(NX, j) for j in range(NY)] + \
           [(i, NY) for i in range(NX, 0, -1)] + [(0, j) for j in range(NY, 0, -1)]
    for k in range(len(loop)):
        (i0, j0), (i1, j1) = loop[k], loop[(k + 1) % len(loop)]
        a, b = p(i0, j0, 0.0), p(i1, j1, 0.0)
        c, d = p(i1, j1), p(i0, j0)
        tris += [(a, b, c), (a, c, d)]
    # Bottom: a fan over the boundary loop, facing down.
    bottom = [p(i, j, 0.0) for i, j in loop]
    for k in range(1, len(bottom) - 1):
        tris.append((bottom[0], bottom[k + 1], bottom[k]))
    assert len(tris) == 220, len(tris)

    data = bytearray(b"Tolvane demonstration part".ljust(80, b" "))
    data += struct.pack("<I", len(tris))
    for a, b, c in tris:
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = math.sqrt(sum(x * x for x in n)) or 1.0
        data += struct.pack("<3f", *[x / length for x in n])
        for q in (a, b, c):
            data += struct.pack("<3f", *q)
        data += b"\0\0"
    assert len(data) == 11084
    text = base64.b64encode(bytes(data)).decode("ascii")
    assert len(text) == 14780
    with open("src/DemoModel.inc", "w", newline="\n") as f:
        f.write("// Made by tools/make_demo_model.py: the demonstration part as Base64 binary STL.\n")
        for k in range(0, len(text), 100):
            f.write('"%s"\n' % text[k:k + 100])


if __name__ == "__main__":
    main()
