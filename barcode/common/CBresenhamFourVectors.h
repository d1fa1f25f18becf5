// CBresenhamFourVectors: four line walkers for an angle a: vector 0 at a, then a + 90,
// a + 180 and a + 270 degrees (each in [0, 360)).
#pragma once

#include "barcode/common/CAngle.h"
#include "barcode/common/CBresenhamVector.h"

namespace tnbc {

class CBresenhamFourVectors {
 public:
  CBresenhamFourVectors() { SetAngle(CAngle(0.0)); }
  explicit CBresenhamFourVectors(const CAngle& angle) { SetAngle(angle); }

  // Recomputes all four vectors for a new angle.
  void SetAngle(const CAngle& angle);
  // Trades vectors 1 and 3 (the linear reader's vertical orientation walks its sides so).
  void SwapSideVectors();
  const CAngle& GetAngle() const { return m_angle; }
  // index 0..3 (taken modulo 4).
  const CBresenhamVector& GetVector(unsigned index) const { return m_xVectors[index & 3]; }
  const CBresenhamVector& operator[](unsigned index) const { return m_xVectors[index & 3]; }

 private:
  CAngle m_angle;
  CBresenhamVector m_xVectors[4];
};

}  // namespace tnbc
