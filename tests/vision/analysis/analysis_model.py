#!/usr/bin/python3
"""Reference model of the document analyzer's colour detection pass, in numpy.

Written from the description of the pass (sampling, weights, per-pixel measures, the five
classes and their neighbour rules), not from the C++ code. Single-precision steps (luma,
saturation, hue) are evaluated in float32 in the same order.

Usage: analysis_model.py pass-cases OUTDIR
         Generated test images (caseN.bgr, caseN.mask) and the model's results (caseN.txt).
       analysis_model.py pages OUTDIR
         Labelled synthetic pages (NAME.bgr, NAME.txt, the whole page analysed), made with
         PIL and numpy: text (black on white, no anti-aliasing), gray (a neutral photograph),
         colour (saturated colour areas), blue (a flat fill), white.

caseN.txt: header lines
  image WIDTH HEIGHT STRIDE
  mask STRIDE            (0: no mask)
  region LEFT TOP WIDTH HEIGHT
  options VALUE
followed by result lines "NAME v0 v1 ...": the counts, every histogram, and the tallies
(columnTallies / rowTallies: ten numbers per entry, eight counts and the two 64-bit sums).
"""
import os
import sys

import numpy as np

F32 = np.float32

LEVEL_HISTS = [
    "chromaHist", "strongColorChromaHist", "darkChromaHist", "darkNeutralChromaHist",
    "nonDarkNeutralChromaHist", "darkNeutralGrayHist", "darkGrayHist", "darkGrayUnmaskedHist",
    "flatGrayHist", "flatGrayUnmaskedHist", "grayHist", "grayUnmaskedHist", "lumaHist",
    "lumaUnmaskedHist", "chromaUnmaskedHist", "plainGrayHist", "neutralGrayHist", "hsvRedHist",
    "hsvRedUnmaskedHist", "hsvGreenHist", "hsvGreenUnmaskedHist", "hsvBlueHist",
    "hsvBlueUnmaskedHist", "redHist", "redUnmaskedHist", "greenHist", "greenUnmaskedHist",
    "blueHist", "blueUnmaskedHist", "valueHist", "valueUnmaskedHist", "saturationHist",
    "saturationUnmaskedHist",
]


def pixel_measures(img):
    """Per-pixel measures over the whole image (H x W x 3, blue, green, red)."""
    b = img[:, :, 0].astype(np.int64)
    g = img[:, :, 1].astype(np.int64)
    r = img[:, :, 2].astype(np.int64)
    s = b + g + r
    y = s // 3
    d = np.abs(b - y) + np.abs(g - y) + np.abs(r - y)
    luma = ((r.astype(F32) * F32(0.299) + g.astype(F32) * F32(0.587)) +
            b.astype(F32) * F32(0.114))
    luma = np.trunc(luma).astype(np.int64)
    mx = np.maximum(np.maximum(b, g), r)
    mn = np.minimum(np.minimum(b, g), r)
    safe_mx = np.where(mx == 0, 1, mx).astype(F32)
    sat = np.trunc((mx - mn).astype(F32) / safe_mx * F32(255)).astype(np.int64)
    sat = np.where(mx == 0, 0, sat)
    dd = np.where(mx == mn, 1, mx - mn).astype(F32)
    h_r = (g - b).astype(F32) / dd
    h_g = (b - r).astype(F32) / dd + F32(2)
    h_b = (r - g).astype(F32) / dd + F32(4)
    hue = np.where(mx == r, h_r, np.where(mx == g, h_g, h_b)).astype(F32) * F32(60)
    hue = np.where(hue < 0, hue + F32(360), hue).astype(F32)
    hue_bin = np.trunc(hue + F32(0.5)).astype(np.int64)
    hue_bin = np.where(hue_bin == 360, 0, hue_bin)
    hue_bin = np.where(sat == 0, 0, hue_bin)
    return dict(b=b, g=g, r=r, s=s, y=y, d=d, luma=luma, mx=mx, sat=sat, hue=hue_bin)


