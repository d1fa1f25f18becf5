// CLeastSquares: least-squares lines through point sets. Orientation 3 fits
// y = slope x + intercept (mostly horizontal sets), 12 fits x = slope y + intercept.
#pragma once

#include "barcode/common/CAccessToPointData.h"
#include "barcode/common/CAngle.h"
#include "barcode/common/IProfileAccess.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CLeastSquares {
 public:
  static constexpr unsigned char c_ucHorizontal = 3;
  static constexpr unsigned char c_ucVertical = 12;

  // Each product is formed in 32-bit unsigned arithmetic before conversion.
  static void ComputeLeastSquaresSums(CAccessToPointData& points, double& sumX, double& sumY, double& sumXX,
                                      double& sumYY, double& sumXY);
  // Slope and intercept 0 when the determinant is 0 or the source is empty.
  static void ComputeLineEquation(CAccessToPointData& points, unsigned char orientation, double& slope,
                                  double& intercept);
  // Orientation 12 when the array's ends differ more in y than in x, else 3.
  static void GetLineEquation(const Point* points, unsigned count, unsigned char& orientation, double& slope,
                              double& intercept);
  // Direction of the fitted line in degrees: 0 horizontal, 90 vertical.
  static CAngle FindBestLine(const Point* points, unsigned count, unsigned char orientation);
  static void FindBestLine(const IProfileAccess& profile, unsigned first, unsigned last, double& slope,
                           double& intercept);
};

}  // namespace tnbc
