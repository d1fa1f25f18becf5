/*
 * Puts pointers to the caller's finder patterns in reading order and then steps through the
 * ordered triples of distinct ones. The constructor sorts once and leaves all three indices at the
 * count, which MoveNext takes as "not started". A MoveNext that returns true leaves the current
 * triple in the indices the getters read, so they may be called only after one. The set owns the
 * pointer array but not the patterns, which must outlive it.
 */
#include "barcode/2d/qr/CFinderPatternsSetRough.h"

#include <new>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CFinderPatternsSetRough::CFinderPatternsSetRough(FinderPattern* patterns, unsigned count)
    : m_uiCount(count), m_uiI(count), m_uiJ(count), m_uiK(count) {
  if (count < 3) return;
  m_ppPatterns = new (std::nothrow) FinderPattern*[count];
  if (m_ppPatterns == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  try {
    SortPatterns(m_ppPatterns, patterns, count);
  } catch (const std::bad_alloc&) {
    // The destructor does not run when a constructor throws, so the array has to be freed here.
    delete[] m_ppPatterns;
    throw CBarcodeNgException(kStatusOutOfMemory);
  }
}

CFinderPatternsSetRough::~CFinderPatternsSetRough() { delete[] m_ppPatterns; }

bool CFinderPatternsSetRough::Precedes(const FinderPattern& a, unsigned indexA, const FinderPattern& b,
                                       unsigned indexB) {
  const uint32_t aTop = static_cast<uint32_t>(a.blob->m_iTop), aBottom = static_cast<uint32_t>(a.blob->m_iBottom);
  const uint32_t aLeft = static_cast<uint32_t>(a.blob->m_iLeft), aRight = static_cast<uint32_t>(a.blob->m_iRight);
  const uint32_t bTop = static_cast<uint32_t>(b.blob->m_iTop), bBottom = static_cast<uint32_t>(b.blob->m_iBottom);
  const uint32_t bLeft = static_cast<uint32_t>(b.blob->m_iLeft), bRight = static_cast<uint32_t>(b.blob->m_iRight);
  if (aBottom <= bTop) return true;
  if (aTop >= bBottom) return false;
  if (aRight <= bLeft) return true;
  // Blobs that overlap both ways fall back to array order; one wholly to the right of b does not
  // precede it.
  return aLeft < bRight && indexA < indexB;
}

// Kahn's topological sort of the precedence relation, taking the earliest ready pattern
// of the caller's array first; on a cycle the earliest remaining pattern goes next.
void CFinderPatternsSetRough::SortPatterns(FinderPattern** sorted, FinderPattern* patterns, unsigned count) {
  std::vector<unsigned> before(count, 0);
  std::vector<bool> placed(count, false);
  for (unsigned i = 0; i < count; ++i)
    for (unsigned j = 0; j < count; ++j)
      if (i != j && Precedes(patterns[j], j, patterns[i], i)) ++before[i];
  for (unsigned out = 0; out < count; ++out) {
    unsigned pick = count;
    for (unsigned i = 0; i < count && pick == count; ++i)
      if (!placed[i] && before[i] == 0) pick = i;
    // Reached only on a cycle, such as A (rows 0-10, columns 20-30) above B (rows 10-20, columns
    // 0-10), B left of C (rows 5-15, columns 10-20) and C left of A.
    for (unsigned i = 0; i < count && pick == count; ++i)
      if (!placed[i]) pick = i;
    placed[pick] = true;
    sorted[out] = &patterns[pick];
    for (unsigned i = 0; i < count; ++i)
      if (!placed[i] && Precedes(patterns[pick], pick, patterns[i], i) && before[i] > 0) --before[i];
  }
}

void CFinderPatternsSetRough::MoveIndexesNextPosition() {
  if (m_uiI >= m_uiCount) return;
  if (++m_uiK < m_uiCount) return;
  m_uiK = 0;
  if (++m_uiJ < m_uiCount) return;
  m_uiJ = 0;
  ++m_uiI;
}

bool CFinderPatternsSetRough::MoveNext() {
  if (m_uiCount < 3) return false;
  // At the end m_uiJ and m_uiK have wrapped to 0 while m_uiI equals the count, so a finished walk
  // is not mistaken for a fresh one.
  if (m_uiI == m_uiCount && m_uiJ == m_uiCount && m_uiK == m_uiCount) {
    m_uiI = 0;
    m_uiJ = 1;
    m_uiK = 2;
    return true;
  }
  if (m_uiI >= m_uiCount) return false;
  // With 3 patterns, 0,1,2 steps to 0,2,0, which repeats an index and is skipped, then to 0,2,1.
  do {
    MoveIndexesNextPosition();
    if (m_uiI >= m_uiCount) return false;
  } while (m_uiI == m_uiJ || m_uiJ == m_uiK || m_uiI == m_uiK);
  return true;
}

}  // namespace tnbc