def neighbour_maps(m):
    """For every pixel: any grayish neighbour, coloured neighbours (all four direct, count of
    eight), all eight neighbours mid-gray neutral. Border pixels get dummy values (their
    neighbours are never examined)."""
    d, y, s = m["d"], m["y"], m["s"]
    grayish = (d <= 50) & (((y >= 63) & (y <= 220)) | (s < 189))
    coloured = d > 50
    midneutral = (d <= 50) & (s >= 189) & (s <= 662)
    h, w = d.shape

    def shifted(a, dy, dx):
        out = np.zeros_like(a)
        ys0, ys1 = max(0, -dy), min(h, h - dy)
        xs0, xs1 = max(0, -dx), min(w, w - dx)
        out[ys0:ys1, xs0:xs1] = a[ys0 + dy:ys1 + dy, xs0 + dx:xs1 + dx]
        return out

    offsets = [(0, -1), (0, 1), (-1, 0), (1, 0), (-1, -1), (-1, 1), (1, -1), (1, 1)]
    any_grayish = np.zeros_like(grayish)
    ncol = np.zeros(d.shape, dtype=np.int64)
    all_mid = np.ones_like(midneutral)
    for dy, dx in offsets:
        any_grayish |= shifted(grayish, dy, dx)
        ncol += shifted(coloured, dy, dx)
        all_mid &= shifted(midneutral, dy, dx)
    direct = np.ones_like(coloured)
    for dy, dx in offsets[:4]:
        direct &= shifted(coloured, dy, dx)
    return any_grayish, ncol, direct, all_mid


def mask_bits(mask_bytes, mask_stride, h, w):
    if mask_bytes is None:
        return np.zeros((h, w), dtype=bool)
    rows = np.frombuffer(mask_bytes, dtype=np.uint8).reshape(h, mask_stride)
    bits = np.unpackbits(rows, axis=1)[:, :w]
    return bits.astype(bool)


