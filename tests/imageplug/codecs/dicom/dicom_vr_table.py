#!/usr/bin/python3
"""Legal data elements of every kind around a small grey picture, written with pydicom or byte
by byte, each file beside the same picture without the element.

- every VR as a public element of that VR, as a private element, and inside a sequence (the
  public and the private element in an item), each in explicit VR, in implicit VR and written
  as UN (its value in implicit VR little endian, as converters write elements they do not
  know);
- each tag of AMBIGUOUS (one "gggg eeee" a line: the decoder's public dictionary entries of
  more than one VR) and each of its private dictionary's, in implicit VR and as UN;
- single- and multi-frame JPEG (DCMTK), JPEG-LS (DCMTK) and JPEG 2000 (OpenJPEG) with the
  extended offset table pydicom's encapsulate_extended writes;
- RLE frames (DCMTK) with one fragment more than Number of Frames, and pixel data closed by a
  second sequence delimiter;
- every element of the overlay (60xx) and curve (50xx) groups of pydicom's dictionary with a
  legal value, alone and beside a complete plane, in the first group and in one of the other
  fifteen; all of them in each of the 16 groups and in all at once; private groups between and
  past them; in explicit VR, implicit VR and big endian;
- overlays embedded in the unused bits of 16-bit (12 stored) and 8-bit (7 stored) samples,
  signed and unsigned, of sizes that are and are not a whole number of bytes, beside the
  picture without them; every Bits Stored below Bits Allocated without High Bit, beside the
  picture with it; 12 signed and unsigned bits stored in 16 compressed by DCMTK (JPEG lossless,
  JPEG-LS, RLE) and OpenJPEG (16 unsigned bits, and 12 bits of the samples' own sign), beside
  the uncompressed picture;
- JPEG-LS frames from DCMTK's dcmcjpls (each interleave mode, near-lossless, both paddings,
  fragments without an offset table) and GDCM's gdcmconv, of 8 and 16 bits, grey and RGB, and
  a frame cut short at eight places, with and without an end marker put back.

Usage: dicom_vr_table.py AMBIGUOUS OUTDIR
Writes OUTDIR/table.txt, one case a line, tab-separated:
  NAME  FILE  -  -  EXPECT
EXPECT: "+" loads every page without a message; "=NAME" loads as case NAME does; "~NAME" loads
as case NAME does or is refused (no page, a message); "!" is refused.
"""
import os
import struct
import subprocess
import sys

import numpy as np
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.datadict import DicomDictionary, RepeatersDictionary
from pydicom.encaps import encapsulate, encapsulate_extended, generate_pixel_data_frame
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import dcmread
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence
from pydicom.tag import Tag

AMBIGUOUS, OUT = sys.argv[1], sys.argv[2]
FILES = os.path.join(OUT, "table")
EXPLICIT, IMPLICIT = "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"
CREATOR, PRIVATE = 0x00090010, 0x00091001
OUTER = 0x00081140  # Referenced Image Sequence, which holds the nested elements

rows = []
os.makedirs(FILES, exist_ok=True)


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def path(name):
    return os.path.join(FILES, name.replace("/", "_").replace(",", "_") + ".dcm")


def row(name, expect):
    rows.append("%s\t%s\t-\t-\t%s" % (name, path(name), expect))


# Three frames of 16 x 12 grey, 8 bits, each a different arrangement of the values 0 to 191.
y, x = np.mgrid[0:12, 0:16]
FRAMES = np.stack([((16 * y + x) * (2 * f + 1) % 192).astype(np.uint8) for f in range(3)])


def picture(syntax, frames=FRAMES[:1]):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.9.7261.3.1"
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == IMPLICIT
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    if len(frames) > 1:
        ds.NumberOfFrames = str(len(frames))
    ds.Rows, ds.Columns = frames.shape[1:]
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = frames.tobytes()
    return ds


def save(ds, name):
    ds.save_as(path(name), write_like_original=False)


# ---- Every VR ---------------------------------------------------------------------------------

