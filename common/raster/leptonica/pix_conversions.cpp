// Raw buffers to Leptonica images and back.
//
// Leptonica keeps a 1-bit image as 32-bit words, leftmost pixel in the most significant bit
// and 1 for black; on a little-endian machine each word's bytes are in the reverse order of a
// raw row's bytes, and a raw row has 1 for white. One operation per word (invert, then
// reverse the four bytes) turns either form into the other.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"

using tn::raster::RowAt;

namespace {

// Leptonica reports its own errors on stderr unless told otherwise; the engine reports
// failures through its return values only.
struct LeptonicaMessagesOff {
  LeptonicaMessagesOff() { setMsgSeverity(L_SEVERITY_NONE); }
};
const LeptonicaMessagesOff kLeptonicaMessagesOff;

// Invert every bit of every word, then reverse its bytes (its own inverse).
void ConvertWords(Pix* pix) {
  l_uint32* data = pixGetData(pix);
  const size_t n = static_cast<size_t>(pixGetWpl(pix)) * static_cast<size_t>(pixGetHeight(pix));
  for (size_t i = 0; i < n; ++i) data[i] = ~__builtin_bswap32(data[i]);
}

size_t LineBytes(Pix* pix) { return static_cast<size_t>(pixGetWpl(pix)) * 4; }

unsigned char* PixBytes(Pix* pix) { return reinterpret_cast<unsigned char*>(pixGetData(pix)); }

// Rows of the raw buffer into the Pix: one block when the strides agree, else
// min(|stride|, line) bytes a row; what a short raw row leaves of a Pix row is zeroed.
void CopyRowsIn(Pix* pix, const unsigned char* bits, int stride) {
  const size_t line = LineBytes(pix);
  const int height = pixGetHeight(pix);
  unsigned char* dst = PixBytes(pix);
  if (stride >= 0 && static_cast<size_t>(stride) == line) {
    memcpy(dst, bits, line * static_cast<size_t>(height));
    return;
  }
  const size_t n = std::min(static_cast<size_t>(std::abs(static_cast<long long>(stride))), line);
  for (int r = 0; r < height; ++r) {
    unsigned char* d = dst + static_cast<size_t>(r) * line;
    if (n) memcpy(d, RowAt(bits, r, stride), n);
    if (n < line) memset(d + n, 0, line - n);
  }
}

// The Pix rows (already in raw form) out to the raw buffer.
void CopyRowsOut(Pix* pix, unsigned char* bits, int stride, long long firstRow) {
  const size_t line = LineBytes(pix);
  const int height = pixGetHeight(pix);
  const unsigned char* src = PixBytes(pix);
  if (firstRow == 0 && stride >= 0 && static_cast<size_t>(stride) == line) {
    memcpy(bits, src, line * static_cast<size_t>(height));
    return;
  }
  const size_t n = std::min(static_cast<size_t>(std::abs(static_cast<long long>(stride))), line);
  if (!n) return;
  for (int r = 0; r < height; ++r)
    memcpy(RowAt(bits, firstRow + r, stride), src + static_cast<size_t>(r) * line, n);
}

// A resolution given as a double, truncated toward zero into an int (NaN gives 0).
int TruncResolution(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

Pix* ByteImageFromRaw(const unsigned char* bits, int width, int height, int stride, int depth,
                      int xResolution, int yResolution) {
  if (!bits) return nullptr;
  Pix* pix = pixCreate(width, height, depth);
  if (!pix) return nullptr;
  CopyRowsIn(pix, bits, stride);
  pixEndianByteSwap(pix);
  pixSetResolution(pix, xResolution, yResolution);
  return pix;
}

bool IsOneBit(Pix* pix) { return pix && pixGetDepth(pix) == 1 && pixGetData(pix); }

}  // namespace

Pix* PIX1FromRAW(const unsigned char* bits, int width, int height, int stride, int xResolution,
                 int yResolution) {
  if (!bits) return nullptr;
  Pix* pix = pixCreateNoInit(width, height, 1);
  if (!pix) return nullptr;
  CopyRowsIn(pix, bits, stride);
  ConvertWords(pix);
  pixSetResolution(pix, xResolution, yResolution);
  return pix;
}

Pix* PIX1FromRAW(const unsigned char* bits, int imageWidth, int imageHeight, int stride,
                 int xResolution, int yResolution, int left, int top, int regionWidth,
                 int regionHeight, int blackIs0) {
  Pix* pix = nullptr;
  if (left != 0 || top != 0 || regionWidth != imageWidth || regionHeight != imageHeight) {
    // The region must lie inside the image.
    if (!bits || left < 0 || top < 0 || regionWidth <= 0 || regionHeight <= 0 ||
        static_cast<long long>(left) + regionWidth > imageWidth ||
        static_cast<long long>(top) + regionHeight > imageHeight)
      return nullptr;
    pix = pixCreateNoInit(regionWidth, regionHeight, 1);
    if (!pix) return nullptr;
    if (CopyRegion(PixBytes(pix), static_cast<int>(LineBytes(pix)), bits, 1, stride, left, top,
                   regionWidth, regionHeight) != 0) {
      pixDestroy(&pix);
      return nullptr;
    }
    ConvertWords(pix);
    pixSetResolution(pix, xResolution, yResolution);
  } else {
    pix = PIX1FromRAW(bits, imageWidth, imageHeight, stride, xResolution, yResolution);
    if (!pix) return nullptr;
  }
  if (!blackIs0) pixInvert(pix, pix);
  return pix;
}

Pix* PIX8FromRAW(const unsigned char* bits, int width, int height, int stride, double xResolution,
                 double yResolution) {
  return ByteImageFromRaw(bits, width, height, stride, 8, TruncResolution(xResolution),
                          TruncResolution(yResolution));
}

Pix* PIX8FromRAWEx(unsigned char* bits, int width, int height, double xResolution,
                   double yResolution) {
  if (!bits) return nullptr;
  Pix* pix = pixCreateHeader(width, height, 8);
  if (!pix) return nullptr;
  pixSetData(pix, reinterpret_cast<l_uint32*>(bits));
  pixEndianByteSwap(pix);
  pixSetPadBits(pix, 0);
  pixSetResolution(pix, TruncResolution(xResolution), TruncResolution(yResolution));
  return pix;
}

Pix* PIX24FromRAW(const unsigned char* bits, int width, int height, int stride, int xResolution,
                  int yResolution) {
  return ByteImageFromRaw(bits, width, height, stride, 24, xResolution, yResolution);
}

void PIX1ToRAW(Pix* pix, unsigned char* bits, int stride, bool destroy) {
  if (IsOneBit(pix) && bits) {
    ConvertWords(pix);
    CopyRowsOut(pix, bits, stride, 0);
    if (!destroy) ConvertWords(pix);
  }
  if (destroy && pix) pixDestroy(&pix);
}

void PIX1ToRAW(Pix* pix, unsigned char* bits, int imageWidth, int imageHeight, int stride,
               int left, int top, bool destroy) {
  if (!IsOneBit(pix) || !bits) {
    if (destroy && pix) pixDestroy(&pix);
    return;
  }
  const int width = pixGetWidth(pix);
  const int height = pixGetHeight(pix);
  if (left == 0 && top == 0 && imageWidth == width && imageHeight == height) {
    PIX1ToRAW(pix, bits, stride, destroy);
    return;
  }
  // The Pix must land inside the image.
  if (left >= 0 && top >= 0 && static_cast<long long>(left) + width <= imageWidth &&
      static_cast<long long>(top) + height <= imageHeight) {
    ConvertWords(pix);
    if (left != 0 || imageWidth != width) {
      const size_t line = LineBytes(pix);
      const unsigned char* src = PixBytes(pix);
      for (int r = 0; r < height; ++r)
        tn::raster::InsertBits(src + static_cast<size_t>(r) * line, width,
                               RowAt(bits, static_cast<long long>(top) + r, stride), left);
    } else {
      CopyRowsOut(pix, bits, stride, top);
    }
    if (!destroy) ConvertWords(pix);
  }
  if (destroy) pixDestroy(&pix);
}
