#!/usr/bin/python3
"""Renders 1-bit text pages for the OCR tests with PIL and DejaVu Sans.

Usage: ocr_pages.py OUT_DIR KIND...

Writes, for each kind, OUT_PREFIX = OUT_DIR/page_KIND: OUT_PREFIX.png (1-bit, 300 dpi, for the tesseract CLI), OUT_PREFIX.pbm (the same
pixels), OUT_PREFIX.txt (the rendered text, one line per text line) and OUT_PREFIX.words
(one rendered word a line: text, then the ink box left top right bottom, right and bottom
exclusive).

Kinds: a4 (2480 x 3508, 25 lines of 11 pt), small (three lines), noisy (small with
2 % salt-and-pepper noise), blank (an empty page), digits (one line of letters and
digits), letter (one large letter, which automatic page segmentation finds no block in),
wide (one line with narrow and wide glyphs), speckled (one bold letter with 1 % salt-and-pepper
noise, which the legacy classifier's second pass reads with less confidence than its first),
boundary (the first line of an A3-landscape page, 74 words of 6 pt at 600 dpi, 9921 columns:
too wide for the line recognizer to run whole; its PNG states 600 dpi).
"""
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
PT11 = 46  # 11 pt at 300 dpi, in pixels

A4_LINES = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Every morning the baker opens his shop at seven and sells fresh bread.",
    "Scanned documents often contain noise, skew and faint printing.",
    "A careful reader checks each page twice before filing the report.",
    "Invoices list the amount due, the date and the customer number.",
    "Please return the signed form to our office within ten days.",
    "The committee will meet again on Thursday to review the budget.",
    "Bright yellow flowers grew along the fence behind the old barn.",
    "Our library keeps maps, letters and photographs from many years.",
    "She wrote the address on the envelope and added two stamps.",
    "Machines can read printed text when the letters are clear.",
    "The train left the station quietly just after midnight.",
    "Winter evenings are long, so we read books by the warm fire.",
    "Each chapter ends with a short summary and several questions.",
    "The museum opened a new hall for paintings and sculptures.",
    "Children played football in the park until the sun went down.",
    "Good records help a small business plan for the coming year.",
    "The recipe needs flour, sugar, butter, eggs and a pinch of salt.",
    "Heavy rain flooded the road, so the bus took a longer route.",
    "Travellers should keep their tickets until the journey ends.",
    "The engineer measured the bridge and wrote down every value.",
    "Fresh vegetables from the market taste better than canned ones.",
    "A quiet room and good light make reading much more pleasant.",
    "The letter arrived on Monday, three weeks after it was sent.",
    "At the end of the day the workers locked the gates and went home.",
]

BOUNDARY_LINE = (
    "get years address these been Day dog down time we could every they to now Still on just "
    "part than also of Or 93704 9537 great being their his then around men could be say their "
    "because an good out Day we 388 himself up or and great year while well take 30798 54419 "
    "column at State into under said this with little little small way were that work Up They "
    "since they history")

SMALL_LINES = [
    "The quick brown fox jumps over",
    "the lazy dog near the river.",
    "Reading printed text is easy.",
]


def render(width, height, lines, size, left, top, spacing):
    img = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, size)
    words = []
    y = top
    for line in lines:
        x = left
        for i, word in enumerate(line.split(" ")):
            if i:
                x += draw.textlength(" ", font=font)
            draw.text((x, y), word, font=font, fill=0)
            # Ink box of the word alone, measured on its own render at the same sub-pixel
            # position.
            ox, oy = int(x) - size, int(y) - size
            probe = Image.new("L", (int(draw.textlength(word, font=font)) + 3 * size, 3 * size), 255)
            ImageDraw.Draw(probe).text((x - ox, y - oy), word, font=font, fill=0)
            ink = np.argwhere(np.asarray(probe) < 128)
            if len(ink):
                (t, l), (b, r) = ink.min(0), ink.max(0)
                words.append((word, int(l) + ox, int(t) + oy, int(r) + 1 + ox, int(b) + 1 + oy))
            x += draw.textlength(word, font=font)
        y += spacing
    return img, words


def write_page(prefix, kind):
    dpi, threshold = 300, 128
    if kind == "a4":
        img, words = render(2480, 3508, A4_LINES, PT11, 200, 250, 110)
        lines = A4_LINES
    elif kind in ("small", "noisy"):
        img, words = render(1000, 330, SMALL_LINES, PT11, 40, 40, 90)
        lines = SMALL_LINES
    elif kind == "blank":
        img, words, lines = Image.new("L", (600, 400), 255), [], []
    elif kind == "digits":
        lines = ["Order 4711 ships on day 25"]
        img, words = render(900, 130, lines, PT11, 30, 30, 90)
    elif kind == "letter":
        lines = ["A"]
        img, words = render(300, 300, lines, 200, 20, 20, 200)
    elif kind == "wide":
        lines = ["Mill Mimic Willow"]
        img, words = render(700, 130, lines, 60, 30, 30, 90)
    elif kind == "boundary":
        # 6 pt at 600 dpi, thresholded at 55 %: one line drawn whole.
        lines = [BOUNDARY_LINE]
        img = Image.new("L", (9921, 96), 255)
        ImageDraw.Draw(img).text((189, 29), BOUNDARY_LINE, font=ImageFont.truetype(FONT, 50), fill=0)
        words, dpi, threshold = [], 600, 140
    elif kind == "speckled":
        lines = ["a"]
        img = Image.new("L", (200, 120), 255)
        ImageDraw.Draw(img).text((40, 30), "a", font=ImageFont.truetype(BOLD, 30), fill=0)
        words = []
    else:
        raise SystemExit("unknown kind " + kind)

    bits = np.asarray(img) < threshold  # True: black
    if kind in ("noisy", "speckled"):
        rng = random.Random(7 if kind == "noisy" else 0)
        share = 0.02 if kind == "noisy" else 0.01
        noise = np.array([rng.random() < share for _ in range(bits.size)]).reshape(bits.shape)
        bits = bits ^ noise
    out = Image.fromarray(np.where(bits, 0, 255).astype(np.uint8)).convert("1")
    out.save(prefix + ".png", dpi=(dpi, dpi))
    h, w = bits.shape
    with open(prefix + ".pbm", "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(np.packbits(bits, axis=1).tobytes())
    with open(prefix + ".txt", "w") as f:
        f.write("".join(line + "\n" for line in lines))
    with open(prefix + ".words", "w") as f:
        for word in words:
            f.write("%s\t%d %d %d %d\n" % word)


def main():
    for kind in sys.argv[2:]:
        write_page(sys.argv[1] + "/page_" + kind, kind)


if __name__ == "__main__":
    main()
