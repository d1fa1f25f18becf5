#!/usr/bin/python3
"""Fixtures and independent references of the anchor template and mark detection tests
(PIL, numpy, OpenCV).

Usage:
  omr_fixtures.py anchor OUT_DIR
      OUT_DIR/form.ppm     a 24-bit form region, 256 x 192: printed labels, rules, boxes,
                           dark-red and dark-blue text on white and pale tints
      OUT_DIR/shifted.ppm  the form moved by (17, 9) on white, then 2 % of its pixels
                           turned white (salt), seed fixed
      OUT_DIR/cases.txt    50 lines "x y w h best_x best_y mismatches": a template of w x h
                           pixels (each under 30, at least 15 % dark) cut from form.ppm at
                           (x, y), and the first
                           placement, in row-major order, of the least squared difference
                           that cv2.matchTemplate (TM_SQDIFF) finds for it in shifted.ppm,
                           both binarized (dark: luma <= 127; luma of an equal-channel pixel
                           is its value, else round(54 R / 255) + round(182 G / 255) +
                           round(19 B / 255), halves up)
  omr_fixtures.py marks OUT_DIR
      OUT_DIR/marks.pbm    a 300-dpi mark form, 1000 x 700, 1-bit (P4, 1 = black): row 0-1
                           20 squares (10 solid, 5 crossed, 5 empty), rows 2-3 20 ovals (10
                           filled, 10 empty), rows 4-5 20 squares holding a letter (10 marked
                           by pencil: 5 filled, 5 scribbled), row 6 10 ovals holding a letter
                           (5 filled)
      OUT_DIR/marks.txt    one line per item: "kind how x1 y1 x2 y2 marked": kind square,
                           oval, letter or letteroval; how solid, cross, empty, fill,
                           scribble or none; the area is the printed box with a 6-px margin
"""
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.int32) for i in range(3))
    table = lambda k: (np.arange(256) * k * 2 + 255) // 510  # round(k i / 255), halves up
    y = table(54)[r] + table(182)[g] + table(19)[b]
    equal = (r == g) & (g == b)
    return np.where(equal, r, y)


def write_ppm(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.astype(np.uint8).tobytes())


def write_pbm(path, black):
    h, w = black.shape
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(np.packbits(black, axis=1).tobytes())


