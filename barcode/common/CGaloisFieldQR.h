// GF(256) of QR Code and Micro QR Code (polynomial x^8 + x^4 + x^3 + x^2 + 1, α = 2), and
// the decoder settings of both readers.
#pragma once

#include <array>
#include <cstdint>

#include "barcode/common/CGaloisField.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

class CGaloisFieldQR final : public CGaloisField {
 public:
  static constexpr uint32_t c_uiPrimitive = 285;

  constexpr CGaloisFieldQR() : CGaloisField(2, 256) {}

  uint32_t Add(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Subtract(uint32_t a, uint32_t b) const override { return Add(a, b); }
  uint32_t Multiply(uint32_t a, uint32_t b) const override {
    if (a == 0 || b == 0) return 0;
    return BasePower((c_xuiLog[a] + c_xuiLog[b]) % 255);
  }
  uint32_t Divide(uint32_t a, uint32_t b) const override {
    if (a == 0) return 0;
    return BasePower((c_xuiLog[a] + 255 - c_xuiLog[b]) % 255);
  }
  uint32_t Exp(uint32_t i) const override { return c_xuiBasePowerN[i]; }
  uint32_t Log(uint32_t a) const override { return c_xuiLog[a]; }
  uint32_t BasePower(uint32_t i) const override { return c_xuiBasePowerN[i]; }

  // Logarithms (entry 0 holds 0, entry 1 holds 255) and α^0 … α^255.
  static const std::array<uint32_t, 256> c_xuiLog;
  static const std::array<uint32_t, 256> c_xuiBasePowerN;
};

// QR settings: syndromes from α^0, solved values multiplied back by α^l.
class CPgzDecoderQR : public CPgzDecoder {
 public:
  static const CGaloisFieldQR m_objGaloisFieldQR;
  static constexpr uint32_t m_uiFirstIndexForComputingSyndromes = 0;
  static constexpr bool bUseInverseOfErrorMagnitude = true;
};

}  // namespace tnbc
