#!/usr/bin/python3
"""Peer timings of bench/filters_convolution_bench (OpenCV and ImageMagick, one thread), on the
page that bench/filters_dropout_bench_peer.py draws (DIR/page.ppm, A4 at 300 dpi, 24-bit).

  filters_convolution_bench_peer.py int5 DIR ROUNDS     cv2.filter2D, 5 x 5 binomial / 256
  filters_convolution_bench_peer.py float5 DIR ROUNDS   cv2.filter2D, 5 x 5 float kernel
  filters_convolution_bench_peer.py sharpen DIR ROUNDS  cv2.filter2D, the Sharpen 0 kernel / 8
  filters_convolution_bench_peer.py unsharp DIR ROUNDS  ImageMagick -unsharp 0x1+1+0.05, less
                                                        the time to read the page
Each prints the best time in seconds.
"""
import subprocess
import sys
import time

import cv2
import numpy as np

cv2.setNumThreads(1)

BINOMIAL = np.outer([1, 4, 6, 4, 1], [1, 4, 6, 4, 1]).astype(np.float32) / 256
FLOAT5 = (np.arange(25, dtype=np.float32).reshape(5, 5) % 7 - 2.5) * 0.1
FLOAT5[2, 2] += 3.0
SHARPEN = np.array([[-2, -2, -2], [-2, 24, -2], [-2, -2, -2]], np.float32) / 8


def best(run, rounds):
    t = 1e9
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        t = min(t, time.perf_counter() - start)
    return t


def main():
    what, d, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    img = cv2.imread(d + "/page.ppm", cv2.IMREAD_COLOR)
    if what in ("int5", "float5", "sharpen"):
        kernel = {"int5": BINOMIAL, "float5": FLOAT5 / FLOAT5.sum(), "sharpen": SHARPEN}[what]
        seconds = best(lambda: cv2.filter2D(img, -1, kernel), rounds)
    else:
        base = ["convert-im6.q16", "-limit", "thread", "1", d + "/page.ppm"]
        read = best(lambda: subprocess.run(base + ["null:"], check=True), rounds)
        full = best(lambda: subprocess.run(base + ["-unsharp", "0x1+1+0.05", "null:"], check=True), rounds)
        seconds = max(full - read, 1e-6)
    print("%.6f" % seconds)


main()
