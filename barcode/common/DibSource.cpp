/*
 * Reads the header of a caller's 1-bit bitmap and decides whether its rows can be read.
 * ValidateDibSource checks the fixed fields, takes the row layout from ReadDibLayout and compares
 * it with the width, the image size and, when given, the buffer length. A layout that cannot be
 * worked out has a stride of 0, which validation refuses.
 */
#include "barcode/common/DibSource.h"

#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

int32_t ReadInt32(const unsigned char* p, size_t offset) {
  // Put together byte by byte, low byte first, so neither the host's byte order nor the alignment
  // of the header matters.
  uint32_t v = static_cast<uint32_t>(p[offset]) | (static_cast<uint32_t>(p[offset + 1]) << 8) |
               (static_cast<uint32_t>(p[offset + 2]) << 16) |
               (static_cast<uint32_t>(p[offset + 3]) << 24);
  int32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

uint32_t ReadUInt32(const unsigned char* p, size_t offset) {
  return static_cast<uint32_t>(ReadInt32(p, offset));
}

uint16_t ReadUInt16(const unsigned char* p, size_t offset) {
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

}  // namespace

uint32_t DpiFromPixelsPerMetre(uint32_t pixelsPerMetre) {
  // 11811 pixels per metre give 299.9994 + 0.5, truncated to 300.
  return static_cast<uint32_t>(static_cast<double>(pixelsPerMetre) * 0.0254 + 0.5);
}

DibLayout ReadDibLayout(const void* dibSource) {
  const auto* p = static_cast<const unsigned char*>(dibSource);
  DibLayout layout;
  layout.width = ReadInt32(p, kDibWidthOffset);
  layout.height = ReadInt32(p, kDibHeightOffset);
  layout.size = ReadInt32(p, kDibImageSizeOffset);
  if (layout.size == 0 && layout.width > 0 && layout.height > 0) {
    // An image size of 0 is legal in a bitmap header: rows then take the 4-byte rule.
    const int64_t stride = ((static_cast<int64_t>(layout.width) + 31) / 32) * 4;
    // Width 100 gives 16-byte rows, and 10 of them 160 bytes. The 64-bit product cannot overflow;
    // above INT32_MAX both fields stay 0.
    const int64_t size = stride * layout.height;
    if (size <= INT32_MAX) {
      layout.stride = static_cast<int32_t>(stride);
      layout.size = static_cast<int32_t>(size);
    }
  } else if (layout.height > 0) {
    // The division rounds down: size 165 over 10 rows gives a stride of 16 and leaves 5 bytes
    // unused.
    layout.stride = layout.size / layout.height;
  }
  layout.horizontalDpi = DpiFromPixelsPerMetre(ReadUInt32(p, kDibXPelsPerMeterOffset));
  layout.verticalDpi = DpiFromPixelsPerMetre(ReadUInt32(p, kDibYPelsPerMeterOffset));
  return layout;
}

int32_t ValidateDibSource(const void* dibSource, size_t length, DibLayout* layout) {
  if (dibSource == nullptr) return kStatusMissingSource;
  // Also keeps length − kDibPixelOffset below from wrapping around.
  if (length != kDibLengthUnknown && length < kDibPixelOffset) return kStatusMissingSource;
  const auto* p = static_cast<const unsigned char*>(dibSource);
  if (ReadUInt32(p, kDibHeaderSizeOffset) < 40) return kStatusMissingSource;
  if (ReadUInt16(p, kDibPlanesOffset) != 1) return kStatusMissingSource;
  if (ReadUInt16(p, kDibBitCountOffset) != 1) return kStatusMissingSource;
  const int32_t width = ReadInt32(p, kDibWidthOffset);
  const int32_t height = ReadInt32(p, kDibHeightOffset);
  const int32_t sizeField = ReadInt32(p, kDibImageSizeOffset);
  if (width <= 0 || height <= 0 || sizeField < 0) return kStatusMissingSource;
  const DibLayout read = ReadDibLayout(dibSource);
  if (read.stride <= 0) return kStatusMissingSource;
  const int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
  if (read.stride < rowBytes) return kStatusMissingSource;
  const int64_t needed = static_cast<int64_t>(read.stride) * height;
  if (needed > read.size) return kStatusMissingSource;
  if (length != kDibLengthUnknown &&
      static_cast<uint64_t>(needed) > static_cast<uint64_t>(length - kDibPixelOffset)) {
    return kStatusMissingSource;
  }
  // Written only on success; a refused bitmap leaves the caller's layout as it was.
  if (layout != nullptr) *layout = read;
  return kStatusOk;
}

}  // namespace tnbc
