// Negative of a region, the black-and-white test and the compactness of the ink of a
// 1-bit page. The exports have checked the pointers.
#pragma once

#include <cstdint>

namespace tn::filters {

// Inverts the region in place: the whole buffer (padding included) when the region is the
// image, the depth is neither 32 nor 64 and |stride| >= 5; otherwise the region's pixels
// at 1, 8, 24, 32, 48 or 64 bpp with alpha kept. Other depths on a region: nothing.
void NegativeRegion(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                    int left, int top, int width, int height);

// 1 when the region holds only black and white within the tolerance, else 0. Depths other
// than 8, 24, 32 are not examined: 1 bpp answers 1, every other depth 0.
int IsBitonalRegion(const unsigned char* bits, int tolerance, int bpp, int stride, int left,
                    int top, int width, int height);

// Percentage of the black pixels of the counting area that lie on runs longer than 50 in
// both directions. Returns false (and computes nothing) when the page is smaller than 4 x 4
// or the counting area holds no black pixel. Throws std::bad_alloc when its run arrays
// cannot be had.
bool BlackPixelsCompactness(const unsigned char* bits, int stride, int width, int height,
                            float* result);

}  // namespace tn::filters
