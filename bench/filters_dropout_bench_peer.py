#!/usr/bin/python3
"""Input and peer timings of bench/filters_dropout_bench (PIL, OpenCV and ImageMagick, one thread).

  filters_dropout_bench_peer.py page DIR
      DIR/page.ppm   an A4 page at 300 dpi (2480 x 3508), 24-bit: text lines, grey form boxes,
                     red and blue pen strokes and a photo-like colour block
  filters_dropout_bench_peer.py dropout DIR ROUNDS
      best time in seconds of cv2.cvtColor to HSV plus cv2.inRange for blue (hue 210..270)
  filters_dropout_bench_peer.py fill DIR ROUNDS
      best time of cv2.floodFill (4-connected, exact colour) of the page background from (0, 0)
  filters_dropout_bench_peer.py quantize DIR ROUNDS
      best time of ImageMagick -colors 256 on the page, less the time to read it (both as
      convert-im6.q16 -limit thread 1 runs writing to null:)
"""
import subprocess
import sys
import time

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

cv2.setNumThreads(1)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def page(d):
    img = Image.new("RGB", (2480, 3508), (255, 255, 255))
    dr = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 38)
    rng = np.random.default_rng(5)
    for i, y in enumerate(range(150, 3300, 60)):
        dr.text((150, y), "Lorem ipsum dolor sit amet, consectetur adipiscing elit %d; sed do." % i,
                font=font, fill=(0, 0, 0))
    for y in range(200, 3300, 400):
        dr.rectangle([120, y, 2360, y + 300], outline=(150, 150, 150), width=4)
    for _ in range(60):
        x, y = rng.integers(100, 2300, 2)
        colour = (210, 30, 30) if rng.integers(2) else (30, 40, 200)
        dr.line([(int(x), int(y)), (int(x) + 300, int(y) + int(rng.integers(-80, 80)))], fill=colour, width=5)
    block = (rng.random((500, 700, 3)) * 255).astype(np.uint8)
    img.paste(Image.fromarray(block), (1600, 2900))
    img.save(d + "/page.ppm")


def best(run, rounds):
    t = 1e9
    for _ in range(rounds):
        t = min(t, run())
    return t


def timed(f):
    def run():
        start = time.perf_counter()
        f()
        return time.perf_counter() - start
    return run


def main():
    what, d = sys.argv[1], sys.argv[2]
    if what == "page":
        page(d)
        return
    rounds = int(sys.argv[3])
    img = cv2.imread(d + "/page.ppm", cv2.IMREAD_COLOR)  # blue, green, red
    if what == "dropout":
        seconds = best(timed(lambda: cv2.inRange(cv2.cvtColor(img, cv2.COLOR_BGR2HSV),
                                                 (105, 38, 71), (135, 255, 255))), rounds)
    elif what == "fill":
        def run():
            work = img.copy()
            start = time.perf_counter()
            cv2.floodFill(work, None, (0, 0), (0, 0, 255), (0, 0, 0), (0, 0, 0), 4)
            return time.perf_counter() - start
        seconds = best(run, rounds)
    else:
        base = ["convert-im6.q16", "-limit", "thread", "1", d + "/page.ppm"]
        read = best(timed(lambda: subprocess.run(base + ["null:"], check=True)), rounds)
        full = best(timed(lambda: subprocess.run(base + ["-colors", "256", "null:"], check=True)), rounds)
        seconds = max(full - read, 1e-6)
    print("%.6f" % seconds)


main()
