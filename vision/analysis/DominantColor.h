// One packed colour from the record's colour histograms: the typical colour of the HSV-eligible
// pixels of the unmasked (mode 0) or masked (mode 1) part, or a gray when they are too few; and
// the plain mean colour of the unmasked (0), masked (1) or all (2) pixels.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// Channel means sum(i x H[i], i = 1..255) / count, rounded half away from zero, packed with 255
// in the top byte; 0xFF000000 when count is 0.
uint32_t ChannelMeanColor(const int32_t* red, const int32_t* green, const int32_t* blue,
                          int64_t count);

// Mode 0 unmasked, 1 masked: when the part's HSV-eligible share is at most 0.6 (or not a
// number), gray(truncated gray median of the part); else the mean colour of its HSV-eligible
// pixels. Other modes give 0xFF000000.
uint32_t GuessDominantColor(const ColorDetectionMetrics* metrics, int mode);

// Mode 0 unmasked, 1 masked, 2 all pixels. Other modes give 0xFF000000.
uint32_t ComputeAverageColor(const ColorDetectionMetrics* metrics, int mode);

}  // namespace tn::analysis
