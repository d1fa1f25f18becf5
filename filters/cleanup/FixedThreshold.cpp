#include "filters/cleanup/FixedThreshold.h"

#include <cstdlib>
#include <cstring>

#include "common/raster/raster_internal.h"
#include "filters/common/LumaTables.h"

namespace tn::filters {

namespace {

// One pass over the rows: pre-fill each destination row white, then blacken where `isBlack`
// holds for the pixel's source bytes. Eight pixels are gathered into one byte (bit 7 - x mod
// 8 cleared for a black pixel) and stored at once.
template <typename IsBlack>
void ForEachRow(const unsigned char* source, int bytesPerPixel, int sourceStride,
                unsigned char* destination, int destinationStride, int width, int height,
                IsBlack isBlack) {
  for (long long y = 0; y < height; ++y) {
    PrefillRow(destination, destinationStride, y);
    unsigned char* out = tn::raster::RowAt(destination, y, destinationStride);
    const unsigned char* in = tn::raster::RowAt(source, y, sourceStride);
    long long x = 0;
    for (; x + 8 <= width; x += 8, in += 8 * bytesPerPixel) {
      unsigned black = 0;
      for (int i = 0; i < 8; ++i)
        black |= static_cast<unsigned>(isBlack(in + i * bytesPerPixel)) << (7 - i);
      out[x >> 3] = static_cast<unsigned char>(~black);
    }
    if (x < width) {
      unsigned black = 0;
      for (int i = 0; x + i < width; ++i)
        black |= static_cast<unsigned>(isBlack(in + i * bytesPerPixel)) << (7 - i);
      out[x >> 3] = static_cast<unsigned char>(~black);  // bits past the width stay white
    }
  }
}

}  // namespace

void PrefillRow(unsigned char* destination, int stride, long long y) {
  const size_t length = static_cast<size_t>(std::llabs(static_cast<long long>(stride)));
  if (length != 0) std::memset(tn::raster::RowAt(destination, y, stride), 0xFF, length);
}

namespace {

// Grey of a 24/32-bit pixel without a branch: the luma sum, or the common value of three
// equal channels.
inline int ColourGrey(const unsigned char* p) {
  const int luma = LumaTables::TR[p[2]] + LumaTables::TG[p[1]] + LumaTables::TB[p[0]];
  const bool equal = (p[0] == p[1]) & (p[1] == p[2]);
  return equal ? p[2] : luma;
}

// Runs one grey test over the rows with the depth fixed at compile time.
template <typename Test>
void ThresholdGrey(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   Test test) {
  switch (bpp) {
    case 8:
      ForEachRow(source, 1, sourceStride, destination, destinationStride, width, height,
                 [test](const unsigned char* p) { return test(p[0]); });
      return;
    case 24:
      ForEachRow(source, 3, sourceStride, destination, destinationStride, width, height,
                 [test](const unsigned char* p) { return test(ColourGrey(p)); });
      return;
    default:  // 32: the alpha byte is skipped
      ForEachRow(source, 4, sourceStride, destination, destinationStride, width, height,
                 [test](const unsigned char* p) { return test(ColourGrey(p)); });
      return;
  }
}

}  // namespace

void ThresholdBelow(const unsigned char* source, int bpp, int sourceStride,
                    unsigned char* destination, int destinationStride, int width, int height,
                    int level) {
  ThresholdGrey(source, bpp, sourceStride, destination, destinationStride, width, height,
                [level](int grey) { return grey < level; });
}

void ThresholdBand(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   int low, int high) {
  ThresholdGrey(source, bpp, sourceStride, destination, destinationStride, width, height,
                [low, high](int grey) { return low <= grey && grey <= high; });
}

void ThresholdLum8Band(const unsigned char* source, int sourceStride, unsigned char* destination,
                       int destinationStride, int left, int top, int width, int height, int lo,
                       int hi, bool blackInside) {
  const unsigned char* origin = tn::raster::RowAt(source, top, sourceStride) + left;
  ForEachRow(origin, 1, sourceStride, destination, destinationStride, width, height,
             [lo, hi, blackInside](const unsigned char* p) {
               const bool inside = lo <= p[0] && p[0] <= hi;
               return inside == blackInside;
             });
}

void ThresholdZero(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height) {
  if (bpp != 8 && bpp != 24 && bpp != 32) {
    for (long long y = 0; y < height; ++y) PrefillRow(destination, destinationStride, y);
    return;
  }
  ForEachRow(source, bpp / 8, sourceStride, destination, destinationStride, width, height,
             [](const unsigned char* p) { return p[0] == 0; });
}

}  // namespace tn::filters
