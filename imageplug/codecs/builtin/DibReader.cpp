/*
 * Reads Windows and OS/2 DIB data from a caller's I/O procedures into a bitmap. A Header is parsed
 * first and completed with any masks that follow it; ShapeOf then derives the bitmap's format,
 * RowsOf picks the row decoder, and ReadPalette and ReadRows fill in the contents. The steps share
 * one Source, whose position and remaining byte budget move with each read, so they must run in
 * file order. Malformed or unsupported input is thrown as one of the message strings or as
 * Refused, while uncompressed pixel data that ends early is reported by a false result.
 */
#include "imageplug/codecs/builtin/DibReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/core/Bitmap.h"

namespace tovanic::dib {

// These messages are thrown as plain pointers, so a handler has to catch const char*.
const char* const kAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char* const kParsingError = "Parsing error";
const char* const kUnsupportedFormat = "Unsupported format";
const char* const kUnsupportedCompression = "Unsupported compression type";
const char* const kRle4Error = "Error encountered while decoding RLE4 BMP data";
const char* const kRle8Error = "Error encountered while decoding RLE8 BMP data";

using tovanic::byte_order::Le16;
using tovanic::byte_order::Le32;

// ---- Source ------------------------------------------------------------------------------

Source::Source(TovanicIO* io, void* handle)
    : io_(io), handle_(handle), base_(io->tell_proc(handle)) {}

// Charges bytes against the remaining budget. UINT64_MAX means no limit, and the comparison before
// the subtraction keeps left_ from wrapping below zero.
bool Source::Take(uint64_t bytes) {
  if (left_ == UINT64_MAX) return true;
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

// All or nothing: the block is requested as a single item, so a short read counts as failure. The
// budget is charged before the read and is not given back if it fails.
bool Source::Read(void* buffer, size_t bytes) {
  if (bytes == 0) return true;
  if (bytes > UINT32_MAX || !Take(bytes)) return false;
  return io_->read_proc(buffer, static_cast<unsigned>(bytes), 1, handle_) == 1;
}

// Reads as many whole items as the budget and the stream allow. With 10 bytes left and a size of
// 4, a request for 5 items is cut to 2.
size_t Source::ReadItems(void* buffer, unsigned size, unsigned count) {
  if (count == 0 || size == 0) return 0;
  if (left_ != UINT64_MAX) count = static_cast<unsigned>(std::min<uint64_t>(count, left_ / size));
  if (count == 0) return 0;
  const size_t got = io_->read_proc(buffer, size, count, handle_);
  // Only what was delivered is charged. The result can be ignored because count was already cut to
  // fit the budget.
  Take(static_cast<uint64_t>(got) * size);
  return got;
}

// Skips by reading into a scratch buffer, so the bytes are charged to the budget like any others
// and no seek is needed.
bool Source::Skip(size_t bytes) {
  uint8_t scratch[256];
  while (bytes > 0) {
    const size_t n = std::min(bytes, sizeof scratch);
    if (!Read(scratch, n)) return false;
    bytes -= n;
  }
  return true;
}

// Offsets count from where the stream stood when the Source was made, so a DIB embedded in a
// larger stream works. The last test keeps base_ + offset from overflowing.
bool Source::SeekTo(int64_t offset) {
  // (a stream whose tell failed has no offsets)
  if (offset < 0 || base_ < 0 || offset > INT64_MAX - base_) return false;
  return io_->seek_proc(handle_, base_ + offset, SEEK_SET) == 0;
}

// Moves the stream only; the bytes stepped over are not returned to the budget.
bool Source::SeekBack(int64_t bytes) { return io_->seek_proc(handle_, -bytes, SEEK_CUR) == 0; }

int64_t Source::Position() { return io_->tell_proc(handle_) - base_; }

// ---- Headers and masks -------------------------------------------------------------------

bool KnownHeaderSize(uint32_t size) {
  switch (size) {
    case kCoreHeaderSize:
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kOs2V2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      return true;
    default:
      return false;
  }
}

namespace {

// These headers carry the colour masks inside themselves, from offset 40 on. For the other kinds
// MaskBytesAfter tells whether masks follow the header.
bool HoldsMasks(uint32_t size) {
  return size == kV2HeaderSize || size == kV3HeaderSize || size == kV4HeaderSize ||
         size == kV5HeaderSize;
}

}  // namespace

// The stream must stand on the header's size field, not after it, since all offsets below count
// from there. The size has been read by the caller already and is passed in.
Header ReadHeader(Source& source, uint32_t size) {
  Header h;
  h.size = size;
  uint8_t b[kV5HeaderSize] = {};
  if (size == kCoreHeaderSize) {
    if (!source.Read(b, kCoreHeaderSize)) throw kParsingError;
    // Core headers store unsigned 16-bit sizes, so neither width nor height can come out negative
    // here.
    h.width = Le16(b + 4);
    h.height = Le16(b + 6);
    h.bits = Le16(b + 10);
    return h;
  }
  // Sizes between the known ones are accepted too. The upper bound also keeps the read inside b.
  if (size < kInfoHeaderSize || size > kV5HeaderSize || !source.Read(b, size)) throw kParsingError;
  h.width = static_cast<int32_t>(Le32(b + 4));
  // The sign is kept because a negative height marks a top-down image in this format.
  h.height = static_cast<int32_t>(Le32(b + 8));
  h.bits = Le16(b + 14);
  h.compression = Le32(b + 16);
  h.imageSize = Le32(b + 20);
  h.xResolution = static_cast<int32_t>(Le32(b + 24));
  h.yResolution = static_cast<int32_t>(Le32(b + 28));
  h.coloursUsed = Le32(b + 32);
  if (HoldsMasks(size) && h.compression == kBitFields) {
    h.red = Le32(b + 40);
    h.green = Le32(b + 44);
    h.blue = Le32(b + 48);
    // The V2 header ends after the blue mask, so it has no alpha mask to read.
    h.alpha = size >= kV3HeaderSize ? Le32(b + 52) : 0;
  }
  return h;
}

// Tells how many mask bytes lie between the header and what follows it. Headers with built-in
// masks give 0, otherwise their masks would be read twice and the stream would be out of step.
uint32_t MaskBytesAfter(const Header& h) {
  if (h.compression != kBitFields) return 0;
  if (h.size == kInfoHeaderSize) return h.bits > 32 ? 0 : 12;
  if (h.size == kOs2V2HeaderSize) return h.bits == 16 ? 12 : 0;
  return 0;
}

// Must run straight after ReadHeader and before ShapeOf, which relies on the masks. Only three are
// read, so alpha keeps its value from ReadHeader.
void ReadMasksAfter(Source& source, Header* h) {
  if (MaskBytesAfter(*h) == 0) return;
  uint8_t m[12] = {};
  if (!source.Read(m, sizeof m)) throw kParsingError;
  h->red = Le32(m);
  h->green = Le32(m + 4);
  h->blue = Le32(m + 8);
}

// A count of 0 means a full palette, and larger counts are cut to it: at 4 bits both 0 and 300
// give 16 entries. Depths above 8 have no palette here.
unsigned PaletteEntries(uint32_t coloursUsed, int bits) {
  if (bits < 1 || bits > 8) return 0;
  const unsigned all = 1u << bits;
  return coloursUsed == 0 ? all : static_cast<unsigned>(std::min<uint64_t>(coloursUsed, all));
}

namespace {

enum class MaskKind { k555, k565, k444, kOther };

MaskKind Classify16(uint32_t red, uint32_t green, uint32_t blue) {
  if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) return MaskKind::k555;
  if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) return MaskKind::k565;
  if (red == 0xF00 && green == 0xF0 && blue == 0xF) return MaskKind::k444;
  return MaskKind::kOther;
}

// A 16-bit shape from its masks.
Shape Shape16(uint32_t red, uint32_t green, uint32_t blue) {
  Shape s;
  switch (Classify16(red, green, blue)) {
    case MaskKind::k555:
    case MaskKind::k565:
      s.bits = 16;
      s.red = red;
      s.green = green;
      s.blue = blue;
      return s;
    case MaskKind::k444:
      // No 4-4-4 bitmap format is used; the pixels are widened to 24 bits by ReadRows444.
      s.bits = 24;
      s.rows = Rows::k444;
      return s;
    case MaskKind::kOther:
      break;
  }
  throw kUnsupportedFormat;
}

Shape Palette(const Header& h, unsigned entries, unsigned entryBytes) {
  Shape s;
  s.bits = h.bits;
  s.paletteEntries = entries;
  s.entryBytes = entryBytes;
  return s;
}

Shape AsStored(int bits, int alphaType = TOVANIC_ALPHA_NONE) {
  Shape s;
  s.bits = bits;
  s.alphaType = alphaType;
  return s;
}

}  // namespace

