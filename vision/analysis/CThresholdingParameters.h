// Binarization parameters by context, exported under the class name: from a region's record
// and its context number, a band of luma levels [secondThreshold, threshold], a saturation limit
// (saturationThreshold) and the result bits that say which were set (16 band, 10 limit, 8 a
// white masked layer apart from the content). Each member returns true when it set parameters;
// false leaves the band, the limit and the bits untouched. Only context 14 reads pixels
// (24-bit, blue, green, red; rows `stride` bytes apart).
#pragma once

#include "common/tn_export.h"
#include "vision/analysis/ColorDetectionMetrics.h"

class TN_EXPORT CThresholdingParameters {
 public:
  virtual ~CThresholdingParameters();

  // The end of the analysis: contexts 0, 9, 15, 16, 18, 20, 21, 23, 24; any other context takes
  // the colour-share fallback.
  static bool Compute(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  // The colour-intent bitonal path: contexts 0, 2, 3, 4, 8, 13, 14; any other gives false.
  static bool ComputeColorIntentBitonal(ColorDetectionMetrics& metrics, unsigned char* bits,
                                        int stride, int left, int top, int regionWidth,
                                        int regionHeight);

  static bool ComputeContext0(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext2(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext3(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext4(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext8(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext9(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext13(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext14(ColorDetectionMetrics& metrics, unsigned char* bits, int stride,
                               int left, int top, int regionWidth, int regionHeight);
  static bool ComputeContext15(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext16(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext18(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext20(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext21(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext23(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeContext24(ColorDetectionMetrics& metrics, int regionWidth, int regionHeight);
  static bool ComputeColorIntentBitonalContext0(ColorDetectionMetrics& metrics, int regionWidth,
                                                int regionHeight);
  // A gray dominant colour, over 10 % colour pixels, uniform colour along the region and a
  // bright tail: the plain Otsu band.
  static bool ColorShareFallback(ColorDetectionMetrics& metrics, int regionWidth,
                                 int regionHeight);

  // Both classes of `level` tight: deviations at most maxDeviation, their sum at most
  // maxDeviationSum.
  static bool IsSolidThreshold(int level, const int* hist, int n, int maxDeviation,
                               int maxDeviationSum);
  // Both classes of `level` tight enough and bell-shaped enough.
  static bool IsNormThreshold(int level, const int* hist, int n, int maxDeviationLow,
                              int maxDeviationHigh, float maxShapeLow, float maxShapeHigh);
  // Whether the region is one symmetric gray tone around the dominant colour's luma; low and
  // high receive the band (also when the answer is no, once the tone's limits were checked).
  static bool HasSingleGray(ColorDetectionMetrics& metrics, int lowLimit, int highLimit, int& low,
                            int& high);
};
