// CDataMatrixScanner: scans the host's 1-bit page for ECC 200 symbols in up to six passes
// (as given, inverted, median-filtered, filtered and inverted, and with the final-pass
// flag gaps closed and filtered again, in both polarities), keeps the decoded records and
// the possible locations of symbols seen but not decoded.
#pragma once

#include <cstdint>

#include "barcode/2d/datamatrix/TnBarcodeDataMatrixReader.h"
#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBarcodePossibleLocations.h"
#include "barcode/common/CImage.h"

namespace tnbc {

struct CDmPossibleLocation {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint8_t flag = 0;
  int32_t kind = 0;  // 1 found from a blob, 0 the whole image
  int32_t extra[3] = {0, 0, 0};
};

class CDataMatrixScanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;
  static constexpr uint32_t c_uiMaxValueBytes = 3117;
  static constexpr int64_t c_iMaxPixelsForWholeImageLocation = 359999;

  CDataMatrixScanner() = default;
  CDataMatrixScanner(const CDataMatrixScanner&) = delete;
  CDataMatrixScanner& operator=(const CDataMatrixScanner&) = delete;
  virtual ~CDataMatrixScanner();

  // The scan of ScanBar over the stored DibSource (validated by the caller). Returns the
  // status for the host (5018 already turned into 0).
  int ProcessImage(int32_t maxResults, bool finalPass);
  // One detection pass; records it adds get the pass tag.
  int RunPass(CImage& image, uint8_t passTag);
  // The final pass: as given, then inverted; 5018 when both found no candidate.
  int DetectionProc(CImage& image);
  void RemoveUsedLocations();
  // Location i as (left - 8, top - 1, right - left, bottom - top, kind); zeros out of range.
  void GetPossibleLocationRoi(int index, int& left, int& top, int& width, int& height, int& kind) const;
  // Appends a decoded symbol (corners rounded); false when the array is full.
  bool AddDecodedBarcode(const CBarcodePosition& position, const CRawBytes& value, unsigned char confidence,
                         unsigned rows, unsigned columns);
  // A location unless 20 are stored or one has the same bounds.
  void AddPossibleLocation(int left, int top, int right, int bottom, int kind);
  // The host's record merged in (corner / scale + offset); false when full or refused.
  bool AddBarcode(const tagSC_DM_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);
  bool IsFull() const { return m_uiResultCount >= m_uiMaxResults; }

  void* m_pDibSource = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  uint32_t m_uiResultCount = 0;
  tagSC_DM_BARCODE* m_pResults = nullptr;
  bool m_bFinalPass = false;
  CBarcodePossibleLocations<CDmPossibleLocation> m_objPossibleLocations;
};

}  // namespace tnbc
