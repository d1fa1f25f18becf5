// Point (integer pixel position) and CPointF (single-precision position) of the barcode
// geometry.
#pragma once

#include <cstdint>

namespace tnbc {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  Point() = default;
  Point(int32_t px, int32_t py) : x(px), y(py) {}
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
};

struct CPointF {
  float x = 0.0f;
  float y = 0.0f;
  CPointF() = default;
  CPointF(float px, float py) : x(px), y(py) {}
};

}  // namespace tnbc
