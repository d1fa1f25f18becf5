#!/usr/bin/python3
"""Pages of linear barcodes for the scan tests and the scan benchmark.

Fifteen symbologies come from zint; Inverted 2 of 5 and BCD Matrix, which zint does not make,
are drawn from their published bar patterns. ImageMagick rotates and blurs, numpy adds salt
and pepper noise. Rotations are reading directions in degrees, anticlockwise (90: the bars
are read from the bottom of the page upwards).

linear_corpus.py symbols
    The symbology table: NAME TYPE_BIT VALUES (values separated by '|': a symbol with an
    add-on reads as two results).

linear_corpus.py sheet BASE ROTATION[,ROTATION...] MODULE NOISE NAME[,NAME...]
    The named symbols stacked on one white page, MODULE pixels per module, with NOISE
    (clean, salt, blur), once per rotation: BASE_ROT.pbm and .png, and BASE_ROT_K.png a crop
    around symbol K. Prints one line per page and symbol: ROT NAME TYPE_BIT VALUES and the
    corners of its bar area on the page (x1 y1 ... x4 y4: the symbol's own top-left,
    top-right, bottom-right and bottom-left corners).

linear_corpus.py a4 OUT.pbm COUNT SEED
    A 300-dpi A4 page holding COUNT barcodes (symbologies in table order from Code 128 on,
    rotations 0, 180, 90 and 270 in turn, two a row) between lines of text. Prints one line per barcode as above
    (rotation 0).

linear_corpus.py patches OUT.pbm DPI
    A white A4 page at DPI holding the six patch-code types turned by 90 degrees (top right),
    lines of text and two linear barcodes (zint Code 128 and Interleaved 2 of 5, top left)
    and the six types upright (vertical bars, below); OUT_clean.pbm is the same page without
    the patches. Modules are DPI / 25 pixels, bars 1 inch (turned) and 1.6 inches (upright)
    long. The patches lie on the scan grid of the
    patch search (their first line and column multiples of 7, their length 5k + 1 pixels), so
    the corners the search reports are the patches' own. Prints one line per patch in the
    order the searches find them: TYPE and the corners in the search's order (upright:
    top-left, top-right, bottom-right, bottom-left; turned: bottom-left, top-left, top-right,
    bottom-right).

linear_corpus.py corpus DIR
    The benchmark corpus: every symbology x rotation (0, 7, -7, 90, 180, 270) x module (2,
    3, 4) x noise (clean, salt, blur) as DIR/NAME_MODULE_NOISE_ROT.pbm (the symbol cut out of
    a turned sheet with its quiet zones), and A4 pages with 1 and 10 barcodes a4_1.pbm and
    a4_10.pbm; DIR/manifest.tsv lists FILE NAME TYPE_BIT VALUES (one line per symbol).
"""
import math
import os
import subprocess
import sys

import numpy as np
from PIL import Image

CONVERT = 'convert-im6.q16'
WRITE_PNG = False  # a PNG copy of every page (for readers that take no PBM)

# name, type bit, zint arguments (None: drawn here), values read from the symbol.
SYMBOLOGIES = [
    ('industrial25', 1, '-b 7 -d 1234567', ['1234567']),
    ('inverted25', 2, None, ['1234565']),
    ('interleaved25', 4, '-b 3 -d 1234567890', ['1234567890']),
    ('iata25', 8, '-b 4 -d 1234567', ['1234567']),
    ('matrix25', 16, '-b 2 -d 1234567', ['1234567']),
    ('code39', 32, '-b 8 -d CODE39', ['CODE39']),
    ('codabar', 64, '-b 18 -d A123456B', ['123456']),
    ('bcdmatrix', 128, None, ['12348']),
    ('datalogic25', 256, '-b 6 -d 1234567', ['1234567']),
    ('code128', 4096, "-b 20 -d 'Code128-test'", ['Code128-test']),
    ('code93', 16384, '-b 25 --vers=1 -d CODE93', ['CODE93PV']),
    ('ean13', 32768, '-b 13 -d 590123412345', ['5901234123457']),
    ('upca', 65536, '-b 34 -d 01234567890', ['012345678905']),
    ('ean8', 131072, '-b 13 -d 1234567', ['12345670']),
    ('upce', 262144, '-b 37 -d 0123457', ['01234572']),
    ('add5', 524288, "-b 13 -d '590123412345+12345'", ['5901234123457', '12345']),
    ('add2', 1048576, "-b 13 -d '590123412345+12'", ['5901234123457', '12']),
]
BY_NAME = {s[0]: s for s in SYMBOLOGIES}

