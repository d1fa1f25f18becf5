// Reading BMP files: OS/2 1.x and 2.x headers, the BITMAPINFOHEADER family up to V5,
// 1 to 32 bits per pixel, RLE8, RLE4 and bit fields. The headers, masks and rows are read by
// the shared DIB reader; the file header, the data offset and the OS/2 2.x colour table are
// this plug-in's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/DibReader.h"
#include "imageplug/codecs/builtin/bmp/BmpCodec.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::bmp {
namespace {

// Load reads the 14-byte file header, takes the data offset from it, looks at the size of the info
// header and hands over to one of three loaders. Each loader reads its header, derives a Shape
// from it, creates the bitmap, fills the palette and, unless only the header is wanted, seeks to
// the pixels and reads the rows. Failures travel as exceptions up to Load: a thrown text becomes a
// message, Refused ends the load silently. BitmapHolder frees a half-built bitmap on the way.
const char* const kInvalidMagic = "Invalid magic number";

using dib::Header;
using dib::Refused;
using dib::Rows;
using dib::Shape;
using dib::Source;
using tovanic::byte_order::Le32;

// Owns the bitmap being built until it is handed out.
struct BitmapHolder {
  TovanicBitmap* bitmap = nullptr;
  ~BitmapHolder() { TOVANIC_Unload(bitmap); }
  TovanicBitmap* Release() {
    TovanicBitmap* b = bitmap;
    bitmap = nullptr;
    // The member is null from here on, so the destructor no longer frees the bitmap that the
    // caller now owns.
    return b;
  }
};

TovanicBitmap* Create(bool headerOnly, int width, int height, const Shape& shape) {
  // Sizes of zero or less end with the same text as a failed allocation.
  if (width <= 0 || height <= 0) throw dib::kAllocationFailed;
  TovanicBitmap* bitmap =
      TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, shape.alphaType, 0, width, height,
                           shape.bits, shape.red, shape.green, shape.blue, shape.alpha);
  if (bitmap == nullptr) throw dib::kAllocationFailed;
  return bitmap;
}

// Absolute height and row order of a header height.
void SplitHeight(int32_t height, int* rows, bool* topDown) {
  // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow. A height of
  // -480 gives 480 rows and topDown true.
  if (height == INT32_MIN) throw dib::kAllocationFailed;
  *topDown = height < 0;
  *rows = height < 0 ? -height : height;
}

void SetResolution(TovanicBitmap* bitmap, const Header& info) {
  bitmap->header.biXPelsPerMeter = info.xResolution;
  bitmap->header.biYPelsPerMeter = info.yResolution;
}

// OS/2 1.x: a 12-byte core header and 3-byte palette entries.
TovanicBitmap* LoadOs2V1(Source& source, uint32_t dataOffset, bool headerOnly) {
  const Header info = dib::ReadHeader(source, kCoreHeaderSize);
  const Shape shape = dib::ShapeOf(info);
  BitmapHolder holder;
  holder.bitmap = Create(headerOnly, info.width, info.height, shape);
  // The table directly follows the core header, so it has to be read before the seek to the
  // pixels.
  dib::ReadPalette(source, holder.bitmap->palette, shape.paletteEntries, shape.entryBytes, false);
  if (headerOnly) return holder.Release();
  // The result of ReadRows is not looked at: a file cut short still yields a bitmap, with the
  // missing rows left zero.
  if (source.SeekTo(dataOffset)) dib::ReadRows(source, holder.bitmap, shape, Rows::kPlain, false);
  return holder.Release();
}

// The BITMAPINFOHEADER family: 40, 52, 56, 108 and 124 bytes.
TovanicBitmap* LoadWindows(Source& source, uint32_t size, uint32_t dataOffset, bool headerOnly) {
  Header info = dib::ReadHeader(source, size);
  // Ends the load without a message, before any masks are read.
  if (info.bits > 32) throw Refused{};
  int height = 0;
  bool topDown = false;
  SplitHeight(info.height, &height, &topDown);
  // Must come before ShapeOf, which judges the masks, and before ReadPalette, since masks stored
  // after the header stand in front of the colour table.
  dib::ReadMasksAfter(source, &info);
  const Shape shape = dib::ShapeOf(info);

  BitmapHolder holder;
  holder.bitmap = Create(headerOnly, info.width, height, shape);
  TovanicBitmap* bitmap = holder.bitmap;
  dib::ReadPalette(source, bitmap->palette, shape.paletteEntries, shape.entryBytes, false);
  SetResolution(bitmap, info);
  if (headerOnly) return holder.Release();

  // Throws for a compression that does not suit the header; a header-only load has returned before
  // this test.
  const Rows rows = dib::RowsOf(info, shape);
  if (source.SeekTo(dataOffset)) dib::ReadRows(source, bitmap, shape, rows, topDown);
  // Without an alpha channel the fourth byte is filler. It is set even when the seek failed or
  // rows are missing, so those pixels are opaque too.
  if (info.bits == 32 && bitmap->alpha_type == TOVANIC_ALPHA_NONE) dib::FillOpaqueAlpha(bitmap);
  return holder.Release();
}

