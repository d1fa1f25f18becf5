#!/usr/bin/python3
"""Makes TGA fixtures with Pillow, ImageMagick and netpbm, plus a few files written here from
the format's field layout (15/16-bit pixels, 16- and 32-bit colour maps, mirrored rows).
For each case NAME it writes NAME.tga and NAME.rgba (the expected picture, R G B A bytes,
top row first) and a line "NAME width height tolerance check_alpha" in cases.txt."""
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
W, H = 23, 9
rng = np.random.default_rng(7)


def runs_image(channels, levels=None):
    img = np.zeros((H, W, channels), np.uint8)
    for y in range(H):
        x = 0
        while x < W:
            n = int(rng.integers(1, 5)) if rng.random() < 0.6 else 1
            if levels is None:
                px = rng.integers(0, 256, channels)
            else:
                px = levels[int(rng.integers(0, len(levels)))]
            img[y, x:x + n] = px
            x += n
    return img


rgb = runs_image(3)
rgba = runs_image(4)
rgba[0, :3, 3] = 0
grey = runs_image(1)[:, :, 0]
pal_colours = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(12)]
pal_idx = runs_image(1, levels=[[i] for i in range(12)])[:, :, 0]

cases = []


def expect(name, pixels_rgba, tol=0, alpha=1):
    with open(f"{out}/{name}.rgba", "wb") as f:
        f.write(np.ascontiguousarray(pixels_rgba, np.uint8).tobytes())
    cases.append(f"{name} {pixels_rgba.shape[1]} {pixels_rgba.shape[0]} {tol} {alpha}")


def with_alpha(img3):
    return np.concatenate([img3, np.full((img3.shape[0], img3.shape[1], 1), 255, np.uint8)], 2)


rgb_a = with_alpha(rgb)
grey_a = with_alpha(np.repeat(grey[:, :, None], 3, 2))
pal_rgb = np.array([pal_colours[i] for i in pal_idx.flatten()], np.uint8).reshape(H, W, 3)
pal_a = with_alpha(pal_rgb)

Image.fromarray(rgb).save(f"{out}/src.ppm")
Image.fromarray(grey).save(f"{out}/src.pgm")
Image.fromarray(rgba, "RGBA").save(f"{out}/src_rgba.png")
Image.fromarray(pal_rgb).save(f"{out}/src_pal.ppm")
p_img = Image.fromarray(pal_idx, "L").convert("P")
p_img.putpalette([c for col in pal_colours for c in col])
p_img.save(f"{out}/src_pal.png")

# Pillow
Image.fromarray(rgb).save(f"{out}/pil_rgb_rle.tga", compression="tga_rle")
expect("pil_rgb_rle", rgb_a)
Image.fromarray(rgb).save(f"{out}/pil_rgb_top.tga", orientation=1, id_section=b"made by a test")
expect("pil_rgb_top", rgb_a)
Image.fromarray(rgba, "RGBA").save(f"{out}/pil_rgba_rle_top.tga", compression="tga_rle",
                                   orientation=1)
expect("pil_rgba_rle_top", rgba)
Image.fromarray(rgba, "RGBA").save(f"{out}/pil_rgba.tga")
expect("pil_rgba", rgba)
Image.fromarray(grey).save(f"{out}/pil_grey_rle.tga", compression="tga_rle")
expect("pil_grey_rle", grey_a)
p_img.save(f"{out}/pil_pal_rle.tga", compression="tga_rle")
expect("pil_pal_rle", pal_a)
p_img.save(f"{out}/pil_pal.tga")
expect("pil_pal", pal_a)

# ImageMagick. Its TGA writer stores the rows top first under a bottom-left descriptor, so
# by the format (and by Pillow, checked here) its pictures stand upside down.
im = "convert-im6.q16"


def im_case(src, args, name, expected):
    subprocess.run([im, f"{out}/{src}"] + args + [f"{out}/{name}.tga"], check=True)
    flipped = np.ascontiguousarray(expected[::-1])
    seen = np.asarray(Image.open(f"{out}/{name}.tga").convert("RGBA"))
    assert (seen == flipped).all(), name
    expect(name, flipped)


im_case("src.ppm", ["-compress", "RLE"], "im_rgb_rle", rgb_a)
im_case("src.ppm", ["-compress", "None"], "im_rgb", rgb_a)
im_case("src_rgba.png", ["-compress", "RLE"], "im_rgba_rle", rgba)
im_case("src.pgm", ["-compress", "RLE"], "im_grey_rle", grey_a)
im_case("src_pal.png", ["-type", "Palette", "-compress", "RLE"], "im_pal_rle", pal_a)

# netpbm
def pam(args, src, name):
    with open(f"{out}/{name}.tga", "wb") as f:
        subprocess.run(["pamtotga"] + args + [f"{out}/{src}"], stdout=f, stderr=subprocess.DEVNULL,
                       check=True)