# 2 of 5 digits as narrow (1) / wide (2) elements, and BCD Matrix digits (bar, space, bar,
# space), as published.
TWO_OF_FIVE = ['11221', '21112', '12112', '22111', '11212', '21211', '12211', '11122',
               '21121', '12121']
BCD = ['1122', '2111', '1211', '2211', '1121', '2121', '1221', '1112', '2112', '1212']


def drawn_widths(name, digits):
    """Element widths in modules (wide = 3), first a bar."""
    if name == 'inverted25':
        w = [1, 2, 1, 2, 1, 1, 1]
        for d in digits:  # a digit group starts with a space; the spaces carry the digit
            for e in TWO_OF_FIVE[int(d)]:
                w += [int(e), 1]
        w += [2, 1, 1, 1, 2, 1]
    else:
        w = [1, 1, 2, 2, 1, 1]
        for d in digits:
            w += [int(e) for e in BCD[int(d)]]
        w += [1, 1, 2, 2, 1]
    return [3 if v == 2 else 1 for v in w]


def draw_symbol(name, module, base):
    """The symbol as a boolean array (True black) with quiet zones."""
    _, _, args, values = BY_NAME[name]
    if args is not None:
        subprocess.run('zint %s --scale=%s --notext --whitesp=12 --vwhitesp=6 -o %s.png'
                       % (args, module / 2.0, base), shell=True, check=True,
                       capture_output=True)
        return np.array(Image.open(base + '.png').convert('L')) < 128
    widths = drawn_widths(name, values[0])
    quiet = 12 * module
    height = 50 * module
    img = np.zeros((height + 2 * 6 * module, sum(widths) * module + 2 * quiet), dtype=bool)
    x = quiet
    for k, w in enumerate(widths):
        if k % 2 == 0:
            img[6 * module:6 * module + height, x:x + w * module] = True
        x += w * module
    return img


def bar_area(img, module):
    """Left, right, top, bottom of the rows holding every transition of the symbol (of its
    main part when an add-on follows it)."""
    cols = np.flatnonzero(img.any(axis=0))
    gaps = np.flatnonzero(np.diff(cols) > 6 * module)  # the space before an add-on
    if gaps.size:
        img = img[:, :cols[gaps[0]] + 1]
    transitions = [np.count_nonzero(r[1:] != r[:-1]) for r in img]
    full = max(transitions)
    ys = [y for y, t in enumerate(transitions) if t >= full - 2]
    cols = np.flatnonzero(img[ys[0]])
    return cols[0], cols[-1], ys[0], ys[-1]


