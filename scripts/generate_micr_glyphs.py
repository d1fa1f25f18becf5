#!/usr/bin/python3
"""Draws the magnetic-ink glyph rasters of the layout analyser and writes them as C++ data.

Usage: generate_micr_glyphs.py [OUTPUT.cpp] [--png FOLDER]

The glyphs are the fonts' printed outlines (scripts/micr_font.py: E-13B on its 0.013-inch grid,
CMC-7 as seven bars with its two intervals) as the analyser sees them at 300 dpi, after its
stroke normalisation: every ink pixel that touches another one becomes a run (E-13B: 2 pixels
to its left and 1 to its right; CMC-7: 2 on each side, which closes the seven bars into one
shape), and the result is centred in 38 x 44 (E-13B) or 43 x 46 (CMC-7) pixels.

E-13B outlines are laid on whole pixels so that every stroke of one width in units has one
width in pixels (a unit is 4 pixels across, its edges fall at round(3.9 y) down): otherwise the
sub-pixel position of a stroke would make look-alike glyphs differ by a pixel column that
decides between them. CMC-7 outlines are sampled at 300 dpi (a pixel is ink when the outline
covers at least half of it, measured with 16 x 16 samples a pixel) at 16 placements a quarter
pixel apart; a pixel of the raster is ink when it is ink in more than half of them (the
placements aligned by the top left corner of their ink).

Rasters are row by row from the top, one byte a pixel, 0 ink and 255 background; the E-13B
arrays begin with the int32 width 38 and height 44 (little-endian). Only integer
comparisons and sums are used, so the output never changes.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import micr_font  # noqa: E402

E13B_W, E13B_H = 38, 44
CMC7_W, CMC7_H = 43, 46
DPI = 300
SAMPLES = 16   # samples a pixel per axis
PHASES = 4     # placements per axis, a quarter pixel apart
UNIT_X, UNIT_Y = 4, 3.9  # pixels of an E-13B unit (0.013 inch is 3.9 pixels at 300 dpi)

E13B_NAMES = ["E13B_%d" % d for d in range(10)] + ["E13B__A", "E13B__B", "E13B__C", "E13B__D"]
CMC7_NAMES = (["CMC7_%d" % d for d in range(10)] + ["CMC7__s1", "CMC7__s2", "CMC7__s3",
                                                     "CMC7__s4", "CMC7__s5"] +
              ["CMC7_%s" % chr(c) for c in range(ord("a"), ord("z") + 1)])


def sample(rects, phase_x, phase_y):
    """Ink pixels (set of (x, y)) of the outline moved by (phase_x, phase_y) pixels."""
    # Rectangles in samples (1/16 pixel), rounded once; sample i of a row lies at i + 1/2,
    # so it is inside a rectangle [a, c) when a <= i < c.
    ox, oy = int(phase_x * SAMPLES), int(phase_y * SAMPLES)
    px = [tuple(int(round(v * DPI * SAMPLES)) for v in r) for r in rects]
    px = [(a + ox, b + oy, c + ox, d + oy) for a, b, c, d in px]
    width = (max(r[2] for r in px) // SAMPLES + 2) * SAMPLES
    height = (max(r[3] for r in px) // SAMPLES + 2) * SAMPLES
    xs = np.arange(width)
    ys = np.arange(height)
    inside = np.zeros((height, width), dtype=bool)
    for a, b, c, d in px:
        inside |= ((ys >= b) & (ys < d))[:, None] & ((xs >= a) & (xs < c))[None, :]
    counts = inside.reshape(height // SAMPLES, SAMPLES, width // SAMPLES, SAMPLES).sum(axis=(1, 3))
    ys_ink, xs_ink = np.nonzero(2 * counts >= SAMPLES * SAMPLES)
    return set(zip(xs_ink.tolist(), ys_ink.tolist()))


def normalise(ink, reach_right):
    """The analyser's stroke runs: a pixel with an ink neighbour becomes the run from 2 pixels
    to its left to reach_right pixels to its right; a lone pixel vanishes."""
    out = set()
    for x, y in ink:
        if ((x - 1, y) in ink or (x + 1, y) in ink or (x, y - 1) in ink or (x, y + 1) in ink):
            for dx in range(-2, reach_right + 1):
                out.add((x + dx, y))
    return out


def e13b_glyph(code):
    """E-13B: the outline on a grid of whole pixels, so that every stroke of one width in
    units has one width in pixels (a unit is 4 pixels across and its edges fall at
    round(3.9 y) down); then the analyser's stroke runs."""
    width, rects = micr_font.E13B[code]
    ink = set()
    for x0, y0, x1, y1 in rects:
        for y in range(int(math.floor(y0 * UNIT_Y + 0.5)), int(math.floor(y1 * UNIT_Y + 0.5))):
            for x in range(int(math.floor(x0 * UNIT_X + 0.5)), int(math.floor(x1 * UNIT_X + 0.5))):
                ink.add((x, y))
    return normalise(ink, 1)


def glyph(font, code):
    if font == "e13b":
        return e13b_glyph(code)
    shapes = micr_font.FONTS[font]["shapes"](code)
    reach = 1 if font == "e13b" else 2
    votes = {}
    for a in range(PHASES):
        for b in range(PHASES):
            ink = normalise(sample(shapes, a / PHASES, b / PHASES), reach)
            x0 = min(p[0] for p in ink)
            y0 = min(p[1] for p in ink)
            for x, y in ink:
                votes[(x - x0, y - y0)] = votes.get((x - x0, y - y0), 0) + 1
    return {p for p, v in votes.items() if 2 * v > PHASES * PHASES}


def centred(ink, width, height):
    """Places an ink set so that its box is centred in width x height."""
    xs = [p[0] for p in ink]
    ys = [p[1] for p in ink]
    x0, y0 = min(xs), min(ys)
    w, h = max(xs) - x0 + 1, max(ys) - y0 + 1
    assert w <= width and h <= height, (w, h)
    ox, oy = (width - w) // 2, (height - h) // 2
    raster = [[255] * width for _ in range(height)]
    for x, y in ink:
        raster[y - y0 + oy][x - x0 + ox] = 0
    return raster


def rasters():
    out = []
    for code, name in zip(micr_font.E13B_CODES, E13B_NAMES):
        out.append((name, code, centred(glyph("e13b", code), E13B_W, E13B_H), True))
    for code, name in zip(micr_font.CMC7_CODES, CMC7_NAMES):
        out.append((name, code, centred(glyph("cmc7", code), CMC7_W, CMC7_H), False))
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
