// TARGA plug-in: colour-mapped, true-colour and grey TGA files, uncompressed or run-length
// encoded, with the TGA 2.0 footer and the postage stamp of the extension area.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/targa/TargaThumbnail.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// InitTARGA stores the id given at registration here. Load and DecodeRle pass it along with their
// messages; until then it is -1.
int s_format_id = -1;

// Load throws these texts as const char* and its handler catches that type, unloads the bitmap and
// reports the text. Anything thrown from a helper must be of that type or std::bad_alloc to be
// caught there.
const char kDibFailed[] =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char kMemoryFailed[] = "Memory allocation failed";
const char kParsingError[] = "Parsing error";

constexpr size_t kHeaderSize = 18;
constexpr size_t kFooterSize = 26;
constexpr size_t kExtensionSize = 495;
// Position of the 32-bit stamp offset inside the extension area. It takes bytes 486 to 489, within
// the 495 bytes read.
constexpr size_t kStampOffsetField = 486;
// The final period and the zero byte belong to the signature. Its 18 bytes fill the footer from
// byte 8 to its end, 8 + 18 = 26.
const uint8_t kSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

enum {
  kLoadTo24 = 1,  // 15-, 16- and 32-bit images become 24-bit bitmaps
  kSaveRle = 2,
};

// Decoded form of the 18 header bytes. It is filled field by field, since padding between the
// members would not match the packed file layout.
struct TgaHeader {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t firstEntry;
  uint16_t mapLength;
  uint8_t mapEntrySize;
  uint16_t xOrigin, yOrigin;
  uint16_t width, height;
  uint8_t depth;
  uint8_t descriptor;
};

using tovanic::byte_order::Le16;
using tovanic::byte_order::Le32;
using tovanic::byte_order::PutLe16;
using tovanic::byte_order::PutLe32;

// The caller must supply kHeaderSize bytes. Two-byte fields such as the width at byte 12 sit at
// fixed offsets and go through Le16, so b needs no alignment.
TgaHeader ParseHeader(const uint8_t* b) {
  TgaHeader h;
  h.idLength = b[0];
  h.colorMapType = b[1];
  h.imageType = b[2];
  h.firstEntry = Le16(b + 3);
  h.mapLength = Le16(b + 5);
  h.mapEntrySize = b[7];
  h.xOrigin = Le16(b + 8);
  h.yOrigin = Le16(b + 10);
  h.width = Le16(b + 12);
  h.height = Le16(b + 14);
  h.depth = b[16];
  h.descriptor = b[17];
  return h;
}

// The item size is 1, so the callback's result is a byte count and a short read gives false. A
// request for nothing succeeds without touching the stream.
bool ReadAll(TovanicIO* io, void* handle, void* buffer, size_t n) {
  if (n == 0) return true;
  return io->read_proc(buffer, 1, static_cast<unsigned>(n), handle) == n;
}

bool WriteAll(TovanicIO* io, void* handle, const void* buffer, size_t n) {
  if (n == 0) return true;
  return io->write_proc(const_cast<void*>(buffer), 1, static_cast<unsigned>(n), handle) == n;
}

// Scales 0..31 to 0..255, rounding down: 31 gives 255 and 16 gives 4080 / 31 = 131. The mask lets
// callers pass a shifted pixel without clearing the higher bits.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v & 0x1F) * 255 / 31); }

// ---- Validate ----------------------------------------------------------------------------

