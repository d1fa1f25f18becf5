// The readers' source image: a packed 1-bit device-independent bitmap held by the caller
// (40-byte BITMAPINFOHEADER, 2-entry palette, rows bottom-up from byte 48, 0 black).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tnbc {

// Byte offsets of the header fields the readers use, and of the first pixel row.
constexpr size_t kDibHeaderSizeOffset = 0;
constexpr size_t kDibWidthOffset = 4;
constexpr size_t kDibHeightOffset = 8;
constexpr size_t kDibPlanesOffset = 12;
constexpr size_t kDibBitCountOffset = 14;
constexpr size_t kDibImageSizeOffset = 20;
constexpr size_t kDibXPelsPerMeterOffset = 24;
constexpr size_t kDibYPelsPerMeterOffset = 28;
constexpr size_t kDibPixelOffset = 48;

// Length not known to the caller (the host hands a bare pointer).
constexpr size_t kDibLengthUnknown = static_cast<size_t>(-1);

// The row layout a valid bitmap is read with.
struct DibLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // image size / height, or the 4-byte rule when the size field is 0
  int32_t size = 0;    // bytes of pixel data read: stride x height when the field is 0
  uint32_t horizontalDpi = 0;
  uint32_t verticalDpi = 0;
};

// Checks a bitmap before anything reads its pixels: header size at least 40, one plane,
// one bit per pixel, width and height above 0, a row length that holds the width, and an
// image size that holds every row (an image size of 0 means rows of
// ((width + 31) / 32) x 4 bytes). When `length` is known the rows must also lie inside it.
// Answers kStatusOk (0) and fills `layout` when given, or kStatusMissingSource (15).
// Every reader entry point calls this before it wraps the bitmap in a CImage.
int32_t ValidateDibSource(const void* dibSource, size_t length = kDibLengthUnknown,
                          DibLayout* layout = nullptr);

// Reads the layout of a bitmap without checking it (used once it has been validated).
DibLayout ReadDibLayout(const void* dibSource);

// Dots per inch from pixels per metre: ppm x 0.0254 + 0.5, truncated.
uint32_t DpiFromPixelsPerMetre(uint32_t pixelsPerMetre);

}  // namespace tnbc
