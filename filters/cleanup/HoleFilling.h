// Shape changes of black ink in place: one-pixel hole filling at every supported depth,
// thinning of 1-bit regions with the neighbourhood tables `table` and `table2`, and outlines
// of 1-bit regions.
#pragma once

#include "common/tn_export.h"

// Indexed by the 8-neighbour code of a black pixel (bit 0 upper left, then clockwise: 1 up,
// 2 upper right, 3 right, 4 lower right, 5 down, 6 lower left, 7 left; set when black): a
// non-zero entry lets the pixel be deleted. `table` drives the first thinning phase,
// `table2` the second.
extern "C" {
TN_EXPORT extern const int table[256];
TN_EXPORT extern const int table2[256];
}

namespace tn::filters {

// Status 0, 2 for a depth other than 1, 8, 24, 32, 48, 64; 3 out of memory (thrown).
int FillHorizontalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp,
                        int stride, int left, int top, int width, int height);
int FillVerticalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp, int stride,
                      int left, int top, int width, int height);
int FillHorizontalANDVerticalHoles(unsigned char* bits, int imageWidth, int imageHeight, int bpp,
                                   int stride, int left, int top, int width, int height);

// 1-bit only (checked by the caller); iterations -1 (until stable) or above 0.
void SkeletonizeRegion(unsigned char* bits, int iterations, int imageWidth, int stride, int left,
                       int top, int width, int height);
void OutlineRegion(unsigned char* bits, int imageWidth, int imageHeight, int stride, int left,
                   int top, int width, int height);

}  // namespace tn::filters
