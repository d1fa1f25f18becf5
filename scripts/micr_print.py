#!/usr/bin/python3
"""Prints magnetic-ink lines as a cheque printer and a scanner would: a print model drawn from
the fonts' outlines (scripts/micr_font.py), independent of the analyser's stroke handling.

Usage: micr_print.py --font e13b|cmc7 --dpi N --spread S --lines N --seed N --out FOLDER
                     [--layout us|ca|mixed] [--skew DEGREES] [--noise SIGMA]
       micr_print.py --jobs FILE   (one set of those options a line, printed in turn)

Each line is one 1-bit image (P4, 1 black) of the clear band of a cheque, 0.5 inch high, with
the line's symbols at the font's 0.125-inch pitch. The model:
  - the outlines of each character are grown (spread > 0) or shrunk (spread < 0) by half the
    spread on every side, so that every stroke is `spread` pixels wider or narrower (an exact
    offset of the shape, with rounded corners when it grows);
  - each character is placed with a sub-pixel offset and a pitch error of up to 0.3 pixel,
    the line turned by a skew angle of up to --skew degrees (default 1), and sampled with 4 x 4
    samples a pixel (the share of the pixel covered by ink);
  - the scanner blurs by a Gaussian of 0.5 pixel, adds Gaussian noise of --noise (default
    0.06 of full black) and a few dust specks, and takes a pixel as black at half coverage.
Texts: E-13B lines in the US layout (transit field, account number with on-us symbol, cheque
number, optional amount field) or the Canadian one (on-us cheque serial number first, transit
number with a dash, account number, optional amount field); CMC-7 lines of digit fields
separated by the five special symbols. Spaces between fields are left blank.

FOLDER receives line0000.pbm ... and index.txt with one line per image: file name, resolution,
number of symbols, and the symbols (no spaces). Everything follows from --seed.
"""
import argparse
import math
import os
import random
import shlex
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import micr_font  # noqa: E402

HS = 8   # samples a pixel of the glyph masks
SS = 4   # samples a pixel per axis when a glyph is placed
MARGIN = 4  # pixels around a glyph cell in its mask


class GlyphMask:
    """A character's ink at HS x HS samples a pixel, with the spread applied."""

    def __init__(self, font, code, dpi, spread):
        f = micr_font.FONTS[font]
        self.cell_w = f["pitch"] * dpi
        self.cell_h = f["height"] * dpi
        w = int(math.ceil(self.cell_w)) + 2 * MARGIN
        h = int(math.ceil(self.cell_h)) + 2 * MARGIN
        xs = ((np.arange(w * HS) + 0.5) / HS - MARGIN) / dpi
        ys = ((np.arange(h * HS) + 0.5) / HS - MARGIN) / dpi
        mask = np.zeros((h * HS, w * HS), dtype=bool)
        for x0, y0, x1, y1 in f["shapes"](code):
            cols = (xs >= x0) & (xs < x1)
            rows = (ys >= y0) & (ys < y1)
            mask |= rows[:, None] & cols[None, :]
        d = abs(spread) / 2.0 * HS
        if spread > 0:
            mask = ndimage.distance_transform_edt(~mask) <= d
        elif spread < 0:
            mask = ndimage.distance_transform_edt(mask) > d
        self.mask = mask


def place(coverage, glyph, left, top, angle):
    """Adds the glyph whose cell's top-left corner lies at (left, top) page pixels, turned by
    `angle` radians about the cell's centre, to the coverage map."""
    cx, cy = left + glyph.cell_w / 2.0, top + glyph.cell_h / 2.0
    c, s = math.cos(angle), math.sin(angle)
    # The turned cell's bounding box, with its margin.
    reach_x = (glyph.cell_w * abs(c) + glyph.cell_h * abs(s)) / 2.0 + MARGIN
    reach_y = (glyph.cell_w * abs(s) + glyph.cell_h * abs(c)) / 2.0 + MARGIN
    x0, x1 = int(math.floor(cx - reach_x)), int(math.ceil(cx + reach_x))
    y0, y1 = int(math.floor(cy - reach_y)), int(math.ceil(cy + reach_y))
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, coverage.shape[1]), min(y1, coverage.shape[0])
    if x1 <= x0 or y1 <= y0:
        return
    sub = (np.arange(SS) + 0.5) / SS
    X = (np.arange(x0, x1)[:, None] + sub[None, :]).reshape(-1) - cx
    Y = (np.arange(y0, y1)[:, None] + sub[None, :]).reshape(-1) - cy
    # Inverse rotation into the cell, in mask samples; the mask has a blank border that the
    # indices are clamped to.
    lx = (c * X)[None, :] + (s * Y)[:, None] + glyph.cell_w / 2.0 + MARGIN
    ly = (-s * X)[None, :] + (c * Y)[:, None] + glyph.cell_h / 2.0 + MARGIN
    h, w = glyph.mask.shape
    ix = np.clip(np.floor(lx * HS).astype(np.int32), 0, w - 1)
    iy = np.clip(np.floor(ly * HS).astype(np.int32), 0, h - 1)
    ink = glyph.mask[iy, ix].astype(np.float32)
    ink = ink.reshape(y1 - y0, SS, x1 - x0, SS).mean(axis=(1, 3))
    region = coverage[y0:y1, x0:x1]
    np.minimum(region + ink, 1.0, out=region)


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def account(rng, lo, hi):
    s = digits(rng, rng.randint(lo, hi))
    if len(s) >= 6 and rng.random() < 0.3:
        k = rng.randint(2, len(s) - 2)
        s = s[:k] + "D" + s[k:]
    return s