VALUES = {
    "AE": "TOVANIC", "AS": "042Y", "AT": Tag(0x0010, 0x0020), "CS": ["ONE", "TWO"],
    "DA": "20240131", "DS": ["1.5", "-2"], "DT": "20240131123456", "FD": [1.5, -2.25],
    "FL": [0.5], "IS": ["12", "-3"], "LO": "long string", "LT": "long text",
    "OB": b"\x01\x02\x03\x04", "OD": struct.pack("<2d", 1.5, -2.25),
    "OF": struct.pack("<2f", 0.5, -4), "OL": struct.pack("<2L", 1, 2 ** 32 - 1),
    "OV": struct.pack("<2Q", 1, 2 ** 40), "OW": struct.pack("<2H", 1, 65535),
    "PN": "Doe^Jane", "SH": "short", "SL": [-5, 7], "SS": [-5, 7], "ST": "short text",
    "SV": [-5, 2 ** 40], "TM": "123456", "UC": "unlimited", "UI": "1.2.3.4", "UL": [5, 7],
    "UN": b"\x01\x02\x03\x04", "UR": "http://example.com/x", "US": [5, 7],
    "UT": "unlimited text", "UV": [5, 2 ** 64 - 1],
}
VRS = sorted(set(VALUES) | {"SQ"})


def public_tag(vr, base):
    """The first current public tag of the VR outside the groups the picture is made of."""
    for tag, entry in sorted(DicomDictionary.items()):
        group = tag >> 16
        if entry[0] == vr and not entry[3] and group not in (0x0000, 0x0002, 0x0004, 0x0028) \
                and group < 0x5000 and tag not in base and tag not in (OUTER, 0x00080005):
            return tag
    raise SystemExit("no public tag of VR " + vr)


def value_of(vr):
    if vr == "SQ":
        item = Dataset()
        item.add_new(0x00080100, "SH", "CODE")
        return Sequence([item])
    return VALUES[vr]


def implicit_bytes(tag, vr, value):
    """The value as an implicit VR little endian data set holds it."""
    ds = Dataset()
    ds.add_new(tag, vr, value)
    fp = DicomBytesIO()
    fp.is_little_endian, fp.is_implicit_VR = True, True
    write_dataset(fp, ds)
    data = fp.getvalue()
    assert int.from_bytes(data[4:8], "little") == len(data) - 8
    return data[8:]


def element(tag, vr, value, encoding):
    if encoding == "un" and vr != "UN":
        # Made as OB first: pydicom would read a UN value of a known sequence as items.
        made = DataElement(tag, "OB", implicit_bytes(tag, vr, value))
        made.VR = "UN"
        return made
    return DataElement(tag, vr, value)


def add(ds, tag, vr, value, encoding):
    ds[tag] = element(tag, vr, value, encoding)


for encoding, syntax in (("explicit", EXPLICIT), ("implicit", IMPLICIT), ("un", EXPLICIT)):
    control = "control/" + encoding
    save(picture(syntax), control)
    row(control, "+")
    for vr in VRS:
        base = picture(syntax)
        tag = public_tag(vr, base)
        # Top-level public and private elements.
        ds = picture(syntax)
        add(ds, tag, vr, value_of(vr), encoding)
        save(ds, "vr/%s/public/%s" % (vr, encoding))
        row("vr/%s/public/%s" % (vr, encoding), "=" + control)
        ds = picture(syntax)
        ds.add_new(CREATOR, "LO", "TOVANIC TEST")
        add(ds, PRIVATE, vr, value_of(vr), encoding)
        save(ds, "vr/%s/private/%s" % (vr, encoding))
        row("vr/%s/private/%s" % (vr, encoding), "=" + control)
        # Both in an item of a sequence (the whole sequence as UN).
        item = Dataset()
        item.add_new(tag, vr, value_of(vr))
        item.add_new(CREATOR, "LO", "TOVANIC TEST")
        item.add_new(PRIVATE, vr, value_of(vr))
        ds = picture(syntax)
        add(ds, OUTER, "SQ", Sequence([item]), encoding)
        save(ds, "vr/%s/nested/%s" % (vr, encoding))
        row("vr/%s/nested/%s" % (vr, encoding), "=" + control)


