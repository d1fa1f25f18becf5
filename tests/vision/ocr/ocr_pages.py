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
wider than the line recognizer is trained on; its PNG states 600 dpi), sheet (one spreadsheet
row 20000 columns wide, 8 pt at 300 dpi: words, numbers and runs of one to nine "|" between
cells), strip4, strip5, strip6, strip8, strip12, strip16 (a strip of that many rows holding one
line of capitals and digits drawn to fill it: DejaVu Sans Bold up to 6 rows, DejaVu Sans above).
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

# A spreadsheet row: cells of one or two words (a number among them now and then), every other
# one followed by a run of one to nine rules, drawn from a fixed seed.
SHEET_WORDS = ("account amount balance charge credit customer date delivery invoice number order "
               "payment period quantity received reference service shipment statement total").split()


def sheet_row(width, font):
    rng = random.Random(2)
    cells = []
    while True:
        cell = [rng.choice(SHEET_WORDS) for _ in range(rng.randint(1, 2))]
        if rng.random() < 0.3:
            cell.insert(rng.randint(0, len(cell)), str(rng.randint(1000, 99999)))
        if rng.random() < 0.5:
            cell.append(" ".join(["|"] * rng.randint(1, 9)))
        if font.getlength(" ".join(cells + cell)) > width - 200:
            return " ".join(cells).rstrip(" |")
        cells += cell


# Strips: rows, face and size in pixels (the largest size whose ink fits the rows).
STRIPS = {"strip4": (4, BOLD, 6), "strip5": (5, BOLD, 7), "strip6": (6, BOLD, 8),
          "strip8": (8, FONT, 8), "strip12": (12, FONT, 13), "strip16": (16, FONT, 17)}
STRIP_LINE = "PAY 12345 TOTAL 678 REF 4410 NET 90"


def strip(rows, face, size):
    font = ImageFont.truetype(face, size)
    probe = Image.new("L", (size * len(STRIP_LINE) + 40, size * 3), 255)
    ImageDraw.Draw(probe).text((10, size), STRIP_LINE, font=font, fill=0)
    ink = np.asarray(probe) < 128
    ys, xs = np.nonzero(ink)
    ink = ink[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    assert ink.shape[0] <= rows
    bits = np.zeros((rows, ink.shape[1] + 20), bool)
    top = (rows - ink.shape[0]) // 2
    bits[top:top + ink.shape[0], 10:10 + ink.shape[1]] = ink
    return Image.fromarray(np.where(bits, 0, 255).astype(np.uint8))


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
    elif kind == "sheet":
        font = ImageFont.truetype(FONT, 33)
        lines = [sheet_row(20000, font)]
        img = Image.new("L", (20000, 51), 255)
        ImageDraw.Draw(img).text((66, 4), lines[0], font=font, fill=0)
        words = []
    elif kind in STRIPS:
        lines, words = [STRIP_LINE], []
        img = strip(*STRIPS[kind])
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
