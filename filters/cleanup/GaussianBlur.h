// Separable Gaussian blur of a region in place, the blur step of background subtraction and
// of the unsharp mask.
#pragma once

#include <cstdint>

namespace tn::filters {

// Kernel half-width and sigma of a blur radius: r = radius clamped to 3..49, sigma =
// ((radius / 10 + 1) x 2 + 0.5) / 3 from the radius as given, clamped to 0.5..5.
int GaussianHalfWidth(int radius);
double GaussianSigma(int radius);

// Blurs the region (rows, then columns, edges replicated at the region's borders) at 8,
// 24, 32 bpp (8-bit channels) or 48, 64 bpp (16-bit channels), alpha included; a 1-bit
// region is left as it is. Returns 0, 2 for another depth, 3 when memory runs out. An empty
// or negative region changes nothing. The caller has checked the pointer.
int32_t GaussianBlur(unsigned char* bits, int radius, int bpp, int stride, int left, int top,
                     int width, int height);

}  // namespace tn::filters
