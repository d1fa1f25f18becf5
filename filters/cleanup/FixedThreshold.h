// Fixed thresholds of 8, 24 and 32-bit buffers to a separate 1-bit buffer. The callers
// (the exports and the cleanup operations) have checked pointers, depth and mode.
#pragma once

#include <cstdint>

namespace tn::filters {

// Sets the first |stride| bytes of destination row y to 0xFF (rows along the signed stride).
void PrefillRow(unsigned char* destination, int stride, long long y);

// Black where grey < level; bpp is 8, 24 or 32; level already reduced to 0..255.
void ThresholdBelow(const unsigned char* source, int bpp, int sourceStride,
                    unsigned char* destination, int destinationStride, int width, int height,
                    int level);
// Black where low <= grey <= high; bpp is 8, 24 or 32; bounds already reduced to 0..255.
void ThresholdBand(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height,
                   int low, int high);
// 8-bit region at (left, top) of source; band [lo, hi]; blackInside picks mode 1.
void ThresholdLum8Band(const unsigned char* source, int sourceStride, unsigned char* destination,
                       int destinationStride, int left, int top, int width, int height, int lo,
                       int hi, bool blackInside);
// White rows, then black exactly where the first byte of a pixel is 0 (depths 8, 24, 32;
// any other depth leaves the rows white).
void ThresholdZero(const unsigned char* source, int bpp, int sourceStride,
                   unsigned char* destination, int destinationStride, int width, int height);

}  // namespace tn::filters
