#!/usr/bin/python3
"""JPEG fixture kit: small, deterministic JPEG files made by the Debian tools (cjpeg,
wrjpgcom, ImageMagick, exiftool, Pillow), plus a few made by splicing segments into them.

Usage: jpeg_fixtures.py OUTDIR [NAME ...]
Writes NAME.jpg for every fixture asked for (all without names) and a line "NAME" per file
made in OUTDIR/cases.txt. Sources used by several fixtures are written too: photo.ppm and
photo.pgm (the picture every file encodes), small.ppm, icc.icc (an sRGB profile) and
thumb.jpg. Other test programs import the helpers (segments, splice, remove_segments); the
exiftool edits of a Kit are queued and run in one process by flush().
"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image, ImageCms

CONVERT = "convert-im6.q16"
WIDTH, HEIGHT = 61, 47  # odd sizes: partial blocks and chroma edges
XMP_ID = b"http://ns.adobe.com/xap/1.0/\x00"

# ---- Helpers shared with other tests ------------------------------------------------------


def run(*args, stdout=None):
    subprocess.run(list(args), check=True, stdout=stdout or subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def photo(width=WIDTH, height=HEIGHT, seed=5):
    """An RGB picture with smooth areas, edges and fine texture (H x W x 3 uint8)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    img = np.empty((height, width, 3))
    img[..., 0] = 255 * x / max(width - 1, 1)
    img[..., 1] = 255 * y / max(height - 1, 1)
    img[..., 2] = 128 + 100 * np.sin(x / 5.0) * np.cos(y / 7.0)
    cx, cy = width * 0.6, height * 0.4
    disc = (x - cx) ** 2 + (y - cy) ** 2 < (min(width, height) / 4) ** 2
    img[disc] = (230, 40, 60)
    img += rng.normal(0, 6, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def segments(data):
    """(marker, payload) of every segment before the first scan, SOI excluded."""
    out, p = [], 2
    while p + 4 <= len(data) and data[p] == 0xFF:
        marker = data[p + 1]
        length = struct.unpack(">H", data[p + 2:p + 4])[0]
        out.append((marker, data[p + 4:p + 2 + length]))
        if marker == 0xDA:
            break
        p += 2 + length
    return out


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def splice(data, marker, payload):
    """The file with a segment put after SOI and, when present, the JFIF APP0."""
    at = 2
    if data[2:4] == b"\xff\xe0" and data[6:11] == b"JFIF\x00":
        at = 4 + struct.unpack(">H", data[4:6])[0]
    return data[:at] + segment(marker, payload) + data[at:]


def remove_segments(data, marker):
    """The file without the segments of one marker (before the first scan)."""
    out, p = bytearray(data[:2]), 2
    while p + 4 <= len(data) and data[p] == 0xFF and data[p + 1] != 0xDA:
        length = struct.unpack(">H", data[p + 2:p + 4])[0]
        if data[p + 1] != marker:
            out += data[p:p + 2 + length]
        p += 2 + length
    return bytes(out + data[p:])


def set_jfif_minor(data, minor):
    """The file with the JFIF version set to 1.minor (the APP0 must follow SOI)."""
    assert data[6:11] == b"JFIF\x00"
    return data[:12] + bytes([minor]) + data[13:]


def cjpeg(source, target, *args):
    with open(target, "wb") as f:
        run("cjpeg", *args, source, stdout=f)


def exiftool_batch(jobs):
    """Runs exiftool jobs (path, args) in one process (it takes a while to start)."""
    line = []
    for i, (path, args) in enumerate(jobs):
        line += (["-execute"] if i else []) + list(args) + [path]
    if line:
        run("exiftool", *line, "-common_args", "-q", "-q", "-overwrite_original")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---- The fixtures -------------------------------------------------------------------------


class Kit:
    def __init__(self, out):
        self.out = out
        self.jobs = []
        os.makedirs(out, exist_ok=True)
        img = photo()
        Image.fromarray(img).save(self.p("photo.ppm"))
        Image.fromarray(img).convert("L").save(self.p("photo.pgm"))
        Image.fromarray(photo(20, 14, 9)).save(self.p("small.ppm"))
        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        write(self.p("icc.icc"), profile)
        cjpeg(self.p("small.ppm"), self.p("thumb.jpg"), "-quality", "90")

    def exiftool(self, path, *args):
        """Queues an exiftool run on a file; flush() runs the queue."""
        self.jobs.append((path, args))

    def flush(self):
        exiftool_batch(self.jobs)
        self.jobs = []

    def p(self, name):
        return os.path.join(self.out, name)

    def jpg(self, name):
        return self.p(name + ".jpg")

    # Pixel files from cjpeg.
    def base420(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "85", "-sample", "2x2")

    def base444(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "85", "-sample", "1x1")

    def base422(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "75", "-sample", "2x1")

    def progressive(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "85", "-progressive")

    # A progressive file whose scans are far longer than its header (noise compresses badly).
    def noise_progressive(self, name):
        rng = np.random.default_rng(11)
        Image.fromarray(rng.integers(0, 256, (256, 256, 3), dtype=np.uint8)).save(
            self.p("noise.ppm"))
        cjpeg(self.p("noise.ppm"), self.jpg(name), "-quality", "95", "-progressive")

    def grey(self, name):
        cjpeg(self.p("photo.pgm"), self.jpg(name), "-quality", "85")

    def restart(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "85", "-restart", "1")

    def optimized(self, name):
        cjpeg(self.p("photo.ppm"), self.jpg(name), "-quality", "60", "-optimize")

    # A small file for the robustness sweeps.
    def tiny(self, name):
        cjpeg(self.p("small.ppm"), self.jpg(name), "-quality", "80")

    def tiny_progressive(self, name):
        cjpeg(self.p("small.ppm"), self.jpg(name), "-quality", "80", "-progressive")

    # CMYK: ImageMagick writes YCCK (Adobe transform 2); Pillow writes plain CMYK (transform 0),
    # which decodes the same with or without its Adobe marker.
    def cmyk_im(self, name):
        run(CONVERT, self.p("photo.ppm"), "-colorspace", "CMYK", "-quality", "90", self.jpg(name))

    def cmyk_adobe(self, name):
        Image.open(self.p("photo.ppm")).convert("CMYK").save(self.jpg(name), quality=90)

    def cmyk_plain(self, name):
        data = read(self.jpg("cmyk_adobe")) if os.path.exists(self.jpg("cmyk_adobe")) else None
        if data is None:
            self.cmyk_adobe("cmyk_adobe")
            data = read(self.jpg("cmyk_adobe"))
        write(self.jpg(name), remove_segments(data, 0xEE))

    def tiny_cmyk(self, name):
        run(CONVERT, self.p("small.ppm"), "-colorspace", "CMYK", "-quality", "80", self.jpg(name))

    # Resolution.
    def dpi300(self, name):
        run(CONVERT, self.p("photo.ppm"), "-units", "PixelsPerInch", "-density", "300",
            self.jpg(name))

    def dpcm118(self, name):
        run(CONVERT, self.p("photo.ppm"), "-units", "PixelsPerCentimeter", "-density", "118",
            self.jpg(name))

    def _exif_x_only(self, name, dpi):
        """JFIF unit 0 and an EXIF XResolution without YResolution or unit."""
        self.base420(name)
        self.exiftool(self.jpg(name), "-EXIF:XResolution=%d" % dpi, "-EXIF:YResolution=",
                 "-EXIF:ResolutionUnit=")

    def exif_x72(self, name):
        self._exif_x_only(name, 72)

    def exif_x300(self, name):
        self._exif_x_only(name, 300)

    # Metadata.
    def comments(self, name):
        self.base420(name)
        for text in ("A", "BC"):
            tmp = self.jpg(name) + ".tmp"
            with open(tmp, "wb") as f:
                run("wrjpgcom", "-comment", text, self.jpg(name), stdout=f)
            os.replace(tmp, self.jpg(name))

    def meta(self, name):
        self.base420(name)
        self.exiftool(self.jpg(name), "-EXIF:Make=Tovanic Test", "-EXIF:Model=Model 7",
                 "-EXIF:Artist=Jane Doe", "-EXIF:ExposureTime=1/125", "-EXIF:FNumber=5.6",
                 "-EXIF:DateTimeOriginal=2021:03:04 05:06:07", "-GPS:GPSLatitude=48.5",
                 "-GPS:GPSLatitudeRef=N", "-GPS:GPSLongitude=7.25", "-GPS:GPSLongitudeRef=E",
                 "-IPTC:ObjectName=Fixture", "-IPTC:By-line=Jane Doe", "-IPTC:Keywords=one",
                 "-IPTC:Keywords=two", "-IPTC:City=Strasbourg", "-XMP-dc:Title=Title text",
                 "-XMP-dc:Creator=Jane Doe")

    def icc(self, name):
        self.base420(name)
        self.exiftool(self.jpg(name), "-ICC_Profile<=" + self.p("icc.icc"))

    def exif_thumbnail(self, name):
        self.base420(name)
        self.exiftool(self.jpg(name), "-EXIF:Make=Thumbs", "-ThumbnailImage<=" + self.p("thumb.jpg"))

    def xmp29(self, name):
        self.base420(name)
        write(self.jpg(name), splice(read(self.jpg(name)), 0xE1, XMP_ID))

    # JFIF extension thumbnails (JFIF 1.02, as the extension requires).
    def jfxx_jpeg(self, name):
        self.base420(name)
        data = set_jfif_minor(read(self.jpg(name)), 2)
        write(self.jpg(name), splice(data, 0xE0, b"JFXX\x00\x10" + read(self.p("thumb.jpg"))))

    def jfxx_rgb(self, name):
        self.base420(name)
        rgb = bytes((17 * i) % 256 for i in range(4 * 3 * 3))
        data = set_jfif_minor(read(self.jpg(name)), 2)
        write(self.jpg(name), splice(data, 0xE0, b"JFXX\x00\x13\x04\x03" + rgb))

    def jfxx_rgb_bad(self, name):
        """A good JPEG thumbnail, then an RGB one one byte short: no thumbnail."""
        self.jfxx_jpeg(name)
        rgb = bytes(4 * 3 * 3 - 1)
        data = read(self.jpg(name))
        app0 = 4 + struct.unpack(">H", data[4:6])[0]
        first = app0 + 2 + struct.unpack(">H", data[app0 + 2:app0 + 4])[0]
        data = data[:first] + segment(0xE0, b"JFXX\x00\x13\x04\x03" + rgb) + data[first:]
        write(self.jpg(name), data)

    def jfxx_old_jfif(self, name):
        """A JFXX segment in a JFIF 1.01 file: non-standard, still read."""
        self.base420(name)
        write(self.jpg(name),
              splice(read(self.jpg(name)), 0xE0, b"JFXX\x00\x10" + read(self.p("thumb.jpg"))))

    # Damage.
    def cut(self, name):
        """base420 cut by head -c inside the scan data."""
        self.base420("base420")
        data = read(self.jpg("base420"))
        keep = len(data) * 2 // 3
        with open(self.jpg(name), "wb") as f:
            run("head", "-c", str(keep), self.jpg("base420"), stdout=f)

    def unknown_marker(self, name):
        """A reserved marker (JPG0, 0xF0) with a 2-byte payload after the JFIF segment."""
        self.base420(name)
        write(self.jpg(name), splice(read(self.jpg(name)), 0xF0, b"\x00\x00"))


def main():
    out = sys.argv[1]
    kit = Kit(out)
    names = sys.argv[2:] or [n for n in dir(Kit) if not n.startswith("_") and
                             n not in ("p", "jpg", "exiftool", "flush")]
    made = []
    for name in names:
        getattr(kit, name)(name)
        made.append(name)
    kit.flush()
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(made) + "\n")


if __name__ == "__main__":
    main()
