/*
 * Moves pixels between raw buffers and does the small colour, sorting and clean-up jobs around
 * that. Page rows are found through RowAt from a byte stride, and 1-bit pixels run from the top
 * bit of each byte with 1 for white. CopyRegion2RGB and CopyRegion2GrayScale produce unpadded
 * blocks of the kind SetRGBRegion and SetGrayScaleRegion write back. Nothing is kept between
 * calls, and functions that hand out a new block get it from malloc and leave freeing it to the
 * caller. Where a status is returned, 0 is success, 2 a rejected argument and 3 a failed
 * allocation or an oversized row.
 */
#include "common/raster/raster_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/raster/luma_tables.h"
#include "common/raster/raster_internal.h"

using tn::raster::Bytes;
using tn::raster::RowAt;

// ---------------------------------------------------------------------------------------
// Allocation wrappers

void* tovanic_malloc(size_t size) { return malloc(size); }
void* tovanic_calloc(size_t count, size_t size) { return calloc(count, size); }
void* tovanic_realloc(void* block, size_t size) { return realloc(block, size); }
void tovanic_free(void* block) { free(block); }
// A zero length skips memcpy, whose pointers must be valid even when there is nothing to copy.
void* tovanic_memcpy(void* destination, const void* source, size_t length) {
  return length ? memcpy(destination, source, length) : destination;
}
void* tovanic_memset(void* destination, int value, size_t length) {
  return length ? memset(destination, value, length) : destination;
}
void tovanic_checkmemory() {}

// ---------------------------------------------------------------------------------------
// Row addressing

int GetStride(int width, int bpp) { return static_cast<int>(Bytes(width, bpp)); }

unsigned char* GetScanLine0(unsigned char* bits, int y, int stride) {
  return RowAt(bits, y, stride);
}

// The caller frees the returned table but not its entries, which point into bits and are good only
// as long as that buffer is. A negative height is treated as zero rows.
unsigned char** GetScanLines(unsigned char* bits, int height, int stride) {
  size_t n = height > 0 ? static_cast<size_t>(height) : 0;
  auto** rows = static_cast<unsigned char**>(malloc(n * sizeof(unsigned char*)));
  if (!rows) return nullptr;
  for (size_t i = 0; i < n; ++i) rows[i] = RowAt(bits, static_cast<long long>(i), stride);
  return rows;
}

// Strides are in bytes, so wider samples need no different row table.
unsigned char** GetScanLinesHDR(unsigned char* bits, int height, int stride) {
  return GetScanLines(bits, height, stride);
}

// sourceRow is the start of a full row: byteOffset is applied to both sides, so the bytes keep
// their position within the row.
void WriteLine0(unsigned char* destination, const unsigned char* sourceRow, int y, int byteCount,
                int stride, int byteOffset) {
  if (byteCount <= 0) return;
  memcpy(RowAt(destination, y, stride) + byteOffset, sourceRow + byteOffset,
         static_cast<size_t>(byteCount));
}

// Source and destination share the bit position x, so no shifting is needed: a masked first byte,
// whole bytes, then a masked last one. For x = 5 and 12 pixels the first mask is 0x07 (3 pixels),
// rest is 9, one byte is copied whole, and the tail mask 0x80 takes the last pixel from byte 2.
void Write1BppLine0(unsigned char* destination, const unsigned char* sourceRow, int y,
                    int pixelCount, int stride, int x) {
  if (pixelCount < 1 || x < 0) return;
  unsigned char* dst = RowAt(destination, y, stride);
  const long long first = x / 8;
  const int shift = x % 8;
  // Bits of the first byte from bit x mod 8 on, up to the end of the run.
  int inFirst = 8 - shift;
  if (inFirst > pixelCount) inFirst = pixelCount;
  // The left shift drops pixels past a run that ends inside this byte, and the right shift drops
  // those before x. For x = 2 and 3 pixels the mask is 0xE0 >> 2 = 0x38.
  unsigned char mask = static_cast<unsigned char>(((0xFFu << (8 - inFirst)) & 0xFFu) >> shift);
  dst[first] = static_cast<unsigned char>((dst[first] & ~mask) | (sourceRow[first] & mask));
  long long rest = static_cast<long long>(pixelCount) + shift - 8;
  if (rest <= 0) return;
  long long whole = rest / 8;
  if (whole > 0) memcpy(dst + first + 1, sourceRow + first + 1, static_cast<size_t>(whole));
  int tail = static_cast<int>(rest % 8);
  if (tail) {
    long long b = first + 1 + whole;
    unsigned char m = static_cast<unsigned char>((0xFFu << (8 - tail)) & 0xFFu);
    dst[b] = static_cast<unsigned char>((dst[b] & ~m) | (sourceRow[b] & m));
  }
}

