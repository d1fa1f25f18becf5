// CMicroQrBarcode: the working candidate of one finder-pattern search: the symbol's corners
// once located, its size and format, and once decoded its value and confidence.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/Point.h"

namespace tnbc {

class CMicroQrBarcode {
 public:
  static constexpr uint32_t c_uiMaxValueBytes = 36;

  // Throws CBarcodeNgException 10 when the value buffer cannot be allocated.
  CMicroQrBarcode() : m_objValue(c_uiMaxValueBytes) {}
  CMicroQrBarcode(const CMicroQrBarcode&) = delete;
  CMicroQrBarcode& operator=(const CMicroQrBarcode&) = delete;
  virtual ~CMicroQrBarcode() = default;

  void ClearCorners() {
    for (CPointF& c : m_xCorners) c = CPointF();
  }

  // Clockwise on the page for a symbol read in its normal orientation: the finder's outer
  // corner, the end of the top edge, the opposite corner, the end of the left edge.
  CPointF m_xCorners[4];
  uint32_t m_uiSize = 0;  // modules per side: 11, 13, 15 or 17
  CRawBytes m_objValue;
  uint8_t m_ucVersion = 0;        // 1 to 4
  uint8_t m_ucLevel = 0;          // 0 L, 1 M, 2 Q
  uint8_t m_ucMask = 0;           // 0 to 3
  uint8_t m_ucSymbolNumber = 0;   // 0 to 7 (the format's symbol number)
  uint8_t m_ucConfidence = 0;
};

}  // namespace tnbc
