/*
 * Fits straight lines to points read one by one through an accessor, so that arrays and profiles
 * share the same arithmetic. Each public fit wraps its source, gathers five sums over the points
 * and solves the two normal equations in closed form. The orientation code decides which
 * coordinate is the independent one, and so what slope and intercept mean to the caller.
 */
#include "barcode/common/CLeastSquares.h"

#include <cmath>

namespace tnbc {

void CLeastSquares::ComputeLeastSquaresSums(CAccessToPointData& points, double& sumX, double& sumY,
                                            double& sumXX, double& sumYY, double& sumXY) {
  sumX = sumY = sumXX = sumYY = sumXY = 0.0;
  const unsigned n = points.GetPointsCount();
  for (unsigned i = 0; i < n; ++i) {
    unsigned x = 0, y = 0;
    points.GetPointData(i, x, y);
    sumX += x;
    sumY += y;
    sumXX += static_cast<unsigned>(x * x);
    sumYY += static_cast<unsigned>(y * y);
    sumXY += static_cast<unsigned>(x * y);
  }
}

void CLeastSquares::ComputeLineEquation(CAccessToPointData& points, unsigned char orientation, double& slope,
                                        double& intercept) {
  slope = 0.0;
  intercept = 0.0;
  const unsigned n = points.GetPointsCount();
  if (n == 0) return;
  double sx, sy, sxx, syy, sxy;
  ComputeLeastSquaresSums(points, sx, sy, sxx, syy, sxy);
  const double dn = n;
  // The determinant is 0 when every y is equal, as with a single point, so no x = f(y) exists. In
  // the other branch, (0,1) and (2,5) give d = 2*4 - 2*2 = 4, slope (2*10 - 2*6) / 4 = 2 and
  // intercept (4*6 - 2*10) / 4 = 1.
  if (orientation == c_ucVertical) {
    const double d = dn * syy - sy * sy;
    if (d == 0.0) return;
    slope = (dn * sxy - sx * sy) / d;
    intercept = (syy * sx - sy * sxy) / d;
  } else {
    const double d = dn * sxx - sx * sx;
    if (d == 0.0) return;
    slope = (dn * sxy - sx * sy) / d;
    intercept = (sxx * sy - sx * sxy) / d;
  }
}

void CLeastSquares::GetLineEquation(const Point* points, unsigned count, unsigned char& orientation,
                                    double& slope, double& intercept) {
  orientation = c_ucHorizontal;
  if (points != nullptr && count > 0) {
    // Only the first and last points choose the orientation, so the array order matters; equal
    // differences keep 3. Widening before the subtraction keeps its sign.
    const int64_t dx = static_cast<int64_t>(points[count - 1].x) - points[0].x;
    const int64_t dy = static_cast<int64_t>(points[count - 1].y) - points[0].y;
    if ((dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy)) orientation = c_ucVertical;
  }
  CAccessToPointDataFromArray access(points, points == nullptr ? 0 : count);
  ComputeLineEquation(access, orientation, slope, intercept);
}

CAngle CLeastSquares::FindBestLine(const Point* points, unsigned count, unsigned char orientation) {
  CAccessToPointDataFromArray access(points, points == nullptr ? 0 : count);
  double slope = 0.0, intercept = 0.0;
  ComputeLineEquation(access, orientation, slope, intercept);
  const double pi = std::acos(-1.0);
  const double far = CAngle::c_dDistantPointCoordinate;
  double radians;
  if (orientation == c_ucHorizontal) {
    // The slope is negated, so y falling as x grows gives an angle above 0: slope -1 gives 45,
    // slope 1 gives 315.
    radians = std::atan2(-slope * far, far);
    if (radians < 0.0) radians += 2.0 * pi;
  } else {
    // Adding pi turns the downward direction into the upward one: slope 0 gives -90 + 180 = 90,
    // slope 1 gives 135.
    radians = std::atan2(-far, slope * far) + pi;
  }
  return CAngle(radians * 180.0 / pi);
}

void CLeastSquares::FindBestLine(const IProfileAccess& profile, unsigned first, unsigned last, double& slope,
                                 double& intercept) {
  CAccessToPointDataFromProfile access(profile, first, last);
  ComputeLineEquation(access, c_ucHorizontal, slope, intercept);
}

}  // namespace tnbc
