// CAccessToPointData: a source of points for the least-squares fitter.
#pragma once

#include "barcode/common/IProfileAccess.h"
#include "barcode/common/Point.h"

namespace tnbc {

// The destructor is protected and not virtual, so a source cannot be deleted through this base.
class CAccessToPointData {
 public:
  virtual void GetPointData(unsigned index, unsigned& x, unsigned& y) const = 0;
  virtual unsigned GetPointsCount() const = 0;

 protected:
  ~CAccessToPointData() = default;
};

class CAccessToPointDataFromArray : public CAccessToPointData {
 public:
  // The array is borrowed and must outlive this object. A null array counts as no points, whatever
  // count says.
  CAccessToPointDataFromArray(const Point* points, unsigned count) : m_pPoints(points), m_uiCount(count) {}
  void GetPointData(unsigned index, unsigned& x, unsigned& y) const override {
    x = static_cast<unsigned>(m_pPoints[index].x);
    y = static_cast<unsigned>(m_pPoints[index].y);
  }
  unsigned GetPointsCount() const override { return m_pPoints == nullptr ? 0 : m_uiCount; }

 private:
  const Point* m_pPoints;
  unsigned m_uiCount;
};

class CAccessToPointDataFromProfile : public CAccessToPointData {
 public:
  CAccessToPointDataFromProfile(const IProfileAccess& profile, unsigned first, unsigned last)
      : m_pProfile(&profile), m_uiFirst(first),
        m_uiCount(last < first || first >= profile.GetLength()
                      ? 0
                      : (last < profile.GetLength() ? last : profile.GetLength() - 1) - first + 1) {}
  // The index counts from the start of the range, but x is the position in the whole profile.
  void GetPointData(unsigned index, unsigned& x, unsigned& y) const override {
    x = m_uiFirst + index;
    y = m_pProfile->GetValue(m_uiFirst + index);
  }
  unsigned GetPointsCount() const override { return m_uiCount; }

 private:
  const IProfileAccess* m_pProfile;
  unsigned m_uiFirst;
  unsigned m_uiCount;
};

}  // namespace tnbc