bool Validate(TovanicIO* io, void* handle) {
  // The image may begin anywhere in the stream, so the position is kept and put back after
  // probing. A signature at the end accepts the file at once; without it the header fields must
  // look plausible, as the format has no magic number at its start.
  const int64_t start = io->tell_proc(handle);
  if (io->seek_proc(handle, 0, SEEK_END) != 0) return false;
  const int64_t end = io->tell_proc(handle);
  if (end - start >= static_cast<int64_t>(sizeof(kSignature))) {
    uint8_t tail[sizeof(kSignature)];
    const bool got = io->seek_proc(handle, -static_cast<int64_t>(sizeof(kSignature)), SEEK_END) ==
                         0 &&
                     ReadAll(io, handle, tail, sizeof(tail));
    io->seek_proc(handle, start, SEEK_SET);
    if (got && std::memcmp(tail, kSignature, sizeof(kSignature)) == 0) return true;
  }
  io->seek_proc(handle, start, SEEK_SET);
  uint8_t raw[kHeaderSize];
  const bool got = ReadAll(io, handle, raw, sizeof(raw));
  io->seek_proc(handle, start, SEEK_SET);
  if (!got) return false;
  const TgaHeader h = ParseHeader(raw);
  if (h.colorMapType > 1) return false;
  // This also refuses a colour-mapped file with an empty map, because 0 >= 0 holds.
  if (h.colorMapType == 1 && h.firstEntry >= h.mapLength) return false;
  if (h.mapEntrySize > 32) return false;
  if (h.width == 0 || h.height == 0) return false;
  switch (h.imageType) {
    case 1: case 2: case 3: case 9: case 10: case 11: break;
    default: return false;
  }
  switch (h.depth) {
    case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// ---- Load --------------------------------------------------------------------------------

// Reads the postage stamp of a TGA 2.0 file, when there is one.
void ReadStamp(TovanicIO* io, void* handle, int64_t start, int64_t end, TargaThumbnail* stamp) {
  // Each early return leaves the picture loadable without its stamp. The stream position is
  // changed here, so Load seeks back to start before reading the header.
  if (end - start < static_cast<int64_t>(kFooterSize)) return;
  uint8_t footer[kFooterSize];
  // Offsets in the file count from its first byte, so footerPos does too, and start is added again
  // at each seek.
  const int64_t footerPos = end - start - static_cast<int64_t>(kFooterSize);
  if (io->seek_proc(handle, start + footerPos, SEEK_SET) != 0 ||
      !ReadAll(io, handle, footer, sizeof(footer)))
    return;
  // The footer opens with eight bytes of offsets, of which the first four locate the extension
  // area; the signature follows them.
  if (std::memcmp(footer + 8, kSignature, sizeof(kSignature)) != 0) return;
  const uint32_t extension = Le32(footer);
  if (extension == 0) return;
  uint8_t area[kExtensionSize];
  if (io->seek_proc(handle, start + extension, SEEK_SET) != 0 ||
      !ReadAll(io, handle, area, sizeof(area)))
    return;
  const int64_t stampOffset = Le32(area + kStampOffsetField);
  // Zero means that no stamp is stored. An offset at or beyond the footer cannot point to stamp
  // data.
  if (stampOffset == 0 || stampOffset >= footerPos) return;
  uint8_t size[2];
  if (io->seek_proc(handle, start + stampOffset, SEEK_SET) != 0 || !ReadAll(io, handle, size, 2))
    return;
  stamp->width = size[0];
  stamp->height = size[1];
  // The two size bytes come before the pixels: with the footer at 1000 and the stamp at 900, 1000
  // - 900 - 2 = 98 bytes remain.
  const int64_t available = footerPos - stampOffset - 2;
  if (available <= 0) return;
  // Only the bytes the stamp can use are kept.
  const int64_t needed = static_cast<int64_t>(stamp->width) * stamp->height * 4;
  // The depth is not known yet, so four bytes per pixel is the upper limit. With one-byte sides
  // that is at most 255 * 255 * 4 = 260100 bytes, however large the file is.
  const size_t n = static_cast<size_t>(std::min(available, needed));
  if (n == 0) return;
  try {
    stamp->data.resize(n);
  } catch (const std::bad_alloc&) {
    stamp->data.clear();
    return;
  }
  // A short read keeps what arrived. hasData is set only after the data has been cut to that
  // length, so its size always matches the bytes read.
  const unsigned got = io->read_proc(stamp->data.data(), 1, static_cast<unsigned>(n), handle);
  stamp->data.resize(got);
  stamp->hasData = got > 0;
}

// Pixel conversion from file bytes to bitmap bytes.
struct PixelReader {
  // Size of one stored pixel; it selects the branch in Convert.
  int fileBytes;   // 1, 2, 3 or 4
  // Step between pixels in the bitmap row, used by the callers. It differs from fileBytes when
  // 2-byte or 4-byte pixels are reduced to 3.
  int outBytes;    // 1, 2, 3 or 4
  bool to24;

  void Convert(const uint8_t* in, uint8_t* out) const {
    switch (fileBytes) {
      case 1:
        out[0] = in[0];
        break;
      case 2: {
        const unsigned v = Le16(in);
        if (to24) {
          // The lowest five bits are blue and go first: 0x7C00 becomes 0, 0, 255.
          out[0] = Expand5(v);
          out[1] = Expand5(v >> 5);
          out[2] = Expand5(v >> 10);
        } else {
          // Only the fifteen colour bits are kept, matching the masks Load gives the bitmap:
          // 0xFFFF is stored as 0x7FFF.
          PutLe16(out, v & 0x7FFF);
        }
        break;
      }
      case 3:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        break;
      default:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        // With to24 the output pixel has three bytes. A fourth would spill into the next pixel, or
        // past the pixels of the row at its end.
        if (!to24) out[3] = in[3];
        break;
    }
  }
};

// Buffered reading of run-length data: a cache of about one row's share of the remaining
// bytes (at least one packet header and one pixel), refilled by single reads.
class RleCache {
 public:
  // The size must not be zero, or the first refill would already look like the end of the stream.
  // DecodeRle guarantees this with its lower limit.
  RleCache(TovanicIO* io, void* handle, size_t size) : io_(io), handle_(handle), buffer_(size) {}

  // False at the end of the stream.
  bool Get(uint8_t* out, size_t n) {
    // A pixel may straddle two fills, so the copy goes on across refills. When this returns false,
    // part of out may already have been overwritten, and callers must not use it.
    while (n > 0) {
      if (pos_ == fill_ && !Refill()) return false;
      const size_t take = std::min(n, fill_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, take);
      pos_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

 private:
  bool Refill() {
    pos_ = 0;
    // A partly filled buffer is normal near the end of the file; only a read of zero bytes ends
    // the data. Reading ahead also leaves the stream somewhere past the last decoded packet.
    fill_ = io_->read_proc(buffer_.data(), 1, static_cast<unsigned>(buffer_.size()), handle_);
    return fill_ > 0;
  }

  TovanicIO* io_;
  void* handle_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t fill_ = 0;
};

// Decodes into rows from the bottom; answers the number of rows reached.
int DecodeRle(TovanicIO* io, void* handle, TovanicBitmap* bitmap, const PixelReader& px,
              int64_t dataStart, int64_t end) {
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  // Load refuses a zero height, so the division is valid. With 30000 bytes left and 100 rows the
  // share is 300. A data start beyond the end gives a share of zero or less, which the next line
  // raises to one header and one pixel.
  int64_t share = (end - dataStart) / height;
  share = std::max<int64_t>(share, 1 + px.fileBytes);
  share = std::min<int64_t>(share, 1 << 20);
  RleCache cache(io, handle, static_cast<size_t>(share));

  // Counted in 64 bits because 65535 * 65535 does not fit an int.
  const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  uint64_t done = 0;
  int x = 0, y = 0;
  uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, 0);
  uint8_t value[4];
  // Stores one pixel and moves on, wrapping to the next row at the end of a line, so packets may
  // cross rows. The row pointer is not fetched again after the last row, where y equals height.
  auto put = [&](const uint8_t* filePixel) {
    px.Convert(filePixel, row + static_cast<size_t>(x) * px.outBytes);
    ++done;
    if (++x == width) {
      x = 0;
      if (++y < height) row = TOVANIC_GetScanLineDownTop(bitmap, y);
    }
  };
  while (done < total) {
    uint8_t h;
    if (!cache.Get(&h, 1)) break;  // the file ends early: keep the rows decoded so far
    // The low seven bits hold the count less one and the top bit marks a run: 0x85 is one pixel
    // repeated 6 times, 0x02 is followed by 3 separate pixels.
    const unsigned n = (h & 0x7Fu) + 1;
    // Checked before anything is written, so put never runs past the last row. With 98 of 100
    // pixels done, a packet of 5 is dropped whole.
    if (done + n > total) {
      TOVANIC_OutputMessageProc(s_format_id, "Image data corrupted");
      break;
    }
    if (h & 0x80) {
      if (!cache.Get(value, static_cast<size_t>(px.fileBytes))) break;
      for (unsigned i = 0; i < n; ++i) put(value);
    } else {
      bool ended = false;
      for (unsigned i = 0; i < n; ++i) {
        if (!cache.Get(value, static_cast<size_t>(px.fileBytes))) {
          ended = true;
          break;
        }
        put(value);
      }
      if (ended) break;
    }
  }
  // A row begun but not finished counts as reached: stopping at y = 4, x = 7 answers 5. After a
  // full decode x is 0 and y is the height.
  return std::min(height, y + (x > 0 ? 1 : 0));
}

// Reads rows from the bottom; answers the number of rows reached.
int ReadUncompressed(TovanicIO* io, void* handle, TovanicBitmap* bitmap, const PixelReader& px) {
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  std::vector<uint8_t> line;
  // One-byte pixels need no conversion and are read straight into the bitmap row; the other sizes
  // pass through this buffer.
  if (px.fileBytes != 1) {
    try {
      line.resize(static_cast<size_t>(width) * px.fileBytes);
    } catch (const std::bad_alloc&) {
      throw kMemoryFailed;
    }
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, y);
    if (px.fileBytes == 1) {
      const unsigned got = io->read_proc(row, 1, static_cast<unsigned>(width), handle);
      if (got != static_cast<unsigned>(width)) return got > 0 ? y + 1 : y;
      continue;
    }
    const unsigned got = io->read_proc(line.data(), 1, static_cast<unsigned>(line.size()), handle);
    // An incomplete pixel at the end of a short read is discarded: 10 bytes of 3-byte pixels give
    // 3 pixels.
    const unsigned pixels = got / static_cast<unsigned>(px.fileBytes);
    for (unsigned x = 0; x < pixels; ++x)
      px.Convert(line.data() + static_cast<size_t>(x) * px.fileBytes,
                 row + static_cast<size_t>(x) * px.outBytes);
    if (got != line.size()) return got > 0 ? y + 1 : y;  // the file ends early: the rest stays zero
  }
  return height;
}

// Mirrors the first rows (from the bottom) left to right; the others are still zero.
void MirrorRows(TovanicBitmap* bitmap, int rows) {
  const int width = bitmap->header.biWidth, height = std::min(rows, bitmap->header.biHeight);
  const int bytes = bitmap->header.biBitCount / 8;
  uint8_t tmp[4];
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, y);
    // The two indexes meet in the middle, so the centre pixel of an odd width stays where it is.
    for (int a = 0, b = width - 1; a < b; ++a, --b) {
      std::memcpy(tmp, row + a * bytes, bytes);
      std::memcpy(row + a * bytes, row + b * bytes, bytes);
      std::memcpy(row + b * bytes, tmp, bytes);
    }
  }
}

