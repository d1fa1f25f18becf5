/*
 * Fills four line walkers a quarter turn apart; angles past a full turn wrap, so for 300 degrees
 * vector 1 points at 30.
 */
#include "barcode/common/CBresenhamFourVectors.h"

namespace tnbc {

void CBresenhamFourVectors::SetAngle(const CAngle& angle) {
  m_angle = angle;
  for (unsigned k = 0; k < 4; ++k) m_xVectors[k].ComputeArray(CAngle::Normalize(angle.GetValue() + 90.0 * k));
}

void CBresenhamFourVectors::SwapSideVectors() {
  const CBresenhamVector one = m_xVectors[1];
  m_xVectors[1] = m_xVectors[3];
  m_xVectors[3] = one;
}

}  // namespace tnbc