// ---------------------------------------------------------------------------------------
// Region copies

namespace {

bool IsWholeByteDepth(int bpp) {
  return bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

}  // namespace

// Allocates rows of exactly Bytes(width, bpp) and lets the other overload fill them. A rejected
// depth leaves *out untouched, while an oversized row or a failed allocation sets it to null.
int CopyRegion(unsigned char** out, const unsigned char* bits, int bpp, int stride, int left,
               int top, int width, int height) {
  if (!out) return 2;
  if (bpp != 1 && !IsWholeByteDepth(bpp)) return 2;
  long long rowBytes = Bytes(width, bpp);
  if (rowBytes < 0) rowBytes = 0;
  long long rows = height > 0 ? height : 0;
  // The row size becomes the int destinationStride of the other overload, so a larger one cannot
  // be passed on.
  if (rowBytes > INT32_MAX) {
    *out = nullptr;
    return 3;
  }
  *out = static_cast<unsigned char*>(malloc(static_cast<size_t>(rowBytes * rows)));
  if (!*out) return 3;
  return CopyRegion(*out, static_cast<int>(rowBytes), bits, bpp, stride, left, top, width,
                    height);
}

// At byte depths each row copies destinationStride bytes whatever the width, so the source must
// have that many from left onward. At 1 bit the width decides, except on the whole-row path, and
// the region is shifted so that its first pixel lands in the top bit.
int CopyRegion(unsigned char* destination, int destinationStride, const unsigned char* bits,
               int bpp, int stride, int left, int top, int width, int height) {
  if (bpp < 1 || bpp > 64) return 2;
  if (bpp != 1 && !IsWholeByteDepth(bpp)) return 2;
  if (height <= 0) return 0;
  if (destinationStride < 0) return 2;
  const size_t dstRow = static_cast<size_t>(destinationStride);
  if (bpp != 1) {
    const long long offset = Bytes(left, bpp);
    for (int i = 0; i < height; ++i)
      memcpy(destination + static_cast<size_t>(i) * dstRow,
             RowAt(bits, static_cast<long long>(top) + i, stride) + offset, dstRow);
    return 0;
  }
  // Rows that start at a byte and have equal strides need no shifting. They are copied whole,
  // including whatever lies past the width.
  if (left == 0 && destinationStride == std::abs(stride)) {
    for (int i = 0; i < height; ++i)
      memcpy(destination + static_cast<size_t>(i) * dstRow,
             RowAt(bits, static_cast<long long>(top) + i, stride), dstRow);
    return 0;
  }
  // The block may come straight from malloc, and stride bytes beyond the extracted pixels would
  // otherwise keep undefined contents.
  memset(destination, 0, dstRow * static_cast<size_t>(height));
  if (width <= 0) return 0;
  for (int i = 0; i < height; ++i)
    tn::raster::ExtractBits(RowAt(bits, static_cast<long long>(top) + i, stride), left, width,
                            destination + static_cast<size_t>(i) * dstRow);
  return 0;
}

// Source rows follow each other at Bytes(width, bpp) with no padding. Positions are whole bytes
// here; SetRegion_1 handles 1-bit regions that begin inside a byte.
void SetRegion(unsigned char* bits, const unsigned char* source, int bpp, int stride, int left,
               int top, int width, int height) {
  const long long rowBytes = Bytes(width, bpp);
  if (rowBytes <= 0) return;
  const long long offset = Bytes(left, bpp);
  for (int i = 0; i < height; ++i)
    memcpy(RowAt(bits, static_cast<long long>(top) + i, stride) + offset,
           source + static_cast<size_t>(i) * static_cast<size_t>(rowBytes),
           static_cast<size_t>(rowBytes));
}

void SetRegion_1(unsigned char* bits, const unsigned char* source, int imageWidth,
                 int imageHeight, int stride, int left, int top, int sourceStride, int width,
                 int height) {
  (void)imageHeight;
  // A region as wide as the image can be copied by bytes. Taking the smaller stride keeps each
  // copy inside both rows, and padding within that length is copied too.
  if (left == 0 && imageWidth == width) {
    const int n = std::min(std::abs(sourceStride), std::abs(stride));
    for (int i = 0; i < height; ++i)
      memcpy(RowAt(bits, static_cast<long long>(top) + i, stride),
             RowAt(source, i, sourceStride), static_cast<size_t>(n));
    return;
  }
  if (width <= 0 || height <= 0) return;
  for (int i = 0; i < height; ++i)
    tn::raster::InsertBits(RowAt(source, i, sourceStride), width,
                           RowAt(bits, static_cast<long long>(top) + i, stride), left);
}

// Pastes a 1-bit region with either colour optionally transparent. With copyBlack alone, white
// source pixels leave the page as it was, so the ink is laid over what is there; copyWhite alone
// erases in the same way.
void SetRegion_1Ex(unsigned char* bits, const unsigned char* source, int stride, int left, int top,
                   int sourceStride, int width, int height, bool copyBlack, bool copyWhite) {
  if (width <= 0 || height <= 0) return;
  if (!copyBlack && !copyWhite) return;
  for (int i = 0; i < height; ++i) {
    const unsigned char* src = RowAt(source, i, sourceStride);
    unsigned char* dst = RowAt(bits, static_cast<long long>(top) + i, stride);
    // With both colours copied nothing is transparent, so the run can go in as a whole instead of
    // pixel by pixel.
    if (copyBlack && copyWhite) {
      tn::raster::InsertBits(src, width, dst, left);
      continue;
    }
    for (int j = 0; j < width; ++j) {
      const bool white = (src[j >> 3] >> (7 - (j & 7))) & 1;
      // The source run starts at its own bit 0 and the page run at left. With left = 5, source
      // pixel 4 goes to column 9, which is mask 0x40 of byte 1.
      const long long c = static_cast<long long>(left) + j;
      const unsigned char m = static_cast<unsigned char>(0x80u >> (c & 7));
      if (white && copyWhite)
        dst[c >> 3] |= m;
      else if (!white && copyBlack)
        dst[c >> 3] &= static_cast<unsigned char>(~m);
    }
  }
}

void Clear_1(unsigned char* bits, int stride, int height, int white) {
  Clear_8(bits, stride, height, white ? 0xFF : 0x00);
}

// Fills |stride| bytes a row, so padding is overwritten as well. A positive stride makes the rows
// one contiguous block from bits onward and a single memset does; for a negative one RowAt has to
// place each row.
void Clear_8(unsigned char* bits, int stride, int height, int value) {
  if (height <= 0 || stride == 0) return;
  const size_t n = static_cast<size_t>(std::abs(stride));
  if (stride > 0) {
    memset(bits, value, n * static_cast<size_t>(height));
    return;
  }
  for (int i = 0; i < height; ++i) memset(RowAt(bits, i, stride), value, n);
}

// Returns three bytes per pixel in the source's channel order, with rows 3 * width apart. Null
// stands for both an unsupported depth and a failed allocation, so a caller cannot tell them
// apart.
unsigned char* CopyRegion2RGB(const unsigned char* bits, int bpp, int stride, int left, int top,
                              int width, int height) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  auto* out = static_cast<unsigned char*>(malloc(3 * w * h));
  if (!out) return nullptr;
  for (size_t i = 0; i < h; ++i) {
    const unsigned char* row = RowAt(bits, static_cast<long long>(top) + static_cast<long long>(i), stride);
    unsigned char* o = out + i * 3 * w;
    switch (bpp) {
      case 24:
        memcpy(o, row + 3LL * left, 3 * w);
        break;
      case 32: {
        const unsigned char* p = row + 4LL * left;
        // The fourth byte of each pixel is dropped.
        for (size_t x = 0; x < w; ++x, p += 4, o += 3) {
          o[0] = p[0];
          o[1] = p[1];
          o[2] = p[2];
        }
        break;
      }
      case 8: {
        const unsigned char* p = row + left;
        for (size_t x = 0; x < w; ++x, o += 3) o[0] = o[1] = o[2] = p[x];
        break;
      }
      default:
        // The column is worked out per pixel because left may fall inside a byte. Pixels become
        // 0xFF or 0x00 in three equal channels.
        for (size_t x = 0; x < w; ++x, o += 3) {
          const long long c = static_cast<long long>(left) + static_cast<long long>(x);
          o[0] = o[1] = o[2] = ((row[c >> 3] >> (7 - (c & 7))) & 1) ? 0xFF : 0x00;
        }
    }
  }
  return out;
}

