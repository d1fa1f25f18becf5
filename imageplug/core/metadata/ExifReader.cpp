// EXIF block reader: walks the TIFF structure of an "Exif" block (IFD0, the EXIF, GPS and
// interoperability sub-directories and recognised maker notes) and stores every entry as a
// tag of the bitmap. Every offset is checked against the block before it is read.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/metadata/ExifBlock.h"

namespace tovanic {

int exif_strnicmp(const char* name, const char* text, int n) {
  if (name == nullptr) return -1;
  if (text == nullptr) return 1;
  for (int i = 0; i < n; ++i) {
    // tolower is defined only for values an unsigned char can hold (or EOF), so the cast keeps
    // bytes above 127 from arriving as negative numbers.
    const int a = tolower(static_cast<unsigned char>(name[i]));
    const int b = tolower(static_cast<unsigned char>(text[i]));
    if (a != b) return a < b ? -1 : 1;
    // Both characters are equal here, so a zero means that both texts end together. "Canon"
    // against "Can" has already left at index 3, where 'o' meets the terminator.
    if (a == 0) return 0;
  }
  return 0;
}

}  // namespace tovanic

namespace {

using tovanic::TagLib;

// An entry with one of these three ids holds the offset of another directory. The walk enters that
// directory instead of storing the entry, unless the offset lies outside the structure.
constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kInteropPointer = 0xA005;
constexpr uint16_t kMakerNote = 0x927C;
// These two are looked for only in the directory after IFD0. The offset counts from the start of
// the TIFF structure.
constexpr uint16_t kThumbnailOffset = 0x0201;
constexpr uint16_t kThumbnailLength = 0x0202;

// A hostile block can overlap directories so that every byte starts one; this bounds the
// number of entries read from one block far above what a real block holds.
constexpr uint64_t kMaxEntriesRead = 1u << 20;

// Width of one value of the TIFF types 0 to 12.
constexpr unsigned kWidth[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// The TIFF structure of a block: bounds-checked reads in its byte order.
struct Tiff {
  // Points just past the six signature bytes of the block, because all offsets in the structure
  // count from its byte-order mark.
  const uint8_t* data;
  uint32_t size;  // L
  bool bigEndian;

  // Subtracting instead of adding keeps a huge n from wrapping round. With size 100, position 96
  // and n 4 pass, while position 97 and n 4 fail.
  bool has(uint64_t position, uint64_t n) const { return position <= size && n <= size - position; }
  // Neither this nor u32 checks its position: the caller must have established with has, or an
  // equivalent test, that the bytes exist.
  uint16_t u16(uint32_t p) const {
    const uint8_t* b = data + p;
    return bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1])
                     : static_cast<uint16_t>(b[1] << 8 | b[0]);
  }
  uint32_t u32(uint32_t p) const {
    const uint8_t* b = data + p;
    return bigEndian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                     : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
  }
};

uint16_t Swap16(const uint8_t* b, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}
uint32_t Swap32(const uint8_t* b, bool bigEndian) {
  return bigEndian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                   : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
}
// The two halves are decoded in the block's order. In a little-endian block the first half is the
// low one.
uint64_t Swap64(const uint8_t* b, bool bigEndian) {
  const uint64_t first = Swap32(b, bigEndian), second = Swap32(b + 4, bigEndian);
  return bigEndian ? (first << 32 | second) : (second << 32 | first);
}

