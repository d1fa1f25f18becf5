#!/usr/bin/python3
"""Reference model of the pixel filters in numpy: tone curves, channel operations, colour
statistics and grey conversions, histogram operations, transparency and colour keying.

Written from the description of each operation (sample layout, formulas, rounding and
limits, the single- or double-precision steps in the same order), not from the C++ code.

Usage: pixel_model.py CASEDIR
  CASEDIR/cases.txt, one case a line:
    N OP BPP STRIDE IMAGEWIDTH IMAGEHEIGHT LEFT TOP WIDTH HEIGHT NI I1 .. NI ND D1 .. ND
  CASEDIR/caseN.in: the buffer as it lies in memory, |stride| x image height bytes (with a
  negative stride, row 0 is the last block).
Writes CASEDIR/caseN.out, the buffer after the operation (for the grey-image conversions:
the destination, which starts filled with 0xA5), and CASEDIR/caseN.ret, the result followed
by any other output (a count, 256 histogram counters), as decimal numbers.

Sample layout: 24 and 32 bpp hold bytes blue, green, red (alpha); 48 and 64 bpp hold
little-endian 16-bit words red, green, blue (alpha).
"""
import math
import os
import sys

import numpy as np

MAXOF = {1: 255, 2: 65535}


class Image:
    """Rows of a raw buffer in row order, as views into its memory."""

    def __init__(self, mem, bpp, stride, iw, ih):
        self.mem, self.bpp, self.stride, self.iw, self.ih = mem, bpp, stride, iw, ih
        rows = mem.reshape(ih, abs(stride))
        self.rows = rows if stride > 0 else rows[::-1]


def bytes_per_pixel(bpp):
    return {8: 1, 16: 2, 24: 3, 32: 4, 48: 6, 64: 8}.get(bpp, 0)


def sample_size(bpp):
    return 2 if bpp in (48, 64) else 1


def rgb(bpp):
    """Sample indexes of red, green, blue."""
    return (0, 1, 2) if bpp in (48, 64) else (2, 1, 0)


