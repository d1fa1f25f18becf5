// GF(2^m) built at run time for the Aztec codeword sizes of 4, 6, 8, 10 and 12 bits (α = 2),
// and the decoder settings of the Aztec reader.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CGaloisField.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

class CGaloisFieldAztec : public CGaloisField {
 public:
  static constexpr uint32_t c_uiAztec4bitsPrimitive = 19;    // x^4 + x + 1
  static constexpr uint32_t c_uiAztec6bitsPrimitive = 67;    // x^6 + x + 1
  static constexpr uint32_t c_uiAztec8bitsPrimitive = 301;   // x^8 + x^5 + x^3 + x^2 + 1
  static constexpr uint32_t c_uiAztec10bitsPrimitive = 1033; // x^10 + x^3 + 1
  static constexpr uint32_t c_uiAztec12bitsPrimitive = 4201; // x^12 + x^6 + x^5 + x^3 + 1

  // GF(size), size a power of two from 4 to 4096, with its exponent and logarithm tables
  // built (BuildTables) in one block of 2·size values. Throws CBarcodeNgException 10 when
  // the block cannot be allocated and 999 for any other size.
  CGaloisFieldAztec(uint32_t size, uint32_t primitive);
  ~CGaloisFieldAztec() override;

  // exp[0] = 1, exp[i + 1] = 2·exp[i], reduced by the primitive polynomial when it reaches
  // size; log[exp[i]] = i for i = 0 … size − 2, log[0] = 0.
  void BuildTables();

  uint32_t Add(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Subtract(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Multiply(uint32_t a, uint32_t b) const override {
    if (a == 0 || b == 0) return 0;
    return m_puiExp[(m_puiLog[a] + m_puiLog[b]) % (m_uiSize - 1)];
  }
  uint32_t Divide(uint32_t a, uint32_t b) const override {
    if (a == 0) return 0;
    return m_puiExp[(m_puiLog[a] + m_uiSize - 1 - m_puiLog[b]) % (m_uiSize - 1)];
  }
  uint32_t Exp(uint32_t i) const override { return m_puiExp[i]; }
  uint32_t Log(uint32_t a) const override { return m_puiLog[a]; }
  uint32_t BasePower(uint32_t i) const override { return m_puiExp[i]; }

  uint32_t GetPrimitive() const { return m_uiPrimitive; }

 private:
  uint32_t m_uiPrimitive;
  std::unique_ptr<uint32_t[]> m_puiTables;  // exp (size values), then log (size values)
  const uint32_t* m_puiExp;
  const uint32_t* m_puiLog;
};

// Aztec settings: syndromes from α^1, solved values applied as they are.
class CPgzDecoderAztec : public CPgzDecoder {
 public:
  static constexpr uint32_t m_uiFirstIndexForComputingSyndromes = 1;
  static constexpr bool bUseInverseOfErrorMagnitude = false;
};

}  // namespace tnbc
