// Reading BMP files: OS/2 1.x and 2.x headers, the BITMAPINFOHEADER family up to V5,
// 1 to 32 bits per pixel, RLE8, RLE4 and bit fields.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/bmp/BmpCodec.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"

namespace tovanic::bmp {
namespace {

const char* const kAllocationFailed =
    "DIB allocation failed, maybe caused by an invalid image size or by a lack of memory";
const char* const kInvalidMagic = "Invalid magic number";
const char* const kUnsupportedFormat = "Unsupported format";
const char* const kUnsupportedCompression = "Unsupported compression type";
const char* const kRle4Error = "Error encountered while decoding RLE4 BMP data";
const char* const kRle8Error = "Error encountered while decoding RLE8 BMP data";
const char* const kParsingError = "Parsing error";

// Unsupported bit counts end the load without a message.
struct Refused {};

using tovanic::byte_order::Le16;
using tovanic::byte_order::Le32;

// The stream, with offsets counted from the start of the file header.
class Source {
 public:
  Source(TovanicIO* io, void* handle) : io_(io), handle_(handle), base_(io->tell_proc(handle)) {}

  bool Read(void* buffer, size_t bytes) {
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX) return false;
    return io_->read_proc(buffer, static_cast<unsigned>(bytes), 1, handle_) == 1;
  }
  // Whole items of size bytes read, at most count.
  size_t ReadItems(void* buffer, unsigned size, unsigned count) {
    return count == 0 ? 0 : io_->read_proc(buffer, size, count, handle_);
  }
  bool Skip(size_t bytes) {
    uint8_t scratch[256];
    while (bytes > 0) {
      const size_t n = std::min(bytes, sizeof scratch);
      if (!Read(scratch, n)) return false;
      bytes -= n;
    }
    return true;
  }
  bool SeekTo(int64_t offset) {
    if (offset < 0) return false;
    return io_->seek_proc(handle_, base_ + offset, SEEK_SET) == 0;
  }
  bool SeekBack(int64_t bytes) { return io_->seek_proc(handle_, -bytes, SEEK_CUR) == 0; }
  int64_t Position() { return io_->tell_proc(handle_) - base_; }

 private:
  TovanicIO* io_;
  void* handle_;
  int64_t base_;
};

// Owns the bitmap being built until it is handed out.
struct BitmapHolder {
  TovanicBitmap* bitmap = nullptr;
  ~BitmapHolder() { TOVANIC_Unload(bitmap); }
  TovanicBitmap* Release() {
    TovanicBitmap* b = bitmap;
    bitmap = nullptr;
    return b;
  }
};

TovanicBitmap* Create(bool headerOnly, int width, int height, int bpp, uint32_t red = 0,
                      uint32_t green = 0, uint32_t blue = 0, uint32_t alpha = 0,
                      int alphaType = TOVANIC_ALPHA_NONE) {
  if (width <= 0 || height <= 0) throw kAllocationFailed;
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(headerOnly ? 1 : 0, TOVANIC_IT_BITMAP, alphaType,
                                               0, width, height, bpp, red, green, blue, alpha);
  if (bitmap == nullptr) throw kAllocationFailed;
  return bitmap;
}

// Reads count palette entries of entrySize (3 or 4) bytes; a short file keeps the rest.
void ReadPalette(Source& source, TovanicBitmap* bitmap, unsigned count, unsigned entrySize) {
  if (bitmap->palette == nullptr || count == 0) return;
  uint8_t buffer[256 * 4];
  count = std::min(count, 256u);
  const size_t got = source.ReadItems(buffer, entrySize, count);
  for (size_t i = 0; i < got; ++i) {
    const uint8_t* e = buffer + i * entrySize;
    bitmap->palette[i] = RGBQUAD{e[0], e[1], e[2], 255};
  }
}

// Palette entries a header describes: colours used, 0 meaning all, bounded by the depth.
unsigned PaletteEntries(uint32_t coloursUsed, int bits) {
  if (bits < 1 || bits > 8) return 0;
  const unsigned all = 1u << bits;
  return coloursUsed == 0 ? all : static_cast<unsigned>(std::min<uint64_t>(coloursUsed, all));
}

// Storage row of the file's line-th row (file rows run bottom up unless top-down).
uint8_t* StorageRow(TovanicBitmap* bitmap, int64_t line, bool topDown) {
  const int64_t height = bitmap->header.biHeight;
  const int64_t row = topDown ? height - 1 - line : line;
  return bitmap->bits + row * static_cast<int64_t>(bitmap->stride);
}

uint64_t FileRowBytes(int bits, int width) {
  return (static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 31) / 32 * 4;
}

// Reads uncompressed rows until one cannot be read whole; each read row goes through fix.
template <typename Fix>
void ReadRows(Source& source, TovanicBitmap* bitmap, int bits, bool topDown, Fix fix) {
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;
  const uint64_t fileRow = FileRowBytes(bits, width);
  if (fileRow > UINT32_MAX) return;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(fileRow, bitmap->stride));
  for (int line = 0; line < height; ++line) {
    uint8_t* row = StorageRow(bitmap, line, topDown);
    if (!source.Read(row, take)) {
      memset(row, 0, bitmap->stride);  // a row cut short stays black
      return;
    }
    fix(row);
    if (fileRow > take && !source.Skip(static_cast<size_t>(fileRow - take))) return;
  }
}