def finish(sheet, rotation, noise, out, seed):
    """Rotates (ImageMagick; quarter turns without blur by numpy, which is exact and the
    same), adds noise and writes the 1-bit page; returns the mapping of unrotated sheet
    points to page points."""
    h0, w0 = sheet.shape
    if rotation % 90 == 0 and noise != 'blur':
        page = np.rot90(sheet, k=(rotation // 90) % 4).copy()
    else:
        tmp = out + '.sheet.png'
        Image.fromarray(np.where(sheet, 0, 255).astype(np.uint8)).save(tmp)
        command = [CONVERT, tmp, '-background', 'white']
        if rotation % 360 != 0:
            command += ['-rotate', str(-rotation)]
        if noise == 'blur':
            command += ['-blur', '0x1.0']
        command += ['-threshold', '50%', out + '.pgm']
        subprocess.run(command, check=True)
        page = np.array(Image.open(out + '.pgm')) < 128
        os.remove(tmp)
        os.remove(out + '.pgm')
    if noise == 'salt':
        rng = np.random.default_rng(seed)
        page ^= rng.random(page.shape) < 0.01
    Image.fromarray(np.where(page, 0, 255).astype(np.uint8)).convert('1').save(out)
    if WRITE_PNG:
        Image.fromarray(np.where(page, 0, 255).astype(np.uint8)).save(out[:-4] + '.png')
    h1, w1 = page.shape
    t = math.radians(-rotation)

    def rotate(x, y):  # pixel edges about the image centres, clockwise by -rotation
        dx, dy = x - w0 / 2, y - h0 / 2
        return (w1 / 2 + dx * math.cos(t) - dy * math.sin(t) - 0.5,
                h1 / 2 + dx * math.sin(t) + dy * math.cos(t) - 0.5)
    return rotate


def describe(name, corners):
    _, bit, _, values = BY_NAME[name]
    return '%s %d %s %s' % (name, bit, '|'.join(values),
                            ' '.join('%.1f %.1f' % c for c in corners))


def sheet(base, rotations, module, noise, names, crops=False, margin=40):
    """One page per rotation, BASE_ROT.pbm (and BASE_ROT_K.png crops around symbol K)."""
    drawn = [draw_symbol(n, module, '%s_sym%d' % (base, k)) for k, n in enumerate(names)]
    w0 = max(img.shape[1] for img in drawn) + 2 * margin
    h0 = sum(img.shape[0] for img in drawn) + margin * (len(drawn) + 1)
    page = np.zeros((h0, w0), dtype=bool)
    areas = []
    top = margin
    for img in drawn:
        h, w = img.shape
        page[top:top + h, margin:margin + w] = img
        x0, x1, y0, y1 = bar_area(img, module)
        areas.append((margin + x0, margin + x1 + 1, top + y0, top + y1 + 1, margin, margin + w,
                      top, top + h))
        top += h + margin
    lines = []
    for rotation in rotations:
        out = '%s_%d.pbm' % (base, rotation)
        rotate = finish(page, rotation, noise, out, int(module * 1000 + rotation % 360))
        if crops:
            full = Image.open(out).convert('L')
            w1, h1 = full.size
        for k, (name, a) in enumerate(zip(names, areas)):
            x0, x1, y0, y1 = a[:4]
            corners = [rotate(x0, y0), rotate(x1, y0), rotate(x1, y1), rotate(x0, y1)]
            lines.append('%d %s' % (rotation, describe(name, corners)))
            if crops:
                outline = [rotate(a[4], a[6]), rotate(a[5], a[6]), rotate(a[5], a[7]),
                           rotate(a[4], a[7])]
                xs = [c[0] for c in outline]
                ys = [c[1] for c in outline]
                box = (max(0, int(min(xs)) - 10), max(0, int(min(ys)) - 10),
                       min(w1, int(max(xs)) + 10), min(h1, int(max(ys)) + 10))
                full.crop(box).save('%s_%d_%d.png' % (base, rotation, k))
    return lines


def a4(out, count, seed):
    """A4 at 300 dpi: barcodes in a grid between text lines."""
    from PIL import ImageDraw, ImageFont
    w0, h0 = 2480, 3508
    page = Image.new('L', (w0, h0), 255)
    d = ImageDraw.Draw(page)
    try:
        font = ImageFont.truetype('DejaVuSans.ttf', 36)
    except OSError:
        font = ImageFont.load_default()
    rng = np.random.default_rng(seed)
    words = ['invoice', 'total', 'amount', 'delivery', 'reference', 'customer', 'order',
             'quantity', 'price', 'date', 'page', 'signature', 'account', 'number']
    for y in range(150, h0 - 150, 60):
        line = ' '.join(rng.choice(words, 12))
        d.text((150, y), line, fill=0, font=font)
    pixels = np.array(page) < 128
    # From Code 128 on in table order (a single barcode is one every reader reads).
    names = [SYMBOLOGIES[(k + 9) % len(SYMBOLOGIES)][0] for k in range(count)]
    rotations = [(0, 180, 90, 270)[k % 4] for k in range(count)]
    lines = []
    cell_w, cell_h = w0 // 2, h0 // 5
    for k, (name, rotation) in enumerate(zip(names, rotations)):
        img = draw_symbol(name, 3, '%s_sym%d' % (out, k))
        img = np.rot90(img, rotation // 90)
        h, w = img.shape
        cx = (k % 2) * cell_w + cell_w // 2
        cy = (k // 2) * cell_h + cell_h // 2 if count > 1 else h0 // 2
        x, y = cx - w // 2, cy - h // 2
        pixels[y:y + h, x:x + w] = img
        # Corners of the bar area in the symbol's own frame, mapped through np.rot90.
        upright = draw_symbol(name, 3, '%s_sym%d' % (out, k))
        x0, x1, y0, y1 = bar_area(upright, 3)
        hu, wu = upright.shape
        box = [(x0, y0), (x1 + 1, y0), (x1 + 1, y1 + 1), (x0, y1 + 1)]
        corners = []
        for px, py in box:
            width = wu
            for _ in range(rotation // 90):  # np.rot90: anticlockwise
                px, py, width = py, width - px, (hu if width == wu else wu)
            corners.append((x + px - 0.5, y + py - 0.5))
        lines.append('0 ' + describe(name, corners))
    Image.fromarray(np.where(pixels, 0, 255).astype(np.uint8)).convert('1').save(out)
    if WRITE_PNG:
        Image.fromarray(np.where(pixels, 0, 255).astype(np.uint8)).save(out[:-4] + '.png')
    return lines


# Patch-code types and their module widths (bar, space, ..., bar; 5 wide, 2 narrow).
PATCH_WIDTHS = {1: '5252222', 2: '5222225', 4: '5222522', 8: '2252522', 16: '2252225',
                32: '2222525'}
# Patches sharing scan lines, 10 modules apart: a patch ending in a narrow bar may stand
# before one starting with a narrow bar; otherwise (or closer) the search's test for regular
# bars takes the pair for part of a linear barcode. Type 2 (wide at both ends) stands alone.
PATCH_GROUPS = [(1, 8, 32), (4, 16), (2,)]


def patches(out, dpi):
    """Top right: the turned patches (the columns below them stay white); top left: text
    and the barcodes; below: the upright patches (the rows right of them stay white)."""
    from PIL import ImageDraw, ImageFont
    w0, h0 = int(8.27 * dpi), int(11.69 * dpi)
    m = round(dpi / 25)
    length = 20 * m
    gap = 10 * m
    margin = dpi // 2
    grid = lambda v: (v + 6) // 7 * 7
    page = np.zeros((h0, w0), dtype=bool)
    lines = []
    # Turned patches: one band of columns per group, first columns on the scan grid, read
    # downwards; bars 1 inch long.
    turned_long = dpi + 1
    band = grid(turned_long + gap)
    side = 10 * m  # between the upright patches of a band
    # Right of the upright patches' columns (which lie further down).
    turned_left = grid(margin + 3 * length + 2 * side + gap)
    turned_bottom = 0
    for g, group in enumerate(PATCH_GROUPS):
        x = turned_left + g * band
        top = margin
        for kind in group:
            t = top
            for j, c in enumerate(PATCH_WIDTHS[kind]):
                if j % 2 == 0:
                    page[t:t + int(c) * m, x:x + turned_long] = True
                t += int(c) * m
            bottom, right = top + length - 1, x + turned_long - 1
            lines.append((kind, x, bottom, x, top, right, top, right, bottom))
            top += length + gap
            turned_bottom = max(turned_bottom, bottom)
    # Upright patches below: one band of rows per group, first rows on the scan grid; bars
    # 1.6 inches long.
    upright_long = (8 * dpi) // 5 + 1
    y = grid(turned_bottom + 2 * gap)
    upright = []
    for group in PATCH_GROUPS:
        x = margin
        for kind in group:
            left = x
            for j, c in enumerate(PATCH_WIDTHS[kind]):
                if j % 2 == 0:
                    page[y:y + upright_long, x:x + int(c) * m] = True
                x += int(c) * m
            x += side
            right, bottom = left + length - 1, y + upright_long - 1
            upright.append((kind, left, y, right, y, right, bottom, left, bottom))
        y = grid(y + upright_long + gap)
    lines = upright + lines  # the horizontal search comes first
    # Text and two linear barcodes at the top left.
    clean = np.zeros_like(page)
    im = Image.new('L', (w0, h0), 255)
    d = ImageDraw.Draw(im)
    try:
        font = ImageFont.truetype('DejaVuSans.ttf', dpi // 8)
    except OSError:
        font = ImageFont.load_default()
    words = ['batch', 'separator', 'sheet', 'scan', 'document', 'page', 'folder', 'index']
    rng = np.random.default_rng(dpi)
    ty = margin
    for _ in range(4):
        d.text((margin, ty), ' '.join(rng.choice(words, 3)), fill=0, font=font)
        ty += dpi // 4
    clean |= np.array(im) < 128
    by = ty + dpi // 8
    for k, args in enumerate(("-b 20 -d 'Patch-page'", '-b 3 --vers=1 -d 123456789')):
        img = draw_symbol_args(args, 3, '%s_sym%d' % (out, k))
        h, w = img.shape
        clean[by:by + h, margin:margin + w] = img
        by += h + dpi // 8
    page |= clean
    for path, pixels in ((out, page), (out[:-4] + '_clean.pbm', clean)):
        Image.fromarray(np.where(pixels, 0, 255).astype(np.uint8)).convert('1').save(path)
    return ['%d %d %d %d %d %d %d %d %d' % line for line in lines]


def draw_symbol_args(args, module, base):
    subprocess.run('zint %s --scale=%s --notext --whitesp=12 --vwhitesp=6 --height=60 -o %s.png'
                   % (args, module / 2.0, base), shell=True, check=True, capture_output=True)
    return np.array(Image.open(base + '.png').convert('L')) < 128


def corpus(directory):
    """Each (module, noise) draws every symbol once on a sheet per rotation; the symbols are
    cut out of the turned sheet (with their quiet zones) as pages of their own."""
    os.makedirs(directory, exist_ok=True)
    manifest = []
    names = [s[0] for s in SYMBOLOGIES]
    for module in (2, 3, 4):
        for noise in ('clean', 'salt', 'blur'):
            base = os.path.join(directory, 'sheet_%d_%s' % (module, noise))
            rotations = (0, 7, -7, 90, 180, 270)
            # Wide margins: a turned symbol's crop holds nothing of its neighbours.
            lines = sheet(base, rotations, module, noise, names, crops=True, margin=100)
            for line in lines:
                fields = line.split()
                rotation, name = int(fields[0]), fields[1]
                k = names.index(name)
                page = '%s_%d_%s_%d.pbm' % (name, module, noise, rotation)
                crop = '%s_%d_%d.png' % (base, rotation, k)
                Image.open(crop).convert('1').save(os.path.join(directory, page))
                os.remove(crop)
                manifest.append('%s %s' % (page, ' '.join(fields[1:4])))
            for rotation in rotations:
                for ext in ('.pbm', '.png'):
                    path = '%s_%d%s' % (base, rotation, ext)
                    if os.path.exists(path):
                        os.remove(path)
            cleanup_symbol_files(base)
    for count in (1, 10):
        base = 'a4_%d' % count
        for line in a4(os.path.join(directory, base + '.pbm'), count, count):
            manifest.append('%s %s' % (base + '.pbm', ' '.join(line.split()[1:4])))
    with open(os.path.join(directory, 'manifest.tsv'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')


def cleanup_symbol_files(out):
    folder = os.path.dirname(out) or '.'
    prefix = os.path.basename(out) + '_'
    for f in os.listdir(folder):
        if f.startswith(prefix + 'sym') and f.endswith('.png'):
            os.remove(os.path.join(folder, f))


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'symbols':
        for name, bit, _, values in SYMBOLOGIES:
            print(name, bit, '|'.join(values))
    elif command == 'sheet':
        base = sys.argv[2]
        WRITE_PNG = True
        print('\n'.join(sheet(base, [int(r) for r in sys.argv[3].split(',')], int(sys.argv[4]),
                              sys.argv[5], sys.argv[6].split(','), crops=True)))
        cleanup_symbol_files(base)
    elif command == 'a4':
        out = sys.argv[2]
        WRITE_PNG = True
        print('\n'.join(a4(out, int(sys.argv[3]), int(sys.argv[4]))))
        cleanup_symbol_files(out)
    elif command == 'patches':
        out = sys.argv[2]
        print('\n'.join(patches(out, int(sys.argv[3]))))
        cleanup_symbol_files(out)
    elif command == 'corpus':
        corpus(sys.argv[2])
    else:
        sys.exit('unknown command ' + command)
