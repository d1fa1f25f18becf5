// CAztecScanner: scans the host's 1-bit page for Aztec symbols in two passes (the page as
// given, where light-on-dark symbols are read, then inverted), or reads one symbol of known
// size that fills an area; keeps the decoded records and the possible locations of symbols
// located but not decoded (which no scan clears).
#pragma once

#include <cstdint>

#include "barcode/2d/aztec/TnBarcodeAztecReader.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBarcodePossibleLocations.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CAztecInternalBarcode;

struct CAztecPossibleLocation {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint8_t flag = 0;
  int32_t kind = 1;
  int32_t dataCodewords = 0;
  int32_t reserved = 0;
  int32_t sizeIndex = 0;
};

class CAztecScanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;

  CAztecScanner() = default;
  CAztecScanner(const CAztecScanner&) = delete;
  CAztecScanner& operator=(const CAztecScanner&) = delete;
  virtual ~CAztecScanner();

  // The scans of ScanBar and ScanBarArea over the stored DibSource (validated by the caller).
  int ProcessImage(uint32_t maxResults, bool flag);
  int ProcessImageArea(uint32_t sizeIndex, uint32_t dataCodewords);
  // One search pass over the image.
  void FindBarcodesInImage(CImage& image);
  // One area pass: the largest blob is the symbol of the given size.
  void FindBarcodesInArea(CImage& image, uint32_t sizeIndex, uint32_t dataCodewords);
  // The pass pairs (pass, inversion, pass, inversion back) on a given image.
  void DetectionProc(CImage& image);
  void AreaDetectionProc(CImage& image, uint32_t sizeIndex, uint32_t dataCodewords);

  // Stores a decoded symbol and blanks it in the image; true while room is left.
  bool AddBarcode(const CAztecInternalBarcode& symbol, CImage& image);
  // The host's record merged in (corner / scale + offset + 0.5); false when full or refused.
  bool AddBarcode(const CAztecBarcode& record, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);
  // The bounding box of the widened position unless 20 are stored or one has these bounds.
  void AddPossibleLocation(const CBarcodePosition& position, uint32_t sizeIndex, uint32_t dataCodewords);
  uint32_t GetLocationsCount() const { return m_objPossibleLocations.m_uiCount; }
  // Location i as left, top, right - left, bottom - top, size index, data codewords; all 0
  // when i is out of range.
  void GetPossibleLocationRoi(uint32_t index, int& left, int& top, int& width, int& height, int& sizeIndex,
                              int& dataCodewords) const;
  bool IsFull() const { return m_uiResultCount >= m_uiMaxResults; }
  // The next record to write, made ready (cleared) inside the result array.
  CAztecBarcode& NextRecord();

  void* m_pDibSource = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  uint32_t m_uiResultCount = 0;
  CAztecBarcode* m_pResults = nullptr;
  bool m_bFlag = false;
  CBarcodePossibleLocations<CAztecPossibleLocation> m_objPossibleLocations;

 private:
  // Makes an empty result array of at least `capacity` records. The array's storage is
  // zero-filled by the allocator and kept for later scans that need no more records; a
  // record is constructed when it is first written, and a later scan clears only the
  // records written before.
  void PrepareResults(uint32_t capacity);
  void ReleaseResults();
  uint32_t m_uiAllocatedResults = 0;
  uint32_t m_uiConstructedResults = 0;
};

}  // namespace tnbc
