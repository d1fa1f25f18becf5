// CBarcodeUtils: small line operations of the barcode geometry.
#pragma once

#include <cstdint>

namespace tnbc {

class CBarcodeUtils {
 public:
  // Intersection of the line through (x1, y1), (x2, y2) with the line through (x3, y3),
  // (x4, y4); false (x and y untouched) when the determinant is below 0.001 in magnitude.
  static bool LineIntersection(double& x, double& y, double x1, double y1, double x2, double y2, double x3,
                               double y3, double x4, double y4);
  // Distance from (px, py) to the segment; a segment of length 0 is its end point.
  static double DistanceToSegment(double x1, double y1, double x2, double y2, double px, double py);
};

// A float (a corner of a record) truncated towards zero and saturated to int32; NaN gives 0.
inline int32_t TruncateToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;  // the largest float below 2^31
  if (v <= -2147483520.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace tnbc
