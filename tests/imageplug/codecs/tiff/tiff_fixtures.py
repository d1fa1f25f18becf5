#!/usr/bin/python3
"""Makes TIFF fixtures with tiffcp, tifffile, Pillow and ImageMagick, and the answers of
independent readers next to them:

  NAME.tif    the fixture
  NAME.rgba   what libtiff's RGBA reader makes of it (tiff2rgba, read back by tifffile):
              R, G, B, A bytes, top row first
  NAME.raw    the samples tifffile reads, laid out as the loaded bitmap must hold them (top
              row first, rows unpadded)
  NAME.alpha  256 bytes: for grey with alpha, the alpha of the last pixel of each value

Files the test cuts or patches (damaged strips, broken and looping directory chains, a
truncated last strip) are made here too, with the offsets tifffile reports."""
import os
import struct
import subprocess
import sys

import numpy as np
import tifffile
from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
CONVERT = "convert-im6.q16"
rng = np.random.default_rng(24)


def p(name):
    return os.path.join(out, name)


def run(*args, check=True):
    subprocess.run(list(args), check=check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def blocks(h, w, channels, seed, levels=256):
    """Coloured rectangles over noise: compresses, and shows misplaced rows or samples."""
    r = np.random.default_rng(seed)
    img = r.integers(0, levels, (h, w, channels)).astype(np.uint16)
    for _ in range(8):
        y0, x0 = int(r.integers(0, h)), int(r.integers(0, w))
        img[y0:y0 + int(r.integers(4, h)), x0:x0 + int(r.integers(4, w))] = \
            r.integers(0, levels, channels)
    return img


def rgba_oracle(name):
    run("tiff2rgba", p(name + ".tif"), p(name + "_rgba.tif"))
    a = tifffile.imread(p(name + "_rgba.tif"))
    os.remove(p(name + "_rgba.tif"))
    a.astype(np.uint8).tofile(p(name + ".rgba"))


def raw_oracle(name, array):
    np.ascontiguousarray(array).tofile(p(name + ".raw"))


# ---- Colour through tiffcp: compressions and layouts, answered by tiff2rgba ---------------
W, H = 100, 72
rgb = blocks(H, W, 3, 1).astype(np.uint8)
tifffile.imwrite(p("base.tif"), rgb, photometric="rgb", rowsperstrip=H)
grey = blocks(H, W, 1, 2)[:, :, 0].astype(np.uint8)
tifffile.imwrite(p("greybase.tif"), grey, photometric="minisblack")
bilevel = (blocks(H, W, 1, 3, 2)[:, :, 0] * 255).astype(np.uint8)
Image.fromarray(bilevel).convert("1").save(p("bilevel.tif"))

tiffcp = {
    "c_none": ["-c", "none"],
    "c_lzw": ["-c", "lzw"],
    "c_lzw_pred": ["-c", "lzw:2", "-r", "8"],
    "c_zip": ["-c", "zip", "-r", "8"],
    "c_packbits": ["-c", "packbits", "-r", "5"],
    "c_jpeg": ["-c", "jpeg", "-r", "16"],
    "tiles": ["-t", "-w", "64", "-l", "64", "-c", "zip"],
    "tiles_jpeg": ["-t", "-w", "64", "-l", "64", "-c", "jpeg"],
    "separate": ["-p", "separate", "-c", "lzw", "-r", "16"],
    "bigtiff": ["-8", "-c", "lzw", "-r", "8"],
    "bigtiff_tiles": ["-8", "-t", "-w", "64", "-l", "64", "-c", "packbits"],
}
for name, args in tiffcp.items():
    run("tiffcp", *args, p("base.tif"), p(name + ".tif"))
    rgba_oracle(name)
for name, args in {"grey_lzw": ["-c", "lzw"], "grey_tiles": ["-t", "-w", "32", "-l", "16"],
                   "grey_jpeg": ["-c", "jpeg", "-r", "16"]}.items():
    run("tiffcp", *args, p("greybase.tif"), p(name + ".tif"))
    rgba_oracle(name)
for name, args in {"g3": ["-c", "g3"], "g3_2d": ["-c", "g3:2d:fill"], "g4": ["-c", "g4"],
                   "g4_tiles": ["-c", "g4", "-t", "-w", "32", "-l", "32"]}.items():
    run("tiffcp", *args, p("bilevel.tif"), p(name + ".tif"))
    rgba_oracle(name)
# ImageMagick writes Group 4 as min-is-white.
run(CONVERT, p("bilevel.tif"), "-compress", "Group4", p("g4_im.tif"))
rgba_oracle("g4_im")

# Palettes: Pillow (8-bit), ImageMagick (4-bit), and a 4-bit grey ramp.
# Pillow writes colour-map entries as value x 256, which the loader divides by 257 (libtiff's
# RGBA reader shifts by 8): the answer comes from the colour map itself.
Image.fromarray(rgb).quantize(200).save(p("pal8.tif"), compression="tiff_lzw")
with tifffile.TiffFile(p("pal8.tif")) as t:
    cmap = t.pages[0].colormap
idx = np.array(Image.open(p("pal8.tif")))  # the indices (tifffile lacks an LZW decoder)
raw_oracle("pal8", np.dstack([cmap[c][idx] // 257 for c in range(3)]).astype(np.uint8))
run(CONVERT, p("base.tif"), "-colors", "16", "-depth", "4", "-type", "palette", p("pal4.tif"))
rgba_oracle("pal4")
run(CONVERT, p("greybase.tif"), "-depth", "4", "-type", "grayscale", p("grey4.tif"))
rgba_oracle("grey4")
tifffile.imwrite(p("grey_white.tif"), grey, photometric="miniswhite")
rgba_oracle("grey_white")

# Three pages of three kinds; tiffcp keeps each page's own layout.
run("tiffcp", "-c", "lzw", p("base.tif"), p("greybase.tif"), p("g4.tif"), p("pages3.tif"))
for i, src in enumerate(["c_lzw", "grey_lzw", "g4"]):
    os.link(p(src + ".rgba"), p("pages3_%d.rgba" % i))

# ---- Types and methods: tifffile writes, tifffile (or tiff2rgba) answers ------------------
def tf(name, data, oracle="raw", expected=None, **kw):
    tifffile.imwrite(p(name + ".tif"), data, **kw)
    if oracle == "raw":
        raw_oracle(name, tifffile.imread(p(name + ".tif")) if expected is None else expected)
    elif oracle == "rgba":
        rgba_oracle(name)


h, w = 40, 52
g16 = blocks(h, w, 1, 5, 65536)[:, :, 0].astype(np.uint16)
tf("g16", g16, photometric="minisblack", compression="zlib")
tf("g16_white", g16, photometric="miniswhite")
tf("g16_signed", (g16.astype(np.int32) - 32768).astype(np.int16), photometric="minisblack")
tf("g16_tiles", g16, photometric="minisblack", tile=(16, 16))
tf("rgb16", blocks(h, w, 3, 6, 65536).astype(np.uint16), photometric="rgb")
tf("rgba16", blocks(h, w, 4, 7, 65536).astype(np.uint16), photometric="rgb",
   extrasamples=["unassalpha"])
tf("rgbf", rng.standard_normal((h, w, 3)).astype(np.float32), photometric="rgb",
   compression="zlib")
tf("gf32", rng.standard_normal((h, w)).astype(np.float32), photometric="minisblack")
# 32-bit integers and 64-bit floats of one sample load as stored, strips and tiles alike
wide = np.random.default_rng(25)
tf("gi32", wide.integers(-2**31, 2**31, (h, w), dtype=np.int32), photometric="minisblack")
tf("gu32", wide.integers(0, 2**32, (h, w), dtype=np.uint32), photometric="minisblack",
   compression="zlib")
tf("gf64", wide.standard_normal((h, w)) * 1e200, photometric="minisblack", tile=(16, 16))
half = (rng.standard_normal((h, w, 3)) * 100).astype(np.float16)
half[0, :6] = [[0, -0.0, 6.1e-5], [3e-6, -4e-7, 65504], [np.inf, -np.inf, 1], [0.5, 2, 3],
               [1e-7, 5.96e-8, -5.96e-8], [np.nan, 1, 1]]
tf("half", half, photometric="rgb", expected=half.astype(np.float32))
tf("half_separate", np.moveaxis(half, 2, 0), oracle="none", photometric="rgb",
   planarconfig="separate")
run(CONVERT, p("base.tif"), "-define", "quantum:format=floating-point", "-depth", "16",
    "-compress", "none", p("half_im.tif"), check=False)
raw_oracle("half_im", tifffile.imread(p("half_im.tif")).astype(np.float32))

rgba8 = blocks(h, w, 4, 8).astype(np.uint8)
rgba8[:, :, 3] = np.where(rgba8[:, :, 3] < 60, 0, rgba8[:, :, 3])
tf("rgba8", rgba8, photometric="rgb", extrasamples=["unassalpha"], compression="zlib")
tf("rgba8_tiles", rgba8, photometric="rgb", extrasamples=["unassalpha"], tile=(16, 16))
opaque = rgba8.copy()
opaque[:, :, 3] = 255
tf("rgba8_opaque", opaque, photometric="rgb", extrasamples=["unassalpha"])

ga8 = blocks(h, w, 2, 9).astype(np.uint8)
tf("ga8", ga8, oracle="none", photometric="minisblack", extrasamples=["unassalpha"])
tf("ga8_separate", np.moveaxis(ga8, 2, 0), oracle="none", photometric="minisblack",
   extrasamples=["unassalpha"], planarconfig="separate", rowsperstrip=7)
for name in ("ga8", "ga8_separate"):
    raw_oracle(name, ga8[:, :, 0])
    table = np.full(256, 255, np.uint8)
    for v, a in zip(ga8[:, :, 0].ravel(), ga8[:, :, 1].ravel()):
        table[v] = a
    table.tofile(p(name + ".alpha"))
ga16 = blocks(h, w, 2, 10, 65536).astype(np.uint16)
ga16[:, :, 1] = 65535
tf("ga16_opaque", ga16, oracle="rgba", photometric="minisblack", extrasamples=["unassalpha"])

cmyk = blocks(h, w, 4, 11).astype(np.uint8)
tf("cmyk", cmyk, photometric="separated")
cmyka = blocks(h, w, 5, 12).astype(np.uint8)
tf("cmyka", cmyka, photometric="separated", extrasamples=["unassalpha"])
tf("cmyk16", blocks(h, w, 4, 13, 65536).astype(np.uint16), photometric="separated",
   tile=(16, 16))

# Colour maps: 16-bit entries (divided by 257) and one whose entries all fit in 8 bits.
index = blocks(h, w, 1, 14)[:, :, 0].astype(np.uint8)
cmap16 = rng.integers(0, 65536, (3, 256)).astype(np.uint16)
tf("cmap16", index, oracle="none", photometric="palette", colormap=cmap16)
cmap8 = rng.integers(0, 256, (3, 256)).astype(np.uint16)
tf("cmap8", index, oracle="none", photometric="palette", colormap=cmap8)
for name, cmap, div in (("cmap16", cmap16, 257), ("cmap8", cmap8, 1)):
    raw_oracle(name, np.dstack([cmap[c][index] // div for c in range(3)]).astype(np.uint8))

# 4-bit RGB by ImageMagick; ImageMagick reads it back at 8 bits.
run(CONVERT, p("base.tif"), "-depth", "4", p("rgb4.tif"))
run(CONVERT, p("rgb4.tif"), "-depth", "8", "rgb:" + p("rgb4.raw"))

# Separated tiles are refused.
run("tiffcp", "-p", "separate", "-t", "-w", "32", "-l", "32", p("base.tif"),
    p("tiles_separate.tif"))

# Resolution in inches, centimetres and without unit.
for name, res, unit in (("res_inch", (300, 150), "INCH"), ("res_cm", (118.11, 40), "CENTIMETER"),
                        ("res_none", (72, 96), "NONE")):
    tifffile.imwrite(p(name + ".tif"), grey[:8, :8], photometric="minisblack", resolution=res,
                     resolutionunit=unit)


# ---- Damaged files -----------------------------------------------------------------------
def ifd_offsets(data):
    """Offsets of the directories of a little-endian classic TIFF, in chain order."""
    offsets = []
    off = struct.unpack_from("<I", data, 4)[0]
    while off:
        offsets.append(off)
        count = struct.unpack_from("<H", data, off)[0]
        off = struct.unpack_from("<I", data, off + 2 + 12 * count)[0]
    return offsets


def next_field(data, off):
    return off + 2 + 12 * struct.unpack_from("<H", data, off)[0]


pages = bytearray(open(p("pages3.tif"), "rb").read())
offsets = ifd_offsets(pages)
assert len(offsets) == 3
broken = bytearray(pages)
struct.pack_into("<I", broken, next_field(broken, offsets[1]), len(broken) + 4096)
open(p("chain_broken.tif"), "wb").write(broken)
looped = bytearray(pages)
struct.pack_into("<I", looped, next_field(looped, offsets[2]), offsets[0])
open(p("chain_loop.tif"), "wb").write(looped)

# A zip strip whose stream is garbage: the page loads with a warning.
with tifffile.TiffFile(p("c_zip.tif")) as t:
    strip = t.pages[0].dataoffsets[3]
damaged = bytearray(open(p("c_zip.tif"), "rb").read())
damaged[strip:strip + 4] = b"\xff\xff\xff\xff"
open(p("strip_damaged.tif"), "wb").write(damaged)

# tifffile writes the directory before the pixels, so cutting the file cuts the last strip.
tifffile.imwrite(p("cut_full.tif"), rgb, photometric="rgb", rowsperstrip=8)
with tifffile.TiffFile(p("cut_full.tif")) as t:
    end = t.pages[0].dataoffsets[-1] + t.pages[0].databytecounts[-1]
full = open(p("cut_full.tif"), "rb").read()
assert end == len(full)
open(p("cut_last_strip.tif"), "wb").write(full[:end - 100])
raw_oracle("cut_last_strip", rgb)

# ---- Small files for the robustness sweep ------------------------------------------------
small = rgb[:20, :36]
tifffile.imwrite(p("small.tif"), small, photometric="rgb")
run("tiffcp", "-c", "lzw:2", "-r", "6", p("small.tif"), p("sweep_strips.tif"))
run("tiffcp", "-c", "zip", "-t", "-w", "16", "-l", "16", p("small.tif"), p("sweep_tiles.tif"))
run("tiffcp", "-8", "-c", "packbits", "-r", "7", p("small.tif"), p("sweep_bigtiff.tif"))
tifffile.imwrite(p("small_grey.tif"), grey[:16, :24], photometric="minisblack")
tifffile.imwrite(p("small_ga.tif"), ga8[:12, :10], photometric="minisblack",
                 extrasamples=["unassalpha"])
run("tiffcp", p("small.tif"), p("small_grey.tif"), p("small_ga.tif"), p("sweep_pages.tif"))
# tifffile puts each directory before its pixels, so prefixes reach the strips as well.
with tifffile.TiffWriter(p("sweep_ifd_first.tif")) as t:
    t.write(small, photometric="rgb", rowsperstrip=3)
    t.write(ga8[:10, :14], photometric="minisblack", extrasamples=["unassalpha"], rowsperstrip=4)
    t.write(g16[:9, :20], photometric="miniswhite", tile=(16, 16))
# Wide one-sample grey: 64-bit floats and 32-bit integers in strips.
with tifffile.TiffWriter(p("sweep_wide.tif")) as t:
    t.write(np.arange(63, dtype=np.float64).reshape(7, 9), photometric="minisblack", rowsperstrip=3)
    t.write(np.arange(-60, 60, dtype=np.int32).reshape(8, 15), photometric="minisblack",
            rowsperstrip=5)
