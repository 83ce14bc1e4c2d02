#!/usr/bin/env python3
"""Writes textbox.stl: raised blocks on a 130 x 50 plate, 10 mm high overall.

An ASCII STL with vertical walls and small features, made for the tests. Run it
from this folder to regenerate the file; the output is deterministic.
"""

PLATE = (0.0, 0.0, -10.0, 130.0, 50.0, -4.0)
# Blocks standing on the plate, like a row of letters (x0, y0, x1, y1).
BLOCKS = [
    (10, 10, 14, 40), (14, 36, 26, 40), (22, 10, 26, 36),            # a hooked stroke
    (34, 10, 38, 40), (38, 23, 48, 27), (48, 10, 52, 40),            # an H
    (60, 10, 64, 40), (64, 10, 76, 14), (64, 36, 76, 40),            # a C
    (84, 10, 88, 40), (88, 10, 100, 14), (88, 23, 96, 27),           # an E, part 1
    (88, 36, 100, 40), (108, 10, 112, 40), (112, 10, 122, 14),       # E, part 2 and an L
    (116.5, 30.5, 118.25, 32.25),                                    # a small square
]


def box_facets(x0, y0, z0, x1, y1, z1):
    v = lambda i, j, k: ((x0, x1)[i], (y0, y1)[j], (z0, z1)[k])
    # Each side as two triangles, counter-clockwise seen from outside.
    quads = [
        ((-1, 0, 0), [v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0)]),
        ((1, 0, 0), [v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1)]),
        ((0, -1, 0), [v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1)]),
        ((0, 1, 0), [v(0, 1, 0), v(0, 1, 1), v(1, 1, 1), v(1, 1, 0)]),
        ((0, 0, -1), [v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0)]),
        ((0, 0, 1), [v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)]),
    ]
    for n, (a, b, c, d) in quads:
        yield n, (a, b, c)
        yield n, (a, c, d)


def main():
    out = ["solid textbox"]
    boxes = [PLATE] + [(x0, y0, PLATE[5], x1, y1, 0.0) for x0, y0, x1, y1 in BLOCKS]
    for b in boxes:
        for n, tri in box_facets(*b):
            out.append("  facet normal %f %f %f" % n)
            out.append("    outer loop")
            for p in tri:
                out.append("      vertex %f %f %f" % p)
            out.append("    endloop")
            out.append("  endfacet")
    out.append("endsolid textbox")
    with open("textbox.stl", "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
