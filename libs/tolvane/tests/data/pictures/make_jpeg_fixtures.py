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

# Kinds the JPEG library reads beside those: arithmetic coding (progressive,
# grey), CMYK without and with the Adobe marker and YCCK, and pictures whose
# data ends early. arith420__9x9.jpg, cmyk_noadobe_13x11.jpg and
# trunc__420_64x64_30.jpg are copies of the team's shared drawings.
for name, extra, grey in (("jpgarithprog_29x9", ["-arithmetic", "-progressive"], False),
                          ("jpgarithgrey_29x9", ["-arithmetic"], True),
                          ("jpg420_48x40", ["-sample", "2x2", "-baseline"], False),
                          ("jpggrey_48x40", ["-baseline"], True),
                          ("jpg420prog_48x40", ["-sample", "2x2", "-progressive"], False)):
    w, h = (29, 9) if name.endswith("29x9") else (48, 40)
    src = os.path.join(tmp, f"{name}.pnm")
    open(src, "wb").write(source(w, h, grey))
    subprocess.run(["cjpeg", "-quality", "90"] + extra + ["-outfile", f"{tmp}/{name}.jpg", src], check=True)
    if "arith" in name:
        os.replace(f"{tmp}/{name}.jpg", f"{out}/{name}.jpg")
def adobe(transform):
    # APP14 "Adobe": version 100, no flags, the colour transform.
    return b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00" + bytes([transform])
cmyk = open(f"{out}/cmyk_noadobe_13x11.jpg", "rb").read()
assert b"Adobe" not in cmyk
open(f"{out}/cmyk_adobe_13x11.jpg", "wb").write(cmyk[:2] + adobe(0) + cmyk[2:])
open(f"{out}/ycck_adobe_13x11.jpg", "wb").write(cmyk[:2] + adobe(2) + cmyk[2:])
# Cut at a share of their length (the end marker gone).
for name, share in (("jpg420_48x40", 0.5), ("jpggrey_48x40", 0.4), ("jpg420prog_48x40", 0.6)):
    whole = open(f"{tmp}/{name}.jpg", "rb").read()
    open(f"{out}/{name}_cut.jpg", "wb").write(whole[:int(len(whole) * share)])
for name in ("arith420__9x9", "jpgarithprog_29x9", "jpgarithgrey_29x9", "cmyk_noadobe_13x11",
             "cmyk_adobe_13x11", "ycck_adobe_13x11", "trunc__420_64x64_30", "jpg420_48x40_cut",
             "jpggrey_48x40_cut", "jpg420prog_48x40_cut"):
    # djpeg warns of the cut files (exit code 2) and writes what it read.
    done = subprocess.run(["djpeg", "-pnm", "-outfile", f"{out}/{name}.expected.pnm", f"{out}/{name}.jpg"],
                          stderr=subprocess.PIPE, text=True)
    assert done.returncode == (2 if "cut" in name or "trunc" in name else 0), (name, done.stderr)