// Reverses the row order; only the first rows (from the bottom) hold data, so pairs of
// rows that are both still zero are left alone.
void ReverseRows(TovanicBitmap* bitmap, int rows) {
  const int height = bitmap->header.biHeight;
  std::vector<uint8_t> tmp;
  try {
    tmp.resize(bitmap->stride);
  } catch (const std::bad_alloc&) {
    return;
  }
  // With 30 rows read out of 100, 30 swaps move them all to the top and bring zero rows down. With
  // 80 read, every pair is needed, so 50 swaps are made; more would undo the first ones.
  const int pairs = rows <= height / 2 ? rows : height / 2;
  for (int a = 0, b = height - 1; a < pairs; ++a, --b) {
    uint8_t* ra = TOVANIC_GetScanLineDownTop(bitmap, a);
    uint8_t* rb = TOVANIC_GetScanLineDownTop(bitmap, b);
    std::memcpy(tmp.data(), ra, bitmap->stride);
    std::memcpy(ra, rb, bitmap->stride);
    std::memcpy(rb, tmp.data(), bitmap->stride);
  }
}

void ReadColorMap(TovanicIO* io, void* handle, const TgaHeader& h, TovanicBitmap* bitmap) {
  // Rounded up to whole bytes: a 15-bit entry takes 2 bytes, a 24-bit entry 3.
  const size_t entryBytes = (h.mapEntrySize + 7u) / 8u;
  std::vector<uint8_t> map(static_cast<size_t>(h.mapLength) * entryBytes, 0);
  if (!map.empty()) {
    const unsigned got = io->read_proc(map.data(), 1, static_cast<unsigned>(map.size()), handle);
    (void)got;  // a short map leaves its missing entries zero
  }
  if (h.mapEntrySize != 16 && h.mapEntrySize != 24 && h.mapEntrySize != 32) return;
  RGBQUAD* pal = bitmap->palette;
  uint8_t alpha[256];
  // Palette entries that the map does not fill stay opaque, since all 256 alpha values are written
  // back for a 32-bit map.
  std::memset(alpha, 255, sizeof(alpha));
  for (unsigned i = 0; i < h.mapLength; ++i) {
    const unsigned index = h.firstEntry + i;
    // The limit of 255 keeps the index within the 256 places of alpha.
    if (index >= h.mapLength || index > 255) break;
    const uint8_t* e = map.data() + i * entryBytes;
    if (h.mapEntrySize == 16) {
      const unsigned v = Le16(e);
      pal[index].rgbRed = Expand5(v >> 10);
      pal[index].rgbGreen = Expand5(v >> 5);
      pal[index].rgbBlue = Expand5(v);
    } else {
      pal[index].rgbBlue = e[0];
      pal[index].rgbGreen = e[1];
      pal[index].rgbRed = e[2];
      if (h.mapEntrySize == 32) alpha[index] = e[3];
    }
  }
  if (h.mapEntrySize == 32) {
    for (int i = 0; i < 256; ++i) pal[i].rgbReserved = alpha[i];
  }
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  TovanicBitmap* bitmap = nullptr;
  try {
    // The stamp is read first, then the header picks the bitmap format, and palette, thumbnail and
    // pixels follow. Later positions are computed from start rather than from where the previous
    // step stopped.
    const int64_t start = io->tell_proc(handle);
    if (io->seek_proc(handle, 0, SEEK_END) != 0) return nullptr;
    const int64_t end = io->tell_proc(handle);

    TargaThumbnail stamp;
    ReadStamp(io, handle, start, end, &stamp);

    uint8_t raw[kHeaderSize];
    if (io->seek_proc(handle, start, SEEK_SET) != 0 || !ReadAll(io, handle, raw, sizeof(raw)))
      throw kParsingError;
    const TgaHeader h = ParseHeader(raw);
    // The stamp stores only its width and height; its pixels have the depth of the main image.
    stamp.depth = h.depth;
    const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    const bool to24 = (flags & kLoadTo24) != 0;

    // Depth and image type decide the bitmap.
    int bpp = 0;
    // bpp stays 0 for a depth and image type that do not go together, and Load then returns null
    // without a message.
    int fileBytes = 0;
    int alphaType = TOVANIC_ALPHA_NONE;
    unsigned r = 0, g = 0, b = 0;
    switch (h.depth) {
      case 8:
        if (h.imageType == 1 || h.imageType == 3 || h.imageType == 9 || h.imageType == 11) {
          bpp = 8;
          fileBytes = 1;
        }
        break;
      case 15:
      case 16:
        if (h.imageType == 2 || h.imageType == 10) {
          bpp = to24 ? 24 : 16;
          fileBytes = 2;
          if (!to24) {
            r = 0x7C00;
            g = 0x3E0;
            b = 0x1F;
          }
        }
        break;
      case 24:
        if (h.imageType == 2 || h.imageType == 10) {
          bpp = 24;
          fileBytes = 3;
        }
        break;
      case 32:
        if (h.imageType == 2 || h.imageType == 10) {
          bpp = to24 ? 24 : 32;
          fileBytes = 4;
          alphaType = to24 ? TOVANIC_ALPHA_NONE : TOVANIC_ALPHA_STRAIGHT;
        }
        break;
      default:
        break;
    }
    if (bpp == 0) return nullptr;
    // A picture without rows or columns has nothing to decode.
    if (h.width == 0 || h.height == 0) return nullptr;

    bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, alphaType, 0, h.width,
                                  h.height, bpp, r, g, b, 0);
    if (bitmap == nullptr) throw kDibFailed;

    if (io->seek_proc(handle, start + kHeaderSize + h.idLength, SEEK_SET) != 0) throw kParsingError;
    // Computed for true-colour files as well, since a map they carry must be skipped to reach the
    // pixels. 256 entries of 24 bits make 768 bytes.
    const size_t mapBytes =
        h.colorMapType != 0 ? static_cast<size_t>(h.mapLength) * ((h.mapEntrySize + 7u) / 8u) : 0;
    if (bpp == 8 && h.colorMapType != 0) ReadColorMap(io, handle, h, bitmap);

    if (stamp.hasData) {
      TovanicBitmap* thumb = stamp.toTovanicBitmap();
      if (thumb != nullptr) {
        // An 8-bit stamp holds only palette indices, so it takes its colours from the main image.
        // The smaller colour count limits the copy to what both palettes hold.
        if (bpp == 8 && thumb->palette != nullptr) {
          const unsigned n = std::min(bitmap->header.biClrUsed, thumb->header.biClrUsed);
          std::memcpy(thumb->palette, bitmap->palette, n * sizeof(RGBQUAD));
        } else if (to24 && (h.depth == 15 || h.depth == 16 || h.depth == 32)) {
          // The stamp is built at the file's depth and has to follow the main image down to 24
          // bits. The conversion gives a separate bitmap, so the first one is unloaded.
          TovanicBitmap* converted = TOVANIC_ConvertTo24Bits(thumb);
          TOVANIC_Unload(thumb);
          thumb = converted;
        }
        if (thumb != nullptr) TOVANIC_SetThumbnail(bitmap, thumb);
        TOVANIC_Unload(thumb);
      }
    }

    // By now the palette and the thumbnail are in place, so a header-only load delivers them
    // without reading pixels.
    if (headerOnly) return bitmap;

    const int64_t dataStart = start + static_cast<int64_t>(kHeaderSize) + h.idLength +
                              static_cast<int64_t>(mapBytes);
    if (io->seek_proc(handle, dataStart, SEEK_SET) != 0) throw kParsingError;
    const PixelReader px{fileBytes, bpp / 8, to24};
    // Only types 1, 2, 3, 9, 10 and 11 get past the depth switch, so 9 and above means run-length
    // data.
    const int rows = h.imageType >= 9 ? DecodeRle(io, handle, bitmap, px, dataStart, end)
                                      : ReadUncompressed(io, handle, bitmap, px);

    // Rows not reached stay zero, whatever the orientation: only the rows read are moved.
    if (h.descriptor & 0x10) MirrorRows(bitmap, rows);
    // This must come after the mirroring. MirrorRows expects the rows read to be the first ones
    // from the bottom, and a partly read image no longer has them there once reversed.
    if (h.descriptor & 0x20) ReverseRows(bitmap, rows);
    return bitmap;
  } catch (const char* text) {
    // bitmap is declared outside the try block so that the handlers can release it. It is still
    // null when the failure came before its creation.
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, text);
    return nullptr;
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(bitmap);
    TOVANIC_OutputMessageProc(s_format_id, kMemoryFailed);
    return nullptr;
  }
}

