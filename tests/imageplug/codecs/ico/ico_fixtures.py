#!/usr/bin/python3
"""Makes icon and cursor fixtures with icotool. For each case NAME it writes NAME.ico (or
.cur) and NAME.rgba (the source picture, R G B A bytes, top row first) and a line
"NAME file page width height depth" in cases.txt. Pixels with alpha <= 127 are transparent."""
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(11)
cases = []


def picture(size, colours, alpha_levels):
    pal = rng.integers(0, 256, (colours, 3))
    pal[0] = 0  # transparent pixels are black, so they add no colour
    idx = rng.integers(0, colours, (size, size))
    img = np.zeros((size, size, 4), np.uint8)
    img[:, :, :3] = pal[idx]
    img[:, :, 3] = rng.choice(alpha_levels, (size, size))
    img[img[:, :, 3] == 0, :3] = 0
    return img


def png(name, img):
    Image.fromarray(img, "RGBA").save(f"{out}/{name}.png")
    with open(f"{out}/{name}.rgba", "wb") as f:
        f.write(img.tobytes())


def icotool(target, depth, sources, extra=()):
    subprocess.run(["icotool", "-c", "-b", str(depth), *extra, "-o", f"{out}/{target}"] +
                   [f"{out}/{s}.png" for s in sources], check=True)


for depth, colours in ((1, 2), (4, 16), (8, 200), (24, 4096), (32, 4096)):
    for size in (16, 32):
        name = f"d{depth}_{size}"
        levels = [0, 255] if depth != 32 else [0, 60, 128, 200, 255]
        png(name, picture(size, colours, levels))
        icotool(f"{name}.ico", depth, [name])
        cases.append(f"{name} {name}.ico 0 {size} {size} {depth}")

# Two pages in one file; the second is read.
icotool("two.ico", 32, ["d32_16", "d32_32"])
cases.append("d32_32 two.ico 1 32 32 32")
# A cursor.
icotool("cursor.cur", 32, ["d32_32"], ["--cursor", "-X", "3", "-Y", "5"])
cases.append("d32_32 cursor.cur 0 32 32 32")
# A page stored as PNG.
subprocess.run(["icotool", "-c", "-o", f"{out}/png_page.ico", "-r", f"{out}/d32_32.png"],
               check=True)

with open(f"{out}/cases.txt", "w") as f:
    f.write("\n".join(cases) + "\n")
