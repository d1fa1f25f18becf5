#!/usr/bin/python3
"""Scanned-looking document pages on plain and tinted paper, for the pixel-intent table test.

Usage: paper_pages.py OUTDIR WIDTH HEIGHT [NAME ...]

Each page is drawn with Pillow from a seed fixed by its name (without -soft and -gray8, so that
the scans of one page show the same drawing), then blurred like a scanner's optics and given
independent noise per channel, and written as OUTDIR/NAME.bgr (packed 24-bit,
blue first) or, for the pages whose name ends in "-gray8", as OUTDIR/NAME.gray (8-bit: the page
is drawn in colour, scanned as luminance with one noise channel). Pages:

  text-PAPER          black text on white, cream, lightgray or paleblue paper, a sharp scan
  text-PAPER-soft     the same page through softer optics (strokes without a black core)
  photo-colour        a whole-page colour photograph
  photo-gray          a whole-page photograph in gray
  photoN              a text page on white paper with a colour photograph of N % of its area
  grayphotoN          the same with a gray photograph
  blank               white paper, nothing printed
  (any of them with -gray8 appended: scanned in gray)

Nothing here looks at the analysis: the paper tints are what scanners give for those stocks, the
photographs are random landscapes of smooth shapes and texture with the muted colours of most
camera pictures.
"""
import multiprocessing
import os
import sys
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"

# Paper colours (red, green, blue) as a flatbed scanner reads those stocks.
PAPERS = {
    "white": (251, 251, 249),
    "cream": (250, 241, 212),
    "lightgray": (214, 214, 212),
    "paleblue": (214, 230, 247),
}
INK = (28, 27, 30)

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there been one all we their has would when "
         "report account payment invoice quarter balance statement section number customer "
         "delivery agreement schedule reference document annual department office meeting "
         "Tuesday March 2019 14.50 No. 3817 Ltd. total amount received").split()


def font(name, size):
    return ImageFont.truetype(FONTS + name, size)


def draw_text(img, box, rng, size):
    """Fills box (left, top, right, bottom) with a heading and justified-looking paragraphs."""
    draw = ImageDraw.Draw(img)
    body = font("DejaVuSerif.ttf", size)
    head = font("DejaVuSans-Bold.ttf", int(size * 1.5))
    left, top, right, bottom = box
    y = top
    if bottom - top > 3 * size:
        title = " ".join(rng.choice(WORDS, 4)).capitalize()
        draw.text((left, y), title, fill=INK, font=head)
        y += int(size * 2.6)
    line = int(size * 1.45)
    while y + line <= bottom:
        x = left
        indent = rng.random() < 0.15
        if indent:
            x += 2 * size
        while True:
            word = str(rng.choice(WORDS))
            w = draw.textlength(word, font=body)
            if x + w > right:
                break
            draw.text((x, y), word, fill=INK, font=body)
            x += w + size * 0.35
        y += line
        if rng.random() < 0.12:  # paragraph break
            y += line // 2