// Euclid's method: (72, 10) becomes (10, 2), then (2, 0), giving 2. A zero numerator gives the
// denominator, so 0/5 reduces to 0/1. The result is 0 only when both arguments are 0.
uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Converts one value to host order in place (buffer holds length = count x width bytes).
void ConvertValue(uint8_t* buffer, const uint8_t* value, uint16_t type, uint32_t length,
                  bool bigEndian) {
  // Values may start at any byte of the block, so each is assembled from bytes and stored with
  // memcpy, never through a wider pointer.
  switch (type) {
    case TOVANIC_MDT_SHORT:
    case TOVANIC_MDT_SSHORT:
      for (uint32_t i = 0; i + 2 <= length; i += 2) {
        const uint16_t v = Swap16(value + i, bigEndian);
        memcpy(buffer + i, &v, 2);
      }
      break;
    case TOVANIC_MDT_LONG:
    case TOVANIC_MDT_SLONG:
    case TOVANIC_MDT_FLOAT:
      for (uint32_t i = 0; i + 4 <= length; i += 4) {
        const uint32_t v = Swap32(value + i, bigEndian);
        memcpy(buffer + i, &v, 4);
      }
      break;
    case TOVANIC_MDT_DOUBLE:
      for (uint32_t i = 0; i + 8 <= length; i += 8) {
        const uint64_t v = Swap64(value + i, bigEndian);
        memcpy(buffer + i, &v, 8);
      }
      break;
    case TOVANIC_MDT_RATIONAL:
      for (uint32_t i = 0; i + 8 <= length; i += 8) {
        uint32_t n = Swap32(value + i, bigEndian), d = Swap32(value + i + 4, bigEndian);
        // A zero denominator is stored as 0/0 whatever the numerator was, so 72/0 becomes 0/0.
        if (d == 0) {
          n = 0;
        } else if (n != 1 && d != 1) {
          // The denominator is not zero here, so neither is the divisor: 300/10 has divisor 10 and
          // becomes 30/1. Pairs with a 1 on either side are already in lowest terms.
          const uint32_t g = Gcd(n, d);
          n /= g;
          d /= g;
        }
        memcpy(buffer + i, &n, 4);
        memcpy(buffer + i + 4, &d, 4);
      }
      break;
    case TOVANIC_MDT_SRATIONAL:
      for (uint32_t i = 0; i + 8 <= length; i += 8) {
        // The cast to int32_t restores the sign, and the 64-bit variable leaves room to negate
        // -2^31.
        int64_t n = static_cast<int32_t>(Swap32(value + i, bigEndian));
        int64_t d = static_cast<int32_t>(Swap32(value + i + 4, bigEndian));
        if (d == 0) {
          n = 0;
        } else {
          if (n != 1) {
            // The divisor is taken from the magnitudes and the signs stay on n and d: 6/-4 has
            // divisor 2 and becomes 3/-2.
            const uint32_t g = Gcd(static_cast<uint32_t>(n < 0 ? -n : n),
                                   static_cast<uint32_t>(d < 0 ? -d : d));
            if (g != 0) {
              n /= g;
              d /= g;
            }
          }
          // The sign moves to the numerator, so 3/-2 is stored as -3/2. This also applies when n
          // is 1 and the reduction was skipped: 1/-2 becomes -1/2.
          if (d < 0) {
            n = -n;
            d = -d;
          }
        }
        // -(-2^31) does not fit: keep the low 32 bits, as the stored pair does.
        const int32_t pair[2] = {static_cast<int32_t>(static_cast<uint32_t>(n)),
                                 static_cast<int32_t>(static_cast<uint32_t>(d))};
        memcpy(buffer + i, pair, 8);
      }
      break;
    default:  // bytes, text, undefined and type 0 are copied as they are
      memcpy(buffer, value, length);
      break;
  }
}

// Describes a Canon entry whose value is an array of 16-bit elements. Each element becomes a tag
// of its own, numbered base plus its index: element 3 of array 0x0001 is stored as 0xC103.
struct CanonArray {
  uint16_t id;
  uint16_t base;
  // Index of the first element to store. Where it is 1, element 0 is passed over, and the
  // numbering still counts it.
  uint32_t first;
};
constexpr CanonArray kCanonArrays[] = {{0x0001, 0xC100, 1}, {0x0002, 0xC200, 0},
                                       {0x0004, 0xC400, 1}, {0x0012, 0x1200, 0},
                                       {0x00A0, 0xCA00, 1}, {0x00E0, 0xCE00, 1}};

