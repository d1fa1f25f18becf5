#include "imageplug/codecs/library/dicom/DicomStructure.h"

#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmJPEGCodec.h>
#include <gdcmPixelFormat.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>
#include <gdcmVR.h>
#include <openjpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tovanic::dicomcodec {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr int kMaxDepth = 32;
constexpr size_t kNone = static_cast<size_t>(-1);
// A deflated data set is inflated in memory: no further than this.
constexpr size_t kMaxInflated = size_t{256} << 20;

const char kExplicitLittle[] = "1.2.840.10008.1.2.1";
const char kDeflated[] = "1.2.840.10008.1.2.1.99";

// A top-level element the rewriting may touch: where it starts, where its value starts and
// the value's length.
struct Located {
  size_t start = kNone, value = 0, length = 0;
};

// Values of the top-level image elements the decoder reads.
struct ImageValues {
  int samplesPerPixel = -1, planar = -1, bitsAllocated = -1, bitsStored = -1, highBit = -1,
      representation = -1, rows = -1, columns = -1;
  std::string photometric;
  // Palette tables: descriptor (entries, first value, bits) and data length per colour.
  int descriptor[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  int64_t tableBytes[3] = {-1, -1, -1};
  Located segmented[3];
  Located bitsStoredAt, highBitAt, frameIncrement;
  bool hasFrames = false;
  std::string framesText;
  // Rescale Intercept and Rescale Slope: present, and present with a value.
  bool hasIntercept = false, hasSlope = false, slopeHasValue = false;
  // Top-level sequences, from the start of the element to its end: the decoder does not see
  // them.
  std::vector<std::pair<size_t, size_t>> sequences;
  // Top-level elements of the overlay and curve groups, likewise; their text is kept.
  std::vector<std::pair<size_t, size_t>> groupsAside;
  // Where Number of Frames would go: before the first top-level element that follows it.
  size_t framesPlace = kNone;
  // Grid Frame Offset Vector and its number of values.
  Located frameOffsets;
  int frameOffsetCount = 0;
  bool hasPixels = false, encapsulated = false;
  // Uncompressed pixel data: its declared length and the bytes of it the data set holds (fewer
  // when the file ends inside it).
  uint64_t pixelsLength = 0, pixelsPresent = 0;
  // Encapsulated pixel data: offset and length of each fragment (the first is the offset
  // table), and where the element starts and ends.
  std::vector<std::pair<size_t, size_t>> fragments;
  size_t pixelsStart = kNone, pixelsEnd = kNone;
  bool bad = false;
};

struct Cursor {
  const uint8_t* data;
  size_t size;
  bool bigEndian = false;
  bool implicit = false;
  ImageValues* values = nullptr;

