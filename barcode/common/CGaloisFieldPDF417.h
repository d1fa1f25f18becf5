// The prime field GF(929) of PDF417 (α = 3), and the decoder settings of the PDF417 reader.
#pragma once

#include <array>
#include <cstdint>

#include "barcode/common/CGaloisField.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

class CGaloisFieldPDF417 final : public CGaloisField {
 public:
  constexpr CGaloisFieldPDF417() : CGaloisField(3, 929) {}

  uint32_t Add(uint32_t a, uint32_t b) const override { return (a + b) % 929; }
  uint32_t Subtract(uint32_t a, uint32_t b) const override { return (a + 929 - b) % 929; }
  uint32_t Multiply(uint32_t a, uint32_t b) const override { return (a * b) % 929; }
  uint32_t Divide(uint32_t a, uint32_t b) const override {
    if (a == 0) return 0;
    return BasePower((c_xuiLog[a] + 928 - c_xuiLog[b]) % 928);
  }
  uint32_t Exp(uint32_t i) const override { return c_xuiBasePowerN[i]; }
  uint32_t Log(uint32_t a) const override { return c_xuiLog[a]; }
  uint32_t BasePower(uint32_t i) const override { return c_xuiBasePowerN[i]; }

  // 3^i mod 929 for i = 0 … 928, and the logarithms to base 3 (entry 0 holds 0).
  static const std::array<uint32_t, 929> c_xuiBasePowerN;
  static const std::array<uint32_t, 929> c_xuiLog;
};

// PDF417 settings: syndromes from α^1, solved values applied as they are.
class CPgzDecoderPDF417 : public CPgzDecoder {
 public:
  static const CGaloisFieldPDF417 m_objGaloisFieldPDF417;
  static constexpr uint32_t m_uiFirstIndexForComputingSyndromes = 1;
  static constexpr bool bUseInverseOfErrorMagnitude = false;
};

}  // namespace tnbc
