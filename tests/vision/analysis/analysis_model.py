#!/usr/bin/python3
"""Reference model of the document analyzer's colour detection pass and of the statistics,
level measures, hue peaks and colours of the first metrics phase, in numpy.

Written from the description of the measures (sampling, weights, per-pixel measures, the five
classes and their neighbour rules; means and medians, dense windows, hue peaks), not from the
C++ code. Single-precision steps are evaluated in float32 in the same order.

Usage: analysis_model.py pass-cases OUTDIR
         Generated test images (caseN.bgr, caseN.mask) and the model's results (caseN.txt).
       analysis_model.py phase1-cases OUTDIR
         Random histogram records (histN.txt: "in:NAME ..." inputs, "out:NAME ..." the phase-1
         statistics, hue peaks, level measures and colours) and the pass cases' images with
         those fields added (caseN.*).
       analysis_model.py pages OUTDIR
         Labelled synthetic pages (NAME.bgr, NAME.txt, the whole page analysed), made with
         PIL and numpy: text (black on white, no anti-aliasing), gray (a neutral photograph),
         colour (saturated colour areas), blue (a flat fill), white.
       analysis_model.py otsu-cases OUTDIR
         Random integer histograms (otsuN.txt: "n N", "hist ...", "level0/2/3 L" for gap divisors
         0, 2 and 3), Otsu's level computed from its formula in the same operation order.
       analysis_model.py luma-pages OUTDIR
         The labelled text and colour pages (NAME.bgr, NAME.txt) with their float32 luma
         (NAME.luma, one byte a pixel) and its histogram ("lumaHist ..." in NAME.txt).
       analysis_model.py phase2-cases OUTDIR
         The pass cases with a non-empty region and the labelled pages, with the phase-1
         fields ("out:NAME") and the second metrics phase's sampled pass ("p2:NAME": hue-class
         histograms, band tallies, pale tints, counts and sums, the two consistencies).

caseN.txt: header lines
  image WIDTH HEIGHT STRIDE
  mask STRIDE            (0: no mask)
  region LEFT TOP WIDTH HEIGHT
  options VALUE
followed by result lines "NAME v0 v1 ...": the counts, every histogram, and the tallies
(columnTallies / rowTallies: ten numbers per entry, eight counts and the two 64-bit sums).
"""
import math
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


def write_case(outdir, name, img, mk, region, options, with_phase1=False, with_phase2=False):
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
    if with_phase1 and rw * rh > 0:
        fields = phase1_statistics(res)
        fields.update(colours(res, fields))
        res.update({"out:" + k: v for k, v in fields.items()})
        if with_phase2:
            p2 = phase2_pass(img, masked, left, top, rw, rh, res, fields)
            res.update({"p2:" + k: v for k, v in p2.items()})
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
                f.write("%s %s\n" % (key, format_value(v)))


def pass_cases(outdir, with_phase1=False, with_phase2=False):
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
        write_case(outdir, "case%d" % i, img, mk, region, options, with_phase1, with_phase2)
    with open(os.path.join(outdir, "cases.txt"), "w") as f:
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


def write_pages(outdir, with_phase2=False):
    for name, img in make_pages().items():
        h, w = img.shape[:2]
        write_case(outdir, name, img, None, (0, 0, w, h), 0, with_phase1=True,
                   with_phase2=with_phase2)


# ---- phase-1 statistics ---------------------------------------------------------------------

def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def round_away(x):
    x = float(x)
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def mean_median(h):
    h = [int(v) for v in h]
    count = sum(v for v in h if v > 0)
    weighted = sum(i * v for i, v in enumerate(h) if v > 0)
    mean = F32(weighted / count) if weighted >= 1 else F32(0)
    median = F32(round_away(mean))
    if count >= 2:
        half = count // 2
        run = 0
        for i, v in enumerate(h):
            run += v
            if run > half:
                median = F32(i)
                break
    return mean, median


def dense_window(h, w):
    """(start, sum, median) of the densest window of w levels."""
    h = [int(v) for v in h]
    best, best_sum = 0, sum(h[0:w])
    for s0 in range(1, 256 - w + 1):
        ws = sum(h[s0:s0 + w])
        if ws > best_sum:
            best, best_sum = s0, ws
    half = tdiv(best_sum, 2)
    run = 0
    for i in range(best, best + w):
        run += h[i]
        if run >= half:
            return best, best_sum, i
    return best, best_sum, -1