  uint16_t U16(size_t at) const {
    return bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                     : static_cast<uint16_t>(data[at] | data[at + 1] << 8);
  }
  uint32_t U32(size_t at) const {
    return bigEndian ? static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 |
                           data[at + 2] << 8 | data[at + 3]
                     : static_cast<uint32_t>(data[at + 3]) << 24 | data[at + 2] << 16 |
                           data[at + 1] << 8 | data[at];
  }
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | static_cast<uint32_t>(p[3]);
}

// VRs whose explicit form has two reserved bytes and a 32-bit length.
bool IsLongVr(const char* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                      "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

bool IsShortVr(const char* vr) {
  static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                       "IS", "LO", "LT", "PN", "SH", "SL", "SS", "ST", "TM",
                                       "UI", "UL", "US"};
  for (const char* v : kShort)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

bool WalkDataSet(const Cursor& c, size_t* at, size_t end, bool untilDelimiter, int depth);

// The decoder asserts that an element it reads carries a VR its dictionary allows: a public
// element's explicit VR must be one of those (or UN), whether the decoder reads that element or
// not.
gdcm::VR::VRType DictionaryVr(uint16_t group, uint16_t element) {
  return gdcm::Global::GetInstance().GetDicts().GetDictEntry(gdcm::Tag(group, element)).GetVR();
}

bool DictionarySequence(uint16_t group, uint16_t element) {
  return group % 2 == 0 && DictionaryVr(group, element) == gdcm::VR::SQ;
}

bool VrFits(uint16_t group, uint16_t element, const char* vr) {
  if (group % 2 != 0) return true;  // private elements: not read by the decoder
  const gdcm::VR::VRType dictionary = DictionaryVr(group, element);
  if (dictionary == gdcm::VR::INVALID || dictionary == gdcm::VR::UN) return true;
  const char text[3] = {vr[0], vr[1], 0};
  const gdcm::VR::VRType given = gdcm::VR::GetVRTypeFromFile(text);
  return given != gdcm::VR::INVALID && gdcm::VR(dictionary).Compatible(gdcm::VR(given));
}

// Items of a sequence from *at: defined-length items are walked inside their bounds,
// undefined-length ones up to their item delimiter; the sequence ends at end or, with an
// undefined length, at its delimiter.
bool WalkSequence(const Cursor& c, size_t* at, size_t end, bool undefined, int depth) {
  if (depth > kMaxDepth) return false;
  for (;;) {
    if (!undefined && *at == end) return true;
    if (*at + 8 > end) return false;
    const uint16_t group = c.U16(*at), element = c.U16(*at + 2);
    const uint32_t length = c.U32(*at + 4);
    *at += 8;
    if (group != 0xFFFE) return false;
    if (element == 0xE0DD) return undefined && length == 0;
    if (element != 0xE000) return false;
    if (length == kUndefined) {
      if (!WalkDataSet(c, at, end, true, depth + 1)) return false;
    } else {
      if (length > end - *at) return false;
      const size_t itemEnd = *at + length;
      if (!WalkDataSet(c, at, itemEnd, false, depth + 1)) return false;
    }
  }
}

// Fragments of encapsulated pixel data: items of defined length up to the delimiter.
bool WalkFragments(const Cursor& c, size_t* at, size_t end,
                   std::vector<std::pair<size_t, size_t>>* fragments) {
  for (;;) {
    if (*at + 8 > end) return false;
    const uint16_t group = c.U16(*at), element = c.U16(*at + 2);
    const uint32_t length = c.U32(*at + 4);
    *at += 8;
    if (group != 0xFFFE) return false;
    if (element == 0xE0DD) return length == 0;
    if (element != 0xE000 || length == kUndefined || length > end - *at) return false;
    if (fragments != nullptr) fragments->emplace_back(*at, length);
    *at += length;
  }
}

void Record(const Cursor& c, uint16_t element, size_t start, size_t at, uint32_t length) {
  ImageValues* v = c.values;
  int* slot = nullptr;
  switch (element) {
    case 0x0002: slot = &v->samplesPerPixel; break;
    case 0x0006: slot = &v->planar; break;
    case 0x0010: slot = &v->rows; break;
    case 0x0011: slot = &v->columns; break;
    case 0x0100: slot = &v->bitsAllocated; break;
    case 0x0101: slot = &v->bitsStored; v->bitsStoredAt = {start, at, length}; break;
    case 0x0102: slot = &v->highBit; v->highBitAt = {start, at, length}; break;
    case 0x0103: slot = &v->representation; break;
    case 0x0008:
      v->hasFrames = true;
      v->framesText.assign(reinterpret_cast<const char*>(c.data + at), length);
      break;
    case 0x1052: v->hasIntercept = true; break;
    case 0x1053: v->hasSlope = true, v->slopeHasValue = length != 0; break;
    case 0x0009: v->frameIncrement = {start, at, length}; break;
    default: break;
  }
  if (element == 0x0004) {
    v->photometric.assign(reinterpret_cast<const char*>(c.data + at), length);
  } else if (element >= 0x1101 && element <= 0x1103) {
    if (length != 6) {
      v->bad = true;
    } else {
      for (int k = 0; k < 3; ++k) v->descriptor[element - 0x1101][k] = c.U16(at + 2 * k);
    }
  } else if (element >= 0x1201 && element <= 0x1203) {
    v->tableBytes[element - 0x1201] = length;
  } else if (element >= 0x1221 && element <= 0x1223) {
    v->segmented[element - 0x1221] = {start, at, length};
  }
  if (slot != nullptr) {
    if (length == 2)
      *slot = c.U16(at);
    else if (length != 0)
      v->bad = true;
  }
}

// The curve groups 5000 to 50FF and the overlay groups 6000 to 60FF, private ones between them
// included: the decoder's image reader takes every group there for an overlay or a curve.
bool OverlayOrCurveGroup(uint16_t group) {
  return (group >= 0x5000 && group <= 0x50FF) || (group >= 0x6000 && group <= 0x60FF);
}

bool WalkDataSet(const Cursor& c, size_t* at, size_t end, bool untilDelimiter, int depth) {
  if (depth > kMaxDepth) return false;
  // Top-level elements in ascending order, each once: the decoder keeps one of a repeated
  // element, which need not be the one judged here.
  uint32_t previous = 0;
  bool first = true;
  while (*at < end) {
    if (*at + 8 > end) return false;
    const size_t start = *at;
    const uint16_t group = c.U16(*at), element = c.U16(*at + 2);
    if (depth == 0) {
      const uint32_t tag = static_cast<uint32_t>(group) << 16 | element;
      if (!first && tag <= previous) return false;
      previous = tag, first = false;
    }
    if (group == 0xFFFE) {
      // Only an item delimiter may appear here, closing an undefined-length item.
      if (!untilDelimiter || element != 0xE00D || c.U32(*at + 4) != 0) return false;
      *at += 8;
      return true;
    }
    const bool image = depth == 0 && c.values != nullptr;
    const bool pixels = image && group == 0x7FE0 && element == 0x0010;
    if (image && c.values->framesPlace == kNone &&
        (group > 0x0028 || (group == 0x0028 && element > 0x0008)))
      c.values->framesPlace = start;
    uint32_t length;
    bool sequence = false;
    char vr[2] = {0, 0};
    if (c.implicit) {
      length = c.U32(*at + 4);
      *at += 8;
      sequence = length == kUndefined;
    } else {
      vr[0] = static_cast<char>(c.data[*at + 4]);
      vr[1] = static_cast<char>(c.data[*at + 5]);
      if ((IsLongVr(vr) || IsShortVr(vr)) && !VrFits(group, element, vr)) return false;
      if (IsLongVr(vr)) {
        if (*at + 12 > end) return false;
        length = c.U32(*at + 8);
        *at += 12;
        sequence = vr[0] == 'S' && vr[1] == 'Q';
        if (length == kUndefined && !sequence) {
          // Encapsulated pixel data, or an unknown element holding a sequence.
          if (group == 0x7FE0 && element == 0x0010) {
            if (!WalkFragments(c, at, end, pixels ? &c.values->fragments : nullptr))
              return false;
            if (pixels) {
              c.values->hasPixels = c.values->encapsulated = true;
              c.values->pixelsStart = start;
              c.values->pixelsEnd = *at;
            }
            continue;
          }
          if (!(vr[0] == 'U' && vr[1] == 'N')) return false;
          // An unknown element of undefined length holds a sequence whose items are in
          // implicit VR little endian, whatever the data set's own encoding (converters write
          // private and unknown sequences so).
          Cursor items = c;
          items.implicit = true;
          items.bigEndian = false;
          if (!WalkSequence(items, at, end, true, depth + 1)) return false;
          if (image) c.values->sequences.emplace_back(start, *at);
          continue;
        }
      } else if (IsShortVr(vr)) {
        length = c.U16(*at + 6);
        *at += 8;
      } else {
        return false;
      }
    }
    if (sequence) {
      // Pixel data of undefined length in an implicit data set is not a sequence.
      if (pixels) return false;
      const bool undefined = length == kUndefined;
      if (!undefined && length > end - *at) return false;
      const size_t sequenceEnd = undefined ? end : *at + length;
      if (!WalkSequence(c, at, sequenceEnd, undefined, depth + 1)) return false;
      if (image) c.values->sequences.emplace_back(start, *at);
      continue;
    }
    if (pixels && length != kUndefined && length > end - *at) {
      // Uncompressed pixel data cut by the end of the file: judged by the bytes there are.
      c.values->hasPixels = true;
      c.values->pixelsLength = length;
      c.values->pixelsPresent = end - *at;
      *at = end;
      continue;
    }
    if (length == kUndefined || length > end - *at) return false;
    // A sequence of defined length whose VR the data set does not give.
    const bool unknownVr = c.implicit || (vr[0] == 'U' && vr[1] == 'N');
    if (image && unknownVr && DictionarySequence(group, element)) {
      c.values->sequences.emplace_back(start, *at + length);
      *at += length;
      continue;
    }
    if (image && group == 0x0028) Record(c, element, start, *at, length);
    if (image && group == 0x3004 && element == 0x000C) {
      if (!c.implicit && !(vr[0] == 'D' && vr[1] == 'S') && !(vr[0] == 'U' && vr[1] == 'N'))
        return false;
      c.values->frameOffsets = {start, *at, length};
      const char* text = reinterpret_cast<const char*>(c.data + *at);
      c.values->frameOffsetCount = length == 0 ? 0 : 1 + static_cast<int>(std::count(text, text + length, '\\'));
    }
    if (pixels) {
      c.values->hasPixels = true;
      c.values->pixelsLength = c.values->pixelsPresent = length;
    }
    *at += length;
    if (image && OverlayOrCurveGroup(group)) c.values->groupsAside.emplace_back(start, *at);
  }
  return !untilDelimiter && *at == end;
}

// ---- Embedded streams ----------------------------------------------------------------------

// The frame header of one compressed frame: size, components and sample precision, and for
// JPEG the frame marker.
struct FrameHeader {
  uint32_t width = 0, height = 0;
  int components = 0, precision = 0, marker = 0;
};

// The SOF (or JPEG-LS SOF55) segment of a JPEG stream whose markers follow each other
// without stray bytes up to its first scan: the decoder stops the process on the warnings
// its JPEG library gives for anything else in the header. The frame's components have
// distinct identifiers and the first scan names each at most once: a first scan of all the
// components is decoded in one pass, which leaves a component it does not name unwritten
// (frames of several scans start from zeroed coefficients).
bool JpegHeader(const uint8_t* p, size_t n, FrameHeader* h) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t at = 2;
  bool frame = false;
  uint8_t ids[4] = {0, 0, 0, 0};
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return false;
    while (at + 1 < n && p[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 4 > n) return false;
    const uint8_t marker = p[at + 1];
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return false;
    const size_t length = Be16(p + at + 2);
    if (length < 2 || length > n - at - 2) return false;
    const uint8_t* s = p + at + 4;
    if (marker == 0xDA) {
      if (!frame || length < 3) return false;
      const int named = s[0];
      if (named < 1 || length != 6 + 2u * named) return false;
      bool seen[256] = {false};
      for (int k = 0; k < named; ++k) {
        const uint8_t id = s[1 + 2 * k];
        if (seen[id] || memchr(ids, id, static_cast<size_t>(h->components)) == nullptr)
          return false;
        seen[id] = true;
      }
      return true;
    }
    const bool sof = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                      marker != 0xCC) ||
                     marker == 0xF7;
    if (sof) {
      if (frame || length < 8) return false;
      h->marker = marker;
      h->precision = s[0];
      h->height = Be16(s + 1);
      h->width = Be16(s + 3);
      h->components = s[5];
      if (h->components < 1 || h->components > 4 || length != 8 + 3u * h->components)
        return false;
      for (int k = 0; k < h->components; ++k) {
        ids[k] = s[6 + 3 * k];
        if (memchr(ids, ids[k], static_cast<size_t>(k)) != nullptr) return false;
      }
      frame = true;
    } else if (marker == 0xE0 && length >= 16 && memcmp(s, "JFIF", 5) == 0) {
      if (s[5] != 1) return false;  // a JFIF version the library warns about
    } else if (marker == 0xEE && length >= 14 && memcmp(s, "Adobe", 5) == 0) {
      // The decoder asserts on transforms other than none and YCbCr (YCCK is for four
      // components, which are not presented).
      if (s[11] > 1) return false;
    }
    at += 2 + length;
  }
  return false;
}

