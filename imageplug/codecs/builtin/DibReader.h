// Reading device-independent bitmaps, as BMP files and bitmap-form icon images hold them: the
// info header of every size, its bit-field masks, the bitmap a header makes and the reading of
// its rows (as stored, 16-bit 4-4-4 expanded, 32-bit bit fields, RLE8, RLE4). The BMP and ICO
// plug-ins both read through these, so that one header gives the same pixels in either file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageplug/core/TovanicTypes.h"

namespace tovanic::dib {

// Compression values of the info header that are read.
enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Sizes of the info headers.
enum : uint32_t {
  kCoreHeaderSize = 12,   // OS/2 1.x
  kInfoHeaderSize = 40,   // BITMAPINFOHEADER
  kV2HeaderSize = 52,     // + red, green, blue masks
  kV3HeaderSize = 56,     // + alpha mask
  kOs2V2HeaderSize = 64,  // OS/2 2.x: the first 40 bytes as BITMAPINFOHEADER
  kV4HeaderSize = 108,
  kV5HeaderSize = 124,
};

// Texts thrown by the readers below (and sent by the plug-ins with their format ids).
extern const char* const kAllocationFailed;
extern const char* const kParsingError;
extern const char* const kUnsupportedFormat;
extern const char* const kUnsupportedCompression;
extern const char* const kRle4Error;
extern const char* const kRle8Error;

// A bit count no bitmap is made of: the load ends (the BMP plug-in sends no message).
struct Refused {};

// The stream, with offsets counted from where it stood when the source was made. Reads can be
// bounded to a number of bytes (compressed rows that must not run into what follows them).
class Source {
 public:
  // Offsets counted from the stream's position (its tell), or from base.
  Source(TovanicIO* io, void* handle);
  Source(TovanicIO* io, void* handle, int64_t base) : io_(io), handle_(handle), base_(base) {}

  bool Read(void* buffer, size_t bytes);
  // Whole items of size bytes read, at most count.
  size_t ReadItems(void* buffer, unsigned size, unsigned count);
  bool Skip(size_t bytes);
  bool SeekTo(int64_t offset);
  bool SeekBack(int64_t bytes);
  int64_t Position();
  // From here on at most bytes are read; Unbound lifts the bound.
  void Bound(uint64_t bytes) { left_ = bytes; }
  void Unbound() { left_ = UINT64_MAX; }

 private:
  bool Take(uint64_t bytes);

  TovanicIO* io_;
  void* handle_;
  int64_t base_;
  uint64_t left_ = UINT64_MAX;
};

// The fields of an info header. Masks: those the header holds (52 bytes and more), or the 12
// bytes after it that ReadMasksAfter reads; 0 otherwise.
struct Header {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top row first (never in a core header)
  int bits = 0;
  uint32_t compression = kRgb;
  uint32_t imageSize = 0;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  uint32_t coloursUsed = 0;
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;

  bool Core() const { return size == kCoreHeaderSize; }
  bool Os2V2() const { return size == kOs2V2HeaderSize; }
};

// 12, 40, 52, 56, 64, 108 or 124.
bool KnownHeaderSize(uint32_t size);

// Reads a header of size bytes at the stream's position: 12, or 40 to 124 (a size between the
// known ones is read as a 40-byte header followed by bytes that are passed over). Throws
// kParsingError when the stream ends first.
Header ReadHeader(Source& source, uint32_t size);

// Bytes of bit-field masks that follow the header: 12 after a 40-byte header with bit fields,
// and after an OS/2 2.x header of a 16-bit bitmap with bit fields; 0 otherwise.
uint32_t MaskBytesAfter(const Header& header);
// Reads them into the header; kParsingError when the stream ends first.
void ReadMasksAfter(Source& source, Header* header);

// How the rows of the file are read into the bitmap.
enum class Rows { kPlain, kBitField32, k444, kRle8, kRle4 };

// The bitmap a header makes.
struct Shape {
  int bits = 0;                                      // the bitmap's bit count
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;  // the bitmap's masks
  int alphaType = TOVANIC_ALPHA_NONE;
  Rows rows = Rows::kPlain;     // uncompressed rows
  unsigned paletteEntries = 0;  // entries the bitmap's palette takes from the file's table
  unsigned entryBytes = 4;      // 3 after a core header
  // Masks that place a 32-bit bit-field pixel's bits into blue, green, red and alpha.
  uint32_t fileRed = 0, fileGreen = 0, fileBlue = 0, fileAlpha = 0;
};

// The bitmap of a header (with the masks after it read). 1, 4, 8 bits: a palette; 16 bits: 5-5-5
// (also without bit fields) or 5-6-5 kept, 4-4-4 widened to 24 bits, other masks
// kUnsupportedFormat; 24 and 32 bits as stored, 32-bit bit fields placed by their masks. Other bit
// counts: Refused. Bit fields in a header of a size between the known ones: kUnsupportedFormat.
Shape ShapeOf(const Header& header);
// How the rows are read: the shape's own, or RLE8 (8 bits) and RLE4 (4 bits); a compression the
// header's kind does not take throws kUnsupportedCompression.
Rows RowsOf(const Header& header, const Shape& shape);

// Palette entries a header describes: colours used, 0 meaning all, bounded by the depth.
unsigned PaletteEntries(uint32_t coloursUsed, int bits);

// Reads count table entries of entryBytes (3 or 4) into the palette; a short stream keeps the
// rest. The fourth byte is the entry's alpha when keepFourth, else 255. The entries read.
size_t ReadPalette(Source& source, RGBQUAD* palette, unsigned count, unsigned entryBytes,
                   bool keepFourth);

// Reads the rows of the image at the stream's position into the bitmap made for the shape. True
// when every row was read; uncompressed rows stop at the first row the stream cannot give whole
// (that row and those after it stay zero). RLE data throws kRle8Error or kRle4Error when it
// ends without its end-of-bitmap marker.
bool ReadRows(Source& source, TovanicBitmap* bitmap, const Shape& shape, Rows rows, bool topDown);

// Alpha 255 in every pixel of a 32-bit bitmap whose fourth byte holds no alpha.
void FillOpaqueAlpha(TovanicBitmap* bitmap);

}  // namespace tovanic::dib
