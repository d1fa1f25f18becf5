// CQrBarcode: one candidate QR symbol: corners, size, version, format and decoded value.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodePosition.h"

namespace tnbc {

class CQrBarcode {
 public:
  static constexpr uint32_t c_uiValueCapacity = 7089;
  CQrBarcode() : m_objValue(c_uiValueCapacity) {}
  virtual ~CQrBarcode() = default;

  void SetVersion(unsigned version) {
    m_uiVersion = version;
    m_uiColumns = m_uiRows = 4 * version + 17;
  }

  CBarcodePosition m_objPosition;
  uint32_t m_uiColumns = 0;
  uint32_t m_uiRows = 0;
  uint32_t m_uiVersion = 0;
  uint32_t m_uiErrorCorrectionLevel = 1;
  unsigned char m_ucMask = 0;
  uint32_t m_uiConfidence = 0;
  CRawBytes m_objValue;
};

}  // namespace tnbc
