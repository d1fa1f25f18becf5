// Writing BMP files: 1 to 32 bits per pixel, RLE8 on request, 32 bits with a V5 header
// carrying an alpha channel.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/codecs/builtin/ByteOrder.h"
#include "imageplug/codecs/builtin/bmp/BmpCodec.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"

namespace tovanic::bmp {
namespace {

using tovanic::byte_order::PutLe16;
using tovanic::byte_order::PutLe32;

// Save checks the bitmap, works out the sizes and then writes file header, info header, masks,
// palette and rows in one forward pass through Sink. Nothing is patched afterwards, so the offset
// and data size must be final before the first write; that is why RLE8 rows are packed in memory
// first. Rows go out bottom row first, matching the positive height in the header. A failed write
// ends the save with false and leaves what was already written in the stream.
class Sink {
 public:
  Sink(TovanicIO* io, void* handle) : io_(io), handle_(handle) {}
  bool Write(const void* data, size_t bytes) {
    // An fwrite-like procedure reports 0 items for an empty item, which would look like a failure
    // below.
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX) return false;
    // The data goes out as a single item, so the result is 1 or a failure, never a partial count.
    return io_->write_proc(const_cast<void*>(data), static_cast<unsigned>(bytes), 1, handle_) == 1;
  }

 private:
  TovanicIO* io_;
  void* handle_;
};

// RLE8 of one row: runs of 4 to 255 equal bytes, literals gathered in between, each row
// closed by 0, 0.
void EncodeRle8Row(const uint8_t* row, size_t width, std::vector<uint8_t>* out) {
  std::vector<uint8_t> pending;
  auto flush = [&]() {
    // Literals are stored as 0, count, bytes, but counts 0 to 2 after a zero are markers (end of
    // row, end of bitmap, delta). One or two literals are therefore written as runs of length 1.
    if (pending.size() >= 3) {
      out->push_back(0);
      out->push_back(static_cast<uint8_t>(pending.size()));
      out->insert(out->end(), pending.begin(), pending.end());
      // Literal blocks are padded to an even length: 5, 6, 7 becomes 0, 3, 5, 6, 7, 0.
      if (pending.size() & 1) out->push_back(0);
    } else {
      for (uint8_t b : pending) {
        out->push_back(1);
        out->push_back(b);
      }
    }
    pending.clear();
  };
  size_t i = 0;
  while (i < width) {
    size_t run = 1;
    while (i + run < width && run < 255 && row[i + run] == row[i]) ++run;
    // Shorter runs join the literals one byte at a time. The row 9, 9, 9, 9, 5 becomes 4, 9, then
    // 1, 5, then 0, 0.
    if (run >= 4) {
      flush();
      out->push_back(static_cast<uint8_t>(run));
      out->push_back(row[i]);
      i += run;
      continue;
    }
    pending.push_back(row[i]);
    ++i;
    // Keeps the count within one byte; being even, a full block needs no padding.
    if (pending.size() == 254) flush();
  }
  flush();
  out->push_back(0);
  out->push_back(0);
}

}  // namespace

bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int flags) {
  if (io == nullptr || bitmap == nullptr || handle == nullptr) return false;
  if (!bitmap->has_pixels || bitmap->bits == nullptr) return false;
  const int bits = static_cast<int16_t>(bitmap->header.biBitCount);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return false;
  const int width = bitmap->header.biWidth;
  const int height = bitmap->header.biHeight;
  // Bits rounded up to whole 4-byte units: 5 pixels of 24 bits fill 15 bytes and take 16.
  const uint64_t rowSize = ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 31) / 8) &
                           ~uint64_t{3};
  const bool rle = bits == 8 && (flags & kSaveRle) != 0;
  const unsigned colours =
      bits <= 8 && bitmap->palette != nullptr
          ? static_cast<unsigned>(std::min<uint64_t>(bitmap->header.biClrUsed, 1u << bits))
          : 0;
  const uint32_t headerSize = bits == 32 ? kV5HeaderSize : kInfoHeaderSize;
  // Must equal the bytes written before the pixels: 14 + 40 + 1024 = 1078 for 8 bits with 256
  // colours, 66 for 16 bits with its three masks, 138 for 32 bits.
  const uint64_t offset = kFileHeaderSize + headerSize + 4ull * colours + (bits == 16 ? 12 : 0);
  const uint64_t imageSize = rowSize * static_cast<uint64_t>(height);
  // The file header holds offset and file size in 32 bits.
  if (offset + imageSize > UINT32_MAX) return false;

  try {
    // RLE8 data is encoded first: the headers give its real length.
    std::vector<uint8_t> packed;
    uint64_t dataSize = imageSize;
    if (rle) {
      for (int y = 0; y < height; ++y)
        EncodeRle8Row(TOVANIC_GetScanLineDownTop(bitmap, y), static_cast<size_t>(width), &packed);
      // The end-of-bitmap marker 0, 1 follows the last row's own 0, 0.
      packed.push_back(0);
      packed.push_back(1);
      dataSize = packed.size();
      // Tested again because packing can enlarge the data: a row of four different pixels takes 8
      // bytes instead of 4.
      if (offset + dataSize > UINT32_MAX) return false;
    }
    Sink sink(io, handle);
    uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    PutLe32(fileHeader + 2, static_cast<uint32_t>(offset + dataSize));
    PutLe32(fileHeader + 10, static_cast<uint32_t>(offset));
    if (!sink.Write(fileHeader, sizeof fileHeader)) return false;

    uint8_t info[kV5HeaderSize] = {};
    const BITMAPINFOHEADER& h = bitmap->header;
    PutLe32(info, headerSize);
    PutLe32(info + 4, static_cast<uint32_t>(width));
    PutLe32(info + 8, static_cast<uint32_t>(height));
    PutLe16(info + 12, 1);
    PutLe16(info + 14, static_cast<uint32_t>(bits));
    PutLe32(info + 16, bits == 16 || bits == 32 ? kBitFields : rle ? kRle8 : kRgb);
    PutLe32(info + 20, static_cast<uint32_t>(dataSize));
    PutLe32(info + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    PutLe32(info + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    // For palette depths this is the number of entries really written, which the data offset was
    // computed from.
    PutLe32(info + 32, bits <= 8 ? colours : h.biClrUsed);
    PutLe32(info + 36, bits <= 8 ? std::min(h.biClrImportant, colours) : h.biClrImportant);
    if (bits == 32) {
      // Stored little-endian, these masks describe the byte order alpha, blue, green, red that the
      // line converters below produce.
      PutLe32(info + 40, 0xFF000000);  // red
      PutLe32(info + 44, 0x00FF0000);  // green
      PutLe32(info + 48, 0x0000FF00);  // blue
      PutLe32(info + 52, 0x000000FF);  // alpha
      PutLe32(info + 56, kColorSpaceSRGB);
      PutLe32(info + 108, 2);  // rendering intent
    }
    // Below 32 bits just the first 40 bytes of the buffer are written.
    if (!sink.Write(info, headerSize)) return false;
    if (bits == 16) {
      uint32_t red = bitmap->red_mask, green = bitmap->green_mask, blue = bitmap->blue_mask;
      // A 16-bit bitmap without masks is described as 5-5-5.
      if (!bitmap->has_masks || (red | green | blue) == 0) {
        red = 0x7C00;
        green = 0x3E0;
        blue = 0x1F;
      }
      uint8_t masks[12];
      PutLe32(masks, red);
      PutLe32(masks + 4, green);
      PutLe32(masks + 8, blue);
      if (!sink.Write(masks, sizeof masks)) return false;
    }
    if (colours > 0 && !sink.Write(bitmap->palette, 4ull * colours)) return false;

    std::vector<uint8_t> row(static_cast<size_t>(rowSize));
    // If the bitmap's stride is shorter than the file row, the rest of the buffer keeps its zeros
    // as padding.
    const size_t copy = static_cast<size_t>(std::min<uint64_t>(rowSize, bitmap->stride));
    if (rle) return sink.Write(packed.data(), packed.size());
    const bool premultiplied = bitmap->alpha_type == TOVANIC_ALPHA_PREMULTIPLIED;
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = TOVANIC_GetScanLineDownTop(bitmap, y);
      if (bits == 32) {
        // Alpha, blue, green, red; premultiplied colours are divided by their alpha first.
        if (premultiplied)
          ConvertLine32PremultToToBmpV532StdAlpha(row.data(), src, width);
        else
          ConvertLine32StdAlphaToBmpV532(row.data(), src, width);
      } else {
        memcpy(row.data(), src, copy);
      }
      if (!sink.Write(row.data(), row.size())) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    // The row buffer is allocated after the headers, so they may already be in the stream at this
    // point.
    return false;
  }
}

}  // namespace tovanic::bmp
