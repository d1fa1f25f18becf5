#!/usr/bin/python3
"""JPEG 2000 fixture kit: small, deterministic code streams and JP2 files made by Debian's
opj_compress from pictures written here (PGM, PPM, PNG, TIFF, PGX and raw samples), each with
opj_decompress's decode of it as the oracle.

Usage: j2k_fixtures.py OUTDIR
For every fixture NAME.EXT (EXT j2k or jp2) it writes NAME.EXT and NAME.EXT_K.pgx, the samples
of component K as opj_decompress gives them (PGX keeps precision and sign; sYCC is already turned
into RGB). The cut file's oracle comes from opj_decompress -allow-partial.
"""
import os
import struct
import subprocess
import sys

import numpy as np
import tifffile
from PIL import Image

W, H = 45, 33  # odd sizes, below 32 on one side: two resolution levels


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def picture(width, height, channels, top, seed):
    """Gradients, a disc and noise, samples 0..top (H x W x channels)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    planes = []
    for c in range(channels):
        v = (x * (c + 1) / width + y * (channels - c) / height) / 2.0
        v += 0.2 * np.sin((x + 3 * c) / 4.0) * np.cos(y / 5.0)
        disc = (x - width * 0.6) ** 2 + (y - height * 0.4) ** 2 < (min(width, height) / 4) ** 2
        v[disc] = (0.9, 0.15, 0.25, 0.6)[c % 4]
        v += rng.normal(0, 0.03, v.shape)
        planes.append(np.clip(v, 0, 1) * top)
    return np.rint(np.stack(planes, -1)).astype(np.int64)


class Kit:
    def __init__(self, out):
        self.out = out
        os.makedirs(out, exist_ok=True)

    def p(self, name):
        return os.path.join(self.out, name)

    def compress(self, source, name, *args, exts=("j2k", "jp2")):
        for ext in exts:
            run("opj_compress", "-i", self.p(source), "-o", self.p(name + "." + ext), *args)
            self.oracle(name + "." + ext)

    def oracle(self, file, partial=False):
        extra = ["-allow-partial"] if partial else []
        run("opj_decompress", "-i", self.p(file), "-o", self.p(file + ".pgx"), *extra)

    def raw(self, name, samples, bits, signed):
        """Planar samples for opj_compress -F (big-endian words above 8 bits)."""
        planes = np.transpose(samples, (2, 0, 1))
        dtype = (">i2" if signed else ">u2") if bits > 8 else (np.int8 if signed else np.uint8)
        planes.astype(dtype).tofile(self.p(name))

    def make(self):
        grey = picture(W, H, 1, 255, 1)
        rgb = picture(W, H, 3, 255, 2)
        rgba = picture(W, H, 4, 255, 3)
        Image.fromarray(grey[..., 0].astype(np.uint8), "L").save(self.p("grey8.pgm"))
        Image.fromarray(rgb.astype(np.uint8), "RGB").save(self.p("rgb8.ppm"))
        Image.fromarray(rgba.astype(np.uint8), "RGBA").save(self.p("rgba8.png"))
        self.compress("grey8.pgm", "grey8", "-n", "2")
        self.compress("rgb8.ppm", "rgb8", "-n", "2")
        self.compress("rgba8.png", "rgba8", "-n", "2")

        # Sixteen bits: netpbm files with maxval 65535 and an RGBA TIFF.
        grey16 = picture(W, H, 1, 65535, 4)
        rgb16 = picture(W, H, 3, 65535, 5)
        rgba16 = picture(W, H, 4, 65535, 6)
        with open(self.p("grey16.pgm"), "wb") as f:
            f.write(b"P5\n%d %d\n65535\n" % (W, H) + grey16.astype(">u2").tobytes())
        with open(self.p("rgb16.ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n65535\n" % (W, H) + rgb16.astype(">u2").tobytes())
        tifffile.imwrite(self.p("rgba16.tif"), rgba16.astype(np.uint16), photometric="rgb",
                         extrasamples=["unassalpha"])
        self.compress("grey16.pgm", "grey16", "-n", "2")
        self.compress("rgb16.ppm", "rgb16", "-n", "2")
        self.compress("rgba16.tif", "rgba16", "-n", "2")

        # Precisions the PGX reader does not keep come from raw samples.
        g12 = picture(W, H, 1, 4095, 7) - 2048
        g12[0, 0, 0], g12[0, 1, 0] = -2048, 2047
        self.raw("grey12s.raw", g12, 12, True)
        self.compress("grey12s.raw", "grey12s", "-n", "2", "-F", "%d,%d,1,12,s" % (W, H))
        g12u = picture(W, H, 1, 4095, 16)
        self.raw("grey12u.raw", g12u, 12, False)
        self.compress("grey12u.raw", "grey12u", "-n", "2", "-F", "%d,%d,1,12,u" % (W, H))
        g4 = picture(W, H, 1, 15, 8)
        self.raw("grey4.raw", g4, 4, False)
        self.compress("grey4.raw", "grey4", "-n", "2", "-F", "%d,%d,1,4,u" % (W, H))
        # (Debian's raw reader refuses one-bit samples of an odd width.)
        g1 = picture(W - 1, H, 1, 1, 9)
        self.raw("grey1.raw", g1, 1, False)
        self.compress("grey1.raw", "grey1", "-n", "2", "-F", "%d,%d,1,1,u" % (W - 1, H))
        g10 = picture(W, H, 1, 1023, 10)
        with open(self.p("grey10.pgx"), "wb") as f:
            f.write(b"PG ML + 10 %d %d\n" % (W, H) + g10.astype(">u2").tobytes())
        self.compress("grey10.pgx", "grey10", "-n", "2")

        # Chroma sub-sampling of raw three-component samples (no colour space in the stream).
        for name, sx, sy in (("sub420", 2, 2), ("sub422", 2, 1)):
            cw, ch = (W + sx - 1) // sx, (H + sy - 1) // sy
            ycc = picture(W, H, 3, 255, 11)
            with open(self.p(name + ".raw"), "wb") as f:
                f.write(ycc[..., 0].astype(np.uint8).tobytes())
                for c in (1, 2):
                    f.write(ycc[::sy, ::sx, c][:ch, :cw].astype(np.uint8).tobytes())
            self.compress(name + ".raw", name, "-n", "2", "-F",
                          "%d,%d,3,8,u@1x1:%dx%d:%dx%d" % (W, H, sx, sy, sx, sy), exts=("j2k",))

        # Grey with alpha: two components.
        self.raw("grey_alpha.raw", picture(W, H, 2, 255, 12), 8, False)
        self.compress("grey_alpha.raw", "grey_alpha", "-n", "2", "-F", "%d,%d,2,8,u" % (W, H),
                      exts=("j2k",))

        # Four components of eight bits (read as CMYK or RGBA by JP2STREAM's callers).
        self.raw("four.raw", picture(W, H, 4, 255, 13), 8, False)
        self.compress("four.raw", "four", "-n", "2", "-F", "%d,%d,4,8,u" % (W, H))

        # Seventeen bits: the sixteen-bit grey code stream with its SIZ precision raised.
        data = bytearray(open(self.p("grey16.j2k"), "rb").read())
        siz = data.index(b"\xff\x51")
        assert data[siz + 40] == 15
        data[siz + 40] = 16
        open(self.p("grey17.j2k"), "wb").write(bytes(data))

        # A larger lossy picture cut in its tile data, and a small lossy one for the sweeps.
        big = picture(160, 120, 3, 255, 14)
        Image.fromarray(big.astype(np.uint8), "RGB").save(self.p("big.ppm"))
        self.compress("big.ppm", "big", "-r", "8", exts=("j2k",))
        whole = open(self.p("big.j2k"), "rb").read()
        open(self.p("cut.j2k"), "wb").write(whole[:len(whole) * 3 // 5])
        self.oracle("cut.j2k", partial=True)
        small = picture(24, 20, 3, 255, 15)
        Image.fromarray(small.astype(np.uint8), "RGB").save(self.p("small.ppm"))
        self.compress("small.ppm", "small", "-n", "2", "-r", "6")
        # Two tiles and a start-of-packet marker per packet, for the sweeps' other paths.
        self.compress("grey8.pgm", "tiled", "-n", "2", "-t", "24,24", "-SOP", "-r", "4",
                      exts=("j2k",))


if __name__ == "__main__":
    Kit(sys.argv[1]).make()
