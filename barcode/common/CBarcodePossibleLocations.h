// CBarcodePossibleLocations: up to 20 candidate areas of a reader. A record begins with
// the box left, top, right, bottom (inclusive); the rest of it belongs to the reader, which
// names its own record type.
#pragma once

#include <cstdint>

namespace tnbc {

struct CPossibleLocation {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

template <typename Record = CPossibleLocation>
class CBarcodePossibleLocations {
 public:
  static constexpr uint32_t c_uiMaxLocations = 20;

  // Appends a record; false when the list is full.
  bool Add(const Record& record) {
    if (m_uiCount >= c_uiMaxLocations) return false;
    m_xLocations[m_uiCount++] = record;
    return true;
  }

  // Joins overlapping boxes: for the first pair (i < j) whose boxes overlap strictly on
  // both axes, box i becomes their union and record j is removed; repeated from the first
  // pair until no pair overlaps or one record is left.
  void MergeLocations() {
    if (m_uiCount > c_uiMaxLocations) m_uiCount = c_uiMaxLocations;
    bool merged = true;
    while (merged && m_uiCount >= 2) {
      merged = false;
      for (uint32_t i = 0; i + 1 < m_uiCount && !merged; ++i) {
        for (uint32_t j = i + 1; j < m_uiCount; ++j) {
          Record& a = m_xLocations[i];
          const Record& b = m_xLocations[j];
          if (b.left < a.right && b.top < a.bottom && a.left < b.right && a.top < b.bottom) {
            if (b.left < a.left) a.left = b.left;
            if (b.top < a.top) a.top = b.top;
            if (b.right > a.right) a.right = b.right;
            if (b.bottom > a.bottom) a.bottom = b.bottom;
            for (uint32_t k = j; k + 1 < m_uiCount; ++k) m_xLocations[k] = m_xLocations[k + 1];
            --m_uiCount;
            merged = true;
            break;
          }
        }
      }
    }
  }

  Record m_xLocations[c_uiMaxLocations];
  uint32_t m_uiCount = 0;
};

}  // namespace tnbc
