// Phase 2 of the metrics: a second sampled pass over the region that compares every sample with
// the mean colour of the HSV-eligible pixels and with the hue peaks of phase 1 (hue-class
// histograms, twenty column bands, pale tints, distance sums), then the region's dominant,
// mean-hue and average colours, sometimes its background colour, and the band uniformity,
// consistency and hue-1 peak measures.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// bits: first byte of the top row of the whole 24-bit image (bitsPerPixel is not otherwise
// read); the region in image coordinates, inside the image. The mask bit of pixel (x, y) is
// bit x + maskLeft of mask row y + maskTop. Reads the colour detection pass and phase 1 from
// the record; writes only phase-2 fields (and, on finding the background, backgroundColor and
// the flags whiteBackground and brightTailBackground). Quotients over a zero count are 0.
void ComputePhase2Metrics(ColorDetectionMetrics* metrics, const uint8_t* bits, int32_t stride,
                          int32_t bitsPerPixel, int32_t width, int32_t height, int32_t left,
                          int32_t top, int32_t regionWidth, int32_t regionHeight,
                          int32_t maskLeft = 0, int32_t maskTop = 0);

// Saturation and value 0..255, hue in degrees (360 as 0; a negative hue falls in the last
// sector); components 0..255.
void HsvToRgb(int32_t saturation, int32_t value, int32_t& red, int32_t& green, int32_t& blue,
              float hue);

// The phase-2 hue distance: |a - b|, or 360 minus it above 180 (single precision).
float Phase2HueDistance(float a, float b);

// Peak level of a 256-level histogram for a window of `width` levels: the median of the first
// densest window, or `fallback` when the running sum never reaches half the window sum.
int32_t PeakLevel(const int32_t* histogram, int width, int32_t fallback);

// Sum of the histogram over level - radius .. level + radius, levels outside 0..255 skipped.
int64_t LevelWindowSum(const int32_t* histogram, int32_t level, int radius);

}  // namespace tn::analysis
