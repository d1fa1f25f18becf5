// The background around a region: mean gray level and uniformity of the bands of pixels just
// outside each side and of all four together, how well the sides agree, and whether a given
// luminance is the background outside the region (or, where the outside is not convincing, of
// the region's own margin). Pixels are 24 or 32 bpp, blue, green, red first; gray level
// (blue + green + red) / 3. Region edges: columns left .. right - 1, rows top .. bottom - 1.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// Side bits of a band.
enum OuterSide : int { kOuterLeft = 1, kOuterTop = 2, kOuterRight = 4, kOuterBottom = 8 };

// The band of `depth` lines outside each selected side that has room: columns left - 1 ..,
// rows top - 1 .., and on the far sides columns right + 1 .. and rows bottom + 1 .. (column
// `right` and row `bottom`, the first outside the region, are not part of the band).
// luminance = mean gray level (255 for an empty band); uniformity = percent of the band within
// 30 levels of its dominant level (100 for an empty band).
void MeasureOuterBand(int sides, const uint8_t* bits, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t stride, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t depth, float& luminance,
                      float& uniformity);

// Eleven outputs: per side (left, top, right, bottom) luminance and uniformity, then all four
// sides together, then the side agreement in percent. Status 0; 62 for a depth other than 24
// or 32 and 2 for a rectangle off the image, with the outputs at their initial values
// (luminances 255, uniformities and agreement 0).
int32_t ComputeOuterBackgroundProperties(const uint8_t* bits, int32_t width, int32_t height,
                                         int32_t bitsPerPixel, int32_t stride, int32_t left,
                                         int32_t top, int32_t right, int32_t bottom,
                                         float& leftLuminance, float& leftUniformity,
                                         float& topLuminance, float& topUniformity,
                                         float& rightLuminance, float& rightUniformity,
                                         float& bottomLuminance, float& bottomUniformity,
                                         float& luminance, float& uniformity,
                                         float& sideAgreement);

// Whether `luminance` is the background around the region, from the record's outer-band
// measures and, for sides whose outside does not match, the region's own margin.
bool ValidateInOutBackgroundLuminosity(const ColorDetectionMetrics* metrics, const uint8_t* bits,
                                       int32_t width, int32_t height, int32_t bitsPerPixel,
                                       int32_t stride, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, float luminance, float tolerance);

}  // namespace tn::analysis
