#!/usr/bin/env python3
"""Writes resources/docs/Tolvane7.pdf: the short manual that Help opens.

A one-page PDF written by hand (Helvetica, no images). Run from apps/tolvane.
"""

LINES = [
    ("Tolvane - short manual", 20),
    ("", 12),
    ("From a part to G-code", 14),
    ("1. File > Open: load an STL part or a saved job (.tvf).", 11),
    ("2. Job Setup > Define Stock: size the block the part is cut from.", 11),
    ("3. Job Setup > Set Program Zero: where X, Y and Z are zero on the machine.", 11),
    ("4. Toolpaths > Roughing: pick a tool, step-down and stepover.", 11),
    ("5. Toolpaths > Cutout: free the part from the stock along its outline.", 11),
    ("6. Calculate Toolpaths (side panel): compute, inspect and simulate.", 11),
    ("7. Save: choose the post processor for your machine; one file per setup.", 11),
    ("", 11),
    ("Lengths are shown in millimetres or inches (Edit > Preferences).", 11),
    ("Settings, tools and machines live in ~/.config/tolvane/.", 11),
]


def esc(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def main():
    content = "BT\n/F1 11 Tf\n72 760 Td\n"
    first = True
    for text, size in LINES:
        if not first:
            content += "0 -%d Td\n" % int(size * 1.6)
        first = False
        content += "/F1 %d Tf\n(%s) Tj\n" % (size, esc(text))
    content += "ET\n"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length %d >>\nstream\n%sendstream" % (len(content), content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += "%010d 00000 n \n" % o
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open("resources/docs/Tolvane7.pdf", "w", newline="\n") as f:
        f.write(out)


if __name__ == "__main__":
    main()