// Returns one byte per pixel with rows width apart. isGrey matters only at 24 and 32 bits, where
// the caller vouches that the three channels are equal.
unsigned char* CopyRegion2GrayScale(const unsigned char* bits, int bpp, int stride, int left,
                                    int top, int width, int height, bool isGrey) {
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  auto* out = static_cast<unsigned char*>(malloc(w * h));
  if (!out) return nullptr;
  for (size_t i = 0; i < h; ++i) {
    const unsigned char* row = RowAt(bits, static_cast<long long>(top) + static_cast<long long>(i), stride);
    unsigned char* o = out + i * w;
    if (bpp == 8) {
      memcpy(o, row + left, w);
    } else if (bpp == 1) {
      for (size_t x = 0; x < w; ++x) {
        const long long c = static_cast<long long>(left) + static_cast<long long>(x);
        o[x] = ((row[c >> 3] >> (7 - (c & 7))) & 1) ? 0xFF : 0x00;
      }
    } else {
      const int n = bpp / 8;
      const unsigned char* p = row + static_cast<long long>(n) * left;
      // With equal channels the first byte already is the grey. Otherwise the bytes are weighed as
      // blue, green, red: 0, 0, 255 gives 54.
      if (isGrey) {
        for (size_t x = 0; x < w; ++x, p += n) o[x] = p[0];
      } else {
        for (size_t x = 0; x < w; ++x, p += n) o[x] = tn::LumaOf(p[0], p[1], p[2]);
      }
    }
  }
  return out;
}