// A JPEG-LS frame whose marker segments and scans follow each other up to an end-of-image
// marker, and whose scans name as many components as the frame has: the decoder spends seconds
// on a frame cut short. What follows the end marker is padding (a zero byte; DCMTK ends some
// near-lossless frames with a stray byte). In a scan's coded data a byte after 0xFF holds 7
// bits (its top bit clear), so 0xFF and a byte of 0x80 or more is a marker.
bool JpegLsComplete(const uint8_t* p, size_t n, int components) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t at = 2;
  int named = 0;
  bool scan = false;
  for (;;) {
    if (at + 2 > n || p[at] != 0xFF) return false;
    while (at + 2 < n && p[at + 1] == 0xFF) ++at;  // fill bytes
    const uint8_t marker = p[at + 1];
    at += 2;
    if (marker == 0xD9) return scan && named == components;
    if (marker >= 0xD0 && marker <= 0xD7) {  // a restart inside a scan
      if (!scan) return false;
    } else {
      if (marker < 0xC0 || marker == 0xD8 || at + 2 > n) return false;
      const size_t length = Be16(p + at);
      if (length < 2 || length > n - at) return false;
      if (marker == 0xDA) {
        if (length < 3 || length != 6 + 2u * p[at + 2]) return false;
        named += p[at + 2];
        scan = true;
      }
      at += length;
      if (marker != 0xDA) continue;
    }
    // Coded data up to the next marker.
    while (at + 1 < n && !(p[at] == 0xFF && p[at + 1] >= 0x80)) ++at;
  }
}

// The SIZ segment of a JPEG 2000 codestream, or of the codestream box of a JP2 file.
bool J2kHeader(const uint8_t* p, size_t n, FrameHeader* h) {
  static const uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (n >= 12 && memcmp(p, kJp2, 12) == 0) {
    size_t at = 0;
    for (int boxes = 0; boxes < 64 && at + 8 <= n; ++boxes) {
      uint64_t length = Be32(p + at);
      size_t header = 8;
      if (length == 1) {
        if (at + 16 > n) return false;
        length = static_cast<uint64_t>(Be32(p + at + 8)) << 32 | Be32(p + at + 12);
        header = 16;
      } else if (length == 0) {
        length = n - at;
      }
      if (length < header || length > n - at) return false;
      if (memcmp(p + at + 4, "jp2c", 4) == 0)
        return J2kHeader(p + at + header, static_cast<size_t>(length) - header, h);
      at += static_cast<size_t>(length);
    }
    return false;
  }
  if (n < 42 || Be16(p) != 0xFF4F || Be16(p + 2) != 0xFF51) return false;
  const size_t lsiz = Be16(p + 4);
  const int components = Be16(p + 40);
  if (components < 1 || lsiz != 38 + 3u * components || lsiz + 4 > n) return false;
  const uint32_t xsiz = Be32(p + 8), ysiz = Be32(p + 12), xo = Be32(p + 16), yo = Be32(p + 20);
  if (xo >= xsiz || yo >= ysiz) return false;
  h->width = xsiz - xo;
  h->height = ysiz - yo;
  h->components = components;
  h->precision = (p[42] & 0x7F) + 1;
  for (int k = 0; k < components; ++k) {
    const uint8_t* c = p + 42 + 3 * k;
    if (c[1] != 1 || c[2] != 1) return false;  // subsampled components
    if (c[0] != p[42]) return false;            // components of different depths or signs
  }
  return true;
}

