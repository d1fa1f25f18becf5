// Measures of a fixed-font run's boxes shared by its steps: sizes, the robust mean and the
// truncation of a float into an int32 without undefined conversions.
#pragma once

#include <cstdint>

#include "vision/ocr/LayoutAnalysis.h"

namespace tn::ocr {

inline int32_t Width(const TovanicBox& b) { return b.right - b.left; }
inline int32_t Height(const TovanicBox& b) { return b.bottom - b.top; }

// Vertical overlap of at least 2 pixels.
inline bool LinesUp(const TovanicBox& b, const TovanicBox& o) {
  return b.top + 2 <= o.bottom && b.bottom >= o.top + 2;
}

// The plain mean m (integer sum / count in single precision), then the mean over the boxes
// whose value lies within 0.8 m to 1.2 m; m itself when none does; 0 without boxes.
template <typename Quantity>
float RobustMean(const TovanicBox* boxes, int32_t count, Quantity quantity) {
  if (count <= 0) return 0.0f;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += quantity(boxes[i]);
  const float m = static_cast<float>(sum) / static_cast<float>(count);
  const float lo = 0.8f * m, hi = 1.2f * m;
  int64_t kept = 0, keptSum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float v = static_cast<float>(quantity(boxes[i]));
    if (v >= lo && v <= hi) {
      ++kept;
      keptSum += quantity(boxes[i]);
    }
  }
  return kept == 0 ? m : static_cast<float>(keptSum) / static_cast<float>(kept);
}

// trunc of a float into an int32 (NaN 0, beyond the range the nearest end).
inline int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace tn::ocr