// Takes a block laid out as CopyRegion2GrayScale returns it. Depths other than 1, 24 and 32 leave
// the page unchanged, and no status reports it.
void SetGrayScaleRegion(unsigned char* bits, const unsigned char* source, int bpp, int stride,
                        int left, int top, int width, int height) {
  if (bpp != 1 && bpp != 24 && bpp != 32) return;
  if (width <= 0 || height <= 0) return;
  for (int i = 0; i < height; ++i) {
    unsigned char* row = RowAt(bits, static_cast<long long>(top) + i, stride);
    const unsigned char* s = source + static_cast<size_t>(i) * static_cast<size_t>(width);
    if (bpp == 1) {
      for (int x = 0; x < width; ++x) {
        const long long c = static_cast<long long>(left) + x;
        const unsigned char m = static_cast<unsigned char>(0x80u >> (c & 7));
        // Binarizes at mid-range: 127 turns black and 128 white.
        if (s[x] >= 128)
          row[c >> 3] |= m;
        else
          row[c >> 3] &= static_cast<unsigned char>(~m);
      }
    } else {
      const int n = bpp / 8;
      unsigned char* p = row + static_cast<long long>(n) * left;
      // The same grey goes to three channels. At 32 bits the fourth byte keeps its old value.
      for (int x = 0; x < width; ++x, p += n) p[0] = p[1] = p[2] = s[x];
    }
  }
}