// ---- Save --------------------------------------------------------------------------------

// Run-length encoding of one row of width pixels of n bytes each; packets stay in the row.
size_t EncodeRow(const uint8_t* row, int width, int n, uint8_t* out) {
  // Returns the number of bytes written. For one-byte pixels A A A B C the output is 0x82 A, then
  // 0x01 B C: a run of three and a literal packet of two.
  uint8_t* o = out;
  auto same = [&](int a, int b) { return std::memcmp(row + a * n, row + b * n, n) == 0; };
  int i = 0;
  while (i < width) {
    if (i + 1 < width && same(i, i + 1)) {
      // A count is stored less one in seven bits, so a packet ends at 128 pixels and a longer run
      // continues in the next.
      int count = 2;
      while (i + count < width && count < 128 && same(i, i + count)) ++count;
      *o++ = static_cast<uint8_t>(0x80 | (count - 1));
      std::memcpy(o, row + i * n, n);
      o += n;
      i += count;
    } else {
      const int first = i;
      int count = 0;
      // A literal packet stops before two equal pixels so that they can start a run. The test
      // above has already failed for the first pixel, so at least one is taken and count - 1
      // cannot drop below zero.
      while (i < width && count < 128 && !(i + 1 < width && same(i, i + 1))) {
        ++count;
        ++i;
      }
      *o++ = static_cast<uint8_t>(count - 1);
      std::memcpy(o, row + first * n, static_cast<size_t>(count) * n);
      o += static_cast<size_t>(count) * n;
    }
  }
  return static_cast<size_t>(o - out);
}

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int /*page*/, int flags,
          void* /*data*/, double /*quality*/) {
  if (bitmap == nullptr || handle == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr)
    return false;
  const int bpp = bitmap->header.biBitCount;
  const int width = bitmap->header.biWidth, height = bitmap->header.biHeight;
  if (bitmap->image_type != TOVANIC_IT_BITMAP) return false;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // The header holds 16-bit sizes: larger pictures cannot be written.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;

  const bool palette = bpp == 8 && bitmap->palette != nullptr;
  const bool rle = (flags & kSaveRle) != 0;
  // The footer stores the extension offset relative to this point, as ReadStamp expects.
  const int64_t start = io->tell_proc(handle);

  int entrySize = 0;
  if (palette) {
    // Three bytes per entry are enough while each used colour is opaque; a single other alpha
    // value switches the whole map to four.
    entrySize = 24;
    const unsigned used = std::min(bitmap->header.biClrUsed, 256u);
    for (unsigned i = 0; i < used; ++i)
      if (bitmap->palette[i].rgbReserved != 255) entrySize = 32;
  }
  // The descriptor byte stays zero, which makes Load keep the rows in file order. That fits the
  // loop below, which writes them from the bottom.
  uint8_t header[kHeaderSize] = {};
  header[1] = palette ? 1 : 0;
  header[2] = static_cast<uint8_t>(palette ? (rle ? 9 : 1) : (rle ? 10 : 2));
  // The length is 1 << 8 = 256 whatever biClrUsed says, because all 256 entries are written below.
  PutLe16(header + 5, palette ? 1u << bpp : 0);
  header[7] = static_cast<uint8_t>(entrySize);
  PutLe16(header + 12, static_cast<uint32_t>(width));
  PutLe16(header + 14, static_cast<uint32_t>(height));
  header[16] = static_cast<uint8_t>(bpp);
  if (!WriteAll(io, handle, header, sizeof(header))) return false;

  if (palette) {
    const int n = entrySize / 8;
    uint8_t map[256 * 4];
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& e = bitmap->palette[i];
      uint8_t* m = map + i * n;
      m[0] = e.rgbBlue;
      m[1] = e.rgbGreen;
      m[2] = e.rgbRed;
      if (n == 4) m[3] = e.rgbReserved;
    }
    if (!WriteAll(io, handle, map, static_cast<size_t>(256) * n)) return false;
  }

  const int pixelBytes = bpp / 8;
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  std::vector<uint8_t> packed;
  if (rle) {
    try {
      // Room for the worst case, where single pixels alternate with pairs: A B B in one-byte
      // pixels takes 4 bytes instead of 3, one extra for each three pixels. EncodeRow does not
      // check the space itself.
      packed.resize(rowBytes + (static_cast<size_t>(width) + 2) / 3 + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineDownTop(bitmap, y);
    if (rle) {
      const size_t n = EncodeRow(row, width, pixelBytes, packed.data());
      if (!WriteAll(io, handle, packed.data(), n)) return false;
    } else if (!WriteAll(io, handle, row, rowBytes)) {
      return false;
    }
  }

  uint32_t extension = 0;
  TovanicBitmap* thumb = bitmap->thumbnail;
  // A stamp is written only if it has the image's depth, since the file holds no other for it, and
  // its sides fit in one byte each. Otherwise the extension offset stays 0, which ReadStamp takes
  // as no stamp.
  if (thumb != nullptr && thumb->has_pixels && thumb->bits != nullptr &&
      thumb->image_type == TOVANIC_IT_BITMAP && thumb->header.biBitCount == bpp &&
      thumb->header.biWidth > 0 && thumb->header.biHeight > 0 && thumb->header.biWidth <= 255 &&
      thumb->header.biHeight <= 255) {
    // The extension area's offset is stored in the footer: both positions must be known.
    const int64_t here = io->tell_proc(handle);
    const int64_t pos = here - start;
    if (start < 0 || here < 0 || pos < 0 || pos + static_cast<int64_t>(kExtensionSize) > 0xFFFFFFFFll)
      return false;
    extension = static_cast<uint32_t>(pos);
    uint8_t area[kExtensionSize] = {};
    PutLe16(area, kExtensionSize);
    // The stamp follows the extension area directly: an area at 1000 puts it at 1495.
    PutLe32(area + kStampOffsetField, extension + static_cast<uint32_t>(kExtensionSize));
    area[494] = bpp == 32 ? 3 : 0;
    if (!WriteAll(io, handle, area, sizeof(area))) return false;
    const uint8_t size[2] = {static_cast<uint8_t>(thumb->header.biWidth),
                             static_cast<uint8_t>(thumb->header.biHeight)};
    if (!WriteAll(io, handle, size, 2)) return false;
    const size_t thumbRow = (static_cast<size_t>(thumb->header.biWidth) * bpp + 7) / 8;
    // Stamp rows are written from the top, unlike the image rows; toTovanicBitmap reads them back
    // in the same order.
    for (int y = thumb->header.biHeight - 1; y >= 0; --y) {
      if (!WriteAll(io, handle, TOVANIC_GetScanLineDownTop(thumb, y), thumbRow)) return false;
    }
  }

  uint8_t footer[kFooterSize] = {};
  // The footer has to be the last thing written, because Validate and ReadStamp look for it at the
  // end of the stream. Bytes 4 to 7 stay zero.
  PutLe32(footer, extension);
  std::memcpy(footer + 8, kSignature, sizeof(kSignature));
  return WriteAll(io, handle, footer, sizeof(footer));
}

const char* Extension() { return "tga,targa"; }

}  // namespace

// Stores the format id that the messages carry and hooks the functions above into the plug-in
// table.
void InitTARGA(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->save_proc = Save;
  plugin->validate_proc = Validate;
}
