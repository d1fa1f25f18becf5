#!/usr/bin/python3
"""MNG and JNG fixtures: ImageMagick's JNG (16-bit alpha) and MNG files, chunks spliced into
them, and files written chunk by chunk here; plus the oracles' inputs taken out of them.

Usage: mng_fixtures.py OUTDIR
Writes:
  jng16.jng         ImageMagick JNG of an RGBA picture with 16-bit samples (alpha stored at
                    16 bits); jng16_colour.jpg (its JDAT data) and jng16_alpha.png (its alpha
                    IDAT data as a grey PNG)
  jng_jdaa.jng      jng16.jng with JHDR's alpha compression set to 8 (CRC recomputed)
  jng_badcrc.jng    jng16.jng with one IDAT data byte changed
  jng_in_jdat.jng   a JNG whose JDAT data is itself a JNG file
  mng.mng           ImageMagick MNG with pHYs (3780, unit 0), bKGD and tEXt (Title twice)
                    spliced after MHDR; mng_embedded.png (its PNG)
  mng_plte.mng      MHDR, a global PLTE, an 8-bit palette PNG with an empty PLTE, MEND
  mng_mend.mng      MHDR and MEND only
  mng_mhdr12.mng    mng.mng with a 12-byte MHDR
  mng_short.mng     mng.mng with a 2-byte bKGD (grey), a 1-byte bKGD and a 4-byte pHYs
  png_in.mng        a PNG file (PNG signature)
"""
import os
import struct
import subprocess
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "png"))
from png_fixtures import chunk, chunks, crc_fix, pnm  # noqa: E402

CONVERT = "convert-im6.q16"
MNG_SIG = b"\x8aMNG\r\n\x1a\n"
JNG_SIG = b"\x8bJNG\r\n\x1a\n"
PNG_SIG = b"\x89PNG\r\n\x1a\n"
W, H = 45, 31


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def join(sig, parts):
    return sig + b"".join(chunk(t, d) for t, d in parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    y, x = np.mgrid[0:H, 0:W]
    rgb16 = np.stack([x * 1400 % 65536, y * 2100 % 65536, (x * y * 300 + 9000) % 65536], axis=2)
    a16 = ((x * 5 + y * 7) % 64) * 1024 + 77
    a16[:3, :3] = 0
    pnm(p("rgba16.pam"), np.concatenate([rgb16, a16[..., None]], axis=2), 65535)
    run(CONVERT, p("rgba16.pam"), "-quality", "90", p("jng16.jng"))
    jng = read(p("jng16.jng"))
    parts = [(t, d) for t, d, _ in chunks(jng)]
    jhdr = parts[0][1]
    assert parts[0][0] == b"JHDR" and jhdr[12] == 16, jhdr
    write(p("jng16_colour.jpg"), b"".join(d for t, d in parts if t == b"JDAT"))
    alpha = b"".join(d for t, d in parts if t == b"IDAT")
    write(p("jng16_alpha.png"), PNG_SIG + chunk(b"IHDR", jhdr[:8] + bytes([16, 0, 0, 0, 0])) +
          chunk(b"IDAT", alpha) + chunk(b"IEND", b""))

    jdaa = bytearray(jng)
    jdaa[8 + 8 + 13] = 8
    write(p("jng_jdaa.jng"), crc_fix(bytes(jdaa), 8))
    idat = [c for c in chunks(jng) if c[0] == b"IDAT"][0]
    bad = bytearray(jng)
    bad[idat[2] + 8 + len(idat[1]) // 2] ^= 0x10
    write(p("jng_badcrc.jng"), bytes(bad))
    write(p("jng_in_jdat.jng"), join(JNG_SIG, [(b"JHDR", jhdr[:12] + b"\x00\x00\x00\x00"),
                                               (b"JDAT", jng), (b"IEND", b"")]))

    # MNG: ImageMagick's, with pHYs, bKGD and text spliced in after MHDR.
    rgb8 = (rgb16 >> 8).astype(np.uint8)
    pnm(p("rgb8.ppm"), rgb8, 255)
    run(CONVERT, p("rgb8.ppm"), p("im.mng"))
    mng = read(p("im.mng"))
    mparts = [(t, d) for t, d, _ in chunks(mng)]
    assert mparts[0][0] == b"MHDR"
    extra = [(b"pHYs", struct.pack(">IIB", 3780, 3780, 0)),
             (b"bKGD", struct.pack(">HHH", 0x0111, 0x0222, 0x0333)),
             (b"tEXt", b"Title\x00first"), (b"tEXt", b"Author\x00Jane"),
             (b"tEXt", b"Title\x00second")]
    write(p("mng.mng"), join(MNG_SIG, mparts[:1] + extra + mparts[1:]))
    start = [i for i, (t, d) in enumerate(mparts) if t == b"IHDR"][0]
    end = [i for i, (t, d) in enumerate(mparts) if t == b"IEND"][0]
    write(p("mng_embedded.png"), join(PNG_SIG, mparts[start:end + 1]))
    write(p("mng_mhdr12.mng"), join(MNG_SIG, [(b"MHDR", mparts[0][1][:12])] + mparts[1:]))
    short = [(b"bKGD", b"\x00\x80"), (b"bKGD", b"\x05"), (b"pHYs", b"\x00\x00\x0e\xc4")]
    write(p("mng_short.mng"), join(MNG_SIG, mparts[:1] + short + mparts[1:]))

    # A global palette and an embedded palette PNG whose own PLTE is empty.
    rows = b"".join(b"\x00" + bytes((i + r) % 3 for i in range(8)) for r in range(4))
    palette = bytes([250, 10, 10, 10, 250, 10, 10, 10, 250])
    write(p("mng_plte.mng"), join(MNG_SIG, [
        (b"MHDR", struct.pack(">7I", 8, 4, 1000, 0, 0, 0, 0)), (b"PLTE", palette),
        (b"IHDR", struct.pack(">IIBBBBB", 8, 4, 8, 3, 0, 0, 0)), (b"PLTE", b""),
        (b"IDAT", zlib.compress(rows)), (b"IEND", b""), (b"MEND", b"")]))
    write(p("mng_mend.mng"), join(MNG_SIG, [mparts[0], (b"MEND", b"")]))
    write(p("png_in.mng"), read(p("mng_embedded.png")))


if __name__ == "__main__":
    main()