# Elements the decoder's dictionary names whose text it has no form for, or whose VR it leaves
# to the data set: Volumetric Curve Points (OD) 1.5 and -2.25, Long Primitive Point Index List
# (OL) 1 and 4294967295, Zero Velocity Pixel Value (US or SS, before Pixel Representation 0)
# 65531 and 7; also in big endian.
for encoding, syntax in (("explicit", EXPLICIT), ("implicit", IMPLICIT),
                         ("bigendian", "1.2.840.10008.1.2.2")):
    order = ">" if encoding == "bigendian" else "<"
    ds = picture(syntax)
    ds.is_little_endian = encoding != "bigendian"
    ds.add_new(0x0070150D, "OD", struct.pack(order + "2d", 1.5, -2.25))
    ds.add_new(0x00660040, "OL", struct.pack(order + "2L", 1, 2 ** 32 - 1))
    ds.add_new(0x00189810, "US", [65531, 7])
    save(ds, "text/" + encoding)
    row("text/" + encoding, "+" if encoding == "bigendian" else "=control/" + encoding)


# ---- Tags of more than one VR, byte by byte -----------------------------------------------------

def top_level(data, start):
    """Offsets of the top-level elements of an implicit or explicit little endian data set."""
    explicit = data[start + 4:start + 6].isalpha()
    at, found = start, []
    while at < len(data):
        tag = int.from_bytes(data[at:at + 2], "little") << 16 | \
            int.from_bytes(data[at + 2:at + 4], "little")
        found.append((tag, at))
        if not explicit:
            at += 8 + int.from_bytes(data[at + 4:at + 8], "little")
        elif data[at + 4:at + 6] in (b"OB", b"OW", b"OD", b"OF", b"OL", b"OV", b"SQ", b"SV",
                                     b"UC", b"UN", b"UR", b"UT", b"UV"):
            at += 12 + int.from_bytes(data[at + 8:at + 12], "little")
        else:
            at += 8 + int.from_bytes(data[at + 6:at + 8], "little")
    return found


def insert(data, start, tag, raw):
    """The file with the element's bytes put in tag order."""
    at = next((o for t, o in top_level(data, start) if t > tag), len(data))
    return data[:at] + raw + data[at:]


def meta_end(data):
    at = 132
    while int.from_bytes(data[at:at + 2], "little") == 2:
        at += 12 + int.from_bytes(data[at + 8:at + 12], "little") if data[at + 4:at + 6] in \
            (b"OB", b"UN") else 8 + int.from_bytes(data[at + 6:at + 8], "little")
    return at


with open(path("control/implicit"), "rb") as f:
    implicit_control = f.read()
with open(path("control/un"), "rb") as f:
    un_control = f.read()


def ambiguous(name, elements):
    """The picture with the elements (tag, value) in implicit VR and as UN."""
    for encoding, data in (("implicit", implicit_control), ("un", un_control)):
        for tag, value in elements:
            head = struct.pack("<HH", tag >> 16, tag & 0xFFFF)
            if encoding == "un":
                head += b"UN\0\0"
            data = insert(data, meta_end(data), tag, head + struct.pack("<L", len(value)) + value)
        with open(path(name + "/" + encoding), "wb") as f:
            f.write(data)
        row(name + "/" + encoding, "~control/" + encoding)


low, high = int(FRAMES[0].min()), int(FRAMES[0].max())
with open(AMBIGUOUS) as f:
    for line in f:
        group, number = (int(word, 16) for word in line.split())
        tag = group << 16 | number
        # Smallest and Largest Image Pixel Value as the picture has them, the window it gets
        # without them; other values two words.
        value = struct.pack("<H", {0x00280106: low, 0x00280107: high}[tag]) \
            if tag in (0x00280106, 0x00280107) else struct.pack("<2H", 5, 7)
        ambiguous("ambiguous/%04x,%04x" % (group, number), [(tag, value)])
# The decoder's private dictionary entries of more than one VR, with their owners.
for group, number, owner in ((0x0027, 0xA3, b"FDMS 1.0"), (0x2007, 0x51, b"Philips EV Imaging DD 021 "),
                             (0x200D, 0x14, b"Philips US Imaging DD 113 "),
                             (0x7019, 0x80, b"TOSHIBA_MEC_OT3 ")):
    ambiguous("ambiguous/%04x,10%02x" % (group, number),
              [(group << 16 | 0x0010, owner), (group << 16 | 0x1000 | number, struct.pack("<2H", 5, 7))])


# ---- Extended offset table ----------------------------------------------------------------------

def frames_in(ds):
    return list(generate_pixel_data_frame(ds.PixelData, int(ds.get("NumberOfFrames", 1))))


def write_pgm(name, frame):
    with open(name, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (frame.shape[1], frame.shape[0]) + frame.tobytes())


