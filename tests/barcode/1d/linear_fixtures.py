#!/usr/bin/python3
"""Fixtures of the linear reader tests.

linear_fixtures.py page ANGLE BASE SCALE ZINT_ARGS [SCALE ZINT_ARGS ...]
    zint draws each symbol (no text, quiet zones); they are stacked on one white page,
    which ImageMagick rotates by ANGLE degrees (clockwise, white background) and thresholds:
    BASE.pbm, and BASE_K.png a crop around symbol K. Prints one line per symbol: the
    corners of its bar area on the page (top-left, top-right, bottom-right, bottom-left:
    the rows holding every transition, from the first bar to the last), computed from the
    unrotated symbol with numpy, then its mean bar and space widths.

linear_fixtures.py rects JOBS
    Each line of JOBS is WIDTH HEIGHT OUT.pbm LEFT,TOP,RIGHT,BOTTOM ...: PIL draws the black
    rectangles (inclusive bounds) on a white page and writes it to OUT.pbm.

linear_fixtures.py rows ZINT_ARGS SCALE BASE
    zint draws the symbol; prints the runs of each bar row, one row a line (from the first
    black pixel to the last).

linear_fixtures.py damaged BASE ZINT_ARGS SCALE ANGLE KIND [PARAMS]
    zint draws the symbol with its text and quiet zones on a white margin of 40 pixels; PIL
    turns it by ANGLE degrees anticlockwise (bilinear, the page grown to hold it) and it is
    cut at grey 128. KIND "shift Y:H:DX[,Y:H:DX...]" moves rows Y to Y + H - 1 of the turned
    page by DX pixels (wrapping round), "band AXIS POS WIDTH COLOUR" paints columns (AXIS x)
    or rows (AXIS y) POS to POS + WIDTH - 1 black or white, "none" leaves it as it is.
    Writes BASE.pbm and BASE.png.

linear_fixtures.py ends BASE ZINT_ARGS SCALE OFFSET[,OFFSET...]
    zint draws the symbol (no text, quiet zones) on a white margin of 40 pixels; for each
    end (left, right), each way of losing it (cover: white from the offset outwards, ink:
    black over the middle third of the bars' height from the offset outwards, cut: the
    picture ends at the offset) and each OFFSET (modules in from the end's outer bar)
    writes BASE_K.pbm and prints one line "K END HOW OFFSET".

linear_fixtures.py stops BASE ZINT_ARGS SCALE
    zint draws a Code 128 (no text, quiet zones of 12 modules) on a white margin of 40
    pixels; its stop (2, 3, 3, 1, 1, 1, 2 modules, found from the symbol's right end) is
    damaged by a full-height stripe in each of these ways: "fill" (black over the last
    space), "fill-on" (black over the last space and the final bar, on 3 modules into the
    quiet zone), "erase" (white over the bar of one module), "erase-final" (white over the
    final bar), "widen" (black from the final bar 5 modules into the quiet zone). Writes
    BASE_K.pbm and prints one line "K HOW".

linear_fixtures.py gaps BASE ZINT_ARGS SCALE WIDTH[,WIDTH...] STEP [MAXGAP]
    zint draws the symbol (no text, quiet zones) on a white margin of 40 pixels; a
    full-height white stripe of each WIDTH (modules) is put at every STEP modules from the
    first bar on, up to the last. The gap it leaves is the stripe with the spaces beside it;
    pictures whose gap is MAXGAP modules or more are left out. Writes BASE_K.pbm and prints
    one line "K WIDTH AT GAP" (modules).

linear_fixtures.py neighbours BASE SEED MODULE,... ANGLE,... KIND,... DIGITS,... [LOW HIGH]
    An Interleaved 2 of 5 of random digits beside a neighbour that starts GAP pixels from
    its outer bar, for every gap of LOW to HIGH modules (default 9 to 13) in pixel steps, and
    every MODULE, ANGLE and KIND: the symbols' module patterns come from zint (--dump), drawn
    here at MODULE pixels a module (edges rounded to whole pixels) and 40 modules high. KIND
    is the neighbour: "i25" (another Interleaved 2 of 5), "code128", "code39", "codabar"
    (zint symbols of random values, as tall), "rule" (a line of one module across the whole
    picture) or "edge" (the picture ends GAP pixels from both outer bars). The neighbour
    stands after the symbol in one picture of two, before it in the other; the digits count
    cycles through DIGITS. The picture (white margins of 20 modules, but where the edge is
    the neighbour) is turned by ANGLE degrees anticlockwise (PIL, bilinear, cut at grey 128)
    and written to BASE_K.pbm, the same without the neighbour (white margins all round) to
    BASE_K_alone.pbm. Prints one line a picture: "K MODULE ANGLE KIND GAP_PIXELS VALUE
    NEIGHBOUR_TYPE NEIGHBOUR_VALUE", the neighbour's value as this reader gives it ("-" for
    none).
"""
import math
import subprocess
import sys

