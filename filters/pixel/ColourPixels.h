// Walks over the pixels of a colour region (24, 32, 48, 64 bpp) with the sample type of its
// depth, and the conversions of computed values into samples.
#pragma once

#include <cmath>
#include <cstdint>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

// Calls f(pixel) for every pixel of the region, rows from top to bottom, pixels from left
// to right.
template <typename F>
void ForEachPixel(const PixelRegion& region, F&& f) {
  if (region.Empty()) return;
  const int bytes = BytesPerPixel(region.bpp);
  for (int r = 0; r < region.height; ++r) {
    unsigned char* p = region.Row(r);
    for (int x = 0; x < region.width; ++x, p += bytes) f(p);
  }
}

// Runs op(S{}, layout) with S = uint8_t at 24 and 32 bpp and uint16_t at 48 and 64 bpp;
// returns false (and runs nothing) at every other depth.
template <typename Op>
bool WithColourLayout(int bpp, Op&& op) {
  ColourLayout layout;
  if (!ColourLayoutOf(bpp, &layout)) return false;
  if (IsWordDepth(bpp))
    op(uint16_t{}, layout);
  else
    op(uint8_t{}, layout);
  return true;
}

template <typename S>
constexpr int64_t SampleMax() {
  return sizeof(S) == 1 ? 255 : 65535;
}

template <typename S>
inline S ClampSample(int64_t v) {
  return static_cast<S>(v < 0 ? 0 : v > SampleMax<S>() ? SampleMax<S>() : v);
}

// Truncates toward zero and keeps the low 8 or 16 bits of the integer, as a store of the
// unclamped value into the sample does; values that are not finite give 0.
template <typename S>
inline S WrapTruncate(double v) {
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 65536.0);
  if (m < 0) m += 65536.0;
  return static_cast<S>(static_cast<uint32_t>(m));
}

}  // namespace tn::filters::pixel
