/*
 * Builds the projective map that carries one quadrilateral onto another by going through the unit
 * square. The first quadrilateral's map is inverted, then multiplied by the second's. Those two
 * factors act on row vectors, while the product comes out transposed, in the layout that point
 * mapping reads. Matrices are correct only up to a common factor, which the final division by w
 * removes.
 */
#include "barcode/common/CPerspectiveTransformationMatrix.h"

#include <cmath>

namespace tnbc {

namespace {

float Length(const CPointF& a, const CPointF& b) {
  return static_cast<float>(std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y));
}

}  // namespace

CPerspectiveTransformationMatrix CPerspectiveTransformationMatrix::SquareToQuadrilateral(
    const CPointF& p0, const CPointF& p1, const CPointF& p2, const CPointF& p3) {
  const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
  if (std::fabs(Length(p0, p1) - Length(p2, p3)) < 0.01f && std::fabs(Length(p1, p2) - Length(p3, p0)) < 0.01f) {
    // Without perspective the third column is 0, 0, 1, and corner (1,1) lands on p1 + p3 - p0,
    // which is p2 in a parallelogram.
    return CPerspectiveTransformationMatrix(x1 - x0, y1 - y0, 0.0f, x3 - x0, y3 - y0, 0.0f, x0, y0, 1.0f);
  }
  const float dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
  const float dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
  // Zero when p1, p2 and p3 lie on one line, so the corners must not be collinear. Corners (0,0),
  // (4,0), (2,2), (0,2) give den = -4, g = 0 and h = 1; (1,1) then maps to (4,4) / 2 = (2,2).
  const float den = dx1 * dy2 - dx2 * dy1;
  const float g = (dx3 * dy2 - dx2 * dy3) / den;
  const float h = (dx1 * dy3 - dx3 * dy1) / den;
  return CPerspectiveTransformationMatrix(x1 - x0 + g * x1, y1 - y0 + g * y1, g, x3 - x0 + h * x3,
                                          y3 - y0 + h * y3, h, x0, y0, 1.0f);
}

CPerspectiveTransformationMatrix CPerspectiveTransformationMatrix::QuadrilateralToSquare(
    const CPointF& p0, const CPointF& p1, const CPointF& p2, const CPointF& p3) {
  return SquareToQuadrilateral(p0, p1, p2, p3).Adjugate();
}

CPerspectiveTransformationMatrix CPerspectiveTransformationMatrix::QuadrilateralToQuadrilateral(
    const CPointF& p0, const CPointF& p1, const CPointF& p2, const CPointF& p3, const CPointF& q0,
    const CPointF& q1, const CPointF& q2, const CPointF& q3) {
  return QuadrilateralToSquare(p0, p1, p2, p3) * SquareToQuadrilateral(q0, q1, q2, q3);
}

// Equals the inverse times the determinant, so no division is needed here.
CPerspectiveTransformationMatrix CPerspectiveTransformationMatrix::Adjugate() const {
  return CPerspectiveTransformationMatrix(
      m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
      m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
      m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]);
}

CPerspectiveTransformationMatrix CPerspectiveTransformationMatrix::operator*(
    const CPerspectiveTransformationMatrix& other) const {
  CPerspectiveTransformationMatrix r;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      float sum = 0.0f;
      // Swapping row and col here makes the transpose. The result is therefore not in the form the
      // operands have and cannot be chained into another product as it stands.
      for (int k = 0; k < 3; ++k) sum += m[col * 3 + k] * other.m[k * 3 + row];
      r.m[row * 3 + col] = sum;
    }
  return r;
}

CPointF CPerspectiveTransformationMatrix::TransformPoint(const CPointF& p) const {
  // w is not 1 even for affine maps, because the adjugate leaves the determinant in it. Points
  // where w is 0 have no finite image.
  const float w = m[6] * p.x + m[7] * p.y + m[8];
  return CPointF((m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w);
}

}  // namespace tnbc
