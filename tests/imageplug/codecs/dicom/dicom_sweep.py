#!/usr/bin/python3
"""Header fields of real DICOM files changed one at a time.

The samples are pydicom's and nibabel's files and our own fixtures (frames of several fragments
among them), and DCMTK's re-encodings of them (dcmconv, dcmcjpeg, dcmcrle), so that every
transfer syntax the plug-in reads is there.
Each image-pixel element of the data set and each field of the first frame's header (JPEG SOF,
JPEG-LS SOF55, JPEG 2000 SIZ, RLE header) is set to each value of a table of hostile values;
every byte of the first frame's header segments (JPEG SOF, SOS, APP0 and APP14, JPEG 2000 SIZ
and COD, the RLE header) is set to a few values.

Usage: dicom_sweep.py FIXTURES OUTDIR
Writes OUTDIR/sweep.txt, one case a line, tab-separated:
  NAME  FILE  OFFSET  HEX    FILE with the bytes from OFFSET replaced by HEX
  NAME  FILE  -       -      FILE as it stands (pydicom wrote it with the change)
"""
import os
import struct
import subprocess
import sys

import pydicom
from pydicom.dataelem import DataElement
from pydicom.encaps import generate_pixel_data_fragment
from pydicom.filebase import DicomBytesIO

FIXTURES, OUT = sys.argv[1], sys.argv[2]
PYDICOM = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
NIBABEL = "/usr/lib/python3/dist-packages/nibabel/nicom/tests/data"

HOSTILE = [0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 17, 31, 33, 64, 255, 4095, 65535]
HEADER_BYTES = [0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF]
# JPEG 2000 frames are decoded twice (tried first, then decoded): fewer values, and none for
# the large sample, whose data-set elements are what it is here for (an icon, an overlay).
J2K_HEADER_BYTES = [0x00, 0x01, 0xFF]
NO_HEADER_BYTES = {"nibabel_j2k_icon_overlay"}
PHOTOMETRIC = ["MONOCHROME1", "MONOCHROME2", "PALETTE COLOR", "RGB", "YBR_FULL", "YBR_FULL_422",
               "YBR_PARTIAL_422", "YBR_PARTIAL_420", "YBR_ICT", "YBR_RCT", "HSV", "ARGB", "CMYK",
               "MONOCHROME", "RGBX", ""]
FRAMES = ["0", "1", "2", "3", "4", "17", "65535", "2147483648", "-1", "1A", "2\\3", ""]
US_ELEMENTS = {
    "Rows": 0x00280010, "Columns": 0x00280011, "BitsAllocated": 0x00280100,
    "BitsStored": 0x00280101, "HighBit": 0x00280102, "PixelRepresentation": 0x00280103,
    "SamplesPerPixel": 0x00280002, "PlanarConfiguration": 0x00280006,
}
DESCRIPTORS = {"Red": 0x00281101, "Green": 0x00281102, "Blue": 0x00281103}
RLE = "1.2.840.10008.1.2.5"
BIG_ENDIAN = "1.2.840.10008.1.2.2"
DEFLATED = "1.2.840.10008.1.2.1.99"


