// IFinderPatternsSet / CFinderPatternsSetRough: the finder patterns of a pass in reading
// order, and every ordered triple of distinct ones (tried as top-left, top-right and
// bottom-left pattern).
#pragma once

#include <cstdint>

#include "barcode/2d/qr/FinderPattern.h"

namespace tnbc {

class IFinderPatternsSet {
 public:
  virtual bool MoveNext() = 0;
  virtual FinderPattern* GetFirstPattern() = 0;
  virtual FinderPattern* GetSecondPattern() = 0;
  virtual FinderPattern* GetThirdPattern() = 0;
  virtual ~IFinderPatternsSet() = default;
};

class CFinderPatternsSetRough : public IFinderPatternsSet {
 public:
  // Sorts pointers to the patterns; throws CBarcodeNgException 10 when the array cannot be
  // allocated. With fewer than 3 patterns nothing is allocated.
  CFinderPatternsSetRough(FinderPattern* patterns, unsigned count);
  CFinderPatternsSetRough(const CFinderPatternsSetRough&) = delete;
  CFinderPatternsSetRough& operator=(const CFinderPatternsSetRough&) = delete;
  ~CFinderPatternsSetRough() override;

  bool MoveNext() override;
  FinderPattern* GetFirstPattern() override { return m_ppPatterns[m_uiI]; }
  FinderPattern* GetSecondPattern() override { return m_ppPatterns[m_uiJ]; }
  FinderPattern* GetThirdPattern() override { return m_ppPatterns[m_uiK]; }
  void MoveIndexesNextPosition();

  // Reading order of two patterns: above, then left of, then (overlapping) the caller's
  // order. This relation can form cycles on staircase layouts; SortPatterns turns it
  // into a strict total order that keeps every precedence it states wherever it is
  // acyclic.
  static bool Precedes(const FinderPattern& a, unsigned indexA, const FinderPattern& b, unsigned indexB);
  static void SortPatterns(FinderPattern** sorted, FinderPattern* patterns, unsigned count);

  FinderPattern** m_ppPatterns = nullptr;
  uint32_t m_uiCount = 0;
  uint32_t m_uiI = 0;
  uint32_t m_uiJ = 0;
  uint32_t m_uiK = 0;
};

}  // namespace tnbc
