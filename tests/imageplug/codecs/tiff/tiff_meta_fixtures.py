#!/usr/bin/python3
"""Makes TIFF files carrying metadata and thumbnails, with tifffile and exiftool:

  meta_le.tif, meta_be.tif  ICC, IPTC, XMP, EXIF and GPS written by exiftool (little- and
                            big-endian files)
  iptc12_be.tif             a big-endian file whose 12-byte IPTC block is stored as 3 LONGs
  iptc_undef_be.tif         a big-endian file whose IPTC block is stored as UNDEFINED bytes
  sub.tif                   a page with a SubIFD image (the thumbnail), EXIF and GPS, and a
                            Photoshop thumbnail as well
  ps.tif                    a page with only a Photoshop thumbnail (tag 34377)
  badsub_ps.tif, badsub.tif the SubIFD offset patched to point past the file (with and
                            without the Photoshop thumbnail)
  selfsub.tif               the SubIFD offset patched to the page's own directory
  pages_sub.tif             three pages, each with a SubIFD thumbnail
  ojpeg.tif                 an old-style JPEG page tagged RGB (libtiff reads it as YCbCr)
  nocomp.tif                a page without Compression tag (its entry renamed to tag 260)
  cmyk.tif                  a CMYK page
  sweep_meta.tif            a small page with everything above, for the robustness sweep

and next to them main.rgb / thumb.rgb (R, G, B bytes of the SubIFD file's page and
thumbnail), ps_thumb.jpg (the Photoshop thumbnail's JPEG) and icc.icc."""
import os
import struct
import subprocess
import sys

import numpy as np
import tifffile
from PIL import ImageCms

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
CONVERT = "convert-im6.q16"


def p(name):
    return os.path.join(out, name)


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def exiftool(path, *args):
    run("exiftool", "-q", "-q", "-overwrite_original", *args, path)


def picture(h, w, seed):
    r = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    img = np.stack([x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1),
                    (x * y) % 256], axis=-1).astype(np.uint8)
    img[r.integers(0, h, 8), r.integers(0, w, 8)] = 255
    return img


def first_ifd(data):
    order = "<" if data[:2] == b"II" else ">"
    return order, struct.unpack(order + "I", data[4:8])[0]


def entry_offset(data, tag):
    """File offset of the directory entry of tag in the first directory."""
    order, ifd = first_ifd(data)
    count = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    for i in range(count):
        at = ifd + 2 + 12 * i
        if struct.unpack(order + "H", data[at:at + 2])[0] == tag:
            return order, at
    raise SystemExit("tag %d not found" % tag)


def patch_value(src, dst, tag, value):
    data = bytearray(open(src, "rb").read())
    order, at = entry_offset(data, tag)
    data[at + 8:at + 12] = struct.pack(order + "I", value)
    open(dst, "wb").write(bytes(data))


profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
open(p("icc.icc"), "wb").write(profile)
run(CONVERT, "-size", "16x12", "gradient:red-blue", "-quality", "90", p("ps_thumb.jpg"))

META = ["-ICC_Profile<=" + p("icc.icc"),
        "-IPTC:Keywords=alpha", "-IPTC:Keywords=beta", "-IPTC:ObjectName=Harbour",
        "-IPTC:By-line=Ann Smith", "-XMP-dc:Title=Morning light", "-XMP-dc:Creator=Ann",
        "-EXIF:Make=Acme", "-EXIF:Model=Box 7", "-EXIF:Orientation#=6",
        "-EXIF:ExposureTime=1/250", "-EXIF:FNumber=2.8", "-EXIF:ISO=400",
        "-EXIF:DateTimeOriginal=2021:05:06 07:08:09", "-GPS:GPSLatitude=12.5",
        "-GPS:GPSLatitudeRef=S", "-GPS:GPSLongitude=33.25", "-GPS:GPSLongitudeRef=E",
        "-GPS:GPSAltitude=120.5"]

main = picture(30, 40, 1)
tifffile.imwrite(p("meta_le.tif"), main, photometric="rgb")
exiftool(p("meta_le.tif"), *META)
tifffile.imwrite(p("meta_be.tif"), main, photometric="rgb", byteorder=">")
exiftool(p("meta_be.tif"), *META)

# Keywords "A" and ObjectName "B": 12 bytes, stored as big-endian LONGs (the file's bytes
# are the block), and the same block stored as bytes.
block = bytes([0x1C, 2, 25, 0, 1, ord("A"), 0x1C, 2, 5, 0, 1, ord("B")])
small = picture(4, 6, 5)
tifffile.imwrite(p("iptc12_be.tif"), small, photometric="rgb", byteorder=">",
                 extratags=[(33723, "I", 3, struct.unpack(">3I", block), True)])
