// Statistics of 256-level histograms of 32-bit counts, and the two phase-1 stages built on
// them: the mean/median pairs with the gray peak levels, and the level measures of the dark
// and bright ends of the gray histogram.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

struct MeanMedian {
  float mean;
  float median;
};

// Mean over the positive bins (0 when their weighted sum is below 1); median = the smallest
// level whose running sum of raw counts exceeds half the count, or the rounded mean when the
// count is below 2 or no level gets there.
MeanMedian HistogramMeanMedian(const int32_t* histogram);

// The densest window of `width` consecutive levels: of the starts 0 .. 256 - width the first
// with the largest sum (a later start wins only when strictly larger), and its median: walking
// up from the start, the first level at which the running sum reaches half the window sum
// (halved toward zero), -1 when the window ends first.
struct DenseWindow {
  int32_t start;
  int64_t sum;
  int32_t median;
};
DenseWindow FindDenseWindow(const int32_t* histogram, int width);

// The median of the densest window. An all-zero histogram gives 0.
int32_t DenseWindowMedian(const int32_t* histogram, int width);

// Mean/median pairs of the eleven histograms (all, unmasked and masked = all - unmasked) and
// grayUnmaskedPeakLevel, grayMaskedPeakLevel, in that order.
void ComputeHistogramStatistics(ColorDetectionMetrics* metrics);

// darkUnmaskedMeanLevel, grayPeakLevel, twoGrayPeaks, darkChromaticShare, chromaInteriorMean,
// grayInteriorMean, the bright end (brightCount, brightEmptyLevels, brightPeakLevel,
// brightMeanLevel), darkHalfLevel, darkExceedsColor, darkExceedsFlatGray. Reads the means of
// ComputeHistogramStatistics.
void ComputeLevelMeasures(ColorDetectionMetrics* metrics);

}  // namespace tn::analysis
