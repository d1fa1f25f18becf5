// Alpha operations of 32-bit regions, colour keying, colour replacement and the flattening
// of a 32-bit image onto white.
#pragma once

#include <cstdint>

#include "filters/pixel/PixelRegion.h"

namespace tn::filters::pixel {

// Tolerance of a similarity in percent: trunc(768 - 7.68 s) as an int, the most negative
// int when that lies outside the int range. 100 gives 0 (exact match), 0 gives 768.
int32_t SimilarityTolerance(int similarity);

// 32 bpp only (other depths unchanged, measures 0).
void AddAlpha(const PixelRegion& region, int delta);
void ScaleAlpha(const PixelRegion& region, double factor);
int HasTransparency(const PixelRegion& region);
int TransparencyToBlue(const PixelRegion& region);
// Alpha 0 for the pixels within the similarity of the colour's blue, green, red.
void TransparencyColor(const PixelRegion& region, uint32_t colour, int similarity);
// Key type 0 blue, 1 green, 2 red screen; see the keying rule in the source.
void TransparencyChromaKey(const PixelRegion& region, int keyType, int level, int tolerance);

// 24, 32, 48, 64 bpp: pixels matching the old colour (alpha included at 32 and 64 bpp)
// take the new colour's samples.
void SwapColor(const PixelRegion& region, uint32_t oldColour, uint32_t newColour,
               int similarity);

// Whole 32-bit image onto opaque white. Returns 0, or 3 when the row table cannot be
// allocated (image unchanged).
int BlendWhiteBackground32(unsigned char* bits, int width, int height, int stride,
                           bool premultiplied);

}  // namespace tn::filters::pixel
