#!/usr/bin/python3
"""Icons to add a page to: files that icotool, ImageMagick and Pillow write, and files put
together here from the bitmap layout, page by page, with every header size (the 12-byte core
header, 40, 52, 56, 64, 108 and 124 bytes), short and long colour tables, every depth, bit-field
masks after the header or in it, 32-bit pages with and without an AND mask, and PNG pages; each
unusual page first, between two others and last. Writes the files into the folder given and a
line "NAME TOOL KINDS" per file in cases.txt (KINDS: the pages' kinds, comma-separated)."""
import io
import struct
import subprocess
import sys

import numpy as np
from PIL import IcoImagePlugin, Image

out = sys.argv[1]
rng = np.random.default_rng(120)
cases = []


def path(name):
    return f"{out}/{name}"


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- Pages from the layout --------------------------------------------------------------------
def page(w, bpp, size=40, used=0, mask=True, fields=False):
    """A bitmap-form image: header of the given size, colour table (used entries, or every
    colour when 0, 3 bytes each after a core header), XOR rows and AND mask, rows bottom up.
    fields: bit fields (16 bits: 5-6-5; 32 bits: the usual order), with the masks after a
    40-byte header or in a longer one. Some pixels are transparent."""
    h = w
    entries = (used or (1 << bpp)) if bpp <= 8 else used
    opaque = rng.integers(0, 5, (h, w)) != 0
    if bpp <= 8:
        colours = min(entries, 1 << bpp)
        idx = rng.integers(0, colours, (h, w))
    table = [bytes(rng.integers(0, 256, 3, dtype=np.uint8)) for _ in range(entries)]  # b, g, r
    want = np.zeros((h, w, 4), np.uint8)  # R G B A, top row first
    pitch = (w * bpp + 31) // 32 * 4
    rows = bytearray()
    for y in reversed(range(h)):
        r = bytearray(pitch)
        for x in range(w):
            if bpp <= 8:
                v = int(idx[y, x])
                shift = 8 - bpp - (x * bpp) % 8
                r[x * bpp // 8] |= v << shift
                bgr = table[v]
            elif bpp == 16:
                v = int(rng.integers(0, 1 << 16)) & (0xFFFF if fields else 0x7FFF)
                r[2 * x:2 * x + 2] = struct.pack('<H', v)
                if fields:
                    c = ((v >> 11) & 31) * 255 // 31, ((v >> 5) & 63) * 255 // 63, (v & 31) * 255 // 31
                else:
                    c = ((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31
                bgr = bytes(reversed(c))
            else:
                bgr = bytes(rng.integers(0, 256, 3, dtype=np.uint8))
                r[x * bpp // 8:x * bpp // 8 + 3] = bgr
                if bpp == 32:
                    r[4 * x + 3] = 255 if opaque[y, x] else 0
            want[y, x] = (bgr[2], bgr[1], bgr[0], 255 if opaque[y, x] else 0)
        rows += r
    compression = 3 if fields else 0
    if size == 12:
        header = struct.pack('<IHHHH', 12, w, 2 * h, 1, bpp)
    else:
        header = struct.pack('<IiiHHIIiiII', size, w, 2 * h, 1, bpp, compression, len(rows), 0, 0,
                             used, 0)
    masks = ((0xF800, 0x07E0, 0x001F, 0) if bpp == 16 else
             (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))
    extra = b''
    if size == 64:  # OS/2's longer header: its own fields, none of them used here
        pass
    elif size >= 52:
        extra += struct.pack('<III', *masks[:3])
        if size >= 56:
            extra += struct.pack('<I', masks[3])
        if size >= 108:
            extra += b'BGRs' + bytes(48)
        if size >= 124:
            extra += struct.pack('<IIII', 4, 0, 0, 0)
    header += extra + bytes(size - len(header) - len(extra)) if size > 12 else b''
    if size == 40 and fields:
        header += struct.pack('<III', *masks[:3])
    table = b''.join(e + (b'' if size == 12 else b'\0') for e in table)
    and_pitch = (w + 31) // 32 * 4
    andmask = bytearray()
    for y in reversed(range(h)):
        r = bytearray(and_pitch)
        for x in range(w):
            if not opaque[y, x]:
                r[x // 8] |= 0x80 >> (x % 8)
        andmask += r
    return header + table + bytes(rows) + (bytes(andmask) if mask else b''), want


def png_page(w):
    a = rng.integers(0, 256, (w, w, 4), dtype=np.uint8)
    a[:, :, 3] = np.where(rng.integers(0, 4, (w, w)) == 0, 0, 255)
    b = io.BytesIO()
    Image.fromarray(a, 'RGBA').save(b, 'PNG')
    return b.getvalue(), a


def icon(pages):
    """pages: (bytes, width, depth) each, in file order."""
    head = struct.pack('<HHH', 0, 1, len(pages))
    offset = 6 + 16 * len(pages)
    body = b''
    for data, w, bpp in pages:
        head += struct.pack('<BBBBHHII', w % 256, w % 256, (1 << bpp) % 256 if bpp < 8 else 0, 0, 1,
                            bpp, len(data), offset)
        offset += len(data)
        body += data
    return head + body


# The unusual pages: name, builder, width, depth.
kinds = [
    ('h12-1', lambda: page(16, 1, 12), 16, 1),
    ('h12-4', lambda: page(32, 4, 12), 32, 4),
    ('h12-8', lambda: page(16, 8, 12), 16, 8),
    ('h12-24', lambda: page(16, 24, 12), 16, 24),
    ('h40-1', lambda: page(32, 1), 32, 1),
    ('h40-4', lambda: page(16, 4), 16, 4),
    ('h40-8', lambda: page(16, 8), 16, 8),
    ('h40-16', lambda: page(16, 16), 16, 16),
    ('h40-16-fields', lambda: page(16, 16, fields=True), 16, 16),
    ('h40-24', lambda: page(16, 24), 16, 24),
    ('h40-32', lambda: page(16, 32), 16, 32),
    ('h40-32-nomask', lambda: page(16, 32, mask=False), 16, 32),
    ('h40-32-fields', lambda: page(16, 32, fields=True), 16, 32),
    ('h52-32-fields', lambda: page(16, 32, 52, fields=True), 16, 32),
    ('h56-32-fields', lambda: page(16, 32, 56, fields=True), 16, 32),
    ('h64-8', lambda: page(16, 8, 64), 16, 8),
    ('h108-4', lambda: page(16, 4, 108), 16, 4),
    ('h108-32', lambda: page(16, 32, 108), 16, 32),
    ('h124-32', lambda: page(16, 32, 124), 16, 32),
    ('h124-32-nomask', lambda: page(16, 32, 124, mask=False), 16, 32),
    ('h124-8-used16', lambda: page(16, 8, 124, used=16), 16, 8),
    ('used8-16', lambda: page(16, 8, used=16), 16, 8),
    ('used8-200', lambda: page(32, 8, used=200), 32, 8),
    ('used8-1', lambda: page(16, 8, used=1), 16, 8),
    ('used4-4', lambda: page(32, 4, used=4), 32, 4),
    ('used4-9', lambda: page(16, 4, used=9), 16, 4),
    ('used1-1', lambda: page(16, 1, used=1), 16, 1),
    ('png', lambda: png_page(32), 32, 32),
]


def pillow_pages(file):
    ico = IcoImagePlugin.IcoFile(open(path(file), 'rb'))
    by_offset = {e['offset']: j for j, e in enumerate(ico.entry)}
    d = open(path(file), 'rb').read()
    out = []
    for k in range(struct.unpack_from('<H', d, 4)[0]):
        try:
            out.append(np.asarray(ico.frame(by_offset[struct.unpack_from('<I', d, 18 + 16 * k)[0]]).convert('RGBA')))
        except Exception:
            out.append(None)
    return out


def agrees(a, b, tolerance):
    """Two R G B A pictures: alpha alike, colours of the opaque pixels within the tolerance."""
    if a.shape != b.shape or (a[:, :, 3] != b[:, :, 3]).any():
        return False
    opaque = a[:, :, 3] != 0
    return bool((np.abs(a[:, :, :3].astype(int) - b[:, :, :3].astype(int))[opaque] <= tolerance).all())


# Each unusual page first, last and for some between two others; every page's pixels are
# written beside the file (FILE.K.rgba, R G B A bytes, top row first), and Pillow must read them
# so wherever it takes the header (it does not take 52- and 56-byte headers).
for name, make, w, bpp in kinds:
    between = name.startswith(('h12-8', 'h124-32', 'used8-16', 'h40-32-nomask', 'png'))
    for where in ('first', 'last') + (('middle',) if between else ()):
        odd = make() + (w, bpp)
        plain = page(16, 32) + (16, 32)
        pages = {'first': [odd, plain], 'last': [plain, odd],
                 'middle': [page(48, 8) + (48, 8), odd, png_page(16) + (16, 32)]}[where]
        file = f'{name}-{where}.ico'
        open(path(file), 'wb').write(icon([(p[0], p[2], p[3]) for p in pages]))
        for k, p in enumerate(pages):
            open(path(f'{file}.{k}.rgba'), 'wb').write(p[1].tobytes())
        for k, got in enumerate(pillow_pages(file)):
            if got is None:
                assert name.startswith(('h52', 'h56')), (file, k)
            else:
                assert agrees(got, pages[k][1], 8 if pages[k][3] == 16 else 0), (file, k)
        kinds_of = {'first': f'{name},h40-32', 'last': f'h40-32,{name}', 'middle': f'h40-8,{name},png'}
        cases.append(f'{file} layout {kinds_of[where]} added')


# ---- Files other tools wrote -----------------------------------------------------------------
def picture(size):
    a = rng.integers(0, 256, (size, size, 4), dtype=np.uint8)
    a[:, :, :3] //= 64
    a[:, :, :3] *= 80
    a[:, :, 3] = np.where(rng.integers(0, 5, (size, size)) == 0, 0, 255)
    return Image.fromarray(a, 'RGBA')


for s in (16, 32, 48, 256):
    picture(s).save(path(f'src{s}.png'))
src = [path(f'src{s}.png') for s in (16, 32, 48)]
# icotool: every depth it writes, pages of several depths, PNG pages (--raw) among bitmaps.
for depth in (1, 4, 8, 24, 32):
    run('icotool', '-c', '-b', str(depth), '-o', path(f'icotool-{depth}.ico'), *src)
    cases.append(f'icotool-{depth}.ico icotool ' + ','.join([f'h40-{depth}'] * 3) + ' added')
run('icotool', '-c', '-o', path('icotool-mixed.ico'), '-b', '8', src[0], '-r', src[1], '-b', '4', src[2],
    '-r', path('src256.png'))
cases.append('icotool-mixed.ico icotool h40-8,png,h40-4,png added')
run('icotool', '-c', '-o', path('icotool-raw.ico'), '-r', *src)
cases.append('icotool-raw.ico icotool png,png,png added')
# ImageMagick: 32-bit bitmap pages, a 256-pixel PNG page, palette pages of 4 and 8 bits.
run('convert-im6.q16', *src, path('magick.ico'))
cases.append('magick.ico ImageMagick h40-32,h40-32,h40-32 added')
run('convert-im6.q16', *src, path('src256.png'), path('magick-256.ico'))
cases.append('magick-256.ico ImageMagick h40-32,h40-32,h40-32,png added')
run('convert-im6.q16', src[0], '-alpha', 'off', '-colors', '4', src[1], '-alpha', 'off', '-colors', '200',
    path('magick-pal.ico'))
cases.append('magick-pal.ico ImageMagick h40-4,h40-8 added')
# Pillow: PNG pages, and bitmap pages (32 bits without an AND mask; below 32 bits with one).
big = picture(48)
big.save(path('pillow-png.ico'), sizes=[(16, 16), (32, 32), (48, 48)])
cases.append('pillow-png.ico Pillow png,png,png added')
big.save(path('pillow-bmp.ico'), sizes=[(16, 16), (32, 32), (48, 48)], bitmap_format='bmp')
cases.append('pillow-bmp.ico Pillow h40-32-nomask,h40-32-nomask,h40-32-nomask added')
big.convert('RGB').quantize(5).save(path('pillow-p.ico'), sizes=[(16, 16), (32, 32)], bitmap_format='bmp')
cases.append('pillow-p.ico Pillow h40-8,h40-8 added')
# Pillow's masks of pages below 32 bits whose width is no multiple of 32 can be short (rows of
# 2 bytes for 16 pixels of grey, of 6 for 48 pixels): such a page, the last, does not lie within
# the file, and ImageMagick and icotool find it short too.
big.convert('RGB').save(path('pillow-rgb.ico'), sizes=[(32, 32), (48, 48)], bitmap_format='bmp')
cases.append('pillow-rgb.ico Pillow h40-24,h40-24-shortmask refused')
big.convert('L').save(path('pillow-l16.ico'), sizes=[(16, 16)], bitmap_format='bmp')
cases.append('pillow-l16.ico Pillow h40-8-shortmask refused')

with open(path('cases.txt'), 'w') as f:
    f.write('\n'.join(cases) + '\n')