import numpy as np
from PIL import Image


def draw(args, scale, base):
    subprocess.run('zint %s --scale=%s --notext --whitesp=12 --vwhitesp=6 -o %s.png'
                   % (args, scale, base), shell=True, check=True, capture_output=True)
    return np.array(Image.open(base + '.png').convert('L')) < 128


def runs_of(row):
    edges = np.flatnonzero(row[1:] != row[:-1]) + 1
    return np.diff(np.concatenate(([0], edges, [row.size])))


def page(angle, base, symbols):
    drawn = [draw(args, scale, '%s_%d' % (base, k)) for k, (scale, args) in enumerate(symbols)]
    margin = 40
    w0 = max(img.shape[1] for img in drawn) + 2 * margin
    h0 = sum(img.shape[0] for img in drawn) + margin * (len(drawn) + 1)
    sheet = np.zeros((h0, w0), dtype=bool)
    areas = []
    top = margin
    for img in drawn:
        h, w = img.shape
        sheet[top:top + h, margin:margin + w] = img
        transitions = [np.count_nonzero(r[1:] != r[:-1]) for r in img]
        full = max(transitions)
        ys = [y for y, t in enumerate(transitions) if t == full]
        cols = np.flatnonzero(img[ys[0]])
        runs = runs_of(img[ys[0], cols[0]:cols[-1] + 1])
        areas.append((margin + cols[0], margin + cols[-1], top + ys[0], top + ys[-1],
                      runs[0::2].mean(), runs[1::2].mean()))
        top += h + margin
    Image.fromarray(np.where(sheet, 0, 255).astype(np.uint8)).save(base + '_sheet.png')
    subprocess.run(['convert-im6.q16', base + '_sheet.png', '-background', 'white', '-rotate',
                    str(angle), '-threshold', '50%', base + '.pbm'], check=True)
    rotated_page = Image.open(base + '.pbm').convert('L')
    w1, h1 = rotated_page.size
    t = math.radians(angle)

    def rotate(x, y):  # pixel centres about the image centres
        dx, dy = x + 0.5 - w0 / 2, y + 0.5 - h0 / 2
        return (w1 / 2 + dx * math.cos(t) - dy * math.sin(t) - 0.5,
                h1 / 2 + dx * math.sin(t) + dy * math.cos(t) - 0.5)

    for k, (x0, x1, y0, y1, black, white) in enumerate(areas):
        corners = [rotate(x0, y0), rotate(x1, y0), rotate(x1, y1), rotate(x0, y1)]
        xs = [c[0] for c in corners]
        ys = [c[1] for c in corners]
        box = (max(0, int(min(xs)) - 30), max(0, int(min(ys)) - 30),
               min(w1, int(max(xs)) + 30), min(h1, int(max(ys)) + 30))
        rotated_page.crop(box).save('%s_%d.png' % (base, k))
        print(' '.join('%.2f %.2f' % c for c in corners), '%.3f %.3f' % (black, white))


def rects(jobs):
    from PIL import ImageDraw
    for line in open(jobs):
        fields = line.split()
        if not fields:
            continue
        im = Image.new('1', (int(fields[0]), int(fields[1])), 1)
        d = ImageDraw.Draw(im)
        for b in fields[3:]:
            d.rectangle([int(v) for v in b.split(',')], fill=0)
        im.save(fields[2])


def rows(args, scale, base):
    img = draw(args, scale, base)
    for r in img:
        cols = np.flatnonzero(r)
        if cols.size:
            print(' '.join(str(v) for v in runs_of(r[cols[0]:cols[-1] + 1])))


def damaged(base, args, scale, angle, kind, params):
    subprocess.run('zint %s --scale=%s --whitesp=12 --vwhitesp=6 -o %s_z.png'
                   % (args, scale, base), shell=True, check=True, capture_output=True)
    img = Image.open(base + '_z.png').convert('L')
    pad = 40
    sheet = Image.new('L', (img.width + 2 * pad, img.height + 2 * pad), 255)
    sheet.paste(img, (pad, pad))
    turned = sheet.rotate(float(angle), resample=Image.BILINEAR, expand=True, fillcolor=255)
    page = np.array(turned) < 128
    if kind == 'shift':
        for item in params[0].split(','):
            y, h, dx = (int(v) for v in item.split(':'))
            page[y:y + h] = np.roll(page[y:y + h], dx, axis=1)
    elif kind == 'band':
        axis, pos, width, black = params[0], int(params[1]), int(params[2]), params[3] == 'black'
        if axis == 'y':
            page[pos:pos + width, :] = black
        else:
            page[:, pos:pos + width] = black
    out = Image.fromarray(np.where(page, 0, 255).astype(np.uint8)).convert('1')
    out.save(base + '.pbm')
    out.save(base + '.png')


