#include "filters/cleanup/FixedThreshold.h"

#include <cstdlib>
#include <cstring>

#include "common/raster/raster_internal.h"
#include "filters/common/LumaTables.h"

namespace tn::filters {

namespace {

// Clears the bit of pixel x (most significant bit first): one AND in a row pre-filled white.
inline void SetBlack(unsigned char* row, int x) {
  row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
}

// One pass over the rows: pre-fill each destination row, then blacken where `isBlack`
// holds for the pixel's source bytes.
template <typename IsBlack>
void ForEachRow(const unsigned char* source, int bytesPerPixel, int sourceStride,
                unsigned char* destination, int destinationStride, int width, int height,
                IsBlack isBlack) {
  for (long long y = 0; y < height; ++y) {
    PrefillRow(destination, destinationStride, y);
    unsigned char* out = tn::raster::RowAt(destination, y, destinationStride);
    const unsigned char* in = tn::raster::RowAt(source, y, sourceStride);
    for (int x = 0; x < width; ++x, in += bytesPerPixel) {
      if (isBlack(in)) SetBlack(out, x);
    }
  }
}

}  // namespace

uint8_t GreyOf(const unsigned char* pixel, int bpp) {
  if (bpp == 8) return pixel[0];
  return LumaTables::LumaOf(pixel[0], pixel[1], pixel[2]);
}

void PrefillRow(unsigned char* destination, int stride, long long y) {
  const size_t length = static_cast<size_t>(std::llabs(static_cast<long long>(stride)));
  if (length != 0) std::memset(tn::raster::RowAt(destination, y, stride), 0xFF, length);
}

void ThresholdBelow(const unsigned char* source, int bpp, int sourceStride,
                    unsigned char* destination, int destinationStride, int width, int height,
                    int level) {
  ForEachRow(source, bpp / 8, sourceStride, destination, destinationStride, width, height,
             [bpp, level](const unsigned char* p) { return GreyOf(p, bpp) < level; });
}

void ThresholdBand(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   int low, int high) {
  ForEachRow(source, bpp / 8, sourceStride, destination, destinationStride, width, height,
             [bpp, low, high](const unsigned char* p) {
               const int grey = GreyOf(p, bpp);
               return low <= grey && grey <= high;
             });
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
