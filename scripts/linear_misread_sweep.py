#!/usr/bin/python3
"""Damage sweep of the linear reader: right values, wrong values and no-reads per symbology.

Not part of CI (it scans thousands of pictures four times); run it by hand before and after
a change of the linear reader and compare.

linear_misread_sweep.py make DIR [PER_SYMBOLOGY] [SEED]
    Draws PER_SYMBOLOGY pictures (default 400) of every symbology: zint symbols of random
    values (Inverted 2 of 5 and BCD Matrix, which zint does not make, from their published
    patterns), 1.5 to 4 pixels per module, damaged in the symbol's own frame and then turned
    (bilinear, cut at grey 128): full-height white or black stripes across the bars, an end
    covered (white or black, from a point inside the symbol outwards), an end cut off (the
    picture ends inside the symbol), pen strokes, salt and pepper noise. Writes DIR/*.pbm
    with PNG copies for the peers, and DIR/manifest.tsv: FILE NAME MASK DAMAGE VALUES (the
    values the symbol holds as this reader gives them, TYPE=VALUE joined by '|').

linear_misread_sweep.py stripes DIR [PER_SYMBOLOGY] [SEED]
    The stripe sweep: PER_SYMBOLOGY symbols (default 3) of every symbology, drawn as for
    "make" at 2 and 3 pixels per module, upright or turned by 180 degrees (every other
    symbol), each crossed by one full-height white or black stripe of 3, 8 or 20 pixels at
    every 12th column from 24 columns before the first bar to beyond the last. Writes DIR as
    "make" does.

linear_misread_sweep.py settled DIR [SEED]
    Pages of a salted symbol beside symbols that the first pass settles as read without a
    value: on top a symbol under one-pixel salt and pepper (4 to 8 %, its band only; one of
    eight symbologies in turn), below either a clean pair of one symbology 3 to 10 modules
    apart, or one symbol of each symbology whose last bar lies 0 to 2 pixels from the page's
    right edge; 2 to 4 pixels per module, upright or turned by 180 degrees. NAME is the lower
    symbols' layout (pair-SYMBOLOGY-GAPX or edge-SYMBOLOGY), VALUES begins with the salted
    symbol's (tally --first counts it alone as the right value).

linear_misread_sweep.py scan LIBDIR DIR OUT [JOBS]
    Builds scripts/linear_sweep_host.cpp and scans every picture of DIR's manifest with the
    libtnbarcode1d.so of LIBDIR: every symbology on and only the picture's own, performance 0
    and 1. OUT receives the host's lines.

linear_misread_sweep.py corpus CORPUS_DIR
    Writes a manifest.tsv in the sweep's form for the benchmark corpus of
    tests/barcode/1d/linear_corpus.py (made with "linear_corpus.py corpus CORPUS_DIR"), so
    that "scan" and "tally" take it too.

linear_misread_sweep.py tally DIR OUT [OUT_AFTER] [--peers] [--first]
    Per symbology and setting: pictures with the right value, wrong values (a value or a
    symbology the picture does not hold; "verified" when its check flag is set) and pictures
    with no value. With OUT_AFTER the two scans side by side, every right value lost and
    every wrong value the picture did not give before. With --first only the first of a
    picture's values counts as its right value (the others are no wrong values).
    With --peers every wrong value is also looked up in what zbarimg and ZXingReader read
    on the same picture ("peer" when one of them gives that value).
"""
import collections
import multiprocessing
import os
import random
import re
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'barcode', '1d'))
import linear_corpus  # noqa: E402  (the published patterns of the two symbologies zint lacks)

BITS = {
    'industrial25': 1, 'inverted25': 2, 'interleaved25': 4, 'itf14': 4, 'iata25': 8,
    'matrix25': 16, 'code39': 32, 'codabar': 64, 'bcdmatrix': 128, 'datalogic25': 256,
    'code128': 4096, 'code93': 16384, 'ean13': 32768, 'upca': 65536, 'ean8': 131072,
    'upce': 262144, 'ean13add5': 32768 | 524288, 'ean13add2': 32768 | 1048576,
}
CODE39 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%'
CODE93 = CODE39


