#!/usr/bin/python3
"""Multi-page files as other tools write them, for the tests that append pages to them: icons
(icotool, ImageMagick, Pillow) with PNG pages of every colour type and depth and bitmap pages,
animated GIF files (gifsicle, ImageMagick, Pillow) whose frames are smaller than the logical
screen and placed on it, and TIFF files (tiffcp, ImageMagick, Pillow). Writes the files into the
folder given and a line "NAME FILE" per file in cases.txt."""
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(111)
cases = []


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rgba(size, alpha=True):
    img = rng.integers(0, 256, (size[1], size[0], 4), dtype=np.uint8)
    # smooth enough for a few colours to stand for it, with some transparent pixels
    img[:, :, :3] //= 64
    img[:, :, :3] *= 80
    img[:, :, 3] = np.where(rng.integers(0, 5, (size[1], size[0])) == 0, 0, 255) if alpha else 255
    return Image.fromarray(img, "RGBA")


def path(name):
    return f"{out}/{name}"


# ---- Icons ----------------------------------------------------------------------------------
base = rgba((32, 32))
base.save(path("src.png"))
rgb = base.convert("RGB")
# PNG pages of every colour type and depth (ImageMagick for the grey and 16-bit ones, Pillow for
# palettes and colour keys), each the one page of an icon made by icotool.
pngs = {}
for depth in (1, 2, 4, 8, 16):
    pngs[f"g{depth}"] = ["-alpha", "off", "-colorspace", "Gray", "-depth", str(depth),
                         "-define", "png:color-type=0", "-define", f"png:bit-depth={depth}"]
for depth in (8, 16):
    pngs[f"ga{depth}"] = ["-colorspace", "Gray", "-depth", str(depth),
                          "-define", "png:color-type=4", "-define", f"png:bit-depth={depth}"]
    pngs[f"rgb{depth}"] = ["-alpha", "off", "-depth", str(depth),
                           "-define", "png:color-type=2", "-define", f"png:bit-depth={depth}"]
    pngs[f"rgba{depth}"] = ["-depth", str(depth),
                            "-define", "png:color-type=6", "-define", f"png:bit-depth={depth}"]
for name, options in pngs.items():
    run("convert-im6.q16", path("src.png"), *options, path(f"{name}.png"))
for bits in (1, 2, 4, 8):
    rgb.quantize(1 << bits).save(path(f"p{bits}.png"), bits=bits)
rgb.quantize(16).save(path("p4-trns.png"), bits=4, transparency=3)
rgb.save(path("rgb8-trns.png"), transparency=rgb.getpixel((0, 0)))
rgb.convert("L").save(path("g8-trns.png"), transparency=128)
for name in list(pngs) + ["p1", "p2", "p4", "p8", "p4-trns", "rgb8-trns", "g8-trns"]:
    run("icotool", "-c", "-o", path(f"ico-png-{name}.ico"), "-r", path(f"{name}.png"))
    cases.append(f"ico-png-{name} ico-png-{name}.ico")
# Bitmap pages of icotool's depths, two to a file, and a bitmap page beside a PNG page.
small = rgba((16, 16))
small.save(path("src16.png"))
for a, b, first, second in ((1, 4, "p1", "p4-trns"), (8, 24, "src16", "src"),
                            (32, 32, "src16", "src")):
    run("icotool", "-c", "-o", path(f"ico-bmp-{a}-{b}.ico"), "-b", str(a), path(f"{first}.png"),
        "-b", str(b), path(f"{second}.png"))
    cases.append(f"ico-bmp-{a}-{b} ico-bmp-{a}-{b}.ico")
run("icotool", "-c", "-o", path("ico-mixed.ico"), "-b", "8", path("src16.png"), "-r",
    path("rgba16.png"))
cases.append("ico-mixed ico-mixed.ico")
# ImageMagick's icons (bitmap pages) and Pillow's (PNG pages).
run("convert-im6.q16", path("src16.png"), path("src.png"), path("ico-magick.ico"))
cases.append("ico-magick ico-magick.ico")
rgba((48, 48)).save(path("ico-pillow.ico"), sizes=[(16, 16), (32, 32), (48, 48)])
cases.append("ico-pillow ico-pillow.ico")

# ---- GIF --------------------------------------------------------------------------------------
for k, size in enumerate(((10, 8), (24, 20), (7, 5))):
    rgba(size, alpha=False).convert("RGB").quantize(16).save(path(f"f{k}.gif"))
# gifsicle: frames smaller than the screen, placed on it.
run("gifsicle", "--logical-screen", "24x20", "-p", "3,4", path("f0.gif"), "-p", "13,9",
    path("f2.gif"), "-o", path("gif-gifsicle.gif"))
cases.append("gif-gifsicle gif-gifsicle.gif")
# ImageMagick: a frame covering the screen, then a smaller one placed with -page.
run("convert-im6.q16", "-dispose", "none", path("f1.gif"), "-page", "+2+3", path("f0.gif"),
    "-loop", "0", path("gif-magick.gif"))
cases.append("gif-magick gif-magick.gif")
# Pillow: three frames, the later ones cut down to what changes.
frames = [rgba((24, 20), alpha=False).convert("RGB") for _ in range(3)]
frames[1].paste(frames[0].crop((0, 0, 24, 10)), (0, 0))
frames[0].save(path("gif-pillow.gif"), save_all=True, append_images=frames[1:], duration=50)
cases.append("gif-pillow gif-pillow.gif")

# ---- TIFF -------------------------------------------------------------------------------------
run("convert-im6.q16", path("src.png"), "-alpha", "off", "-compress", "lzw", path("t0.tif"))
run("convert-im6.q16", path("src16.png"), "-alpha", "off", "-colorspace", "Gray", path("t1.tif"))
run("tiffcp", path("t0.tif"), path("t1.tif"), path("tif-tiffcp.tif"))
cases.append("tif-tiffcp tif-tiffcp.tif")
run("convert-im6.q16", path("src.png"), path("src16.png"), "-compress", "zip",
    path("tif-magick.tif"))
cases.append("tif-magick tif-magick.tif")
pages = [rgba((20, 14), alpha=False).convert("RGB"), rgba((9, 11), alpha=False).convert("L")]
pages[0].save(path("tif-pillow.tif"), save_all=True, append_images=pages[1:])
cases.append("tif-pillow tif-pillow.tif")

with open(path("cases.txt"), "w") as f:
    f.write("\n".join(cases) + "\n")