void StoreTag(TovanicBitmap* bitmap, int internalModel, uint16_t id, uint16_t type,
              uint32_t count, uint32_t length, const void* value) {
  const TagLib& lib = TagLib::instance();
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return;
  // The name lookup is lent this local buffer, so key is used only while this call runs.
  char buffer[16];
  const char* key = lib.getTagFieldName(internalModel, id, buffer);
  const char* description = lib.getTagDescription(internalModel, id);
  TOVANIC_SetTagKey(tag, key);
  if (description != nullptr) TOVANIC_SetTagDescription(tag, description);
  TOVANIC_SetTagID(tag, id);
  TOVANIC_SetTagType(tag, type);
  TOVANIC_SetTagCount(tag, count);
  TOVANIC_SetTagLength(tag, length);
  // The value goes in last, when the tag already carries its type, count and length. If it cannot
  // be set, the bitmap is left without this tag.
  if (TOVANIC_SetTagValue(tag, value)) {
    TOVANIC_SetMetadata(static_cast<TOVANIC_MDMODEL>(TagLib::getTovanicModel(internalModel)),
                        bitmap, key, tag);
  }
  // Reached whether or not the tag was stored, so the tag created above is released on both paths.
  TOVANIC_DeleteTag(tag);
}

// Converts and stores one entry whose value bytes lie inside the block.
void read_exif_ifd(TovanicBitmap* bitmap, uint16_t id, uint16_t type, uint32_t count,
                   uint32_t length, const uint8_t* value, bool bigEndian, int internalModel) {
  // malloc(0) may return null, which would look like a lack of memory and drop an entry that
  // merely has no values.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(length == 0 ? 1 : length));
  if (buffer == nullptr) return;
  ConvertValue(buffer, value, type, length, bigEndian);

  // The buffer is already in host order here, so array elements can be copied out directly.
  if (internalModel == TagLib::EXIF_MAKERNOTE_CANON) {
    for (const CanonArray& array : kCanonArrays) {
      if (array.id != id) continue;
      // Elements the value really holds (a value of narrower type holds fewer).
      const uint32_t elements = count < length / 2 ? count : length / 2;
      // Ten values of a one-byte type fill 10 bytes, so only 5 elements are read. An array with no
      // element at or after first stores nothing.
      for (uint32_t i = array.first; i < elements; ++i) {
        uint16_t element;
        memcpy(&element, buffer + 2 * static_cast<size_t>(i), 2);
        StoreTag(bitmap, TagLib::EXIF_MAKERNOTE_CANON,
                 static_cast<uint16_t>((array.base + i) & 0xFFFFu), TOVANIC_MDT_SHORT, 1, 2,
                 &element);
      }
      // The array entry itself is not stored, only its elements.
      free(buffer);
      return;
    }
  }
  StoreTag(bitmap, internalModel, id, type, count, length, buffer);
  free(buffer);
}

// The length is passed in because several signatures contain zero bytes, where strlen would stop
// early. Size is tested first so that memcmp stays inside the note.
bool Begins(const uint8_t* data, uint32_t size, const char* prefix, size_t n) {
  return size >= n && memcmp(data, prefix, n) == 0;
}

// Looks among the tags already in the bitmap, so it finds an entry of this block only if the walk
// has stored it by now. The type test keeps a value that is not text from being read as a string.
const char* MainText(TovanicBitmap* bitmap, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, bitmap, key, &tag) || tag == nullptr) return nullptr;
  if (TOVANIC_GetTagType(tag) != TOVANIC_MDT_ASCII) return nullptr;
  return static_cast<const char*>(TOVANIC_GetTagValue(tag));
}

// Matches the start of the make without regard to case: "NIKON CORPORATION" is accepted for
// "NIKON".
bool MakeIs(const char* make, const char* prefix) {
  if (make == nullptr) return false;
  const size_t n = strlen(prefix);
  return strlen(make) >= n && tovanic::exif_strnicmp(make, prefix, static_cast<int>(n)) == 0;
}