// OS/2 2.x: a 64-byte header read as its first 40 bytes; palette entries of 4 or 3 bytes.
TovanicBitmap* LoadOs2V2(Source& source, uint32_t dataOffset, bool headerOnly) {
  Header info = dib::ReadHeader(source, kOs2V2HeaderSize);
  int height = 0;
  bool topDown = false;
  SplitHeight(info.height, &height, &topDown);
  if (info.bits == 16) dib::ReadMasksAfter(source, &info);
  const Shape shape = dib::ShapeOf(info);
  const unsigned entries = shape.paletteEntries;

  BitmapHolder holder;
  holder.bitmap = Create(headerOnly, info.width, height, shape);
  TovanicBitmap* bitmap = holder.bitmap;
  SetResolution(bitmap, info);

  // The palette's entry size follows from the room between the headers and the pixels.
  if (entries > 0 && source.SeekTo(kFileHeaderSize + kOs2V2HeaderSize)) {
    // Signed 64-bit arithmetic, so an offset below 78 gives a negative room instead of wrapping.
    // With 256 entries, an offset of 1102 leaves 1024 bytes, 4 per entry; 846 leaves 768, 3 per
    // entry.
    const int64_t room = static_cast<int64_t>(dataOffset) - kOs2V2HeaderSize - kFileHeaderSize;
    const int64_t entrySize = room / static_cast<int64_t>(entries);
    // With any other quotient no table is read and the palette stays as it was created.
    if (entrySize == 4 || entrySize == 3)
      dib::ReadPalette(source, bitmap->palette, entries, static_cast<unsigned>(entrySize), false);
  }
  if (headerOnly) return holder.Release();

  const Rows rows = dib::RowsOf(info, shape);
  // An offset that leaves no room for 14 + 40 header bytes and 3-byte entries is not used; the
  // rows are then read from where the stream stands.
  if (static_cast<int64_t>(dataOffset) > 54 + 3 * static_cast<int64_t>(entries)) {
    if (!source.SeekTo(dataOffset)) return holder.Release();
  }
  dib::ReadRows(source, bitmap, shape, rows, topDown);
  return holder.Release();
}

}  // namespace

bool Validate(TovanicIO* io, void* handle) {
  if (io == nullptr) return false;
  uint8_t magic[2] = {};
  // Takes two bytes from the stream and does not put them back.
  if (io->read_proc(magic, 2, 1, handle) != 1) return false;
  return magic[0] == 'B' && (magic[1] == 'M' || magic[1] == 'A');
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int flags) {
  if (io == nullptr) return nullptr;
  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  try {
    // Made before anything is read, so that the data offset counts from the start of the BMP even
    // when it lies inside a larger stream.
    Source source(io, handle);
    // Zeroed so that the magic test sees defined bytes after a short read.
    uint8_t fileHeader[kFileHeaderSize] = {};
    const bool complete = source.Read(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || (fileHeader[1] != 'M' && fileHeader[1] != 'A')) throw kInvalidMagic;
    const uint32_t dataOffset = Le32(fileHeader + 10);
    uint8_t sizeBytes[4] = {};
    uint32_t size = 0;
    if (complete && source.Read(sizeBytes, 4)) {
      size = Le32(sizeBytes);
      // The loaders read the info header from its first byte, size field included.
      source.SeekBack(4);
    }
    switch (size) {
      case kCoreHeaderSize:
        return LoadOs2V1(source, dataOffset, headerOnly);
      case kInfoHeaderSize:
      case kV2HeaderSize:
      case kV3HeaderSize:
      case kV4HeaderSize:
      case kV5HeaderSize:
        return LoadWindows(source, size, dataOffset, headerOnly);
      case kOs2V2HeaderSize:
        return LoadOs2V2(source, dataOffset, headerOnly);
      // Also reached with size 0, when the stream ended before the size field.
      default:
        TOVANIC_OutputMessageProc(FormatId(), "unknown bmp subtype with id %d",
                                  static_cast<int>(size));
        return nullptr;
    }
  } catch (const char* text) {
    // The holder has already freed the bitmap while the exception left the loader.
    TOVANIC_OutputMessageProc(FormatId(), text);
  } catch (const Refused&) {
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(FormatId(), dib::kAllocationFailed);
  }
  return nullptr;
}

}  // namespace tovanic::bmp
