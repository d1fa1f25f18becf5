#!/usr/bin/python3
"""Draws the magnetic-ink glyph rasters of the layout analyser and writes them as C++ data.

Usage: generate_micr_glyphs.py [OUTPUT.cpp] [--png FOLDER]

E-13B: the 14 symbols (digits, then transit, amount, on-us and dash) are described by the
rectangles of their strokes on the font's 0.013-inch grid (x to the right, y down, in grid
units; the digits are 9 units high). They are drawn at 300 dpi (3.9 pixels a unit; a pixel
is ink when its centre lies in a stroke), then every ink pixel is drawn as the run of 4
pixels (2 to its left, 1 to its right) the analyser gives E-13B strokes before reading, and
the result is centred in 38 x 44 pixels.

CMC-7: the 41 symbols (digits, the five special symbols, the letters) are drawn solid, as
the analyser's stroke widening closes their seven bars into one shape: the centre line of
each stroke on a 4 x 6 grid, drawn with a round pen 8 pixels wide so that the ink box is
34 x 36 pixels, centred in 43 x 46 pixels.

Rasters are row by row from the top, one byte a pixel, 0 ink and 255 background; the E-13B
arrays begin with the int32 width 38 and height 44 (little-endian). Everything is computed
with exact arithmetic on pixel centres, so the output never changes.
"""
import math
import os
import sys

E13B_W, E13B_H = 38, 44
CMC7_W, CMC7_H = 43, 46
UNIT = 3.9  # 0.013 inch at 300 dpi

# Stroke rectangles (x0, y0, x1, y1) in grid units.
E13B = [
    ("0", [(0, 0, 6, 1), (0, 0, 1, 5), (5, 0, 6, 5), (0, 4, 2, 9), (4, 4, 6, 9), (0, 8, 6, 9)]),
    ("1", [(0, 0, 3, 1), (2, 0, 3, 5), (2, 4, 4, 9), (1, 8, 4, 9)]),
    ("2", [(0, 0, 6, 1), (5, 0, 6, 4.5), (0, 3.5, 6, 4.5), (0, 3.5, 2, 9), (0, 7.5, 7, 9)]),
    ("3", [(0, 0, 6, 1), (5, 0, 6, 4.5), (2, 3.5, 6, 4.5), (4, 3.5, 6, 9), (0, 8, 6, 9)]),
    ("4", [(0, 0, 1, 6), (0, 5, 7, 6), (4, 2, 6, 9)]),
    ("5", [(0, 0, 6, 1), (0, 0, 1, 4.5), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9), (0, 8, 6, 9)]),
    ("6", [(0, 0, 1, 9), (0, 4, 2, 9), (0, 0, 5, 1), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9),
           (0, 8, 6, 9)]),
    ("7", [(0, 0, 7, 1), (6, 0, 7, 4), (3, 3, 7, 4), (3, 3, 5, 9)]),
    ("8", [(1, 0, 5, 1), (1, 0, 2, 4.5), (4, 0, 5, 4.5), (0, 3.5, 6, 4.5), (0, 3.5, 2, 9),
           (4, 3.5, 6, 9), (0, 8, 6, 9)]),
    ("9", [(0, 0, 6, 1), (0, 0, 1, 4.5), (5, 0, 6, 4.5), (0, 3.5, 6, 4.5), (4, 3.5, 6, 9),
           (2, 8, 6, 9)]),
    # Transit: a bar and two blocks to its right, one reaching above it, one below.
    ("A", [(0, 1.5, 2, 7.5), (3.5, 0, 7, 3), (3.5, 6, 7, 9)]),
    # Amount: a low block, a bar and a high block.
    ("B", [(0, 5.5, 2, 9), (3.5, 1.5, 5.5, 7.5), (7, 0, 9, 3.5)]),
    # On-us: two level bars and a block above the right one's top; the bars stand 5 pixels
    # apart after the stroke run (a speck in the gap does not join them), so the three pieces
    # assemble as one symbol.
    ("C", [(0, 1, 1.75, 7.5), (3.75, 1, 5.5, 7.5), (7, 0, 9, 2)]),
    # Dash: three bars of one height.
    ("D", [(0, 1.5, 1.5, 7.5), (3, 1.5, 4.5, 7.5), (6, 1.5, 7.5, 7.5)]),
]
E13B_NAMES = ["E13B_%d" % d for d in range(10)] + ["E13B__A", "E13B__B", "E13B__C", "E13B__D"]

