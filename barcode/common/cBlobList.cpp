/*
 * Keeps blobs on a chain through their own m_pNext pointers and weeds out those whose shape does
 * not fit. Adding a blob hands it to the list, which deletes it on clearing, removal or rejection;
 * ExtractHead gives one back alive. The filters differ in the predicate they pass to DeleteIf,
 * while the nesting tests share CountNested and leave the list unchanged.
 */
#include "barcode/common/cBlobList.h"

namespace tnbc {

cBlobList::~cBlobList() { Clear(); }

void cBlobList::Clear() {
  while (m_pHead != nullptr) {
    cBlob* next = m_pHead->m_pNext;
    delete m_pHead;
    m_pHead = next;
  }
  m_uiCount = 0;
}

// The blob's previous link is overwritten, so it must not be on another list when it is added.
void cBlobList::AddElement(cBlob* blob) {
  if (blob == nullptr) return;
  blob->m_pNext = m_pHead;
  m_pHead = blob;
  ++m_uiCount;
}

cBlob* cBlobList::ExtractHead() {
  cBlob* head = m_pHead;
  if (head == nullptr) return nullptr;
  m_pHead = head->m_pNext;
  head->m_pNext = nullptr;
  --m_uiCount;
  return head;
}

void cBlobList::RemoveElement(cBlob* blob) {
  // link is the address of the pointer that leads to the current blob, so the head is unlinked
  // like any other.
  cBlob** link = &m_pHead;
  while (*link != nullptr) {
    if (*link == blob) {
      *link = blob->m_pNext;
      delete blob;
      --m_uiCount;
      return;
    }
    link = &(*link)->m_pNext;
  }
}

void cBlobList::FilterSegmentsByRatio(float target, float tolerance) {
  DeleteIf([&](const cBlob& b) {
    const float ratio = static_cast<float>(b.GetWidth()) / static_cast<float>(b.GetHeight());
    return ratio < target - tolerance || ratio > target + tolerance;
  });
}

void cBlobList::FilterSegmentsByContourSize(float k) {
  DeleteIf([&](const cBlob& b) {
    // For a 10 x 6 box and k = 0.5 the limit is (2 * 16 - 2) * 1.5 = 45, so a blob with 46 contour
    // points is deleted.
    const float limit =
        static_cast<float>(2 * (static_cast<int64_t>(b.GetWidth()) + b.GetHeight()) - 2) * (1.0f + k);
    return static_cast<float>(b.m_uiContourPointsCount) > limit;
  });
}

void cBlobList::FilterSegmentsByMinRatio(float minRatio, bool heightOverWidth) {
  DeleteIf([&](const cBlob& b) {
    const float w = static_cast<float>(b.GetWidth());
    const float h = static_cast<float>(b.GetHeight());
    return (heightOverWidth ? h / w : w / h) < minRatio;
  });
}

void cBlobList::FilterSegmentsByMinMaxRatio(float minRatio, float maxRatio) {
  DeleteIf([&](const cBlob& b) {
    const float ratio = static_cast<float>(b.GetWidth()) / static_cast<float>(b.GetHeight());
    if (ratio < minRatio) return true;
    // A blob that is too wide stays if m_dPixels is at least 0.8. This needs complete blobs: while
    // one grows, the field is a pixel count.
    return ratio > maxRatio && !(b.m_dPixels >= 0.8);
  });
}

unsigned cBlobList::CountNested(const cBlob* blob, bool nearCentres, CRectangle<int>* boxes[],
                                unsigned boxCount) const {
  if (blob == nullptr) return 0;
  unsigned count = 0;
  for (const cBlob* b = m_pHead; b != nullptr; b = b->m_pNext) {
    if (b == blob) continue;
    if (!(b->m_iLeft < blob->m_iRight && b->m_iTop < blob->m_iBottom && blob->m_iLeft < b->m_iRight &&
          blob->m_iTop < b->m_iBottom))
      continue;
    const int l = b->m_iLeft > blob->m_iLeft ? b->m_iLeft : blob->m_iLeft;
    const int t = b->m_iTop > blob->m_iTop ? b->m_iTop : blob->m_iTop;
    const int r = b->m_iRight < blob->m_iRight ? b->m_iRight : blob->m_iRight;
    const int bo = b->m_iBottom < blob->m_iBottom ? b->m_iBottom : blob->m_iBottom;
    const bool insideB = l == b->m_iLeft && t == b->m_iTop && r == b->m_iRight && bo == b->m_iBottom;
    const bool insideBlob =
        l == blob->m_iLeft && t == blob->m_iTop && r == blob->m_iRight && bo == blob->m_iBottom;
    // The overlap equals one of the boxes exactly when that box lies inside the other, so nesting
    // counts in both directions and equal boxes qualify.
    if (!insideB && !insideBlob) continue;
    if (nearCentres) {
      const float dx = static_cast<float>((b->m_iLeft + b->m_iRight) / 2 - (blob->m_iLeft + blob->m_iRight) / 2);
      const float dy = static_cast<float>((b->m_iTop + b->m_iBottom) / 2 - (blob->m_iTop + blob->m_iBottom) / 2);
      // A centre offset of (3, 0) gives 9 and passes; (3, 1) gives 10 and fails.
      if (!(dx * dx + dy * dy < 10.0f)) continue;
    }
    if (count < boxCount) {
      boxes[count]->left = b->m_iLeft;
      boxes[count]->top = b->m_iTop;
      boxes[count]->right = b->m_iRight;
      boxes[count]->bottom = b->m_iBottom;
    }
    // Counting goes on past boxCount so that the callers' test for an exact number fails when
    // there are more.
    ++count;
  }
  return count;
}

bool cBlobList::IntersectsTwoBlobs(const cBlob* blob, CRectangle<int>& first,
                                   CRectangle<int>& second) const {
  CRectangle<int>* boxes[2] = {&first, &second};
  return CountNested(blob, true, boxes, 2) == 2;
}

bool cBlobList::IntersectsThreeBlobs(const cBlob* blob, CRectangle<int>& first,
                                     CRectangle<int>& second, CRectangle<int>& third) const {
  CRectangle<int>* boxes[3] = {&first, &second, &third};
  return CountNested(blob, false, boxes, 3) == 3;
}

}  // namespace tnbc
