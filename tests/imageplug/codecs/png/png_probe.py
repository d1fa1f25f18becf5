#!/usr/bin/python3
"""Lists what a PNG file holds, read here with Python's zlib and struct, one fact a line:

  ihdr WIDTH HEIGHT DEPTH COLOUR INTERLACE
  chunk TYPE LENGTH            (every chunk, in file order)
  plte R,G,B ...
  trns BYTES-IN-HEX
  bkgd BYTES-IN-HEX
  phys X Y UNIT
  iccp NAME LENGTH             (profile length after inflation)
  text KIND KEYWORD TEXT-IN-HEX (tEXt, zTXt and iTXt)
  flevel N                     (FLEVEL bits of the image data's zlib header)
  filters F F F ...            (filter byte of every row; non-interlaced files only)

Usage: png_probe.py FILE
"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    p, idat, info = 8, b"", None
    while p + 12 <= len(data):
        n = struct.unpack(">I", data[p:p + 4])[0]
        kind, body = data[p + 4:p + 8], data[p + 8:p + 8 + n]
        print("chunk", kind.decode("latin-1"), n)
        if kind == b"IHDR":
            info = struct.unpack(">IIBBBBB", body)
            print("ihdr", info[0], info[1], info[2], info[3], info[6])
        elif kind == b"PLTE":
            print("plte", " ".join("%d,%d,%d" % tuple(body[i:i + 3])
                                   for i in range(0, len(body), 3)))
        elif kind == b"tRNS":
            print("trns", body.hex() or "-")
        elif kind == b"bKGD":
            print("bkgd", body.hex())
        elif kind == b"pHYs":
            print("phys", *struct.unpack(">IIB", body))
        elif kind == b"iCCP":
            name, rest = body.split(b"\x00", 1)
            print("iccp", name.decode("latin-1").replace(" ", "_"), len(zlib.decompress(rest[1:])))
        elif kind == b"tEXt":
            key, text = body.split(b"\x00", 1)
            print("text tEXt", key.decode("latin-1").replace(" ", "_"), text.hex() or "-")
        elif kind == b"zTXt":
            key, rest = body.split(b"\x00", 1)
            print("text zTXt", key.decode("latin-1").replace(" ", "_"),
                  zlib.decompress(rest[1:]).hex() or "-")
        elif kind == b"iTXt":
            key, rest = body.split(b"\x00", 1)
            compressed = rest[0]
            rest = rest[2:]
            _lang, rest = rest.split(b"\x00", 1)
            _tkey, text = rest.split(b"\x00", 1)
            if compressed:
                text = zlib.decompress(text)
            print("text iTXt", key.decode("latin-1").replace(" ", "_"), text.hex() or "-")
        elif kind == b"IDAT":
            idat += body
        p += 12 + n
    if idat:
        print("flevel", idat[1] >> 6)
        if info is not None and info[6] == 0:
            raw = zlib.decompress(idat)
            width, height, depth, colour = info[0], info[1], info[2], info[3]
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
            stride = 1 + (width * channels * depth + 7) // 8
            print("filters", *[raw[y * stride] for y in range(height)])


if __name__ == "__main__":
    main()