def anchor(out):
    W, H = 256, 192
    img = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 13)
    small = ImageFont.truetype(FONT, 10)
    d.rectangle([150, 8, 250, 60], fill=(235, 240, 250))  # pale tint: background
    d.text((6, 6), "ACCOUNT No.", font=font, fill=(0, 0, 0))
    d.text((6, 30), "Pay to the order of", font=small, fill=(120, 0, 0))
    d.line([(6, 50), (140, 50)], fill=(0, 0, 0), width=2)
    d.text((156, 14), "DATE", font=font, fill=(0, 0, 110))
    for i in range(5):
        d.rectangle([156 + 18 * i, 36, 170 + 18 * i, 52], outline=(0, 0, 0), width=2)
    d.text((10, 70), "AMOUNT  $", font=font, fill=(0, 0, 0))
    d.rectangle([100, 66, 246, 90], outline=(20, 20, 20), width=2)
    d.text((104, 70), "1,234.56", font=font, fill=(0, 60, 0))
    for i in range(4):
        d.ellipse([12 + 40 * i, 104, 40 + 40 * i, 122], outline=(0, 0, 0), width=2)
        d.text((20 + 40 * i, 106), "ABCD"[i], font=small, fill=(0, 0, 0))
    d.text((176, 104), "MEMO", font=small, fill=(90, 0, 90))
    d.line([(176, 122), (250, 122)], fill=(0, 0, 0), width=1)
    d.text((8, 140), "Signature", font=font, fill=(0, 0, 0))
    d.line([(90, 160), (246, 160)], fill=(0, 0, 0), width=2)
    d.text((8, 166), "form 27-B/6  rev. 3", font=small, fill=(60, 60, 60))
    form = np.asarray(img).copy()
    write_ppm(out + "/form.ppm", form)

    rng = np.random.default_rng(48)
    shifted = np.full_like(form, 255)
    shifted[9:, 17:] = form[:H - 9, :W - 17]
    salt = rng.random((H, W)) < 0.02
    shifted[salt] = 255
    write_ppm(out + "/shifted.ppm", shifted)

    source = (luma(form) <= 127).astype(np.float32)
    target = (luma(shifted) <= 127).astype(np.float32)
    lines = []
    while len(lines) < 50:
        w, h = int(rng.integers(8, 30)), int(rng.integers(8, 30))
        x, y = int(rng.integers(0, W - 17 - w)), int(rng.integers(0, H - 9 - h))
        t = source[y:y + h, x:x + w]
        # An anchor carries ink: at least 15 % of its pixels. (The search skips along a row
        # by the dark count's distance from the template's, scaled by the template's mean dark
        # pixels per column; over a nearly blank template the skips are long enough to jump
        # past the best placement.)
        if t.sum() < max(6, 0.15 * w * h):
            continue
        sq = cv2.matchTemplate(target, t, cv2.TM_SQDIFF)
        mismatches = np.rint(sq).astype(np.int64)  # 0/1 pictures: a count of disagreements
        best = int(np.argmin(mismatches))  # first minimum in row-major order
        by, bx = divmod(best, mismatches.shape[1])
        lines.append("%d %d %d %d %d %d %d" % (x, y, w, h, bx, by, mismatches[by, bx]))
    with open(out + "/cases.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


def marks(out):
    W, H = 1000, 700
    img = Image.new("L", (W, H), 255)
    d = ImageDraw.Draw(img)
    letter_font = ImageFont.truetype(FONT, 26)
    oval_font = ImageFont.truetype(FONT, 20)
    rng = np.random.default_rng(121)
    items = []
    margin = 6

    def square(x, y, fill, letter=None, scribble=False, cross=False):
        s = 50
        d.rectangle([x, y, x + s - 1, y + s - 1], outline=0, width=3)
        if letter:
            d.text((x + s // 2, y + s // 2), letter, font=letter_font, fill=0, anchor="mm")
        if fill:
            d.rectangle([x + 3, y + 3, x + s - 4, y + s - 4], fill=0)
        if cross:
            d.line([(x + 2, y + 2), (x + s - 3, y + s - 3)], fill=0, width=4)
            d.line([(x + s - 3, y + 2), (x + 2, y + s - 3)], fill=0, width=4)
        if scribble:
            for k in range(7):
                yy = y + 6 + 6 * k + int(rng.integers(-1, 2))
                d.line([(x + 5, yy), (x + s - 6, yy + int(rng.integers(-3, 4)))], fill=0, width=5)
        return (x - margin, y - margin, x + s + margin, y + s + margin)

    def oval(x, y, fill, letter=None):
        w, h = 60, 36
        d.ellipse([x, y, x + w - 1, y + h - 1], outline=0, width=3, fill=0 if fill else None)
        if letter and not fill:
            d.text((x + w // 2, y + h // 2), letter, font=oval_font, fill=0, anchor="mm")
        return (x - margin, y - margin, x + w + margin, y + h + margin)

    # Squares: 10 solid, 5 crossed, 5 empty, shuffled over two rows of ten.
    kinds = ["solid"] * 10 + ["cross"] * 5 + ["empty"] * 5
    rng.shuffle(kinds)
    for i, k in enumerate(kinds):
        x, y = 30 + 95 * (i % 10), 20 + 90 * (i // 10)
        items.append(("square", k, square(x, y, k == "solid", cross=k == "cross"), k != "empty"))
    fills = [True] * 10 + [False] * 10
    rng.shuffle(fills)
    for i, f in enumerate(fills):
        x, y = 25 + 95 * (i % 10), 205 + 70 * (i // 10)
        items.append(("oval", "fill" if f else "empty", oval(x, y, f), f))
    letters = "ABCDEFGHJKMNPRSTUWXY"
    how = ["fill"] * 5 + ["scribble"] * 5 + ["none"] * 10
    rng.shuffle(how)
    for i, k in enumerate(how):
        x, y = 30 + 95 * (i % 10), 360 + 90 * (i // 10)
        items.append(("letter", k, square(x, y, k == "fill", letters[i], scribble=k == "scribble"),
                      k != "none"))
    ofills = [True] * 5 + [False] * 5
    rng.shuffle(ofills)
    for i, f in enumerate(ofills):
        x, y = 25 + 95 * i, 560
        items.append(("letteroval", "fill" if f else "none", oval(x, y, f, "ABCDE"[i % 5]), f))
    black = np.asarray(img) < 128
    write_pbm(out + "/marks.pbm", black)
    with open(out + "/marks.txt", "w") as f:
        for kind, how, (x1, y1, x2, y2), marked in items:
            f.write("%s %s %d %d %d %d %d\n" % (kind, how, x1, y1, x2, y2, int(marked)))


if __name__ == "__main__":
    {"anchor": anchor, "marks": marks}[sys.argv[1]](sys.argv[2])