// Chooses the bitmap's format from a header whose masks are already filled in. Depths without a
// matching format throw Refused, whereas unusable masks throw kUnsupportedFormat.
Shape ShapeOf(const Header& h) {
  if (h.Core()) {
    if (h.bits < 1 || h.bits > 32) throw Refused{};
    switch (h.bits) {
      case 1:
      case 4:
      case 8:
        // A core header has no colour count, so the palette is always full, with 3-byte entries:
        // 16 entries or 48 bytes at 4 bits.
        return Palette(h, 1u << h.bits, 3);
      case 16:
        return Shape16(0x7C00, 0x3E0, 0x1F);
      case 24:
      case 32:
        return AsStored(h.bits);
      default:
        throw Refused{};
    }
  }
  const bool bitFields = h.compression == kBitFields;
  if (h.Os2V2()) {
    switch (h.bits) {
      case 1:
      case 4:
      case 8:
        return Palette(h, PaletteEntries(h.coloursUsed, h.bits), 4);
      case 16:
        // Without bit fields, 16-bit pixels are 5-5-5 by definition of the format.
        return bitFields ? Shape16(h.red, h.green, h.blue) : Shape16(0x7C00, 0x3E0, 0x1F);
      case 24:
      case 32:
        return AsStored(h.bits);
      default:
        throw Refused{};
    }
  }
  // The BITMAPINFOHEADER family. A header of a size between the known ones has no masks of a
  // known place.
  if (h.bits > 32) throw Refused{};
  if (bitFields && !KnownHeaderSize(h.size)) throw kUnsupportedFormat;
  switch (h.bits) {
    case 1:
    case 4:
    case 8:
      return Palette(h, PaletteEntries(h.coloursUsed, h.bits), 4);
    case 16:
      return bitFields ? Shape16(h.red, h.green, h.blue) : Shape16(0x7C00, 0x3E0, 0x1F);
    case 24:
    case 32: {
      uint32_t alpha = 0;
      // A V2 header cannot state an alpha mask, so the top byte is taken as alpha.
      if (bitFields) alpha = h.size == kV2HeaderSize ? 0xFF000000 : h.alpha;
      const int alphaType = alpha != 0 ? TOVANIC_ALPHA_STRAIGHT : TOVANIC_ALPHA_NONE;
      Shape s = AsStored(h.bits, alphaType);
      if (h.bits == 32 && bitFields) {
        // Pixels are stored blue, green, red, alpha after reading.
        s.red = 0x00FF0000;
        s.green = 0x0000FF00;
        s.blue = 0x000000FF;
        s.alpha = alpha != 0 ? 0xFF000000 : 0;
        s.rows = Rows::kBitField32;
        // Two sets of masks are kept: the ones above describe the bitmap after reading, these
        // describe the pixels in the file and drive ReadBitField32Rows.
        s.fileRed = h.red;
        s.fileGreen = h.green;
        s.fileBlue = h.blue;
        s.fileAlpha = alpha;
      }
      return s;
    }
    default:
      throw Refused{};
  }
}