// A JPEG 2000 stream in memory for OpenJPEG.
struct MemoryStream {
  const uint8_t* data;
  size_t size, at;
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user) {
  MemoryStream* m = static_cast<MemoryStream*>(user);
  if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t count = std::min<size_t>(n, m->size - m->at);
  memcpy(buffer, m->data + m->at, count);
  m->at += count;
  return count;
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
  MemoryStream* m = static_cast<MemoryStream*>(user);
  if (n < 0) {
    const size_t back = std::min<size_t>(m->at, static_cast<size_t>(-n));
    m->at -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t forward = std::min<size_t>(m->size - std::min(m->at, m->size), static_cast<size_t>(n));
  m->at += forward;
  return static_cast<OPJ_OFF_T>(forward);
}
OPJ_BOOL StreamSeek(OPJ_OFF_T at, void* user) {
  MemoryStream* m = static_cast<MemoryStream*>(user);
  if (at < 0 || static_cast<uint64_t>(at) > m->size) return OPJ_FALSE;
  m->at = static_cast<size_t>(at);
  return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

// True when OpenJPEG decodes the whole frame into the size and components its header gave:
// GDCM is handed JPEG 2000 frames only when they decode. *transformed tells whether the stream
// applies a multiple-component transform, which the decoder undoes.
bool J2kDecodes(const uint8_t* p, size_t n, const FrameHeader& expected, bool* transformed) {
  const bool jp2 = n >= 4 && Be32(p) == 0x0C;
  // GDCM fails (and leaks) on a codestream without its end marker, which OpenJPEG forgives.
  size_t end = n;
  if (end > 0 && p[end - 1] == 0) --end;  // the padding of an odd-length frame
  if (end < 2 || p[end - 2] != 0xFF || p[end - 1] != 0xD9) return false;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (codec == nullptr) return false;
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  MemoryStream memory{p, n, 0};
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_image_t* image = nullptr;
  bool ok = stream != nullptr && opj_setup_decoder(codec, &parameters);
  if (ok) {
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, n);
    opj_stream_set_read_function(stream, StreamRead);
    opj_stream_set_skip_function(stream, StreamSkip);
    opj_stream_set_seek_function(stream, StreamSeek);
    ok = opj_read_header(stream, codec, &image) && image != nullptr &&
         opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
  }
  if (ok) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    *transformed = info != nullptr && info->m_default_tile_info.mct != 0;
    opj_destroy_cstr_info(&info);
    ok = static_cast<int>(image->numcomps) == expected.components;
    for (OPJ_UINT32 k = 0; ok && k < image->numcomps; ++k) {
      const opj_image_comp_t& c = image->comps[k];
      ok = c.data != nullptr && c.w == expected.width && c.h == expected.height;
    }
  }
  if (image != nullptr) opj_image_destroy(image);
  if (stream != nullptr) opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return ok;
}

enum class Codec { kNative, kJpeg, kJpegLs, kJ2k, kRle, kOther };

Codec CodecOf(const std::string& syntax) {
  if (syntax.empty() || syntax == "1.2.840.10008.1.2" || syntax == kExplicitLittle ||
      syntax == "1.2.840.10008.1.2.2" || syntax == kDeflated)
    return Codec::kNative;
  if (syntax == "1.2.840.10008.1.2.5") return Codec::kRle;
  // The compressed syntaxes the decoder knows.
  static const struct {
    const char* suffix;
    Codec codec;
  } kKnown[] = {{"50", Codec::kJpeg},   {"51", Codec::kJpeg},   {"52", Codec::kJpeg},
                {"53", Codec::kJpeg},   {"55", Codec::kJpeg},   {"57", Codec::kJpeg},
                {"70", Codec::kJpeg},   {"80", Codec::kJpegLs}, {"81", Codec::kJpegLs},
                {"90", Codec::kJ2k},    {"91", Codec::kJ2k},    {"92", Codec::kJ2k},
                {"93", Codec::kJ2k}};
  const std::string prefix = "1.2.840.10008.1.2.4.";
  if (syntax.compare(0, prefix.size(), prefix) != 0) return Codec::kOther;
  for (const auto& known : kKnown)
    if (syntax.compare(prefix.size(), std::string::npos, known.suffix) == 0) return known.codec;
  return Codec::kOther;
}

// Frame markers and sample precisions the decoder's codecs take, for 8 or 16 bits allocated:
// baseline JPEG of 8 bits, extended and progressive JPEG of 8 or 12, lossless JPEG of 8 or 9
// to 16, JPEG-LS of 2 to 8 or 9 to 16, JPEG 2000 of 1 to 8 or 9 to 16.
bool PrecisionFits(Codec codec, const FrameHeader& h, int allocated) {
  const int p = h.precision;
  const bool wide = allocated == 16;
  switch (codec) {
    case Codec::kJpeg:
      switch (h.marker) {
        case 0xC0: return p == 8 && !wide;
        case 0xC1: case 0xC2: return wide ? p == 12 : p == 8;
        case 0xC3: return wide ? p >= 9 && p <= 16 : p == 8;
        default: return false;
      }
    case Codec::kJpegLs:
      return h.marker == 0xF7 && (wide ? p >= 9 && p <= 16 : p >= 2 && p <= 8);
    case Codec::kJ2k:
      return wide ? p >= 9 && p <= 16 : p >= 1 && p <= 8;
    default:
      return false;
  }
}

// A frame of encapsulated pixel data: fragments first .. first + count - 1 (fragment 0 is the
// offset table).
struct FrameSpan {
  size_t first, count;
};

// Whether a fragment begins a compressed stream: a JPEG or JPEG-LS start of image, a JPEG 2000
// codestream or JP2 signature.
bool StartsStream(const uint8_t* p, size_t n, Codec codec) {
  if (codec == Codec::kJ2k)
    return n >= 4 && ((p[0] == 0xFF && p[1] == 0x4F) || Be32(p) == 0x0C);
  return n >= 2 && p[0] == 0xFF && p[1] == 0xD8;
}

// The frames of encapsulated pixel data. An RLE frame is one fragment. Other frames start where
// the offset table says, when it gives one start per declared frame, ascending, each at a
// fragment; otherwise each fragment that begins a stream starts a frame, which takes the
// fragments that follow up to the next such one. False when the first fragment begins none.
bool SplitFrames(const uint8_t* data, const ImageValues& v, Codec codec, int64_t declared,
                 std::vector<FrameSpan>* frames) {
  frames->clear();
  const size_t count = v.fragments.size();
  if (count < 2) return false;
  if (codec == Codec::kRle) {
    for (size_t i = 1; i < count; ++i) frames->push_back({i, 1});
    return true;
  }
  const auto& table = v.fragments[0];
  if (table.second > 0 && table.second % 4 == 0 &&
      static_cast<int64_t>(table.second / 4) == declared) {
    // Offsets count from the first fragment's item tag.
    const size_t base = v.fragments[1].first - 8;
    size_t i = 1;
    for (int64_t k = 0; k < declared; ++k) {
      const size_t offset = Le32(data + table.first + 4 * k);
      while (i < count && v.fragments[i].first - 8 - base < offset) ++i;
      if (i == count || v.fragments[i].first - 8 - base != offset || (k == 0 && i != 1)) {
        frames->clear();
        break;
      }
      if (!frames->empty()) frames->back().count = i - frames->back().first;
      frames->push_back({i, count - i});
      ++i;
    }
    if (!frames->empty()) return true;
  }
  for (size_t i = 1; i < count; ++i) {
    const uint8_t* p = data + v.fragments[i].first;
    if (StartsStream(p, v.fragments[i].second, codec))
      frames->push_back({i, 1});
    else if (i == 1)
      return false;
    else
      ++frames->back().count;
  }
  return true;
}

