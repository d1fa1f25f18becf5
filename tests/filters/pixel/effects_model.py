#!/usr/bin/python3
"""Reference model of the region effects in numpy: emboss and engrave, noise and diffusion,
artistic effects, geometric distortions, relief, block and line effects, contours.

Written from the description of each effect, not from the C++ code. Same case files as
pixel_model.py (see there). The noise effects draw from the tests' stand-in generator:
srand(seed) sets the state, rand() steps state = (state x 1103515245 + 12345) mod 2^31 and
returns it; the clock reads the case's second int.

For Swirl and Twirl the model also writes CASEDIR/caseN.amb, one byte per buffer byte: 1
where the pixel's float source coordinate lies within 1e-9 of an integer (where the
truncation may go either way with another libm).
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixel_model import Image, bytes_per_pixel, get, put  # noqa: E402

FRAME = (1, 8, 24, 32, 48, 64)
FORMAT = {8: (1, 255), 24: (3, 255), 32: (3, 255), 48: (3, 65535), 64: (3, 65535)}


def offsets(colour, bpp):
    r, g, b = (colour >> 16) & 255, (colour >> 8) & 255, colour & 255
    if bpp == 8:
        return np.array([b])
    if bpp in (24, 32):
        return np.array([b, g, r])
    return np.array([257 * r, 257 * g, 257 * b])


def source_image(img):
    """The caller's buffer as the distortion, relief and block effects read it: at 48 and 64
    bpp the stride in 16-bit units (halved toward zero)."""
    if img.bpp not in (48, 64) or img.stride % 2 == 0:
        return img
    s = int(img.stride / 2) * 2
    base = 0 if img.stride > 0 else (img.ih - 1) * -img.stride
    src = Image(img.mem, img.bpp, img.stride, img.iw, img.ih)
    src.rows = np.lib.stride_tricks.as_strided(img.mem[base:], shape=(img.ih, abs(s)), strides=(s, 1))
    return src


def frame(img, l, t, w, h, compute, depths=FRAME, source=False):
    """Working-copy frame: 2 for other depths; 1 bpp and empty regions unchanged."""
    if img.bpp not in depths:
        return 2
    if w <= 0 or h <= 0 or img.bpp == 1 or img.bpp not in FORMAT:
        return 0
    src = source_image(img) if source else img
    a = get(src, l, t, w, h)
    out = get(img, l, t, w, h)
    compute(a, out, FORMAT[img.bpp][0], FORMAT[img.bpp][1], src)
    put(img, l, t, w, h, out)
    return 0


# ---- Emboss and engrave

def emboss_op(kind):
    def op(img, l, t, w, h, ints, dbl):
        def compute(a, out, C, M, src):
            off = offsets(ints[0], img.bpp)
            if kind in ('Engrave', 'EngraveMore') and img.bpp in (48, 64):
                return
            if kind in ('Emboss', 'Engrave'):
                x1 = w - 3 if img.bpp in (32, 64) else w - 2
                if h < 3 or x1 < 0:
                    return
                cur, dr = a[1:h - 1, 0:x1 + 1, :C], a[2:h, 1:x1 + 2, :C]
                d = cur - dr if kind == 'Emboss' else dr - cur
                out[1:h - 1, 0:x1 + 1, :C] = np.minimum(np.abs(off + d), M)
            else:
                if h < 3 or w < 3:
                    return
                left = a[0:h - 2, 0:w - 2, :C] + a[1:h - 1, 0:w - 2, :C] + a[2:h, 0:w - 2, :C]
                right = a[0:h - 2, 2:w, :C] + a[1:h - 1, 2:w, :C] + a[2:h, 2:w, :C]
                d = left - right if kind == 'EmbossMore' else right - left
                out[1:h - 1, 1:w - 1, :C] = np.clip(off + d, 0, M)
        return frame(img, l, t, w, h, compute)
    return op


op_Emboss = emboss_op('Emboss')
op_Engrave = emboss_op('Engrave')
op_EmbossMore = emboss_op('EmbossMore')
op_EngraveMore = emboss_op('EngraveMore')


# ---- Noise and diffusion

class Generator:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def rand(self):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return self.state


def op_AddNoise(img, l, t, w, h, ints, dbl):
    amount, rng = ints[0], Generator(ints[1])
    if img.bpp not in (8, 24, 32) or w <= 0 or h <= 0:
        return 0
    a = get(img, l, t, w, h)
    C = 1 if img.bpp == 8 else 3
    span = 2 * amount + 1
    for y in range(h):
        for x in range(w):
            for c in range(C):
                r = rng.rand()
                q = span * r
                q = q // 2147483647 if q >= 0 else -((-q) // 2147483647)
                a[y, x, c] = min(max(q - amount + a[y, x, c], 0), 255)
    put(img, l, t, w, h, a)
    return 0


def op_Diffuse(img, l, t, w, h, ints, dbl):
    rng = Generator(ints[1])
    if img.bpp not in (8, 24, 32, 48, 64) or w < 3 or h < 3:
        return 0
    d = ints[0] if ints[0] >= 1 else 6
    half = d // 2
    a = get(img, l, t, w, h)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            dx = math.trunc(rng.rand() / 2147483647.0 * d - half)
            dy = math.trunc(rng.rand() / 2147483647.0 * d - half)
            if x + dx < 0 or x + dx >= w:
                dx = 0
            if y + dy < 0 or y + dy >= h:
                dy = 0
            a[y, x, :] = a[y + dy, x + dx, :]
    put(img, l, t, w, h, a)
    return 0


# ---- Artistic effects

def op_Aqua(img, l, t, w, h, ints, dbl):
    def compute(a, out, C, M, src):
        if w < 5 or h < 5:
            return
        means, spreads = [], []
        for dy0, dx0 in ((-2, -2), (-2, 0), (0, -2), (0, 0)):
            block = np.stack([a[2 + dy0 + i:h - 2 + dy0 + i, 2 + dx0 + j:w - 2 + dx0 + j, :C]
                              for i in range(3) for j in range(3)])
            m = block.sum(axis=0) // 9
            means.append(m)
            spreads.append(np.abs(block - m).sum(axis=0))
        best = np.argmin(np.stack(spreads), axis=0)
        out[2:h - 2, 2:w - 2, :C] = np.take_along_axis(np.stack(means), best[None], axis=0)[0]
    return frame(img, l, t, w, h, compute)


def op_Fire(img, l, t, w, h, ints, dbl):
    if img.bpp not in (24, 32) or w <= 0 or h <= 0:
        return 0
    a = get(img, l, t, w, h)
    B, G, R = a[..., 0].copy(), a[..., 1], a[..., 2].copy()
    g = (B + G + R) // 3
    q = (B + G + R + g) // 3
    change = B >= R
    a[..., 0] = np.where(change, np.minimum(np.abs(R + g - q), 255), B)
    a[..., 2] = np.where(change, np.minimum(R + g, 255), R)
    put(img, l, t, w, h, a)
    return 0


def op_Halo(img, l, t, w, h, ints, dbl):
    cx, cy, rad = ints
    if img.bpp not in FORMAT or w <= 0 or h <= 0 or rad <= 0:
        return 0
    C, M = FORMAT[img.bpp]
    a = get(img, l, t, w, h)
    for y in range(max(cy - rad, 0), min(cy + rad, h)):
        for x in range(max(cx - rad, 0), min(cx + rad, w)):
            d = math.sqrt(float(x - cx) ** 2 + float(y - cy) ** 2)
            add = M - int(min(math.trunc(d * M / rad), M))
            a[y, x, :C] = np.minimum(a[y, x, :C] + add, M)
    put(img, l, t, w, h, a)
    return 0


def op_MirrorRounded(img, l, t, w, h, ints, dbl):
    def compute(a, out, C, M, src):
        if ints[0] != 0:
            out[...] = M
        if w < 2 or h < 2:
            return
        hh, hw = h // 2, w // 2
        for r in range(h - 1):
            c = (r + 1 - hh) / hh
            D = math.trunc((1.0 - math.sqrt(1.0 - min(c * c, 1.0))) * hw)
            E = (w - 2.0 * D + 2.0) / w
            F = D - 1.0
            for col in range(1, w):
                tt = min(max(math.trunc((col - 1) * E + F), 0), w - 1)
                out[r, tt, :C] = a[r, col, :C]
    return frame(img, l, t, w, h, compute)


# ---- Geometric distortions

def near_integer(v):
    return abs(v - round(v)) < 1e-9


def distortion(img, l, t, w, h, mapping):
    """mapping(full source samples, out, C) fills out; returns the ambiguous pixels' list."""
    amb = []

    def compute(a, out, C, M, src):
        full = get(src, 0, 0, img.iw, img.ih) if l + w <= img.iw and t + h <= img.ih else None
        amb.extend(mapping(a, full, out, C, M))
    status = frame(img, l, t, w, h, compute, source=True)
    return status, amb


