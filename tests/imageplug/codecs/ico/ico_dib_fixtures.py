#!/usr/bin/python3
"""Bitmap pages of every kind in one-page icons and cursors, each beside the same DIB stored as a
BMP file. Pages put together here from the field layout: header sizes 12, 40, 52, 56, 64, 108
and 124; depths 1, 4, 8, 16, 24 and 32; no compression, RLE8, RLE4 (also at depths they do not
belong to), bit fields with masks of several layouts (after a 40-byte header or an OS/2 2.x one,
in longer headers), BI_ALPHABITFIELDS (6), JPEG (4) and PNG (5) compression values; with and
without the AND mask. Pages that icotool, ImageMagick and Pillow write are added as they are.

For each case NAME it writes into the folder given:
  NAME.ico or NAME.cur  the page
  NAME.bmp              the page's DIB as a BMP file (height halved, no AND mask)
  NAME.want             the picture drawn (pages put together here only): R G B A bytes, top row
                        first; alpha 0 where the AND mask is set (255 without a mask) below 32
                        bits, at 32 bits the alpha the masks give, or the fourth byte where no mask
                        claims it
  NAME.pil              Pillow's reading (R G B A, top row first), absent where Pillow refuses it
and a line "NAME SOURCE HEADER BITS COMPRESSION MASKS ANDMASK TOLERANCE" in cases.txt (SOURCE: hand,
icotool, magick or pillow; MASKS: the layout's name or -; ANDMASK: 1 or 0; TOLERANCE: the levels a
channel of the drawn picture may be off, 1 where a mask is neither 8 bits wide nor widened by Pillow's
rule exactly)."""
import io
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import IcoImagePlugin, Image

out = sys.argv[1]
rng = np.random.default_rng(125)
cases = []

