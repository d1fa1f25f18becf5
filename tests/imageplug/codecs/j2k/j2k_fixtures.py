#!/usr/bin/python3
"""JPEG 2000 fixture kit: small, deterministic code streams and JP2 files made by Debian's
opj_compress from pictures written here (PGM, PPM, PNG, TIFF, PGX and raw samples), each with
opj_decompress's decode of it as the oracle.

Usage: j2k_fixtures.py OUTDIR
For every fixture NAME.EXT (EXT j2k or jp2) it writes NAME.EXT and NAME.EXT_K.pgx, the samples
of component K as opj_decompress gives them (PGX keeps precision and sign; sYCC is already turned
into RGB). The cut file's oracle comes from opj_decompress -allow-partial.

Tiled streams are also cut at several places of their tile parts (cuts.txt lists them; the
extension names the unit): the oracle of a cut is opj_decompress -allow-partial of the part of the
file that holds whole tile-part headers and some data of the last one, found here by walking
the tile parts by their Psot lengths. Damaged streams whose packet lengths run past their tile
part (damaged.txt) have opj_decompress's one-thread decode as oracle. hostile.txt lists tiled
files with one header field set to a hostile value; rgb8_jp2.dcm holds rgb8.jp2 as a DICOM frame.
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


def tile_parts(data):
    """(SOT offset, SOD data offset, Psot) of each tile part, walked by Psot from the first SOT
    marker (in a JP2 file, in its jp2c box)."""
    at = 0
    if data[4:8] == b"jP  ":
        while data[at + 4:at + 8] != b"jp2c":
            at += struct.unpack(">I", data[at:at + 4])[0]
        at += 8
    at = data.index(b"\xff\x90", at)
    parts = []
    while data[at:at + 2] == b"\xff\x90":
        psot = struct.unpack(">I", data[at + 6:at + 10])[0]
        q = at + 12
        while data[q:q + 2] != b"\xff\x93":
            q += 2 + struct.unpack(">H", data[q + 2:q + 4])[0]
        parts.append((at, q + 2, psot))
        at += psot
    return parts


def sound_prefix(parts, n):
    """How much of a file cut to n bytes holds whole tile-part headers and some data of the
    last tile part: a tile part cut before its data is left out (the first one keeps its SOT
    marker, which ends the main header)."""
    for k, (sot, data, psot) in enumerate(parts):
        if sot <= n < sot + psot:
            if n > data:
                return n
            return min(sot + 2, n) if k == 0 else sot
    return n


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
        self.cut_tiles()
        self.dicom()

    def dicom(self):
        """The eight-bit RGB JP2 file as the one frame of a DICOM file (JPEG 2000 syntax)."""
        from pydicom.dataset import Dataset, FileMetaDataset
        from pydicom.encaps import encapsulate
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
        meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.8.498.1"
        meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "OT"
        ds.Rows, ds.Columns = H, W
        ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PlanarConfiguration = 3, "RGB", 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        ds.PixelData = encapsulate([open(self.p("rgb8.jp2"), "rb").read()])
        ds["PixelData"].VR = "OB"
        ds.save_as(self.p("rgb8_jp2.dcm"), write_like_original=False)

    def cut_tiles(self):
        # 16-bit RGB in 16 x 16 tiles with two resolutions; eight-bit RGB in three quality
        # layers; grey with one tile part per resolution; and a tiled JP2 file.
        w, h = 97, 61
        with open(self.p("tiles16.ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n65535\n" % (w, h) + picture(w, h, 3, 65535, 17).astype(">u2").tobytes())
        Image.fromarray(picture(w, h, 3, 255, 18).astype(np.uint8), "RGB").save(self.p("tiles8.ppm"))
        Image.fromarray(picture(w, h, 1, 255, 19)[..., 0].astype(np.uint8), "L").save(self.p("tilesg.pgm"))
        streams = (
            ("tiles16.j2k", "tiles16.ppm", ("-t", "16,16", "-n", "2", "-r", "3")),
            ("layers.j2k", "tiles8.ppm", ("-t", "32,32", "-n", "3", "-r", "20,10,1")),
            ("parts.j2k", "tilesg.pgm", ("-t", "32,32", "-n", "3", "-TP", "R", "-r", "10,1")),
            ("tiles.jp2", "tiles8.ppm", ("-t", "32,32", "-n", "2")),
        )
        cuts = []
        for name, source, options in streams:
            run("opj_compress", "-i", self.p(source), "-o", self.p(name), *options)
            data = open(self.p(name), "rb").read()
            parts = tile_parts(data)
            picks = sorted({0, 1, len(parts) // 2, len(parts) - 1})
            for k in picks:
                sot, start, psot = parts[k]
                # In the SOT marker, at the SOD marker, just after it (no data), one data byte,
                # and half the data.
                for n in sorted({sot, sot + 1, sot + 12, start - 1, start, start + 1,
                                 (start + sot + psot) // 2}):
                    cuts.append((name, n, sound_prefix(parts, n)))
        # A picture decoded window by window, cut in a tile's data, just after a SOD marker and
        # in a tile-part header.
        y, x = np.mgrid[0:2000, 0:2100]
        large = ((x // 7 * 13 + y // 5 * 7) % 256).astype(np.uint8)
        Image.fromarray(large, "L").save(self.p("large.pgm"))
        run("opj_compress", "-i", self.p("large.pgm"), "-o", self.p("large.j2k"),
            "-t", "512,512", "-r", "20")
        data = open(self.p("large.j2k"), "rb").read()
        parts = tile_parts(data)
        sot, start, psot = parts[6]
        for n in (start + psot // 3, start, sot + 6):
            cuts.append(("large.j2k", n, sound_prefix(parts, n)))
        # The shape of a cut first reported: 16-bit RGB cut just after the SOD marker of a tile.
        sot, start, _ = tile_parts(open(self.p("tiles16.j2k"), "rb").read())[18]
        cuts.append(("tiles16.j2k", start, sot))
        with open(self.p("cuts.txt"), "w") as listing:
            for name, n, keep in cuts:
                stem, ext = name.rsplit(".", 1)
                cut = "cut_%s_%d.%s" % (stem, n, ext)
                data = open(self.p(name), "rb").read()
                open(self.p(cut), "wb").write(data[:n])
                # The oracle decodes the sound part under the cut file's name.
                sound = "sound_%s_%d.%s" % (stem, n, ext)
                open(self.p(sound), "wb").write(data[:keep])
                subprocess.run(["opj_decompress", "-i", self.p(sound), "-o", self.p(cut + ".pgx"),
                                "-allow-partial", "-threads", "1"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                listing.write("%s\n" % cut)
        self.damage()
        self.hostile()

    def hostile(self):
        """Header fields of a tiled code stream and a tiled JP2 file set to hostile values, one
        at a time (hostile.txt): tile-part lengths, indexes and counts, a main-header marker
        length, the SOD marker, and the JP2 box lengths."""
        names = []

        def variant(base, data, at, fmt, value, label):
            changed = bytearray(data)
            struct.pack_into(fmt, changed, at, value)
            stem, ext = base.rsplit(".", 1)
            name = "hostile_%s_%s.%s" % (stem, label, ext)
            open(self.p(name), "wb").write(bytes(changed))
            names.append(name)

        for base in ("tiles16.j2k", "tiles.jp2"):
            data = open(self.p(base), "rb").read()
            parts = tile_parts(data)
            sot, start, psot = parts[1]
            for value in (0, 1, 13, 14, psot - 1, psot + 1, len(data), 0xFFFFFFFF):
                variant(base, data, sot + 6, ">I", value, "psot%d" % value)
            variant(base, data, parts[-1][0] + 6, ">I", 0, "lastpsot0")
            variant(base, data, sot + 4, ">H", 0xFFFF, "isot")
            for value in (0, 2, 0xFFFF):
                variant(base, data, sot + 2, ">H", value, "lsot%d" % value)
            variant(base, data, sot + 10, ">B", 200, "tpsot")
            variant(base, data, sot + 11, ">B", 1, "tnsot")
            variant(base, data, start - 2, ">H", 0xFF90, "sod")
            siz = data.index(b"\xff\x4f\xff\x51") + 4
            for value in (0, 1, 0xFFFF):
                variant(base, data, siz, ">H", value, "lsiz%d" % value)
        data = open(self.p("tiles.jp2"), "rb").read()
        at, box = 0, 0
        while at + 8 <= len(data):
            length = struct.unpack(">I", data[at:at + 4])[0]
            for value in (0, 1, 7, 0xFFFFFFFF):
                variant("tiles.jp2", data, at, ">I", value, "box%d_%d" % (box, value))
            if length < 8:
                break
            at, box = at + length, box + 1
        with open(self.p("hostile.txt"), "w") as listing:
            listing.write("".join(name + "\n" for name in names))

    def damage(self):
        """Packet-header bytes changed so that code-block data runs past its tile part (one
        such stream for each of the first tile parts where a change does it)."""
        data = open(self.p("layers.j2k"), "rb").read()
        found = []
        for sot, start, psot in tile_parts(data)[:6]:
            candidates = [(start + offset, value) for offset in range(24)
                          for value in (0xFF, 0x7F, 0xF0, 0x00, 0x80)]
            for at, value in candidates:
                damaged = bytearray(data)
                damaged[at] = value
                path = self.p("damaged_%d.j2k" % len(found))
                open(path, "wb").write(bytes(damaged))
                done = subprocess.run(["opj_decompress", "-i", path, "-o", path + ".pgx",
                                       "-allow-partial", "-threads", "1"],
                                      capture_output=True, text=True)
                if done.returncode == 0 and "segment too long" in done.stdout + done.stderr:
                    found.append(os.path.basename(path))
                    break
        with open(self.p("damaged.txt"), "w") as listing:
            listing.write("".join(name + "\n" for name in found))


if __name__ == "__main__":
    Kit(sys.argv[1]).make()
