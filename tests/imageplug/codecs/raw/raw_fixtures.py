#!/usr/bin/python3
"""A small DNG written with tifffile: a 16-bit RGGB colour filter array in a SubIFD, the
colour matrix, as-shot neutral, XMP and camera tags, and a JPEG preview in IFD 0 (tifffile
cannot write compression 7, so the preview is written uncompressed and then pointed at JPEG
bytes appended to the file).

Usage: raw_fixtures.py OUTPUT.dng [WIDTH HEIGHT [nopreview|preview [LEFT TOP CROPW CROPH]]]
The last four give the raw image a DefaultCropOrigin and DefaultCropSize.
IFD 0 also holds an sRGB ICC profile. Also writes OUTPUT.jpg, the preview's JPEG bytes.
"""
import io
import struct
import sys

import numpy as np
import tifffile
from PIL import Image, ImageCms

out = sys.argv[1]
width = int(sys.argv[2]) if len(sys.argv) > 2 else 96
height = int(sys.argv[3]) if len(sys.argv) > 3 else 64
with_preview = not (len(sys.argv) > 4 and sys.argv[4] == "nopreview")
crop = [int(v) for v in sys.argv[5:9]] if len(sys.argv) > 8 else None

y, x = np.mgrid[0:height, 0:width]
scene = np.stack([1000 + 50000 * x / width, 1000 + 40000 * y / height,
                  30000 + 20000 * np.sin(x / 9.0) * np.cos(y / 7.0)], axis=-1)
cfa = np.empty((height, width), np.uint16)
cfa[0::2, 0::2] = scene[0::2, 0::2, 0]  # R
cfa[0::2, 1::2] = scene[0::2, 1::2, 1]  # G
cfa[1::2, 0::2] = scene[1::2, 0::2, 1]  # G
cfa[1::2, 1::2] = scene[1::2, 1::2, 2]  # B

preview = (scene[::4, ::4] / 256).clip(0, 255).astype(np.uint8)
jpeg = io.BytesIO()
Image.fromarray(preview).save(jpeg, "JPEG", quality=90)
jpeg = jpeg.getvalue()

def srational(values):
    return [v for f in values for v in (int(round(f * 10000)), 10000)]

dng_tags = [
    (50706, "B", 4, (1, 4, 0, 0), True),     # DNGVersion
    (50707, "B", 4, (1, 1, 0, 0), True),     # DNGBackwardVersion
    (50708, "s", 0, "Tovanic TestCam", True),  # UniqueCameraModel
    (271, "s", 0, "Tovanic", True),          # Make
    (272, "s", 0, "TestCam 1", True),        # Model
    (34675, "B", 0, ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes(), True),
    (50721, "2i", 9, srational([0.8, -0.2, -0.1, -0.4, 1.3, 0.1, -0.05, 0.15, 0.7]), True),
    (50728, "2I", 3, [5000, 10000, 10000, 10000, 7000, 10000], True),  # AsShotNeutral
    (50778, "H", 1, 21, True),               # CalibrationIlluminant1: D65
    (700, "B", 0, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>', True),
]
raw_tags = [
    (33421, "H", 2, (2, 2), True),           # CFARepeatPatternDim
    (33422, "B", 4, (0, 1, 1, 2), True),     # CFAPattern RGGB
    (50717, "H", 1, 60000, True),            # WhiteLevel
    (50714, "H", 1, 500, True),              # BlackLevel
]
if crop:
    raw_tags += [(50719, "I", 2, crop[:2], True),   # DefaultCropOrigin
                 (50720, "I", 2, crop[2:], True)]   # DefaultCropSize

with tifffile.TiffWriter(out) as tif:
    if with_preview:
        tif.write(preview, photometric="rgb", subfiletype=1, subifds=1,
                  rowsperstrip=preview.shape[0], software="fixture writer",
                  extratags=dng_tags)
        tif.write(cfa, photometric=32803, subfiletype=0, software="fixture writer",
                  extratags=raw_tags)
    else:
        tif.write(cfa, photometric=32803, subfiletype=0, software="fixture writer",
                  extratags=dng_tags + raw_tags)

if with_preview:
    # Point IFD 0's single strip at the JPEG bytes appended to the file.
    with tifffile.TiffFile(out) as tif:
        page = tif.pages[0]
        entries = {t.code: t.offset for t in page.tags.values()}
        types = {t.code: t.dtype for t in page.tags.values()}
    data = bytearray(open(out, "rb").read())
    offset = len(data)
    data += jpeg
    struct.pack_into("<H", data, entries[259] + 8, 7)  # Compression: JPEG
    for code, value in ((273, offset), (279, len(jpeg))):
        fmt = "<H" if int(types[code]) == 3 else "<I"
        struct.pack_into(fmt, data, entries[code] + 8, value)
    open(out, "wb").write(bytes(data))
    open(out + ".jpg", "wb").write(jpeg)
