#!/usr/bin/python3
"""DICOM fixtures written with pydicom (16-bit grey, multi-frame, planar RGB, palette colour,
16-bit RGB) and with DCMTK (img2dcm from an uncompressed 8-bit grey BMP, edited with dcmodify).

Usage: dicom_fixtures.py OUTDIR
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

OUT = sys.argv[1]


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dataset(pixels, photometric, implicit=False, **elements):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid(entropy_srcs=[photometric, str(pixels.shape)])
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "Test^Window"
    ds.PatientID = "ID 42%s"
    ds.Modality = "OT"
    ds.PhotometricInterpretation = photometric
    ds.Rows, ds.Columns = pixels.shape[-3:-1] if pixels.ndim >= 3 and photometric == "RGB" \
        else pixels.shape[-2:]
    ds.SamplesPerPixel = 3 if photometric == "RGB" else 1
    ds.BitsAllocated = pixels.dtype.itemsize * 8
    ds.BitsStored = ds.BitsAllocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 1 if pixels.dtype.kind == "i" else 0
    for key, value in elements.items():
        setattr(ds, key, value)
    ds.PixelData = pixels.astype(pixels.dtype.newbyteorder("<")).tobytes()
    return ds


def save(ds, name):
    ds.save_as(os.path.join(OUT, name), write_like_original=False)


def main():
    os.makedirs(OUT, exist_ok=True)
    y, x = np.mgrid[0:24, 0:32]

    # CT-like slice: stored values 800..1300 with an intercept of -1024, and two probes.
    ct = (800 + (x * 16 + y * 3) % 501).astype(np.uint16)
    ct[0, 0], ct[0, 1], ct[0, 2] = 1064, 864, 700
    save(dataset(ct, "MONOCHROME2", WindowCenter="40", WindowWidth="400",
                 RescaleIntercept="-1024", RescaleSlope="1"), "ct16.dcm")

    # Signed samples, 12 bits stored, a window and a slope.
    signed = ((x * 97 + y * 31) % 2000 - 500).astype(np.int16)
    ds = dataset(signed, "MONOCHROME2", WindowCenter="300", WindowWidth="1000",
                 RescaleIntercept="10", RescaleSlope="0.5")
    ds.BitsStored, ds.HighBit = 12, 11
    save(ds, "signed16.dcm")

    # No window and no largest/smallest value: the frame's own range.
    save(dataset((100 + x * 120 + y * 7).astype(np.uint16), "MONOCHROME2", implicit=True),
         "nowindow16.dcm")
    # The same with MONOCHROME1 and a window.
    save(dataset((x * 2000 + y * 50).astype(np.uint16), "MONOCHROME1", WindowCenter="30000",
                 WindowWidth="40000"), "mono1_16.dcm")

    # Ten frames of 8-bit grey: frame f holds 20 f + x + y.
    frames = np.stack([(20 * f + x[:12, :16] + y[:12, :16]).astype(np.uint8) for f in range(10)])
    ds = dataset(frames, "MONOCHROME2", NumberOfFrames="10", WindowCenter="128", WindowWidth="256")
    ds.Rows, ds.Columns = 12, 16
    save(ds, "multi10.dcm")

    # RGB stored plane after plane.
    rgb = np.zeros((6, 8, 3), np.uint8)
    rgb[..., 0] = x[:6, :8] * 30
    rgb[..., 1] = y[:6, :8] * 40
    rgb[..., 2] = 200
    ds = dataset(np.transpose(rgb, (2, 0, 1)).copy(), "RGB", PlanarConfiguration=1)
    ds.Rows, ds.Columns = 6, 8
    save(ds, "planar.dcm")
    np.save(os.path.join(OUT, "planar.npy"), rgb)

    # RGB with 16-bit samples.
    ds = dataset(np.zeros((6, 8, 3), np.uint16), "RGB", PlanarConfiguration=0)
    ds.Rows, ds.Columns = 6, 8
    save(ds, "rgb16.dcm")

    # Palette colour: 8-bit indices, 16-bit tables.
    index = ((x[:10, :12] * 21 + y[:10, :12] * 5) % 256).astype(np.uint8)
    entries = np.arange(256)
    tables = {
        "Red": (entries * 257).astype(np.uint16),
        "Green": ((255 - entries) * 257).astype(np.uint16),
        "Blue": (((entries * 7) % 256) * 257 + 0x40).astype(np.uint16),
    }
    ds = dataset(index, "PALETTE COLOR")
    for colour, table in tables.items():
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        setattr(ds, colour + "PaletteColorLookupTableData", table.astype("<u2").tobytes())
    save(ds, "palette16.dcm")

    # DCMTK: an uncompressed 8-bit grey BMP made into DICOM, then edited.
    bmp = os.path.join(OUT, "grey8.bmp")
    pgm = subprocess.run(["convert-im6.q16", "-size", "40x30", "gradient:white-black", "-rotate",
                          "30", "-crop", "40x30+0+0", "+repage", "-colorspace", "Gray", "-depth",
                          "8", "pgm:-"], check=True, capture_output=True).stdout
    with open(bmp, "wb") as f:  # a palette BMP with grey entries: img2dcm makes MONOCHROME2
        f.write(subprocess.run(["ppmtobmp", "-bpp", "8"], input=pgm, check=True,
                               capture_output=True).stdout)
    grey8 = os.path.join(OUT, "grey8.dcm")
    run("img2dcm", "-i", "BMP", bmp, grey8)
    # Fixed UIDs in place of the time- and process-based ones img2dcm makes: the same bytes
    # on every run.
    run("dcmodify", "-nb", "-m", "(0008,0018)=1.2.826.0.1.3680043.9.7261.1.1",
        "-m", "(0020,000d)=1.2.826.0.1.3680043.9.7261.1.2",
        "-m", "(0020,000e)=1.2.826.0.1.3680043.9.7261.1.3", grey8)
    edits = {
        "grey8_window.dcm": ["-i", "(0028,1050)=100", "-i", "(0028,1051)=120"],
        "grey8_rescale.dcm": ["-i", "(0028,1050)=150", "-i", "(0028,1051)=300",
                              "-i", "(0028,1052)=-50", "-i", "(0028,1053)=2"],
        "grey8_mono1.dcm": ["-m", "(0028,0004)=MONOCHROME1", "-i", "(0028,1050)=128",
                            "-i", "(0028,1051)=200"],
    }
    for name, args in edits.items():
        path = os.path.join(OUT, name)
        with open(grey8, "rb") as f, open(path, "wb") as g:
            g.write(f.read())
        run("dcmodify", "-nb", *args, path)

    # No preamble: the data set starts with the Transfer Syntax UID element (implicit VR).
    body = dataset((x[:4, :6] * 9).astype(np.uint8), "MONOCHROME2", implicit=True)
    buffer = DicomBytesIO()
    buffer.is_little_endian = True
    buffer.is_implicit_VR = True
    write_dataset(buffer, body)
    with open(os.path.join(OUT, "bare.dcm"), "wb") as f:
        f.write(b"\x02\x00\x10\x00UI\x12\x00" + b"1.2.840.10008.1.2\x00" + buffer.getvalue())


main()
