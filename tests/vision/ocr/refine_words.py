#!/usr/bin/python3
"""Renders words and glyph templates for the word refinement tests with PIL.

Usage: refine_words.py OUT_PREFIX FONT SIZE SPACING TEXT

Writes OUT_PREFIX.pbm (the word cropped to its ink, 1-bit), OUT_PREFIX.boxes (first line
width height; then one line per character: code left top right bottom, the character's own
ink box in word coordinates, inclusive) and OUT_PREFIX.glyphs (one template a line: code
width top bottom, then width x (bottom + 1) grey values, ink high, row by row). SPACING adds
pixels between the characters.
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

prefix, font_path, size, spacing, text = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(
    sys.argv[4]), sys.argv[5]
font = ImageFont.truetype(font_path, size)
W, H = 40 + int(font.getlength(text)) + spacing * len(text) + 40, size * 3
x0, y0 = 20, size


def ink(draw_fn):
    img = Image.new("L", (W, H), 0)
    draw_fn(ImageDraw.Draw(img))
    return np.array(img) >= 128


positions = []
x = x0
for ch in text:
    positions.append(x)
    x += font.getlength(ch) + spacing

word = ink(lambda d: [d.text((positions[i], y0), ch, font=font, fill=255)
                      for i, ch in enumerate(text)])
ys, xs = np.nonzero(word)
left, top, right, bottom = xs.min(), ys.min(), xs.max(), ys.max()
crop = word[top:bottom + 1, left:right + 1]
Image.fromarray(np.where(crop, 0, 255).astype(np.uint8)).convert("1").save(prefix + ".pbm")

with open(prefix + ".boxes", "w") as out:
    out.write("%d %d\n" % (crop.shape[1], crop.shape[0]))
    for i, ch in enumerate(text):
        one = ink(lambda d: d.text((positions[i], y0), ch, font=font, fill=255))
        cy, cx = np.nonzero(one)
        out.write("%d %d %d %d %d\n" % (ord(ch), cx.min() - left, cy.min() - top,
                                          cx.max() - left, cy.max() - top))

with open(prefix + ".glyphs", "w") as out:
    ascent, descent = font.getmetrics()
    for ch in sorted(set(text)):
        width = int(np.ceil(font.getlength(ch)))
        img = Image.new("L", (width, ascent + descent), 0)
        ImageDraw.Draw(img).text((0, 0), ch, font=font, fill=255)
        grey = np.array(img)
        rows = np.nonzero(grey.max(axis=1))[0]
        gtop, gbottom = int(rows.min()), int(rows.max())
        values = grey[:gbottom + 1, :].flatten()
        out.write("%d %d %d %d %s\n" % (ord(ch), width, gtop, gbottom,
                                        " ".join(str(v) for v in values)))
