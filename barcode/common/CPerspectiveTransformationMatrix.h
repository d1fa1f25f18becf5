// CPerspectiveTransformationMatrix: a 3 x 3 projective matrix m0..m8 stored row by row.
// The square/quadrilateral constructors store the map for a row vector [x y 1];
// QuadrilateralToQuadrilateral gives the matrix TransformPoint reads as
// x' = (m0 x + m1 y + m2) / (m6 x + m7 y + m8), y' = (m3 x + m4 y + m5) / (m6 x + m7 y + m8).
#pragma once

#include "barcode/common/Point.h"

namespace tnbc {

class CPerspectiveTransformationMatrix {
 public:
  CPerspectiveTransformationMatrix() = default;
  CPerspectiveTransformationMatrix(float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                                   float a7, float a8)
      : m{a0, a1, a2, a3, a4, a5, a6, a7, a8} {}
  virtual ~CPerspectiveTransformationMatrix() = default;

  // Unit square (0,0), (1,0), (1,1), (0,1) onto p0..p3; affine when opposite sides have
  // equal lengths within 0.01.
  static CPerspectiveTransformationMatrix SquareToQuadrilateral(const CPointF& p0, const CPointF& p1,
                                                                const CPointF& p2, const CPointF& p3);
  static CPerspectiveTransformationMatrix QuadrilateralToSquare(const CPointF& p0, const CPointF& p1,
                                                                const CPointF& p2, const CPointF& p3);
  // Maps each p_i onto q_i through TransformPoint.
  static CPerspectiveTransformationMatrix QuadrilateralToQuadrilateral(const CPointF& p0, const CPointF& p1,
                                                                       const CPointF& p2, const CPointF& p3,
                                                                       const CPointF& q0, const CPointF& q1,
                                                                       const CPointF& q2, const CPointF& q3);
  CPerspectiveTransformationMatrix Adjugate() const;
  // The transpose of this x other.
  CPerspectiveTransformationMatrix operator*(const CPerspectiveTransformationMatrix& other) const;
  CPointF TransformPoint(const CPointF& p) const;

  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

}  // namespace tnbc