// Takes a block laid out as CopyRegion2RGB returns it and writes it at 1, 8 or 32 bits; other
// depths leave the page unchanged without a status. Below 32 bits each pixel is first reduced to
// grey, from its first byte if isGrey is set.
void SetRGBRegion(unsigned char* bits, const unsigned char* source, int bpp, int stride, int left,
                  int top, int width, int height, bool isGrey) {
  if (bpp != 1 && bpp != 8 && bpp != 32) return;
  if (width <= 0 || height <= 0) return;
  for (int i = 0; i < height; ++i) {
    unsigned char* row = RowAt(bits, static_cast<long long>(top) + i, stride);
    const unsigned char* s = source + static_cast<size_t>(i) * 3 * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x, s += 3) {
      if (bpp == 32) {
        unsigned char* p = row + 4LL * (static_cast<long long>(left) + x);
        p[0] = s[0];
        p[1] = s[1];
        p[2] = s[2];
        continue;
      }
      const unsigned char grey = isGrey ? s[0] : tn::LumaOf(s[0], s[1], s[2]);
      if (bpp == 8) {
        row[static_cast<long long>(left) + x] = grey;
      } else {
        const long long c = static_cast<long long>(left) + x;
        const unsigned char m = static_cast<unsigned char>(0x80u >> (c & 7));
        // The cut applies to the weighted grey, so pure green (182) turns white and pure red (54)
        // black.
        if (grey >= 128)
          row[c >> 3] |= m;
        else
          row[c >> 3] &= static_cast<unsigned char>(~m);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Single colours

namespace {

// Red, green and blue of each corner of the ink cube, rows ordered C, M, Y, K as binary digits.
const double kCmykCorners[16][3] = {
    {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},
    {0.1098, 0.102, 0},       {0.9255, 0, 0.549},       {0.1412, 0, 0},
    {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},           {0, 0.6784, 0.9373},
    {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},       {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235},
    {0, 0, 0}};

// Interpolates between the 16 measured-out corners of the table: each corner weighs in with the
// product of f or 1 - f over the four inks, and the weights sum to 1. Half cyan alone mixes rows 0
// and 8 equally, so red is 0.5 and green (1 + 0.6784) / 2 = 0.8392.
void CmykCube(double c, double m, double y, double k, double out[3]) {
  const double f[4] = {c, m, y, k};
  double sum[3] = {0, 0, 0};
  for (int row = 0; row < 16; ++row) {
    double w = 1;
    for (int ink = 0; ink < 4; ++ink) {
      // Cyan is the highest binary digit of the row number and black the lowest, matching the
      // order of the table.
      const bool on = (row >> (3 - ink)) & 1;
      w *= on ? f[ink] : 1 - f[ink];
    }
    for (int ch = 0; ch < 3; ++ch) sum[ch] += w * kCmykCorners[row][ch];
  }
  for (int ch = 0; ch < 3; ++ch) out[ch] = sum[ch];
}

template <typename T>
T ClampTruncate(double v, double max) {
  if (!(v > 0)) return 0;  // also NaN
  // Converting a double beyond the target type's range is undefined, so the limit is applied
  // before the cast.
  if (v > max) return static_cast<T>(max);
  return static_cast<T>(v);
}

// Truncates toward zero and keeps the low bits, as an unclamped store would.
template <typename T>
T WrapTruncate(double v) {
  if (!std::isfinite(v)) return 0;
  // Beyond about 9.2e18 the conversion to long long would be undefined. Within range the low bits
  // survive: as a byte, 300.7 gives 44 and -1.5 gives 255.
  if (v > 9e18 || v < -9e18) return 0;
  return static_cast<T>(static_cast<unsigned long long>(static_cast<long long>(v)));
}

// Hue counts sixths of the circle from -1 to 5, not degrees, with red at 0, green at 2 and blue at
// 4. p and q are the smallest and largest channel, and the third moves linearly between them.
// Results are not clamped: a hue above 5 pushes red past q, and a product too large for T wraps.
template <typename T>
void HslTo(double h, double s, double l, double scale, T& red, T& green, T& blue) {
  double r, g, b;
  if (s == 0) {
    r = g = b = l;
  } else {
    const double p = l <= 0.5 ? l * (1 - s) : l - s * (1 - l);
    const double q = 2 * l - p;
    const double d = q - p;
    // The sector between magenta and red has negative hue. With h = -0.5, s = 1 and l = 0.5, p is
    // 0 and q is 1, which gives 1, 0, 0.5 and, as bytes, 255, 0, 127.
    if (h < 0) {
      r = q, g = p, b = p - h * d;
    } else if (h < 1) {
      r = q, g = p + h * d, b = p;
    } else if (h < 2) {
      r = p + (2 - h) * d, g = q, b = p;
    } else if (h < 3) {
      r = p, g = q, b = p + (h - 2) * d;
    } else if (h < 4) {
      r = p, g = p + (4 - h) * d, b = q;
    } else {
      r = p + (h - 4) * d, g = p, b = q;
    }
  }
  red = WrapTruncate<T>(r * scale);
  green = WrapTruncate<T>(g * scale);
  blue = WrapTruncate<T>(b * scale);
}

}  // namespace

// Scales the inks to 0..1, interpolates and truncates rather than rounds. Full cyan alone gives 0,
// 172, 239, since 255 * 0.6784 is 172.99.
void CMYKToRGB8(unsigned char c, unsigned char m, unsigned char y, unsigned char k,
                unsigned char& red, unsigned char& green, unsigned char& blue) {
  double rgb[3];
  CmykCube(c / 255.0, m / 255.0, y / 255.0, k / 255.0, rgb);
  red = ClampTruncate<unsigned char>(255.0 * rgb[0], 255.0);
  green = ClampTruncate<unsigned char>(255.0 * rgb[1], 255.0);
  blue = ClampTruncate<unsigned char>(255.0 * rgb[2], 255.0);
}

void CMYKToRGB16(unsigned short c, unsigned short m, unsigned short y, unsigned short k,
                 unsigned short& red, unsigned short& green, unsigned short& blue) {
  double rgb[3];
  CmykCube(c / 65535.0, m / 65535.0, y / 65535.0, k / 65535.0, rgb);
  red = ClampTruncate<unsigned short>(65535.0 * rgb[0], 65535.0);
  green = ClampTruncate<unsigned short>(65535.0 * rgb[1], 65535.0);
  blue = ClampTruncate<unsigned short>(65535.0 * rgb[2], 65535.0);
}

void HSLToRGB(double hue, double saturation, double lightness, unsigned char& red,
              unsigned char& green, unsigned char& blue) {
  HslTo<unsigned char>(hue, saturation, lightness, 255.0, red, green, blue);
}

void HSLToRGBHDR(double hue, double saturation, double lightness, unsigned short& red,
                 unsigned short& green, unsigned short& blue) {
  HslTo<unsigned short>(hue, saturation, lightness, 65535.0, red, green, blue);
}

// ---------------------------------------------------------------------------------------
// Sorts

namespace {
// Sorts in place by swapping neighbours that the predicate calls out of order. The predicate must
// be strict: equal neighbours then stay put, which keeps the sort stable and lets a pass without
// swaps end it early. Even without that, count passes are the limit.
template <typename T, typename Less>
void Bubble(T* v, int count, Less outOfOrder) {
  if (!v || count < 2) return;
  for (int pass = 0; pass < count; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < count; ++i) {
      if (outOfOrder(v[i], v[i + 1])) {
        T t = v[i];
        v[i] = v[i + 1];
        v[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}
}  // namespace

// Sorts from largest to smallest: 1, 3, 2 becomes 3, 2, 1. The double overload does the same, and
// ascendingBubbleSort gives the opposite order.
void BubbleSort(int* values, int count) {
  Bubble(values, count, [](int a, int b) { return a < b; });
}
void BubbleSort(double* values, int count) {
  Bubble(values, count, [](double a, double b) { return a < b; });
}
void ascendingBubbleSort(double* values, int count) {
  Bubble(values, count, [](double a, double b) { return a > b; });
}

// ---------------------------------------------------------------------------------------
// Packed values and single pixels

void GetARGB(unsigned int value, unsigned char& red, unsigned char& green, unsigned char& blue,
             unsigned char& alpha) {
  alpha = static_cast<unsigned char>(value >> 24);
  GetRGB(value, red, green, blue);
}

// Blue sits in the low byte, the layout getPixel returns for a pixel stored blue first. The top
// byte is ignored.
void GetRGB(unsigned int value, unsigned char& red, unsigned char& green, unsigned char& blue) {
  red = static_cast<unsigned char>(value >> 16);
  green = static_cast<unsigned char>(value >> 8);
  blue = static_cast<unsigned char>(value);
}

unsigned int ToARGB(unsigned char red, unsigned char green, unsigned char blue,
                    unsigned char alpha) {
  // The widening comes before the shift because a byte promotes to int, where an alpha of 128 or
  // more shifted by 24 would not fit.
  return static_cast<unsigned int>(alpha) << 24 | static_cast<unsigned int>(red) << 16 |
         static_cast<unsigned int>(green) << 8 | blue;
}

// Coordinates are not checked, so they must lie inside the image. Multi-byte pixels are assembled
// with their first byte lowest. An unsupported depth gives 0, which looks the same as a black
// pixel.
unsigned int getPixel(const unsigned char* bits, int x, int y, int bpp, int stride) {
  const unsigned char* p =
      RowAt(bits, y, stride) + (static_cast<long long>(x) * bpp) / 8;
  switch (bpp) {
    case 1:
      return ((*p >> (7 - (x & 7))) & 1) ? 255u : 0u;
    case 8:
      return *p;
    case 24:
      return p[0] | static_cast<unsigned int>(p[1]) << 8 | static_cast<unsigned int>(p[2]) << 16;
    case 32:
      return p[0] | static_cast<unsigned int>(p[1]) << 8 | static_cast<unsigned int>(p[2]) << 16 |
             static_cast<unsigned int>(p[3]) << 24;
    default:
      return 0;
  }
}

// Rejects a null buffer and negative coordinates, but knows no image size, so the upper bounds are
// up to the caller. It stores values in the byte order getPixel reads, and returns 0 for an
// unsupported depth too, having written nothing.
int SetPixel(unsigned char* bits, int x, int y, unsigned int value, int bpp, int stride) {
  if (!bits || x < 0 || y < 0) return 2;
  unsigned char* p = RowAt(bits, y, stride) + (static_cast<long long>(x) * bpp) / 8;
  switch (bpp) {
    case 1: {
      const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
      // Any nonzero value means white, so the 255 that getPixel returns can be written back as it
      // is.
      if (value)
        *p |= m;
      else
        *p &= static_cast<unsigned char>(~m);
      break;
    }
    case 8:
      *p = static_cast<unsigned char>(value);
      break;
    case 24:
      p[0] = static_cast<unsigned char>(value);
      p[1] = static_cast<unsigned char>(value >> 8);
      p[2] = static_cast<unsigned char>(value >> 16);
      break;
    case 32:
      p[0] = static_cast<unsigned char>(value);
      p[1] = static_cast<unsigned char>(value >> 8);
      p[2] = static_cast<unsigned char>(value >> 16);
      p[3] = static_cast<unsigned char>(value >> 24);
      break;
    default:
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Despeckle and counting

namespace {

// Region row as 64-bit words, pixel 0 in the top bit of word 0, black = 1. One spare word
// on each side keeps the neighbour shifts simple. `tmp` holds nWords * 8 bytes; those past
// the region's own bytes are white.
void LoadBlackWords(const unsigned char* row, int left, int width, std::vector<unsigned char>& tmp,
                    uint64_t* words, size_t nWords) {
  tn::raster::ExtractBits(row, left, width, tmp.data());
  for (size_t w = 0; w < nWords; ++w) {
    uint64_t v;
    memcpy(&v, tmp.data() + 8 * w, sizeof v);
    words[w] = ~__builtin_bswap64(v);  // the first pixel in the top bit
  }
}

// Adds one vote to 64 counters at once. Bit i of c0 to c3 forms the binary count of pixel i, with
// c0 as the units, and the carry ripples upward: a count of 7 has c0, c1 and c2 set, and one more
// vote clears them and sets c3. Four digits are enough for the ten votes cast here, so c3 has no
// carry out.
inline void AddBit(uint64_t b, uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t& c3) {
  uint64_t t = c0 & b;
  c0 ^= b;
  uint64_t t1 = c1 & t;
  c1 ^= t;
  uint64_t t2 = c2 & t1;
  c2 ^= t1;
  c3 |= t2;
}

}  // namespace

// Smooths a 1-bit region by majority: a pixel turns black when at least six of ten votes are
// black, from its 3 x 3 neighbourhood with the centre counted twice. Five against five gives
// white. The first and last columns keep their values, and the edge rows stand in for the rows
// missing beyond them. bpp affects only the size of the working rows, as pixels are read as bits.
int MedianOfMedians(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                    int left, int top, int width, int height) {
  (void)imageHeight;
  if (height <= 0 || width <= 0) return 0;
  const long long rowBytesLL = Bytes(width, bpp);
  if (rowBytesLL <= 0) return 2;
  const size_t rowBytes = static_cast<size_t>(rowBytesLL);
  const size_t packed = static_cast<size_t>((width + 7) / 8);
  if (rowBytes < packed) return 2;

  // Whole rows of a 1-bit page whose rows do not overlap are written in place: each row
  // once the rows it votes with are loaded. Other regions go through a scratch copy.
  const bool inPlace = left == 0 && imageWidth == width && rowBytes == packed &&
                       static_cast<size_t>(std::abs(static_cast<long long>(stride))) >= rowBytes;
  unsigned char* scratch = nullptr;
  if (!inPlace) {
    scratch = static_cast<unsigned char*>(malloc(rowBytes * static_cast<size_t>(height)));
    if (!scratch) return 3;
  }

  const size_t nWords = (static_cast<size_t>(width) + 63) / 64;
  // Three rows of nWords + 2 words, zero meaning white. With two words a row they start at 1, 5
  // and 9, so k - 1 and k + 1 stay inside the store, and pixels beside the region count as white.
  std::vector<uint64_t> store(3 * (nWords + 2), 0);
  uint64_t* w[3] = {&store[1], &store[nWords + 3], &store[2 * nWords + 5]};
  std::vector<unsigned char> tmp(nWords * 8 + 1, 0xFF);
  auto load = [&](int regionRow, uint64_t* dst) {
    LoadBlackWords(RowAt(bits, static_cast<long long>(top) + regionRow, stride), left, width, tmp,
                   dst, nWords);
  };
  // w[0] above, w[1] centre, w[2] below; rows outside the region are never read.
  load(0, w[1]);
  // The top row also serves as the row above itself, so a region one row high votes with three
  // copies of that row.
  memcpy(w[0], w[1], nWords * sizeof(uint64_t));
  if (height > 1)
    load(1, w[2]);
  else
    memcpy(w[2], w[1], nWords * sizeof(uint64_t));

  const size_t wholeWords = packed / 8;  // words whose eight bytes are all the row's
  for (int j = 0; j < height; ++j) {
    unsigned char* centre = RowAt(bits, static_cast<long long>(top) + j, stride);
    // The first and last columns keep their own values.
    bool edgeBlack[2];
    // Both end pixels are read before any output, because in place out is this same row and the
    // vote overwrites them.
    for (int e = 0; e < 2; ++e) {
      const long long c = static_cast<long long>(left) + (e == 0 ? 0 : width - 1);
      edgeBlack[e] = !((centre[c >> 3] >> (7 - (c & 7))) & 1);
    }
    unsigned char* out = inPlace ? centre : scratch + static_cast<size_t>(j) * rowBytes;
    for (size_t k = 0; k < nWords; ++k) {
      uint64_t black = 0;
      // Three white words vote white for all their pixels: the words beside reach only
      // the end pixels, with three votes of ten at most.
      if ((w[0][k] | w[1][k] | w[2][k]) != 0) {
        uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (int r = 0; r < 3; ++r) {
          const uint64_t* row = w[r];
          const uint64_t v = row[k];
          const uint64_t leftN = v >> 1 | row[k - 1] << 63;   // pixel c - 1
          const uint64_t rightN = v << 1 | row[k + 1] >> 63;  // pixel c + 1
          AddBit(leftN, c0, c1, c2, c3);
          AddBit(v, c0, c1, c2, c3);
          AddBit(rightN, c0, c1, c2, c3);
        }
        // The centre pixel counts twice.
        AddBit(w[1][k], c0, c1, c2, c3);
        // c3 covers eight to ten votes, c2 with c1 six and seven. A lone black pixel has just its
        // own two votes and disappears, while a white hole among eight black neighbours gets eight
        // and is filled.
        black = c3 | (c2 & c1);  // six or more of ten votes
      }
      const uint64_t white = ~black;
      // A whole word can be stored at once; the last partial one goes byte by byte so that nothing
      // past the packed row is touched. At width 70 the row has 9 bytes: word 0 is stored whole,
      // and word 1 supplies a single byte.
      if (k < wholeWords) {
        const uint64_t bytes = __builtin_bswap64(white);
        memcpy(out + 8 * k, &bytes, sizeof bytes);
      } else {
        for (int b = 0; b < 8; ++b) {
          const size_t i = k * 8 + static_cast<size_t>(b);
          if (i < packed) out[i] = static_cast<unsigned char>(white >> (56 - 8 * b));
        }
      }
    }
    for (int e = 0; e < 2; ++e) {
      // Output rows start at the region's first pixel, so the edge is counted from 0 here, whereas
      // the page column read above includes left.
      const int edge = e == 0 ? 0 : width - 1;
      const unsigned char m = static_cast<unsigned char>(0x80u >> (edge & 7));
      if (!edgeBlack[e])
        out[edge >> 3] |= m;
      else
        out[edge >> 3] &= static_cast<unsigned char>(~m);
    }
    // Bits past the width stay white.
    if (width % 8) out[packed - 1] |= static_cast<unsigned char>(0xFFu >> (width % 8));
    // Bytes past the row's pixels (at depths above 1) are white.
    if (!inPlace && rowBytes > packed) memset(out + packed, 0xFF, rowBytes - packed);
    // Slide the window.
    if (j + 1 < height) {
      // Rotating the pointers saves copying two rows, and the oldest buffer is reused for the new
      // row below.
      uint64_t* t = w[0];
      w[0] = w[1];
      w[1] = w[2];
      w[2] = t;
      // Row j + 2 has not been written yet, so even in place the load sees original pixels. Past
      // the bottom, the last row repeats itself.
      if (j + 2 < height)
        load(j + 2, w[2]);
      else
        memcpy(w[2], w[1], nWords * sizeof(uint64_t));
    }
  }

  if (inPlace) return 0;
  // A region as wide as the image goes back by whole bytes, limited to the stride so that a row
  // cannot spill over. A narrower one is inserted by bits, which leaves the columns beside it
  // alone.
  if (left == 0 && imageWidth == width) {
    const size_t n = std::min(rowBytes, static_cast<size_t>(std::abs(stride)));
    for (int i = 0; i < height; ++i)
      memcpy(RowAt(bits, static_cast<long long>(top) + i, stride),
             scratch + static_cast<size_t>(i) * rowBytes, n);
  } else {
    for (int i = 0; i < height; ++i)
      tn::raster::InsertBits(scratch + static_cast<size_t>(i) * rowBytes, width,
                             RowAt(bits, static_cast<long long>(top) + i, stride), left);
  }
  free(scratch);
  return 0;
}

// Counts the set bits, which are white, and subtracts them from the width, row by row. The end
// bytes are masked to the region: for left = 5 and width 12, columns 5 to 16, headMask is 0x07 and
// tailMask 0x80, and with byte 1 between them that makes 3 + 8 + 1 pixels.
long long CountBlackPixels(const unsigned char* bits, int stride, int left, int top, int width,
                           int height) {
  if (width <= 0 || height <= 0) return 0;
  long long black = 0;
  const long long first = left, last = static_cast<long long>(left) + width - 1;
  const long long b0 = first >> 3, b1 = last >> 3;
  const unsigned headMask = 0xFFu >> (first & 7);
  const unsigned tailMask = (0xFF00u >> ((last & 7) + 1)) & 0xFFu;
  for (int i = 0; i < height; ++i) {
    const unsigned char* row = RowAt(bits, static_cast<long long>(top) + i, stride);
    long long white = 0;
    // When the region starts and ends in the same byte, both masks apply together; counting the
    // ends separately would take that byte twice.
    if (b0 == b1) {
      white = __builtin_popcount(row[b0] & headMask & tailMask);
    } else {
      white = __builtin_popcount(row[b0] & headMask) + __builtin_popcount(row[b1] & tailMask);
      long long b = b0 + 1;
      // Stops short of b1, whose bits were already counted under the tail mask. memcpy permits the
      // unaligned load, and byte order has no effect on a bit count.
      for (; b + 8 <= b1; b += 8) {
        uint64_t v;
        memcpy(&v, row + b, 8);
        white += __builtin_popcountll(v);
      }
      for (; b < b1; ++b) white += __builtin_popcount(row[b]);
    }
    black += width - white;
  }
  return black;
}
