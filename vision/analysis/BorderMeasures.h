// Measures of the border around a rectangular region of a raster image: the quiet-zone check
// (how many sides are bordered by a bright or reference-coloured margin) and the edge score
// (how much of the ink on the region's outermost lines stops at the border).
//
// Pixels: 8 bpp one gray byte; 24 and 32 bpp blue, green, red (a fourth byte is never read).
// Rows run top-down from `bits`, `stride` bytes apart. Region edges: columns left .. right - 1,
// rows top .. bottom - 1. Colours are packed blue | green << 8 | red << 16 (top byte ignored).
#pragma once

#include <cstdint>

namespace tn::analysis {

// True when bits is set, the image has a size and 0 <= left <= right <= width,
// 0 <= top <= bottom <= height (checked in 64-bit arithmetic).
bool RegionInsideImage(const uint8_t* bits, int32_t width, int32_t height, int64_t left,
                       int64_t top, int64_t right, int64_t bottom);

// Flags: bit 0 every side required (the first failing side makes the result 0), bit 1 second
// colour and its ratio test, bit 2 a quiet line needs all of its pixels bright or matched
// (else 80 %). result = sides with a quiet zone, 0..4. Status 0; 62 for a depth other than
// 8, 24 or 32 and 2 for a rectangle off the image, both leaving result unwritten.
int32_t CheckQuietZone(int32_t flags, int32_t colour1, int32_t colour2, float tolerance,
                       const uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                       int32_t stride, const int32_t& left, const int32_t& top,
                       const int32_t& right, const int32_t& bottom, int32_t& result);

// Per side, of the ink pixels (not bright, colour distance >= 76 from `colour`) on the region's
// outermost line, the share in percent that stops at the border instead of continuing outward.
// A side on the image border scores 100 with count 0; a side without ink keeps the caller's
// score. Status 0; 62 for a depth other than 24 or 32 and 2 for a rectangle off the image,
// both writing nothing.
int32_t ComputeEdgesScore(int32_t colour, const uint8_t* bits, int32_t width, int32_t height,
                          int32_t bitsPerPixel, int32_t stride, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, float& leftScore, float& topScore,
                          float& rightScore, float& bottomScore, int32_t& leftCount,
                          int32_t& topCount, int32_t& rightCount, int32_t& bottomCount);

}  // namespace tn::analysis