def e13b_text(rng, layout):
    """A line with single spaces between its fields (' ')."""
    amount = " B" + digits(rng, 10) + "B" if rng.random() < 0.5 else ""
    if layout == "us":
        aux = "C" + digits(rng, rng.randint(4, 6)) + "C " if rng.random() < 0.3 else ""
        return (aux + "A" + digits(rng, 9) + "A " + account(rng, 6, 12) + "C " +
                digits(rng, rng.randint(3, 6)) + amount)
    return ("C" + digits(rng, rng.randint(6, 8)) + "C A" + digits(rng, 5) + "D" +
            digits(rng, 3) + "A " + account(rng, 7, 12) + "C" + amount)


def cmc7_text(rng):
    specials = "/<#>^"
    fields = []
    for _ in range(rng.randint(3, 4)):
        fields.append(rng.choice(specials) + digits(rng, rng.randint(4, 12)))
    text = " ".join(fields) + rng.choice(specials)
    return text


def render_line(text, font, dpi, spread, rng, nrng, masks, max_skew, noise):
    f = micr_font.FONTS[font]
    pitch = f["pitch"] * dpi
    margin_x = rng.uniform(0.15, 0.3) * dpi
    width = int(math.ceil(2 * margin_x + len(text) * pitch))
    height = int(round(0.5 * dpi))
    top = rng.uniform(0.15, 0.2) * dpi
    angle = math.radians(rng.uniform(-max_skew, max_skew))
    coverage = np.zeros((height, width), dtype=np.float32)
    xc = width / 2.0
    for k, code in enumerate(text):
        if code == " ":
            continue
        key = code
        if key not in masks:
            masks[key] = GlyphMask(font, code, dpi, spread)
        left = margin_x + k * pitch + rng.uniform(-0.3, 0.3)
        # The line turns about the page centre: each cell moves along the turned baseline.
        cell_top = top + (left + pitch / 2 - xc) * math.tan(angle) + rng.uniform(-0.3, 0.3)
        place(coverage, masks[key], left, cell_top, angle)
    grey = ndimage.gaussian_filter(coverage, 0.5)
    grey += nrng.normal(0.0, noise, grey.shape).astype(np.float32)
    # Dust: a few specks of one to four pixels.
    for _ in range(rng.randint(0, 6)):
        x, y = rng.randrange(width - 2), rng.randrange(height - 2)
        grey[y:y + rng.randint(1, 2), x:x + rng.randint(1, 2)] = 1.0
    return grey >= 0.5


def write_pbm(path, black):
    h, w = black.shape
    packed = np.packbits(black, axis=1)
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(packed.tobytes())


def parser():
    p = argparse.ArgumentParser()
    p.add_argument("--font", choices=["e13b", "cmc7"], required=True)
    p.add_argument("--dpi", type=int, default=300)
    p.add_argument("--spread", type=float, default=0)
    p.add_argument("--lines", type=int, default=10)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--layout", choices=["us", "ca", "mixed"], default="mixed")
    p.add_argument("--skew", type=float, default=1.0)
    p.add_argument("--noise", type=float, default=0.06)
    p.add_argument("--out", required=True)
    return p


def print_lines(a):
    os.makedirs(a.out, exist_ok=True)
    rng = random.Random(a.seed)
    nrng = np.random.RandomState(a.seed)
    masks = {}
    index = []
    for i in range(a.lines):
        if a.font == "cmc7":
            text = cmc7_text(rng)
        else:
            layout = a.layout if a.layout != "mixed" else ("us" if i % 2 == 0 else "ca")
            text = e13b_text(rng, layout)
        black = render_line(text, a.font, a.dpi, a.spread, rng, nrng, masks, a.skew, a.noise)
        name = "line%04d.pbm" % i
        write_pbm(os.path.join(a.out, name), black)
        symbols = text.replace(" ", "")
        index.append("%s %d %d %s" % (name, a.dpi, len(symbols), symbols))
    with open(os.path.join(a.out, "index.txt"), "w") as f:
        f.write("\n".join(index) + "\n")


def main():
    # --jobs FILE: one set of the options above per line of FILE (quoted as a shell would), all
    # printed by this process.
    if len(sys.argv) == 3 and sys.argv[1] == "--jobs":
        with open(sys.argv[2]) as f:
            jobs = [shlex.split(line) for line in f if line.strip()]
        for job in jobs:
            print_lines(parser().parse_args(job))
        return
    print_lines(parser().parse_args())


if __name__ == "__main__":
    main()