// Picks the row decoder, starting from the one ShapeOf put into the shape. Core headers have no
// compression field, and for OS/2 V2 headers above 8 bits the field is ignored.
Rows RowsOf(const Header& h, const Shape& shape) {
  if (h.Core()) return shape.rows;
  const uint32_t c = h.compression;
  if (h.Os2V2()) {
    if (h.bits > 8) return shape.rows;
    if (c != kRgb && c != kRle8 && c != kRle4) throw kUnsupportedCompression;
  } else if (c > kBitFields) {
    throw kUnsupportedCompression;
  }
  // Each run-length scheme is tied to one depth, because its decoder writes whole bytes or nibbles
  // directly into the rows.
  if ((c == kRle8 && h.bits != 8) || (c == kRle4 && h.bits != 4)) throw kUnsupportedCompression;
  if (c == kRle8) return Rows::kRle8;
  if (c == kRle4) return Rows::kRle4;
  return shape.rows;
}

// Returns the number of entries actually read; entries past that number are left as they were. The
// count is cut to 256 to fit the buffer, which allows for at most 4 bytes per entry.
size_t ReadPalette(Source& source, RGBQUAD* palette, unsigned count, unsigned entryBytes,
                   bool keepFourth) {
  if (palette == nullptr || count == 0) return 0;
  uint8_t buffer[256 * 4];
  count = std::min(count, 256u);
  const size_t got = source.ReadItems(buffer, entryBytes, count);
  for (size_t i = 0; i < got; ++i) {
    const uint8_t* e = buffer + i * entryBytes;
    // File entries are stored blue, green, red, as in RGBQUAD. The fourth byte is kept only on
    // request and only if the entry has one; otherwise it becomes 255.
    palette[i] = RGBQUAD{e[0], e[1], e[2], keepFourth && entryBytes == 4 ? e[3] : uint8_t{255}};
  }
  return got;
}