def ends(base, args, scale, offsets):
    img = draw(args, scale, base + '_z')
    pad = 40
    page = np.zeros((img.shape[0] + 2 * pad, img.shape[1] + 2 * pad), dtype=bool)
    page[pad:pad + img.shape[0], pad:pad + img.shape[1]] = img
    cols = np.flatnonzero(page.any(axis=0))
    module = float(scale) * 2  # zint draws two pixels per module at scale 1
    k = 0
    for end in ('left', 'right'):
        for how in ('cover', 'ink', 'cut'):
            for offset in offsets:
                at = int(round(cols[0] + offset * module)) if end == 'left' else \
                    int(round(cols[-1] + 1 - offset * module))
                if how == 'cut':
                    out = page[:, at:] if end == 'left' else page[:, :at]
                elif how == 'ink':
                    out = page.copy()
                    rows = np.flatnonzero(page.any(axis=1))
                    third = (rows[-1] - rows[0]) // 3
                    band = slice(rows[0] + third, rows[-1] - third)
                    if end == 'left':
                        out[band, :at] = True
                    else:
                        out[band, at:] = True
                else:
                    out = page.copy()
                    if end == 'left':
                        out[:, :at] = False
                    else:
                        out[:, at:] = False
                Image.fromarray(np.where(out, 0, 255).astype(np.uint8)).convert('1').save(
                    '%s_%d.pbm' % (base, k))
                print(k, end, how, offset)
                k += 1


def margined(args, scale, base):
    img = draw(args, scale, base + '_z')
    pad = 40
    page = np.zeros((img.shape[0] + 2 * pad, img.shape[1] + 2 * pad), dtype=bool)
    page[pad:pad + img.shape[0], pad:pad + img.shape[1]] = img
    cols = np.flatnonzero(page.any(axis=0))
    return page, cols[0], cols[-1] + 1, float(scale) * 2  # zint: two pixels a module at 1


def save(page, path):
    Image.fromarray(np.where(page, 0, 255).astype(np.uint8)).convert('1').save(path)


def stops(base, args, scale):
    page, _, end, module = margined(args, scale, base)
    # The stop's elements from its end: final bar 2, space 1, bar 1, space 1, ...
    final = end - 2 * module
    space = final - module
    bar = space - module

    def px(x):
        return int(round(x))
    damages = [('fill', px(space), px(final), True),
               ('fill-on', px(space), px(end + 3 * module), True),
               ('erase', px(bar), px(space), False),
               ('erase-final', px(final), px(end), False),
               ('widen', px(final), px(end + 5 * module), True)]
    for k, (how, x0, x1, black) in enumerate(damages):
        out = page.copy()
        out[:, x0:x1] = black
        save(out, '%s_%d.pbm' % (base, k))
        print(k, how)