for count in (1, 3):
    source = path("eot/source%d" % count)
    picture(EXPLICIT, FRAMES[:count]).save_as(source, write_like_original=False)
    row("eot/source%d" % count, "+")
    compressed = {}
    for codec, command in (("jpeg", ["dcmcjpeg", "+eb"]), ("jpegls", ["dcmcjpls"])):
        run(*command, source, path("eot/%s%d.dcmtk" % (codec, count)))
        ds = dcmread(path("eot/%s%d.dcmtk" % (codec, count)))
        compressed[codec] = (ds, frames_in(ds))
    streams = []
    for k in range(count):
        frame = os.path.join(FILES, "frame%d" % k)
        write_pgm(frame + ".pgm", FRAMES[k])
        run("opj_compress", "-n", "3", "-i", frame + ".pgm", "-o", frame + ".j2k")
        with open(frame + ".j2k", "rb") as f:
            streams.append(f.read())
    ds = picture(EXPLICIT, FRAMES[:count])
    ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
    compressed["j2k"] = (ds, streams)
    for codec, (ds, frames) in compressed.items():
        name = "eot/%s/%dframes" % (codec, count)
        ds.PixelData = encapsulate(frames, has_bot=False)
        ds["PixelData"].VR = "OB"
        save(ds, name + "/control")
        # The lossless codecs' frames are the uncompressed ones.
        row(name + "/control", "+" if codec == "jpeg" else "=eot/source%d" % count)
        data, offsets, lengths = encapsulate_extended(frames)
        ds.PixelData = data
        ds.add_new(0x7FE00001, "OV", offsets)
        ds.add_new(0x7FE00002, "OV", lengths)
        save(ds, name)
        row(name, "=" + name + "/control")


# ---- Fragments and delimiters -------------------------------------------------------------------

# RLE frames with one more fragment after them: the frames Number of Frames gives load.
run("dcmcrle", path("eot/source3"), path("rle/3frames"))
row("rle/3frames", "=eot/source3")
ds = dcmread(path("rle/3frames"))
ds.PixelData = encapsulate(frames_in(ds) + [bytes(range(1, 17))], has_bot=False)
save(ds, "rle/3frames/extra_fragment")
row("rle/3frames/extra_fragment", "=rle/3frames")

# A second sequence delimiter after the pixel data: refused, with a message.
with open(path("eot/jpeg/1frames/control"), "rb") as f:
    data = f.read()
with open(path("delimiter/twice"), "wb") as f:
    f.write(data + b"\xfe\xff\xdd\xe0\0\0\0\0")
row("delimiter/twice", "!")

# ---- Overlay and curve groups -------------------------------------------------------------------

# A legal value of each element of the overlay (60xx) and curve (50xx) groups, for the grey
# picture of 16 x 12; a second value for the coded strings (any text is legal for most).
PLANE_ROWS, PLANE_COLUMNS = FRAMES.shape[1:]
PLANE_BITS = bytes((16 * r + c) % 7 == 0 and 0xFF or 0x0F for r in range(3) for c in range(8))
OVERLAY = {
    0x0010: PLANE_ROWS, 0x0011: PLANE_COLUMNS, 0x0012: 1, 0x0015: "1", 0x0022: "overlay",
    0x0040: "G", 0x0045: "USER", 0x0050: [1, 1], 0x0051: 1, 0x0052: 1, 0x0060: "NONE",
    0x0061: "TOVANIC", 0x0062: "label", 0x0063: "NONE", 0x0066: [Tag(0x6000, 0x3000)],
    0x0068: 1, 0x0069: 1, 0x0100: 1, 0x0102: 0, 0x0110: "RECT", 0x0200: 0x7FE0,
    0x0800: ["A", "B"], 0x0802: 1, 0x0803: [Tag(0x6000, 0x1200)], 0x0804: 1,
    0x1001: "LAYER1", 0x1100: 16, 0x1101: 16, 0x1102: 16, 0x1103: 16, 0x1200: [0, 65535],
    0x1201: [0, 65535], 0x1202: [0, 65535], 0x1203: [0, 65535], 0x1301: "20",
    0x1302: "12.5", 0x1303: "3.25", 0x1500: "label", 0x3000: PLANE_BITS,
    0x4000: "overlay comments",
}
CURVE = {
    0x0005: 2, 0x0010: 2, 0x0020: "POLY", 0x0022: "curve", 0x0030: ["DPPS", "DPPS"],
    0x0040: ["x", "y"], 0x0103: 0, 0x0104: [0, 0], 0x0105: [10, 10], 0x0106: ["0", "10"],
    0x0110: [1, 2], 0x0112: [0, 0], 0x0114: [1, 1], 0x1001: "LAYER1", 0x2000: 1,
    0x2002: 0, 0x2004: 1, 0x2006: 4, 0x2008: 8000, 0x200A: 1,
    0x200C: struct.pack("<4H", 1, 2, 3, 4), 0x200E: "audio", 0x2500: "label",
    0x2600: "sequence", 0x2610: 0x6000, 0x3000: struct.pack("<4H", 0, 0, 10, 10),
}
# What makes a complete overlay plane and a complete curve.
OVERLAY_PLANE = (0x0010, 0x0011, 0x0040, 0x0050, 0x0100, 0x0102, 0x3000)
CURVE_PLANE = (0x0005, 0x0010, 0x0020, 0x0103, 0x3000)
GROUP_ELEMENTS = {}
for key, entry in RepeatersDictionary.items():
    if key[:4] in ("50xx", "60xx"):
        vr = entry[0].split(" or ")[-1]  # OB or OW: OW
        GROUP_ELEMENTS.setdefault(key[:2], []).append((int(key[4:], 16), vr))
