#!/usr/bin/python3
"""Fixtures and independent references of the layout analyser tests (PIL, numpy, OpenCV).

Usage:
  layout_fixtures.py pages OUT_DIR
      OUT_DIR/three.pbm   three lines of DejaVu digits and letters with interlocking
                          shapes, 1000 x 330, 1-bit (P4, 1 = black)
      OUT_DIR/three.ref   its candidate boxes, one line each: index line left top right
                          bottom aspect (per-line numbering), then a line "single" and the
                          same for single-sort mode
      OUT_DIR/dots.png/.pbm  one line of words rich in dotted letters
      OUT_DIR/edge.png/.pbm  a text block starting at the page's left edge
  layout_fixtures.py components JOBS
      JOBS lines: IMAGE.pbm CONNECTIVITY BLACK_IS_FOREGROUND FILTER MIN_AREA MAX_AREA
      MIN_W MAX_W MIN_H MAX_H; writes JOBS.out with one line per job line: the kept
      components "x y w h" separated by ';' in OpenCV's label order.

The candidate reference: 8-connected components of the black pixels
(cv2.connectedComponentsWithStats), the symbol filter (drop height > 80, width >= 5 *
height, height >= 5 * width, area outside 50..10000), reading order (lines by vertical
overlap, top to bottom, each line left to right), then the first-overlap merge (touching
edges count, right and bottom exclusive) and the running line bottom rule.
"""
import sys

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def write_pbm(path, black):
    h, w = black.shape
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(np.packbits(black, axis=1).tobytes())


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    rows = np.frombuffer(data[pos:pos + ((w + 7) // 8) * h], dtype=np.uint8).reshape(h, -1)
    return np.unpackbits(rows, axis=1)[:, :w].astype(bool)


def components(black, connectivity):
    n, _, stats, _ = cv2.connectedComponentsWithStats(black.astype(np.uint8), connectivity=connectivity)
    return [tuple(int(v) for v in stats[i][:4]) for i in range(1, n)]


def reading_order(boxes):
    lines = []
    for b in sorted(boxes, key=lambda b: (b[1], b[0])):
        x, y, w, h = b
        for line in lines:
            if y < line["bottom"] and y + h > line["top"]:
                line["boxes"].append(b)
                line["top"] = min(line["top"], y)
                line["bottom"] = max(line["bottom"], y + h)
                break
        else:
            lines.append({"top": y, "bottom": y + h, "boxes": [b]})
    lines.sort(key=lambda l: l["top"])
    return [b for l in lines for b in sorted(l["boxes"], key=lambda b: b[0])]


def symbol_filter(b):
    x, y, w, h = b
    a = w * h
    return not (h > 80 or w >= 5 * h or h >= 5 * w or a < 50 or a > 10000)


def stable_by_left(boxes):
    return sorted(boxes, key=lambda b: b["left"])


def candidates(black, single):
    rects = reading_order([b for b in components(black, 8) if symbol_filter(b)])
    out = []
    line, line_bottom, line_start = 0, 0, 0
    for i, (x, y, w, h) in enumerate(rects):
        r = {"index": i, "left": x, "top": y, "right": x + w, "bottom": y + h}
        hit = None
        for b in out:
            if min(b["right"], r["right"]) >= max(b["left"], r["left"]) and \
               min(b["bottom"], r["bottom"]) >= max(b["top"], r["top"]):
                hit = b
                break
        if hit is not None:
            hit["left"] = min(hit["left"], r["left"])
            hit["top"] = min(hit["top"], r["top"])
            hit["right"] = max(hit["right"], r["right"])
            hit["bottom"] = max(hit["bottom"], r["bottom"])
            continue
        if single:
            line = 1
        elif line == 0:
            line, line_bottom, line_start = 1, r["bottom"], len(out)
        elif r["top"] <= line_bottom:
            line_bottom = max(line_bottom, r["bottom"])
        else:
            out[line_start:] = stable_by_left(out[line_start:])
            line, line_bottom, line_start = line + 1, r["bottom"], len(out)
        r["line"] = line
        out.append(r)
    if single:
        out = stable_by_left(out)
    else:
        out[line_start:] = stable_by_left(out[line_start:])
    for b in out:
        b["aspect"] = np.float32(b["bottom"] - b["top"]) / np.float32(b["right"] - b["left"])
    return out


def three_line_page():
    img = Image.new("L", (1000, 330), 255)
    d = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 44)
    d.text((30, 20), "0123456789 AB 4711", font=font, fill=0)
    d.text((40, 120), "ZEBRA 98765 MICR 0042", font=font, fill=0)
    d.text((25, 230), "Cheque 27 Xy 31", font=font, fill=0)
    black = np.asarray(img) < 128
    # Interlocking shapes: a bracket with a block in its mouth (boxes overlap, pixels apart),
    # an L with a block touching its box edge, a speck (area < 50) and a tall bar (> 80 px).
    black[30:70, 700:704] = True
    black[30:34, 700:730] = True
    black[66:70, 700:730] = True
    black[42:58, 712:726] = True
    black[130:170, 800:804] = True
    black[166:170, 800:820] = True
    black[130:150, 820:835] = True
    black[250:255, 700:705] = True
    black[200:290, 900:920] = True
    return black


def pages(out):
    black = three_line_page()
    write_pbm(out + "/three.pbm", black)
    with open(out + "/three.ref", "w") as f:
        for single in (False, True):
            if single:
                f.write("single\n")
            for b in candidates(black, single):
                f.write("%d %d %d %d %d %d %.9g\n" % (b["index"], b["line"], b["left"], b["top"],
                                                     b["right"], b["bottom"], b["aspect"]))
    for name, size, lines, left in (
            ("dots", (1200, 200), ["minimum immunity in mining"], 60),
            ("edge", (1000, 300), ["Text that begins at", "the left edge of the page"], 0)):
        img = Image.new("L", size, 255)
        d = ImageDraw.Draw(img)
        font = ImageFont.truetype(FONT, 46)
        for i, line in enumerate(lines):
            d.text((left, 50 + 100 * i), line, font=font, fill=0)
        black = np.asarray(img) < 128
        if name == "edge":
            black[:, :4] |= np.arange(black.shape[0])[:, None] % 100 < 60  # ink on column 0
        Image.fromarray(np.where(black, 0, 255).astype(np.uint8)).convert("1").save(
            out + "/" + name + ".png", dpi=(300, 300))
        write_pbm(out + "/" + name + ".pbm", black)


def component_refs(jobs):
    results = []
    with open(jobs) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            black = read_pbm(p[0])
            conn, fg, mode = int(p[1]), int(p[2]), int(p[3])
            mina, maxa, minw, maxw, minh, maxh = (int(v) for v in p[4:10])
            img = black if fg else ~black
            kept = []
            for (x, y, w, h) in components(img, conn):
                a = w * h
                limits = [mina, maxa, minw, maxw, minh, maxh]
                if mode == 0 and all(v <= 0 for v in limits):
                    kept.append((x, y, w, h))
                    continue
                if (mina > 0 and a < mina) or (maxa > 0 and a > maxa):
                    continue
                if mode == 0 and ((minw > 0 and w < minw) or (maxw > 0 and w > maxw) or
                                  (minh > 0 and h < minh) or (maxh > 0 and h > maxh)):
                    continue
                if mode == 4 and (h > 80 or w >= 5 * h or h >= 5 * w):
                    continue
                kept.append((x, y, w, h))
            results.append(";".join("%d %d %d %d" % b for b in kept))
    with open(jobs + ".out", "w") as f:
        f.write("".join(r + "\n" for r in results))


def main():
    if sys.argv[1] == "pages":
        pages(sys.argv[2])
    elif sys.argv[1] == "components":
        component_refs(sys.argv[2])
    else:
        raise SystemExit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
