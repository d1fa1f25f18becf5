/*
 * Measures side directions of a quadrilateral in degrees and averages opposite sides. Each angle
 * passes through one reduction to [0, 360), so that sums, opposites and differences stay
 * comparable across the 0/360 seam.
 */
#include "barcode/2d/shared/ComputeEdgeDirections.h"

#include <cmath>

namespace tnbc {

namespace {

constexpr double kPi = 3.141592653589793;

// A tiny negative angle can round to exactly 360 after the shift, hence the last test. Infinities
// and NaN become 0.
double Reduce(double a) {
  if (!std::isfinite(a)) return 0.0;
  a -= 360.0 * std::floor(a / 360.0);
  return a >= 360.0 ? 0.0 : a;
}

// For 350 and 10 the plain mean is 180, at a total distance of 340; turned by 180 it is 0, at a
// total of 20, and wins. A tie keeps the plain mean.
double MeanDirection(double a, double b) {
  const double plain = Reduce((a + b) / 2.0);
  const double turned = Reduce(plain + 180.0);
  const double plainDistance = AngularDistance(plain, a) + AngularDistance(plain, b);
  const double turnedDistance = AngularDistance(turned, a) + AngularDistance(turned, b);
  return turnedDistance < plainDistance ? turned : plain;
}

}  // namespace

double EdgeDirection(const CPointF& a, const CPointF& b) {
  const double dy = static_cast<double>(a.y) - b.y;
  const double dx = static_cast<double>(b.x) - a.x;
  return Reduce(std::atan2(dy, dx) * 180.0 / kPi);
}

double AngularDistance(double a, double b) {
  const double d = std::fabs(Reduce(a) - Reduce(b));
  return d > 180.0 ? 360.0 - d : d;
}

void ComputeEdgeDirections(const CPointF& topLeft, const CPointF& topRight, const CPointF& bottomRight,
                           const CPointF& bottomLeft, double& horizontal, double& horizontalBack, double& vertical,
                           double& verticalBack) {
  const double top = EdgeDirection(topLeft, topRight);
  const double bottom = EdgeDirection(bottomLeft, bottomRight);
  const double left = EdgeDirection(topLeft, bottomLeft);
  const double right = EdgeDirection(topRight, bottomRight);
  horizontal = MeanDirection(top, bottom);
  vertical = MeanDirection(left, right);
  horizontalBack = Reduce(horizontal + 180.0);
  verticalBack = Reduce(vertical + 180.0);
}

}  // namespace tnbc
