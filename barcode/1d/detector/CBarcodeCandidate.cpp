/*
 * Groups blob boxes into likely barcode areas. Fill copies the boxes into an array the class owns,
 * and each GetBarcodePosition call merges neighbours around the first one left and removes them.
 * Calling it until it returns false yields every group once and leaves the array empty, so another
 * pass needs a new Fill.
 */
#include "barcode/1d/detector/CBarcodeCandidate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

bool CBarcodeCandidate::IsCloseTo(const CBarcodeCandidate& o, bool horizontal) const {
  const int64_t hA = static_cast<int64_t>(bottom) - top + 1;
  const int64_t hB = static_cast<int64_t>(o.bottom) - o.top + 1;
  // Heights of 12 and 30 give a limit of 13, so gaps up to 12 pass; from a smaller height of 19
  // on, the limit stays at 20. Overlapping boxes have a negative gap.
  const int64_t gapLimit = std::min<int64_t>(std::min(hA, hB) + 1, 20);
  if (horizontal) {
    const int64_t overlap = static_cast<int64_t>(std::min(bottom, o.bottom)) - std::max(top, o.top);
    if (!(2 * overlap > std::min(hA, hB))) return false;
    const int64_t gap = static_cast<int64_t>(std::max(left, o.left)) - std::min(right, o.right);
    return gap < gapLimit;
  }
  const int64_t wA = static_cast<int64_t>(right) - left + 1;
  const int64_t wB = static_cast<int64_t>(o.right) - o.left + 1;
  const int64_t overlap = static_cast<int64_t>(std::min(right, o.right)) - std::max(left, o.left);
  if (!(2 * overlap > std::min(wA, wB))) return false;
  const int64_t gap = static_cast<int64_t>(std::max(top, o.top)) - std::min(bottom, o.bottom);
  return gap < gapLimit;
}

void CBarcodeCandidate::Join(const CBarcodeCandidate& o) {
  left = std::min(left, o.left);
  top = std::min(top, o.top);
  right = std::max(right, o.right);
  bottom = std::max(bottom, o.bottom);
  ++count;
}

CBarcodeCandidatesArray::~CBarcodeCandidatesArray() { std::free(candidates); }

void CBarcodeCandidatesArray::Fill(const cBlobList& blobs) {
  std::free(candidates);
  // Pointer and count are reset before anything can throw, so the destructor does not free the old
  // block twice.
  candidates = nullptr;
  count = 0;
  uint32_t n = 0;
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) ++n;
  if (n == 0) return;
  candidates = static_cast<CBarcodeCandidate*>(std::malloc(n * sizeof(CBarcodeCandidate)));
  if (candidates == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  for (const cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext) {
    CBarcodeCandidate& c = candidates[count++];
    c = CBarcodeCandidate{b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom, 1};
  }
}

// The index must be below count, or the unsigned length wraps around.
void CBarcodeCandidatesArray::RemoveAt(uint32_t index) {
  std::memmove(candidates + index, candidates + index + 1,
               (count - index - 1) * sizeof(CBarcodeCandidate));
  --count;
}

bool CBarcodeCandidatesArray::GetBarcodePosition(CBarcodePosition& position, bool horizontal) {
  while (count != 0) {
    CBarcodeCandidate seed = candidates[0];
    for (uint32_t i = 1; i < count;) {
      if (candidates[i].IsCloseTo(seed, horizontal)) {
        seed.Join(candidates[i]);
        RemoveAt(i);
        // The grown box may now reach candidates that were too far away before, so the scan starts
        // again.
        i = 1;
      } else {
        ++i;
      }
    }
    RemoveAt(0);
    // Groups of six boxes or fewer are dropped for good.
    if (seed.count > 6) {
      const float l = static_cast<float>(seed.left), t = static_cast<float>(seed.top);
      const float r = static_cast<float>(seed.right), b = static_cast<float>(seed.bottom);
      position = CBarcodePosition{l, t, r, t, r, b, l, b};
      return true;
    }
  }
  return false;
}

}  // namespace tnbc
