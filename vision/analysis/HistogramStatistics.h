// Statistics of 256-level histograms of 32-bit counts, shared by the metric stages.
#pragma once

#include <cstdint>

namespace tn::analysis {

// Median of the densest window of `width` consecutive levels: of the windows starting at
// 0 .. 256 - width, the first with the largest sum (a later one wins only when strictly
// larger); walking up from its first level, the first level at which the running sum reaches
// half the window sum (halved toward zero). -1 when the window ends first. An all-zero
// histogram gives 0.
int32_t DenseWindowMedian(const int32_t* histogram, int width);

}  // namespace tn::analysis