void ReadPlainRows(Source& source, TovanicBitmap* bitmap, int bits, bool topDown) {
  ReadRows(source, bitmap, bits, topDown, [](uint8_t*) {});
}

// A 32-bit bitmap whose fourth byte is no alpha: 255 in every pixel, rows read or not.
void FillOpaqueAlpha(TovanicBitmap* bitmap) {
  const int64_t width = bitmap->header.biWidth;
  const int64_t height = bitmap->header.biHeight;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->bits + y * static_cast<int64_t>(bitmap->stride);
    for (int64_t x = 0; x < width; ++x) row[x * 4 + 3] = 255;
  }
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct MaskChannel {
  uint32_t mask = 0;
  unsigned shift = 0;
  uint32_t max = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  uint8_t Get(uint32_t pixel) const {
    if (mask == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// 32-bit bit-field rows: every pixel's bytes are placed into blue, green, red and alpha.
void ReadBitField32Rows(Source& source, TovanicBitmap* bitmap, bool topDown, uint32_t red,
                        uint32_t green, uint32_t blue, uint32_t alpha) {
  const int width = bitmap->header.biWidth;
  const MaskChannel r(red), g(green), b(blue), a(alpha);
  ReadRows(source, bitmap, 32, topDown, [&](uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + x * 4;
      const uint32_t v = Le32(p);
      p[0] = b.Get(v);
      p[1] = g.Get(v);
      p[2] = r.Get(v);
      p[3] = a.Get(v);
    }
  });
}

// 16-bit 4-4-4 rows expanded into a 24-bit bitmap.
void ReadRows444(Source& source, TovanicBitmap* bitmap, bool topDown) {
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;
  const uint64_t fileRow = FileRowBytes(16, width);
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(fileRow));
  } catch (const std::bad_alloc&) {
    throw kAllocationFailed;
  }
  for (int line = 0; line < height; ++line) {
    if (!source.Read(buffer.data(), buffer.size())) return;
    uint8_t* row = StorageRow(bitmap, line, topDown);
    for (int x = 0; x < width; ++x) {
      const uint8_t lo = buffer[x * 2], hi = buffer[x * 2 + 1];
      row[x * 3 + 0] = static_cast<uint8_t>((lo & 0x0F) * 17);
      row[x * 3 + 1] = static_cast<uint8_t>((lo >> 4) * 17);
      row[x * 3 + 2] = static_cast<uint8_t>((hi & 0x0F) * 17);
    }
  }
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
        x += delta[0];
        line += delta[1];
        break;
      }
      default: {
        if (line >= height) return;
        const int64_t n = pair[1];
        const size_t bytes = static_cast<size_t>(n + (n & 1));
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
    if (p >= total) return;
    if (!source.Read(pair, 2)) throw kRle4Error;
    if (pair[0] != 0) {
      const int64_t n = std::min<int64_t>(pair[0], total - p);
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
        if ((bytes & 1) && !source.Skip(1)) throw kRle4Error;
        for (int64_t i = 0; i < n && p + i < total; ++i)
          put(p + i, (i & 1) ? (literal[i >> 1] & 0x0F) : (literal[i >> 1] >> 4));
        x += n;
        break;
      }
    }
  }
}