def color_pass(img, masked_img, left, top, rw, rh, options):
    """The pass over region (left, top, rw, rh). masked_img: H x W bool (True = masked)."""
    res = {}
    for name in LEVEL_HISTS:
        res[name] = np.zeros(256, dtype=np.int64)
    res["hueHist"] = np.zeros(360, dtype=np.int64)
    res["hueUnmaskedHist"] = np.zeros(360, dtype=np.int64)
    col_t = np.zeros((max(rw, 0), 10), dtype=np.int64)
    row_t = np.zeros((max(rh, 0), 10), dtype=np.int64)
    counts = dict.fromkeys([
        "unmaskedCount", "strongColorCount", "strongColorUnmaskedCount", "colorPixelCount",
        "flatGrayCount", "flatGrayUnmaskedCount", "darkCount", "darkUnmaskedCount",
        "darkNeutralCount", "darkNeutralUnmaskedCount", "midGrayCount", "lightCount",
        "lightUnmaskedCount", "whiteCount", "lightUnmaskedTotal", "hsvUnmaskedCount",
        "hsvCount", "achromaticCount", "achromaticUnmaskedCount"], 0)
    counts["pixelCount"] = rw * rh
    res.update(counts)
    res["columnTallies"] = col_t
    res["rowTallies"] = row_t
    if rh < 1 or rw < 1:
        return res

    H, W = img.shape[:2]
    m = pixel_measures(img)
    any_grayish, ncol, direct, all_mid = neighbour_maps(m)
    cstep = 2 if rw > 200 else 1
    rstep = 2 if rh > 200 else 1
    xs = np.arange(left, left + rw, cstep)
    ys = np.arange(top, top + rh, rstep)
    colw = np.where(xs + 1 < W, cstep, 1)
    roww = np.where((rh > 200) & (ys + 1 < H), 2, 1)
    wt = np.outer(roww, colw).astype(np.int64)
    Y, X = np.meshgrid(ys, xs, indexing="ij")

    def at(a):
        return a[Y, X]

    b, g, r, s, y, d = at(m["b"]), at(m["g"]), at(m["r"]), at(m["s"]), at(m["y"]), at(m["d"])
    dc = np.minimum(d, 255)
    luma, mx, sat, hue = at(m["luma"]), at(m["mx"]), at(m["sat"]), at(m["hue"])
    masked = at(masked_img)
    unmasked = ~masked
    as_white = masked & bool(options & (1 << 16))
    active = ~as_white
    border = (X == 0) | (X == W - 1) | (Y == 0) | (Y == H - 1)

    dark_neutral = active & (s <= 188) & (d <= 50)
    colour = active & ~dark_neutral & (d >= 51)
    strong_inner = ~at(any_grayish) & (at(direct) | ((at(ncol) >= 2) & (d >= 201)))
    strong = colour & np.where(border, d >= 201, strong_inner)
    rest = active & ~dark_neutral & ~strong
    dark = dark_neutral | (rest & (s <= 188))
    white = rest & (s >= 663)
    mid = rest & (s >= 189) & (s <= 662)
    mid_neutral = mid & (d <= 50)
    flat = mid_neutral & (border | at(all_mid))
    other = mid & ~flat
    eligible = active & ((((b >= 20) & (b <= 200)) | ((g >= 20) & (g <= 200)) |
                          ((r >= 20) & (r <= 200))) | ((s >= 60) & (s <= 600)))
    achro = eligible & (r == g) & (g == b)

    def hist(values, sel, bins=256):
        return np.bincount(values[sel], weights=wt[sel], minlength=bins).astype(np.int64)

    def total(sel):
        return int(wt[sel].sum())

    res["redHist"] = hist(r, active)
    res["greenHist"] = hist(g, active)
    res["blueHist"] = hist(b, active)
    res["grayHist"] = hist(y, active) + hist(np.full_like(y, 255), as_white)
    res["lumaHist"] = hist(luma, active) + hist(np.full_like(y, 255), as_white)
    res["chromaHist"] = hist(dc, active)
    au = active & unmasked
    res["redUnmaskedHist"] = hist(r, au)
    res["greenUnmaskedHist"] = hist(g, au)
    res["blueUnmaskedHist"] = hist(b, au)
    res["grayUnmaskedHist"] = hist(y, au)
    res["lumaUnmaskedHist"] = hist(luma, au)
    res["chromaUnmaskedHist"] = hist(dc, au)
    res["neutralGrayHist"] = hist(y, au & (d <= 10))
    res["unmaskedCount"] = total(au)
    eu = eligible & unmasked
    res["hsvRedHist"], res["hsvRedUnmaskedHist"] = hist(r, eligible), hist(r, eu)
    res["hsvGreenHist"], res["hsvGreenUnmaskedHist"] = hist(g, eligible), hist(g, eu)
    res["hsvBlueHist"], res["hsvBlueUnmaskedHist"] = hist(b, eligible), hist(b, eu)
    res["hueHist"], res["hueUnmaskedHist"] = hist(hue, eligible, 360), hist(hue, eu, 360)
    res["saturationHist"], res["saturationUnmaskedHist"] = hist(sat, eligible), hist(sat, eu)
    res["valueHist"], res["valueUnmaskedHist"] = hist(mx, eligible), hist(mx, eu)
    res["hsvCount"], res["hsvUnmaskedCount"] = total(eligible), total(eu)
    res["achromaticCount"], res["achromaticUnmaskedCount"] = total(achro), total(achro & unmasked)

    res["darkNeutralChromaHist"] = hist(dc, dark_neutral)
    res["darkNeutralGrayHist"] = hist(y, dark_neutral)
    res["darkNeutralCount"] = total(dark_neutral)
    res["darkNeutralUnmaskedCount"] = total(dark_neutral & unmasked)
    res["nonDarkNeutralChromaHist"] = hist(dc, active & ~dark_neutral)
    res["colorPixelCount"] = total(colour)
    res["strongColorChromaHist"] = hist(dc, strong)
    res["strongColorCount"] = total(strong)
    res["strongColorUnmaskedCount"] = total(strong & unmasked)
    res["midGrayCount"] = total(mid_neutral)
    res["flatGrayHist"] = hist(y, flat)
    res["flatGrayUnmaskedHist"] = hist(y, flat & unmasked)
    res["flatGrayCount"] = total(flat)
    res["flatGrayUnmaskedCount"] = total(flat & unmasked)
    res["darkChromaHist"] = hist(dc, dark)
    res["darkGrayHist"] = hist(y, dark)
    res["darkGrayUnmaskedHist"] = hist(y, dark & unmasked)
    res["darkCount"] = total(dark)
    res["darkUnmaskedCount"] = total(dark & unmasked)
    res["plainGrayHist"] = (hist(y, dark | white | other) +
                            hist(np.full_like(y, 255), as_white))
    light = white | other
    res["lightCount"] = total(light) + total(as_white)
    res["whiteCount"] = total(white) + total(as_white)
    res["lightUnmaskedCount"] = res["lightUnmaskedTotal"] = total(light & unmasked)

    slots = [light | as_white, other, dark, dark_neutral, mid_neutral, flat, strong, colour]
    per_col = np.zeros((len(xs), 10), dtype=np.int64)
    per_row = np.zeros((len(ys), 10), dtype=np.int64)
    for k, sel in enumerate(slots):
        v = np.where(sel, wt, 0)
        per_col[:, k] = v.sum(axis=0)
        per_row[:, k] = v.sum(axis=1)
    for k, val in ((8, dc), (9, y)):
        v = np.where(dark, wt * val, 0)
        per_col[:, k] = v.sum(axis=0)
        per_row[:, k] = v.sum(axis=1)
    col_t[xs - left] = per_col
    row_t[ys - top] = per_row
    return res


