// CBresenhamVector: 250 cursor moves approximating a straight line at an angle (degrees,
// anticlockwise, 0 pointing right, 90 up, with y growing downwards). Walkers take the
// moves cyclically: move 249 is followed by move 0.
#pragma once

#include "barcode/common/CImagePixel.h"

namespace tnbc {

class CBresenhamVector {
 public:
  static constexpr unsigned c_uiMovesCount = 250;
  static const CImagePixel::MOVE m_xmMainDirection[8];
  static const CImagePixel::MOVE m_xmSecondDirection[8];

  CBresenhamVector();  // angle 0: every move to the right
  explicit CBresenhamVector(double angleDegrees);
  virtual ~CBresenhamVector() = default;

  void ComputeArray(double angleDegrees);
  double GetAngle() const { return m_dAngle; }
  CImagePixel::MOVE GetMove(unsigned index) const { return m_xMoves[index % c_uiMovesCount]; }
  const CImagePixel::MOVE* GetMoves() const { return m_xMoves; }

 private:
  double m_dAngle = 0.0;
  CImagePixel::MOVE m_xMoves[c_uiMovesCount];
};

}  // namespace tnbc
