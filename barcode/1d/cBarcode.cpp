/*
 * Resets a detection's state between passes and turns its angle into four reading directions,
 * where the vertical bits of directions swap the two vectors along the bars.
 */
#include "barcode/1d/cBarcode.h"

#include <cmath>

namespace tnbc {

void cBarcode::ResetForPass(uint8_t directions_, int32_t scanX_, int32_t scanY_) {
  polarity = 1;
  angle = 0.0;
  ResetRunStatistics();
  reversed = 0;
  checked = 0;
  directions = directions_;
  scanX = scanX_;
  scanY = scanY_;
  type = 0;
  flags = 0;
  startX = startY = endX = endY = 0;
  runs.Free();
  position = CBarcodePosition{};
  result.EmptyText();
}

void cBarcode::ResetRunStatistics() {
  sumBlack = 0.0;
  countBlack = 0;
  meanBlack = 0.0;
  sumWhite = 0.0;
  countWhite = 0;
  meanWhite = 0.0;
}

double NormalizeAngle(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0.0) a += 360.0;
  // A tiny negative remainder such as -1e-20 rounds to exactly 360.0 after the addition, so this
  // test keeps the upper bound open.
  if (a >= 360.0) a -= 360.0;
  return a;
}

void GetDirectionAngles(double angle, bool vertical, double out[4]) {
  out[0] = NormalizeAngle(angle);
  // For 300 degrees this gives 30, or 210 when vertical.
  out[1] = NormalizeAngle(angle + (vertical ? 270.0 : 90.0));
  out[2] = NormalizeAngle(angle + 180.0);
  out[3] = NormalizeAngle(angle + (vertical ? 90.0 : 270.0));
}

void MakeDirectionVectors(const cBarcode& barcode, CBresenhamFourVectors& vectors) {
  vectors.SetAngle(CAngle(barcode.angle));
  if (barcode.IsVertical()) vectors.SwapSideVectors();
}

}  // namespace tnbc
