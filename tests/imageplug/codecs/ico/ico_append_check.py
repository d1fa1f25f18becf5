#!/usr/bin/python3
"""Icons before and after a page was added, read by icotool, Pillow and ImageMagick.

  ico_append_check.py LIST    LIST: lines "BEFORE AFTER WxH" (AFTER "-" when the add was refused)

Prints a line per file: its name, then tab-separated "entries=", "icotool=", "pillow=" and
"magick=" results. "ok": every earlier page reads as it did in BEFORE (pixels; fully transparent
ones match whatever their colour) and the new page reads at WxH; "ok (N of M)": the tool reads N
of BEFORE's M pages, and those as they were (a tool that stops at a page it cannot read may not
reach the new one); "n/a": the tool reads no page of BEFORE; "FAIL: ...": what differs. entries: one entry more, each earlier entry's 8 first bytes and size as
they were. A refused add prints "refused" in every column."""
import glob
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import IcoImagePlugin, Image


def entries(d):
    n = struct.unpack_from('<H', d, 4)[0]
    return [d[6 + 16 * i:6 + 16 * i + 16] for i in range(n)]


def same(a, b):
    """Two pages as (size, RGBA bytes) or None."""
    if a is None or b is None or a[0] != b[0] or len(a[1]) != len(b[1]):
        return False
    p, q = a[1], b[1]
    return all(p[k:k + 4] == q[k:k + 4] or p[k + 3] == 0 == q[k + 3] for k in range(0, len(p), 4))


def pillow(path):
    """Pages in directory order."""
    d = open(path, 'rb').read()
    try:
        ico = IcoImagePlugin.IcoFile(io.BytesIO(d))
    except Exception:
        return [None] * len(entries(d))
    by_offset = {e['offset']: j for j, e in enumerate(ico.entry)}
    out = []
    for e in entries(d):
        try:
            im = ico.frame(by_offset[struct.unpack_from('<I', e, 12)[0]]).convert('RGBA')
            out.append((im.size, im.tobytes()))
        except Exception:
            out.append(None)
    return out


def magick(path):
    n = len(entries(open(path, 'rb').read()))
    out = []
    for i in range(n):
        r = subprocess.run(['convert-im6.q16', f'{path}[{i}]', '-depth', '8', 'rgba:-'],
                           capture_output=True, timeout=60)
        s = subprocess.run(['identify-im6.q16', '-format', '%w %h\n', f'{path}[{i}]'],
                           capture_output=True, text=True, timeout=60)
        try:
            w, h = map(int, s.stdout.split()[:2])
        except ValueError:
            out.append(None)
            continue
        ok = r.returncode == 0 and s.returncode == 0 and len(r.stdout) == w * h * 4
        out.append(((w, h), r.stdout) if ok else None)
    return out


def icotool(path):
    """Pages as icotool extracts them (None where it extracts none), and whether it lists every
    page without complaint."""
    n = len(entries(open(path, 'rb').read()))
    out = [None] * n
    with tempfile.TemporaryDirectory() as t:
        subprocess.run(['icotool', '-x', '-o', t, path], capture_output=True, timeout=60)
        for f in glob.glob(t + '/*.png'):
            i = int(os.path.basename(f).rsplit('_', 2)[1]) - 1
            im = Image.open(f).convert('RGBA')
            out[i] = (im.size, im.tobytes())
    listing = subprocess.run(['icotool', '-l', path], capture_output=True, text=True, timeout=60)
    clean = listing.stdout.count('--icon') == n and 'incorrect total size' not in listing.stderr
    return out, clean


def compare(before, after, size):
    """'ok', 'ok (N of M)' when the tool reads N of BEFORE's M pages, 'n/a' when it reads none,
    or 'FAIL: ...' for one tool's pages. The new page must read where every earlier one did."""
    read = [i for i, p in enumerate(before) if p is not None]
    bad = [f'page {i}' for i in read if not same(before[i], after[i])]
    new = after[-1] is not None and after[-1][0] == size
    if len(read) == len(before) and not new:
        bad.append('new page')
    if bad:
        return 'FAIL: ' + ', '.join(bad)
    if not read:
        return 'n/a'
    return 'ok' if len(read) == len(before) else f'ok ({len(read)} of {len(before)})'


for line in open(sys.argv[1]):
    if not line.strip():
        continue
    before, after, wh = line.split()
    name = os.path.basename(before)
    if after == '-':
        print(f'{name}\tentries=refused\ticotool=refused\tpillow=refused\tmagick=refused')
        continue
    size = tuple(map(int, wh.split('x')))
    e0, e1 = entries(open(before, 'rb').read()), entries(open(after, 'rb').read())
    if len(e1) != len(e0) + 1:
        print(f'{name}\tentries=FAIL: {len(e1)} entries\ticotool=-\tpillow=-\tmagick=-')
        continue
    changed = [str(i) for i in range(len(e0)) if e0[i][:12] != e1[i][:12]]
    ent = 'ok' if not changed else 'FAIL: entry ' + ' '.join(changed)
    (t0, clean0), (t1, clean1) = icotool(before), icotool(after)
    ico = compare(t0, t1, size)
    if clean0 and not clean1 and not ico.startswith('FAIL'):
        ico = 'FAIL: listing'
    cols = [f'entries={ent}', f'icotool={ico}', 'pillow=' + compare(pillow(before), pillow(after), size),
            'magick=' + compare(magick(before), magick(after), size)]
    print(name + '\t' + '\t'.join(cols))