def samples():
    """Name -> path of every sample there is; DCMTK's re-encodings are written to OUT."""
    found = {}
    for name, path in [
            ("implicit16", f"{PYDICOM}/MR_small_implicit.dcm"),
            ("explicit16", f"{PYDICOM}/MR_small.dcm"),
            ("bigendian16", f"{PYDICOM}/MR_small_bigendian.dcm"),
            ("bigendian_planar", f"{PYDICOM}/ExplVR_BigEnd.dcm"),
            ("ybr422", f"{PYDICOM}/SC_ybr_full_422_uncompressed.dcm"),
            ("rgb_odd", f"{PYDICOM}/SC_rgb_small_odd.dcm"),
            ("jpeg_base_ybr", f"{PYDICOM}/SC_rgb_jpeg_dcmtk.dcm"),
            ("jpeg_adobe_rgb", f"{PYDICOM}/SC_rgb_jpeg_gdcm.dcm"),
            ("jpegls16", f"{PYDICOM}/MR_small_jpeg_ls_lossless.dcm"),
            ("j2k16", f"{PYDICOM}/MR_small_jp2klossless.dcm"),
            ("j2k_rgb", f"{PYDICOM}/SC_rgb_gdcm_KY.dcm"),
            ("rle16", f"{PYDICOM}/MR_small_RLE.dcm"),
            ("rle_rgb_2frames", f"{PYDICOM}/SC_rgb_rle_2frame.dcm"),
            ("nibabel_j2k_icon_overlay", f"{NIBABEL}/slicethickness_empty_string.dcm"),
            ("grey8", os.path.join(FIXTURES, "grey8.dcm")),
            ("palette", os.path.join(FIXTURES, "palette16.dcm")),
            ("multiframe8", os.path.join(FIXTURES, "multi10.dcm")),
            ("jpegls_rgb8", os.path.join(FIXTURES, "jpegls.dcm")),
            # Frames of several fragments, found by the offset table or by their starts.
            ("jpeg_fragments_stray", os.path.join(FIXTURES, "frames", "jpeg_stray_fragment.dcm")),
            ("jpegls_fragments",
             os.path.join(FIXTURES, "frames", "jpegls_fragments_no_table.dcm"))]:
        if os.path.exists(path):
            found[name] = path
    for name, source, command in [
            ("deflated16", "explicit16", ["dcmconv", "+td"]),
            ("jpeg_extended12", "explicit16", ["dcmcjpeg", "+ee"]),
            ("jpeg_progressive12", "explicit16", ["dcmcjpeg", "+ep"]),
            ("jpeg_lossless16", "explicit16", ["dcmcjpeg", "+e1"]),
            ("jpeg_base_grey8", "grey8", ["dcmcjpeg", "+eb"]),
            ("rle_palette", "palette", ["dcmcrle"]),
            ("rle_grey8", "grey8", ["dcmcrle"])]:
        if source in found:
            path = os.path.join(OUT, name + ".dcm")
            subprocess.run(command + [found[source], path], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            found[name] = path
    return found


def first_frame(path):
    """File offset of the first fragment after the offset table, or None when the pixel data
    is not encapsulated."""
    raw = pydicom.dcmread(path).get_item(0x7FE00010)
    if raw is None or raw.length != 0xFFFFFFFF:
        return None
    with open(path, "rb") as f:
        f.seek(raw.value_tell)
        fp = DicomBytesIO(f.read())
    fp.is_little_endian = True
    fragments = generate_pixel_data_fragment(fp)
    next(fragments, None)  # the offset table
    fragment = next(fragments, None)
    return None if fragment is None else raw.value_tell + fp.tell() - len(fragment)


def frame_header(data, at, syntax):
    """Fields (name, offset, size, big endian) and segments (offset, length) of the frame
    header that starts at `at`."""
    if syntax == RLE:
        return ([("RleSegments", at, 4, False), ("RleOffset1", at + 4, 4, False),
                 ("RleOffset2", at + 8, 4, False)], [(at, 64)])
    fields, segments = [], []
    if data[at:at + 2] == b"\xff\xd8":
        i = at + 2
        while i + 4 <= len(data) and data[i] == 0xFF:
            marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
            s = i + 4
            if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xF7):
                fields += [("SofPrecision", s, 1, True), ("SofRows", s + 1, 2, True),
                           ("SofColumns", s + 3, 2, True), ("SofComponents", s + 5, 1, True),
                           ("SofSampling", s + 7, 1, True)]
            if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xF7, 0xDA, 0xE0, 0xEE, 0xF8):
                segments.append((i, 2 + length))
            if marker == 0xDA:
                break
            i += 2 + length
    elif data[at:at + 4] == b"\xff\x4f\xff\x51":
        s = at + 4  # Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz Ssiz...
        fields += [("SizColumns", s + 4, 4, True), ("SizRows", s + 8, 4, True),
                   ("SizTileColumns", s + 20, 4, True), ("SizComponents", s + 36, 2, True),
                   ("SizDepth", s + 38, 1, True), ("SizSubsampling", s + 39, 1, True)]
        i = at + 2
        while i + 4 <= len(data) and data[i] == 0xFF and data[i + 1] in (0x51, 0x52):
            length = struct.unpack(">H", data[i + 2:i + 4])[0]
            segments.append((i, 2 + length))
            i += 2 + length
    return fields, segments


