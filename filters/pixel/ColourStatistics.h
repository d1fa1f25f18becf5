// Colour measures of a region or image (one colour counted, distinct colours counted, the
// mean colour, the grey test, byte histograms) and the grey conversions, in place or into an
// 8-bit destination.
#pragma once

#include <cstdint>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

// Region pixels equal to the colour (0xAARRGGBB; alpha compared at 32 and 64 bpp, each
// byte x 257 against 16-bit samples); 0 at depths other than 24, 32, 48, 64.
double CountColor(const PixelRegion& region, uint32_t colour);

// Distinct colours of the region: 1 bpp (1 or 2, the walk stops at the second value), 8 bpp
// byte values, 24 and 32 bpp (blue, green, red) triples. *count is 0 first. Returns 0, 2 for
// another depth, 3 when the seen-flag table cannot be allocated.
int CountUniqueColors(const PixelRegion& region, int* count);

// Mean colour 0xAARRGGBB of a 24-bit (alpha 255) or 32-bit region, each mean truncated; 0
// for other depths and for an empty region.
uint32_t AverageColor(const PixelRegion& region);

// In place, 24 and 32 bpp: blue, green, red become floor((blue + green + red) / 3).
void GrayScale(const PixelRegion& region);

// 1 unless a 24- or 32-bit image holds a pixel whose blue, green, red are not all equal.
int IsGrayScale(const unsigned char* bits, int width, int height, int bpp, int stride);

// 256 counters cleared, then one count per byte: of the 8-bit region, or of every byte of
// the |stride| bytes of each of `height` rows (padding included).
void Histogram8(const PixelRegion& region, uint32_t* histogram);
void HistogramOfRows(const unsigned char* bits, int height, int stride, uint32_t* histogram);

// Grey of 24- and 32-bit source pixels into one byte per pixel of an 8-bit destination;
// other source depths write nothing.
enum class GreyRule {
  kMean,       // floor(sum / 3 + 0.5)
  kLuminance,  // the luma tables (equal channels give the channel)
  kBlend,      // floor((mean + luminance) / 2)
  kBlue,       // the blue byte
};
void GreyImage(GreyRule rule, const unsigned char* source, int sourceBpp, int sourceStride,
               unsigned char* destination, int destinationStride, int width, int height);

}  // namespace tn::filters::pixel