def ambiguous_mask(img, l, t, pixels):
    mask = np.zeros_like(img.mem)
    if pixels:
        marks = Image(mask, img.bpp, img.stride, img.iw, img.ih)
        B = bytes_per_pixel(img.bpp)
        for x, y in pixels:
            marks.rows[t + y, (l + x) * B:(l + x + 1) * B] = 1
    return mask


def op_Swirl(img, l, t, w, h, ints, dbl):
    s = dbl[0]
    s = 1.0 if not s >= 1.0 else min(s, 100.0)

    def mapping(a, full, out, C, M):
        amb = []
        R = 0.5 * math.sqrt(float(w) * w + float(h) * h)
        CX, CY = l + w // 2, t + h // 2
        for y in range(h):
            for x in range(w):
                X, Y = l + x + 1, t + y + 1
                dx, dy = float(CX - X), float(CY - Y)
                d = math.sqrt(dx * dx + dy * dy)
                if not d < R:
                    continue
                th = math.atan2(dy, dx) + d / (R / s)
                fx, fy = CX + d * math.cos(th), CY - d * math.sin(th)
                if near_integer(fx) or near_integer(fy):
                    amb.append((x, y))
                SX = min(max(math.trunc(fx), l + 1), l + w)
                SY = min(max(math.trunc(fy), t + 1), t + h)
                out[y, x, :C] = a[SY - 1 - t, SX - 1 - l, :C]
        return amb
    status, amb = distortion(img, l, t, w, h, mapping)
    return status, amb


