// Shape tests on a blob's packed 1-bit mask (0 black): round and oblong punch holes and
// bars, the histogram peak finder they share, and white-gap closing along rows or columns.
// Scores are 1.0 (passes), 0.0 (fails) or, where said, another value; callers accept at
// 0.9 or more.
#pragma once

#include <cstdint>

#include "filters/cleanup/BlobFramework.h"

namespace tn::filters {

class CShapeComparison {
 public:
  static constexpr float c_fSmallCircleSizeScoreMin = 0.75f;
  static constexpr float c_fNotSmallCircleSizeScoreMin = 0.85f;
  static constexpr float c_fOblongPunchHoleSizeScoreMin = 0.9f;
  static constexpr float c_fVerySmallRadiusMax = 2.0f;
  static constexpr float c_fSmallRadiusMax = 4.0f;
  static constexpr float c_fBlackSegmentScoreThreshold = 0.9f;
  static constexpr float c_fBarFailedBarDetectionLinesMax = 0.2f;
  static constexpr float c_fBarSimilarityTolerance = 0.2f;
  static constexpr float c_fBarWidthSimilarityScoreMin = 0.6f;
  static constexpr float c_fBarLargerWidthTolerance = 0.2f;
  static constexpr float c_fBarLargerWidthScoreMin = 0.9f;
  static constexpr uint32_t c_uiSmallSegmentMaxLength = 8;

  virtual ~CShapeComparison() {}

  static float IsCircle1Bpp(const void* bits, unsigned width, unsigned height, int stride);
  static float IsCircleBySize(unsigned width, unsigned height);
  // Whether the size alone lets the content test decide (the circle size rule).
  static bool PassesCircleSize(unsigned width, unsigned height);
  static float IsCircleByContent1Bpp(const void* bits, unsigned width, unsigned height,
                                     int stride);
  static bool GetCircleBounds(unsigned& left, unsigned& right, unsigned row, unsigned width,
                              unsigned height);
  static float IsOblongPunchHole1Bpp(const void* bits, unsigned width, unsigned height,
                                     int stride);
  static float IsOblongPunchHoleBySize(unsigned width, unsigned height);
  static float IsOblongPunchHoleByContent1Bpp(const void* bits, unsigned width, unsigned height,
                                              int stride);
  float IsBar1Bpp(const void* bits, unsigned width, unsigned height, int stride);
  static float IsBarBySize(unsigned width, unsigned height);
  static float IsBarByContent1Bpp(const void* bits, unsigned width, unsigned height, int stride,
                                  CWorkBuffer& work);
  static void GetLeftMarginWidths(unsigned* out, const void* bits, unsigned width,
                                  unsigned height, int stride);
  static void GetRightMarginWidths(unsigned* out, const void* bits, unsigned width,
                                   unsigned height, int stride);
  static void GetEstimatedBarWidths(unsigned* out, const unsigned* left, const unsigned* right,
                                    const void* bits, unsigned width, unsigned height,
                                    int stride);
  static float IsBarByBarWidthMetrics(unsigned width, unsigned height, const unsigned* barWidths,
                                      const unsigned* histogram, CWorkBuffer& work);
  static float IsBlackSegment(const unsigned char* row, unsigned start, unsigned length);

  CWorkBuffer& Work() { return work_; }

 private:
  CWorkBuffer work_;
};

class CHistogramComputation {
 public:
  virtual ~CHistogramComputation() {}
  // Index of the highest bin of the smoothed histogram (the first of equal ones); peakCount
  // gets the number of peaks. Throws 3 when the work buffer cannot grow.
  static unsigned GetHighestPeakIndex(unsigned& peakCount, const unsigned* histogram,
                                      unsigned binCount, CWorkBuffer& work);
};

class CRunOperations {
 public:
  // White runs with black on both sides and shorter than maxGap become black.
  static void RemoveHorizontalWhiteGaps1Bpp(void* bits, unsigned width, unsigned height,
                                            int stride, unsigned maxGap);
  static void RemoveVerticalWhiteGaps1Bpp(void* bits, unsigned width, unsigned height,
                                          int stride, unsigned maxGap);
};

// Black pixels of the first `width` pixels of a packed 1-bit row.
unsigned CountBlackInRow(const unsigned char* row, unsigned start, unsigned length);

}  // namespace tn::filters