# Centre lines of the strokes: polylines on a 4 x 6 grid (x to the right, y down).
O_RING = [(1.5, 0), (2.5, 0), (4, 1.5), (4, 4.5), (2.5, 6), (1.5, 6), (0, 4.5), (0, 1.5), (1.5, 0)]
CMC7 = [
    ("0", [[(1, 0), (3, 0), (3.5, 0.5), (3.5, 5.5), (3, 6), (1, 6), (0.5, 5.5), (0.5, 0.5),
            (1, 0)]]),
    ("1", [[(0.5, 1.5), (2, 0), (2, 6)], [(0.5, 6), (3.5, 6)]]),
    ("2", [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (0, 6), (4, 6)]]),
    ("3", [[(0, 0.5), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1.5, 3)],
           [(3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5.5)]]),
    ("4", [[(3, 6), (3, 0), (0, 4), (4, 4)]]),
    ("5", [[(4, 0), (0, 0), (0, 3), (3, 3), (4, 4), (4, 5), (3, 6), (0, 6)]]),
    ("6", [[(3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)]]),
    ("7", [[(0, 0), (4, 0), (1.5, 6)]]),
    ("8", [[(1.5, 0), (2.5, 0), (3.5, 0.75), (3.5, 2.25), (2.5, 3), (1.5, 3), (0.5, 2.25),
            (0.5, 0.75), (1.5, 0)],
           [(1.5, 3), (2.5, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5), (0, 4), (1.5, 3)]]),
    ("9", [[(4, 3), (1, 3), (0, 2), (0, 1), (1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (0.5, 6)]]),
    # The five special symbols, in table order '/', '<', '#', '>', '^'.
    ("/", [[(0.5, 0), (0.5, 6)], [(3.5, 0), (3.5, 6)]]),
    ("<", [[(4, 0), (0, 3), (4, 6)]]),
    ("#", [[(0, 1), (4, 1), (4, 5), (0, 5), (0, 1)]]),
    (">", [[(0, 0), (4, 3), (0, 6)]]),
    ("^", [[(0, 3), (2, 0), (4, 3)], [(2, 0), (2, 6)]]),
    ("A", [[(0, 6), (0, 2), (2, 0), (4, 2), (4, 6)], [(0, 3.5), (4, 3.5)]]),
    ("B", [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)],
           [(0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]]),
    ("C", [[(4, 0.5), (3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3.5, 6), (4, 5.5)]]),
    ("D", [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]]),
    ("E", [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]]),
    ("F", [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]]),
    ("G", [[(4, 0.5), (3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5),
            (2.5, 3.5)]]),
    ("H", [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]]),
    ("I", [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]]),
    ("J", [[(1, 0), (4, 0)], [(3, 0), (3, 5), (2, 6), (1, 6), (0, 5)]]),
    ("K", [[(0, 0), (0, 6)], [(4, 0), (0, 3.5)], [(1.5, 2.5), (4, 6)]]),
    ("L", [[(0, 0), (0, 6), (4, 6)]]),
    ("M", [[(0, 6), (0, 0), (2, 3), (4, 0), (4, 6)]]),
    ("N", [[(0, 6), (0, 0), (4, 6), (4, 0)]]),
    ("O", [O_RING]),
    ("P", [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2.5), (3, 3.5), (0, 3.5)]]),
    ("Q", [O_RING, [(1.8, 3.2), (4.3, 6.3)]]),
    ("R", [[(0, 6), (0, 0), (3, 0), (4, 0.75), (4, 2.25), (3, 3), (0, 3)], [(1.5, 3), (4, 6)]]),
    ("S", [[(4, 0.5), (3.5, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6),
            (0.5, 6), (0, 5.5)]]),
    ("T", [[(0, 0), (4, 0)], [(2, 0), (2, 6)]]),
    ("U", [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]]),
    ("V", [[(0, 0), (2, 6), (4, 0)]]),
    ("W", [[(0, 0), (1, 6), (2, 3), (3, 6), (4, 0)]]),
    ("X", [[(0, 0), (4, 6)], [(4, 0), (0, 6)]]),
    ("Y", [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]]),
    ("Z", [[(0, 0), (4, 0), (0, 6), (4, 6)]]),
]
CMC7_NAMES = (["CMC7_%d" % d for d in range(10)] + ["CMC7__s%d" % i for i in range(1, 6)] +
              ["CMC7_%s" % chr(c) for c in range(ord("a"), ord("z") + 1)])
