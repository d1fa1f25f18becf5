#!/usr/bin/python3
"""Test-only WSQ stream generator and numpy reference decoder.

gen: makes a smooth test picture, runs the 9/7 analysis filter bank over the 20-node
wavelet tree, quantises the 60 coded subbands, Huffman-codes them in three blocks and
writes PREFIX.wsq. It also writes PREFIX.ref, the bytes a decoder must produce from
that stream (dequantisation and synthesis done here with dense numpy matrices), and
PREFIX.orig, the picture that was encoded.

--pair chooses an even-length biorthogonal spline pair instead of 9/7 (2/2, 6/2, 2/6,
4/4): half-sample symmetric extension of the line, both bands centred between samples
2k and 2k + 1, the high band taken with the high-pass filter negated; the reference
synthesis is then the dense inverse of that analysis.
"""
import argparse
import heapq
import struct
import sys

import numpy as np

# Analysis filters (low 9 taps, high 7 taps), centre in the middle.
H0 = np.array([0.03782845550699535, -0.02384946501938000, -0.11062440441842342,
               0.37740285561265380, 0.85269867900940344, 0.37740285561265380,
               -0.11062440441842342, -0.02384946501938000, 0.03782845550699535])
H1 = np.array([0.06453888262893845, -0.04068941760955844, -0.41809227322221221,
               0.78848561640566439, -0.41809227322221221, -0.04068941760955844,
               0.06453888262893845])

R2 = np.sqrt(2.0)
# Even pairs: analysis low-pass and the dual (synthesis) low-pass of the spline family;
# the analysis high-pass is the dual low-pass with alternating signs, h1[n] = (-1)^n g0[n].
EVEN_PAIRS = {
    "2/2": ([1, 1], R2 / 2, [1, 1], R2 / 2),
    "6/2": ([-1, 1, 8, 8, 1, -1], R2 / 16, [1, 1], R2 / 2),
    "2/6": ([1, 1], R2 / 2, [-1, 1, 8, 8, 1, -1], R2 / 16),
    "4/4": ([-1, 3, 3, -1], R2 / 4, [1, 3, 3, 1], R2 / 8),
}


def use_pair(name):
    """Makes the named pair the filters of the analysis (9/7 stays as defined above)."""
    global H0, H1
    if name == "9/7":
        return
    lo, lo_scale, dual, dual_scale = EVEN_PAIRS[name]
    H0 = np.array(lo, dtype=np.float64) * lo_scale
    H1 = np.array([(-1) ** k * v for k, v in enumerate(dual)], dtype=np.float64) * dual_scale


INV_ROWS = {2, 4, 7, 9, 11, 13, 16, 18}
INV_COLS = {3, 5, 8, 9, 12, 13, 17, 18}


# ---- trees -------------------------------------------------------------------------
def w_tree4(t, p1, p2, w, h, x, y, stop1):
    t[p1] = [x, y, w, h]
    for k in range(4):
        if t[p2 + k] is None:
            t[p2 + k] = [0, 0, 0, 0]
    t[p2][0] = x
    t[p2 + 2][0] = x
    t[p2][1] = y
    t[p2 + 1][1] = y
    if w % 2 == 0:
        t[p2][2] = w // 2
        t[p2 + 1][2] = t[p2][2]
    elif p1 == 4:
        t[p2][2] = (w - 1) // 2
        t[p2 + 1][2] = t[p2][2] + 1
    else:
        t[p2][2] = (w + 1) // 2
        t[p2 + 1][2] = t[p2][2] - 1
    t[p2 + 1][0] = t[p2][2] + x
    if stop1 == 0:
        t[p2 + 3][2] = t[p2 + 1][2]
        t[p2 + 3][0] = t[p2 + 1][0]
    t[p2 + 2][2] = t[p2][2]
    if h % 2 == 0:
        t[p2][3] = h // 2
        t[p2 + 2][3] = t[p2][3]
    elif p1 == 5:
        t[p2][3] = (h - 1) // 2
        t[p2 + 2][3] = t[p2][3] + 1
    else:
        t[p2][3] = (h + 1) // 2
        t[p2 + 2][3] = t[p2][3] - 1
    t[p2 + 2][1] = t[p2][3] + y
    if stop1 == 0:
        t[p2 + 3][3] = t[p2 + 2][3]
        t[p2 + 3][1] = t[p2 + 2][1]
    t[p2 + 1][3] = t[p2][3]