// Recognises a maker note: its internal model and where its directory starts (offset from
// the start of the TIFF structure); false when not recognised.
bool RecognizeMakerNote(TovanicBitmap* bitmap, const Tiff& tiff, uint32_t start, uint32_t size,
                        int* model, uint64_t* directory) {
  const uint8_t* data = tiff.data + start;
  // Null when no Make text is stored yet. IFD0 entries ahead of the EXIF pointer are stored before
  // that sub-directory is read, so a Make placed there is available.
  const char* make = MainText(bitmap, "Make");
  // The sum is kept in 64 bits, so a large delta cannot wrap to a small offset. The caller still
  // has to compare the result with the structure's size.
  auto at = [&](uint64_t delta, int m) {
    *model = m;
    *directory = start + delta;
    return true;
  };
  if (Begins(data, size, "OLYMP\0\1", 7) || Begins(data, size, "OLYMP\0\2", 7) ||
      Begins(data, size, "EPSON", 5) || Begins(data, size, "AGFA", 4))
    return at(8, TagLib::EXIF_MAKERNOTE_OLYMPUSTYPE1);
  // This signature is turned down on purpose before the make is considered. The caller then stores
  // the note whole, as one tag.
  if (Begins(data, size, "OLYMPUS\0II\3\0", 12)) return false;
  if (Begins(data, size, "Nikon", 5)) {
    if (size < 7) return false;
    if (data[6] == 1) return at(8, TagLib::EXIF_MAKERNOTE_NIKONTYPE1);
    if (data[6] == 2) return at(18, TagLib::EXIF_MAKERNOTE_NIKONTYPE3);
    return false;
  }
  // Reached only without the "Nikon" signature: the make alone decides, and the directory starts
  // at the note's first byte.
  if (MakeIs(make, "NIKON")) return at(0, TagLib::EXIF_MAKERNOTE_NIKONTYPE2);
  if (MakeIs(make, "Canon")) return at(0, TagLib::EXIF_MAKERNOTE_CANON);
  if (MakeIs(make, "Casio")) {
    if (Begins(data, size, "QVC\0\0\0", 6)) return at(6, TagLib::EXIF_MAKERNOTE_CASIOTYPE2);
    return at(0, TagLib::EXIF_MAKERNOTE_CASIOTYPE1);
  }
  if (Begins(data, size, "FUJIFILM", 8) || MakeIs(make, "Fujifilm")) {
    // Bytes 8 to 11 hold the directory's offset within the note, so 12 bytes must be present. A
    // stored 12 puts the directory 12 bytes after the note's start.
    if (size < 12) return false;
    return at(Swap32(data + 8, tiff.bigEndian), TagLib::EXIF_MAKERNOTE_FUJIFILM);
  }
  if (Begins(data, size, "KYOCERA            \0\0\0", 22))
    return at(22, TagLib::EXIF_MAKERNOTE_KYOCERA);
  if (MakeIs(make, "Minolta")) return at(0, TagLib::EXIF_MAKERNOTE_MINOLTA);
  if (Begins(data, size, "Panasonic\0\0\0", 12)) return at(12, TagLib::EXIF_MAKERNOTE_PANASONIC);
  if (MakeIs(make, "LEICA")) return false;
  if (MakeIs(make, "Pentax") || MakeIs(make, "Asahi")) {
    if (Begins(data, size, "AOC\0", 4)) return at(6, TagLib::EXIF_MAKERNOTE_PENTAX);
    return at(0, TagLib::EXIF_MAKERNOTE_ASAHI);
  }
  if (Begins(data, size, "SONY CAM \0\0\0", 12) || Begins(data, size, "SONY DSC \0\0\0", 12))
    return at(12, TagLib::EXIF_MAKERNOTE_SONY);
  if (Begins(data, size, "SIGMA\0\0\0", 8) || Begins(data, size, "FOVEON\0\0", 8)) {
    // Both outcomes start the directory at byte 10. The camera model, matched exactly, only
    // selects the set of tag names.
    const char* cameraModel = MainText(bitmap, "Model");
    if (cameraModel != nullptr && strcmp(cameraModel, "SIGMA SD1") == 0)
      return at(10, TagLib::EXIF_MAKERNOTE_SIGMA_SD1);
    return at(10, TagLib::EXIF_MAKERNOTE_SIGMA_FOVEON);
  }
  return false;
}

