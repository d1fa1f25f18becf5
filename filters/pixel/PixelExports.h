// Shared pieces of the pixel filters' export shells.
#pragma once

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

}  // namespace tn::filters::pixel