def wavelet_tree(w, h):
    t = [None] * 21
    w_tree4(t, 0, 1, w, h, 0, 0, 1)
    t[4] = None
    w1, h1 = t[1][2], t[1][3]
    lx = (w1 + 1) // 2
    lx2 = w1 - lx
    ly = (h1 + 1) // 2
    ly2 = h1 - ly
    w_tree4(t, 4, 6, lx2, ly, lx, 0, 0)
    w_tree4(t, 5, 10, lx, ly2, 0, ly, 0)
    w_tree4(t, 14, 15, lx, ly, 0, 0, 0)
    t[19] = [0, 0, (t[15][2] + 1) // 2, (t[15][3] + 1) // 2]
    return t[:20]


def split(n, small_first):
    """Two halves of n; the larger one first unless small_first."""
    big = (n + 1) // 2
    return (n - big, big) if small_first else (big, n - big)


def quads(x, y, w, h, inv_x, inv_y):
    ax, bx = split(w, inv_x)
    ay, by = split(h, inv_y)
    return [(x, y, ax, ay), (x + ax, y, bx, ay), (x, y + ay, ax, by), (x + ax, y + ay, bx, by)]


def quant_tree(wt):
    """64 subbands, derived from the wavelet tree by splitting regions into quarters."""
    q = [None] * 64

    def q16(start, node, inv_x, inv_y):
        x, y, w, h = wt[node]
        parts = quads(x, y, w, h, inv_x, inv_y)
        # quarter k of a region splits small-first across its inverted directions
        flags = [(False, False), (True, False), (False, True), (True, True)]
        for k, (px, py, pw, ph) in enumerate(parts):
            fx, fy = flags[k]
            for j, sub in enumerate(quads(px, py, pw, ph, fx, fy)):
                q[start + 4 * k + j] = sub

    q16(3, 14, False, False)
    q16(19, 4, True, False)
    q16(48, 0, False, False)
    q16(35, 5, False, True)
    x, y, w, h = wt[19]
    for j, sub in enumerate(quads(x, y, w, h, False, False)):
        q[j] = sub
    return q


# ---- decimal-scaled numbers ----------------------------------------------------------
def f32div10(value, scale):
    v = np.float32(value)
    for _ in range(scale):
        v = np.float32(v / np.float32(10.0))
    return v


def scaled(value, limit):
    """(scale, integer) with integer / 10**scale close to value and integer < limit."""
    if value == 0:
        return 0, 0
    scale = 0
    while scale < 30 and abs(value) * 10 ** (scale + 1) < limit:
        scale += 1
    return scale, int(round(abs(value) * 10 ** scale))


# ---- filter banks as matrices ---------------------------------------------------------
def reflect(m, n):
    p = 2 * (n - 1)
    m %= p
    return p - m if m > n - 1 else m


def half_reflect(m, n):
    """Half-sample symmetric extension: x[-1] = x[0], x[n] = x[n - 1], period 2n."""
    m %= 2 * n
    return 2 * n - 1 - m if m >= n else m


def analysis_matrix_even(n, invert, h0, h1):
    low, high = (n + 1) // 2, n // 2
    a = np.zeros((n, n))
    lo_row = (lambda k: high + k) if invert else (lambda k: k)
    hi_row = (lambda k: k) if invert else (lambda k: low + k)
    for k in range(low):
        for i in range(len(h0)):
            a[lo_row(k), half_reflect(2 * k + len(h0) // 2 - i, n)] += h0[i]
    for k in range(high):
        for i in range(len(h1)):
            a[hi_row(k), half_reflect(2 * k + len(h1) // 2 - i, n)] -= h1[i]
    return a


def synthesis_matrix_even(n, invert, g0, g1):
    """x = S @ bands for even filters: band k of filter length L feeds 2k + 1 - L/2 + tap;
    the low band continues half-sample symmetric, the high band antisymmetric."""
    low, high = (n + 1) // 2, n // 2
    s = np.zeros((n, n))

    def fold(k, count, anti):
        r = k % n
        if r < count:
            return r, 1.0
        r = n - 1 - r
        return (r, -1.0 if anti else 1.0) if r < count else (None, 0.0)

    for out in range(n):
        for g, count, anti, first in ((g0, low, False, high if invert else 0),
                                      (g1, high, True, 0 if invert else low)):
            shift = 1 - len(g) // 2
            for i in range(len(g)):
                if (out - shift - i) % 2:
                    continue
                r, sign = fold((out - shift - i) // 2, count, anti)
                if r is not None:
                    s[out, first + r] += sign * g[i]
    return s


def analysis_matrix(n, invert):
    """Rows: the outputs [L, H] (or [H, L] when inverted) of a line of n samples."""
    if len(H0) % 2 == 0:
        return analysis_matrix_even(n, invert, H0, H1)
    low, high = (n + 1) // 2, n // 2
    a = np.zeros((n, n))
    lo_row = (lambda k: high + k) if invert else (lambda k: k)
    hi_row = (lambda k: k) if invert else (lambda k: low + k)
    c0, c1 = 4, 3
    for k in range(low):
        for i in range(9):
            a[lo_row(k), reflect(2 * k + i - c0, n)] += H0[i]
    for k in range(high):
        for i in range(7):
            a[hi_row(k), reflect(2 * k + 1 + i - c1, n)] += H1[i]
    return a


def synthesis_matrix(n, invert, g0, g1):
    """x = S @ bands, g0 the low-band synthesis filter, g1 the high-band one (odd, centred)."""
    low, high = (n + 1) // 2, n // 2
    s = np.zeros((n, n))
    c0, c1 = (len(g0) - 1) // 2, (len(g1) - 1) // 2
    for out in range(n):
        for i in range(len(g0)):
            m = reflect(out - (i - c0), n)
            if m % 2 == 0:
                col = (high + m // 2) if invert else m // 2
                s[out, col] += g0[i]
        for i in range(len(g1)):
            m = reflect(out - (i - c1), n)
            if m % 2 == 1:
                col = (m - 1) // 2 if invert else low + (m - 1) // 2
                s[out, col] += g1[i]
    return s


def forward(img, wt):
    f = img.astype(np.float64).copy()
    for node in range(20):
        x, y, w, h = wt[node]
        reg = f[y:y + h, x:x + w]
        reg = reg @ analysis_matrix(w, node in INV_ROWS).T
        reg = analysis_matrix(h, node in INV_COLS) @ reg
        f[y:y + h, x:x + w] = reg
    return f


def inverse(f, wt, g0, g1):
    """g0, g1: the synthesis filters (odd pairs), or for even pairs the analysis filters as
    the stream stores them, whose dense analysis is inverted."""
    f = f.astype(np.float64).copy()
    even = len(g0) % 2 == 0

    def synth(n, inv):
        if even:
            return np.linalg.inv(analysis_matrix_even(n, inv, g0, g1))
        return synthesis_matrix(n, inv, g0, g1)

    for node in range(19, -1, -1):
        x, y, w, h = wt[node]
        reg = f[y:y + h, x:x + w]
        reg = synth(h, node in INV_COLS) @ reg
        reg = reg @ synth(w, node in INV_ROWS).T
        f[y:y + h, x:x + w] = reg
    return f


# ---- Huffman coding ------------------------------------------------------------------
def symbols_of(coeffs):
    """(symbol, extra bit count, extra value) triples for a list of quantised ints."""
    out = []
    run = 0

    def flush():
        nonlocal run
        while run > 0:
            if run <= 100:
                out.append((run, 0, 0)); run = 0
            elif run <= 255:
                out.append((105, 8, run)); run = 0
            else:
                r = min(run, 65535)
                out.append((106, 16, r)); run -= r

    for c in coeffs:
        if c == 0:
            run += 1
            continue
        flush()
        if -73 <= c <= 74:
            out.append((c + 180, 0, 0))
        elif abs(c) <= 255:
            out.append((101 if c > 0 else 102, 8, abs(c)))
        else:
            out.append((103 if c > 0 else 104, 16, min(abs(c), 65535)))
    flush()
    return out


def huffman_table(symbols):
    """(counts[16], values) for the symbols used; the all-ones code stays unused."""
    freq = {}
    for s, _, _ in symbols:
        freq[s] = freq.get(s, 0) + 1
    items = sorted(freq.items()) + [(256, 0)]   # 256: reserved all-ones placeholder
    heap = [(f, i, [s]) for i, (s, f) in enumerate(items)]
    heapq.heapify(heap)
    length = {s: 0 for s, _ in items}
    uid = len(heap)
    if len(heap) == 1:
        length[items[0][0]] = 1
    while len(heap) > 1:
        fa, _, a = heapq.heappop(heap)
        fb, _, b = heapq.heappop(heap)
        for s in a + b:
            length[s] += 1
        heapq.heappush(heap, (fa + fb, uid, a + b))
        uid += 1
    if max(length.values()) > 16:
        bits = 1
        while (1 << bits) < len(items):
            bits += 1
        length = {s: bits for s in length}
    # canonical order: by length, the placeholder last within the longest length
    order = sorted(length, key=lambda s: (length[s], s))
    counts = [0] * 16
    for s in order:
        counts[length[s] - 1] += 1
    counts[length[256] - 1] -= 1
    values = [s for s in order if s != 256]
    return counts, values


def canonical_codes(counts, values):
    codes = {}
    code = 0
    k = 0
    for l in range(1, 17):
        for _ in range(counts[l - 1]):
            codes[values[k]] = (code, l)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for b in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> b) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = 0
                self.n = 0

    def finish(self):
        while self.n != 0:
            self.put(1, 1)
        return bytes(self.out)


# ---- stream --------------------------------------------------------------------------
def seg(marker, payload):
    return struct.pack(">HH", marker, len(payload) + 2) + payload


def make_picture(w, h, seed, kind):
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    if kind == "noise":
        return rng.integers(0, 256, size=(h, w)).astype(np.float64)
    if kind == "separable":
        # f(x) + g(y): nothing in the finest diagonal subbands, which are never coded
        return (rng.integers(0, 128, size=(1, w)) + rng.integers(0, 129, size=(h, 1))).astype(np.float64)
    ridge = 100 * np.sin((xx * 0.9 + yy * 0.5) / 3.0 + 2 * np.sin(yy / 17.0))
    base = 128 + ridge * np.exp(-((xx - w / 2) ** 2 + (yy - h / 2) ** 2) / (0.3 * (w * w + h * h)))
    base += rng.normal(0, 4, size=(h, w))
    return np.clip(np.round(base), 0, 255)


def generate(args):
    w, h = args.width, args.height
    wt = wavelet_tree(w, h)
    qt = quant_tree(wt)
    pic = make_picture(w, h, args.seed, args.picture)

    # frame shift M and scale R as the stream carries them
    m_sc, m_int = scaled(float(pic.mean()), 65536)
    spread = max(float(pic.max()) - float(pic.mean()), float(pic.mean()) - float(pic.min()), 1.0)
    r_sc, r_int = scaled(spread / 128.0, 65536)
    m_val, r_val = f32div10(m_int, m_sc), f32div10(r_int, r_sc)

    # transform table: first the analysis low-pass filter, then the high-pass one, each from
    # the centre outwards (even filters: from tap length / 2 on)
    dtt = struct.pack(">BB", len(H0), len(H1))
    for taps in (H0, H1):
        half = (len(taps) - 1) // 2
        first = half if len(taps) % 2 else len(taps) // 2
        for c in range(first, len(taps)):
            v = taps[c]
            sc, iv = scaled(v, 4294967295)
            dtt += struct.pack(">BBI", 1 if v < 0 else 0, sc, iv)
    # the decoder's synthesis filters: stored values with alternating signs, float32
    def decoded(taps):
        half = (len(taps) - 1) // 2
        g = np.zeros(len(taps))
        for c in range(half + 1):
            v = taps[half + c]
            sc, iv = scaled(v, 4294967295)
            fv = float(f32div10(iv, sc)) * (-1 if v < 0 else 1) * (-1) ** c
            g[half + c] = g[half - c] = fv
        return g
    if len(H0) % 2 == 0:
        # stored halves read back in float32, mirrored into the analysis filters
        def stored(taps, anti):
            m = len(taps) // 2
            g = np.zeros(len(taps))
            for c in range(m, len(taps)):
                v = taps[c]
                sc, iv = scaled(v, 4294967295)
                fv = float(f32div10(iv, sc)) * (-1 if v < 0 else 1)
                g[c] = fv
                g[len(taps) - 1 - c] = -fv if anti else fv
            return g
        g0, g1 = stored(H0, False), stored(H1, True)   # analysis filters, inverted below
    else:
        g1 = decoded(H0)   # high band
        g0 = decoded(H1)   # low band

    # quantisation table
    c_sc, c_int = scaled(0.44, 65536)
    centre = f32div10(c_int, c_sc)
    dqt = struct.pack(">BH", c_sc, c_int)
    qvals, zvals = [], []
    for band in range(64):
        if band >= 60 or band in args.zero_bands:
            dqt += struct.pack(">BHBH", 0, 0, 0, 0)
            qvals.append(np.float32(0)); zvals.append(np.float32(0))
            continue
        qw = args.q * (1.0 + band / 15.0)
        q_sc, q_int = scaled(qw, 65536)
        z_sc, z_int = scaled(1.2 * qw, 65536)
        dqt += struct.pack(">BHBH", q_sc, q_int, z_sc, z_int)
        qvals.append(f32div10(q_int, q_sc)); zvals.append(f32div10(z_int, z_sc))

    coef = forward((pic - float(m_val)) / float(r_val), wt)
    blocks = [range(0, 19), range(19, 52), range(52, 60)]
    block_ints = []
    quantised = np.zeros((h, w), dtype=np.int64)
    for rng_b in blocks:
        ints = []
        for band in rng_b:
            if qvals[band] == 0:
                continue
            x, y, bw, bh = qt[band]
            q, z = float(qvals[band]), float(zvals[band])
            a = coef[y:y + bh, x:x + bw]
            mag = np.floor((np.abs(a) - z / 2) / q) + 1
            c = np.where(np.abs(a) <= z / 2, 0, np.sign(a) * mag).astype(np.int64)
            c = np.clip(c, -65535, 65535)
            quantised[y:y + bh, x:x + bw] = c
            ints.extend(int(v) for v in c.reshape(-1))
        block_ints.append(ints)

    sym_blocks = [symbols_of(ints) for ints in block_ints]
    t0 = huffman_table(sym_blocks[0])
    t1 = huffman_table(sym_blocks[1] + sym_blocks[2])

    def dht_table(tid, t):
        counts, values = t
        return struct.pack(">B", tid) + bytes(counts) + bytes(values)

    out = bytearray(struct.pack(">H", 0xFFA0))
    if args.comments:
        out += seg(0xFFA8, b"generated test picture")
    out += seg(0xFFA4, dtt)
    out += seg(0xFFA5, dqt)
    if args.one_table_per_segment:
        out += seg(0xFFA6, dht_table(0, t0))
        out += seg(0xFFA6, dht_table(1, t1))
    else:
        out += seg(0xFFA6, dht_table(0, t0) + dht_table(1, t1))
    out += seg(0xFFA2, struct.pack(">BBHHBHBHBH", 0, 255, h, w, m_sc, m_int, r_sc, r_int, 2, 7))
    for bi, syms in enumerate(sym_blocks):
        if args.comments and bi == 1:
            out += seg(0xFFA8, b"between blocks")
        tid = 0 if bi == 0 else 1
        table = t0 if tid == 0 else t1
        codes = canonical_codes(*table)
        out += seg(0xFFA3, struct.pack(">B", tid))
        bw = BitWriter()
        for s, nb, v in syms:
            code, length = codes[s]
            bw.put(code, length)
            if nb:
                bw.put(v, nb)
        out += bw.finish()
    out += struct.pack(">H", 0xFFA1)

    # reference decode: dequantise in float32, synthesise in float64, convert
    f = np.zeros((h, w), dtype=np.float32)
    for band in range(60):
        if qvals[band] == 0:
            continue
        x, y, bw_, bh = qt[band]
        c = quantised[y:y + bh, x:x + bw_].astype(np.float32)
        q, z = qvals[band], zvals[band]
        pos = q * (c - centre) + z / np.float32(2)
        neg = q * (c + centre) - z / np.float32(2)
        f[y:y + bh, x:x + bw_] = np.where(c > 0, pos, np.where(c < 0, neg, np.float32(0)))
    rec = inverse(f, wt, g0, g1)
    v = rec * float(r_val) + float(m_val) + 0.5
    ref = np.clip(np.floor(np.clip(v, -1, 256)), 0, 255).astype(np.uint8)

    open(args.out + ".wsq", "wb").write(bytes(out))
    open(args.out + ".ref", "wb").write(ref.tobytes())
    open(args.out + ".orig", "wb").write(pic.astype(np.uint8).tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--width", type=int, required=True)
    ap.add_argument("--height", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--q", type=float, default=0.05)
    ap.add_argument("--picture", default="ridges")
    ap.add_argument("--comments", action="store_true")
    ap.add_argument("--one-table-per-segment", action="store_true")
    ap.add_argument("--zero-bands", type=lambda s: {int(v) for v in s.split(",") if v}, default=set())
    ap.add_argument("--pair", default="9/7", choices=["9/7"] + sorted(EVEN_PAIRS))
    ap.add_argument("--out", required=True)
    ap.add_argument("--check", action="store_true", help="self-check the filter bank and trees")
    args = ap.parse_args()
    use_pair(args.pair)
    if args.check and len(H0) % 2 == 0:
        # the even synthesis (filters as the decoder derives them from the stored halves:
        # g0[n] = (-1)^n h1[n], g1[n] = (-1)^n h0[n]) inverts the even analysis
        g0 = np.array([(-1) ** k * v for k, v in enumerate(H1)])
        g1 = np.array([(-1) ** k * v for k, v in enumerate(H0)])
        for n in (2, 3, 4, 5, 6, 7, 9, 16, 17):
            for inv in (False, True):
                a = analysis_matrix(n, inv)
                s = synthesis_matrix_even(n, inv, g0, g1)
                assert np.abs(s @ a - np.eye(n)).max() < 1e-9, (args.pair, n, inv)
    elif args.check:
        for n in (2, 3, 4, 5, 9, 16, 17):
            for inv in (False, True):
                a = analysis_matrix(n, inv)
                s = synthesis_matrix(n, inv, np.array([(-1) ** abs(i - 3) * H1[i] for i in range(7)]),
                                     np.array([(-1) ** abs(i - 4) * H0[i] for i in range(9)]))
                assert np.abs(s @ a - np.eye(n)).max() < 1e-9, (n, inv)
    generate(args)


if __name__ == "__main__":
    sys.exit(main())
