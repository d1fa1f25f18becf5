// Gray-level primitives shared by the thresholding computations: the luma of a pixel, Otsu's
// level of an integer histogram with the engine's tie and gap rules, and the integer mean and
// deviation of a range of a histogram.
#pragma once

#include <cstdint>

namespace tn::analysis {

// (0.299 red + 0.587 green) + 0.114 blue in single precision, truncated.
inline int32_t Luma(int32_t red, int32_t green, int32_t blue) {
  return static_cast<int32_t>((static_cast<float>(red) * 0.299f + static_cast<float>(green) * 0.587f) +
                              static_cast<float>(blue) * 0.114f);
}
// The same before truncation.
inline float LumaFloat(int32_t red, int32_t green, int32_t blue) {
  return (static_cast<float>(red) * 0.299f + static_cast<float>(green) * 0.587f) +
         static_cast<float>(blue) * 0.114f;
}
// The luma through tables of the three products (the same single-precision values, added in
// the same order).
struct LumaProducts {
  float red[256], green[256], blue[256];
  LumaProducts() {
    for (int i = 0; i < 256; ++i) {
      red[i] = static_cast<float>(i) * 0.299f;
      green[i] = static_cast<float>(i) * 0.587f;
      blue[i] = static_cast<float>(i) * 0.114f;
    }
  }
  int32_t Luma(uint8_t r, uint8_t g, uint8_t b) const {
    return static_cast<int32_t>((red[r] + green[g]) + blue[b]);
  }
};

// Of a colour packed blue | green << 8 | red << 16.
inline int32_t LumaOfColor(uint32_t c) {
  return Luma(static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
              static_cast<int32_t>(c & 0xFF));
}

// Otsu's level of a histogram of n bins: the level k (0 .. n - 2) of the largest between-class
// variance, the first maximum (preferLast false) or the last (true); 0 for n < 1 or no counts.
// Then, with gapDivisor != 0, the level moves into the empty run above it by the run's length
// divided by gapDivisor. workspace: 4n doubles.
int OtsuThreshold(const int* hist, int n, bool preferLast, int gapDivisor, double* workspace);

// OtsuThreshold with the first maximum and a workspace of its own (on the stack up to 256 bins;
// 0 when a larger one cannot be had).
int OtsuLevel(const int* hist, int n, int gapDivisor);

// Integer mean (sum of level x count / count sum, truncating) and integer deviation (the
// truncated square root of the truncated per-level variance terms' sum / count sum) of
// levels first .. last; both 0 when the count sum is 0.
struct RangeStatistics {
  int64_t count;
  int64_t mean;
  int32_t deviation;
};
RangeStatistics MeanDeviation(const int* hist, int first, int last);

// Sum of levels first .. last (nothing outside 0 .. bins - 1).
int64_t RangeSum(const int* hist, int bins, int64_t first, int64_t last);

}  // namespace tn::analysis