for kind in GROUP_ELEMENTS:
    GROUP_ELEMENTS[kind].sort()
    known = OVERLAY if kind == "60" else CURVE
    missing = [e for e, _ in GROUP_ELEMENTS[kind] if e not in known]
    assert not missing, "no value for %sxx elements %s" % (kind, missing)


def group_value(kind, group, element, vr):
    value = (OVERLAY if kind == "60" else CURVE)[element]
    if vr == "SQ":
        item = Dataset()
        item.add_new(group << 16 | 0x2610, "US", 0x6000)
        return Sequence([item])
    return value


def add_group(ds, group, elements, odd_text=False):
    """Elements (element, vr) of the group with their legal values; coded strings as "X"."""
    kind = "%02x" % (group >> 8)
    for element, vr in elements:
        value = group_value(kind, group, element, vr)
        if odd_text and vr == "CS":
            value = "X"
        ds.add_new(group << 16 | element, vr, value)


def plane(kind):
    return [(e, vr) for e, vr in GROUP_ELEMENTS[kind]
            if e in (OVERLAY_PLANE if kind == "60" else CURVE_PLANE)]


for encoding, syntax in (("explicit", EXPLICIT), ("implicit", IMPLICIT),
                         ("bigendian", "1.2.840.10008.1.2.2")):
    if encoding == "bigendian":
        ds = picture(syntax)
        ds.is_little_endian = False
        save(ds, "control/bigendian")
        row("control/bigendian", "=control/explicit")
    control = "=control/" + encoding

    def write(name, fill):
        ds = picture(syntax)
        ds.is_little_endian = encoding != "bigendian"
        fill(ds)
        save(ds, name)
        row(name, control)

    for kind, base in (("60", 0x6000), ("50", 0x5000)):
        elements = GROUP_ELEMENTS[kind]
        if encoding == "explicit":
            # Each element alone, and beside a complete plane, in the first group and in one of
            # the others (the elements take the groups in turn), as written and with "X" for a
            # coded string.
            for index, (element, vr) in enumerate(elements):
                for group in sorted({base, base + 2 * (index % 16)}):
                    for odd in (False, True) if vr == "CS" else (False,):
                        name = "groups/%04x,%04x%s" % (group, element, "/X" if odd else "")
                        write(name + "/alone",
                              lambda ds: add_group(ds, group, [(element, vr)], odd))
                        write(name + "/plane", lambda ds: (
                            add_group(ds, group, plane(kind)),
                            add_group(ds, group, [(element, vr)], odd)))
        # Every element together in each group of the 16, with "X" for coded strings in every
        # other one; and all 16 groups at once.
        for k in range(16):
            group = base + 2 * k
            write("groups/%04x/all/%s" % (group, encoding),
                  lambda ds: add_group(ds, group, elements, k % 2 == 1))
        write("groups/%sxx/all/%s" % (kind, encoding), lambda ds: [
            add_group(ds, base + 2 * k, elements) for k in range(16)])
        # Private groups between them (and past them), alone and beside a complete plane;
        # planes in even groups past the 16.
        for group in (base + 1, base + 0x1F, base + 0xFF):
            def private(ds, group=group):
                ds.add_new(group << 16 | 0x0010, "LO", "TOVANIC TEST")
                ds.add_new(group << 16 | 0x1001, "LO", "private")
                ds.add_new(group << 16 | 0x1002, "US", 7)
            write("groups/%04x/private/%s" % (group, encoding), private)
            write("groups/%04x/private/plane/%s" % (group, encoding), lambda ds: (
                add_group(ds, group - 1, plane(kind)), private(ds)))
        for group in (base + 0x20, base + 0xFE):
            write("groups/%04x/plane/%s" % (group, encoding),
                  lambda ds: add_group(ds, group, plane(kind)))


