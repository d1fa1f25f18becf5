// Small routines over the record's histograms that the context decisions share: the n-th
// dominant hue of a 360-bin hue histogram, the two-gray-peaks test of the gray-level histogram,
// the circular hue distance, the pixel mass around a hue, and the share of the densest 11-level
// peak of a level histogram. None keeps state or allocates; histograms are changed only in
// local copies.
//
// Hue histograms have 360 bins (whole degrees) whose bin 0 also holds the achromatic pixels, so
// every hue routine takes a bin-zero reduction. Hues are float degrees; a negative hue means
// none.
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"

namespace tn::analysis {

// The n-th (1 = strongest) peak of a hue histogram, as a whole degree 0..359, or -1 when there
// is none (or n < 1). On a copy whose bin 0 is lowered by the reduction (when it is non-zero,
// not below 0): per rank, the centre 0..359 whose window centre +- halfWidth (circular) has the
// largest positive sum (the first such centre wins), and the first bin from the window's start
// at which the running sum reaches half the window sum (at least 1); before the next rank the
// bins around that median are cleared.
float FindDominantHue(const int32_t* histogram, int n, int halfWidth, int64_t binZeroReduction);

// Whether the record's gray-level histogram holds two separate, well-filled peaks: the medians
// m1, m2 of the densest 36-level window and of the densest one left after clearing it, their
// shares (+-20 levels, over pixelCount), distance |m1 - m2| and whether the shares add up to more
// than 1.05. True when both shares exceed 0.15, the distance is at least 30 and the shares add
// up to more than minCombinedShare.
bool HasTwoGrayPeaks(const ColorDetectionMetrics* metrics, bool* outOverlap, int32_t* outDistance,
                     float minCombinedShare);

// The two medians of HasTwoGrayPeaks: of the densest 36-level window of the gray-level
// histogram (starts 0..220, the first largest winning; -1 when the running sum never reaches
// half the window within it), and of the densest one once that window is cleared (it is
// cleared only when its median was found).
void GrayPeakMedians(const int32_t* grayHist, int32_t* m1, int32_t* m2);

// The median of the densest 50-level window of a level histogram (starts 0..205, the first
// largest winning): the first level from the start, scanning 51 levels, at which the running
// sum reaches half the window sum (halved toward zero); -1 when none does.
int32_t Window50Median(const int32_t* histogram);

// Circular distance of two hues, 0..180.
float HueDistance(float a, float b);

// The pixels of a hue histogram within radius degrees of round(hue) (halves away from zero),
// circular; bin 0 counts max(bin 0 - reduction, 0) when the reduction is positive. 0 for a hue
// that is negative or not a number.
int64_t HueWindowMass(const int32_t* histogram, float hue, int radius, int64_t reduction);

// The same with radius 15 (argument order of the filled-colour decision).
int64_t HueWindowMass15(const int32_t* histogram, int64_t reduction, float hue);

// On a 256-level histogram: the median of the densest 11-level window, the sum over median +- 10
// (levels 0..255), divided by denominator in double and returned as float.
float LevelPeakShare(const int32_t* histogram, int32_t denominator);

}  // namespace tn::analysis
