#!/usr/bin/python3
"""Inputs and peer timings of bench/omr_bench (PIL, numpy, OpenCV, one thread).

  omr_bench_peer.py pages DIR
      DIR/region.ppm   a 1000 x 1000 24-bit form region: text lines, rules, boxes
      DIR/anchor.txt   "x y w h" of the 120 x 80 anchor cut from it
      DIR/marks.pbm    an A4 page at 300 dpi (2480 x 3508), 1-bit (P4, 1 = black), with 200
                       answer bubbles in 40 rows of 5, about a third filled, and question text
      DIR/marks.txt    the 200 item areas "x1 y1 x2 y2"
  omr_bench_peer.py anchor DIR ROUNDS
      prints the best time in seconds of cv2.matchTemplate (TM_SQDIFF) + cv2.minMaxLoc of the
      anchor over the region, both turned grey (cv2.cvtColor) and thresholded at 128 first
  omr_bench_peer.py marks DIR ROUNDS
      prints the best time of cv2.connectedComponentsWithStats (4-connected) over every item
      area, with the black count of each component's box
"""
import sys
import time

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

cv2.setNumThreads(1)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def pages(d):
    rng = np.random.default_rng(3)
    img = Image.new("RGB", (1000, 1000), "white")
    dr = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 18)
    words = "account amount date payee memo signature total branch number code".split()
    for row in range(30):
        y = 20 + 32 * row
        x = 20
        while x < 900:
            w = " ".join(rng.choice(words, 2))
            dr.text((x, y), w, font=font, fill=(0, 0, 0))
            x += 30 + 11 * len(w)
        if row % 5 == 4:
            dr.line([(20, y + 26), (980, y + 26)], fill=(0, 0, 0), width=2)
    dr.rectangle([600, 470, 719, 549], fill="white")
    dr.rectangle([604, 474, 715, 545], outline=(0, 0, 0), width=3)
    dr.text((616, 490), "FORM 7", font=ImageFont.truetype(FONT, 24), fill=(0, 0, 90))
    with open(d + "/region.ppm", "wb") as f:
        f.write(b"P6\n1000 1000\n255\n" + np.asarray(img).tobytes())
    with open(d + "/anchor.txt", "w") as f:
        f.write("600 470 120 80\n")

    page = Image.new("L", (2480, 3508), 255)
    dr = ImageDraw.Draw(page)
    small = ImageFont.truetype(FONT, 30)
    areas = []
    for q in range(40):
        y = 200 + 78 * q
        dr.text((150, y), "Question %d" % (q + 1), font=small, fill=0)
        for k in range(5):
            x = 700 + 300 * k
            filled = rng.random() < 0.33
            dr.ellipse([x, y, x + 59, y + 35], outline=0, width=3, fill=0 if filled else None)
            if not filled:
                dr.text((x + 30, y + 18), "ABCDE"[k], font=small, fill=0, anchor="mm")
            areas.append((x - 6, y - 6, x + 66, y + 42))
    black = np.asarray(page) < 128
    with open(d + "/marks.pbm", "wb") as f:
        f.write(b"P4\n2480 3508\n" + np.packbits(black, axis=1).tobytes())
    with open(d + "/marks.txt", "w") as f:
        f.write("".join("%d %d %d %d\n" % a for a in areas))


def anchor(d, rounds):
    region = cv2.imread(d + "/region.ppm", cv2.IMREAD_COLOR)
    x, y, w, h = map(int, open(d + "/anchor.txt").read().split())
    best = 1e9
    for _ in range(rounds):
        t = time.perf_counter()
        grey = cv2.threshold(cv2.cvtColor(region, cv2.COLOR_BGR2GRAY), 127, 255, cv2.THRESH_BINARY)[1]
        templ = grey[y:y + h, x:x + w]
        _, _, loc, _ = cv2.minMaxLoc(cv2.matchTemplate(grey, templ, cv2.TM_SQDIFF))
        best = min(best, time.perf_counter() - t)
    assert loc == (x, y), loc
    print(best)


def marks(d, rounds):
    page = cv2.imread(d + "/marks.pbm", cv2.IMREAD_GRAYSCALE)
    black = (page < 128).astype(np.uint8)
    areas = [tuple(map(int, l.split())) for l in open(d + "/marks.txt")]
    best = 1e9
    for _ in range(rounds):
        t = time.perf_counter()
        for x1, y1, x2, y2 in areas:
            crop = black[y1:y2, x1:x2]
            n, _, stats, _ = cv2.connectedComponentsWithStats(crop, connectivity=4)
            for s in stats[1:]:
                crop[s[1]:s[1] + s[3], s[0]:s[0] + s[2]].sum()
        best = min(best, time.perf_counter() - t)
    print(best)


if __name__ == "__main__":
    what, d = sys.argv[1], sys.argv[2]
    if what == "pages":
        pages(d)
    else:
        {"anchor": anchor, "marks": marks}[what](d, int(sys.argv[3]))
