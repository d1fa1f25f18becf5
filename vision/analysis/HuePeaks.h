// Peaks of the circular 360-bin hue histograms (bin 359 neighbours bin 0; bin 0 also holds the
// achromatic pixels, which every routine takes out through a gray count).
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// The rank-th peak hue in whole degrees, or -1: on a copy whose bin 0 is lowered by grayCount
// (when grayCount != 0, not below 0), per rank the centre 0..360 with the largest positive
// window sum over centre +- halfWidth (the first wins), then the first bin of that window at
// which the running sum reaches half of it (at least 1); before the next rank the window
// around that peak is cleared.
float FindHuePeak(const int32_t* histogram, int rank, int halfWidth, int32_t grayCount);

// The pixels within halfWidth degrees of centre; bin 0 counts max(0, bin 0 - grayCount) when
// grayCount >= 1. 0 for a negative centre.
int32_t HueWindowCount(const int32_t* histogram, int32_t centre, int halfWidth, int32_t grayCount);

// The hue stage of phase 1: unmasked, masked and all-pixel peaks with their counts, the second
// peak (with its retry at half width 5 and the exchange) and the single-hue rule.
void ComputeHuePeaks(ColorDetectionMetrics* metrics);

}  // namespace tn::analysis
