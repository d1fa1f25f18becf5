/*
 * Plane geometry in doubles: one routine intersects two infinite lines by determinants, the other
 * measures how far a point lies from a bounded segment.
 */
#include "barcode/common/CBarcodeUtils.h"

#include <cmath>

namespace tnbc {

bool CBarcodeUtils::LineIntersection(double& x, double& y, double x1, double y1, double x2, double y2,
                                     double x3, double y3, double x4, double y4) {
  const double d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // Negated so that a NaN determinant is rejected along with near-parallel lines.
  if (!(std::fabs(d) >= 0.001)) return false;
  const double p = x1 * y2 - y1 * x2;
  const double q = x3 * y4 - y3 * x4;
  x = ((x3 - x4) * p - (x1 - x2) * q) / d;
  y = (p * (y3 - y4) - (y1 - y2) * q) / d;
  return true;
}

double CBarcodeUtils::DistanceToSegment(double x1, double y1, double x2, double y2, double px, double py) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return std::hypot(px - x1, py - y1);
  const double t = ((px - x1) * dx + (py - y1) * dy) / len2;
  // t places the foot of the perpendicular as a fraction of the segment; outside 0 to 1 the nearer
  // end counts.
  if (t < 0.0) return std::hypot(px - x1, py - y1);
  if (t > 1.0) return std::hypot(px - x2, py - y2);
  return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

}  // namespace tnbc
