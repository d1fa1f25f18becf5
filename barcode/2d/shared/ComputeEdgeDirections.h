// Directions of the sides of a quadrilateral symbol (DataMatrix regions, the Micro QR
// finder pattern): the mean direction of its two horizontal sides and of its two vertical
// sides, and the opposite directions.
#pragma once

#include "barcode/common/Point.h"

namespace tnbc {

// Direction in degrees, in [0, 360), from a to b on the page (y growing downwards,
// angles anticlockwise): atan2(a.y - b.y, b.x - a.x).
double EdgeDirection(const CPointF& a, const CPointF& b);

// Angular distance of two directions in degrees (0 to 180).
double AngularDistance(double a, double b);

// horizontal: mean direction of the top side (topLeft to topRight) and the bottom side
// (bottomLeft to bottomRight); vertical: mean of the left side (topLeft to bottomLeft) and
// the right side (topRight to bottomRight). Each mean is the plain average of the two
// directions or that average + 180, whichever lies closer to both; the back directions
// point the other way. All in [0, 360).
void ComputeEdgeDirections(const CPointF& topLeft, const CPointF& topRight, const CPointF& bottomRight,
                           const CPointF& bottomLeft, double& horizontal, double& horizontalBack, double& vertical,
                           double& verticalBack);

}  // namespace tnbc
