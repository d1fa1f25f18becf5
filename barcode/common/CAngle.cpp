/*
 * Wraps an angle into one turn; fmod keeps the sign, so -90 becomes 270.
 */
#include "barcode/common/CAngle.h"

#include <cmath>

namespace tnbc {

double CAngle::Normalize(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  double v = std::fmod(degrees, 360.0);
  if (v < 0.0) v += 360.0;
  if (v >= 360.0) v = 0.0;
  return v;
}

}  // namespace tnbc