enum class MaskKind { k555, k565, k444, kOther };

MaskKind Classify16(uint32_t red, uint32_t green, uint32_t blue) {
  if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) return MaskKind::k555;
  if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) return MaskKind::k565;
  if (red == 0xF00 && green == 0xF0 && blue == 0xF) return MaskKind::k444;
  return MaskKind::kOther;
}

// OS/2 1.x: a 12-byte core header and 3-byte palette entries.
TovanicBitmap* LoadOs2V1(Source& source, uint32_t dataOffset, bool headerOnly) {
  uint8_t h[kOs2V1HeaderSize];
  if (!source.Read(h, sizeof h)) throw kParsingError;
  const int width = Le16(h + 4), height = Le16(h + 6), bits = Le16(h + 10);
  if (bits < 1 || bits > 32) throw Refused{};
  BitmapHolder holder;
  if (bits == 1 || bits == 4 || bits == 8) {
    holder.bitmap = Create(headerOnly, width, height, bits);
    ReadPalette(source, holder.bitmap, 1u << bits, 3);
  } else if (bits == 16) {
    holder.bitmap = Create(headerOnly, width, height, 16, 0x7C00, 0x3E0, 0x1F);
  } else if (bits == 24 || bits == 32) {
    holder.bitmap = Create(headerOnly, width, height, bits);
  } else {
    throw Refused{};
  }
  if (headerOnly) return holder.Release();
  if (source.SeekTo(dataOffset)) ReadPlainRows(source, holder.bitmap, bits, false);
  return holder.Release();
}

struct InfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  int bits;
  uint32_t compression;
  int32_t xResolution;
  int32_t yResolution;
  uint32_t coloursUsed;
};

InfoHeader ParseInfo(const uint8_t* h, uint32_t size) {
  InfoHeader info;
  info.size = size;
  info.width = static_cast<int32_t>(Le32(h + 4));
  info.height = static_cast<int32_t>(Le32(h + 8));
  info.bits = Le16(h + 14);
  info.compression = Le32(h + 16);
  info.xResolution = static_cast<int32_t>(Le32(h + 24));
  info.yResolution = static_cast<int32_t>(Le32(h + 28));
  info.coloursUsed = Le32(h + 32);
  return info;
}

// Absolute height and row order of a header height.
void SplitHeight(int32_t height, int* rows, bool* topDown) {
  if (height == INT32_MIN) throw kAllocationFailed;
  *topDown = height < 0;
  *rows = height < 0 ? -height : height;
}

void SetResolution(TovanicBitmap* bitmap, const InfoHeader& info) {
  bitmap->header.biXPelsPerMeter = info.xResolution;
  bitmap->header.biYPelsPerMeter = info.yResolution;
}