def grey16(values, stored, signed, syntax=EXPLICIT, high=True, allocated=16):
    """A grey picture of the given words (row by row), bits stored and sign."""
    ds = picture(syntax)
    ds.is_little_endian = syntax != "1.2.840.10008.1.2.2"
    ds.Rows, ds.Columns = values.shape
    ds.BitsAllocated, ds.BitsStored, ds.PixelRepresentation = allocated, stored, int(signed)
    ds.HighBit = stored - 1
    if not high:
        del ds.HighBit
    words = values.astype(np.uint16 if allocated == 16 else np.uint8)
    ds.PixelData = words.astype(words.dtype.newbyteorder("<" if ds.is_little_endian else ">")).tobytes()
    return ds


def ramp(shape, stored, signed):
    """Values over the whole range of the stored bits, sign-extended into the word."""
    count = shape[0] * shape[1]
    values = (np.arange(count) * 263 + 5) % (1 << stored)
    if signed:
        values = values - (1 << (stored - 1))
    return values.reshape(shape)


ENCODINGS = (("explicit", EXPLICIT), ("implicit", IMPLICIT),
             ("bigendian", "1.2.840.10008.1.2.2"))

# Overlays held in the pixel data's unused bits (Overlay Bits Allocated 16 and a bit position
# above the stored bits; 8 with bit 7 over 7 bits stored), of sizes that are and are not a
# whole number of bytes, as large as the picture, smaller and larger: the picture without the
# overlay's bits.
for allocated, stored, positions in ((16, 12, (12, 15)), (8, 7, (7,))):
    for signed in (False, True):
        for height, width, plane_rows, plane_columns in (
                (3, 3, 3, 3), (5, 5, 5, 5), (8, 8, 3, 3), (4, 4, 4, 4), (8, 8, 8, 8),
                (7, 9, 7, 9), (3, 3, 1, 1), (3, 3, 8, 8)):
            values = ramp((height, width), stored, signed)
            twin = "stored/embedded/%d%s/%dx%d" % (stored, "s" if signed else "u", height, width)
            save(grey16(values, stored, signed, allocated=allocated), twin)
            row(twin, "+")
            low = values & ((1 << stored) - 1)  # the unused bits clear
            for position in positions:
                # The overlay's bits on alternate pixels of the part it covers.
                marked = low.copy()
                covered = marked[:plane_rows, :plane_columns]
                covered[np.add.outer(*map(np.arange, covered.shape)) % 2 == 0] |= 1 << position
                for encoding, syntax in ENCODINGS:
                    ds = grey16(marked, stored, signed, syntax, allocated=allocated)
                    for element, vr, value in (
                            (0x0010, "US", plane_rows), (0x0011, "US", plane_columns),
                            (0x0040, "CS", "G"), (0x0050, "SS", [1, 1]),
                            (0x0100, "US", allocated), (0x0102, "US", position)):
                        ds.add_new(0x60000000 | element, vr, value)
                    name = "%s/overlay%dx%d/bit%d/%s" % (twin, plane_rows, plane_columns,
                                                         position, encoding)
                    save(ds, name)
                    row(name, "=" + twin)

# High Bit missing: the one below the stored bits' top, in every encoding, for every number of
# bits stored below the bits allocated.
for allocated, storeds in ((16, range(9, 16)), (8, range(2, 8))):
    for stored in storeds:
        for signed in (False, True):
            values = ramp((12, 16), stored, signed)
            twin = "stored/highbit/%d%s" % (stored, "s" if signed else "u")
            save(grey16(values, stored, signed, allocated=allocated), twin)
            row(twin, "+")
            for encoding, syntax in ENCODINGS:
                name = twin + "/missing/" + encoding
                save(grey16(values, stored, signed, syntax, high=False, allocated=allocated),
                     name)
                row(name, "=" + twin)