def dwm(h, w):
    return dense_window(h, w)[2]


def wrap(j):
    return j + 360 if j < 0 else j - 360 if j >= 360 else j


def find_hue_peak(hist, rank, hw, g):
    c = [int(v) for v in hist]
    if g != 0:
        c[0] = max(0, int(hist[0]) - g)
    for k in range(1, rank + 1):
        # window sums of the centres 0..360 over the circle
        cs = np.concatenate([[0], np.cumsum(np.array(c * 3, dtype=np.int64))])
        centres = np.arange(361)
        sums = cs[360 + centres + hw + 1] - cs[360 + centres - hw]
        if sums.max() <= 0:
            return F32(-1)
        best = int(np.argmax(sums))
        best_sum = int(sums[best])
        half = max(best_sum // 2, 1)
        run, peak = 0, None
        for j in range(best - hw, best + hw + 1):
            run += c[wrap(j)]
            if run >= half:
                peak = wrap(j)
                break
        if k == rank:
            return F32(peak)
        for j in range(peak - hw, peak + hw + 1):
            c[wrap(j)] = 0
    return F32(-1)


def hue_window_count(hist, p, hw, g):
    if p < 0:
        return 0
    total = 0
    for j in range(p - hw, p + hw + 1):
        b = wrap(j)
        total += max(0, int(hist[0]) - g) if (b == 0 and g >= 1) else int(hist[b])
    return total


def phase1_statistics(r):
    """Histogram statistics, hue peaks and level measures of a record (dict of counts and
    histograms as numpy arrays). Returns the fields."""
    out = {}
    masked_chroma = r["chromaHist"] - r["chromaUnmaskedHist"]
    masked_gray = r["grayHist"] - r["grayUnmaskedHist"]
    for hist, name in [("darkChromaHist", "darkChroma"), ("darkNeutralChromaHist", "darkNeutralChroma"),
                       ("strongColorChromaHist", "strongColorChroma"), ("darkGrayHist", "darkGray"),
                       ("darkGrayUnmaskedHist", "darkGrayUnmasked"),
                       ("grayUnmaskedHist", "grayUnmasked"), ("chromaUnmaskedHist", "chromaUnmasked"),
                       (masked_chroma, "chromaMasked"), ("chromaHist", "chroma"), ("grayHist", "gray"),
                       (masked_gray, "grayMasked")]:
        h = r[hist] if isinstance(hist, str) else hist
        out[name + "Mean"], out[name + "Median"] = mean_median(h)
    out["grayUnmaskedPeakLevel"] = dwm(r["grayUnmaskedHist"], 16)
    out["grayMaskedPeakLevel"] = dwm(masked_gray, 16)

    # hue peaks
    hu, ha = r["hueUnmaskedHist"], r["hueHist"]
    def count_at(h, peak, hw, g):
        return 0 if peak < 0 else hue_window_count(h, round_away(peak), hw, g)
    if r["hsvUnmaskedCount"] < 1:
        out["unmaskedHuePeak"], out["unmaskedHuePeakCount"] = F32(-1), 0
    else:
        g = r["achromaticUnmaskedCount"]
        out["unmaskedHuePeak"] = find_hue_peak(hu, 1, 15, g)
        out["unmaskedHuePeakCount"] = count_at(hu, out["unmaskedHuePeak"], 5, g)
    mh = ha - hu
    if mh.sum() < 1:
        out["maskedHuePeak"], out["maskedHuePeakCount"] = F32(-1), 0
        out["maskedWideHuePeak"], out["maskedWideHuePeakCount"] = F32(-1), 0
    else:
        g = r["achromaticCount"] - r["achromaticUnmaskedCount"]
        out["maskedHuePeak"] = find_hue_peak(mh, 1, 15, g)
        out["maskedHuePeakCount"] = count_at(mh, out["maskedHuePeak"], 5, g)
        out["maskedWideHuePeak"] = find_hue_peak(mh, 1, 45, g)
        out["maskedWideHuePeakCount"] = count_at(mh, out["maskedWideHuePeak"], 15, g)
    single = True
    if r["hsvCount"] < 1:
        out["huePeak"], out["huePeakCount"], out["secondHuePeakCount"] = F32(-1), 0, 0
        out["wideHuePeak"], out["wideHuePeakCount"] = F32(-1), 0
        out["broadHuePeak"], out["broadHuePeakCount"] = F32(-1), 0
    else:
        g = r["achromaticCount"]
        out["huePeak"] = find_hue_peak(ha, 1, 15, g)
        out["huePeakCount"] = count_at(ha, out["huePeak"], 5, g)
        second = find_hue_peak(ha, 2, 15, g)
        if second == -1:
            second = find_hue_peak(ha, 2, 5, g)
        out["secondHuePeak"] = second
        out["secondHuePeakCount"] = count_at(ha, second, 5, g)
        if out["secondHuePeakCount"] == 0 and second >= 0:
            out["secondHuePeakCount"] = count_at(ha, second, 15, g)
        if out["huePeakCount"] < out["secondHuePeakCount"]:
            out["huePeak"], out["secondHuePeak"] = out["secondHuePeak"], out["huePeak"]
            out["huePeakCount"], out["secondHuePeakCount"] = out["secondHuePeakCount"], out["huePeakCount"]
        out["wideHuePeak"] = find_hue_peak(ha, 1, 45, g)
        out["wideHuePeakCount"] = count_at(ha, out["wideHuePeak"], 45, g)
        out["broadHuePeak"] = find_hue_peak(ha, 1, 90, g)
        out["broadHuePeakCount"] = count_at(ha, out["broadHuePeak"], 90, g)
        single = out["secondHuePeakCount"] == 0
    if single:
        out["secondHuePeak"] = out["huePeak"]
        out["unmaskedHuePeakCount"] = count_at(hu, out["unmaskedHuePeak"], 15, r["achromaticUnmaskedCount"])

    # level measures
    n = r["pixelCount"]
    gray = [int(v) for v in r["grayHist"]]
    out["darkUnmaskedMeanLevel"] = int(out["darkGrayUnmaskedMean"])
    out["grayPeakLevel"] = dwm(r["grayUnmaskedHist"], 6)
    p1 = dense_window(gray, 21)
    c2 = list(gray)
    if p1[2] >= 0:
        c2[p1[0]:p1[0] + 21] = [0] * 21
    p2 = dense_window(c2, 21)
    c3 = list(c2)
    if p2[2] >= 0:
        c3[p2[0]:p2[0] + 21] = [0] * 21
    p3 = dwm(c3, 21)
    share = F32(F32(p1[1] / n) + F32(p2[1] / n))
    out["twoGrayPeaks"] = int(abs(p1[2] - p2[2]) > 60 and float(share) > 0.55 and
                              (abs(p3 - p1[2]) < 20 or abs(p3 - p2[2]) < 20))
    chromatic = int(r["darkChromaHist"][21:].sum())
    out["darkChromaticShare"] = F32(chromatic / r["darkCount"]) if chromatic > 0 else F32(0)
    for hist, name, share_fallback in [("chromaHist", "chromaInteriorMean", False),
                                       ("grayHist", "grayInteriorMean", True)]:
        h = [int(v) for v in r[hist]]
        d = n - h[0] - h[255]
        if d != 0:
            out[name] = F32(sum((i + 1) * h[i] for i in range(1, 255)) / d)
        elif h[255] > 0:
            out[name] = F32(h[255] / n) if share_fallback else F32(tdiv(h[255], n))
        else:
            out[name] = F32(0)
    peak, empty, bright, weighted = 220, 0, 0, 0
    for b in range(220, 256):
        empty += gray[b] == 0
        bright += gray[b]
        if gray[b] > gray[peak]:
            peak = b
        weighted += b * gray[b]
    out["brightPeakLevel"], out["brightCount"], out["brightEmptyLevels"] = peak, bright, empty
    half = tdiv(sum(gray[0:62]), 2)
    run, out["darkHalfLevel"] = 0, 0
    for i in range(256):
        run += gray[i]
        if run >= half:
            out["darkHalfLevel"] = i
            break
    out["darkExceedsColor"] = int(r["darkCount"] > r["colorPixelCount"])
    out["darkExceedsFlatGray"] = int(r["darkCount"] > r["flatGrayCount"])
    out["brightMeanLevel"] = F32(weighted / bright) if bright >= 1 else F32(0)
    return out


def channel_mean_colour(red, green, blue, count):
    if count == 0:
        return 0xFF000000
    def mean(h):
        return round_away(sum(i * int(h[i]) for i in range(1, 256)) / count)
    return (0xFF000000 | (mean(red) << 16) | ((mean(green) & 0xFF) << 8) | (mean(blue) & 0xFF)) & 0xFFFFFFFF


def colours(r, med):
    """GuessDominantColor modes 0, 1 and ComputeAverageColor modes 0, 1, 2."""
    out = {}
    def gray(v):
        return 0xFF000000 + (v % 256) * 0x010101
    for mode in (0, 1):
        if mode == 1:
            hsv = r["hsvCount"] - r["hsvUnmaskedCount"]
            px = r["pixelCount"] - r["unmaskedCount"]
            hists = [r[c] - r[c.replace("Hist", "UnmaskedHist")] for c in ("hsvRedHist", "hsvGreenHist", "hsvBlueHist")]
            median = med["grayMaskedMedian"]
        else:
            hsv, px = r["hsvUnmaskedCount"], r["unmaskedCount"]
            hists = [r["hsvRedUnmaskedHist"], r["hsvGreenUnmaskedHist"], r["hsvBlueUnmaskedHist"]]
            median = med["grayUnmaskedMedian"]
        with np.errstate(divide="ignore", invalid="ignore"):
            share = F32(hsv) / F32(px)
        if float(share) <= 0.6:
            out["dominant%d" % mode] = gray(int(median))
        else:
            out["dominant%d" % mode] = channel_mean_colour(*hists, hsv)
    out["average0"] = channel_mean_colour(r["redUnmaskedHist"], r["greenUnmaskedHist"], r["blueUnmaskedHist"], r["unmaskedCount"])
    out["average1"] = channel_mean_colour(*[r[c] - r[c.replace("Hist", "UnmaskedHist")] for c in ("redHist", "greenHist", "blueHist")],
                                          r["pixelCount"] - r["unmaskedCount"])
    out["average2"] = channel_mean_colour(r["redHist"], r["greenHist"], r["blueHist"], r["pixelCount"])
    return out


def format_value(v):
    if isinstance(v, (np.floating, float)):
        return repr(float(v))
    return str(int(v))


def random_record(rng):
    """Counts and histograms of random shapes: sparse, peaked, flat, empty, one level, huge."""
    r = {}
    def level_hist(kind):
        if kind == "empty":
            return np.zeros(256, dtype=np.int64)
        if kind == "one":
            h = np.zeros(256, dtype=np.int64)
            h[rng.integers(256)] = rng.integers(1, 5_000_000)
            return h
        if kind == "sparse":
            h = np.zeros(256, dtype=np.int64)
            h[rng.integers(0, 256, size=rng.integers(2, 6))] = rng.integers(1, 1000, size=1)
            return h
        if kind == "peaks":
            x = np.arange(256)
            h = np.zeros(256)
            for _ in range(rng.integers(1, 4)):
                h += rng.integers(100, 20000) * np.exp(-0.5 * ((x - rng.integers(0, 256)) / rng.uniform(2, 30)) ** 2)
            return np.round(h).astype(np.int64)
        return rng.integers(0, 50, size=256).astype(np.int64)
    kinds = ["empty", "one", "sparse", "peaks", "peaks", "flat"]
    for name in LEVEL_HISTS:
        if "Unmasked" in name:
            continue
        h = level_hist(kinds[rng.integers(len(kinds))])
        r[name] = h
        twin = name.replace("Hist", "UnmaskedHist")
        if twin in LEVEL_HISTS:
            r[twin] = rng.binomial(h, rng.choice([0.0, 0.5, 0.97, 1.0]))
    hue = np.zeros(360, dtype=np.int64)
    for _ in range(rng.integers(0, 4)):
        c, w = rng.integers(0, 360), rng.integers(0, 25)
        for j in range(c - w, c + w + 1):
            hue[j % 360] += rng.integers(0, 400)
    achro = int(rng.integers(0, 3000))
    hue[0] += achro
    r["hueHist"] = hue
    p = rng.choice([0.0, 0.4, 1.0])
    r["hueUnmaskedHist"] = rng.binomial(hue, p)
    r["achromaticCount"] = achro
    r["achromaticUnmaskedCount"] = int(min(rng.binomial(achro, p), r["hueUnmaskedHist"][0]))
    r["hsvCount"] = int(hue.sum())
    r["hsvUnmaskedCount"] = int(r["hueUnmaskedHist"].sum())
    r["pixelCount"] = max(int(r["grayHist"].sum()), int(rng.integers(1, 100)))
    r["unmaskedCount"] = int(r["grayUnmaskedHist"].sum())
    for name in ("darkCount", "colorPixelCount", "flatGrayCount"):
        r[name] = int(rng.integers(0, 5000))
    return r


def phase1_cases(outdir):
    rng = np.random.default_rng(57)
    for i in range(60):
        r = random_record(rng)
        out = phase1_statistics(r)
        out.update(colours(r, out))
        with open(os.path.join(outdir, "hist%d.txt" % i), "w") as f:
            for key, v in sorted(r.items()):
                vals = v.ravel() if isinstance(v, np.ndarray) else [v]
                f.write("in:" + key + " " + " ".join(str(int(x)) for x in vals) + "\n")
            for key, v in sorted(out.items()):
                f.write("out:%s %s\n" % (key, format_value(v)))
    with open(os.path.join(outdir, "hists.txt"), "w") as f:
        f.write("60\n")
    pass_cases(outdir, with_phase1=True)


# ---- phase 2: the sampled pass ----------------------------------------------------------------

def hue_distance32(a, b):
    d = np.abs(a.astype(F32) - F32(b)).astype(F32)
    return np.where(d > F32(180), F32(360) - d, d).astype(F32)


def phase2_pass(img, masked_img, left, top, rw, rh, r, p1):
    """The sampled pass of the second metrics phase over region (left, top, rw, rh): sampling
    (step 2 from 201 pixels on, weights from the offsets in the region against the image
    size), exclusion of near-white and near-black samples, distances to the mean colour of the
    HSV-eligible pixels, the three hue classes around the phase-1 peaks, the twenty column
    bands and the pale tints."""
    out = {}
    n = int(r["hsvCount"])

    def mean_level(h):
        if n == 0:
            return 0
        return int(math.trunc(sum(i * int(h[i]) for i in range(1, 256)) / n + 0.5))

    mr, mg, mb = mean_level(r["hsvRedHist"]), mean_level(r["hsvGreenHist"]), mean_level(r["hsvBlueHist"])
    ms = mean_level(r["saturationHist"]) if rh > 0 else 0
    mv = mean_level(r["valueHist"]) if rh > 0 else 0
    for k in ("hue1ValueHist", "hue1SaturationHist", "hue2ValueHist", "hue2SaturationHist",
              "hue3ValueHist", "hue3SaturationHist"):
        out[k] = np.zeros(256, dtype=np.int64)
    for k in ("bandFarColorCounts", "bandFarHueCounts", "bandOffHueCounts", "bandSampleCounts",
              "bandColorDistanceSums"):
        out[k] = np.zeros(20, dtype=np.int64)
    out["paleTintHueHist"] = np.zeros(360, dtype=np.int64)
    for k in ("brightSampleCount", "darkSampleCount", "paleTintCount", "farColorCount",
              "farHueCount", "offHueCount", "hue1PixelCount", "hue2PixelCount", "hue3PixelCount",
              "colorDistanceSum", "saturationDeviationSum", "valueDeviationSum"):
        out[k] = 0
    out["hueDistanceSum"] = 0.0
    if rh > 0 and rw > 0:
        H, W = img.shape[:2]
        rstep = 2 if rh >= 201 else 1
        cstep = 2 if rw >= 201 else 1
        D = np.arange(0, rh, rstep)
        Fo = np.arange(0, rw, cstep)
        colw = np.where(Fo + 1 < W, cstep, 1)
        roww = np.where((rstep == 2) & (D < H - 1), 2, 1)
        wt = np.outer(roww, colw).astype(np.int64)
        Y, X = np.meshgrid(top + D, left + Fo, indexing="ij")
        b = img[Y, X, 0].astype(np.int64)
        g = img[Y, X, 1].astype(np.int64)
        rd = img[Y, X, 2].astype(np.int64)
        masked = masked_img[Y, X]
        mx = np.maximum(np.maximum(b, g), rd)
        mn = np.minimum(np.minimum(b, g), rd)
        chroma = mx - mn
        safe = np.where(mx == 0, 1, mx).astype(F32)
        sat = np.where(mx == 0, 0, np.trunc(chroma.astype(F32) / safe * F32(255))).astype(np.int64)
        c = np.where(chroma == 0, 1, chroma).astype(F32)
        h_r = ((g - b).astype(F32) / c * F32(60)).astype(F32)
        h_g = (((b - rd).astype(F32) / c + F32(2)) * F32(60)).astype(F32)
        h_b = (((rd - g).astype(F32) / c + F32(4)) * F32(60)).astype(F32)
        hue = np.where(rd == mx, h_r, np.where(g == mx, h_g, h_b)).astype(F32)
        hue = np.where(hue < 0, hue + F32(360), hue).astype(F32)
        hue = np.where(sat == 0, F32(0), hue).astype(F32)
        s = b + g + rd

        def outside(v):
            return (v < 20) | (v > 200)

        excluded = outside(b) & outside(g) & outside(rd) & ((s < 60) | (s > 600))
        stat = ~excluded
        band = np.trunc(Fo.astype(F32) * (F32(20) / F32(rw))).astype(np.int64)
        band = np.clip(np.broadcast_to(band[None, :], wt.shape), 0, 19)
        dist = np.abs(b - mb) + np.abs(g - mg) + np.abs(rd - mr)

        def bins(values, sel, size):
            return np.bincount(values[sel], weights=wt[sel], minlength=size).astype(np.int64)

        out["bandSampleCounts"] = bins(band, stat, 20)
        out["bandColorDistanceSums"] = np.bincount(band[stat], weights=(dist * wt)[stat],
                                                   minlength=20).astype(np.int64)
        out["colorDistanceSum"] = int((dist * wt)[stat].sum())
        far = stat & (dist >= 255)
        out["farColorCount"] = int(wt[far].sum())
        out["bandFarColorCounts"] = bins(band, far, 20)
        peak = F32(p1["unmaskedHuePeak"])
        if peak != F32(-1):
            t = np.full(hue.shape, F32(360)) if peak < 0 else hue_distance32(hue, peak)
            off = stat & (t >= F32(15))
            farh = off & (t >= F32(50))
            out["offHueCount"], out["bandOffHueCounts"] = int(wt[off].sum()), bins(band, off, 20)
            out["farHueCount"], out["bandFarHueCounts"] = int(wt[farh].sum()), bins(band, farh, 20)
            h1 = stat & (t <= F32(5)) & ~masked
            out["hue1ValueHist"], out["hue1SaturationHist"] = bins(mx, h1, 256), bins(sat, h1, 256)
            out["hue1PixelCount"] = int(wt[h1].sum())
            terms = np.where(stat, (t * wt.astype(F32)).astype(F32).astype(np.float64), 0.0)
            out["hueDistanceSum"] = float(np.add.accumulate(terms.ravel())[-1])
        hp, sp = F32(p1["huePeak"]), F32(p1["secondHuePeak"])
        h2 = stat & (hp >= 0) & (hue_distance32(hue, hp) <= F32(5))
        h3 = stat & ~h2 & (sp >= 0) & (hue_distance32(hue, sp) <= F32(5))
        out["hue2ValueHist"], out["hue2SaturationHist"] = bins(mx, h2, 256), bins(sat, h2, 256)
        out["hue3ValueHist"], out["hue3SaturationHist"] = bins(mx, h3, 256), bins(sat, h3, 256)
        out["hue2PixelCount"], out["hue3PixelCount"] = int(wt[h2].sum()), int(wt[h3].sum())
        out["saturationDeviationSum"] = int((np.abs(sat - ms) * wt)[stat].sum())
        out["valueDeviationSum"] = int((np.abs(mx - mv) * wt)[stat].sum())
        bright = (b >= 246) & (g >= 246) & (rd >= 246)
        dark = ~bright & (b <= 61) & (g <= 61) & (rd <= 61)
        pale = ~bright & ~dark & excluded
        out["brightSampleCount"] = int(wt[bright].sum())
        out["darkSampleCount"] = int(wt[dark].sum())
        out["paleTintCount"] = int(wt[pale].sum())
        tinted = pale & (sat >= 6)
        hb = np.trunc(hue + F32(0.5)).astype(np.int64)
        hb = np.where(hb == 360, 0, hb)
        out["paleTintHueHist"] = bins(hb, tinted, 360)
    hsv = F32(n)
    m = F32(out["colorDistanceSum"]) / hsv / F32(3) if n != 0 else F32(0)
    out["colorConsistency"] = F32(max(F32(100) - F32(m), F32(0)))
    hd = 3.0 * out["hueDistanceSum"] / n if n != 0 else 0.0
    out["hueConsistency"] = F32(max(100.0 - hd, 0.0))
    return out


# ---- gray thresholds -------------------------------------------------------------------------

def otsu(hist, gap):
    """Otsu's level: first maximum of the between-class variance, then the gap rule."""
    n = len(hist)
    total = sum(int(v) for v in hist)
    level = 0
    if n >= 2 and total != 0:
        p = [int(v) / total for v in hist]
        w = [p[0]]
        m = [0.0]
        for i in range(1, n):
            w.append(w[i - 1] + p[i])
            m.append(float(i) * p[i] + m[i - 1])
        best = 0.0
        for k in range(n - 1):
            if w[k] == 0.0 or w[k] == 1.0:
                v = 0.0
            else:
                d = m[n - 1] * w[k] - m[k]
                v = d * d / ((1.0 - w[k]) * w[k])
            if v > best:
                best, level = v, k
    if gap:
        j = level + 1
        while j < n and hist[j] == 0:
            j += 1
        d = j - 1 - level
        if d > 0:
            level += d // gap
    return level


def otsu_cases(outdir):
    rng = np.random.default_rng(59)
    x = np.arange(256)
    count = 0
    for i in range(120):
        n = 256 if i % 10 else int(rng.choice([2, 3, 100, 300, 1000]))
        kind = i % 6
        h = np.zeros(n, dtype=np.int64)
        if kind == 0:
            h[rng.integers(0, n, size=rng.integers(1, 4))] = rng.integers(1, 1000)
        elif kind == 1:
            for _ in range(rng.integers(1, 4)):
                c, s = rng.integers(0, n), rng.uniform(1, 25)
                h += np.round(rng.integers(100, 3_000_000) *
                              np.exp(-0.5 * ((np.arange(n) - c) / s) ** 2)).astype(np.int64)
        elif kind == 2:
            h = rng.integers(0, 40, size=n).astype(np.int64)
        elif kind == 3:  # ink and paper with some noise
            h[rng.integers(0, 60, size=20)] += rng.integers(1, 500, size=20)
            h[min(n - 1, 200):min(n, 256)] += rng.integers(0, 20000, size=len(h[min(n - 1, 200):min(n, 256)]))
        elif kind == 4:  # symmetric pair: equal best variances
            a = int(rng.integers(0, n // 2))
            h[a] = h[n - 1 - a] = int(rng.integers(1, 100))
        h = np.clip(h, 0, 2**31 - 1)
        with open(os.path.join(outdir, "otsu%d.txt" % i), "w") as f:
            f.write("n %d\n" % n)
            f.write("hist " + " ".join(str(int(v)) for v in h) + "\n")
            for gap in (0, 2, 3):
                f.write("level%d %d\n" % (gap, otsu([int(v) for v in h], gap)))
        count += 1
    with open(os.path.join(outdir, "otsu.txt"), "w") as f:
        f.write("%d\n" % count)


def luma_pages(outdir):
    pages = make_pages()
    for name in ("text", "colour"):
        img = pages[name]
        h, w = img.shape[:2]
        write_image(os.path.join(outdir, name + ".bgr"), img)
        b = img[:, :, 0].astype(F32)
        g = img[:, :, 1].astype(F32)
        r = img[:, :, 2].astype(F32)
        luma = np.trunc((r * F32(0.299) + g * F32(0.587)) + b * F32(0.114)).astype(np.uint8)
        luma.tofile(os.path.join(outdir, name + ".luma"))
        hist = np.bincount(luma.ravel(), minlength=256)
        stride = (w * 3 + 3) // 4 * 4 + 4
        with open(os.path.join(outdir, name + ".txt"), "w") as f:
            f.write("image %d %d %d\n" % (w, h, stride))
            f.write("lumaHist " + " ".join(str(int(v)) for v in hist) + "\n")


def phase2_cases(outdir):
    pass_cases(outdir, with_phase1=True, with_phase2=True)
    write_pages(outdir, with_phase2=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "pass-cases":
        pass_cases(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "phase1-cases":
        phase1_cases(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "otsu-cases":
        otsu_cases(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "luma-pages":
        luma_pages(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "phase2-cases":
        phase2_cases(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "pages":
        write_pages(sys.argv[2])
    else:
        sys.exit(__doc__)
