// CBarcodePosition: the four corners of a located symbol, in the order of its reader.
#pragma once

namespace tnbc {

class CBarcodePosition {
 public:
  // The longest side over the shortest is below 1.4 (double precision).
  bool IsCloseToSquare() const;

  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  float x3 = 0.0f;
  float y3 = 0.0f;
  float x4 = 0.0f;
  float y4 = 0.0f;
};

}  // namespace tnbc