// The bytes of a frame: its one fragment's, or all its fragments' joined in *joined.
std::pair<const uint8_t*, size_t> FrameBytes(const uint8_t* data, const ImageValues& v,
                                             const FrameSpan& frame, std::string* joined) {
  const auto& first = v.fragments[frame.first];
  if (frame.count == 1) return {data + first.first, first.second};
  joined->clear();
  for (size_t i = frame.first; i < frame.first + frame.count; ++i)
    joined->append(reinterpret_cast<const char*>(data + v.fragments[i].first),
                   v.fragments[i].second);
  return {reinterpret_cast<const uint8_t*>(joined->data()), joined->size()};
}

// Whether GDCM's JPEG codec reads the header of the first frame. GDCM's reader does so for the
// lossy flag when it reads the file, and when its codec cannot, it hands the frame to an
// external program through temporary files: such a file is refused before it gets there.
bool JpegHeaderReads(const uint8_t* p, size_t n, const gdcm::PixelFormat& format) {
  try {
    gdcm::JPEGCodec codec;
    codec.SetPixelFormat(format);
    std::stringstream stream;
    stream.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    gdcm::TransferSyntax syntax;
    return codec.GetHeaderInfo(stream, syntax);
  } catch (...) {
    return false;
  }
}

// Every frame's stream must describe the image the data set declares: the decoder writes what
// the stream holds into a buffer sized from the data set. *transformed: the first JPEG 2000
// frame applies a multiple-component transform.
bool StreamsFit(const uint8_t* data, const ImageValues& v, Codec codec,
                const std::vector<FrameSpan>& frames, const gdcm::PixelFormat& format,
                bool* transformed) {
  const int samples = format.GetSamplesPerPixel();
  const int allocated = v.bitsAllocated;
  std::string joined;
  for (size_t k = 0; k < frames.size(); ++k) {
    const auto [p, n] = FrameBytes(data, v, frames[k], &joined);
    if (codec == Codec::kRle) {
      // A 64-byte header: the segment count, one segment per byte of a sample, and ascending
      // offsets inside the fragment.
      if (n < 64) return false;
      const uint32_t segments = Le32(p);
      if (segments != static_cast<uint32_t>(samples * allocated / 8)) return false;
      uint32_t previous = 0;
      for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t offset = Le32(p + 4 + 4 * s);
        if (offset < 64 || offset <= previous || offset >= n) return false;
        if (s == 0 && offset != 64) return false;
        previous = offset;
      }
      continue;
    }
    if (!StartsStream(p, n, codec)) return false;
    FrameHeader h;
    if (!(codec == Codec::kJ2k ? J2kHeader(p, n, &h) : JpegHeader(p, n, &h))) return false;
    if (h.width != static_cast<uint32_t>(v.columns) || h.height != static_cast<uint32_t>(v.rows) ||
        h.components != samples || !PrecisionFits(codec, h, allocated))
      return false;
    if (codec == Codec::kJpegLs && !JpegLsComplete(p, n, h.components)) return false;
    // JPEG 2000 frames are tried whole.
    if (codec == Codec::kJ2k) {
      bool frameTransformed = false;
      if (!J2kDecodes(p, n, h, &frameTransformed)) return false;
      if (k == 0) *transformed = frameTransformed;
    }
    if (codec == Codec::kJpeg && k == 0 && !JpegHeaderReads(p, n, format)) return false;
  }
  return true;
}

// The pixel data element again, with the offset table left empty and each frame in one
// fragment, so that the decoder finds frame k in fragment k.
std::string OneFragmentPerFrame(const uint8_t* data, const ImageValues& v,
                                const std::vector<FrameSpan>& frames) {
  std::string s("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF\xFE\xFF\x00\xE0\0\0\0\0", 20);
  std::string joined;
  for (const FrameSpan& frame : frames) {
    const auto [p, n] = FrameBytes(data, v, frame, &joined);
    const size_t padded = n + n % 2;
    s.append("\xFE\xFF\x00\xE0", 4);
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(padded >> (8 * k)));
    s.append(reinterpret_cast<const char*>(p), n);
    if (padded != n) s.push_back('\0');
  }
  s.append("\xFE\xFF\xDD\xE0\0\0\0\0", 8);
  return s;
}

// ---- Rewriting -----------------------------------------------------------------------------

// A replacement of bytes [at, at + removed) of the data set by other bytes.
struct Edit {
  size_t at, removed;
  std::string inserted;
};

void Put16(std::string* s, uint16_t v, bool bigEndian) {
  if (bigEndian) {
    s->push_back(static_cast<char>(v >> 8));
    s->push_back(static_cast<char>(v));
  } else {
    s->push_back(static_cast<char>(v));
    s->push_back(static_cast<char>(v >> 8));
  }
}
void Put32(std::string* s, uint32_t v, bool bigEndian) {
  Put16(s, static_cast<uint16_t>(bigEndian ? v >> 16 : v), bigEndian);
  Put16(s, static_cast<uint16_t>(bigEndian ? v : v >> 16), bigEndian);
}

// An element of the image group in the data set's encoding.
std::string Element(const Cursor& c, uint16_t element, const char* vr, const std::string& value) {
  std::string s;
  Put16(&s, 0x0028, c.bigEndian);
  Put16(&s, element, c.bigEndian);
  const bool longForm = !c.implicit && IsLongVr(vr);
  if (c.implicit) {
    Put32(&s, static_cast<uint32_t>(value.size()), c.bigEndian);
  } else {
    s.append(vr, 2);
    if (longForm) {
      s.append(2, '\0');
      Put32(&s, static_cast<uint32_t>(value.size()), c.bigEndian);
    } else {
      Put16(&s, static_cast<uint16_t>(value.size()), c.bigEndian);
    }
  }
  return s + value;
}

// Expands a segmented palette table (discrete, linear and indirect segments of 16-bit words)
// into its entries; false when the segments are damaged or do not give exactly `entries`.
bool ExpandSegments(const Cursor& c, const Located& table, int64_t entries,
                    std::vector<uint16_t>* out) {
  if (table.length % 2 != 0) return false;
  const size_t words = table.length / 2;
  auto word = [&](size_t i) { return c.U16(table.value + 2 * i); };
  out->clear();
  // Segments walked in all, indirect copies included: empty segments add no entries, so the
  // entry count alone does not bound the work.
  size_t budget = size_t{1} << 20;
  // Expands the segments of words [first, last); an indirect segment may not nest.
  auto expand = [&](size_t first, size_t last, size_t maxSegments, bool nested,
                    auto&& self) -> bool {
    size_t i = first;
    for (size_t s = 0; i < last && s < maxSegments; ++s) {
      if (budget-- == 0 || i + 2 > last) return false;
      const uint16_t type = word(i), count = word(i + 1);
      i += 2;
      if (type == 0) {
        if (count > last - i || static_cast<int64_t>(out->size()) + count > entries) return false;
        for (uint16_t k = 0; k < count; ++k) out->push_back(word(i + k));
        i += count;
      } else if (type == 1) {
        if (i + 1 > last || out->empty() || static_cast<int64_t>(out->size()) + count > entries)
          return false;
        const double y0 = out->back(), y1 = word(i);
        for (uint16_t k = 1; k <= count; ++k)
          out->push_back(static_cast<uint16_t>(y0 + (y1 - y0) * k / count + 0.5));
        i += 1;
      } else if (type == 2) {
        if (nested || i + 2 > last) return false;
        const size_t offset = static_cast<size_t>(word(i)) | static_cast<size_t>(word(i + 1)) << 16;
        i += 2;
        if (offset % 2 != 0 || offset / 2 >= words) return false;
        if (!self(offset / 2, words, count, true, self)) return false;
      } else {
        return false;
      }
    }
    return true;
  };
  return expand(0, words, kNone, false, expand) &&
         static_cast<int64_t>(out->size()) == entries;
}

