#!/usr/bin/python3
"""Makes GIF fixtures with ImageMagick, gifsicle and Pillow, plus a few small files written
here byte by byte (no colour table, no trailer). For each case NAME it writes NAME.gif and a
line "NAME" in cases.txt; the expectations are taken from ImageMagick by the test itself."""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
W, H = 48, 36
rng = np.random.default_rng(11)
CONVERT = "convert-im6.q16"
cases = []


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def p(name):
    return os.path.join(out, name)


colours = rng.integers(0, 256, (40, 3)).astype(np.uint8)


def frame(seed, w=W, h=H, ncol=40):
    r = np.random.default_rng(seed)
    img = np.zeros((h, w, 3), np.uint8)
    img[:, :] = colours[seed % ncol]
    for _ in range(6):
        x0, y0 = int(r.integers(0, w)), int(r.integers(0, h))
        x1, y1 = x0 + int(r.integers(2, 20)), y0 + int(r.integers(2, 16))
        img[y0:y1, x0:x1] = colours[int(r.integers(0, ncol))]
    return img


pngs = []
for i in range(6):
    name = p("f%d.png" % i)
    Image.fromarray(frame(i)).save(name)
    pngs.append(name)

# ImageMagick: full frames, then an optimised version with partial transparent frames.
run(CONVERT, "-delay", "7", "-loop", "3", *pngs, p("im_anim.gif"))
cases.append("im_anim")
run(CONVERT, "-delay", "12", *pngs, "-layers", "OptimizeTransparency", p("im_opt.gif"))
cases.append("im_opt")
run(CONVERT, "-delay", "4", *pngs, "-layers", "Optimize", p("im_optframe.gif"))
cases.append("im_optframe")

# gifsicle: optimised, interlaced, and every disposal method on positioned sub-frames.
run("gifsicle", "-O3", p("im_anim.gif"), "-o", p("gs_opt.gif"))
cases.append("gs_opt")
run("gifsicle", "-O2", "--interlace", p("im_anim.gif"), "-o", p("gs_interlace.gif"))
cases.append("gs_interlace")
parts = []
for i, (disp, x, y, w, h) in enumerate([("none", 0, 0, W, H), ("asis", 5, 4, 20, 14),
                                         ("background", 20, 10, 24, 20),
                                         ("previous", 2, 18, 30, 12), ("asis", 30, 0, 18, 30),
                                         ("background", 0, 0, W, H), ("asis", 10, 10, 9, 9)]):
    img = frame(20 + i, w, h)
    if i > 0:
        img[:2, :3] = colours[39]  # a patch that becomes transparent
    sub = p("sub%d.gif" % i)
    Image.fromarray(img).convert("P", palette=Image.ADAPTIVE, colors=32).save(sub)
    parts += ["--disposal", disp, "--position", "%d,%d" % (x, y), "-d", str(3 + i)]
    if i > 0:
        parts += ["-t", "#%02x%02x%02x" % tuple(int(c) for c in colours[39])]
    parts.append(sub)
run("gifsicle", "--logical-screen", "%dx%d" % (W, H), "--loopcount=forever", "-c",
    "made by gifsicle", *parts, "-o", p("gs_disposal.gif"))
cases.append("gs_disposal")

# Pillow: cropped frames, transparency, comment, durations, disposal.
frames = [Image.fromarray(frame(40 + i)).convert("P", palette=Image.ADAPTIVE, colors=64)
          for i in range(5)]
frames[0].save(p("pil_anim.gif"), save_all=True, append_images=frames[1:],
               duration=[30, 50, 70, 20, 100], loop=0, comment=b"Pillow comment",
               disposal=[1, 2, 1, 3, 1])
cases.append("pil_anim")

# Small tables: 2, 3, 16 colours and a grey-less 1-colour image.
for n, name in [(2, "pal2"), (3, "pal3"), (16, "pal16"), (200, "pal200")]:
    idx = rng.integers(0, n, (13, 21)).astype(np.uint8)
    im = Image.fromarray(idx, "P")
    pal = rng.integers(0, 256, n * 3).astype(np.uint8).tolist()
    im.putpalette(pal)
    im.save(p(name + ".gif"))
    cases.append(name)

# Interlaced frames of heights 1 to 5.
for h in range(1, 6):
    img = frame(60 + h, 11, h)
    Image.fromarray(img).convert("P", palette=Image.ADAPTIVE, colors=16).save(p("il%d.png.gif" % h))
    run("gifsicle", "--interlace", p("il%d.png.gif" % h), "-o", p("il%d.gif" % h))
    cases.append("il%d" % h)


def lzw_bytes(indices, min_code):
    """Plain LZW coder of the format (clears when the table fills)."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    bits, nbits = 0, 0
    outb = bytearray()
    size = min_code + 1
    table = {}
    nxt = end + 1

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            outb.append(bits & 255)
            bits >>= 8
            nbits -= 8

    put(clear)
    prefix = None
    for v in indices:
        if prefix is None:
            prefix = (v,)
            continue
        s = prefix + (v,)
        if s in table or len(s) == 1:
            prefix = s
            continue
        put(table[prefix] if len(prefix) > 1 else prefix[0])
        table[s] = nxt
        nxt += 1
        if nxt - 1 == (1 << size) and size < 12:
            size += 1
        if nxt == 4096:
            put(clear)
            table.clear()
            nxt = end + 1
            size = min_code + 1
        prefix = (v,)
    put(table[prefix] if len(prefix) > 1 else prefix[0])
    put(end)
    if nbits:
        outb.append(bits & 255)
    data = bytearray([min_code])
    for i in range(0, len(outb), 255):
        chunk = outb[i:i + 255]
        data.append(len(chunk))
        data += chunk
    data.append(0)
    return bytes(data)


# No colour table at all (grey ramp), written here; and the same file without a trailer.
idx = [(x * 7 + y * 3) % 256 for y in range(6) for x in range(9)]
body = b"GIF89a" + struct.pack("<HHBBB", 9, 6, 0, 0, 0)
body += b"\x2c" + struct.pack("<HHHHB", 0, 0, 9, 6, 0) + lzw_bytes(idx, 8)
with open(p("notable.gif"), "wb") as f:
    f.write(body + b"\x3b")
with open(p("notrailer.gif"), "wb") as f:
    f.write(body + body[13:])
with open(p("notable.idx"), "wb") as f:
    f.write(bytes(idx))

with open(p("cases.txt"), "w") as f:
    for c in cases:
        f.write(c + "\n")
