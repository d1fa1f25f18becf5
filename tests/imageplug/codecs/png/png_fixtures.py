#!/usr/bin/python3
"""PNG fixture kit: small deterministic PNG files made by ImageMagick (every colour type and
bit depth, Adam7) and by a chunk writer here (tRNS, bKGD, pHYs, iCCP, text chunks, gAMA,
damaged files).

Usage: png_fixtures.py OUTDIR
Writes NAME.png for every fixture and, for the ImageMagick ones, a line
"NAME colour-type bit-depth interlace" in OUTDIR/cases.txt (checked against the written
IHDR). Other test programs import the chunk helpers (chunk, chunks, build_png, crc_fix).
"""
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import ImageCms

CONVERT = "convert-im6.q16"
SIGNATURE = b"\x89PNG\r\n\x1a\n"
W, H = 37, 29  # odd sizes: partial bytes at 1, 2 and 4 bits
# Chunks ImageMagick adds by default; the loader would apply the gamma.
EXCLUDE = "gAMA,cHRM,sRGB,bKGD,date,tIME,tEXt,zTXt,iTXt,iCCP,pHYs,vpAg,oFFs"

# ---- Helpers shared with other tests ------------------------------------------------------


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def chunks(data):
    """(type, payload, offset of the length field) of every chunk after the signature."""
    out, p = [], 8
    while p + 12 <= len(data):
        n = struct.unpack(">I", data[p:p + 4])[0]
        out.append((data[p + 4:p + 8], data[p + 8:p + 8 + n], p))
        p += 12 + n
    return out


def ihdr(width, height, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def build_png(width, height, depth, colour, rows, before=(), after=(), level=9):
    """A PNG from unfiltered rows (bytes each, already packed), with extra chunks before the
    image data and after it."""
    raw = b"".join(b"\x00" + r for r in rows)
    return (SIGNATURE + ihdr(width, height, depth, colour) + b"".join(before) +
            chunk(b"IDAT", zlib.compress(raw, level)) + b"".join(after) + chunk(b"IEND", b""))


def idat_first_row(data):
    """An offset inside the first image data chunk, before its first row is complete."""
    idat = [c for c in chunks(data) if c[0] == b"IDAT"][0]
    return idat[2] + 8 + 100


def crc_fix(data, offset):
    """The file with the CRC of the chunk at offset recomputed."""
    n = struct.unpack(">I", data[offset:offset + 4])[0]
    body = data[offset + 4:offset + 8 + n]
    crc = struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return data[:offset + 8 + n] + crc + data[offset + 12 + n:]


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def pnm(path, array, maxval):
    """A binary PGM/PPM or a PAM (2 or 4 channels) of an H x W (x C) array."""
    a = np.asarray(array)
    h, w = a.shape[:2]
    c = 1 if a.ndim == 2 else a.shape[2]
    dtype = ">u2" if maxval > 255 else "u1"
    body = a.astype(dtype).tobytes()
    if c in (1, 3):
        head = b"P%d\n%d %d\n%d\n" % (5 if c == 1 else 6, w, h, maxval)
    else:
        tupl = b"GRAYSCALE_ALPHA" if c == 2 else b"RGB_ALPHA"
        head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
            w, h, c, maxval, tupl)
    write(path, head + body)


# ---- Sources ------------------------------------------------------------------------------


