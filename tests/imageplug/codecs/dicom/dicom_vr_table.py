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
  second sequence delimiter.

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
from pydicom.datadict import DicomDictionary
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

with open(os.path.join(OUT, "table.txt"), "w") as f:
    f.write("\n".join(rows) + "\n")
