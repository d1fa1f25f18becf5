#!/usr/bin/python3
"""HEIF fixtures made by heif-enc (libheif with x265) and heif-convert's PNG of each, the
oracle of the load tests (the same decoder).

Usage: heif_fixtures.py OUTDIR
Writes photo.heic (RGB source), photo10.heic (the same with 10-bit samples), alpha.heic (RGBA
source), icc.heic (a PNG source carrying icc.icc), exif.heic (a JPEG source carrying EXIF Make,
Model and DateTimeOriginal), NAME_out.png from heif-convert for photo, photo10, alpha and exif,
not_heif.heic (an MP4-like file whose first box is ftyp), big_ftyp.heic (a first box of 300
bytes) and cut_slice.heic (photo.heic whose slice is cut in two NAL units).
"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image, ImageCms

W, H = 61, 47


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def picture(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    img = np.empty((height, width, 3))
    img[..., 0] = 255 * x / max(width - 1, 1)
    img[..., 1] = 255 * y / max(height - 1, 1)
    img[..., 2] = 128 + 100 * np.sin(x / 5.0) * np.cos(y / 7.0)
    img += rng.normal(0, 6, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    rgb = picture(W, H, 5)
    Image.fromarray(rgb).save(p("photo.png"))
    # The same picture with 16-bit samples, for a 10-bit file.
    run("convert-im6.q16", p("photo.png"), "-depth", "16", p("photo16.png"))
    y, x = np.mgrid[0:H, 0:W]
    alpha = ((x * 5 + y * 11) % 256).astype(np.uint8)
    Image.fromarray(np.dstack([rgb, alpha])).save(p("photo_alpha.png"))
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    open(p("icc.icc"), "wb").write(profile)
    Image.fromarray(rgb).save(p("photo_icc.png"), icc_profile=profile)
    Image.fromarray(rgb).save(p("exif_src.jpg"), quality=90)
    run("exiftool", "-q", "-q", "-overwrite_original", "-EXIF:Make=Tovanic Test",
        "-EXIF:Model=Model 9", "-EXIF:DateTimeOriginal=2022:05:06 07:08:09", p("exif_src.jpg"))

    for name, src in (("photo", "photo.png"), ("alpha", "photo_alpha.png"),
                      ("icc", "photo_icc.png"), ("exif", "exif_src.jpg")):
        run("heif-enc", "-q", "60", p(src), "-o", p(name + ".heic"))
    run("heif-enc", "-q", "60", "-b", "10", p("photo16.png"), "-o", p("photo10.heic"))
    for name in ("photo", "alpha", "exif", "photo10"):
        run("heif-convert", p(name + ".heic"), p(name + "_out.png"))

    # The image data cut short inside the file: the slice's length field says half its
    # length and the other half becomes a NAL unit of its own, so the decoder reaches the end of
    # the slice with most of the picture not decoded.
    data = bytearray(open(p("photo.heic"), "rb").read())
    mdat = data.find(b"mdat") + 4
    length = struct.unpack(">I", data[mdat:mdat + 4])[0]
    half = length // 2
    struct.pack_into(">I", data, mdat, half)
    struct.pack_into(">I", data, mdat + 4 + half, length - half - 4)
    open(p("cut_slice.heic"), "wb").write(bytes(data))

    mp4 = box(b"ftyp", b"isom\x00\x00\x02\x00isomiso2mp41") + box(b"mdat", bytes(range(64)))
    open(p("not_heif.heic"), "wb").write(mp4)
    heic = open(p("photo.heic"), "rb").read()
    first = struct.unpack(">I", heic[:4])[0]
    big = box(b"ftyp", heic[8:first] + b"mif1" * ((300 - first) // 4 + 1))
    open(p("big_ftyp.heic"), "wb").write(big + heic[first:])


if __name__ == "__main__":
    main()