def gaps(base, args, scale, widths, step, maxgap):
    page, first, end, module = margined(args, scale, base)
    row = page[page.shape[0] // 2]
    k = 0
    for width in widths:
        at = 0.0
        while first + at * module < end:
            out = page.copy()
            x0 = int(round(first + at * module))
            x1 = x0 + int(round(width * module))
            out[:, x0:x1] = False
            left, right = x0, x1
            while left > 0 and not row[left - 1]:
                left -= 1
            while right < row.size and not row[right]:
                right += 1
            gap = (right - left) / module
            if gap < maxgap:
                save(out, '%s_%d.pbm' % (base, k))
                print(k, width, at, gap)
                k += 1
            at += step


def dumped(args):
    """zint's module pattern of a symbol (True for a bar), from its first bar to its last."""
    out = subprocess.run('zint %s --dump' % args, shell=True, check=True, capture_output=True,
                         text=True).stdout.split('\n')[0]
    bits = ''.join(format(int(h, 16), '0%db' % (4 * len(h))) for h in out.split())
    return [b == '1' for b in bits.rstrip('0')]


def neighbours(base, seed, modules, angles, kinds, digit_counts, low, high):
    import random
    rng = random.Random(seed)
    alphabet39 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'
    k = 0
    combos = [(m, a, kind) for m in modules for a in angles for kind in kinds]
    for c, (module, angle, kind) in enumerate(combos):
        first = int(math.ceil(low * module - 1e-9))
        last = int(math.floor(high * module + 1e-9))
        for g, gap in enumerate(range(first, last + 1)):
            n = digit_counts[(c + g) % len(digit_counts)]
            value = ''.join(rng.choice('0123456789') for _ in range(n))
            symbol = dumped('-b 3 -d %s' % value)
            other, ntype, nvalue = None, 0, '-'
            if kind == 'i25':
                nvalue = ''.join(rng.choice('0123456789') for _ in range(2 * rng.randint(1, 4)))
                other, ntype = dumped('-b 3 -d %s' % nvalue), 4
            elif kind == 'code128':
                nvalue = ''.join(rng.choice(alphabet39 + 'abcdefgh') for _ in range(rng.randint(3, 8)))
                other, ntype = dumped('-b 20 -d %s' % nvalue), 4096
            elif kind == 'code39':
                nvalue = ''.join(rng.choice(alphabet39) for _ in range(rng.randint(2, 6)))
                other, ntype = dumped('-b 8 -d %s' % nvalue), 32
            elif kind == 'codabar':
                nvalue = ''.join(rng.choice('0123456789') for _ in range(rng.randint(3, 8)))
                other, ntype = dumped('-b 18 -d A%sB' % nvalue), 64
            elif kind == 'rule':
                other = [True]
            after = g % 2 == 0
            margin = int(round(20 * module))
            height = int(round(40 * module))
            width_of = lambda mods: int(round(len(mods) * module))  # noqa: E731
            sw = width_of(symbol)
            ow = width_of(other) if other is not None else 0
            if kind == 'edge':
                w = sw + 2 * gap
                x_symbol, x_other = gap, None
            elif after:
                w = margin + sw + gap + ow + margin
                x_symbol, x_other = margin, margin + sw + gap
            else:
                w = margin + ow + gap + sw + margin
                x_other, x_symbol = margin, margin + ow + gap
            h = height + 2 * margin
            top = margin
            page = np.zeros((h, w), dtype=bool)

            def put(mods, x0, y0, y1):
                for j, bar in enumerate(mods):
                    if bar:
                        page[y0:y1, x0 + int(round(j * module)):x0 + int(round((j + 1) * module))] = True
            put(symbol, x_symbol, top, top + height)
            alone = page.copy()
            if kind == 'edge':
                alone = np.zeros((h, w + 2 * margin), dtype=bool)
                alone[:, margin:margin + w] = page
            if other is not None:
                if kind == 'rule':
                    page[:, x_other:x_other + int(round(module))] = True
                else:
                    put(other, x_other, top, top + height)
            for picture, name in ((page, ''), (alone, '_alone')):
                if angle:
                    turned = Image.fromarray(np.where(picture, 0, 255).astype(np.uint8)).rotate(
                        angle, resample=Image.BILINEAR, expand=True, fillcolor=255)
                    picture = np.array(turned) < 128
                save(picture, '%s_%d%s.pbm' % (base, k, name))
            print(k, module, angle, kind, gap, value, ntype, nvalue)
            k += 1


if __name__ == '__main__':
    if sys.argv[1] == 'damaged':
        damaged(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7:])
    elif sys.argv[1] == 'page':
        page(float(sys.argv[2]), sys.argv[3], list(zip(sys.argv[4::2], sys.argv[5::2])))
    elif sys.argv[1] == 'ends':
        ends(sys.argv[2], sys.argv[3], sys.argv[4], [float(v) for v in sys.argv[5].split(',')])
    elif sys.argv[1] == 'stops':
        stops(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == 'gaps':
        gaps(sys.argv[2], sys.argv[3], sys.argv[4], [float(v) for v in sys.argv[5].split(',')],
             float(sys.argv[6]), float(sys.argv[7]) if len(sys.argv) > 7 else float('inf'))
    elif sys.argv[1] == 'neighbours':
        def floats(v):
            return [float(x) for x in v.split(',')]
        neighbours(sys.argv[2], int(sys.argv[3]), floats(sys.argv[4]), floats(sys.argv[5]),
                   sys.argv[6].split(','), [int(x) for x in sys.argv[7].split(',')],
                   float(sys.argv[8]) if len(sys.argv) > 8 else 9.0,
                   float(sys.argv[9]) if len(sys.argv) > 9 else 13.0)
    elif sys.argv[1] == 'rects':
        rects(sys.argv[2])
    else:
        rows(sys.argv[2], sys.argv[3], sys.argv[4])
