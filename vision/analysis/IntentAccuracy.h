// How certain the refinement stage of the pixel-intent rules is that a region is one filled
// colour: a first estimate from the phase-2 consistencies and hue peaks (ComputeAccuracy), then
// penalties for dark content, desaturation, banding and white share (RefineAccuracy); the
// measures of the stage both read; and the fallback thresholds of a filled-colour or gray region
// when no context gives them (SetupThresholdingParameters).
#pragma once

#include <cstdint>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {

// The refinement stage's measures of the phase-2 results, taken once.
struct RefinementMeasures {
  // Hue shares over hsvCount (strongHueShare over hsvCount - saturationHist[0..5]); 0 when
  // hsvCount is 0.
  float secondHueShare = 0, strongHueShare = 0, unmaskedHuePeakShare = 0;
  bool twoHues = false;  // a second hue of some weight, apart from the first
  // Phase-2 sample counts over pixelCount.
  float brightSampleRatio = 0, darkSampleRatio = 0, paleTintRatio = 0, farColorRatio = 0;
  float whiteRatio = 0, hsvRatio = 0, farHueRatio = 0;
  float meanHueDistance = 0;  // hueDistanceSum / hsvCount, 0 when hsvCount is 0
  int32_t dominantGray = 0;   // gray level of dominantColor
  int32_t zeroBins = 0;       // empty bins of the three HSV channel histograms, 0 .. 768
  int32_t bandOutliersA = 0, bandOutliersB = 0, bandEquals = 0;
};
RefinementMeasures MeasureRefinement(const ColorDetectionMetrics& metrics);

// Sum of a 360-bin hue histogram over round(hue) +- 15, modulo 360, without a bin-0 reduction;
// 0 for a hue that is negative or not a number.
int64_t HueWindowSum15(const int32_t* histogram, float hue);

// On a 360-bin hue histogram: the centre whose +-15 window (modulo 360) holds the most (the first
// maximum wins), and the first bin from the window's start at which the running sum reaches
// half of it (integer halving, plus 1 below 2), modulo 360; -1 when every window is empty.
float DominantHueBin(const int32_t* histogram);

// The first estimate. `along` selects the element of the axis pairs read along the region.
void ComputeAccuracy(const ColorDetectionMetrics& metrics, int along, const IntentShares& shares,
                     const RefinementMeasures& r, bool& accuracyFixed, bool& refineNeeded,
                     float& accuracy);

// The penalties, on the incoming accuracy. The option bits are the record's; `accuracyFixed`,
// `markedOrUnscored` and `scoreMarked` are the rule chain's.
void RefineAccuracy(const ColorDetectionMetrics& metrics, int32_t regionWidth,
                    int32_t regionHeight, const IntentShares& shares, const RefinementMeasures& r,
                    bool accuracyFixed, bool markedOrUnscored, bool scoreMarked, uint64_t options,
                    float& accuracy);

// On a copy of a 256-bin histogram: the median of the densest 11-level window, that window
// cleared, then the median of the densest one left; -1 when none is found.
int32_t SecondGrayPeak(const int32_t* histogram);

// Fallback thresholds of a refined region: threshold, secondThreshold (for a colour region often
// three byte limits, the first in the lowest byte) and resultFlags bits 3, 4, 5, 8, 11, 12, 16.
void SetupThresholdingParameters(ColorDetectionMetrics& metrics, int32_t regionWidth,
                                 int32_t regionHeight, const IntentShares& shares,
                                 const RefinementMeasures& r, bool markedOrUnscored);

}  // namespace tn::analysis
