// CQrCodeScanner: scans the host's 1-bit page for QR Code symbols in up to four passes
// (as given, inverted, median-filtered, filtered and inverted), keeps the decoded records
// and the possible locations of symbols seen but not decoded.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/2d/qr/TnBarcodeQrReader.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBarcodePossibleLocations.h"
#include "barcode/common/CImage.h"

namespace tnbc {

struct CQrPossibleLocation {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  uint8_t flag = 0;
  int32_t kind = 0;
  int32_t extra[3] = {0, 0, 0};
};

class CQrCodeScanner {
 public:
  static constexpr uint32_t c_uiDefaultMaxResults = 999;
  static constexpr uint32_t c_uiMaxValueBytes = 7089;
  CQrCodeScanner() = default;
  CQrCodeScanner(const CQrCodeScanner&) = delete;
  CQrCodeScanner& operator=(const CQrCodeScanner&) = delete;
  virtual ~CQrCodeScanner();

  // The scan of ScanQR over the stored DibSource (validated by the caller).
  int ProcessImage(uint32_t maxResults, bool locationFlag);
  int ProcessROI(CImage& image);
  int DetectionProc(CImage& image);
  void RemoveUsedLocations();
  void GetPossibleLocationRoi(unsigned index, int& left, int& top, int& width, int& height, int& kind) const;
  // Appends a record with the corners rounded; false when the array is full.
  bool AddDecodedBarcode(const CBarcodePosition& position, const CRawBytes& value, unsigned confidence,
                         unsigned version);
  // A location (kind given) unless 20 are stored or one has the same bounds.
  void AddPossibleLocation(int left, int top, int right, int bottom, int kind);
  // The host's record merged in (corner / scale + offset); false when full or refused.
  bool AddBarcode(const tagSC_QR_BARCODE& record, int32_t offsetX, int32_t offsetY, float scaleX, float scaleY);
  bool IsFull() const { return m_uiResultCount >= m_uiMaxResults; }

  void* m_pDibSource = nullptr;
  uint32_t m_uiMaxResults = c_uiDefaultMaxResults;
  uint32_t m_uiResultCount = 0;
  tagSC_QR_BARCODE* m_pResults = nullptr;
  uint32_t m_uiResultCapacity = 0;  // records m_pResults holds; kept from scan to scan
  CBarcodePossibleLocations<CQrPossibleLocation> m_objPossibleLocations;
  uint8_t m_ucCurrentPassTag = 1;
};

}  // namespace tnbc
