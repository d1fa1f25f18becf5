// The region walk of the pixel filters: a rectangle of a caller-owned raw pixel buffer
// (PixelRegion argument order), its rows and the sample layout of its pixels. The region is
// never compared with the image: the caller keeps it inside the buffer. Row addresses are
// formed in 64-bit arithmetic so that large images and negative strides never wrap.
//
// Sample layout of these filters: 24 and 32 bpp hold 8-bit samples blue, green, red
// (alpha); 48 and 64 bpp hold 16-bit samples red, green, blue (alpha), the reverse order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tn::filters::pixel {

// Bytes of one pixel at the whole-byte depths, 0 for every other depth.
inline int BytesPerPixel(int bpp) {
  switch (bpp) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    case 48: return 6;
    case 64: return 8;
    default: return 0;
  }
}

// Byte length of n pixels: n x bytes per pixel, or ceil(n / 8) below whole bytes.
inline std::ptrdiff_t RowBytes(long long n, int bpp) {
  const int b = BytesPerPixel(bpp);
  return static_cast<std::ptrdiff_t>(b ? n * b : (n + 7) / 8);
}

struct PixelRegion {
  unsigned char* bits = nullptr;
  int bpp = 0;
  int stride = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  // Byte offset of the region's left edge within a row.
  std::ptrdiff_t LeftOffset() const { return RowBytes(left, bpp); }
  // First byte of region row r (r counted from the region's top).
  unsigned char* Row(long long r) const {
    return bits + static_cast<std::ptrdiff_t>(top + r) * stride + LeftOffset();
  }
  // Pixel (x, y) of the region, both counted from its top-left corner.
  unsigned char* At(long long x, long long y) const {
    return Row(y) + static_cast<std::ptrdiff_t>(x) * BytesPerPixel(bpp);
  }
  // Unpadded byte length of one region row.
  std::ptrdiff_t RowLength() const { return RowBytes(width, bpp); }
};

// 16-bit samples are stored little-endian and need not be aligned.
inline uint16_t LoadWord(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreWord(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Sample access by sample type: byte samples for 8/24/32 bpp, word samples for 48/64 bpp.
template <typename S>
inline S LoadSample(const unsigned char* pixel, int index);
template <>
inline uint8_t LoadSample<uint8_t>(const unsigned char* pixel, int index) {
  return pixel[index];
}
template <>
inline uint16_t LoadSample<uint16_t>(const unsigned char* pixel, int index) {
  return LoadWord(pixel + 2 * index);
}
template <typename S>
inline void StoreSample(unsigned char* pixel, int index, S value);
template <>
inline void StoreSample<uint8_t>(unsigned char* pixel, int index, uint8_t value) {
  pixel[index] = value;
}
template <>
inline void StoreSample<uint16_t>(unsigned char* pixel, int index, uint16_t value) {
  StoreWord(pixel + 2 * index, value);
}

// Where the colour samples of a pixel lie, in sample units.
struct ColourLayout {
  int samplesPerPixel;  // 3 or 4
  int red, green, blue;
  bool hasAlpha;
};

// The colour layout of 24, 32, 48 and 64 bpp; false for every other depth.
inline bool ColourLayoutOf(int bpp, ColourLayout* out) {
  switch (bpp) {
    case 24: *out = {3, 2, 1, 0, false}; return true;
    case 32: *out = {4, 2, 1, 0, true}; return true;
    case 48: *out = {3, 0, 1, 2, false}; return true;
    case 64: *out = {4, 0, 1, 2, true}; return true;
    default: return false;
  }
}

inline bool IsWordDepth(int bpp) { return bpp == 48 || bpp == 64; }

// A colour argument 0xAARRGGBB split into bytes.
struct Argb {
  uint8_t alpha, red, green, blue;
  explicit Argb(uint32_t v)
      : alpha(static_cast<uint8_t>(v >> 24)), red(static_cast<uint8_t>(v >> 16)),
        green(static_cast<uint8_t>(v >> 8)), blue(static_cast<uint8_t>(v)) {}
};

}  // namespace tn::filters::pixel