# ---- generated images -----------------------------------------------------------------------

def make_image(seed, w, h):
    """A busy test page: paper with noise, dark strokes, a gray gradient, saturated, pastel and
    dark colour patches, random-colour noise and stray coloured pixels."""
    rng = np.random.default_rng(seed)
    img = np.empty((h, w, 3), dtype=np.int64)
    img[:] = 250 + rng.integers(-6, 6, size=(h, w, 1))
    img = np.clip(img + rng.integers(-1, 2, size=(h, w, 3)), 0, 255)
    for _ in range(30):  # dark strokes
        x0, y0 = rng.integers(0, w - 2), rng.integers(0, h - 2)
        ww, hh = rng.integers(1, 25), rng.integers(1, 5)
        if rng.random() < 0.5:
            ww, hh = hh, ww
        img[y0:y0 + hh, x0:x0 + ww] = rng.integers(0, 45) + rng.integers(-4, 5, size=3)
    gx0, gy0 = w // 8, h // 2
    gw, gh = w // 3, h // 3
    ramp = np.linspace(70, 215, gw).astype(np.int64)
    img[gy0:gy0 + gh, gx0:gx0 + gw] = ramp[None, :, None]
    colours = [(0, 0, 255), (0, 200, 0), (255, 0, 0), (0, 220, 255), (200, 160, 255),
               (255, 230, 200), (90, 20, 20), (40, 110, 160), (128, 128, 128)]
    for c in colours:
        x0, y0 = rng.integers(0, w - 10), rng.integers(0, h - 10)
        img[y0:y0 + rng.integers(4, 40), x0:x0 + rng.integers(4, 40)] = c
    nx0, ny0 = (w * 5) // 8, h // 8
    img[ny0:ny0 + h // 5, nx0:nx0 + w // 5] = rng.integers(0, 256, size=(h // 5, w // 5, 3))
    for _ in range(60):  # stray pixels
        img[rng.integers(0, h), rng.integers(0, w)] = rng.integers(0, 256, size=3)
    img = np.clip(img, 0, 255).astype(np.uint8)
    img[0, :] = img[0, ::-1]  # something asymmetric on the first row
    return img


def make_mask(seed, w, h):
    rng = np.random.default_rng(seed + 1000)
    mk = np.zeros((h, w), dtype=bool)
    mk[h // 3:(2 * h) // 3, :] = True          # a band
    mk[:, (3 * w) // 4:] ^= True                # a column block, partly flipped
    mk |= rng.random((h, w)) < 0.03             # scattered bits
    return mk


def pack_mask(mk):
    h, w = mk.shape
    stride = (w + 7) // 8 + 3
    out = np.zeros((h, stride), dtype=np.uint8)
    out[:, :(w + 7) // 8] = np.packbits(mk, axis=1)
    return out.tobytes(), stride


def write_image(path, img):
    h, w = img.shape[:2]
    stride = (w * 3 + 3) // 4 * 4 + 4
    buf = np.full((h, stride), 0xA5, dtype=np.uint8)
    buf[:, :w * 3] = img.reshape(h, w * 3)
    buf.tofile(path)
    return stride


def write_case(outdir, name, img, mk, region, options):
    h, w = img.shape[:2]
    stride = write_image(os.path.join(outdir, name + ".bgr"), img)
    if mk is not None:
        mbytes, mstride = pack_mask(mk)
        with open(os.path.join(outdir, name + ".mask"), "wb") as f:
            f.write(mbytes)
        masked = mk
    else:
        mstride = 0
        masked = np.zeros((h, w), dtype=bool)
    left, top, rw, rh = region
    res = color_pass(img, masked, left, top, rw, rh, options)
    with open(os.path.join(outdir, name + ".txt"), "w") as f:
        f.write("image %d %d %d\n" % (w, h, stride))
        f.write("mask %d\n" % mstride)
        f.write("region %d %d %d %d\n" % region)
        f.write("options %d\n" % options)
        for key in sorted(res):
            v = res[key]
            if isinstance(v, np.ndarray):
                f.write(key + " " + " ".join(str(int(x)) for x in v.ravel()) + "\n")
            else:
                f.write("%s %d\n" % (key, v))


def pass_cases(outdir):
    bit16 = 1 << 16
    full = 1 << 11
    cases = []
    a = make_image(1, 230, 215)
    ma = make_mask(1, 230, 215)
    cases += [
        (a, None, (0, 0, 230, 215), 0),           # whole image, sampled columns
        (a, ma, (3, 5, 200, 200), full),          # interior 200 x 200, every pixel
        (a, ma, (3, 5, 200, 200), bit16),         # masked pixels as white
        (a, ma, (0, 0, 201, 200), 0),             # touches left and top
        (a, ma, (29, 14, 201, 201), bit16),       # touches right and bottom
        (a, ma, (28, 12, 202, 203), 0),           # even sizes, on the far edges
        (a, None, (0, 40, 1, 175), 0),            # one column on the left edge
        (a, ma, (229, 0, 1, 215), bit16),         # one column on the right edge
        (a, None, (7, 214, 222, 1), 0),           # one row on the bottom edge
        (a, None, (10, 10, 0, 30), 0),            # no columns
        (a, None, (10, 10, 30, 0), 0),            # no rows
    ]
    b = make_image(2, 256, 256)
    mb = make_mask(2, 256, 256)
    cases += [
        (b, mb, (0, 0, 256, 256), bit16),
        (b, mb, (0, 0, 256, 256), 0),
        (b, None, (1, 2, 199, 202), 0),
        (b, mb, (55, 3, 201, 199), bit16 | full),
        (b, None, (40, 30, 216, 226), 0),         # odd interior sizes end on the far edges
    ]
    for i, (img, mk, region, options) in enumerate(cases):
        write_case(outdir, "case%d" % i, img, mk, region, options)
    with open(os.path.join(outdir, "count.txt"), "w") as f:
        f.write("%d\n" % len(cases))


def make_pages(w=256, h=256):
    from PIL import Image, ImageDraw, ImageFont
    pages = {}

    text = Image.new("L", (w, h), 255)
    draw = ImageDraw.Draw(text)
    draw.fontmode = "1"
    font = ImageFont.load_default()
    words = "the quick brown fox jumps over the lazy dog 0123456789 PACK MY BOX".split()
    rng = np.random.default_rng(7)
    for line in range(h // 14):
        x = 6
        while x < w - 40:
            word = words[rng.integers(len(words))]
            draw.text((x, 4 + line * 14), word, fill=0, font=font)
            x += 7 * len(word) + 6
    draw.rectangle((10, h - 30, w - 10, h - 28), fill=0)
    pages["text"] = np.repeat(np.asarray(text)[:, :, None], 3, axis=2)

    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    smooth = (140 + 55 * np.sin(xx / 37.0) * np.cos(yy / 53.0) + 20 * np.sin((xx + yy) / 90.0))
    noise = np.random.default_rng(8).normal(0, 2.0, size=(h, w))
    gray = np.clip(np.round(smooth + noise), 0, 255).astype(np.uint8)
    pages["gray"] = np.repeat(gray[:, :, None], 3, axis=2)

    hue = (np.floor(xx / (w / 4.0)) * 90.0 + 40.0 * np.floor(yy / (h / 2.0))) % 360.0
    sat = 0.85 + 0.1 * np.sin(yy / 23.0)
    val = 0.8 + 0.15 * np.cos(xx / 31.0)
    hsv = np.stack([hue / 360.0 * 255.0, sat * 255.0, val * 255.0], axis=2)
    rgb = np.asarray(Image.fromarray(np.clip(hsv, 0, 255).astype(np.uint8), "HSV").convert("RGB"))
    colour = rgb[:, :, ::-1].copy()
    colour[h // 2 - 8:h // 2 + 8, :] = 255  # a white gutter
    pages["colour"] = colour

    blue = np.zeros((h, w, 3), dtype=np.uint8)
    blue[:, :, 0] = 255
    pages["blue"] = blue
    pages["white"] = np.full((h, w, 3), 255, dtype=np.uint8)
    return pages


def write_pages(outdir):
    for name, img in make_pages().items():
        h, w = img.shape[:2]
        write_case(outdir, name, img, None, (0, 0, w, h), 0)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "pass-cases":
        pass_cases(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "pages":
        write_pages(sys.argv[2])
    else:
        sys.exit(__doc__)
