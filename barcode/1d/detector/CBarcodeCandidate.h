// Bar-like blobs joined into barcode areas by the area search.
#pragma once

#include <cstdint>

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

// A box (inclusive bounds) and how many blobs were joined into it.
struct CBarcodeCandidate {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint32_t count = 1;

  // Bars side by side (horizontal) or stacked (vertical): the extents across overlap by
  // more than half the smaller one and the gap between them is below
  // min(smaller height + 1, 20).
  bool IsCloseTo(const CBarcodeCandidate& other, bool horizontal) const;
  // The union of both boxes; one more blob.
  void Join(const CBarcodeCandidate& other);
};

class CBarcodeCandidatesArray {
 public:
  CBarcodeCandidatesArray() = default;
  CBarcodeCandidatesArray(const CBarcodeCandidatesArray&) = delete;
  CBarcodeCandidatesArray& operator=(const CBarcodeCandidatesArray&) = delete;
  ~CBarcodeCandidatesArray();

  // One candidate per blob, in list order (throws 10 when memory runs out).
  void Fill(const cBlobList& blobs);
  // Grows seeds (the first remaining candidate) by their close neighbours; the first seed
  // that joined more than 6 blobs gives the position (its box as a rectangle). Every seed
  // taken is removed. False when the array runs empty.
  bool GetBarcodePosition(CBarcodePosition& position, bool horizontal);

  uint32_t count = 0;
  CBarcodeCandidate* candidates = nullptr;

 private:
  void RemoveAt(uint32_t index);
};

}  // namespace tnbc