def smooth_noise(w, h, rng, scale):
    """A smooth random field in 0..1: random values on a coarse grid, enlarged bicubically."""
    gw, gh = max(2, w // scale), max(2, h // scale)
    coarse = rng.random((gh, gw)).astype(np.float32)
    field = Image.fromarray(coarse, "F").resize((w, h), Image.BICUBIC)
    a = np.asarray(field, dtype=np.float32)
    return (a - a.min()) / max(1e-6, float(a.max() - a.min()))


def photo(w, h, rng, saturation=0.35):
    """A landscape: sky gradient, hills, trees and houses, textured and soft; its colours are
    muted toward gray by the factor saturation (1 keeps the drawn colours)."""
    yy = np.linspace(0.0, 1.0, h, dtype=np.float32)[:, None]
    sky_top, sky_low = np.array([70, 120, 200], np.float32), np.array([190, 215, 240], np.float32)
    img = sky_top + (sky_low - sky_top) * yy[..., None]
    img = np.broadcast_to(img, (h, w, 3)).copy()
    xs = np.arange(w, dtype=np.float32)
    # Hills in three layers, each a smooth ridge line with its own greens and browns.
    for layer, (base, colour) in enumerate(((0.45, (95, 130, 70)), (0.6, (60, 110, 45)),
                                            (0.78, (120, 95, 55)))):
        phase, freq = rng.random() * 6.28, 2.0 + 3.0 * rng.random()
        ridge = h * (base + 0.06 * np.sin(phase + freq * xs / w * 6.28)
                     + 0.03 * np.sin(2.7 * freq * xs / w * 6.28))
        below = np.arange(h, dtype=np.float32)[:, None] >= ridge[None, :]
        tone = 0.75 + 0.5 * smooth_noise(w, h, rng, max(4, w // 20))
        img[below] = (np.array(colour, np.float32)[None, :] * tone[below][:, None])
    pil = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(pil)
    # Trees and houses.
    for _ in range(12):
        cx, cy = rng.integers(0, w), int(h * (0.5 + 0.4 * rng.random()))
        r = int(min(w, h) * (0.03 + 0.05 * rng.random()))
        green = tuple(int(v) for v in (30 + rng.integers(40), 80 + rng.integers(60), 30 + rng.integers(30)))
        draw.rectangle((cx - r // 6, cy, cx + r // 6, cy + r), fill=(80, 55, 35))
        draw.ellipse((cx - r, cy - 2 * r, cx + r, cy + r // 3), fill=green)
    for _ in range(4):
        cx, cy = rng.integers(0, w), int(h * (0.55 + 0.3 * rng.random()))
        s = int(min(w, h) * (0.05 + 0.04 * rng.random()))
        wall = tuple(int(v) for v in rng.integers(150, 240, 3))
        roof = (int(150 + rng.integers(60)), int(40 + rng.integers(40)), int(30 + rng.integers(30)))
        draw.rectangle((cx - s, cy - s, cx + s, cy + s), fill=wall)
        draw.polygon([(cx - s - s // 4, cy - s), (cx + s + s // 4, cy - s), (cx, cy - 2 * s)], fill=roof)
        draw.rectangle((cx - s // 4, cy, cx + s // 4, cy + s), fill=(70, 50, 40))
    a = np.asarray(pil.filter(ImageFilter.GaussianBlur(1.2)), dtype=np.float32)
    grain = (smooth_noise(w, h, rng, 3) - 0.5) * 30.0
    gray = a.mean(axis=2, keepdims=True)
    a = gray + (a - gray) * saturation
    return np.clip(a + grain[..., None], 0, 255)


def paper_page(w, h, paper):
    return Image.new("RGB", (w, h), PAPERS[paper])


def text_size(w):
    return max(12, w // 56)  # 22 pixels at 150 dpi: 10.5-point body text


def text_page(w, h, paper, rng):
    img = paper_page(w, h, paper)
    margin = w // 9
    draw_text(img, (margin, margin, w - margin, h - margin), rng, text_size(w))
    return img


def photo_text_page(w, h, share, rng, gray=False):
    """A text page on white paper with a photograph of share x the page area at the top,
    between the margins (and across them when it must be wider)."""
    img = paper_page(w, h, "white")
    area = share * w * h
    margin = w // 9
    pw = min(w - 2 * margin, int(np.sqrt(area * 1.4)))
    ph = int(round(area / pw))
    if ph > h - 2 * margin:
        ph = h - 2 * margin
        pw = int(round(area / ph))
    picture = Image.fromarray(photo(pw, ph, rng).astype(np.uint8), "RGB")
    if gray:
        picture = picture.convert("L").convert("RGB")
    img.paste(picture, ((w - pw) // 2, margin))
    size = text_size(w)
    draw_text(img, (margin, margin + ph + size, w - margin, h - margin), rng, size)
    return img


def scan(img, rng, blur, gray):
    """Scanner optics and sensor: a blur of the given radius, then independent noise per
    channel (one channel for a gray scan, taken as luminance)."""
    a = np.asarray(img.filter(ImageFilter.GaussianBlur(blur)), dtype=np.float32)
    if gray:
        a = a[..., 0] * 0.299 + a[..., 1] * 0.587 + a[..., 2] * 0.114
    a = a + rng.normal(0.0, 2.2, a.shape)
    return np.clip(np.round(a), 0, 255).astype(np.uint8)


def make(name, w, h):
    """The page NAME as (pixels, gray): rows of blue-green-red triples, or of gray bytes."""
    base = name
    gray = base.endswith("-gray8")
    if gray:
        base = base[:-len("-gray8")]
    soft = base.endswith("-soft")
    if soft:
        base = base[:-len("-soft")]
    # The same drawing for every scan of a page.
    rng = np.random.default_rng(zlib.crc32(base.encode()))
    if base.startswith("text-"):
        img = text_page(w, h, base[len("text-"):], rng)
    elif base == "photo-colour":
        img = Image.fromarray(photo(w, h, rng).astype(np.uint8), "RGB")
    elif base == "photo-gray":
        img = Image.fromarray(photo(w, h, rng).astype(np.uint8), "RGB").convert("L").convert("RGB")
    elif base.startswith("grayphoto"):
        img = photo_text_page(w, h, int(base[len("grayphoto"):]) / 100.0, rng, gray=True)
    elif base.startswith("photo"):
        img = photo_text_page(w, h, int(base[len("photo"):]) / 100.0, rng)
    elif base == "blank":
        img = paper_page(w, h, "white")
    else:
        raise SystemExit("unknown page " + name)
    return scan(img, rng, 0.8 if soft else 0.5, gray), gray


def write(args):
    out, w, h, name = args
    pixels, gray = make(name, w, h)
    stem = os.path.join(out, name)
    if gray:
        pixels.tofile(stem + ".gray")
    else:
        pixels[:, :, ::-1].tofile(stem + ".bgr")


def main():
    out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    jobs = [(out, w, h, name) for name in sys.argv[4:]]
    with multiprocessing.Pool(2) as pool:
        pool.map(write, jobs)


if __name__ == "__main__":
    main()
