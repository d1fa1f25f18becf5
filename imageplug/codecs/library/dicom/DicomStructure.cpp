#include "imageplug/codecs/library/dicom/DicomStructure.h"

#include <cstring>
#include <string>

namespace tovanic::dicomcodec {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr int kMaxDepth = 32;

// Values of the top-level image elements the decoder asserts on.
struct ImageValues {
  int samplesPerPixel = -1, planar = -1, bitsAllocated = -1, bitsStored = -1, highBit = -1,
      representation = -1, rows = -1, columns = -1;
  std::string photometric;
  // Palette tables: descriptor (entries, first value, bits) and data length per colour.
  int descriptor[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  int64_t tableBytes[3] = {-1, -1, -1};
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

// The decoder asserts that an image element it reads carries its dictionary VR: an explicit
// VR other than that one (or than one of the two a palette descriptor may have) is refused.
bool ImageElementVrFits(uint16_t element, const char* vr) {
  auto is = [vr](const char* v) { return vr[0] == v[0] && vr[1] == v[1]; };
  switch (element) {
    case 0x0002: case 0x0006: case 0x0010: case 0x0011:
    case 0x0100: case 0x0101: case 0x0102: case 0x0103:
      return is("US");
    case 0x0004: return is("CS");
    case 0x0008: case 0x0034: return is("IS");
    case 0x1050: case 0x1051: case 0x1052: case 0x1053: return is("DS");
    case 0x1101: case 0x1102: case 0x1103: return is("US") || is("SS");
    default: return true;
  }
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
bool WalkFragments(const Cursor& c, size_t* at, size_t end) {
  for (;;) {
    if (*at + 8 > end) return false;
    const uint16_t group = c.U16(*at), element = c.U16(*at + 2);
    const uint32_t length = c.U32(*at + 4);
    *at += 8;
    if (group != 0xFFFE) return false;
    if (element == 0xE0DD) return length == 0;
    if (element != 0xE000 || length == kUndefined || length > end - *at) return false;
    *at += length;
  }
}

bool WalkDataSet(const Cursor& c, size_t* at, size_t end, bool untilDelimiter, int depth) {
  if (depth > kMaxDepth) return false;
  while (*at < end) {
    if (*at + 8 > end) return false;
    const uint16_t group = c.U16(*at), element = c.U16(*at + 2);
    if (group == 0xFFFE) {
      // Only an item delimiter may appear here, closing an undefined-length item.
      if (!untilDelimiter || element != 0xE00D || c.U32(*at + 4) != 0) return false;
      *at += 8;
      return true;
    }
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
      if (IsLongVr(vr)) {
        if (*at + 12 > end) return false;
        length = c.U32(*at + 8);
        *at += 12;
        sequence = vr[0] == 'S' && vr[1] == 'Q';
        if (length == kUndefined && !sequence) {
          // Encapsulated pixel data, or an unknown element holding a sequence.
          if (group == 0x7FE0 && element == 0x0010) {
            if (!WalkFragments(c, at, end)) return false;
            continue;
          }
          if (!(vr[0] == 'U' && vr[1] == 'N')) return false;
          sequence = true;
        }
      } else if (IsShortVr(vr)) {
        length = c.U16(*at + 6);
        *at += 8;
      } else {
        return false;
      }
    }
    if (sequence) {
      const bool undefined = length == kUndefined;
      if (!undefined && length > end - *at) return false;
      const size_t sequenceEnd = undefined ? end : *at + length;
      if (!WalkSequence(c, at, sequenceEnd, undefined, depth + 1)) return false;
      continue;
    }
    if (length == kUndefined || length > end - *at) return false;
    if (depth == 0 && group == 0x0028 && c.values != nullptr) {
      if (!c.implicit && !ImageElementVrFits(element, vr)) c.values->bad = true;
      int* slot = nullptr;
      switch (element) {
        case 0x0002: slot = &c.values->samplesPerPixel; break;
        case 0x0006: slot = &c.values->planar; break;
        case 0x0010: slot = &c.values->rows; break;
        case 0x0011: slot = &c.values->columns; break;
        case 0x0100: slot = &c.values->bitsAllocated; break;
        case 0x0101: slot = &c.values->bitsStored; break;
        case 0x0102: slot = &c.values->highBit; break;
        case 0x0103: slot = &c.values->representation; break;
        default: break;
      }
      if (element == 0x0004) {
        c.values->photometric.assign(reinterpret_cast<const char*>(c.data + *at), length);
      } else if (element >= 0x1101 && element <= 0x1103) {
        if (length != 6) {
          c.values->bad = true;
        } else {
          for (int k = 0; k < 3; ++k)
            c.values->descriptor[element - 0x1101][k] = c.U16(*at + 2 * k);
        }
      } else if (element >= 0x1201 && element <= 0x1203) {
        c.values->tableBytes[element - 0x1201] = length;
      }
      if (slot != nullptr) {
        if (length == 2)
          *slot = c.U16(*at);
        else if (length != 0)
          c.values->bad = true;
      }
    }
    *at += length;
  }
  return !untilDelimiter && *at == end;
}

}  // namespace

bool IsWellFormed(const uint8_t* data, size_t size) {
  size_t at = 0;
  if (size >= 132 && memcmp(data + 128, "DICM", 4) == 0) at = 132;
  Cursor meta{data, size};
  // The file meta group: explicit VR little endian, group 2 only.
  std::string syntax;
  bool hasMeta = false;
  while (at + 8 <= size && meta.U16(at) == 0x0002) {
    hasMeta = true;
    const uint16_t element = meta.U16(at + 2);
    const char vr[2] = {static_cast<char>(data[at + 4]), static_cast<char>(data[at + 5])};
    uint32_t length;
    if (IsLongVr(vr)) {
      if (at + 12 > size) return false;
      length = meta.U32(at + 8);
      at += 12;
    } else if (IsShortVr(vr)) {
      length = meta.U16(at + 6);
      at += 8;
    } else {
      return false;
    }
    if (length == kUndefined || length > size - at) return false;
    if (element == 0x0010) syntax.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();

  Cursor set{data, size};
  if (syntax == "1.2.840.10008.1.2") {
    set.implicit = true;
  } else if (syntax == "1.2.840.10008.1.2.2") {
    set.bigEndian = true;
  } else if (syntax == "1.2.840.10008.1.2.1.99" || syntax == "1.2.840.10008.1.2.5.99") {
    return false;  // deflated data sets cannot be walked here
  } else if (syntax.empty() && !hasMeta) {
    // No meta group: explicit VR when the first element carries a known VR.
    if (at + 8 > size) return false;
    const char vr[2] = {static_cast<char>(data[at + 4]), static_cast<char>(data[at + 5])};
    set.implicit = !(IsLongVr(vr) || IsShortVr(vr));
  } else if (syntax.empty()) {
    set.implicit = true;
  }
  if (at >= size) return false;
  ImageValues v;
  set.values = &v;
  if (!WalkDataSet(set, &at, size, false, 0) || v.bad) return false;
  // Pixel description within what the decoder accepts without stopping.
  auto within = [](int value, int low, int high) { return value < 0 || (value >= low && value <= high); };
  if (!within(v.samplesPerPixel, 1, 4) || !within(v.planar, 0, 1) ||
      !within(v.representation, 0, 1) || !within(v.rows, 1, 65535) ||
      !within(v.columns, 1, 65535))
    return false;
  if (v.bitsAllocated >= 0 && v.bitsAllocated != 1 && v.bitsAllocated != 8 &&
      v.bitsAllocated != 12 && v.bitsAllocated != 16 && v.bitsAllocated != 32 &&
      v.bitsAllocated != 64)
    return false;
  const int allocated = v.bitsAllocated < 0 ? 64 : v.bitsAllocated;
  if (!within(v.bitsStored, 1, allocated)) return false;
  if (!within(v.highBit, 0, allocated - 1)) return false;
  if (v.bitsStored > 0 && v.highBit >= 0 && v.highBit + 1 < v.bitsStored) return false;
  if (v.photometric.compare(0, 13, "PALETTE COLOR") == 0) {
    // Three tables starting at value 0, of 8 or 16 bits, whose data fills their entries.
    for (int k = 0; k < 3; ++k) {
      const int* d = v.descriptor[k];
      const int64_t entries = d[0] == 0 ? 65536 : d[0];
      if (d[0] < 0 || d[1] != 0 || (d[2] != 8 && d[2] != 16)) return false;
      const int64_t bytes = v.tableBytes[k];
      if (d[2] == 16 ? bytes != 2 * entries : (bytes != entries && bytes != 2 * entries))
        return false;
    }
  }
  return true;
}

}  // namespace tovanic::dicomcodec