PEN = 4.0  # pen radius in pixels
SKELETON_W, SKELETON_H = 26.0, 28.0  # centre-line extent; with the pen the ink box is 34 x 36


def centred(ink, width, height):
    """Places an ink set (set of (x, y)) so that its box is centred in width x height."""
    xs = [p[0] for p in ink]
    ys = [p[1] for p in ink]
    x0, y0 = min(xs), min(ys)
    w, h = max(xs) - x0 + 1, max(ys) - y0 + 1
    ox, oy = (width - w) // 2, (height - h) // 2
    raster = [[255] * width for _ in range(height)]
    for x, y in ink:
        raster[y - y0 + oy][x - x0 + ox] = 0
    return raster


def draw_e13b(rects):
    ink = set()
    extent = int(math.ceil(10 * UNIT)) + 4
    for py in range(extent):
        for px in range(extent):
            cx, cy = (px + 0.5) / UNIT, (py + 0.5) / UNIT
            if any(x0 <= cx < x1 and y0 <= cy < y1 for x0, y0, x1, y1 in rects):
                ink.add((px + 2, py))
    # The analyser's E-13B stroke run: 2 pixels to the left, 1 to the right.
    widened = set()
    for x, y in ink:
        for dx in (-2, -1, 0, 1):
            widened.add((x + dx, y))
    return centred(widened, E13B_W, E13B_H)


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def draw_cmc7(strokes):
    sx, sy = SKELETON_W / 4.0, SKELETON_H / 6.0
    segments = []
    for line in strokes:
        points = [(PEN + x * sx, PEN + y * sy) for x, y in line]
        segments += list(zip(points, points[1:]))
    ink = set()
    for py in range(int(SKELETON_H + 2 * PEN) + 1):
        for px in range(int(SKELETON_W + 2 * PEN) + 1):
            c = (px + 0.5, py + 0.5)
            if any(segment_distance(c[0], c[1], a, b) <= PEN for a, b in segments):
                ink.add((px, py))
    return centred(ink, CMC7_W, CMC7_H)


def rasters():
    out = []
    for (code, rects), name in zip(E13B, E13B_NAMES):
        out.append((name, code, draw_e13b(rects), True))
    for (code, strokes), name in zip(CMC7, CMC7_NAMES):
        out.append((name, code, draw_cmc7(strokes), False))
    return out


def fnv1a(data, h=0xcbf29ce484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def raster_bytes(raster, header):
    data = bytearray()
    if header:
        data += (E13B_W).to_bytes(4, "little") + (E13B_H).to_bytes(4, "little")
    for row in raster:
        data += bytes(row)
    return bytes(data)


def write_cpp(path, glyphs):
    checksum = 0xcbf29ce484222325
    lines = [
        "// Generated by scripts/generate_micr_glyphs.py: do not edit.",
        "// The magnetic-ink glyph rasters: '#' ink (byte 0), '.' background (byte 255), one",
        "// string a row.",
        '#include "vision/ocr/MicrGlyphs.h"',
        "",
    ]
    for name, code, raster, e13b in glyphs:
        checksum = fnv1a(raster_bytes(raster, e13b), checksum)
        kind = "E13BRaster" if e13b else "CMC7Raster"
        maker = "MakeE13BRaster" if e13b else "MakeCMC7Raster"
        lines.append("// '%s'" % code)
        lines.append("const %s %s = %s(" % (kind, name, maker))
        rows = ["".join("#" if v == 0 else "." for v in row) for row in raster]
        for i, row in enumerate(rows):
            lines.append('    "%s"%s' % (row, ");" if i == len(rows) - 1 else ""))
        lines.append("")
    lines.append("// FNV-1a (64-bit) of the 55 arrays' bytes in table order, E-13B then CMC-7.")
    lines.append("const uint64_t kMicrGlyphChecksum = 0x%016xull;" % checksum)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_png(folder, glyphs):
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    for name, code, raster, e13b in glyphs:
        h, w = len(raster), len(raster[0])
        img = Image.new("L", (w, h))
        img.putdata([v for row in raster for v in row])
        img.save(os.path.join(folder, name + ".png"))


def main():
    args = sys.argv[1:]
    glyphs = rasters()
    if "--png" in args:
        i = args.index("--png")
        write_png(args[i + 1], glyphs)
        del args[i:i + 2]
    out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                            "vision", "ocr", "MicrGlyphData.cpp")
    write_cpp(out, glyphs)


if __name__ == "__main__":
    main()