def pack(value, size, big):
    value &= (1 << (8 * size)) - 1
    return struct.pack((">" if big else "<") + {1: "B", 2: "H", 4: "I"}[size], value)


def text_element(tag, vr, text):
    """An element holding text as it stands, valid or not."""
    element = DataElement(tag, vr, None)
    element._value = text
    return element


def main():
    pydicom.config.settings.reading_validation_mode = pydicom.config.IGNORE
    pydicom.config.settings.writing_validation_mode = pydicom.config.IGNORE
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for name, path in sorted(samples().items()):
        ds = pydicom.dcmread(path)
        syntax = str(ds.file_meta.TransferSyntaxUID)
        big = syntax == BIG_ENDIAN
        with open(path, "rb") as f:
            data = f.read()
        lines.append(f"{name}\t{path}\t-\t-")
        written = []

        def rewrite(label, edit):
            copy = pydicom.dcmread(path)
            edit(copy)
            out = os.path.join(OUT, f"{name}.{len(written)}.dcm")
            written.append(out)
            copy.save_as(out, write_like_original=True)
            lines.append(f"{name}.{label}\t{out}\t-\t-")

        def patch(label, offset, value):
            lines.append(f"{name}.{label}\t{path}\t{offset}\t{value.hex()}")

        # 16-bit elements: the value replaced in place (in a deflated file, written again).
        for field, tag in US_ELEMENTS.items():
            raw = ds.get_item(tag)
            if raw is None and field != "PlanarConfiguration":
                continue
            for value in HOSTILE:
                if raw is None or syntax == DEFLATED:
                    rewrite(f"{field}={value}",
                            lambda c, t=tag, v=value: c.__setitem__(t, DataElement(t, "US", v)))
                elif raw.length == 2:
                    patch(f"{field}={value}", raw.value_tell, pack(value, 2, big))
        # Palette descriptors: entries, first value and bits of each table.
        for colour, tag in DESCRIPTORS.items():
            raw = ds.get_item(tag)
            if raw is None or raw.length != 6 or syntax == DEFLATED:
                continue
            for k, part in enumerate(("Entries", "First", "Bits")):
                for value in HOSTILE:
                    patch(f"{colour}{part}={value}", raw.value_tell + 2 * k, pack(value, 2, big))
        # Text elements, written again.
        for value in PHOTOMETRIC:
            rewrite(f"Photometric={value}", lambda c, v=value: c.__setitem__(
                0x00280004, text_element(0x00280004, "CS", v)))
        for value in FRAMES:
            rewrite(f"Frames={value}", lambda c, v=value: c.__setitem__(
                0x00280008, text_element(0x00280008, "IS", v)))
        # The first frame's header.
        at = first_frame(path)
        if at is None:
            continue
        fields, segments = frame_header(data, at, syntax)
        for field, offset, size, big_field in fields:
            for value in HOSTILE:
                patch(f"{field}={value}", offset, pack(value, size, big_field))
        values = J2K_HEADER_BYTES if syntax.startswith("1.2.840.10008.1.2.4.9") else HEADER_BYTES
        for start, length in segments if name not in NO_HEADER_BYTES else []:
            for offset in range(start, min(start + length, len(data))):
                for value in values:
                    if data[offset] != value:
                        patch(f"byte{offset - at}={value}", offset, bytes([value]))
    with open(os.path.join(OUT, "sweep.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
