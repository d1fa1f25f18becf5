// CAztecInternalBarcode: the symbol a pass works on, reused for every candidate: where it
// lies, its type and size, its codeword counts, and once decoded its value and confidence.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"
#include "barcode/common/CBarcodePosition.h"

namespace tnbc {

class CAztecInternalBarcode {
 public:
  static constexpr uint32_t c_uiMaxValueBytes = 3832;

  // Throws CBarcodeNgException 10 when the value buffer cannot be allocated.
  CAztecInternalBarcode() : m_objValue(c_uiMaxValueBytes) {}
  CAztecInternalBarcode(const CAztecInternalBarcode&) = delete;
  CAztecInternalBarcode& operator=(const CAztecInternalBarcode&) = delete;
  virtual ~CAztecInternalBarcode() = default;

  CBarcodePosition m_objPosition;
  bool m_bCompact = false;
  uint32_t m_uiSizeIndex = 0;  // 0: none
  uint32_t m_uiDataCodewords = 0;
  uint32_t m_uiCheckCodewords = 0;
  CRawBytes m_objValue;
  uint8_t m_ucConfidence = 0;
};

}  // namespace tnbc