// The BITMAPINFOHEADER family: 40, 52, 56, 108 and 124 bytes.
TovanicBitmap* LoadWindows(Source& source, uint32_t size, uint32_t dataOffset, bool headerOnly) {
  uint8_t h[kV5HeaderSize] = {};
  if (!source.Read(h, size)) throw kParsingError;
  const InfoHeader info = ParseInfo(h, size);
  if (info.bits > 32) throw Refused{};
  int height = 0;
  bool topDown = false;
  SplitHeight(info.height, &height, &topDown);
  const int width = info.width;

  // Masks: from the 12 bytes after a 40-byte header, or from the header itself.
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  const bool bitFields = info.compression == kBitFields;
  if (bitFields) {
    if (size == kInfoHeaderSize) {
      uint8_t m[12] = {};
      if (!source.Read(m, sizeof m)) throw kParsingError;
      red = Le32(m);
      green = Le32(m + 4);
      blue = Le32(m + 8);
    } else {
      red = Le32(h + 40);
      green = Le32(h + 44);
      blue = Le32(h + 48);
      alpha = size >= kV3HeaderSize ? Le32(h + 52) : 0;
    }
  }

  BitmapHolder holder;
  const int bits = info.bits;
  enum class Pixels { kPlain, kBitField32, k444 } pixels = Pixels::kPlain;
  switch (bits) {
    case 1:
    case 4:
    case 8:
      holder.bitmap = Create(headerOnly, width, height, bits);
      ReadPalette(source, holder.bitmap, PaletteEntries(info.coloursUsed, bits), 4);
      break;
    case 16: {
      if (!bitFields) {
        red = 0x7C00;
        green = 0x3E0;
        blue = 0x1F;
      }
      switch (Classify16(red, green, blue)) {
        case MaskKind::k555:
        case MaskKind::k565:
          holder.bitmap = Create(headerOnly, width, height, 16, red, green, blue);
          break;
        case MaskKind::k444:
          holder.bitmap = Create(headerOnly, width, height, 24);
          pixels = Pixels::k444;
          break;
        case MaskKind::kOther:
          throw kUnsupportedFormat;
      }
      break;
    }
    case 24:
    case 32: {
      if (bitFields && size == kV2HeaderSize) alpha = 0xFF000000;
      if (!bitFields) alpha = 0;
      const int alphaType = alpha != 0 ? TOVANIC_ALPHA_STRAIGHT : TOVANIC_ALPHA_NONE;
      if (bits == 32 && bitFields) {
        // Pixels are stored blue, green, red, alpha after reading.
        holder.bitmap = Create(headerOnly, width, height, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                               alpha != 0 ? 0xFF000000 : 0, alphaType);
        pixels = Pixels::kBitField32;
      } else {
        holder.bitmap = Create(headerOnly, width, height, bits, 0, 0, 0, 0, alphaType);
      }
      break;
    }
    default:
      throw Refused{};
  }
  TovanicBitmap* bitmap = holder.bitmap;
  SetResolution(bitmap, info);
  if (headerOnly) return holder.Release();

  if (info.compression > kBitFields) throw kUnsupportedCompression;
  if ((info.compression == kRle8 && bits != 8) || (info.compression == kRle4 && bits != 4))
    throw kUnsupportedCompression;
  if (source.SeekTo(dataOffset)) {
    if (info.compression == kRle8) {
      DecodeRle8(source, bitmap, topDown);
    } else if (info.compression == kRle4) {
      DecodeRle4(source, bitmap);
    } else {
      switch (pixels) {
        case Pixels::kPlain:
          ReadPlainRows(source, bitmap, bits, topDown);
          break;
        case Pixels::kBitField32:
          ReadBitField32Rows(source, bitmap, topDown, red, green, blue, alpha);
          break;
        case Pixels::k444:
          ReadRows444(source, bitmap, topDown);
          break;
      }
    }
  }
  if (bits == 32 && bitmap->alpha_type == TOVANIC_ALPHA_NONE) FillOpaqueAlpha(bitmap);
  return holder.Release();
}