// The rewrites the decoder needs for the walked data set; false when the set is refused.
bool PlanEdits(const Cursor& c, ImageValues& v, std::vector<Edit>* edits, Prepared* out) {
  // Top-level sequences are not shown (nor kept as metadata), and the decoder asserts on many
  // shapes of the ones it reads: the icon's description and palette, functional groups without
  // items. It does not see them.
  for (const auto& [start, end] : v.sequences) edits->push_back({start, end - start, ""});
  // Nor the overlay and curve groups: their readers assert on most of their elements' legal
  // values, and on embedded overlays whose size is not a whole number of bytes.
  for (const auto& [start, end] : v.groupsAside) edits->push_back({start, end - start, ""});
  // Number of Frames missing beside a Frame Increment Pointer or a Grid Frame Offset Vector:
  // the decoder asserts on it. The file holds one frame, as the element's absence means; say
  // so explicitly.
  const bool offsets = v.frameOffsets.start != kNone;
  if ((v.frameIncrement.start != kNone || offsets) && !v.hasFrames) {
    const size_t place = v.framesPlace == kNone ? c.size : v.framesPlace;
    edits->push_back({place, 0, Element(c, 0x0008, "IS", "1 ")});
  }
  // The decoder reads the second offset of the grid for the spacing of the frames and asserts
  // when there is none: a grid of one offset is not handed to it.
  if (offsets && v.frameOffsetCount < 2)
    edits->push_back({v.frameOffsets.start,
                      v.frameOffsets.value + v.frameOffsets.length - v.frameOffsets.start, ""});
  // 8-bit samples with fewer bits stored: the decoder asserts on them. It is told that the
  // samples fill the byte, and the plug-in keeps the stored bits.
  if (v.bitsAllocated == 8 && v.bitsStored > 0 && v.bitsStored < 8) {
    out->widened = true;
    std::string eight, seven;
    Put16(&eight, 8, c.bigEndian);
    Put16(&seven, 7, c.bigEndian);
    edits->push_back({v.bitsStoredAt.value, 2, eight});
    if (v.highBitAt.start != kNone) edits->push_back({v.highBitAt.value, 2, seven});
  }
  // Segmented palette tables become plain ones.
  for (int k = 0; k < 3; ++k) {
    const Located& table = v.segmented[k];
    if (table.start == kNone) continue;
    if (v.tableBytes[k] >= 0) return false;  // both forms
    const int64_t entries = v.descriptor[k][0] == 0 ? 65536 : v.descriptor[k][0];
    std::vector<uint16_t> values;
    if (v.descriptor[k][0] < 0 || !ExpandSegments(c, table, entries, &values)) return false;
    std::string data;
    data.reserve(values.size() * 2);
    for (uint16_t value : values) Put16(&data, value, c.bigEndian);
    edits->push_back({table.start, table.value + table.length - table.start,
                      Element(c, static_cast<uint16_t>(0x1201 + k), "OW", data)});
    v.tableBytes[k] = static_cast<int64_t>(data.size());
  }
  // In order, an insertion before a removal at the same place; none may overlap another.
  std::sort(edits->begin(), edits->end(), [](const Edit& a, const Edit& b) {
    return a.at < b.at || (a.at == b.at && a.removed < b.removed);
  });
  for (size_t i = 1; i < edits->size(); ++i)
    if ((*edits)[i - 1].at + (*edits)[i - 1].removed > (*edits)[i].at) return false;
  return true;
}

std::string ApplyEdits(const uint8_t* data, size_t begin, size_t end,
                       const std::vector<Edit>& edits) {
  std::string s;
  size_t at = begin;
  for (const Edit& e : edits) {
    s.append(reinterpret_cast<const char*>(data + at), e.at - at);
    s += e.inserted;
    at = e.at + e.removed;
  }
  s.append(reinterpret_cast<const char*>(data + at), end - at);
  return s;
}

