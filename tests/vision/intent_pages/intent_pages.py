#!/usr/bin/python3
"""Labelled synthetic pages for the pixel-intent tests.

Usage: intent_pages.py OUTDIR WIDTH HEIGHT [NAME ...]

Writes for each page NAME.ppm (PIL) and NAME.bgr (packed 24-bit, blue first), and through
ImageMagick NAME.bgra (32-bit, alpha 255) and, for the neutral pages, NAME.gray (8-bit). Pages:
text (black text on white), gray (a neutral gray photograph), colour (a colour photograph-like
page), fill (a saturated flat colour), white.
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

NEUTRAL = {"text", "gray", "white"}
CONVERT = "convert-im6.q16"


def text_page(w, h):
    img = Image.new("L", (w, h), 255)
    draw = ImageDraw.Draw(img)
    draw.fontmode = "1"  # no smoothing: black strokes on white
    size = max(10, h // 60)
    try:
        font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", size)
    except OSError:
        font = ImageFont.load_default()
    words = ("the quick brown fox jumps over the lazy dog 0123456789 PACK MY BOX WITH FIVE "
             "DOZEN LIQUOR JUGS").split()
    rng = np.random.default_rng(7)
    margin = w // 12
    y = margin
    while y < h - margin - size:
        x = margin
        while True:
            word = words[rng.integers(len(words))]
            width = draw.textlength(word, font=font)
            if x + width > w - margin:
                break
            draw.text((x, y), word, fill=0, font=font)
            x += width + size // 2
        y += int(size * 1.6)
    draw.rectangle((margin, h - margin // 2, w - margin, h - margin // 2 + max(2, h // 800)), fill=0)
    return np.repeat(np.asarray(img)[:, :, None], 3, axis=2)


def smooth_field(w, h):
    """Coordinates of a quarter-size grid (the fields are smooth, then enlarged)."""
    qw, qh = max(1, w // 4), max(1, h // 4)
    yy, xx = np.mgrid[0:qh, 0:qw].astype(np.float64)
    return xx * 256.0 / qw, yy * 256.0 / qh


def enlarge(img, w, h, seed):
    """Bilinear enlargement of a quarter-size image plus a little sensor noise."""
    big = np.asarray(img.resize((w, h), Image.BILINEAR)).astype(np.int16)
    noise = np.random.default_rng(seed).integers(-3, 4, size=big.shape, dtype=np.int16)
    return np.clip(big + noise, 0, 255).astype(np.uint8)


def gray_page(w, h):
    xx, yy = smooth_field(w, h)
    smooth = 135 + 60 * np.sin(xx / 37.0) * np.cos(yy / 53.0) + 25 * np.sin((xx + yy) / 90.0)
    g = enlarge(Image.fromarray(np.clip(np.round(smooth), 0, 255).astype(np.uint8), "L"), w, h, 8)
    return np.repeat(g[:, :, None], 3, axis=2)


def colour_page(w, h):
    xx, yy = smooth_field(w, h)
    hue = (180 + 170 * np.sin(xx / 61.0) * np.cos(yy / 47.0) + 40 * np.sin(yy / 29.0)) % 360.0
    sat = np.clip(0.8 + 0.06 * np.sin(xx / 23.0 + yy / 41.0), 0, 1)  # vivid: one saturation band
    val = np.clip(0.6 + 0.3 * np.cos(xx / 31.0) * np.sin(yy / 19.0), 0, 1)
    hsv = np.stack([hue / 360.0 * 255.0, sat * 255.0, val * 255.0], axis=2)
    small = Image.fromarray(np.clip(hsv, 0, 255).astype(np.uint8), "HSV").convert("RGB")
    return enlarge(small, w, h, 9)


def fill_page(w, h):
    rgb = np.zeros((h, w, 3), dtype=np.uint8)
    rgb[:, :] = (230, 90, 20)
    return rgb


def white_page(w, h):
    return np.full((h, w, 3), 255, dtype=np.uint8)


PAGES = {"text": text_page, "gray": gray_page, "colour": colour_page, "fill": fill_page,
         "white": white_page}


def main():
    out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    names = sys.argv[4:] or list(PAGES)
    os.makedirs(out, exist_ok=True)
    for name in names:
        rgb = PAGES[name](w, h)
        stem = os.path.join(out, name)
        Image.fromarray(rgb, "RGB").save(stem + ".ppm")
        rgb[:, :, ::-1].tofile(stem + ".bgr")
        subprocess.run([CONVERT, stem + ".ppm", "-alpha", "opaque", "-depth", "8",
                        "BGRA:" + stem + ".bgra"], check=True)
        if name in NEUTRAL:
            subprocess.run([CONVERT, stem + ".ppm", "-colorspace", "Gray", "-depth", "8",
                            "GRAY:" + stem + ".gray"], check=True)


if __name__ == "__main__":
    main()
