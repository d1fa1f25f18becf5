// CSkewPoints: up to 50 integer points estimating a symbol's leading edge, handed to
// CLeastSquares through a CAccessToPointDataFromArray.
#pragma once

#include <cstdint>

#include "barcode/common/CAccessToPointData.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CSkewPoints {
 public:
  static constexpr uint32_t c_uiMaxPoints = 50;

  // Appends a point; false (nothing stored) when the set is full.
  bool AddPoint(int32_t x, int32_t y) {
    if (m_uiCount >= c_uiMaxPoints) return false;
    m_xPoints[m_uiCount++] = Point(x, y);
    return true;
  }
  void Clear() { m_uiCount = 0; }
  uint32_t GetCount() const { return m_uiCount; }
  const Point* GetPoints() const { return m_xPoints; }
  CAccessToPointDataFromArray GetAccess() const { return CAccessToPointDataFromArray(m_xPoints, m_uiCount); }

 private:
  Point m_xPoints[c_uiMaxPoints];
  uint32_t m_uiCount = 0;
};

}  // namespace tnbc
