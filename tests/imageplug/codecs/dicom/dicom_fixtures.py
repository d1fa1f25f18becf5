#!/usr/bin/python3
"""DICOM fixtures written with pydicom (16-bit grey, multi-frame, planar RGB, palette colour,
16-bit RGB) and with DCMTK (img2dcm from an uncompressed 8-bit grey BMP, edited with dcmodify);
shapes the decoder mishandles (an RT Dose frame pointer without Number of Frames, 7 bits stored
in 8, segmented palettes, a deflated data set) and compressed frames from DCMTK (RLE, JPEG-LS)
and OpenJPEG, with damaged variants; a colour picture in every YCbCr form the plug-in reads,
each with the pictures DCMTK, OpenJPEG or pydicom make of it.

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

    more(y, x)
    colour_forms()
    frames_and_fragments()
    stored_bits_and_windows()


def patched(src, name, edit):
    ds = pydicom.dcmread(os.path.join(OUT, src))
    edit(ds)
    ds.save_as(os.path.join(OUT, name))


def frames_of(ds):
    from pydicom.encaps import decode_data_sequence
    return decode_data_sequence(ds.PixelData)


def with_frames(frames):
    from pydicom.encaps import encapsulate
    return lambda ds: setattr(ds, "PixelData", encapsulate(frames))


def more(y, x):
    from pydicom.uid import RLELossless
    # RT Dose: a frame increment pointer to the grid offsets and no Number of Frames.
    dose = (50 + x * 300 + y * 11).astype(np.uint16)
    ds = dataset(dose, "MONOCHROME2", implicit=True)
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.481.2"
    ds.Modality = "RTDOSE"
    ds.FrameIncrementPointer = 0x3004000C
    ds.GridFrameOffsetVector = [0.0]
    ds.DoseGridScaling = "0.001"
    save(ds, "rtdose16.dcm")

    # 7 bits stored in 8 (high bit 6), the unused top bit set in some samples.
    mono7 = ((x * 4 + y) % 128).astype(np.uint8)
    mono7[::3, ::2] |= 0x80
    ds = dataset(mono7, "MONOCHROME2", WindowCenter="64", WindowWidth="128")
    ds.BitsStored, ds.HighBit = 7, 6
    save(ds, "mono7.dcm")

    # Deflated: the CT slice again, its data set deflated by DCMTK.
    run("dcmconv", "+td", os.path.join(OUT, "ct16.dcm"), os.path.join(OUT, "deflated.dcm"))

    # Segmented palette tables: discrete, linear and indirect segments; the colours as
    # pydicom's apply_color_lut gives them, in a PPM of their high bytes.
    index = ((x[:16, :16] * 16 + y[:16, :16]) % 256).astype(np.uint8)
    ds = dataset(index, "PALETTE COLOR")
    segments = {
        "Red": [0, 1, 0, 1, 255, 65535],
        "Green": [0, 2, 65535, 65535, 1, 127, 4096, 1, 127, 30000],
        # the first two segments again (at byte 0), then a ramp
        "Blue": [0, 3, 100, 200, 300, 1, 100, 9000, 2, 2, 0, 0, 1, 50, 65535],
    }
    for colour, words in segments.items():
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        setattr(ds, "Segmented" + colour + "PaletteColorLookupTableData",
                np.array(words, "<u2").tobytes())
    save(ds, "segmented.dcm")
    # Empty segments copied over and over by indirect ones: refused without walking them all.
    ds = pydicom.dcmread(os.path.join(OUT, "segmented.dcm"))
    ds.SegmentedRedPaletteColorLookupTableData = np.array(
        [0, 0] * 20000 + [2, 20000, 0, 0] * 20000, "<u2").tobytes()
    save(ds, "segmented_loop.dcm")
    from pydicom.pixel_data_handlers.util import apply_color_lut
    ds = pydicom.dcmread(os.path.join(OUT, "segmented.dcm"))
    rgb = (apply_color_lut(ds.pixel_array, ds) >> 8).astype(np.uint8)
    with open(os.path.join(OUT, "segmented.ppm"), "wb") as f:
        f.write(b"P6\n16 16\n255\n" + rgb.tobytes())

    # Sample layouts the decoder stops on.
    ds = dataset(np.zeros((6, 8, 2), np.uint8).reshape(6, 16), "RGB")
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PlanarConfiguration = 6, 8, 2, 0
    save(ds, "spp2.dcm")
    ds = dataset(np.zeros((6, 8), np.uint8)[:, :3], "RGB")
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PlanarConfiguration = 6, 8, 3, 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 1, 1, 0
    save(ds, "bits1_rgb.dcm")

    # An 8-bit RGB picture compressed by DCMTK (RLE, JPEG-LS) and OpenJPEG.
    rgb = np.zeros((24, 32, 3), np.uint8)
    rgb[..., 0] = x * 8
    rgb[..., 1] = y * 10
    rgb[..., 2] = (x * y) % 256
    ds = dataset(rgb, "RGB", PlanarConfiguration=0)
    ds.Rows, ds.Columns = 24, 32
    save(ds, "rgb8.dcm")
    np.save(os.path.join(OUT, "rgb8.npy"), rgb)
    run("dcmcrle", os.path.join(OUT, "rgb8.dcm"), os.path.join(OUT, "rle.dcm"))
    run("dcmcjpls", os.path.join(OUT, "rgb8.dcm"), os.path.join(OUT, "jpegls.dcm"))
    ppm = os.path.join(OUT, "rgb8.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n32 24\n255\n" + rgb.tobytes())
    j2k = os.path.join(OUT, "rgb8.j2k")
    run("opj_compress", "-n", "3", "-i", ppm, "-o", j2k)
    with open(j2k, "rb") as f:
        stream = f.read()

    def j2k_file(ds):
        ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
        ds.is_implicit_VR, ds.is_little_endian = False, True
        with_frames([stream])(ds)
        ds["PixelData"].VR = "OB"
    patched("rgb8.dcm", "j2k.dcm", j2k_file)

    # Damaged: streams that do not fit the declared image, RLE headers the decoder divides by
    # or asserts on, JPEG-LS at 16 bits allocated.
    for columns, name in ((9, "j2k_narrow.dcm"), (200, "j2k_wide.dcm"), (1, "j2k_tiny.dcm")):
        patched("j2k.dcm", name, lambda ds, c=columns: setattr(ds, "Columns", c))
    patched("jpegls.dcm", "jpegls_wide.dcm", lambda ds: setattr(ds, "Columns", 200))
    patched("jpegls.dcm", "jpegls_ba16.dcm", lambda ds: setattr(ds, "BitsAllocated", 16))
    rle = frames_of(pydicom.dcmread(os.path.join(OUT, "rle.dcm")))[0]
    patched("rle.dcm", "rle_0seg.dcm", with_frames([b"\0\0\0\0" + rle[4:]]))
    patched("rle.dcm", "rle_ba64.dcm", lambda ds: setattr(ds, "BitsAllocated", 64))

    descriptions(y, x)


def first_fragment(name):
    return frames_of(pydicom.dcmread(os.path.join(OUT, name)))[0]


def descriptions(y, x):
    """Pixel data shorter or longer than the image elements say, and image elements, frame
    headers and palettes that do not agree with each other."""
    # Uncompressed data too short: a wider image, a cut file, more frames, in big endian and
    # deflated too; and data longer than needed.
    patched("ct16.dcm", "short_columns.dcm", lambda ds: setattr(ds, "Columns", 33))
    with open(os.path.join(OUT, "ct16.dcm"), "rb") as f, \
            open(os.path.join(OUT, "short_cut.dcm"), "wb") as g:
        g.write(f.read()[:-100])
    patched("multi10.dcm", "short_frames.dcm", lambda ds: setattr(ds, "NumberOfFrames", "11"))
    run("dcmconv", "+tb", os.path.join(OUT, "ct16.dcm"), os.path.join(OUT, "ct16_be.dcm"))
    patched("ct16_be.dcm", "short_bigendian.dcm", lambda ds: setattr(ds, "Columns", 33))
    run("dcmconv", "+td", os.path.join(OUT, "short_columns.dcm"),
        os.path.join(OUT, "short_deflated.dcm"))
    patched("ct16.dcm", "long.dcm", lambda ds: setattr(ds, "PixelData", ds.PixelData + bytes(64)))
    # YBR_FULL_422 holds a pair of pixels' chroma once: an odd number of columns is not one.
    ds = dataset(np.zeros((4, 10), np.uint8), "MONOCHROME2")
    ds.PhotometricInterpretation, ds.SamplesPerPixel, ds.PlanarConfiguration = "YBR_FULL_422", 3, 0
    ds.Rows, ds.Columns = 4, 5
    save(ds, "ybr422_odd.dcm")

    # Palettes: 16-bit indices, no tables, tables of 16-bit data with 8-bit descriptors.
    patched("palette16.dcm", "palette_ba16.dcm", lambda ds: setattr(ds, "BitsAllocated", 16))
    patched("grey8.dcm", "palette_missing.dcm",
            lambda ds: setattr(ds, "PhotometricInterpretation", "PALETTE COLOR"))
    patched("palette16.dcm", "palette_bits8.dcm",
            lambda ds: setattr(ds, "RedPaletteColorLookupTableDescriptor", [256, 0, 8]))
    # Sizes the decoder's lookup table cannot take.
    patched("grey8.dcm", "bits_allocated4.dcm", lambda ds: setattr(ds, "BitsAllocated", 4))
    patched("grey8.dcm", "bits_allocated65535.dcm",
            lambda ds: setattr(ds, "BitsAllocated", 65535))

    # A one-sample JPEG 2000 frame (OpenJPEG) said to be YBR_ICT.
    grey = (x * 7 + y * 3).astype(np.uint8)
    pgm = os.path.join(OUT, "grey.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n32 24\n255\n" + grey.tobytes())
    run("opj_compress", "-n", "3", "-i", pgm, "-o", os.path.join(OUT, "grey.j2k"))
    with open(os.path.join(OUT, "grey.j2k"), "rb") as f:
        stream = f.read()

    def j2k_grey(ds):
        ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
        ds.PhotometricInterpretation = "YBR_ICT"
        with_frames([stream])(ds)
        ds["PixelData"].VR = "OB"
    save(dataset(grey, "MONOCHROME2"), "grey_j2k_source.dcm")
    patched("grey_j2k_source.dcm", "j2k_ybrict.dcm", j2k_grey)

    # JPEG frame headers: a progressive frame of precision 15, a sequential scan that names a
    # component twice and another not at all, an Adobe segment with the YCCK transform.
    run("dcmcjpeg", "+ep", os.path.join(OUT, "ct16.dcm"), os.path.join(OUT, "progressive.dcm"))
    frame = bytearray(first_fragment("progressive.dcm"))
    frame[frame.index(b"\xff\xc2") + 4] = 15
    patched("progressive.dcm", "jpeg_precision15.dcm", with_frames([bytes(frame)]))
    run("dcmcjpeg", "+eb", os.path.join(OUT, "rgb8.dcm"), os.path.join(OUT, "baseline.dcm"))
    frame = bytearray(first_fragment("baseline.dcm"))
    sos = frame.index(b"\xff\xda")
    frame[sos + 9] = frame[sos + 7]
    patched("baseline.dcm", "jpeg_scan_twice.dcm", with_frames([bytes(frame)]))
    frame = first_fragment("baseline.dcm")
    adobe = b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x02"
    patched("baseline.dcm", "jpeg_adobe_ycck.dcm", with_frames([frame[:2] + adobe + frame[2:]]))
    # A sequential RGB frame whose components come in scans of their own (libjpeg's cjpeg).
    scans = os.path.join(OUT, "scans.txt")
    with open(scans, "w") as f:
        f.write("0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n")
    separate = subprocess.run(["cjpeg", "-rgb", "-scans", scans, os.path.join(OUT, "rgb8.ppm")],
                              check=True, capture_output=True).stdout

    def separate_scans(ds):
        with_frames([separate])(ds)
        ds.PhotometricInterpretation = "RGB"
    patched("baseline.dcm", "jpeg_separate_scans.dcm", separate_scans)

    # Other image elements the decoder reads: a rescale intercept without a slope (MR), pixel
    # spacing with the VR of a number, an overlay said to be in the pixel data's stored bits and
    # larger than the pixels, and an icon whose description the decoder would stop on (neither is
    # shown).
    def intercept_only(ds):
        ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
        del ds.RescaleSlope
    patched("ct16.dcm", "rescale_intercept_only.dcm", intercept_only)
    patched("ct16.dcm", "spacing_us.dcm", lambda ds: ds.add_new(0x00280030, "US", 1))

    def overlay(ds):
        for element, vr, value in ((0x0010, "US", 2048), (0x0011, "US", 2048), (0x0040, "CS", "G"),
                                   (0x0050, "SS", [1, 1]), (0x0100, "US", 16), (0x0102, "US", 15)):
            ds.add_new(0x60000000 | element, vr, value)
    patched("ct16.dcm", "overlay_embedded.dcm", overlay)

    def icon(ds):
        item = Dataset()
        item.SamplesPerPixel, item.PhotometricInterpretation = 1, "PALETTE COLOR"
        item.Rows, item.Columns = 8, 8
        item.BitsAllocated, item.BitsStored, item.HighBit, item.PixelRepresentation = 4, 8, 7, 0
        for colour in ("Red", "Green", "Blue"):
            setattr(item, colour + "PaletteColorLookupTableDescriptor", [256, 0, 8])
            setattr(item, colour + "PaletteColorLookupTableData", bytes(range(256)))
        item.PixelData = bytes(64)
        ds.IconImageSequence = [item]
    patched("grey8.dcm", "icon_bits_allocated4.dcm", icon)

    # 12-bit samples packed two in three bytes (the exact length, and longer).
    values = ((x[:16, :16] * 250 + y[:16, :16] * 9) % 4096).astype(np.uint16).ravel()
    packed = bytearray()
    for a, b in zip(values[0::2], values[1::2]):
        packed += bytes([a & 0xFF, (a >> 8) | ((b & 0x0F) << 4), b >> 4])
    ds = dataset(np.zeros((16, 16), np.uint16), "MONOCHROME2", WindowCenter="2048",
                 WindowWidth="4096")
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 12, 12, 11
    ds.PixelData = bytes(packed)
    save(ds, "packed12.dcm")
    ds.PixelData = bytes(packed) + bytes(6)
    save(ds, "packed12_long.dcm")


def colour_forms():
    """ImageMagick's rose (70 x 46) in each colour form the plug-in reads, from DCMTK (img2dcm,
    dcmcjpeg, dcmdjpeg, dcmcrle, dcmcjpls), OpenJPEG and pydicom, and what other readers show of
    each: NAME.dcm with NAME.F.ppm for frame F (from 1), made by DCMTK's dcmj2pnm or dcml2pnm,
    by OpenJPEG's opj_decompress, or by pydicom's YCbCr to RGB conversion."""
    from pydicom.encaps import encapsulate
    from pydicom.pixel_data_handlers.util import convert_color_space
    out = os.path.join(OUT, "colour")
    os.makedirs(out, exist_ok=True)
    at = lambda name: os.path.join(out, name)

    def write_ppm(path, rgb):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes())

    def dcmtk(name, frames=1, tool="dcmj2pnm"):
        for frame in range(1, frames + 1):
            run(tool, "+F", str(frame), at(name + ".dcm"), at("%s.%d.ppm" % (name, frame)))

    def fixed_uids(path):
        run("dcmodify", "-nb", "-m", "(0008,0018)=1.2.826.0.1.3680043.9.7261.2.1",
            "-m", "(0020,000d)=1.2.826.0.1.3680043.9.7261.2.2",
            "-m", "(0020,000e)=1.2.826.0.1.3680043.9.7261.2.3", path)

    run("convert-im6.q16", "rose:", at("rose.ppm"))
    run("convert-im6.q16", "rose:", "-type", "TrueColor", "bmp3:" + at("rose.bmp"))
    run("img2dcm", "-i", "BMP", at("rose.bmp"), at("rgb.dcm"))
    fixed_uids(at("rgb.dcm"))
    # JPEG: baseline 4:2:2 (YBR_FULL_422, DCMTK's default for colour), baseline 4:4:4
    # (YBR_FULL), extended and progressive 4:2:2.
    for name, args in (("jpeg_base_422", ["+eb"]), ("jpeg_base_444", ["+eb", "+s4"]),
                       ("jpeg_extended_422", ["+ee"]), ("jpeg_progressive_422", ["+ep"])):
        run("dcmcjpeg", *args, at("rgb.dcm"), at(name + ".dcm"))
        dcmtk(name)
    # Uncompressed YBR_FULL: the 4:4:4 frame decoded without colour conversion.
    run("dcmdjpeg", "+cn", at("jpeg_base_444.dcm"), at("ybr_full.dcm"))
    dcmtk("ybr_full")
    # Lossless codings of those samples: JPEG processes 14 and 14 SV1, JPEG-LS, RLE.
    for name, command in (("jpeg_lossless_ybr", ["dcmcjpeg", "+el"]),
                          ("jpeg_lossless_sv1_ybr", ["dcmcjpeg", "+e1"]),
                          ("jpegls_ybr", ["dcmcjpls"]), ("rle_ybr", ["dcmcrle"])):
        run(*command, at("ybr_full.dcm"), at(name + ".dcm"))
        dcmtk(name, tool="dcml2pnm" if name == "jpegls_ybr" else "dcmj2pnm")

    ds = pydicom.dcmread(at("ybr_full.dcm"))
    ybr = ds.pixel_array  # the stored samples: pydicom does not convert uncompressed data
    rgb = convert_color_space(ybr, "YBR_FULL", "RGB")
    # The same samples by pydicom's conversion: the JFIF equations, rounded.
    write_ppm(at("ybr_full_pydicom.1.ppm"), rgb)
    # YBR_FULL_422 uncompressed: two luma samples, then the pair's mean chroma.
    pairs = ybr.reshape(46, 35, 2, 3).astype(np.int32)
    packed = np.concatenate([pairs[:, :, :, 0], (pairs[:, :, 0, 1:] + pairs[:, :, 1, 1:] + 1) // 2],
                            axis=2).astype(np.uint8)
    d422 = pydicom.dcmread(at("ybr_full.dcm"))
    d422.PhotometricInterpretation = "YBR_FULL_422"
    d422.PixelData = packed.tobytes()
    d422.save_as(at("ybr_422.dcm"))
    dcmtk("ybr_422")
    expanded = np.repeat(pairs[:, :, :, 0].reshape(46, 70, 1), 3, axis=2)
    expanded[..., 1:] = np.repeat((pairs[:, :, 0, 1:] + pairs[:, :, 1, 1:] + 1) // 2, 2, axis=1)
    write_ppm(at("ybr_422_pydicom.1.ppm"),
              convert_color_space(expanded.astype(np.uint8), "YBR_FULL", "RGB"))
    # YBR_FULL stored plane after plane.
    planar = pydicom.dcmread(at("ybr_full.dcm"))
    planar.PlanarConfiguration = 1
    planar.PixelData = np.ascontiguousarray(np.transpose(ybr, (2, 0, 1))).tobytes()
    planar.save_as(at("ybr_planar.dcm"))
    dcmtk("ybr_planar")

    # Three frames (the rose, mirrored, negated): uncompressed YBR_FULL from pydicom, RLE of it
    # from DCMTK, and DCMTK's JPEG baseline 4:2:2 of the RGB frames.
    pictures = np.stack([rgb, rgb[:, ::-1], 255 - rgb])
    multi = pydicom.dcmread(at("rgb.dcm"))
    multi.NumberOfFrames = 3
    multi.PixelData = pictures.tobytes()
    multi.save_as(at("rgb_3frames.dcm"))
    run("dcmcjpeg", "+eb", at("rgb_3frames.dcm"), at("jpeg_base_422_3frames.dcm"))
    dcmtk("jpeg_base_422_3frames", 3)
    multi.PhotometricInterpretation = "YBR_FULL"
    multi.PixelData = np.stack([convert_color_space(p, "RGB", "YBR_FULL") for p in pictures]).tobytes()
    multi.save_as(at("ybr_full_3frames.dcm"))
    dcmtk("ybr_full_3frames", 3)
    run("dcmcrle", at("ybr_full_3frames.dcm"), at("rle_ybr_3frames.dcm"))
    dcmtk("rle_ybr_3frames", 3)

    # JPEG 2000 from OpenJPEG: the reversible and irreversible component transforms (YBR_RCT,
    # YBR_ICT), the YCbCr samples without a transform (YBR_FULL), and a YBR_FULL file whose
    # stream applies the reversible transform all the same (OpenJPEG undoes it: RGB).
    write_ppm(at("ybr.ppm"), ybr)
    run("opj_compress", "-i", at("rose.ppm"), "-o", at("rct.j2k"))
    run("opj_compress", "-I", "-i", at("rose.ppm"), "-o", at("ict.j2k"))
    run("opj_compress", "-mct", "0", "-i", at("ybr.ppm"), "-o", at("ybr.j2k"))
    for name, stream, photometric, syntax, oracle in (
            ("j2k_rct", "rct.j2k", "YBR_RCT", "1.2.840.10008.1.2.4.90", "stream"),
            ("j2k_ict", "ict.j2k", "YBR_ICT", "1.2.840.10008.1.2.4.91", "stream"),
            ("j2k_ybr_full", "ybr.j2k", "YBR_FULL", "1.2.840.10008.1.2.4.90", "ybr_full"),
            ("j2k_rct_said_ybr_full", "rct.j2k", "YBR_FULL", "1.2.840.10008.1.2.4.90",
             "stream")):
        j2k = pydicom.dcmread(at("rgb.dcm"))
        j2k.file_meta.TransferSyntaxUID = syntax
        j2k.PhotometricInterpretation = photometric
        with open(at(stream), "rb") as f:
            j2k.PixelData = encapsulate([f.read()])
        j2k["PixelData"].VR = "OB"
        j2k.save_as(at(name + ".dcm"))
        if oracle == "stream":
            run("opj_decompress", "-i", at(stream), "-o", at(name + ".1.ppm"))
        else:  # the stream holds the uncompressed file's samples, losslessly
            write_ppm(at(name + ".1.ppm"), rgb)

    # pydicom's colour samples (when installed), as DCMTK or OpenJPEG shows them.
    pydicom_files = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
    for name in ("SC_rgb_jpeg_dcmtk", "SC_rgb_dcmtk_+eb+cy+s2", "SC_rgb_dcmtk_+eb+cy+s4",
                 "SC_rgb_dcmtk_+eb+cy+n1", "SC_rgb_dcmtk_+eb+cy+n2", "SC_rgb_dcmtk_+eb+cy+np",
                 "SC_rgb_small_odd_jpeg", "SC_ybr_full_422_uncompressed", "GDCMJ2K_TextGBR"):
        source = os.path.join(pydicom_files, name + ".dcm")
        if not os.path.exists(source):
            continue
        with open(source, "rb") as f, open(at(name + ".dcm"), "wb") as g:
            g.write(f.read())
        if name.startswith("GDCMJ2K"):
            with open(at(name + ".j2k"), "wb") as f:
                f.write(first_fragment(os.path.join("colour", name + ".dcm")))
            run("opj_decompress", "-i", at(name + ".j2k"), "-o", at(name + ".1.ppm"))
        else:
            dcmtk(name)


def frames_and_fragments():
    """Compressed frames as DCMTK (dcmcjpeg, dcmcjpls, with fragments of 1 kB and with or without
    an offset table), OpenJPEG with pydicom (two fragments per frame) and GDCM's gdcmconv write
    them, damaged JPEG frames on which GDCM's JPEG codec fails (its decoder would then run an
    external program), frames missing and a stray fragment, with the pages DCMTK or OpenJPEG
    make of each: frames/NAME.F.pnm for frame F (from 1)."""
    from pydicom.encaps import encapsulate, generate_pixel_data_fragment
    from pydicom.filebase import DicomBytesIO
    from pydicom.sequence import Sequence
    out = os.path.join(OUT, "frames")
    os.makedirs(out, exist_ok=True)
    at = lambda name: os.path.join(out, name)

    def pages(name, frames, tool):
        # All frames in one pass: DCMTK finds a frame after the first without an offset table
        # only so. It names them NAME.F.pgm or .ppm from 0.
        run(tool, "+Fa", at(name + ".dcm"), at(name))
        for frame in range(frames):
            for extension in ("pgm", "ppm"):
                if os.path.exists(at("%s.%d.%s" % (name, frame, extension))):
                    os.replace(at("%s.%d.%s" % (name, frame, extension)),
                               at("%s.%d.pnm" % (name, frame + 1)))

    def fragments(ds):
        buffer = DicomBytesIO(ds.PixelData)
        buffer.is_little_endian = True
        offsets = buffer.read(8 + int.from_bytes(ds.PixelData[4:8], "little"))
        return offsets, list(generate_pixel_data_fragment(buffer))

    def item(data):
        return b"\xfe\xff\x00\xe0" + len(data).to_bytes(4, "little") + data

    # Two textured 8-bit grey frames of 64 x 48 and two RGB frames of 8 x 4 (each of four red,
    # then four blue pixels, and the same mirrored).
    y, x = np.mgrid[0:48, 0:64]
    grey = np.stack([((x * 37 + y * 91 + (x * y) % 17 * 13) % 256).astype(np.uint8),
                     ((x * 11 + y * 53 + (x ^ y) * 7) % 256).astype(np.uint8)])
    ds = dataset(grey, "MONOCHROME2", NumberOfFrames="2")
    ds.Rows, ds.Columns = 48, 64
    ds.save_as(at("grey_2frames.dcm"), write_like_original=False)
    rgb = np.zeros((2, 4, 8, 3), np.uint8)
    rgb[0, :, :4, 0] = rgb[0, :, 4:, 2] = 255
    rgb[1] = rgb[0, :, ::-1]
    rgb[:, 1:3] //= 2
    ds = dataset(rgb, "RGB", NumberOfFrames="2", PlanarConfiguration=0)
    ds.Rows, ds.Columns = 4, 8
    ds.save_as(at("rgb_2frames.dcm"), write_like_original=False)

    # Frames of several fragments, with and without an offset table.
    for name, command in (("jpeg_fragments", ["dcmcjpeg", "+el", "+fs", "1"]),
                          ("jpegls_fragments_table", ["dcmcjpls", "+fs", "1"]),
                          ("jpegls_fragments_no_table", ["dcmcjpls", "+fs", "1", "-ot"])):
        run(*command, at("grey_2frames.dcm"), at(name + ".dcm"))
    run("dcmcjpeg", "+el", "+fs", "1", "-ot", at("grey_2frames.dcm"),
        at("jpeg_fragments_no_table.dcm"))
    pages("jpegls_fragments_table", 2, "dcml2pnm")
    pages("jpegls_fragments_no_table", 2, "dcml2pnm")
    # The last fragment of the last frame once more, after it.
    for source, name in (("jpeg_fragments", "jpeg_stray_fragment"),
                         ("jpeg_fragments_no_table", "jpeg_stray_fragment_no_table")):
        ds = pydicom.dcmread(at(source + ".dcm"))
        offsets, parts = fragments(ds)
        ds.PixelData = offsets + b"".join(item(p) for p in parts + parts[-1:])
        ds.save_as(at(name + ".dcm"))
        pages(name, 2, "dcmj2pnm")

    # Colour frames of separate JPEG-LS scans (no interleave), RGB and YBR_FULL.
    run("dcmcjpls", "+in", at("rgb_2frames.dcm"), at("jpegls_planes_rgb.dcm"))
    pages("jpegls_planes_rgb", 2, "dcml2pnm")
    run("dcmcjpls", "+in", os.path.join(OUT, "colour", "ybr_full_3frames.dcm"),
        at("jpegls_planes_ybr.dcm"))
    pages("jpegls_planes_ybr", 3, "dcml2pnm")

    # JPEG 2000 frames of two fragments each (OpenJPEG's codestreams, and its pages).
    streams = []
    for k in range(2):
        pgm = at("j2k_source%d.pgm" % k)
        with open(pgm, "wb") as f:
            f.write(b"P5\n64 48\n255\n" + grey[k].tobytes())
        run("opj_compress", "-i", pgm, "-o", at("j2k_frame%d.j2k" % k))
        with open(at("j2k_frame%d.j2k" % k), "rb") as f:
            streams.append(f.read())
        run("opj_decompress", "-i", at("j2k_frame%d.j2k" % k), "-o",
            at("j2k_fragments.%d.pnm" % (k + 1)))
    ds = pydicom.dcmread(at("grey_2frames.dcm"))
    ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
    ds.PixelData = encapsulate(streams, fragments_per_frame=2, has_bot=True)
    ds["PixelData"].VR = "OB"
    ds.save_as(at("j2k_fragments.dcm"))

    # JPEG frames GDCM's JPEG codec fails on: entropy-coded data of invalid codes, a Huffman
    # table of more than 256 codes (its header then does not read either), and two frames said
    # to be three.
    run("dcmcjpeg", "+eb", os.path.join(OUT, "rgb8.dcm"), at("jpeg_baseline.dcm"))
    ds = pydicom.dcmread(at("jpeg_baseline.dcm"))
    frame = bytearray(frames_of(ds)[0])
    sos = frame.index(b"\xff\xda")
    scan = sos + 2 + int.from_bytes(frame[sos + 2:sos + 4], "big")
    damaged = bytearray(frame)
    damaged[scan + 40:scan + 80] = b"\xff\x00" * 20
    ds.PixelData = encapsulate([bytes(damaged)])
    ds.save_as(at("jpeg_damaged_scan.dcm"))
    damaged = bytearray(frame)
    dht = damaged.index(b"\xff\xc4")
    damaged[dht + 5:dht + 21] = b"\xff" * 16
    ds.PixelData = encapsulate([bytes(damaged)])
    ds.save_as(at("jpeg_damaged_table.dcm"))
    run("dcmcjpeg", "+eb", at("grey_2frames.dcm"), at("jpeg_3frames_said.dcm"))
    run("dcmodify", "-nb", "-m", "(0028,0008)=3", at("jpeg_3frames_said.dcm"))

    # A private sequence of an implicit VR file, as gdcmconv writes it in explicit VR: VR UN,
    # undefined length, its item in implicit VR.
    ds = dataset((x[:4, :8] * 30 + y[:4, :8] * 5).astype(np.uint8), "MONOCHROME2", implicit=True)
    ds.add_new(0x00091010, "LO", "TOVANIC TEST")
    inner = Dataset()
    inner.add_new(0x00091001, "LO", "inner")
    inner.is_undefined_length_sequence_item = True
    ds.add_new(0x00091100, "SQ", Sequence([inner]))
    ds[0x00091100].is_undefined_length = True
    ds.save_as(at("private_sequence_implicit.dcm"), write_like_original=True)
    run("gdcmconv", "--explicit", at("private_sequence_implicit.dcm"),
        at("un_undefined_length.dcm"))
    pages("un_undefined_length", 1, "dcm2pnm")

    # JPEG-LS frames of 16 x 16 (DCMTK) cut short by 20 bytes, their end marker among them: one
    # frame, and eight with the offset table; three frames whose second keeps its markers but
    # not its coded data.
    ds = dataset(np.stack([grey[k % 2, :16, k:k + 16] for k in range(8)]), "MONOCHROME2",
                 NumberOfFrames="8")
    ds.Rows, ds.Columns = 16, 16
    ds.save_as(at("grey16x16_8frames.dcm"), write_like_original=False)
    run("dcmcjpls", at("grey16x16_8frames.dcm"), at("jpegls_8frames.dcm"))
    ds = pydicom.dcmread(at("jpegls_8frames.dcm"))
    whole = frames_of(ds)
    ds.PixelData = encapsulate([f[:-20] for f in whole], has_bot=True)
    ds.save_as(at("jpegls_cut_8frames.dcm"))
    ds.NumberOfFrames = 1
    ds.PixelData = encapsulate([whole[0][:-20]])
    ds.save_as(at("jpegls_cut.dcm"))
    ds = pydicom.dcmread(at("jpegls_8frames.dcm"))
    second = bytearray(whole[1])
    scan = second.index(b"\xff\xda") + 2 + int.from_bytes(second[second.index(b"\xff\xda") + 2:][:2], "big")
    second[scan:-2] = bytes(len(second) - 2 - scan)
    ds.NumberOfFrames = 3
    ds.PixelData = encapsulate([whole[0], bytes(second), whole[2]], has_bot=True)
    ds.save_as(at("jpegls_bad_scan_3frames.dcm"))


def stored_bits_and_windows():
    """Samples of fewer bits than allocated: 12 signed bits stored with their unused bits clear,
    as DCMTK's dcmcjpls compresses them and as OpenJPEG does (a 16-bit unsigned codestream),
    beside the same values sign-extended, uncompressed; 12 bits stored without High Bit. Windows
    past the float range on an 8-bit picture. An overlay plane with an activation layer."""
    from pydicom.encaps import encapsulate
    y, x = np.mgrid[0:4, 0:4]
    values = (x * 700 + y * 173) % 4096 - 2048
    save(dataset(values.astype(np.int16), "MONOCHROME2", BitsStored=12, HighBit=11),
         "signed12.dcm")
    clear = dataset((values & 0x0FFF).astype(np.uint16), "MONOCHROME2", BitsStored=12, HighBit=11,
                    PixelRepresentation=1)
    save(clear, "signed12_clear.dcm")
    run("dcmcjpls", os.path.join(OUT, "signed12_clear.dcm"), os.path.join(OUT, "signed12_jpegls.dcm"))
    raw = os.path.join(OUT, "signed12.rawl")
    with open(raw, "wb") as f:
        f.write((values & 0x0FFF).astype("<u2").tobytes())
    stream = os.path.join(OUT, "signed12.j2k")
    run("opj_compress", "-n", "1", "-i", raw, "-o", stream, "-F", "4,4,1,16,u")
    clear.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
    with open(stream, "rb") as f:
        clear.PixelData = encapsulate([f.read()])
    clear["PixelData"].VR = "OB"
    save(clear, "signed12_j2k.dcm")
    ds = dataset(((x * 4 + y) * 90).astype(np.uint16), "MONOCHROME2", BitsStored=12)
    del ds.HighBit
    save(ds, "highbit_missing.dcm")

    grey = (x + 16 * y).astype(np.uint8)
    for name, center, width in (("window_width_huge", "40", "1e39"),
                                ("window_center_huge", "-1e39", "400"),
                                ("window_center_huge_positive", "1e39", "400"),
                                ("window_width_past_float", "40", "3.5e38")):
        save(dataset(grey, "MONOCHROME2", WindowCenter=center, WindowWidth=width), name + ".dcm")

    def overlay(ds):
        for element, vr, value in ((0x0010, "US", 30), (0x0011, "US", 40), (0x0040, "CS", "G"),
                                   (0x0050, "SS", [1, 1]), (0x0100, "US", 1), (0x0102, "US", 0),
                                   (0x1001, "CS", "X"), (0x3000, "OW", bytes(150))):
            ds.add_new(0x60000000 | element, vr, value)
    patched("grey8.dcm", "overlay_activation.dcm", overlay)


main()