def get(img, l, t, w, h):
    """The region's samples, (h, w, n) int64."""
    B = bytes_per_pixel(img.bpp)
    raw = img.rows[t:t + h, l * B:(l + w) * B].copy()
    if sample_size(img.bpp) == 2:
        return raw.view('<u2').reshape(h, w, B // 2).astype(np.int64)
    return raw.reshape(h, w, B).astype(np.int64)


def put(img, l, t, w, h, arr):
    B = bytes_per_pixel(img.bpp)
    if sample_size(img.bpp) == 2:
        raw = np.ascontiguousarray(arr.astype('<u2')).view(np.uint8).reshape(h, w * B)
    else:
        raw = arr.astype(np.uint8).reshape(h, w * B)
    img.rows[t:t + h, l * B:(l + w) * B] = raw


def wrap(v, size):
    """Truncated toward zero, low 8 or 16 bits kept; not finite gives 0."""
    v = np.asarray(v, dtype=np.float64)
    t = np.where(np.isfinite(v), np.trunc(v), 0.0)
    m = np.fmod(t, 65536.0)
    m = np.where(m < 0, m + 65536.0, m).astype(np.int64)
    return m & (0xFF if size == 1 else 0xFFFF)


# ---- Tone curves

def limit_round(v, mx):
    v = np.minimum(np.asarray(v, dtype=np.float64), mx)
    return np.where(np.isnan(v) | (v < 0), 0, np.floor(np.nan_to_num(v) + 0.5)).astype(np.int64)


def tone_table(curve, value, mx):
    i = np.arange(mx + 1, dtype=np.float64)
    mid = 128.0 if mx == 255 else 32768.0
    if curve == 'Brightness':
        return limit_round(i + (value / 100) * mx, mx)
    if curve == 'Contrast':
        return limit_round((i - mid) * ((value + 100) / 100) + mid, mx)
    p = 1 / (value / 100)
    n = math.pow(mx, -p) * mx
    return limit_round(np.array([math.pow(k, p) * n for k in range(mx + 1)]), mx)


def apply_byte_table(img, l, t, w, h, table):
    bpp = img.bpp
    if bpp == 32:
        a = get(img, l, t, w, h)
        a[..., :3] = table[a[..., :3]]
        put(img, l, t, w, h, a)
    elif bpp == 24:
        put(img, l, t, w, h, table[get(img, l, t, w, h)])
    elif bpp in (8, 16, 48, 64):
        o = l * bytes_per_pixel(bpp)
        part = img.rows[t:t + h, o:o + w]
        img.rows[t:t + h, o:o + w] = table[part]


def apply_word_table(img, l, t, w, h, table):
    if img.bpp in (48, 64):
        a = get(img, l, t, w, h)
        a[..., :3] = table[a[..., :3]]
        put(img, l, t, w, h, a)


def op_AdjustCurve(img, l, t, w, h, ints, dbl):
    apply_byte_table(img, l, t, w, h, np.array(ints, dtype=np.int64))


def op_AdjustCurveHDR(img, l, t, w, h, ints, dbl):
    a, b = ints
    apply_word_table(img, l, t, w, h, (np.arange(65536, dtype=np.int64) * a + b) & 0xFFFF)


def tone_builder(curve):
    def op(img, l, t, w, h, ints, dbl):
        value = dbl[0]
        if curve == 'Gamma' and not value > 0:
            return 0
        if img.bpp in (8, 24, 32):
            apply_byte_table(img, l, t, w, h, tone_table(curve, value, 255))
        elif img.bpp in (48, 64):
            apply_word_table(img, l, t, w, h, tone_table(curve, value, 65535))
        return 0
    return op


op_Brightness = tone_builder('Brightness')
op_Contrast = tone_builder('Contrast')
op_Gamma = tone_builder('Gamma')


# ---- Channel operations (24, 32, 48, 64 bpp)

def colour_op(fn):
    def op(img, l, t, w, h, ints, dbl):
        if img.bpp in (24, 32, 48, 64):
            a = get(img, l, t, w, h)
            fn(a, img.bpp, ints, dbl)
            put(img, l, t, w, h, a)
        return 0
    return op


def scale(channel):
    def fn(a, bpp, ints, dbl):
        c = rgb(bpp)[channel]
        p = a[..., c] * ints[0]
        size = sample_size(bpp)
        ceiling = 255 if size == 1 else 65536
        a[..., c] = np.where(p >= ceiling, MAXOF[size], p & MAXOF[size])
    return colour_op(fn)


def remove(channel):
    def fn(a, bpp, ints, dbl):
        a[..., rgb(bpp)[channel]] = 0
    return colour_op(fn)


def keep(channel):
    def fn(a, bpp, ints, dbl):
        for k in range(3):
            if k != rgb(bpp)[channel]:
                a[..., k] = 0
    return colour_op(fn)


op_RedComponentScale, op_GreenComponentScale, op_BlueComponentScale = scale(0), scale(1), scale(2)
op_RedComponentRemove, op_GreenComponentRemove, op_BlueComponentRemove = remove(0), remove(1), remove(2)
op_RedComponent, op_GreenComponent, op_BlueComponent = keep(0), keep(1), keep(2)


@colour_op
def op_AdjustRGB(a, bpp, ints, dbl):
    unit = 257 if sample_size(bpp) == 2 else 1
    for k, off in zip(rgb(bpp), ints):
        a[..., k] = np.clip(a[..., k] + off * unit, 0, MAXOF[sample_size(bpp)])


@colour_op
def op_SwapBank(a, bpp, ints, dbl):
    r, g, b = rgb(bpp)
    R, G, B = a[..., r].copy(), a[..., g].copy(), a[..., b].copy()
    new = {1: (G, R, B), 2: (R, B, G), 3: (G, B, R), 4: (R, G, B), 5: (B, R, G)}.get(ints[0])
    if new:  # new blue, new green, new red
        a[..., b], a[..., g], a[..., r] = new


@colour_op
def op_Saturate(a, bpp, ints, dbl):
    k = np.float32(ints[0]) / np.float32(100)
    mean = (a[..., 0] + a[..., 1] + a[..., 2]) // 3
    for c in range(3):
        v = (a[..., c] - mean).astype(np.float32) * k + a[..., c].astype(np.float32)
        a[..., c] = np.clip(np.trunc(v.astype(np.float64)), 0, MAXOF[sample_size(bpp)])


@colour_op
def op_Colorize(a, bpp, ints, dbl):
    hue, sat, light = dbl
    size = sample_size(bpp)
    mx = float(MAXOF[size])
    if sat == 0:
        a[..., :3] = MAXOF[size]
        return
    L = (a[..., 0] + a[..., 1] + a[..., 2]) / (3 * mx) * light
    lo = np.where(L <= 0.5, L * (1 - sat), L - sat * (1 - L))
    hi = 2 * L - lo
    d = hi - lo
    H = hue
    if H < 0:
        R, G, B = hi, lo, lo - H * d
    elif H < 1:
        R, G, B = hi, lo + H * d, lo
    elif H < 2:
        R, G, B = lo + (2 - H) * d, hi, lo
    elif H < 3:
        R, G, B = lo, hi, lo + (H - 2) * d
    elif H < 4:
        R, G, B = lo, lo + (4 - H) * d, hi
    else:
        R, G, B = lo + (H - 4) * d, lo, hi
    r, g, b = rgb(bpp)
    a[..., r], a[..., g], a[..., b] = wrap(R * mx, size), wrap(G * mx, size), wrap(B * mx, size)


def op_RedEyesCorrection(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32):
        return 0
    a = get(img, l, t, w, h)
    B, G, R = a[..., 0], a[..., 1], a[..., 2]
    lum = np.trunc((0.3 * B + 0.59 * G) + 0.11 * R)
    eye = (R >= 60) & (R > 1.5 * lum) & ((B < lum) | (G < lum))
    v = (B + G) // 2
    for c in range(3):
        a[..., c] = np.where(eye, v, a[..., c])
    put(img, l, t, w, h, a)
    return 0


# ---- Colour statistics and grey conversion

def argb(colour):
    return (colour >> 24) & 255, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255


def op_CountColor(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32, 48, 64) or w <= 0 or h <= 0:
        return 0
    A, R, G, B = argb(ints[0])
    unit = 257 if sample_size(img.bpp) == 2 else 1
    a = get(img, l, t, w, h)
    r, g, b = rgb(img.bpp)
    m = (a[..., r] == R * unit) & (a[..., g] == G * unit) & (a[..., b] == B * unit)
    if img.bpp in (32, 64):
        m &= a[..., 3] == A * unit
    return int(m.sum())


def op_CountUniqueColors(img, l, t, w, h, ints, dbl):
    if img.bpp not in (1, 8, 24, 32):
        return [2, 0]
    if w <= 0 or h <= 0:
        return [0, 0]
    if img.bpp == 1:
        bits = np.unpackbits(img.rows[t:t + h], axis=1)[:, l:l + w]
        return [0, len(np.unique(bits))]
    if img.bpp == 8:
        return [0, len(np.unique(img.rows[t:t + h, l:l + w]))]
    a = get(img, l, t, w, h)
    return [0, len(np.unique(a[..., 0] | (a[..., 1] << 8) | (a[..., 2] << 16)))]


def op_AverageColor(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32) or w <= 0 or h <= 0:
        return 0
    a = get(img, l, t, w, h).astype(np.float64)
    means = [int(a[..., c].sum() / (w * h)) for c in range(img.bpp // 8)]
    alpha = means[3] if img.bpp == 32 else 255
    return (alpha << 24) | (means[2] << 16) | (means[1] << 8) | means[0]


@colour_op
def op_GrayScale(a, bpp, ints, dbl):
    if bpp in (24, 32):
        a[..., :3] = ((a[..., 0] + a[..., 1] + a[..., 2]) // 3)[..., None]


def op_IsGrayScale(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32):
        return 1
    a = get(img, 0, 0, img.iw, img.ih)
    return int(bool(((a[..., 0] == a[..., 1]) & (a[..., 1] == a[..., 2])).all()))


def op_GetHistogram8(img, l, t, w, h, ints, dbl):
    hist = np.zeros(256, dtype=np.int64)
    if w > 0 and h > 0:
        hist = np.bincount(img.rows[t:t + h, l:l + w].ravel(), minlength=256)
    return [0] + list(hist)


def op_GetHistogram(img, l, t, w, h, ints, dbl):
    return [0] + list(np.bincount(img.rows.ravel(), minlength=256))


def luma(a):
    """Product table T[k][i] = floor(k i / 255 + 0.5); equal channels give the channel."""
    T = lambda k, i: np.floor(k * i / 255 + 0.5).astype(np.int64)
    B, G, R = a[..., 0], a[..., 1], a[..., 2]
    return np.where((B == G) & (G == R), R, T(19, B) + T(54, R) + T(182, G))


def grey_image(rule):
    def op(img, l, t, w, h, ints, dbl):
        dst_stride = ints[0]
        out = np.full(abs(dst_stride) * img.ih, 0xA5, dtype=np.uint8)
        if img.bpp in (24, 32):
            rows = out.reshape(img.ih, abs(dst_stride))
            rows = rows if dst_stride > 0 else rows[::-1]
            a = get(img, 0, 0, img.iw, img.ih)
            mean = np.floor((a[..., 0] + a[..., 1] + a[..., 2]) / 3 + 0.5).astype(np.int64)
            v = {'mean': mean, 'lum': luma(a), 'lum2': (mean + luma(a)) // 2,
                 'fast': a[..., 0]}[rule]
            rows[:, :img.iw] = v
        return 0, out
    return op


op_GrayScaleImg = grey_image('mean')
op_GrayScaleImgLum = grey_image('lum')
op_GrayScaleImgLum2 = grey_image('lum2')
op_GrayScaleImgFast = grey_image('fast')


# ---- Histogram operations

def op_HistogramEqualize(img, l, t, w, h, ints, dbl):
    bpp = img.bpp
    if bpp not in (8, 24, 32, 48, 64) or w <= 0 or h <= 0:
        return 0
    a = get(img, l, t, w, h)
    n = float(w * h)
    if bpp == 8:
        y = a[..., 0]
    elif bpp in (24, 32):
        y = np.trunc((0.11 * a[..., 0] + 0.59 * a[..., 1]) + 0.3 * a[..., 2]).astype(np.int64)
    else:
        y = np.trunc((0.3 * a[..., 0] + 0.59 * a[..., 1]) + 0.11 * a[..., 2]).astype(np.int64)
    mx = 255 if bpp <= 32 else 65535
    c = np.cumsum(np.bincount(y.ravel(), minlength=mx + 1)).astype(np.float64)
    if mx == 255:
        table = np.minimum(255, np.trunc(c * (255 / n))).astype(np.int64)
    else:
        table = np.minimum(65535, np.trunc(c / n * 65535)).astype(np.int64)
    k = 1 if bpp == 8 else 3
    a[..., :k] = table[a[..., :k]]
    put(img, l, t, w, h, a)
    return 0


def op_StretchHistogram(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32) or w <= 0 or h <= 0:
        return 0
    area = img.iw * img.ih
    K = abs(area) // 200 * (1 if area >= 0 else -1)  # int division toward zero
    a = get(img, l, t, w, h)
    for c in range(3):
        hist = np.bincount(a[..., c].ravel(), minlength=256)
        up, down = np.cumsum(hist), np.cumsum(hist[::-1])[::-1]
        lows, highs = np.nonzero(up >= K)[0], np.nonzero(down >= K)[0]
        low = int(lows[0]) if len(lows) else 0
        high = int(highs[-1]) if len(highs) else 0
        if low == high:
            low, high = 0, 255
        num = (a[..., c] - low) * 255
        q = np.abs(num) // abs(high - low) * np.sign(num) * np.sign(high - low)  # toward zero
        a[..., c] = np.clip(q, 0, 255)
    put(img, l, t, w, h, a)
    return 0


# ---- Transparency and colour keying

def alpha_op(fn):
    def op(img, l, t, w, h, ints, dbl):
        if img.bpp != 32 or w <= 0 or h <= 0:
            return 0
        a = get(img, l, t, w, h)
        result = fn(a, ints, dbl)
        put(img, l, t, w, h, a)
        return result if result is not None else 0
    return op


@alpha_op
def op_Transparency(a, ints, dbl):
    a[..., 3] = np.clip(a[..., 3] + ints[0], 0, 255)


@alpha_op
def op_TransparencyScale(a, ints, dbl):
    v = np.arange(256) * dbl[0]
    table = np.where(v > 255, 255, np.where(v > 0, np.trunc(np.nan_to_num(v)), 0)).astype(np.int64)
    a[..., 3] = table[a[..., 3]]


@alpha_op
def op_HasTransparency(a, ints, dbl):
    return int((a[..., 3] != 255).any())


@alpha_op
def op_TransparencyToBlue(a, ints, dbl):
    m = a[..., 3] == 0
    a[m, 0], a[m, 1], a[m, 2] = 255, 0, 0
    return int(m.sum())


def tolerance(similarity):
    j = math.trunc(768 - 7.68 * similarity)
    return j if -2**31 <= j < 2**31 else -2**31


@alpha_op
def op_TransparencyColor(a, ints, dbl):
    _, R, G, B = argb(ints[0])
    j = tolerance(ints[1])
    d = np.abs(a[..., 0] - B) + np.abs(a[..., 1] - G) + np.abs(a[..., 2] - R)
    a[..., 3] = np.where(d <= j, 0, a[..., 3])  # j = 0: exact match, negative: none


@alpha_op
def op_TransparencyChromaKey(a, ints, dbl):
    key, level, tol = ints
    if key not in (0, 1, 2):
        if tol != 0:
            a[..., 3] = 0
        return
    side = [c for c in range(3) if c != key]
    k, sa, sb = a[..., key], a[..., side[0]], a[..., side[1]]
    if tol == 0:
        m = (k >= level) & (sa == 0) & (sb == 0)
    else:
        m = ((k >= level) & ((sa + sb) // 2 + (255 - k) + np.abs(sa - sb) <= tol)) | \
            ((k < level) & (tol >= 512))
    a[..., 3] = np.where(m, 0, a[..., 3])


@colour_op
def op_SwapColor(a, bpp, ints, dbl):
    unit = 257 if sample_size(bpp) == 2 else 1
    r, g, b = rgb(bpp)
    n = 4 if bpp in (32, 64) else 3
    old, new = [0] * 4, [0] * 4
    for src, dst in ((ints[0], old), (ints[1], new)):
        A, R, G, B = argb(src)
        dst[r], dst[g], dst[b], dst[3] = R * unit, G * unit, B * unit, A * unit
    j = tolerance(ints[2])
    d = sum(np.abs(a[..., c] - old[c]) for c in range(n))
    m = d <= j
    for c in range(n):
        a[..., c] = np.where(m, new[c], a[..., c])


def op_BlendWhiteBackground32(img, l, t, w, h, ints, dbl):
    a = get(img, 0, 0, img.iw, img.ih)
    al = a[..., 3]
    part = (al != 255) & (al != 0)
    if ints[0]:
        c = np.minimum(255, a[..., :3] + 255 - al[..., None])
    else:
        share = al.astype(np.float32) / np.float32(255)
        v = a[..., :3].astype(np.float32) * share[..., None] + (255 - al).astype(np.float32)[..., None]
        c = np.trunc(np.minimum(np.float32(255), v)).astype(np.int64)
    a[..., :3] = np.where(part[..., None], c, np.where((al == 0)[..., None], 255, a[..., :3]))
    a[..., 3] = 255
    put(img, 0, 0, img.iw, img.ih, a)
    return 0


def main():
    casedir = sys.argv[1]
    with open(os.path.join(casedir, 'cases.txt')) as f:
        lines = [line.split() for line in f if line.strip()]
    for f in lines:
        n, op = f[0], f[1]
        bpp, stride, iw, ih, l, t, w, h = map(int, f[2:10])
        ni = int(f[10])
        ints = [int(v) for v in f[11:11 + ni]]
        nd = int(f[11 + ni])
        dbl = [float(v) for v in f[12 + ni:12 + ni + nd]]
        mem = np.fromfile(os.path.join(casedir, 'case%s.in' % n), dtype=np.uint8)
        img = Image(mem, bpp, stride, iw, ih)
        result = globals()['op_' + op](img, l, t, w, h, ints, dbl)
        out = mem
        if isinstance(result, tuple):
            result, out = result
        out.tofile(os.path.join(casedir, 'case%s.out' % n))
        values = result if isinstance(result, list) else [result if result is not None else 0]
        with open(os.path.join(casedir, 'case%s.ret' % n), 'w') as r:
            r.write(' '.join(str(int(v)) for v in values) + '\n')


if __name__ == '__main__':
    main()