def op_Twirl(img, l, t, w, h, ints, dbl):
    fill, strength = ints[0], dbl[0]
    tw = 31.4159265 if strength > 100.0 else ((strength if strength >= 1.0 else 1.0) / 10.0) * 3.14159265

    def mapping(a, full, out, C, M):
        amb = []
        m = float(max(w, h))
        CX, CY = l + w // 2, t + h // 2
        grey = img.bpp == 8
        xmin, xmax = (l, l + w) if grey else (0, img.iw)
        ymin, ymax = (t, t + h) if grey else (0, img.ih)
        for y in range(h):
            for x in range(w):
                X, Y = l + x + 1, t + y + 1
                dx, dy = float(X - CX), float(Y - CY)
                d = math.sqrt(dx * dx + dy * dy)
                phi = (d / m) * tw
                c, s = math.cos(phi), math.sin(phi)
                fx, fy = CX + dx * c - dy * s, CY + dy * c + dx * s
                if near_integer(fx) or near_integer(fy):
                    amb.append((x, y))
                SX, SY = math.trunc(fx), math.trunc(fy)
                if xmin < SX <= xmax and ymin < SY <= ymax:
                    out[y, x, :C] = full[SY - 1, SX - 1, :C]
                elif fill:
                    out[y, x, :C] = M
        return amb
    return distortion(img, l, t, w, h, mapping)