pam(["-rgb"], "src.ppm", "pam_rgb_rle")
expect("pam_rgb_rle", rgb_a)
pam(["-rgb", "-norle"], "src.ppm", "pam_rgb")
expect("pam_rgb", rgb_a)
pam(["-cmap"], "src_pal.ppm", "pam_cmap_rle")
expect("pam_cmap_rle", pal_a)
pam(["-cmap", "-norle"], "src_pal.ppm", "pam_cmap")
expect("pam_cmap", pal_a)
pam(["-mono"], "src.pgm", "pam_mono_rle")
expect("pam_mono_rle", grey_a)


# Written here from the field layout.
def header(idlen, cmtype, itype, first, cmlen, cmsize, w, h, depth, desc):
    return struct.pack("<BBBHHBHHHHBB", idlen, cmtype, itype, first, cmlen, cmsize, 0, 0, w, h,
                       depth, desc)


def rle_row(pixels):
    """Packs a row of byte strings: runs of equal pixels, raw packets otherwise."""
    outb, i = b"", 0
    while i < len(pixels):
        j = i
        while j + 1 < len(pixels) and pixels[j + 1] == pixels[i] and j - i < 127:
            j += 1
        if j > i:
            outb += bytes([0x80 | (j - i)]) + pixels[i]
            i = j + 1
        else:
            outb += bytes([0]) + pixels[i]
            i += 1
    return outb


x5 = lambda v: (v & 31) * 255 // 31
words = rng.integers(0, 65536, (H, W))
words[:, 3:7] = words[:, 3:4]
exp16 = np.zeros((H, W, 4), np.uint8)
for y in range(H):
    for x in range(W):
        v = int(words[y, x])
        exp16[y, x] = (x5(v >> 10), x5(v >> 5), x5(v), 255)
rows = [[struct.pack("<H", int(words[y, x])) for x in range(W)] for y in range(H)]
# 16-bit raw, bottom row first
with open(f"{out}/hand_16.tga", "wb") as f:
    f.write(header(0, 0, 2, 0, 0, 0, W, H, 16, 0))
    for y in range(H - 1, -1, -1):
        f.write(b"".join(rows[y]))
expect("hand_16", exp16)
# 15-bit run-length, top row first
with open(f"{out}/hand_15_rle.tga", "wb") as f:
    f.write(header(0, 0, 10, 0, 0, 0, W, H, 15, 0x20))
    for y in range(H):
        f.write(rle_row(rows[y]))
expect("hand_15_rle", exp16)
# 24-bit, top row first and right to left
with open(f"{out}/hand_mirror.tga", "wb") as f:
    f.write(header(0, 0, 2, 0, 0, 0, W, H, 24, 0x30))
    for y in range(H):
        for x in range(W - 1, -1, -1):
            r, g, b = rgb[y, x]
            f.write(bytes([b, g, r]))
expect("hand_mirror", rgb_a)
# 8-bit with a 32-bit colour map of 12 entries from index 2: entries 2..11 are filled from
# the first 10, index 5 has alpha 0
cm = {i: (*pal_colours[i], 0 if i == 5 else 200 + i) for i in range(2, 12)}
cm_idx = np.clip(pal_idx, 2, 11)
with open(f"{out}/hand_cmap32.tga", "wb") as f:
    f.write(header(0, 1, 1, 2, 12, 32, W, H, 8, 0))
    for i in range(2, 14):
        r, g, b, a = cm.get(i, (1, 2, 3, 4))
        f.write(bytes([b, g, r, a]))
    for y in range(H - 1, -1, -1):
        f.write(bytes(int(v) for v in cm_idx[y]))
exp = np.zeros((H, W, 4), np.uint8)
for y in range(H):
    for x in range(W):
        exp[y, x] = cm[int(cm_idx[y, x])]
expect("hand_cmap32", exp)
# 8-bit run-length with a 16-bit colour map
cm16 = [int(v) for v in rng.integers(0, 32768, 12)]
with open(f"{out}/hand_cmap16_rle.tga", "wb") as f:
    f.write(header(0, 1, 9, 0, 12, 16, W, H, 8, 0))
    for v in cm16:
        f.write(struct.pack("<H", v))
    for y in range(H - 1, -1, -1):
        f.write(rle_row([bytes([int(v)]) for v in pal_idx[y]]))
exp = np.zeros((H, W, 4), np.uint8)
for y in range(H):
    for x in range(W):
        v = cm16[int(pal_idx[y, x])]
        exp[y, x] = (x5(v >> 10), x5(v >> 5), x5(v), 255)
expect("hand_cmap16_rle", exp)

with open(f"{out}/cases.txt", "w") as f:
    f.write("\n".join(cases) + "\n")
