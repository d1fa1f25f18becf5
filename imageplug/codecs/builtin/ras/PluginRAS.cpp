// Sun raster reader (format "ras"): 1-, 8-, 24- and 32-bit images, standard, RGB-ordered or
// byte-encoded (run-length), with or without a colour map.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/LoadFailure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/Plugin.h"

namespace {

// Stays -1 until InitRAS stores the assigned number; Load's catch handler reports failures under
// it.
int s_format_id = -1;

const char* const kDibAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";

constexpr uint8_t kRasMagic[4] = {0x59, 0xA6, 0x6A, 0x95};
// Bounds a row at 65535 * 4 = 262140 bytes, so the row sizes and the narrowing casts in Load and
// RasByteSource::Read cannot overflow.
constexpr uint32_t kMaxSide = 65535;

// Only kTypeByteEncoded and kTypeRgb change how pixels are read; every other value below
// kTypeFirstUnsupported takes the plain path.
enum RasType : uint32_t {
  kTypeOld = 0,
  kTypeStandard = 1,
  kTypeByteEncoded = 2,
  kTypeRgb = 3,
  kTypeFirstUnsupported = 6,
};

enum RasMapType : uint32_t {
  kMapNone = 0,
  kMapEqualRgb = 1,
  kMapRaw = 2,
};

using tovanic::byte_order::Be32;

// The row byte stream: read directly, or through the byte-encoded run-length code whose
// pending run carries from one row into the next. Bytes past the end of the stream read as
// zero; ended() tells when that happened.
class RasByteSource {
 public:
  RasByteSource(TovanicIO* io, void* handle, bool run_length)
      : io_(io), handle_(handle), run_length_(run_length) {}

  bool ended() const { return ended_; }

