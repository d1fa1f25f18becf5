// Shared pieces of the pixel filters' export shells.
#pragma once

#include <cstdint>

#include "filters/common/TovanicStatus.h"
#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

inline PixelRegion MakeRegion(const unsigned char* bits, int bpp, int stride, int left, int top,
                              int width, int height) {
  PixelRegion r;
  r.bits = const_cast<unsigned char*>(bits);  // measures only read through it
  r.bpp = bpp;
  r.stride = stride;
  r.left = left;
  r.top = top;
  r.width = width;
  r.height = height;
  return r;
}

// Runs op on the region, guarded: an empty region changes nothing, a null buffer with pixels
// to change is refused with 2.
template <typename Op>
int32_t RunOnRegion(unsigned char* bits, int32_t bpp, int32_t stride, int32_t left, int32_t top,
                    int32_t width, int32_t height, Op&& op) {
  return RunGuarded([&]() -> int32_t {
    const PixelRegion region = MakeRegion(bits, bpp, stride, left, top, width, height);
    if (region.Empty()) return kStatusOk;
    if (bits == nullptr) return kStatusInvalidArgument;
    op(region);
    return kStatusOk;
  });
}

}  // namespace tn::filters::pixel

// The region parameters that end most pixel-filter exports (the first two are unused), and
// the arguments that pass them on.
#define TN_REGION_PARAMS                                                                   \
  int32_t, int32_t, int32_t bpp, int32_t stride, int32_t left, int32_t top, int32_t width, \
      int32_t height
#define TN_REGION bits, bpp, stride, left, top, width, height