// ---- Rows --------------------------------------------------------------------------------

namespace {

// Storage row of the file's line-th row (file rows run bottom up unless top-down).
uint8_t* StorageRow(TovanicBitmap* bitmap, int64_t line, bool topDown) {
  const int64_t height = bitmap->header.biHeight;
  // Storage runs bottom up, so with height 3 the first line of a top-down file goes to row 2.
  const int64_t row = topDown ? height - 1 - line : line;
  return bitmap->bits + row * static_cast<int64_t>(bitmap->stride);
}

// Reads uncompressed rows until one cannot be read whole; each read row goes through fix.
template <typename Fix>
bool ReadRowsFixed(Source& source, TovanicBitmap* bitmap, int bits, bool topDown, Fix fix) {
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;
  const uint64_t fileRow = StrideFor(static_cast<uint64_t>(width), static_cast<uint64_t>(bits));
  if (fileRow > UINT32_MAX) return false;
  // Never reads more than one storage row, even if the file's row is longer; the rest is skipped
  // after the row is fixed.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(fileRow, bitmap->stride));
  for (int line = 0; line < height; ++line) {
    uint8_t* row = StorageRow(bitmap, line, topDown);
    if (!source.Read(row, take)) {
      // The whole row is cleared because a failed read may already have filled part of it. Later
      // rows are not touched.
      memset(row, 0, bitmap->stride);  // a row cut short stays black
      return false;
    }
    fix(row);
    if (fileRow > take && !source.Skip(static_cast<size_t>(fileRow - take))) return false;
  }
  return true;
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct MaskChannel {
  // For the mask 0x3FF00000 shift is 20 and max is 1023, so a field value of 512 becomes (512 *
  // 255 + 511) / 1023 = 128.
  uint32_t mask = 0;
  unsigned shift = 0;
  uint32_t max = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    // A zero mask has no lowest set bit, so the loop below would not stop.
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  uint8_t Get(uint32_t pixel) const {
    if (mask == 0) return 0;
    // Held in 64 bits so that multiplying a wide field by 255 cannot overflow.
    const uint64_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// 32-bit bit-field rows: every pixel's bits are placed into blue, green, red and alpha.
bool ReadBitField32Rows(Source& source, TovanicBitmap* bitmap, bool topDown, const Shape& shape) {
  const int width = bitmap->header.biWidth;
  const MaskChannel r(shape.fileRed), g(shape.fileGreen), b(shape.fileBlue), a(shape.fileAlpha);
  return ReadRowsFixed(source, bitmap, 32, topDown, [&](uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + x * 4;
      // The pixel is read whole before its bytes are overwritten, since the conversion happens in
      // place.
      const uint32_t v = Le32(p);
      p[0] = b.Get(v);
      p[1] = g.Get(v);
      p[2] = r.Get(v);
      p[3] = a.Get(v);
    }
  });
}

// 16-bit 4-4-4 rows expanded into a 24-bit bitmap.
bool ReadRows444(Source& source, TovanicBitmap* bitmap, bool topDown) {
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;
  const uint64_t fileRow = StrideFor(static_cast<uint64_t>(width), 16);
  // A separate buffer is needed because each 2-byte pixel grows to 3 bytes in the bitmap.
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(fileRow));
  } catch (const std::bad_alloc&) {
    throw kAllocationFailed;
  }
  for (int line = 0; line < height; ++line) {
    if (!source.Read(buffer.data(), buffer.size())) return false;
    uint8_t* row = StorageRow(bitmap, line, topDown);
    for (int x = 0; x < width; ++x) {
      const uint8_t lo = buffer[x * 2], hi = buffer[x * 2 + 1];
      // Multiplying by 17 spreads a nibble over the full range: 0 stays 0, 8 becomes 136 and 15
      // becomes 255.
      row[x * 3 + 0] = static_cast<uint8_t>((lo & 0x0F) * 17);
      row[x * 3 + 1] = static_cast<uint8_t>((lo >> 4) * 17);
      row[x * 3 + 2] = static_cast<uint8_t>((hi & 0x0F) * 17);
    }
  }
  return true;
}

// RLE8: runs and literals straight into the rows. Commands past the last row end the
// image; runs and literals are cut at the row's end.
void DecodeRle8(Source& source, TovanicBitmap* bitmap, bool topDown) {
  const int64_t width = bitmap->header.biWidth;
  const int64_t height = bitmap->header.biHeight;
  int64_t x = 0, line = 0;
  uint8_t pair[2];
  uint8_t literal[256];
  for (;;) {
    if (!source.Read(pair, 2)) throw kRle8Error;
    if (pair[0] != 0) {
      if (line >= height) return;
      // At width 10 and x 8, a run of 5 writes 2 pixels. A position already past the row's end,
      // possible after a delta or a literal, gives 0.
      const int64_t n = std::min<int64_t>(pair[0], std::max<int64_t>(width - x, 0));
      if (n > 0) memset(StorageRow(bitmap, line, topDown) + x, pair[1], static_cast<size_t>(n));
      x += n;
      continue;
    }
    switch (pair[1]) {
      case 0:
        ++line;
        x = 0;
        break;
      case 1:
        return;
      case 2: {
        uint8_t delta[2];
        if (!source.Read(delta, 2)) throw kRle8Error;
        // A delta may move past the last row; nothing is written then, because the next run or
        // literal checks the line first.
        x += delta[0];
        line += delta[1];
        break;
      }
      default: {
        if (line >= height) return;
        const int64_t n = pair[1];
        // Literals are padded to an even length, so 3 pixels take 4 bytes. The largest, 255, takes
        // 256 and just fits the buffer.
        const size_t bytes = static_cast<size_t>(n + (n & 1));
        // All bytes are read even if the row has no room for them, so that the next command is
        // found in the right place.
        if (!source.Read(literal, bytes)) throw kRle8Error;
        const int64_t keep = std::min<int64_t>(n, std::max<int64_t>(width - x, 0));
        if (keep > 0)
          memcpy(StorageRow(bitmap, line, topDown) + x, literal, static_cast<size_t>(keep));
        x += n;
        break;
      }
    }
  }
}

// RLE4: nibbles at position line * width + x over the whole image (runs go on into the
// next line); file line i fills storage row i, first pixel in the high nibble.
void DecodeRle4(Source& source, TovanicBitmap* bitmap) {
  const int64_t width = bitmap->header.biWidth;
  const int64_t height = bitmap->header.biHeight;
  const int64_t total = width * height;
  const int64_t stride = bitmap->stride;
  // Writes one nibble and keeps its neighbour in the same byte. At width 5, position 7 is row 1,
  // column 2, the high nibble of that row's second byte.
  auto put = [&](int64_t p, int v) {
    uint8_t* row = bitmap->bits + (p / width) * stride;
    const int64_t col = p % width;
    uint8_t& b = row[col >> 1];
    b = (col & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
  };
  int64_t x = 0, line = 0;
  uint8_t pair[2];
  uint8_t literal[128];
  for (;;) {
    if (line >= height) return;
    int64_t p = line * width + x;
    // Also ends the decoding of an image without pixels before put could divide by a zero width.
    if (p >= total) return;
    if (!source.Read(pair, 2)) throw kRle4Error;
    if (pair[0] != 0) {
      const int64_t n = std::min<int64_t>(pair[0], total - p);
      // The two colours alternate from the start of the run, whatever the column: a run of 3 with
      // 0x12 gives 1, 2, 1.
      for (int64_t i = 0; i < n; ++i) put(p + i, (i & 1) ? (pair[1] & 0x0F) : (pair[1] >> 4));
      x += n;
      continue;
    }
    switch (pair[1]) {
      case 0:
        ++line;
        x = 0;
        break;
      case 1:
        return;
      case 2: {
        uint8_t delta[2];
        if (!source.Read(delta, 2)) throw kRle4Error;
        x += delta[0];
        line += delta[1];
        break;
      }
      default: {
        const int64_t n = pair[1];
        const size_t bytes = static_cast<size_t>((n + 1) / 2);
        if (!source.Read(literal, bytes)) throw kRle4Error;
        // Literal data is padded to an even number of bytes: 5 pixels take 3 bytes and one more is
        // skipped.
        if ((bytes & 1) && !source.Skip(1)) throw kRle4Error;
        for (int64_t i = 0; i < n && p + i < total; ++i)
          put(p + i, (i & 1) ? (literal[i >> 1] & 0x0F) : (literal[i >> 1] >> 4));
        x += n;
        break;
      }
    }
  }
}

}  // namespace

// False means the pixel data ended early and the rows read so far are kept. The run-length
// decoders throw on a short stream instead, so they report true whenever they return.
bool ReadRows(Source& source, TovanicBitmap* bitmap, const Shape& shape, Rows rows, bool topDown) {
  switch (rows) {
    case Rows::kPlain:
      return ReadRowsFixed(source, bitmap, bitmap->header.biBitCount, topDown, [](uint8_t*) {});
    case Rows::kBitField32:
      return ReadBitField32Rows(source, bitmap, topDown, shape);
    case Rows::k444:
      return ReadRows444(source, bitmap, topDown);
    case Rows::kRle8:
      DecodeRle8(source, bitmap, topDown);
      return true;
    case Rows::kRle4:
      DecodeRle4(source, bitmap);
      return true;
  }
  return false;
}

// Meant for 32-bit bitmaps only, as it writes the fourth byte of each 4-byte pixel. Padding at the
// end of a row is left alone.
void FillOpaqueAlpha(TovanicBitmap* bitmap) {
  const int64_t width = bitmap->header.biWidth;
  const int64_t height = bitmap->header.biHeight;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->bits + y * static_cast<int64_t>(bitmap->stride);
    for (int64_t x = 0; x < width; ++x) row[x * 4 + 3] = 255;
  }
}

}  // namespace tovanic::dib