tifffile.imwrite(p("iptc_undef_be.tif"), small, photometric="rgb", byteorder=">",
                 extratags=[(33723, 7, len(block), block, True)])

# A page with a SubIFD thumbnail, then EXIF, GPS and a Photoshop thumbnail.
thumb = picture(6, 8, 2)
with tifffile.TiffWriter(p("sub_plain.tif")) as w:
    w.write(main, photometric="rgb", subifds=1)
    w.write(thumb, photometric="rgb", subfiletype=1)
main.tofile(p("main.rgb"))
thumb.tofile(p("thumb.rgb"))
run("cp", p("sub_plain.tif"), p("sub.tif"))
exiftool(p("sub.tif"), "-EXIF:ExposureTime=1/60", "-GPS:GPSLatitude=1.5",
         "-GPS:GPSLatitudeRef=N", "-PhotoshopThumbnail<=" + p("ps_thumb.jpg"))

tifffile.imwrite(p("ps.tif"), main, photometric="rgb")
exiftool(p("ps.tif"), "-PhotoshopThumbnail<=" + p("ps_thumb.jpg"))

size = os.path.getsize(p("sub.tif"))
patch_value(p("sub.tif"), p("badsub_ps.tif"), 330, size + 4096)
patch_value(p("sub_plain.tif"), p("badsub.tif"), 330, size + 4096)
patch_value(p("sub_plain.tif"), p("selfsub.tif"), 330, first_ifd(open(p("sub_plain.tif"), "rb").read())[1])

with tifffile.TiffWriter(p("pages_sub.tif")) as w:
    for k in range(3):
        w.write(np.full((10, 12, 3), 40 + 70 * k, np.uint8), photometric="rgb", subifds=1)
        w.write(np.full((3, 4, 3), 200 - 50 * k, np.uint8), photometric="rgb", subfiletype=1)

# Old-style JPEG: a JFIF stream addressed by JPEGInterchangeFormat, tagged RGB.
run(CONVERT, "-size", "16x16", "gradient:yellow-navy", "-quality", "95", "-sampling-factor",
    "1x1", p("ojpeg_src.jpg"))
jpeg = open(p("ojpeg_src.jpg"), "rb").read()
entries = [(256, 3, 1, 16), (257, 3, 1, 16), (258, 3, 3, None), (259, 3, 1, 6),
           (262, 3, 1, 2), (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, 16),
           (279, 4, 1, len(jpeg)), (513, 4, 1, None), (514, 4, 1, len(jpeg))]
ifd_size = 2 + 12 * len(entries) + 4
bps_at = 8 + ifd_size
jpeg_at = bps_at + 6
ifd = struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    if tag == 258:
        value = bps_at
    elif tag in (273, 513):
        value = jpeg_at
    if typ == 3 and count == 1:
        ifd += struct.pack("<HHIHH", tag, typ, count, value, 0)
    else:
        ifd += struct.pack("<HHII", tag, typ, count, value)
ifd += struct.pack("<I", 0)
open(p("ojpeg.tif"), "wb").write(b"II*\0" + struct.pack("<I", 8) + ifd +
                                  struct.pack("<3H", 8, 8, 8) + jpeg)

# No Compression tag: its entry becomes tag 260 (unknown, order kept).
tifffile.imwrite(p("nocomp_src.tif"), main, photometric="rgb")
data = bytearray(open(p("nocomp_src.tif"), "rb").read())
order, at = entry_offset(data, 259)
data[at:at + 2] = struct.pack(order + "H", 260)
open(p("nocomp.tif"), "wb").write(bytes(data))

tifffile.imwrite(p("cmyk.tif"), np.zeros((4, 5, 4), np.uint8) + 60, photometric="separated")

# Robustness: everything in a small file.
run(CONVERT, "-size", "6x4", "xc:teal", "-quality", "80", p("tiny_thumb.jpg"))
xmp = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/'
       b'22-rdf-syntax-ns#"/></x:xmpmeta>')
with tifffile.TiffWriter(p("sweep_meta.tif")) as w:
    w.write(picture(8, 10, 3), photometric="rgb", subifds=1, compression="zlib",
            extratags=[(700, 1, len(xmp), xmp, True)], description=None, software=None)
    w.write(picture(2, 3, 4), photometric="rgb", subfiletype=1, description=None, software=None)
exiftool(p("sweep_meta.tif"), "-IPTC:Keywords=k", "-EXIF:ExposureTime=1/8",
         "-GPS:GPSLatitude=1", "-GPS:GPSLatitudeRef=N", "-PhotoshopThumbnail<=" +
         p("tiny_thumb.jpg"))
