#!/usr/bin/python3
"""Fixtures and independent references of the OCR binarization tests (PIL, numpy, OpenCV, SciPy).

Usage:
  binarization_fixtures.py page OUT_PREFIX
      OUT_PREFIX.pgm  a grey text page: DejaVu Sans 10 to 12 pt at 300 dpi, black ink on a
                      background rising from 170 at the left to 240 at the right, a shadow band
                      (60 levels darker, soft edges) across two lines, Gaussian noise sigma 6
      OUT_PREFIX.otsu.pbm  the same page through cv2.threshold(THRESH_OTSU) (1 = black)
      OUT_PREFIX.txt  the rendered lines
  binarization_fixtures.py page-a4 OUT_PREFIX
      the same on an A4 page at 300 dpi (2480 x 3508, 36 lines)
  binarization_fixtures.py cdt IN.pgm OUT.pgm
      OUT = scipy.ndimage.distance_transform_cdt(chessboard) of the pixels of IN that are not
      0 (distance to the nearest 0 pixel), capped at 20
  binarization_fixtures.py label IN.pgm VALUE OUT.txt
      8-connected scipy.ndimage.label of the pixels equal to VALUE: one line per row of labels
"""
import sys

import numpy as np

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LINES = [
    "The quick brown fox jumps over the lazy dog.",
    "Pack my box with five dozen liquor jugs.",
    "Sphinx of black quartz, judge my vow.",
    "How vexingly quick daft zebras jump!",
    "Bright vixens jump; dozy fowl quack.",
    "Waltz, bad nymph, for quick jigs vex.",
]


def write_pgm(path, grey):
    h, w = grey.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(grey.astype(np.uint8).tobytes())


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data[pos:pos + w * h], dtype=np.uint8).reshape(h, w)


def page(prefix, a4=False):
    import cv2
    from PIL import Image, ImageDraw, ImageFont
    width, height = (2480, 3508) if a4 else (1500, 560)
    lines = LINES * 6 if a4 else LINES
    ink = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(ink)
    y = 30
    for i, line in enumerate(lines):
        size = [42, 46, 50][i % 3]  # 10, 11 and 12 pt at 300 dpi
        draw.text((40, y), line, font=ImageFont.truetype(FONT, size), fill=255)
        y += 85
    coverage = np.asarray(ink, dtype=np.float64) / 255.0
    background = np.tile(np.linspace(170.0, 240.0, width), (height, 1))
    # The shadow band: 60 levels darker over two lines, fading in and out over 40 rows.
    rows = np.arange(height, dtype=np.float64)
    first, last = (1500.0, 1700.0) if a4 else (170.0, 360.0)
    shade = np.clip(np.minimum(rows - first, last - rows) / 40.0, 0.0, 1.0)
    background -= 60.0 * shade[:, None]
    grey = background * (1.0 - coverage) + 25.0 * coverage
    grey += np.random.default_rng(6).normal(0.0, 6.0, grey.shape)
    grey = np.clip(np.rint(grey), 0, 255).astype(np.uint8)
    write_pgm(prefix + ".pgm", grey)
    _, otsu = cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    with open(prefix + ".otsu.pbm", "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        f.write(np.packbits(otsu == 0, axis=1).tobytes())
    with open(prefix + ".txt", "w") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    if sys.argv[1] == "page":
        page(sys.argv[2])
    elif sys.argv[1] == "page-a4":
        page(sys.argv[2], a4=True)
    elif sys.argv[1] == "cdt":
        from scipy import ndimage
        grey = read_pgm(sys.argv[2])
        d = ndimage.distance_transform_cdt(grey != 0, metric="chessboard")
        if not (grey == 0).any():
            d = np.full(grey.shape, 20)
        write_pgm(sys.argv[3], np.minimum(d, 20))
    elif sys.argv[1] == "label":
        from scipy import ndimage
        grey = read_pgm(sys.argv[2])
        labels, _ = ndimage.label(grey == int(sys.argv[3]), structure=np.ones((3, 3), dtype=int))
        with open(sys.argv[4], "w") as f:
            for row in labels:
                f.write(" ".join(str(v) for v in row) + "\n")
    else:
        raise SystemExit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