def gs1_check(digits):
    s = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - s % 10) % 10)


def upce_check(six):
    e = [0] + [int(c) for c in six]
    d6 = e[6]
    if d6 <= 2:
        a = [0, e[1], e[2], d6, 0, 0, 0, 0, e[3], e[4], e[5]]
    elif d6 == 3:
        a = [0, e[1], e[2], e[3], 0, 0, 0, 0, 0, e[4], e[5]]
    elif d6 == 4:
        a = [0, e[1], e[2], e[3], e[4], 0, 0, 0, 0, 0, e[5]]
    else:
        a = [0, e[1], e[2], e[3], e[4], e[5], 0, 0, 0, 0, d6]
    return gs1_check(''.join(str(v) for v in a))


def code93_checks(text):
    values = [CODE93.index(c) for c in text]
    for weight_max in (20, 15):
        s = sum(v * (1 + i % weight_max) for i, v in enumerate(reversed(values)))
        values.append(s % 47)
    # The reader shows the four shift characters (43 to 46) as spaces.
    return ''.join(CODE93[v] if v < 43 else ' ' for v in values[-2:])


def digits(rng, lo, hi):
    return ''.join(rng.choice('0123456789') for _ in range(rng.randint(lo, hi)))


def symbol(name, rng):
    """zint arguments (None: drawn here from the published patterns), the values as
    TYPE=VALUE strings, and for the patterns the digits to draw."""
    bit = BITS[name]
    if name == 'code39':
        v = ''.join(rng.choice(CODE39.replace(' ', '')) for _ in range(rng.randint(3, 12)))
        return ['-b', '8', '-d', v], ['%d=%s' % (bit, v)]
    if name == 'code128':
        alphabet = ''.join(chr(c) for c in range(33, 127))
        v = ''.join(rng.choice(alphabet) for _ in range(rng.randint(3, 14)))
        if rng.random() < 0.3:
            v = digits(rng, 4, 16)
        return ['-b', '20', '-d', v], ['%d=%s' % (bit, v)]
    if name == 'code93':
        v = ''.join(rng.choice(CODE93.replace(' ', '')) for _ in range(rng.randint(3, 12)))
        return ['-b', '25', '-d', v], ['%d=%s' % (bit, v + code93_checks(v))]
    if name == 'codabar':
        v = ''.join(rng.choice('0123456789-$:/.+') for _ in range(rng.randint(3, 12)))
        return ['-b', '18', '-d', rng.choice('ABCD') + v + rng.choice('ABCD')], ['%d=%s' % (bit, v)]
    if name == 'interleaved25':
        v = ''.join(rng.choice('0123456789') for _ in range(2 * rng.randint(1, 7)))
        return ['-b', '3', '-d', v], ['%d=%s' % (bit, v)]
    if name == 'itf14':
        v = digits(rng, 13, 13)
        return ['-b', '89', '--box', '0', '-d', v], ['%d=%s' % (bit, v + gs1_check(v))]
    if name in ('industrial25', 'iata25', 'datalogic25', 'matrix25'):
        v = digits(rng, 2, 10)
        b = {'industrial25': '7', 'iata25': '4', 'datalogic25': '6', 'matrix25': '2'}[name]
        return ['-b', b, '-d', v], ['%d=%s' % (bit, v)]
    if name == 'ean13':
        v = rng.choice('123456789') + digits(rng, 11, 11)
        return ['-b', '13', '-d', v], ['%d=%s' % (bit, v + gs1_check(v))]
    if name in ('ean13add5', 'ean13add2'):
        v = rng.choice('123456789') + digits(rng, 11, 11)
        add = digits(rng, 5, 5) if name == 'ean13add5' else digits(rng, 2, 2)
        addbit = 524288 if name == 'ean13add5' else 1048576
        return (['-b', '13', '-d', v + '+' + add],
                ['%d=%s' % (32768, v + gs1_check(v)), '%d=%s' % (addbit, add)])
    if name == 'ean8':
        v = digits(rng, 7, 7)
        return ['-b', '13', '-d', v], ['%d=%s' % (bit, v + gs1_check(v))]
    if name == 'upca':
        v = rng.choice('0123456789') + digits(rng, 10, 10)
        return ['-b', '34', '-d', v], ['%d=%s' % (bit, v + gs1_check(v))]
    if name == 'upce':
        v = digits(rng, 6, 6)
        return ['-b', '37', '-d', v], ['%d=%s' % (bit, '0' + v + upce_check(v))]
    if name in ('inverted25', 'bcdmatrix'):
        v = digits(rng, 2, 8)
        v += gs1_check(v)
        return None, ['%d=%s' % (bit, v)], v
    raise ValueError(name)


