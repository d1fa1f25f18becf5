#!/usr/bin/python3
"""WebP fixtures made by the libwebp tools (cwebp, webpmux, img2webp) and dwebp's PAM output
of every still file, the oracle of the load tests.

Usage: webp_fixtures.py OUTDIR
Writes photo.png / photo_alpha.png (the pictures), lossy, lossless, alpha, alpha_lossless and
meta (.webp, with NAME.pam from dwebp), anim.webp (two frames, frame1.png first), icc.icc,
xmp.xml and exif.bin (an "Exif" APP1 payload holding Make, Model and DateTimeOriginal);
exif_cwebp, exif_webpmux and exif_exiftool (.webp) hold EXIF written by those tools.
"""
import os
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


def exif_block(out):
    """The APP1 payload of a JPEG that exiftool gave EXIF tags."""
    jpg = os.path.join(out, "exif_src.jpg")
    Image.fromarray(picture(16, 16, 1)).save(jpg, quality=80)
    run("exiftool", "-q", "-q", "-overwrite_original", "-EXIF:Make=Tovanic Test",
        "-EXIF:Model=Model 9", "-EXIF:DateTimeOriginal=2022:05:06 07:08:09", jpg)
    data = open(jpg, "rb").read()
    p = 2
    while p + 4 <= len(data):
        marker, length = data[p + 1], int.from_bytes(data[p + 2:p + 4], "big")
        if marker == 0xE1 and data[p + 4:p + 10] == b"Exif\x00\x00":
            return data[p + 4:p + 2 + length]
        p += 2 + length
    raise RuntimeError("no EXIF block")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    rgb = picture(W, H, 5)
    Image.fromarray(rgb).save(p("photo.png"))
    y, x = np.mgrid[0:H, 0:W]
    alpha = ((x * 5 + y * 11) % 256).astype(np.uint8)
    alpha[:4, :4] = 0
    Image.fromarray(np.dstack([rgb, alpha])).save(p("photo_alpha.png"))
    run("cwebp", "-quiet", "-q", "80", p("photo.png"), "-o", p("lossy.webp"))
    run("cwebp", "-quiet", "-lossless", p("photo.png"), "-o", p("lossless.webp"))
    run("cwebp", "-quiet", "-q", "80", p("photo_alpha.png"), "-o", p("alpha.webp"))
    run("cwebp", "-quiet", "-lossless", p("photo_alpha.png"), "-o", p("alpha_lossless.webp"))

    open(p("icc.icc"), "wb").write(
        ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    open(p("xmp.xml"), "wb").write(
        b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>')
    open(p("exif.bin"), "wb").write(exif_block(out))
    run("webpmux", "-set", "icc", p("icc.icc"), p("lossy.webp"), "-o", p("meta1.webp"))
    run("webpmux", "-set", "xmp", p("xmp.xml"), p("meta1.webp"), "-o", p("meta2.webp"))
    run("webpmux", "-set", "exif", p("exif.bin"), p("meta2.webp"), "-o", p("meta.webp"))

    # EXIF as other writers store it: the TIFF-structured data without the "Exif" header.
    jpg = p("exif_src.jpg")
    run("cwebp", "-quiet", "-q", "80", "-metadata", "exif", jpg, "-o", p("exif_cwebp.webp"))
    open(p("exif_tiff.bin"), "wb").write(exif_block(out)[6:])
    run("webpmux", "-set", "exif", p("exif_tiff.bin"), p("lossy.webp"), "-o", p("exif_webpmux.webp"))
    run("cp", p("lossy.webp"), p("exif_exiftool.webp"))
    run("exiftool", "-q", "-q", "-overwrite_original", "-EXIF:Make=Writer Three",
        "-EXIF:Model=Little Endian", "-EXIF:DateTimeOriginal=2021:01:02 03:04:05",
        "-ExifByteOrder=Little-endian", p("exif_exiftool.webp"))

    Image.fromarray(picture(24, 18, 7)).save(p("frame1.png"))
    Image.fromarray(picture(24, 18, 8)[::-1]).save(p("frame2.png"))
    run("img2webp", "-lossless", p("frame1.png"), p("frame2.png"), "-o", p("anim.webp"))

    for name in ("lossy", "lossless", "alpha", "alpha_lossless", "meta"):
        run("dwebp", "-quiet", p(name + ".webp"), "-pam", "-o", p(name + ".pam"))


if __name__ == "__main__":
    main()