MASKS16 = {  # red, green, blue, alpha
    '555': (0x7C00, 0x03E0, 0x001F, 0),
    '565': (0xF800, 0x07E0, 0x001F, 0),
    '444': (0x0F00, 0x00F0, 0x000F, 0),
    '4444': (0x0F00, 0x00F0, 0x000F, 0xF000),
    '1555': (0x7C00, 0x03E0, 0x001F, 0x8000),
    '565bgr': (0x001F, 0x07E0, 0xF800, 0),
    '664': (0xFC00, 0x03F0, 0x000F, 0),
}
MASKS32 = {
    'bgra': (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
    'bgrx': (0x00FF0000, 0x0000FF00, 0x000000FF, 0),
    'rgba': (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000),
    'xbgr': (0xFF000000, 0x00FF0000, 0x0000FF00, 0),
    '101010': (0x3FF00000, 0x000FFC00, 0x000003FF, 0),
}


def scale(v, m):
    """A channel of v by mask m as Pillow widens 5-6-5 and 5-5-5: value * 255 // maximum."""
    if not m:
        return None
    sh = (m & -m).bit_length() - 1
    return ((v & m) >> sh) * 255 // (m >> sh)


def rle8(rows, delta=False):
    """Runs of equal pixels, literals of 3 and more (padded to even bytes), single pixels as
    runs of one; with delta, the first row's first four pixels are skipped by a delta."""
    o = bytearray()
    for k, r in enumerate(rows):
        i = 0
        if delta and k == 0:
            o += bytes([0, 2, 4, 0])
            i = 4
        while i < len(r):
            j = i
            while j < len(r) and j - i < 255 and r[j] == r[i]:
                j += 1
            if j - i >= 3 or j == len(r):
                o += bytes([j - i, r[i]])
                i = j
                continue
            j = i  # a literal up to the next run of 3
            while j < len(r) and j - i < 255 and not (j + 2 < len(r) and r[j] == r[j + 1] == r[j + 2]):
                j += 1
            n = j - i
            if n < 3:
                o += b''.join(bytes([1, r[i + t]]) for t in range(n))
            else:
                o += bytes([0, n]) + bytes(r[i:j]) + (b'\0' if n % 2 else b'')
            i = j
        o += b'\0\0'
    return bytes(o + b'\0\1')


def rle4(rows, delta=False):
    """Runs of two alternating nibbles and literals of 3 and more nibbles (padded to even
    bytes)."""
    o = bytearray()
    for k, r in enumerate(rows):
        i = 0
        if delta and k == 0:
            o += bytes([0, 2, 4, 0])
            i = 4
        while i < len(r):
            if len(r) - i >= 6 and (i // 6) % 2 == 0:
                n = min(len(r) - i, 9)
                nib = r[i:i + n]
                o += bytes([0, n]) + bytes((nib[t] << 4) | (nib[t + 1] if t + 1 < n else 0)
                                           for t in range(0, n, 2))
                if ((n + 1) // 2) % 2:
                    o += b'\0'
                i += n
            else:
                n = min(len(r) - i, 2)
                o += bytes([n, (r[i] << 4) | (r[i + 1] if n > 1 else 0)])
                i += n
        o += b'\0\0'
    return bytes(o + b'\0\1')


def page(w, h, hs, bits, comp, masks=None, andmask=True, rle=''):
    """A bitmap-form image and the picture it holds (R G B A, top row first). masks: red, green,
    blue, alpha (16 and 32 bits with compression 3 or 6; other depths with 3 get masks too, which
    no reader uses). rle: '' or 'delta', 'pad' (the image size counts 4 bytes after the data),
    'size0' (image size 0)."""
    core = hs == 12
    want = np.zeros((h, w, 4), np.uint8)
    opaque = np.array([[(x + 2 * y) % 5 != 0 for x in range(w)] for y in range(h)]) if andmask else \
        np.ones((h, w), bool)
    entries = (1 << bits) if bits <= 8 else 0
    table = [bytes(rng.integers(0, 256, 3, dtype=np.uint8)) for _ in range(entries)]  # b, g, r
    pitch = (w * bits + 31) // 32 * 4
    idx_rows, rows = [], bytearray()
    m = masks or (0, 0, 0, 0)
    for y in reversed(range(h)):
        r = bytearray(pitch)
        idx = []
        for x in range(w):
            a = 255 if opaque[y, x] else 0
            if bits <= 8:
                v = int(rng.integers(0, 1 << bits)) if (x // 3 + y) % 3 else (y % (1 << bits))
                if rle == 'delta' and y == h - 1 and x < 4:
                    v = 0  # skipped by the delta: index 0
                idx.append(v)
                r[x * bits // 8] |= v << (8 - bits - (x * bits) % 8)
                b, g, rr = table[v]
                c = (rr, g, b)
            elif bits == 16:
                v = int(rng.integers(0, 1 << 16))
                r[2 * x:2 * x + 2] = struct.pack('<H', v)
                if comp in (3, 6):
                    c = (scale(v, m[0]), scale(v, m[1]), scale(v, m[2]))
                else:
                    c = (((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31)
            elif bits == 24:
                b, g, rr = (int(t) for t in rng.integers(0, 256, 3))
                r[3 * x:3 * x + 3] = bytes([b, g, rr])
                c = (rr, g, b)
            else:
                v = int(rng.integers(0, 1 << 32))
                v = (v & 0x00FFFFFF) | (int(rng.choice([0, 0x80, 0xFF])) << 24)
                r[4 * x:4 * x + 4] = struct.pack('<I', v)
                if comp == 3 and hs != 64 and not core:
                    c = (scale(v, m[0]), scale(v, m[1]), scale(v, m[2]))
                    am = 0xFF000000 if hs == 52 else m[3]
                    if not am and not (m[0] | m[1] | m[2]) & 0xFF000000:
                        am = 0xFF000000
                    a = scale(v, am) if am else 255
                else:
                    c = ((v >> 16) & 255, (v >> 8) & 255, v & 255)
                    a = v >> 24
            want[y, x] = (*c, a)
        idx_rows.append(idx)
        rows += r
    data = bytes(rows)
    if comp in (1, 2) and bits in (4, 8):
        enc = rle8 if bits == 8 else rle4
        if (comp == 1) == (bits == 8):
            data = enc(idx_rows, rle == 'delta')
        else:  # a compression that does not belong to the depth: any bytes
            data = rle8(idx_rows) if bits == 4 else rle4([[v & 15 for v in i] for i in idx_rows])
        if rle == 'pad':
            data += bytes(4)
    size_image = 0 if rle == 'size0' else len(data)
    if core:
        header = struct.pack('<IHHHH', 12, w, 2 * h, 1, bits)
    else:
        header = struct.pack('<IiiHHIIiiII', hs, w, 2 * h, 1, bits, comp, size_image, 0, 0, 0, 0)
        if hs in (52, 56, 108, 124):
            header += struct.pack('<III', *m[:3]) + (struct.pack('<I', m[3]) if hs >= 56 else b'')
            if hs >= 108:
                header += b'BGRs' + bytes(48)
            if hs == 124:
                header += struct.pack('<IIII', 4, 0, 0, 0)
        header += bytes(hs - len(header))
    after = b''
    if hs == 40 and comp == 3:
        after = struct.pack('<III', *m[:3])
    elif hs == 40 and comp == 6:
        after = struct.pack('<IIII', *m)
    elif hs == 64 and comp == 3 and bits == 16:
        after = struct.pack('<III', *m[:3])
    tbl = b''.join(e + (b'' if core else b'\0') for e in table)
    and_pitch = (w + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(h)):
        r = bytearray(and_pitch)
        for x in range(w):
            if not opaque[y, x]:
                r[x // 8] |= 0x80 >> (x % 8)
        mask += r
    image = header + after + tbl + data + (bytes(mask) if andmask else b'')
    bmp_dib = bytearray(header)
    if core:
        struct.pack_into('<H', bmp_dib, 6, h)
    else:
        struct.pack_into('<i', bmp_dib, 8, h)
    off = 14 + len(header) + len(after) + len(tbl)
    bmp = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + bytes(bmp_dib) + after + tbl + data
    return image, bmp, want


def container(image, w, h, bits, cursor):
    head = struct.pack('<HHH', 0, 2 if cursor else 1, 1)
    a, b = (w // 2, h // 3) if cursor else (1, bits)
    return head + struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, a, b, len(image), 22) + image


def pillow(ico_bytes):
    """Pillow's reading of the first page (an icon: cursors are given to it as icons)."""
    try:
        im = IcoImagePlugin.IcoFile(io.BytesIO(ico_bytes)).frame(0).convert('RGBA')
        return im.size, im.tobytes()
    except Exception:
        return None


def write(name, ext, data):
    with open(f'{out}/{name}.{ext}', 'wb') as f:
        f.write(data)


def add(name, source, image, bmp, want, w, h, hs, bits, comp, masks, andmask, tolerance):
    ico = container(image, w, h, bits, False)
    got = pillow(ico)
    for cursor in (False, True):
        n = name + ('-cur' if cursor else '-ico')
        write(n, 'cur' if cursor else 'ico', container(image, w, h, bits, True) if cursor else ico)
        write(n, 'bmp', bmp)
        if want is not None:
            write(n, 'want', want.tobytes())
        if got is not None and got[0] == (w, h):
            write(n, 'pil', got[1])
        elif os.path.exists(f'{out}/{n}.pil'):
            os.remove(f'{out}/{n}.pil')
        cases.append(f'{n} {source} {hs} {bits} {comp} {masks or "-"} {int(andmask)} {tolerance}')


# ---- Pages put together here -----------------------------------------------------------------
SIZES = ((7, 5), (16, 16), (33, 3), (1, 1))
k = 0
for hs in (12, 40, 52, 56, 64, 108, 124):
    for bits in (1, 4, 8, 16, 24, 32):
        variants = []
        if hs == 12:
            variants.append((0, None, ''))
        else:
            for comp in (0, 1, 2):
                variants.append((comp, None, ''))
            if bits in (4, 8):
                ok = 1 if bits == 8 else 2
                variants += [(ok, None, 'delta'), (ok, None, 'pad'), (ok, None, 'size0')]
            layouts = MASKS16 if bits == 16 else MASKS32 if bits == 32 else {'565': MASKS16['565']}
            for name, m in layouts.items():
                if hs == 52 and m[3]:
                    continue  # a 52-byte header holds no alpha mask
                variants.append((3, name, ''))
                if bits in (16, 32) and hs == 40:
                    variants.append((6, name, ''))
            if bits == 8:
                variants += [(4, None, ''), (5, None, '')]
        for comp, mname, rle in variants:
            for andmask in (True, False):
                w, h = SIZES[k % len(SIZES)]
                k += 1
                m = (MASKS32 if bits == 32 else MASKS16)[mname] if mname else None
                image, bmp, want = page(w, h, hs, bits, comp, m, andmask, rle)
                tol = 1 if mname == '101010' else 0
                label = (f'h{hs}-{bits}-c{comp}' + (f'-{mname}' if mname else '') +
                         (f'-{rle}' if rle else '') + ('' if andmask else '-nomask'))
                add(label, 'hand', image, bmp, want, w, h, hs, bits, comp, mname, andmask, tol)


# ---- Pages other tools wrote -----------------------------------------------------------------
def pages_of(path):
    """(image bytes, width, height, bits, header size) of each bitmap page of an icon file."""
    d = open(path, 'rb').read()
    count = struct.unpack_from('<H', d, 4)[0]
    for i in range(count):
        size, off = struct.unpack_from('<II', d, 6 + 16 * i + 8)
        img = d[off:off + size]
        if img[:4] == b'\x89PNG':
            continue
        hs = struct.unpack_from('<I', img, 0)[0]
        w, h2 = struct.unpack_from('<ii', img, 4)
        bits = struct.unpack_from('<H', img, 14)[0]
        yield img, w, h2 // 2, bits, hs


def twin(img, w, h, bits, hs):
    """The BMP file of a page: its header with the height halved, colour table and XOR rows."""
    comp, used = struct.unpack_from('<I', img, 16)[0], struct.unpack_from('<I', img, 32)[0]
    after = 12 if hs == 40 and comp == 3 else 0
    entries = used or ((1 << bits) if bits <= 8 else 0)
    tbl = entries * 4
    xor = (w * bits + 31) // 32 * 4 * h
    dib = bytearray(img[:hs + after + tbl + xor])
    struct.pack_into('<i', dib, 8, h)
    off = 14 + hs + after + tbl
    return b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, off) + bytes(dib), comp


def picture(size, alpha, colours=0):
    """Random colours (of a palette of colours when given; transparent pixels black), alpha 0 or
    255 ('binary') or any."""
    a = rng.integers(0, 256, (size, size, 4), dtype=np.uint8)
    if colours:
        palette = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
        a[:, :, :3] = palette[rng.integers(0, colours, (size, size))]
    a[:, :, 3] = np.where(rng.integers(0, 4, (size, size)) == 0, 0, 255) if alpha == 'binary' else a[:, :, 3]
    if alpha == 'binary':
        a[a[:, :, 3] == 0, :3] = 0
    return Image.fromarray(a, 'RGBA')


tools = []
for size in (16, 32, 48):
    src = f'{out}/src{size}.png'
    picture(size, 'binary').save(src)
    for depth in (1, 4, 8, 24, 32):
        few = f'{out}/src{size}-{depth}.png'
        picture(size, 'binary', (1 << depth) - 1 if depth <= 8 else 0).save(few)
        p = f'{out}/tool-icotool-{depth}-{size}.ico'
        subprocess.run(['icotool', '-c', '-b', str(depth), '-o', p, few], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tools.append(('icotool', p))
    p = f'{out}/tool-icotool-cursor-{size}.ico'
    subprocess.run(['icotool', '-c', '--cursor', '-X', '1', '-Y', '2', '-o', p, src], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tools.append(('icotool', p))
    p = f'{out}/tool-magick-{size}.ico'
    subprocess.run(['convert-im6.q16', src, p], check=True)
    tools.append(('magick', p))
    for colours in (4, 200):
        p = f'{out}/tool-magick-pal{colours}-{size}.ico'
        subprocess.run(['convert-im6.q16', src, '-alpha', 'off', '-colors', str(colours), p], check=True)
        tools.append(('magick', p))
    smooth = picture(size, 'smooth')
    smooth.save(f'{out}/tool-pillow-rgba-{size}.ico', sizes=[(size, size)], bitmap_format='bmp')
    tools.append(('pillow', f'{out}/tool-pillow-rgba-{size}.ico'))
    if size % 32 == 0:  # Pillow's masks of other widths below 32 bits lack their rows' padding
        smooth.convert('RGB').quantize(20).save(f'{out}/tool-pillow-p-{size}.ico', sizes=[(size, size)],
                                                bitmap_format='bmp')
        tools.append(('pillow', f'{out}/tool-pillow-p-{size}.ico'))
        smooth.convert('RGB').save(f'{out}/tool-pillow-rgb-{size}.ico', sizes=[(size, size)],
                                   bitmap_format='bmp')
        tools.append(('pillow', f'{out}/tool-pillow-rgb-{size}.ico'))
for source, path in tools:
    base = os.path.basename(path)[:-4]
    for j, (img, w, h, bits, hs) in enumerate(pages_of(path)):
        bmp, comp = twin(img, w, h, bits, hs)
        add(f'{base}-{j}', source, img, bmp, None, w, h, hs, bits, comp, None, True, 0)

with open(f'{out}/cases.txt', 'w') as f:
    f.write('\n'.join(cases) + '\n')