  // Fills n bytes; the bytes the stream could not give are zero.
  void Read(uint8_t* out, size_t n) {
    if (!run_length_) {
      size_t got = 0;
      // Once the end has been met the stream is not asked again, and the whole request is
      // zero-filled below.
      if (!ended_ && n != 0) got = io_->read_proc(out, 1, static_cast<unsigned>(n), handle_);
      if (got < n) {
        ended_ = true;
        memset(out + got, 0, n - got);
      }
      return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = NextDecoded();
  }

  // Goes through Read rather than seeking, because in a byte-encoded stream a skipped byte may be
  // part of a run and has to be decoded to keep the run state right.
  void Skip(size_t n) {
    uint8_t scrap[256];
    while (n > 0) {
      const size_t part = n < sizeof(scrap) ? n : sizeof(scrap);
      Read(scrap, part);
      n -= part;
    }
  }

 private:
  // The encoded stream is read ahead in blocks: nothing follows the pixels.
  bool RawByte(uint8_t* value) {
    // Refills only when the block is used up. If the two indexes are still equal afterwards, the
    // read gave nothing and the stream has ended.
    if (next_ == buffered_ && !ended_) {
      buffered_ = io_->read_proc(buffer_, 1, sizeof(buffer_), handle_);
      next_ = 0;
    }
    if (next_ == buffered_) {
      ended_ = true;
      *value = 0;
      return false;
    }
    *value = buffer_[next_++];
    return true;
  }

  // Yields one decoded byte per call. 0x80 is the escape: 80 03 41 gives 41 four times (one
  // returned at once, three left in remaining_), 80 00 gives a literal 80, and any other byte
  // stands for itself.
  uint8_t NextDecoded() {
    if (remaining_ > 0) {
      --remaining_;
      return value_;
    }
    uint8_t byte = 0;
    if (!RawByte(&byte)) return 0;
    if (byte != 0x80) return byte;
    uint8_t count = 0;
    if (!RawByte(&count)) return 0;
    if (count == 0) return 0x80;
    // At the end of the stream RawByte has set value_ to zero and remaining_ is still 0, so a
    // truncated run leaves nothing pending.
    if (!RawByte(&value_)) return 0;
    remaining_ = count;  // count + 1 copies, this one included
    return value_;
  }

  TovanicIO* io_;
  void* handle_;
  bool run_length_;
  bool ended_ = false;
  uint8_t value_ = 0;
  unsigned remaining_ = 0;
  uint8_t buffer_[4096];
  unsigned buffered_ = 0;
  unsigned next_ = 0;
};

// Reads and drops n bytes of the stream (a colour map that is not used).
void SkipStream(TovanicIO* io, void* handle, uint32_t n) {
  uint8_t scrap[1024];
  while (n > 0) {
    const unsigned part = n < sizeof(scrap) ? n : static_cast<unsigned>(sizeof(scrap));
    const unsigned got = io->read_proc(scrap, 1, part, handle);
    if (got != part) return;
    n -= part;
  }
}

// Runs before ReadPixels on the same stream, so a map that is present but not used still has to be
// consumed for the pixels to start at the right byte.
void ReadColourMap(TovanicIO* io, void* handle, TovanicBitmap* bitmap, uint32_t depth,
                   uint32_t map_type, uint32_t map_length) {
  RGBQUAD* palette = TOVANIC_GetPalette(bitmap);
  switch (map_type) {
    case kMapNone:
      if (depth == 1) {
        // Monochrome rasters draw set bits in black.
        palette[0] = RGBQUAD{255, 255, 255, palette[0].rgbReserved};
        palette[1] = RGBQUAD{0, 0, 0, palette[1].rgbReserved};
      } else if (depth == 8) {
        for (unsigned i = 0; i < 256; ++i) {
          const uint8_t v = static_cast<uint8_t>(i);
          palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
        }
      }
      break;
    case kMapEqualRgb:
      if (depth == 1 || depth == 8) {
        const uint32_t entries = 1u << depth;
        // Keeps both the map buffer and the palette in bounds: at most 6 bytes for depth 1 and 768
        // for depth 8.
        if (map_length > 3 * entries) throw "Invalid palette";
        const uint32_t n = map_length / 3;
        uint8_t map[3 * 256] = {};
        const unsigned got = n == 0 ? 0 : io->read_proc(map, 1, 3 * n, handle);
        (void)got;  // a short map leaves zeros; the pixel data then reads as zero too
        // The map is planar, all reds, then greens, then blues. With n = 2, entry 1 takes its
        // colours from map[1], map[3] and map[5].
        for (uint32_t i = 0; i < n; ++i) {
          palette[i].rgbRed = map[i];
          palette[i].rgbGreen = map[n + i];
          palette[i].rgbBlue = map[2 * n + i];
        }
      } else {
        SkipStream(io, handle, map_length);
      }
      break;
    case kMapRaw:
      SkipStream(io, handle, map_length);
      break;
    default:
      break;
  }
}

// Fills the bitmap from the top row down and stops once the source has ended; later rows keep what
// they held when the bitmap was created.
void ReadPixels(TovanicIO* io, void* handle, TovanicBitmap* bitmap, uint32_t width, uint32_t height,
                uint32_t depth, uint32_t type) {
  RasByteSource source(io, handle, type == kTypeByteEncoded);
  const size_t row_bytes =
      depth == 1 ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * (depth / 8);
  // File rows take an even number of bytes: 5 pixels at depth 24 make 15 bytes plus one of
  // padding.
  const bool padded = (row_bytes & 1) != 0;
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t y = 0; y < height && !source.ended(); ++y) {
    uint8_t* line = TOVANIC_GetScanLineTopDown(bitmap, static_cast<int>(y));
    if (depth == 1 || depth == 8) {
      // These depths have the same packing in the file and in the bitmap, so the row needs no
      // intermediate buffer.
      source.Read(line, row_bytes);
    } else {
      source.Read(row.data(), row_bytes);
      const uint8_t* p = row.data();
      if (depth == 24) {
        for (uint32_t x = 0; x < width; ++x, p += 3, line += 3) {
          // The bitmap holds blue first. kTypeRgb rows store red first and are swapped; the other
          // types already match.
          if (type == kTypeRgb) {
            line[0] = p[2];
            line[1] = p[1];
            line[2] = p[0];
          } else {
            line[0] = p[0];
            line[1] = p[1];
            line[2] = p[2];
          }
        }
      } else {
        for (uint32_t x = 0; x < width; ++x, p += 4, line += 4) {
          // The extra byte comes first in the file but last in the bitmap: a kTypeRgb pixel 00 10
          // 20 30 is stored as 30 20 10 00.
          line[3] = p[0];
          if (type == kTypeRgb) {
            line[0] = p[3];
            line[1] = p[2];
            line[2] = p[1];
          } else {
            line[0] = p[1];
            line[1] = p[2];
            line[2] = p[3];
          }
        }
      }
    }
    if (padded) source.Skip(1);
  }
}

const char* Extension() { return "ras"; }

// Leaves the stream four bytes further on, while Load expects to start at the magic number.
bool Validate(TovanicIO* io, void* handle) {
  uint8_t magic[4] = {0, 0, 0, 0};
  if (io->read_proc(magic, 1, 4, handle) != 4) return false;
  return memcmp(magic, kRasMagic, 4) == 0;
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int /*page*/, int flags, void* /*data*/,
                    void* /*options*/) {
  if (handle == nullptr) return nullptr;
  // Declared outside the try so that the handler can pass on a bitmap created before the failure,
  // or null.
  TovanicBitmap* bitmap = nullptr;
  try {
    uint8_t raw[32];
    if (io->read_proc(raw, 1, sizeof(raw), handle) != sizeof(raw) || memcmp(raw, kRasMagic, 4) != 0)
      throw "Invalid magic number";
    // Header fields are big-endian 32-bit words. The one at offset 16 is not used, as row sizes
    // are computed from width and depth.
    const uint32_t width = Be32(raw + 4);
    const uint32_t height = Be32(raw + 8);
    const uint32_t depth = Be32(raw + 12);
    const uint32_t type = Be32(raw + 20);
    const uint32_t map_type = Be32(raw + 24);
    const uint32_t map_length = Be32(raw + 28);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) throw kDibAllocationFailed;
    if (width > kMaxSide || height > kMaxSide) throw kDibAllocationFailed;

    const bool header_only = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
    bitmap = TOVANIC_CreateBitmap(header_only ? 1 : 0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0,
                                  static_cast<int>(width), static_cast<int>(height),
                                  static_cast<int>(depth), 0, 0, 0, 0);
    if (bitmap == nullptr) throw kDibAllocationFailed;
    if (type >= kTypeFirstUnsupported) throw "Unsupported format";

    ReadColourMap(io, handle, bitmap, depth, map_type, map_length);
    // Returns after the colour map, so a header-only load still has its palette filled but reads
    // no pixels.
    if (header_only) return bitmap;
    ReadPixels(io, handle, bitmap, width, height, depth, type);
    return bitmap;
  } catch (...) {
    tovanic::ReportLoadFailure(s_format_id, bitmap, "Memory allocation failed");
  }
  return nullptr;
}

}  // namespace

void InitRAS(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
