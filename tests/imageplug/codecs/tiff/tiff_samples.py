#!/usr/bin/python3
"""Reads the first page of each TIFF file named on the command line with tifffile and writes
its samples next to it as FILE.samples (C order, the machine's byte order); prints one line
per file: "FILE dtype d0 d1 ..." (the array's shape), or "FILE error" when tifffile cannot
read it. 1- and 4-bit pages are given as they are stored: packed bytes, the first pixel in the
high bits."""
import sys

import numpy as np
import tifffile

for path in sys.argv[1:]:
    try:
        with tifffile.TiffFile(path) as tif:
            page = tif.pages[0]
            data = page.asarray()
            if page.bitspersample == 1:
                data = np.packbits(data.astype(np.uint8), axis=-1)
            elif page.bitspersample == 4:
                if data.shape[-1] % 2:
                    data = np.pad(data, [(0, 0)] * (data.ndim - 1) + [(0, 1)])
                data = (data[..., 0::2] << 4) | data[..., 1::2]
        np.ascontiguousarray(data).tofile(path + ".samples")
        print(path, data.dtype.name, *data.shape)
    except Exception:  # tifffile refuses the file: the test reports it
        print(path, "error")