def sources(out):
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:H, 0:W]
    grey = ((x * 7 + y * 3) % 256).astype(np.uint16)
    grey[0, :] = np.arange(W) * 255 // (W - 1)
    rgb = np.stack([x * 255 // (W - 1), y * 255 // (H - 1), (x * y) % 256], axis=2)
    alpha = ((x + y * 5) * 9 % 256)
    alpha[0, 0], alpha[0, 1] = 0, 255
    g16 = (x * 1789 + y * 977 + 13) % 65536
    rgb16 = np.stack([x * 1771 % 65536, y * 2237 % 65536, (x * y * 331 + 7) % 65536], axis=2)
    a16 = (x * 3001 + y * 4099) % 65536
    levels = lambda n: (rng.integers(0, n, (H, W)) * (255 // (n - 1))).astype(np.uint8)
    pal = np.array([[200, 30, 40], [20, 180, 60], [10, 20, 230], [250, 250, 10], [90, 90, 90],
                    [0, 0, 0], [255, 255, 255], [130, 10, 200], [5, 140, 140], [240, 120, 0],
                    [60, 30, 10], [170, 200, 255], [255, 0, 128], [128, 255, 0], [70, 0, 70],
                    [210, 210, 160]], dtype=np.uint8)
    idx = rng.integers(0, 16, (H, W))
    idx[0, :16] = np.arange(16)
    pnm(out + "/grey1.pgm", levels(2), 255)
    pnm(out + "/grey2.pgm", levels(4), 255)
    pnm(out + "/grey4.pgm", levels(16), 255)
    pnm(out + "/grey8.pgm", grey, 255)
    pnm(out + "/grey16.pgm", g16, 65535)
    pnm(out + "/rgb8.ppm", rgb, 255)
    pnm(out + "/rgb16.ppm", rgb16, 65535)
    pnm(out + "/pal1.ppm", pal[[0, 2]][idx % 2], 255)
    pnm(out + "/pal2.ppm", pal[:3][idx % 3], 255)
    pnm(out + "/pal4.ppm", pal[idx], 255)
    big = rng.integers(0, 256, (200, 3), dtype=np.uint8)
    idx8 = (x * 7 + y * 11) % 200
    pnm(out + "/pal8.ppm", big[idx8], 255)
    pnm(out + "/ga8.pam", np.stack([grey, alpha], axis=2), 255)
    pnm(out + "/ga16.pam", np.stack([g16, a16], axis=2), 65535)
    pnm(out + "/rgba8.pam", np.concatenate([rgb, alpha[..., None]], axis=2), 255)
    pnm(out + "/rgba16.pam", np.concatenate([rgb16, a16[..., None]], axis=2), 65535)


# name, source, PNG colour type, bit depth, interlace
CASES = [
    ("grey1", "grey1.pgm", 0, 1, 0), ("grey2", "grey2.pgm", 0, 2, 0),
    ("grey4", "grey4.pgm", 0, 4, 0), ("grey8", "grey8.pgm", 0, 8, 0),
    ("grey16", "grey16.pgm", 0, 16, 0), ("rgb8", "rgb8.ppm", 2, 8, 0),
    ("rgb16", "rgb16.ppm", 2, 16, 0), ("pal1", "pal1.ppm", 3, 1, 0),
    ("pal2", "pal2.ppm", 3, 2, 0), ("pal4", "pal4.ppm", 3, 4, 0),
    ("pal8", "pal8.ppm", 3, 8, 0), ("ga8", "ga8.pam", 4, 8, 0),
    ("ga16", "ga16.pam", 4, 16, 0), ("rgba8", "rgba8.pam", 6, 8, 0),
    ("rgba16", "rgba16.pam", 6, 16, 0), ("rgb8_adam7", "rgb8.ppm", 2, 8, 1),
    ("pal4_adam7", "pal4.ppm", 3, 4, 1), ("grey2_adam7", "grey2.pgm", 0, 2, 1),
    ("rgba16_adam7", "rgba16.pam", 6, 16, 1),
]


def imagemagick(out):
    lines = []
    for name, src, colour, depth, interlace in CASES:
        path = "%s/%s.png" % (out, name)
        run(CONVERT, "%s/%s" % (out, src), "-define", "png:exclude-chunks=" + EXCLUDE,
            "-define", "png:color-type=%d" % colour, "-define", "png:bit-depth=%d" % depth,
            "-interlace", "PNG" if interlace else "None", "PNG%s:%s" % (
                "48" if colour == 2 and depth == 16 else "64" if colour == 6 and depth == 16
                else "", path))
        with open(path, "rb") as f:
            data = f.read()
        got = struct.unpack(">IIBBBBB", chunks(data)[0][1])
        assert (got[2], got[3], got[6]) == (depth, colour, interlace), (name, got)
        assert not any(c[0] in (b"gAMA", b"tRNS") for c in chunks(data)), name
        lines.append("%s %d %d %d" % (name, colour, depth, interlace))
    with open(out + "/cases.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- Files written chunk by chunk ----------------------------------------------------------


def grey_rows(width, height):
    return [bytes((x * 4 + y) % 256 for x in range(width)) for y in range(height)]


def handmade(out):
    rows = grey_rows(16, 4)
    grey = lambda name, before=(), after=(): write(
        "%s/%s.png" % (out, name), build_png(16, 4, 8, 0, rows, before, after))
    grey("trns_grey0", [chunk(b"tRNS", struct.pack(">H", 0))])
    grey("bkgd_phys", [chunk(b"bKGD", struct.pack(">H", 0x34)),
                       chunk(b"pHYs", struct.pack(">IIB", 3780, 2000, 1))])
    grey("phys_unit0", [chunk(b"pHYs", struct.pack(">IIB", 3, 2, 0))])
    grey("gamma1", [chunk(b"gAMA", struct.pack(">I", 100000))])
    xmp = b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>'
    grey("text", [chunk(b"tEXt", b"Author\x00Jane Doe"),
                  chunk(b"iTXt", b"XML:com.adobe.xmp\x00\x00\x00\x00\x00" + xmp),
                  chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"packed words")),
                  chunk(b"tEXt", b"Title\x00first")],
         [chunk(b"tEXt", b"Title\x00second"), chunk(b"tEXt", b"Late\x00after the image")])
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    write(out + "/icc.icc", profile)
    rgb_rows = [bytes((x * 9 + y * 3 + c * 50) % 256 for x in range(16) for c in range(3))
                for y in range(4)]
    write(out + "/iccp.png", build_png(16, 4, 8, 2, rgb_rows, [
        chunk(b"iCCP", b"Test Profile\x00\x00" + zlib.compress(profile))]))
    write(out + "/rgb_trns_bkgd.png", build_png(16, 4, 8, 2, rgb_rows, [
        chunk(b"tRNS", struct.pack(">HHH", 0, 9, 100)),
        chunk(b"bKGD", struct.pack(">HHH", 0x10, 0x20, 0x30))]))
    # 16-bit samples: the background keeps the low bytes.
    rows16 = [bytes((x * 7 + c + y) % 256 for x in range(4) for c in range(6)) for y in range(2)]
    write(out + "/rgb16_bkgd.png", build_png(4, 2, 16, 2, rows16, [
        chunk(b"bKGD", struct.pack(">HHH", 0x1110, 0x2220, 0x3330))]))
    # A 2-bit palette of 3 colours.
    packed = [bytes([0b00011000 | (y & 1), 0b10010000]) for y in range(3)]
    write(out + "/pal2_three.png", build_png(5, 3, 2, 3, packed, [
        chunk(b"PLTE", bytes([10, 20, 30, 40, 50, 60, 70, 80, 90])),
        chunk(b"tRNS", bytes([0, 128]))]))
    # A 2-bit grey file whose transparent level is 2 (170 once widened to 8 bits).
    write(out + "/trns_grey2.png", build_png(5, 3, 2, 0, packed, [
        chunk(b"tRNS", struct.pack(">H", 2))]))
    # A palette file whose bKGD names an entry.
    write(out + "/pal_bkgd.png", build_png(5, 3, 2, 3, packed, [
        chunk(b"PLTE", bytes([10, 20, 30, 40, 50, 60, 70, 80, 90])),
        chunk(b"bKGD", bytes([2]))]))
    # Noise that deflate cannot shrink: the image data is long enough to cut inside.
    rng = np.random.default_rng(3)
    noise = [bytes(rng.integers(0, 256, 128 * 3, dtype=np.uint8)) for _ in range(96)]
    full = build_png(128, 96, 8, 2, noise, level=0)
    write(out + "/noise.png", full)
    idat = [c for c in chunks(full) if c[0] == b"IDAT"][0]
    write(out + "/cut_idat.png", full[:idat[2] + 8 + len(idat[1]) // 2])
    # The same noise interlaced by ImageMagick, and cut at 95 % of its image data: the last
    # pass (every odd row) is incomplete.
    run(CONVERT, out + "/noise.png", "-define", "png:exclude-chunks=" + EXCLUDE, "-interlace",
        "PNG", out + "/noise_adam7.png")
    adam7 = open(out + "/noise_adam7.png", "rb").read()
    idat = [c for c in chunks(adam7) if c[0] == b"IDAT"]
    end = idat[-1][2] + 8 + len(idat[-1][1])
    write(out + "/cut_adam7.png", adam7[:idat[0][2] + (end - idat[0][2]) * 95 // 100])
    # Cut before the first row is whole.
    write(out + "/cut_first_row.png", full[:idat_first_row(full)])
    # IHDR damaged: a changed byte (bad CRC), and a bit depth of 3 with a good CRC.
    bad = bytearray(full)
    bad[8 + 8 + 9] ^= 0x40
    write(out + "/ihdr_crc.png", bytes(bad))
    bad = bytearray(full)
    bad[8 + 8 + 8] = 3
    write(out + "/ihdr_depth.png", crc_fix(bytes(bad), 8))
    write(out + "/not_png.png", b"\x89PNG\r\n\x1a\x0b" + full[8:])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sources(out)
    imagemagick(out)
    handmade(out)


if __name__ == "__main__":
    main()
