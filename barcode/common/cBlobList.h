// cBlobList: a singly linked list of blobs that owns them; new blobs go to the head.
#pragma once

#include <cstdint>

#include "barcode/common/CRectangle.h"
#include "barcode/common/cBlob.h"

namespace tnbc {

class cBlobList {
 public:
  cBlobList() = default;
  cBlobList(const cBlobList&) = delete;
  cBlobList& operator=(const cBlobList&) = delete;
  virtual ~cBlobList();

  void AddElement(cBlob* blob);
  // Unlinks the head and hands it to the caller (null for an empty list).
  cBlob* ExtractHead();
  // Unlinks and deletes the blob when it is in the list; otherwise nothing happens.
  void RemoveElement(cBlob* blob);
  void Clear();
  // Unlinks and deletes, in one pass, every blob for which reject(const cBlob&) is true;
  // the others keep their order.
  template <typename Reject>
  void DeleteIf(Reject reject) {
    cBlob** link = &m_pHead;
    while (*link != nullptr) {
      cBlob* blob = *link;
      if (reject(static_cast<const cBlob&>(*blob))) {
        *link = blob->m_pNext;
        delete blob;
        --m_uiCount;
      } else {
        link = &blob->m_pNext;
      }
    }
  }

  // Each deletes the blobs it rejects; ratios in single precision from width and height.
  void FilterSegmentsByRatio(float target, float tolerance);
  void FilterSegmentsByContourSize(float k);
  void FilterSegmentsByMinRatio(float minRatio, bool heightOverWidth);
  void FilterSegmentsByMinMaxRatio(float minRatio, float maxRatio);

  // Nesting tests: the boxes of the first qualifying blobs (list order) are written out;
  // true when exactly two (three) blobs qualify.
  bool IntersectsTwoBlobs(const cBlob* blob, CRectangle<int>& first, CRectangle<int>& second) const;
  bool IntersectsThreeBlobs(const cBlob* blob, CRectangle<int>& first, CRectangle<int>& second,
                            CRectangle<int>& third) const;

  uint32_t m_uiCount = 0;
  cBlob* m_pHead = nullptr;

 private:
  unsigned CountNested(const cBlob* blob, bool nearCentres, CRectangle<int>* boxes[],
                       unsigned boxCount) const;
};

}  // namespace tnbc
