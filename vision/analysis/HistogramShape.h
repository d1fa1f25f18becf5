// Shape tests of 256-level histograms used by the thresholding computations: the spread of the
// mass around the mean, the densest 31-level window, the collapse of a smoothed histogram into
// its peaks, and how far a class is from a bell shape.
#pragma once

#include <cstdint>

namespace tn::analysis {

// Integer deviation D of the histogram (returned). Around the integer mean M (its count split
// between the two halves): belowWidth / aboveWidth = the fewest levels from M downwards /
// upwards holding `percent` % of the lower / upper half; twiceStdError = 2 D / sqrt(count).
// The outputs are 0 for a histogram without counts.
float SpreadAroundMean(const int* hist, int percent, int* belowWidth, int* aboveWidth,
                       float* twiceStdError);

// The median of the densest 31-level window (DenseWindowMedian with width 31).
int32_t DenseWindowMedian31(const int* hist);

// Smooths hist (7 levels, centre weight 7, scaled by scale / count), fills dips (levels below
// both neighbours), and collapses
// every rising-then-falling run into one level at its top holding the run's scaled raw mass.
void CollapsePeaks(int* out, const int* hist, int scale);

// |0.5 - upper / N| + |0.5 - lower / N| + |0.68 - within one deviation / N| over levels
// first .. last (0 without counts): near 0 for a bell-shaped class.
float GaussianShapeDeviation(const int* hist, int first, int last);

}  // namespace tn::analysis