def draw(name, form, module, base):
    """The symbol (True black) with quiet zones of 12 modules, and its bar columns."""
    if form[0] is None:
        widths = linear_corpus.drawn_widths(name, form[2])
        quiet, height = int(12 * module), int(50 * module)
        img = np.zeros((height + int(12 * module), int(sum(widths) * module) + 2 * quiet), bool)
        x = float(quiet)
        for k, w in enumerate(widths):
            if k % 2 == 0:
                img[int(6 * module):int(6 * module) + height, int(round(x)):int(round(x + w * module))] = True
            x += w * module
    else:
        out = base + '_z.png'
        subprocess.run(['zint'] + form[0] + ['--scale=%g' % (module / 2.0), '--whitesp=12',
                                             '--vwhitesp=6', '-o', out],
                       check=True, capture_output=True)
        img = np.array(Image.open(out).convert('L')) < 128
        os.remove(out)
    row = img[img.shape[0] // 3]
    cols = np.flatnonzero(row)
    return img, cols[0], cols[-1]


def draw_value(name, rng, module, base):
    """A random value of the symbology drawn (see symbol and draw): its form, the picture and
    its first and last bar columns."""
    while True:  # zint refuses some values (UPC-E zero suppression): another one
        form = symbol(name, rng)
        try:
            return (form,) + tuple(draw(name, form, module, base))
        except subprocess.CalledProcessError:
            pass


def damage(img, x0, x1, module, rng):
    """Damages the symbol in its own frame; returns the picture (grey), the damage's name,
    and for a cut end (made once turned) the cut point's x, the middle row and the symbol's
    middle column."""
    h, w = img.shape
    pad = 40
    grey = np.full((h + 2 * pad, w + 2 * pad), 255, np.uint8)
    grey[pad:pad + h, pad:pad + w] = np.where(img, 0, 255)
    x0, x1 = x0 + pad, x1 + pad
    span = x1 - x0
    kind = rng.choice(['stripe', 'stripe', 'cover', 'cut', 'stroke', 'noise'])
    name = kind
    cut = None
    if kind == 'stripe':
        colour = rng.choice([0, 255])
        for _ in range(rng.choice([1, 1, 2])):
            width = max(1, int(rng.uniform(0.5, 6) * module))
            at = int(rng.uniform(x0 - width, x1))
            grey[:, max(0, at):at + width] = colour
        name = 'stripe-%s' % ('black' if colour == 0 else 'white')
    elif kind in ('cover', 'cut'):
        right = rng.random() < 0.6
        at = int(x0 + span * (rng.uniform(0.55, 0.98) if right else rng.uniform(0.02, 0.45)))
        if kind == 'cover':
            colour = 0 if rng.random() < 0.25 else 255
            if right:
                grey[:, at:] = colour
            else:
                grey[:, :at] = colour
            name = 'cover-%s-%s' % ('right' if right else 'left', 'black' if colour == 0 else 'white')
        else:
            cut = (at, grey.shape[0] / 2.0, (x0 + x1) / 2.0)
            name = 'cut-%s' % ('right' if right else 'left')
    elif kind == 'stroke':
        d = ImageDraw.Draw(im := Image.fromarray(grey))
        for _ in range(rng.randint(1, 3)):
            p = [(rng.uniform(0, grey.shape[1]), rng.uniform(0, grey.shape[0])) for _ in range(2)]
            d.line(p, fill=rng.choice([0, 0, 255]), width=rng.randint(2, 7))
        grey = np.array(im)
    return grey, name, cut


def turn_and_finish(grey, angle, cut, noise, rng):
    h0, w0 = grey.shape
    im = Image.fromarray(grey)
    if angle % 90 == 0:
        im = im.rotate(angle, expand=True)
    else:
        im = im.rotate(angle, resample=Image.BILINEAR, expand=True, fillcolor=255)
    page = np.array(im) < 128
    if cut is not None:
        # The picture ends inside the symbol: cut along the turned picture's column (or row,
        # when the bars lie) through the cut point, keeping the symbol's middle.
        h1, w1 = page.shape
        a = np.radians(angle)

        def turned(x, y):  # PIL turns anticlockwise about the centres
            dx, dy = x - w0 / 2.0, y - h0 / 2.0
            return (w1 / 2.0 + dx * np.cos(a) + dy * np.sin(a),
                    h1 / 2.0 - dx * np.sin(a) + dy * np.cos(a))
        at, mid_y, mid_x = cut
        cx, cy = turned(at, mid_y)
        sx, sy = turned(mid_x, mid_y)
        if abs(np.cos(a)) >= abs(np.sin(a)):
            c = int(round(cx))
            page = page[:, c:] if sx > cx else page[:, :c]
        else:
            c = int(round(cy))
            page = page[c:, :] if sy > cy else page[:c, :]
    if noise:
        page ^= np.random.default_rng(rng.randint(0, 2**31)).random(page.shape) < rng.uniform(0.005, 0.08)
    return page


def make_one(job):
    directory, index, name, seed = job
    rng = random.Random(seed)
    module = rng.choice([1.5, 2, 2, 3, 3, 4])
    base = os.path.join(directory, '%s_%05d' % (name, index))
    form, img, x0, x1 = draw_value(name, rng, module, base)
    grey, kind, cut = damage(img, x0, x1, module, rng)
    angle = rng.choice([0, 0, 90, 180, 270, rng.uniform(-12, 12), rng.uniform(0, 360)])
    if not isinstance(angle, int):
        angle = round(angle, 1)
    page = turn_and_finish(grey, angle, cut, kind == 'noise', rng)
    out = Image.fromarray(np.where(page, 0, 255).astype(np.uint8))
    out.convert('1').save(base + '.pbm')
    out.save(base + '.png')
    mask = sum(int(v.split('=')[0]) for v in form[1])
    return '%s\t%s\t%d\t%s/%gpx/%s\t%s' % (os.path.basename(base) + '.pbm', name, mask, kind,
                                           module, angle, '|'.join(form[1]))


def stripe_one(job):
    """The pictures of one symbol of the stripe sweep: their manifest lines."""
    directory, index, name, seed = job
    rng = random.Random(seed)
    module = (2, 3)[index % 2]
    angle = 180 if (index // 2) % 2 else 0
    base = os.path.join(directory, '%s_s%03d' % (name, index))
    form, img, x0, x1 = draw_value(name, rng, module, base)
    h, w = img.shape
    pad = 40
    clean = np.full((h + 2 * pad, w + 2 * pad), 255, np.uint8)
    clean[pad:pad + h, pad:pad + w] = np.where(img, 0, 255)
    x0, x1 = x0 + pad, x1 + pad
    mask = sum(int(v.split('=')[0]) for v in form[1])
    lines = []
    k = 0
    for width in (3, 8, 20):
        for colour in (0, 255):
            for at in range(x0 - 24, x1 + 1, 12):
                grey = clean.copy()
                grey[:, max(0, at):at + width] = colour
                page = turn_and_finish(grey, angle, None, False, rng)
                out = Image.fromarray(np.where(page, 0, 255).astype(np.uint8))
                path = '%s_%04d' % (base, k)
                out.convert('1').save(path + '.pbm')
                out.save(path + '.png')
                lines.append('%s\t%s\t%d\tstripe-%s-%dpx-at%d/%gpx/%d\t%s' % (
                    os.path.basename(path) + '.pbm', name, mask,
                    'black' if colour == 0 else 'white', width, at - x0, module, angle,
                    '|'.join(form[1])))
                k += 1
    return lines


def draw_all(directory, per, seed, worker, chunksize):
    """worker((DIR, K, NAME, SEED)) for PER symbols of every symbology, three at a time: the
    manifest lines they give (a line or a list of them each) in DIR/manifest.tsv."""
    os.makedirs(directory, exist_ok=True)
    names = sorted(BITS)
    jobs = [(directory, k, n, seed * 1000003 + i * 7919 + k)
            for i, n in enumerate(names) for k in range(per)]
    with multiprocessing.Pool(3) as pool:
        results = pool.map(worker, jobs, chunksize=chunksize)
    lines = [line for r in results for line in ([r] if isinstance(r, str) else r)]
    with open(os.path.join(directory, 'manifest.tsv'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


def stripes(directory, per, seed):
    draw_all(directory, per, seed, stripe_one, 1)


def make(directory, per, seed):
    draw_all(directory, per, seed, make_one, 16)


def corpus(directory):
    pages = collections.OrderedDict()  # page: [name, mask, typed values]
    for line in open(os.path.join(directory, 'manifest.tsv')):
        fields = line.split()
        if len(fields) < 4:
            continue
        page, name, bit, values = fields[0], fields[1], int(fields[2]), fields[3].split('|')
        if name in ('add5', 'add2'):
            typed = ['32768=%s' % values[0], '%d=%s' % (bit, values[1])]
            bit |= 32768
        else:
            typed = ['%d=%s' % (bit, v) for v in values]
        entry = pages.setdefault(page, [name, 0, []])
        if entry[0] != name:
            entry[0] = 'page'  # a page of several symbols
        entry[1] |= bit
        entry[2] += typed
    with open(os.path.join(directory, 'sweep_manifest.tsv'), 'w') as f:
        for page, (name, mask, typed) in pages.items():
            f.write('%s\t%s\t%d\tcorpus\t%s\n' % (page, name, mask, '|'.join(typed)))


SETTLED_SALTED = ['interleaved25', 'code39', 'code128', 'codabar', 'code93', 'ean13', 'itf14',
                  'bcdmatrix']
SETTLED_PAIRS = ['interleaved25', 'bcdmatrix', 'code128', 'code39', 'codabar', 'itf14']


def bars_only(img):
    rows, cols = np.flatnonzero(img.any(axis=1)), np.flatnonzero(img.any(axis=0))
    return img[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


def settled_one(job):
    """One page of the settled sweep (see the module's text): its manifest line."""
    directory, k, layout, lower, gap, module, salt, angle, seed = job
    rng = random.Random(seed)
    base = os.path.join(directory, 'settled_%04d' % k)
    salted = SETTLED_SALTED[k % len(SETTLED_SALTED)]
    form, img = draw_value(salted, rng, module, base)[:2]
    top = bars_only(img)
    values = list(form[1])
    q = int(round(12 * module))
    drawn = [draw_value(lower, rng, module, base)[:2] for _ in range(2 if layout == 'pair' else 1)]
    lowers = [bars_only(im) for _, im in drawn]
    if layout == 'pair':
        b, c = lowers
        g = int(round(gap * module))
        w = max(top.shape[1], b.shape[1] + g + c.shape[1]) + 2 * q
        page = np.zeros((top.shape[0] + max(b.shape[0], c.shape[0]) + 4 * q, w), bool)
        y = top.shape[0] + 3 * q
        page[y:y + b.shape[0], q:q + b.shape[1]] = b
        x = q + b.shape[1] + g
        page[y:y + c.shape[0], x:x + c.shape[1]] = c
        name = 'pair-%s-%gX' % (lower, gap)
    else:
        b = lowers[0]
        w = max(top.shape[1] + 2 * q, b.shape[1] + q + int(gap))
        page = np.zeros((top.shape[0] + b.shape[0] + 4 * q, w), bool)
        y = top.shape[0] + 3 * q
        x = w - int(gap) - b.shape[1]
        page[y:y + b.shape[0], x:x + b.shape[1]] = b
        name = 'edge-%s' % lower
    page[q:q + top.shape[0], q:q + top.shape[1]] = top
    for f, _ in drawn:
        values += f[1]
    band = np.zeros(page.shape, bool)
    band[:top.shape[0] + 2 * q, :] = True
    page ^= band & (np.random.default_rng(seed).random(page.shape) < salt)
    if angle == 180:
        page = page[::-1, ::-1]
    out = Image.fromarray(np.where(page, 0, 255).astype(np.uint8))
    out.convert('1').save(base + '.pbm')
    out.save(base + '.png')
    mask = 0
    for v in values:
        mask |= int(v.split('=')[0])
    return '%s\t%s\t%d\tsalted-%s/%gpx/salt%g/%d\t%s' % (
        os.path.basename(base) + '.pbm', name, mask, salted, module, salt, angle, '|'.join(values))


def settled(directory, seed):
    os.makedirs(directory, exist_ok=True)
    jobs = []
    for gap in (3, 4, 5, 6, 7, 8, 9, 9.5, 10):
        for lower in SETTLED_PAIRS:
            for module in (2, 3, 4):
                for angle in (0, 180):
                    jobs.append(('pair', lower, gap, module, angle))
    for lower in sorted(BITS):
        if lower in ('ean13add5', 'ean13add2'):
            continue
        for edge in (0, 1, 2):
            for module in (2, 3, 4):
                for angle in (0, 180):
                    jobs.append(('edge', lower, edge, module, angle))
    jobs = [(directory, k, layout, lower, gap, module, (0.04, 0.06, 0.08)[k % 3], angle,
             seed * 1000003 + k) for k, (layout, lower, gap, module, angle) in enumerate(jobs)]
    with multiprocessing.Pool(3) as pool:
        lines = pool.map(settled_one, jobs, chunksize=8)
    with open(os.path.join(directory, 'manifest.tsv'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


def manifest_of(directory):
    path = os.path.join(directory, 'sweep_manifest.tsv')
    if not os.path.exists(path):
        path = os.path.join(directory, 'manifest.tsv')
    rows = []
    for line in open(path):
        f = line.rstrip('\n').split('\t')
        if len(f) >= 5:
            rows.append(f)
    return rows


def scan(libdir, directory, out, jobs):
    host = os.path.join('/tmp', 'linear_sweep_host_%d' % os.getpid())
    subprocess.run(['c++', '-O2', '-o', host, os.path.join(HERE, 'linear_sweep_host.cpp'), '-ldl'],
                   check=True)
    rows = manifest_of(directory)
    lists = []
    for j in range(jobs):
        path = '%s.list%d' % (out, j)
        with open(path, 'w') as f:
            for r in rows[j::jobs]:
                f.write('%s %s\n' % (os.path.join(directory, r[0]), r[2]))
        lists.append(path)
    procs = [subprocess.Popen([host, libdir, l], stdout=open(l + '.out', 'w')) for l in lists]
    for p in procs:
        p.wait()
    with open(out, 'w') as f:
        for l in lists:
            f.write(open(l + '.out').read())
            os.remove(l + '.out')
            os.remove(l)
    os.remove(host)


def unescape(v):
    out, i = bytearray(), 0
    b = v.encode()
    while i < len(b):
        if b[i:i + 2] == b'\\x':
            out.append(int(b[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(b[i])
            i += 1
    return out.decode('latin-1')


def read_scan(path):
    scans = {}
    for line in open(path):
        f = line.rstrip('\n').split('\t')
        reads = []
        for r in f[3:]:
            t, c, v = r.split(':', 2)
            reads.append((int(t), int(c), unescape(v)))
        scans[(os.path.basename(f[0]), f[1])] = reads
    return scans


PEER_CACHE = {}


def peer_values(png):
    if png in PEER_CACHE:
        return PEER_CACHE[png]
    values = set()
    z = subprocess.run(['zbarimg', '-q', '--raw', png], capture_output=True, text=True,
                       errors='replace')
    values.update(l for l in z.stdout.splitlines() if l)
    x = subprocess.run(['ZXingReader', '-1', png], capture_output=True, text=True,
                       errors='replace')
    for l in x.stdout.splitlines():
        # "FILE FORMAT TEXT": the text is the rest after the second space-separated field
        parts = l.split(' ', 2)
        if len(parts) == 3:
            values.add(parts[2].strip('"'))
    PEER_CACHE[png] = values
    return values


def classify(row, reads, first=False):
    expected = set()
    typed = re.split(r'\|(?=\d+=)', row[4])
    for tv in typed:
        t, v = tv.split('=', 1)
        expected.add((int(t), v))
    counted = expected
    if first:
        t, v = typed[0].split('=', 1)
        counted = {(int(t), v)}
    right = any((t, v) in counted for t, _, v in reads)
    wrong = [(t, c, v) for t, c, v in reads if (t, v) not in expected]
    return right, wrong


def tally(directory, outs, peers, first=False):
    rows = manifest_of(directory)
    scans = [read_scan(o) for o in outs]
    settings = ['all0', 'all1', 'own0', 'own1']
    table = collections.defaultdict(lambda: [[0, 0, 0, 0, 0] for _ in outs])
    lost, new_wrong, wrong_lines = [], [], []
    for row in rows:
        for s in settings:
            results = []
            for k, sc in enumerate(scans):
                reads = sc.get((row[0], s))
                if reads is None:
                    continue
                right, wrong = classify(row, reads, first)
                cell = table[(row[1], s)][k]
                cell[0] += 1
                cell[1] += right
                cell[2] += len(wrong)
                cell[3] += sum(1 for w in wrong if w[1])
                cell[4] += not reads
                results.append((right, wrong))
                if k == len(outs) - 1:
                    for t, c, v in wrong:
                        tag = ''
                        if peers:
                            png = os.path.join(directory, row[0][:-4] + '.png')
                            tag = ' peer' if v in peer_values(png) else ' nopeer'
                        wrong_lines.append('%s %s %s wrong %d:%d:%r (holds %s)%s' % (
                            row[0], row[3], s, t, c, v, row[4], tag))
            if len(results) == 2 and results[0][0] and not results[1][0]:
                lost.append('%s %s %s lost (holds %s)' % (row[0], row[3], s, row[4]))
            if len(results) == 2:
                before = set((t, v) for t, _, v in results[0][1])
                for t, c, v in results[1][1]:
                    if (t, v) not in before:
                        new_wrong.append('%s %s %s new wrong %d:%d:%r (holds %s)' % (
                            row[0], row[3], s, t, c, v, row[4]))
    header = 'symbology setting: pictures right wrong(verified) none'
    print(header + ('   ->   after' if len(outs) == 2 else ''))
    totals = collections.defaultdict(lambda: [[0] * 5 for _ in outs])
    for (name, s) in sorted(table):
        cells = table[(name, s)]
        for k, c in enumerate(cells):
            for i in range(5):
                totals[s][k][i] += c[i]
        print('%-14s %s: ' % (name, s) + '   ->   '.join(
            '%4d %4d %4d(%d) %4d' % tuple(c) for c in cells))
    for s in settings:
        print('%-14s %s: ' % ('TOTAL', s) + '   ->   '.join(
            '%4d %4d %4d(%d) %4d' % tuple(c) for c in totals[s]))
    print('\n'.join(lost))
    print('\n'.join(new_wrong))
    print('\n'.join(wrong_lines))


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'make':
        make(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 400,
             int(sys.argv[4]) if len(sys.argv) > 4 else 96)
    elif command == 'stripes':
        stripes(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 3,
                int(sys.argv[4]) if len(sys.argv) > 4 else 105)
    elif command == 'scan':
        scan(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 3)
    elif command == 'corpus':
        corpus(sys.argv[2])
    elif command == 'settled':
        settled(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 118)
    elif command == 'tally':
        args = [a for a in sys.argv[3:] if a not in ('--peers', '--first')]
        tally(sys.argv[2], args, '--peers' in sys.argv, '--first' in sys.argv)
    else:
        sys.exit(__doc__)
