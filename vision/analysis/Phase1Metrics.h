// Phase 1 of the metrics: turns the counts, histograms and tallies of the colour detection pass
// into the scalar measures the decisions read, and measures the surroundings of the region in
// the image (outer background bands, white quiet zone). Stages, in this order: outer
// background, white quiet zone, histogram statistics, hue peaks, level measures (then the
// uniformity scores reset to 20 and the empty-block counts to 0), block uniformity (only with
// dark or strong-colour pixels), background decision.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/WorkAllocator.h"

namespace tn::analysis {

// bits: first byte of the top row of the whole image (24 or 32 bpp for the image measures);
// the region in image coordinates. Returns 0, or 3 when a working array of the block
// uniformity could not be obtained: the uniformity fields then hold 20 and 0 and the
// background decision does not run.
int32_t ComputePhase1Metrics(ColorDetectionMetrics* metrics, const uint8_t* bits, int32_t stride,
                             int32_t bitsPerPixel, int32_t width, int32_t height, int32_t left,
                             int32_t top, int32_t regionWidth, int32_t regionHeight,
                             WorkAllocator& allocator = HeapWorkAllocator());

// The number of sides of the region with a white margin (CheckQuietZone with flags 0, white,
// tolerance 1); 0 when the check refuses the depth or the rectangle.
int32_t WhiteQuietZoneSides(const uint8_t* bits, int32_t stride, int32_t bitsPerPixel,
                            int32_t width, int32_t height, int32_t left, int32_t top,
                            int32_t regionWidth, int32_t regionHeight);

}  // namespace tn::analysis