# 12 bits stored of 16, signed and unsigned, with the unused bits clear (as DCMTK's encoders take
# them), compressed by DCMTK (JPEG lossless, JPEG-LS, RLE) and OpenJPEG (a codestream of 16
# unsigned bits, and one of 12 bits of the samples' own sign): each the picture of the
# uncompressed samples.
for signed in (False, True):
    values = ramp((12, 16), 12, signed)
    twin = "stored/compressed/12%s" % ("s" if signed else "u")
    save(grey16(values, 12, signed), twin)
    row(twin, "+")
    source = path(twin + "/source")
    grey16(values & 0x0FFF, 12, signed).save_as(source, write_like_original=False)
    row(twin + "/source", "=" + twin)
    for codec, command in (("jpeg", ["dcmcjpeg", "+el"]), ("jpegls", ["dcmcjpls"]),
                           ("rle", ["dcmcrle"])):
        run(*command, source, path(twin + "/" + codec))
        row(twin + "/" + codec, "=" + twin)
    for codec, words, depth in (("j2k16", values & 0x0FFF, "16,u"),
                                ("j2k12", values, "12,%s" % ("s" if signed else "u"))):
        raw = os.path.join(FILES, "words.rawl")
        with open(raw, "wb") as f:
            f.write(words.astype("<i2" if signed else "<u2").tobytes())
        stream = os.path.join(FILES, "words.j2k")
        run("opj_compress", "-n", "3", "-i", raw, "-o", stream, "-F", "16,12,1,%s" % depth)
        ds = grey16(values, 12, signed)
        ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90"
        with open(stream, "rb") as f:
            ds.PixelData = encapsulate([f.read()])
        ds["PixelData"].VR = "OB"
        save(ds, twin + "/" + codec)
        row(twin + "/" + codec, "=" + twin)

# JPEG-LS frames as DCMTK writes them (lossless and near-lossless; each interleave mode;
# padding by an extended end marker or a zero byte; fragments of 1 kB without an offset table)
# and GDCM writes them, of 8 and 16 bits, grey and RGB: each passes the check of a frame's
# markers and loads.
rgb = np.zeros((3, 12, 16, 3), np.uint8)
rgb[..., 0], rgb[..., 1], rgb[..., 2] = FRAMES, FRAMES[::-1], 255 - FRAMES
rgb_source = picture(EXPLICIT, FRAMES)
rgb_source.PhotometricInterpretation, rgb_source.SamplesPerPixel = "RGB", 3
rgb_source.PlanarConfiguration = 0
rgb_source.PixelData = rgb.tobytes()
save(rgb_source, "jpegls/rgb")
row("jpegls/rgb", "+")
wide = grey16(ramp((12, 16), 16, False), 16, False)
save(wide, "jpegls/grey16")
row("jpegls/grey16", "+")
for source, options in (("eot/source3", [[], ["+en"], ["+pz"], ["+fs", "1", "-ot"]]),
                        ("jpegls/rgb", [["+il"], ["+is"], ["+in"], ["+en", "+in"]]),
                        ("jpegls/grey16", [[], ["+en"], ["+pz"]])):
    for option in options:
        name = "jpegls/%s/%s" % (source.split("/")[-1], "".join(option) or "default")
        run("dcmcjpls", *option, path(source), path(name))
        row(name, "+" if "+en" in option else "=" + source)
for source in ("eot/source3", "jpegls/rgb", "jpegls/grey16"):
    name = "jpegls/%s/gdcm" % source.split("/")[-1]
    run("gdcmconv", "--jpegls", path(source), path(name))
    row(name, "=" + source)
# The first frame cut short at eight places, as it is and with an end marker put back: refused.
ds = dcmread(path("jpegls/source3/default"))
whole = frames_in(ds)[0]
ds.NumberOfFrames = 1
for k in range(1, 9):
    for end in (b"", b"\xff\xd9"):
        ds.PixelData = encapsulate([whole[:len(whole) * k // 9] + end])
        name = "jpegls/cut/%d%s" % (k, "/end" if end else "")
        save(ds, name)
        row(name, "!")

with open(os.path.join(OUT, "table.txt"), "w") as f:
    f.write("\n".join(rows) + "\n")
