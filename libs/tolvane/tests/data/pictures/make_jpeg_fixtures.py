#!/usr/bin/env python3
# Makes the JPEG fixtures of this folder and the pixels an independent reader
# (djpeg, Debian package libjpeg-turbo-progs) gives for them. Needs cjpeg and
# djpeg on the path.
import os
import subprocess
import tempfile

out = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()
def source(w, h, grey=False):
    # Saturated colours that change every column, so that neighbouring chroma
    # samples differ most at the right edge.
    cols = [(230, 20, 30), (20, 200, 40), (30, 40, 220), (240, 220, 20), (200, 30, 210), (20, 210, 220)]
    px = bytearray()
    for y in range(h):
        for x in range(w):
            r, g, b = cols[(x * 5 + y * 2 + x // 3) % 6]
            r = (r + 7 * y) % 256; g = (g + 3 * x) % 256
            if grey:
                px.append((r * 3 + g * 6 + b) // 10)
            else:
                px += bytes((r, g, b))
    head = b"P5" if grey else b"P6"
    return head + b"\n%d %d\n255\n" % (w, h) + bytes(px)
cases = []
for sampling, tag in (("2x1", "422"), ("2x2", "420")):
    for w in (1, 2, 3, 29, 30):
        cases.append((f"jpg{tag}_{w}x9", w, 9, sampling, False))
cases.append(("jpggrey_29x9", 29, 9, None, True))
for name, w, h, sampling, grey in cases:
    src = os.path.join(tmp, f"{name}.pnm")
    open(src, "wb").write(source(w, h, grey))
    args = ["cjpeg", "-quality", "90", "-baseline"]
    if sampling:
        args += ["-sample", sampling]
    jpg = f"{out}/{name}.jpg"
    subprocess.run(args + ["-outfile", jpg, src], check=True)
    subprocess.run(["djpeg", "-pnm", "-outfile", f"{out}/{name}.expected.pnm", jpg], check=True)
# An RGB-coded JPEG and a progressive 4:2:2 one.
for name, extra in (("jpgrgb_29x9", ["-rgb"]), ("jpg422prog_29x9", ["-sample", "2x1", "-progressive"])):
    src = os.path.join(tmp, f"{name}.pnm")
    open(src, "wb").write(source(29, 9))
    jpg = f"{out}/{name}.jpg"
    subprocess.run(["cjpeg", "-quality", "90"] + extra + ["-outfile", jpg, src], check=True)
    subprocess.run(["djpeg", "-pnm", "-outfile", f"{out}/{name}.expected.pnm", jpg], check=True)