def waves(horizontal):
    def op(img, l, t, w, h, ints, dbl):
        a_, lam = dbl
        a_ = a_ if a_ >= 1.0 else 1.0
        lam = lam if lam >= 1.0 else 1.0

        def mapping(a, full, out, C, M):
            if horizontal:
                for c in range(w):
                    k = math.trunc(a_ * math.sin((c + 1) / lam))
                    for r in range(h):
                        if 0 <= r - k < h:
                            out[r - k, c, :C] = a[r, c, :C]
            else:
                for r in range(h):
                    k = math.trunc(a_ * math.sin((r + 1) / lam))
                    for c in range(w):
                        p = r * w + c - k
                        if 0 <= p < w * h:
                            out[p // w, p % w, :C] = a[r, c, :C]
            return []
        return distortion(img, l, t, w, h, mapping)[0]
    return op


op_HWaves = waves(True)
op_VWaves = waves(False)


# ---- Relief, block and line effects

def op_Relief(img, l, t, w, h, ints, dbl):
    def compute(a, out, C, M, src):
        if img.bpp == 8 or w < 3 or h < 3:
            return
        up, cur, down = a[0:h - 2], a[1:h - 1], a[2:h]
        v = (2 * up[:, 0:w - 2] + up[:, 1:w - 1] + cur[:, 0:w - 2] + cur[:, 1:w - 1]
             - cur[:, 2:w] - down[:, 1:w - 1] - 2 * down[:, 2:w])[..., :C]
        lift, top = (50, 411) if M == 255 else (12850, 105371)
        half = np.trunc(v / 2).astype(np.int64)
        out[1:h - 1, 1:w - 1, :C] = np.where(v > top, M, np.maximum(half, -lift) + lift)
    return frame(img, l, t, w, h, compute, source=True)


def op_Pixelize(img, l, t, w, h, ints, dbl):
    n = ints[0] if ints[0] > 0 else 3

    def compute(a, out, C, M, src):
        full = get(src, 0, 0, img.iw, img.ih)
        for y0 in range(t - t % n, t + h, n):
            y1 = min(y0 + n, t + h)
            x0 = l
            while x0 < l + w:
                x1 = min(x0 - x0 % n + n, l + w)
                cell = full[y0:y1, x0:x1, :C]
                mean = cell.reshape(-1, C).sum(axis=0) // ((y1 - y0) * (x1 - x0))
                out[max(y0, t) - t:y1 - t, x0 - l:x1 - l, :C] = mean
                x0 = x1
    return frame(img, l, t, w, h, compute, source=True)


def op_Scanline(img, l, t, w, h, ints, dbl):
    if img.bpp not in FORMAT or h < 2 or w <= 0:
        return 0
    C = FORMAT[img.bpp][0]
    a = get(img, l, t, w, h)
    a[0:h - 1:2, :, :C] = (4 * a[0:h - 1:2, :, :C]) // 5
    put(img, l, t, w, h, a)
    return 0


def neighbours(a, w, h):
    return [a[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)
            if dy or dx]


def op_Contour(img, l, t, w, h, ints, dbl):
    def compute(a, out, C, M, src):
        if w < 3 or h < 3:
            return
        off = offsets(ints[0], img.bpp)
        S = sum(neighbours(a, w, h))[..., :C]
        out[1:h - 1, 1:w - 1, :C] = np.clip(off + 8 * a[1:h - 1, 1:w - 1, :C] - S, 0, M)
    return frame(img, l, t, w, h, compute)


def op_ConnectedContour(img, l, t, w, h, ints, dbl):
    def compute(a, out, C, M, src):
        if w < 3 or h < 3:
            return
        m = np.min(np.stack(neighbours(a, w, h)), axis=0)[..., :C]
        out[1:h - 1, 1:w - 1, :C] = np.maximum(a[1:h - 1, 1:w - 1, :C] - m, 0)
    frame(img, l, t, w, h, compute)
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
        if isinstance(result, tuple):
            result, amb = result
            ambiguous_mask(img, l, t, amb).tofile(os.path.join(casedir, 'case%s.amb' % n))
        mem.tofile(os.path.join(casedir, 'case%s.out' % n))
        with open(os.path.join(casedir, 'case%s.ret' % n), 'w') as r:
            r.write('%d\n' % int(result if result is not None else 0))


if __name__ == '__main__':
    main()
