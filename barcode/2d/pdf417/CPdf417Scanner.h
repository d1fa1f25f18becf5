// CPdf417Scanner: scans the host's 1-bit page for PDF417 symbols in four passes (as given,
// inverted, median-filtered, filtered and inverted), keeps the decoded records and the
// possible locations of symbols seen but not decoded.
#pragma once

#include <cstdint>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/2d/pdf417/CPdf417LocationsDetector.h"
#include "barcode/2d/pdf417/TnBarcodePdf417Reader.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CPdf417Scanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;
  static constexpr uint32_t c_uiMaxValueBytes = 2710;
  static constexpr int32_t c_iSmallPagePixels = 360000;
  static constexpr uint32_t c_uiFailuresBeforeBlanking = 7;

  CPdf417Scanner() = default;
  CPdf417Scanner(const CPdf417Scanner&) = delete;
  CPdf417Scanner& operator=(const CPdf417Scanner&) = delete;
  virtual ~CPdf417Scanner();

  // The scan of ScanBar over the stored DibSource (validated by the caller).
  int ProcessImage(uint32_t maxResults, bool locationFlag);
  // One pass over the image's region: 0, 16 (result array full) or a thrown status.
  int FindPdf417BarcodesInRoi(CImage& image);
  // Reads a detected candidate: directly, then (after fewer than two failures of this
  // symbol) rectified, then rectified with one column fewer. 0 or the last status.
  static int ReadCandidate(CImage& image, CPDF417Barcode& state, uint32_t failures);
  // 16 when the array is full; else stores the record, blanks the symbol and clears the
  // state for the next candidate.
  int AddDecodedBarcode(CPDF417Barcode& state, CImage& image);
  // Shrinks the rectangle past all-black border lines, then widens it by 10 pixels.
  static void ExcludeQuietZone(const CImage& image, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
  void RemoveUsedLocations();
  void GetPossibleLocationRoi(uint32_t index, int32_t& left, int32_t& top, int32_t& width, int32_t& height,
                              uint8_t& rotation, int32_t& kind, int32_t& firstHint, int32_t& secondHint) const;
  // The host's record merged in; false when full or the scales are refused.
  bool AddBarcode(const tagSC_PDF417_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);
  bool AddRotatedBarcode(const tagSC_PDF417_BARCODE& record, int32_t offsetX, int32_t offsetY, int32_t width,
                         int32_t height, float scale, uint8_t rotation);
  bool IsFull() const { return m_uiResultCount >= m_uiMaxResults; }

  void* m_pDibSource = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  uint32_t m_uiResultCount = 0;
  tagSC_PDF417_BARCODE* m_pResults = nullptr;
  uint8_t m_ucOrientationMask = 15;
  CPdf417Locations m_objPossibleLocations;

 private:
  int RunPasses(CImage& image);
  void RecordFailure(const float box[4], uint8_t rotation, const CPDF417Barcode& state, bool orientationTest,
                     uint8_t mode);
};

}  // namespace tnbc