// OS/2 2.x: a 64-byte header read as its first 40 bytes; palette entries of 4 or 3 bytes.
TovanicBitmap* LoadOs2V2(Source& source, uint32_t dataOffset, bool headerOnly) {
  uint8_t h[kOs2V2HeaderSize];
  if (!source.Read(h, sizeof h)) throw kParsingError;
  const InfoHeader info = ParseInfo(h, kOs2V2HeaderSize);
  const int bits = info.bits;
  int height = 0;
  bool topDown = false;
  SplitHeight(info.height, &height, &topDown);
  const int width = info.width;
  const unsigned entries = PaletteEntries(info.coloursUsed, bits);

  BitmapHolder holder;
  uint32_t red = 0x7C00, green = 0x3E0, blue = 0x1F;
  bool expand444 = false;
  switch (bits) {
    case 1:
    case 4:
    case 8:
      holder.bitmap = Create(headerOnly, width, height, bits);
      break;
    case 16:
      if (info.compression == kBitFields) {
        uint8_t m[12] = {};
        if (!source.Read(m, sizeof m)) throw kParsingError;
        red = Le32(m);
        green = Le32(m + 4);
        blue = Le32(m + 8);
      }
      switch (Classify16(red, green, blue)) {
        case MaskKind::k555:
        case MaskKind::k565:
          holder.bitmap = Create(headerOnly, width, height, 16, red, green, blue);
          break;
        case MaskKind::k444:
          holder.bitmap = Create(headerOnly, width, height, 24);
          expand444 = true;
          break;
        case MaskKind::kOther:
          throw kUnsupportedFormat;
      }
      break;
    case 24:
    case 32:
      holder.bitmap = Create(headerOnly, width, height, bits);
      break;
    default:
      throw Refused{};
  }
  TovanicBitmap* bitmap = holder.bitmap;
  SetResolution(bitmap, info);

  // The palette's entry size follows from the room between the headers and the pixels.
  if (entries > 0 && source.SeekTo(kFileHeaderSize + kOs2V2HeaderSize)) {
    const int64_t room = static_cast<int64_t>(dataOffset) - kOs2V2HeaderSize - kFileHeaderSize;
    const int64_t entrySize = room / static_cast<int64_t>(entries);
    if (entrySize == 4 || entrySize == 3)
      ReadPalette(source, bitmap, entries, static_cast<unsigned>(entrySize));
  }
  if (headerOnly) return holder.Release();

  if (bits <= 8 && info.compression != kRgb && info.compression != kRle8 &&
      info.compression != kRle4)
    throw kUnsupportedCompression;
  if ((info.compression == kRle8 && bits != 8) || (info.compression == kRle4 && bits != 4)) {
    if (bits <= 8) throw kUnsupportedCompression;
  }
  if (static_cast<int64_t>(dataOffset) > 54 + 3 * static_cast<int64_t>(entries)) {
    if (!source.SeekTo(dataOffset)) return holder.Release();
  }
  if (bits <= 8 && info.compression == kRle8) {
    DecodeRle8(source, bitmap, topDown);
  } else if (bits <= 8 && info.compression == kRle4) {
    DecodeRle4(source, bitmap);
  } else if (expand444) {
    ReadRows444(source, bitmap, topDown);
  } else {
    ReadPlainRows(source, bitmap, bits, topDown);
  }
  return holder.Release();
}

}  // namespace

bool Validate(TovanicIO* io, void* handle) {
  if (io == nullptr) return false;
  uint8_t magic[2] = {};
  if (io->read_proc(magic, 2, 1, handle) != 1) return false;
  return magic[0] == 'B' && (magic[1] == 'M' || magic[1] == 'A');
}

TovanicBitmap* Load(TovanicIO* io, void* handle, int flags) {
  if (io == nullptr) return nullptr;
  const bool headerOnly = (flags & TOVANIC_LOAD_HEADER_ONLY) != 0;
  try {
    Source source(io, handle);
    uint8_t fileHeader[kFileHeaderSize] = {};
    const bool complete = source.Read(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || (fileHeader[1] != 'M' && fileHeader[1] != 'A')) throw kInvalidMagic;
    const uint32_t dataOffset = Le32(fileHeader + 10);
    uint8_t sizeBytes[4] = {};
    uint32_t size = 0;
    if (complete && source.Read(sizeBytes, 4)) {
      size = Le32(sizeBytes);
      source.SeekBack(4);
    }
    switch (size) {
      case kOs2V1HeaderSize:
        return LoadOs2V1(source, dataOffset, headerOnly);
      case kInfoHeaderSize:
      case kV2HeaderSize:
      case kV3HeaderSize:
      case kV4HeaderSize:
      case kV5HeaderSize:
        return LoadWindows(source, size, dataOffset, headerOnly);
      case kOs2V2HeaderSize:
        return LoadOs2V2(source, dataOffset, headerOnly);
      default:
        TOVANIC_OutputMessageProc(FormatId(), "unknown bmp subtype with id %d",
                                  static_cast<int>(size));
        return nullptr;
    }
  } catch (const char* text) {
    TOVANIC_OutputMessageProc(FormatId(), text);
  } catch (const Refused&) {
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(FormatId(), kAllocationFailed);
  }
  return nullptr;
}

}  // namespace tovanic::bmp