// A position in the walk: a directory, the entry to start or resume at, and the internal model its
// tags are stored under.
struct Visit {
  uint32_t directory;
  uint32_t index;
  int model;
};

void LoadThumbnail(TovanicBitmap* bitmap, const uint8_t* data, uint32_t length) {
  TovanicMemory stream{};
  stream.length = length;
  stream.capacity = length;
  stream.position = 0;
  // The stream borrows the block's bytes and must not free them, since the block stays the
  // caller's.
  stream.owns_buffer = 0;
  stream.data = const_cast<uint8_t*>(data);
  TovanicBitmap* thumbnail =
      TOVANIC_LoadFromMemory(TOVANIC_FORMAT_JPEG, &stream, false, false, false, false, false,
                             nullptr, 1.0f);
  // A thumbnail that cannot be decoded is dropped quietly, and the tags already stored stay.
  if (thumbnail == nullptr) return;
  TOVANIC_SetThumbnail(bitmap, thumbnail);
  TOVANIC_Unload(thumbnail);
}

bool ReadBlock(TovanicBitmap* bitmap, const uint8_t* block, unsigned length) {
  // 14 is the 6 signature bytes plus the 8-byte TIFF header, which makes the read of the IFD0
  // offset at position 4 valid.
  if (bitmap == nullptr || block == nullptr || length < 14) return false;
  if (memcmp(block, "Exif\0\0", 6) != 0) return false;
  Tiff tiff{block + 6, length - 6, false};
  if (memcmp(block + 6, "II\x2A\0", 4) == 0) {
    tiff.bigEndian = false;
  } else if (memcmp(block + 6, "MM\0\x2A", 4) == 0) {
    tiff.bigEndian = true;
  } else {
    return false;
  }
  const uint32_t L = tiff.size;
  const uint32_t ifd0 = tiff.u32(4);
  // An offset equal to L passes, but no directory fits there, so the block is accepted with
  // nothing stored.
  if (ifd0 > L) return false;

  TagLib::instance();
  // An explicit stack replaces recursion, so deeply chained directories cannot exhaust the call
  // stack.
  std::vector<Visit> stack;
  std::set<std::pair<uint32_t, uint32_t>> visited;
  stack.push_back({ifd0, 0, TagLib::EXIF_MAIN});
  uint64_t entriesRead = 0;

  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    // Stops cycles. If entry 0 of a directory points back to that directory, the pair (directory,
    // 0) is already known and is skipped, and reading resumes at entry 1.
    if (!visited.insert({visit.directory, visit.index}).second) continue;
    if (!tiff.has(visit.directory, 2)) continue;
    const uint32_t entryCount = tiff.u16(visit.directory);
    bool descended = false;
    for (uint32_t index = visit.index; index < entryCount && !descended; ++index) {
      // Reaching the limit counts as success: the tags stored so far stay, and the thumbnail is
      // not looked for.
      if (++entriesRead > kMaxEntriesRead) return true;
      // Entries of 12 bytes follow the 2-byte count: entry 3 of a directory at 8 lies at 8 + 2 +
      // 36 = 46. The 64-bit sum cannot wrap.
      const uint64_t entry = uint64_t{visit.directory} + 2 + 12ull * index;
      if (!tiff.has(entry, 12)) break;
      const uint32_t e = static_cast<uint32_t>(entry);
      const uint16_t id = tiff.u16(e);
      const uint16_t type = tiff.u16(e + 2);
      const uint32_t count = tiff.u32(e + 4);
      // An unknown type ends this directory's remaining entries, whereas a value that is too long
      // or out of range costs only its own entry. The test also keeps the index into kWidth within
      // its 13 elements.
      if (type > TOVANIC_MDT_DOUBLE) break;
      // The product needs 64 bits: 0x20000000 values of 8 bytes make 0x100000000, which would
      // become 0 in 32 bits and pass as an empty value.
      const uint64_t wide = uint64_t{kWidth[type]} * count;
      if (wide > UINT32_MAX) continue;
      const uint32_t valueLength = static_cast<uint32_t>(wide);
      uint32_t valuePosition = e + 8;
      // Values of up to 4 bytes sit in the entry itself. Two SHORTs are inline, while three take 6
      // bytes and are found through an offset.
      if (valueLength > 4) {
        const uint32_t offset = tiff.u32(e + 8);
        if (offset > L || valueLength > L - offset) continue;
        valuePosition = offset;
      }

      if (id == kExifPointer || id == kGpsPointer || id == kInteropPointer) {
        // The offset is taken from the value field whatever the entry's type. If it is out of
        // range, the entry falls through and is stored as an ordinary tag.
        const uint32_t sub = tiff.u32(e + 8);
        if (sub < L) {
          const int model = id == kExifPointer  ? TagLib::EXIF_EXIF
                            : id == kGpsPointer ? TagLib::EXIF_GPS
                                                : TagLib::EXIF_INTEROP;
          // The rest of this directory goes on the stack first and the sub-directory on top of it,
          // so the sub-directory is read completely before the walk returns here. Resuming at
          // index + 1 steps past the pointer.
          stack.push_back({visit.directory, index + 1, visit.model});
          stack.push_back({sub, 0, model});
          descended = true;
          continue;
        }
      } else if (id == kMakerNote) {
        int model = 0;
        uint64_t makerDirectory = 0;
        // A recognised note is read as a directory and not stored itself. Any other note, or one
        // whose directory lies outside the structure, is stored below as a single tag.
        if (RecognizeMakerNote(bitmap, tiff, valuePosition, valueLength, &model,
                               &makerDirectory) &&
            makerDirectory < L) {
          stack.push_back({visit.directory, index + 1, visit.model});
          stack.push_back({static_cast<uint32_t>(makerDirectory), 0, model});
          descended = true;
          continue;
        }
      }
      read_exif_ifd(bitmap, id, type, count, valueLength, tiff.data + valuePosition,
                    tiff.bigEndian, visit.model);
    }
  }

  // Thumbnail: the directory that follows IFD0.
  if (!tiff.has(ifd0, 2)) return true;
  // The link to the next directory follows the last entry: with IFD0 at 8 and 10 entries it is at
  // 8 + 2 + 120 = 130.
  const uint64_t nextField = uint64_t{ifd0} + 2 + 12ull * tiff.u16(ifd0);
  if (!tiff.has(nextField, 4)) return true;
  const uint32_t next = tiff.u32(static_cast<uint32_t>(nextField));
  // Zero means that no directory follows. A link beyond the end is tolerated in the same way, but
  // a directory that starts inside and runs out makes the result false, although the tags stored
  // above stay.
  if (next == 0 || next >= L) return true;
  if (!tiff.has(next, 2)) return false;
  const uint32_t count = tiff.u16(next);
  if (count == 0) return true;
  // This bounds the whole entry table, so the loop below can read without further checks and its
  // 32-bit positions cannot wrap. A table ending exactly at the structure's end is refused too.
  if (uint64_t{next} + 2 + 12ull * count >= L) return false;
  uint32_t thumbOffset = 0, thumbLength = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = next + 2 + 12 * i;
    const uint16_t id = tiff.u16(e);
    // If an id is repeated, its last entry wins.
    if (id == kThumbnailOffset) thumbOffset = tiff.u32(e + 8);
    if (id == kThumbnailLength) thumbLength = tiff.u32(e + 8);
  }
  // Zero stands for a missing entry, so both must have been found, and the whole thumbnail must
  // lie inside the structure.
  if (thumbOffset != 0 && thumbLength != 0 && tiff.has(thumbOffset, thumbLength))
    LoadThumbnail(bitmap, tiff.data + thumbOffset, thumbLength);
  return true;
}

}  // namespace

// The function has C linkage, so exceptions from the walk's containers are turned into false here
// instead of reaching the caller.
bool jpeg_read_exif_profile(TovanicBitmap* bitmap, const uint8_t* block, unsigned length) {
  try {
    return ReadBlock(bitmap, block, length);
  } catch (...) {
    // Out of memory for the walk state: the tags stored so far stay.
    return false;
  }
}