// Inflates a raw deflate stream; false when it is damaged, unfinished or too large.
bool Inflate(const uint8_t* data, size_t size, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(std::min<size_t>(size, 0x7FFFFFFF));
  std::string chunk(size_t{1} << 16, '\0');
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(&chunk[0]);
    z.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = chunk.size() - z.avail_out;
    if (out->size() + produced > kMaxInflated) status = Z_MEM_ERROR;
    else out->append(chunk, 0, produced);
    if (status == Z_OK && produced == 0 && z.avail_in == 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// ---- The pixel description -------------------------------------------------------------

// What the decoder will make of the image elements, once they are judged.
struct Description {
  std::string photometric;
  int samples = 0, allocated = 0, stored = 0, high = 0;
  int64_t frames = 1;
};

// The samples of a photometric interpretation the plug-in presents, or 0.
int PhotometricSamples(const std::string& name) {
  for (const char* one : {"MONOCHROME1", "MONOCHROME2", "PALETTE COLOR"})
    if (name == one) return 1;
  for (const char* three : {"RGB", "YBR_FULL", "YBR_FULL_422", "YBR_ICT", "YBR_RCT"})
    if (name == three) return 3;
  return 0;
}

// The colour interpretations each kind of pixel data may carry.
bool ColourFits(const std::string& name, Codec codec) {
  if (name == "RGB" || name == "YBR_FULL") return true;
  if (name == "YBR_FULL_422") return codec == Codec::kNative || codec == Codec::kJpeg;
  if (name == "YBR_ICT" || name == "YBR_RCT") return codec == Codec::kJ2k;
  return false;
}

// Number of Frames written as digits between optional spaces (empty: one frame); 0 for
// anything else.
int64_t ParseFrames(const std::string& text) {
  size_t at = 0, end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  if (end == 0 && text.empty()) return 1;
  while (at < end && text[at] == ' ') ++at;
  if (at == end) return 0;
  int64_t frames = 0;
  for (; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') return 0;
    frames = frames * 10 + (text[at] - '0');
    if (frames > 0x7FFFFFFF) return 0;
  }
  return frames;
}

bool IsGrey(const std::string& name) { return name == "MONOCHROME1" || name == "MONOCHROME2"; }

// The pixel descriptions the plug-in presents: one sample of grey in 8 or 16 bits (uncompressed
// also packed 12-bit samples, which the decoder widens to 16), one palette index of 8 bits, three
// colour samples of 8 bits (of 16 for RGB, which has no display form), with the photometric
// interpretations each kind of pixel data may carry and stored bits ending at the high bit.
Verdict Describe(const ImageValues& v, Codec codec, Description* d) {
  if (v.rows < 1 || v.rows > 65535 || v.columns < 1 || v.columns > 65535 ||
      v.representation > 1 || v.planar > 1 || v.bitsAllocated < 0)
    return Verdict::kUnsupported;
  d->photometric = v.photometric;
  while (!d->photometric.empty() &&
         (d->photometric.back() == ' ' || d->photometric.back() == '\0'))
    d->photometric.pop_back();
  // Missing or empty: the decoder's default for the samples.
  if (v.photometric.empty())
    d->photometric = v.samplesPerPixel == 3 ? "RGB" : v.samplesPerPixel <= 1 ? "MONOCHROME2" : "";
  d->samples = PhotometricSamples(d->photometric);
  if (d->samples == 0 || (v.samplesPerPixel >= 0 && v.samplesPerPixel != d->samples))
    return Verdict::kUnsupported;
  d->frames = v.hasFrames ? ParseFrames(v.framesText) : 1;
  if (d->frames < 1 || d->frames > 0x7FFFFFFF / v.rows) return Verdict::kUnsupported;

  const int allocated = d->allocated = v.bitsAllocated;
  const int stored = d->stored = v.bitsStored < 0 ? allocated : v.bitsStored;
  const int high = d->high = v.highBit < 0 ? stored - 1 : v.highBit;
  if (stored < 1 || stored > allocated || high < stored - 1 || high >= allocated)
    return Verdict::kUnsupported;
  // Fewer than 8 bits stored in 8 are rewritten for the decoder (the plug-in keeps the stored
  // bits); otherwise the stored bits end at the high bit and wider words hold them from bit 0.
  const bool byteFits = allocated == 8 && (stored < 8 || high == 7);
  const bool wordFits = allocated == 16 && high == stored - 1;
  const bool grey = IsGrey(d->photometric);
  if (grey) {
    const bool packed = codec == Codec::kNative && allocated == 12 && stored == 12 && high == 11;
    if (!byteFits && !wordFits && !packed) return Verdict::kUnsupported;
  } else if (d->samples == 1) {  // palette
    if (!byteFits) return Verdict::kUnsupported;
  } else {
    if (!byteFits && !(wordFits && d->photometric == "RGB")) return Verdict::kUnsupported;
    if (!ColourFits(d->photometric, codec)) return Verdict::kUnsupported;
    // Two samples of a pair of pixels hold their chroma once.
    if (d->photometric == "YBR_FULL_422" && codec == Codec::kNative &&
        (allocated != 8 || v.columns % 2 != 0 || v.planar == 1))
      return Verdict::kUnsupported;
  }
  return Verdict::kDecodable;
}

// Uncompressed pixel data must hold every frame the description gives. Longer data is read
// as far as the frames go, except packed 12-bit samples, which the decoder unpacks whole.
Verdict CheckLength(const ImageValues& v, const Description& d) {
  const uint64_t pixels = static_cast<uint64_t>(v.rows) * v.columns;
  const uint64_t present = v.pixelsPresent;
  const int allocated = d.allocated;
  if (allocated == 12) {
    // Two samples in three bytes, which the decoder unpacks whole into 16-bit words: the data
    // holds exactly the frames.
    const uint64_t frames = static_cast<uint64_t>(d.frames);
    if (frames > present / pixels || pixels * frames * 3 != present * 2 ||
        present != v.pixelsLength)
      return Verdict::kShortData;
    return Verdict::kDecodable;
  }
  const uint64_t frameBytes = d.photometric == "YBR_FULL_422"
                                  ? pixels * 2
                                  : pixels * d.samples * (allocated / 8);
  if (static_cast<uint64_t>(d.frames) > present / frameBytes) return Verdict::kShortData;
  // The data set ends inside the pixel data, after the frames: not a file the decoder reads.
  if (present != v.pixelsLength) return Verdict::kMalformed;
  return Verdict::kDecodable;
}

// Compressed frames may not decode to more than the file could plausibly expand to.
Verdict CheckFrameSizes(const ImageValues& v, const Description& d, uint64_t fileSize) {
  const uint64_t frameBytes =
      static_cast<uint64_t>(v.rows) * v.columns * d.samples * (d.allocated / 8);
  const uint64_t limit = std::max<uint64_t>(uint64_t{256} << 20, fileSize * 1024);
  if (frameBytes > limit || static_cast<uint64_t>(d.frames) > limit / frameBytes)
    return Verdict::kShortData;
  return Verdict::kDecodable;
}

// A palette image has three tables of 256 entries from value 0, of 8 or 16 bits, whose data
// fills their entries exactly.
bool PaletteFits(const ImageValues& v, const Description& d) {
  if (d.photometric != "PALETTE COLOR") return true;
  for (int k = 0; k < 3; ++k) {
    const int* descriptor = v.descriptor[k];
    if (descriptor[0] != 256 || descriptor[1] != 0 || (descriptor[2] != 8 && descriptor[2] != 16))
      return false;
    if (v.tableBytes[k] != 256 * descriptor[2] / 8) return false;
  }
  return true;
}

// Rescale Intercept and Rescale Slope come together, the slope with a value.
bool RescaleFits(const ImageValues& v) {
  return !(v.hasIntercept || v.hasSlope) || v.slopeHasValue;
}

// The overlay and curve groups' elements as a file of their own: a meta group that gives the
// data set's encoding, and the elements as the data set holds them.
std::string GroupsAside(const Cursor& c, const ImageValues& v) {
  std::string uid = c.implicit ? "1.2.840.10008.1.2" : c.bigEndian ? "1.2.840.10008.1.2.2"
                                                                   : kExplicitLittle;
  if (uid.size() % 2 != 0) uid.push_back('\0');
  std::string file(128, '\0');
  file += "DICM";
  file.append("\x02\x00\x10\x00UI", 6);
  Put16(&file, static_cast<uint16_t>(uid.size()), false);
  file += uid;
  for (const auto& [start, end] : v.groupsAside)
    file.append(reinterpret_cast<const char*>(c.data + start), end - start);
  return file;
}

}  // namespace

Verdict PrepareForDecoder(const uint8_t* data, size_t size, Prepared* out) {
  *out = Prepared();
  size_t at = 0;
  if (size >= 132 && memcmp(data + 128, "DICM", 4) == 0) at = 132;
  const size_t metaStart = at;
  Cursor meta{data, size};
  // The file meta group: explicit VR little endian, group 2 only.
  std::string syntax;
  bool hasMeta = false;
  Located syntaxAt, groupLength;
  while (at + 8 <= size && meta.U16(at) == 0x0002) {
    hasMeta = true;
    const size_t start = at;
    const uint16_t element = meta.U16(at + 2);
    const char vr[2] = {static_cast<char>(data[at + 4]), static_cast<char>(data[at + 5])};
    uint32_t length;
    if ((IsLongVr(vr) || IsShortVr(vr)) && !VrFits(0x0002, element, vr))
      return Verdict::kMalformed;
    if (IsLongVr(vr)) {
      if (at + 12 > size) return Verdict::kMalformed;
      length = meta.U32(at + 8);
      at += 12;
    } else if (IsShortVr(vr)) {
      length = meta.U16(at + 6);
      at += 8;
    } else {
      return Verdict::kMalformed;
    }
    if (length == kUndefined || length > size - at) return Verdict::kMalformed;
    if (element == 0x0010) {
      syntax.assign(reinterpret_cast<const char*>(data + at), length);
      syntaxAt = {start, at, length};
    }
    if (element == 0x0000) groupLength = {start, at, length};
    at += length;
  }
  while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
  const size_t setStart = at;

  // A deflated data set is walked inflated; the decoder then reads it uncompressed, in
  // explicit VR little endian, with the meta group saying so.
  std::string inflated;
  const bool deflated = syntax == kDeflated;
  if (deflated) {
    if (!Inflate(data + setStart, size - setStart, &inflated)) return Verdict::kMalformed;
  }
  const uint8_t* set = deflated ? reinterpret_cast<const uint8_t*>(inflated.data()) : data;
  const size_t setBegin = deflated ? 0 : setStart;
  const size_t setEnd = deflated ? inflated.size() : size;

  Cursor c{set, setEnd};
  if (syntax == "1.2.840.10008.1.2") {
    c.implicit = true;
  } else if (syntax == "1.2.840.10008.1.2.2") {
    c.bigEndian = true;
  } else if (syntax.empty() && !hasMeta) {
    // No meta group: explicit VR when the first element carries a known VR.
    if (setBegin + 8 > setEnd) return Verdict::kMalformed;
    const char vr[2] = {static_cast<char>(set[setBegin + 4]), static_cast<char>(set[setBegin + 5])};
    c.implicit = !(IsLongVr(vr) || IsShortVr(vr));
  } else if (syntax.empty()) {
    c.implicit = true;
  }
  if (setBegin >= setEnd) return Verdict::kMalformed;
  ImageValues v;
  c.values = &v;
  size_t walk = setBegin;
  if (!WalkDataSet(c, &walk, setEnd, false, 0) || v.bad) return Verdict::kMalformed;

  const Codec codec = CodecOf(syntax);
  if (codec == Codec::kOther) return Verdict::kUnsupported;
  if (!v.hasPixels || v.encapsulated != (codec != Codec::kNative)) return Verdict::kMalformed;
  Description d;
  Verdict verdict = Describe(v, codec, &d);
  if (verdict != Verdict::kDecodable) return verdict;
  verdict = codec == Codec::kNative ? CheckLength(v, d)
                                    : CheckFrameSizes(v, d, static_cast<uint64_t>(size));
  if (verdict != Verdict::kDecodable) return verdict;

  // Compressed data must hold every frame the description gives; frames beyond are not read.
  std::vector<FrameSpan> frames;
  std::vector<Edit> edits;
  if (codec != Codec::kNative) {
    if (!SplitFrames(set, v, codec, d.frames, &frames)) return Verdict::kUndecodable;
    if (static_cast<int64_t>(frames.size()) < d.frames) return Verdict::kShortData;
    frames.resize(static_cast<size_t>(d.frames));
    // The decoder takes frame k from fragment k, and its RLE decoding fails on fragments past
    // the last frame: frames of several fragments reach it joined, one fragment each, and
    // fragments after the frames are left out.
    if (v.fragments.size() - 1 != frames.size())
      edits.push_back({v.pixelsStart, v.pixelsEnd - v.pixelsStart,
                       OneFragmentPerFrame(set, v, frames)});
  }
  if (!PlanEdits(c, v, &edits, out)) return Verdict::kMalformed;

  // The stored bits, which the plug-in keeps itself (packed 12-bit samples are decoded into
  // 16-bit words); a missing High Bit is the one below the stored bits' top for the decoder
  // too, whose own default would leave a few low bits of each sample.
  if (d.stored < (d.allocated == 12 ? 16 : d.allocated)) {
    out->bitsStored = d.stored;
    out->lowBit = d.high + 1 - d.stored;
    out->isSigned = v.representation == 1;
  }
  const bool widened = out->widened;
  if (v.highBit < 0) out->highBit = widened ? 7 : d.high;
  if (!v.groupsAside.empty()) out->groupsAside = GroupsAside(c, v);

  // The pixel format the decoder is told (8-bit samples of fewer bits rewritten to fill the
  // byte).
  const gdcm::PixelFormat format(static_cast<unsigned short>(d.samples),
                                 static_cast<unsigned short>(d.allocated),
                                 static_cast<unsigned short>(widened ? 8 : d.stored),
                                 static_cast<unsigned short>(widened ? 7 : d.high),
                                 static_cast<unsigned short>(std::max(v.representation, 0)));
  if (!PaletteFits(v, d) || !RescaleFits(v) ||
      (codec != Codec::kNative &&
       !StreamsFit(set, v, codec, frames, format, &out->componentTransform)))
    return Verdict::kUndecodable;
  if (d.samples == 3 && d.allocated == 16) return Verdict::kWideColour;

  if (!deflated && edits.empty()) return Verdict::kDecodable;
  std::string bytes;
  if (deflated) {
    // The meta group again, with the uncompressed transfer syntax and its group length.
    std::string syntaxElement("\x02\x00\x10\x00UI", 6);
    std::string uid(kExplicitLittle, sizeof kExplicitLittle);  // with its padding zero
    Put16(&syntaxElement, static_cast<uint16_t>(uid.size()), false);
    syntaxElement += uid;
    std::string group = std::string(reinterpret_cast<const char*>(data + metaStart),
                                    syntaxAt.start - metaStart) +
                        syntaxElement +
                        std::string(reinterpret_cast<const char*>(data + syntaxAt.value +
                                                                  syntaxAt.length),
                                    setStart - syntaxAt.value - syntaxAt.length);
    if (groupLength.start != kNone) {
      if (groupLength.length != 4 || groupLength.start != metaStart) return Verdict::kMalformed;
      const size_t rest = group.size() - 12;
      std::string value;
      Put32(&value, static_cast<uint32_t>(rest), false);
      group.replace(8, 4, value);
    }
    bytes.assign(reinterpret_cast<const char*>(data), metaStart);
    bytes += group;
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), setStart);
  }
  bytes += ApplyEdits(set, setBegin, setEnd, edits);
  out->bytes.swap(bytes);
  return Verdict::kDecodable;
}

}  // namespace tovanic::dicomcodec
