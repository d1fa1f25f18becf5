// CMaxicodeField: GF(64) of MaxiCode (x^6 + x + 1, α = 2) answered from full product and
// quotient tables, built once at compile time: the same values as CGaloisFieldMaxicode for
// every pair of elements (including its quotient by 0, which gives the dividend back), with
// no allocation and no remainder per product.
#pragma once

#include <array>
#include <cstdint>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

namespace maxicode_field {

struct Tables {
  uint8_t exp[64] = {};
  uint8_t log[64] = {};
  uint8_t product[64][64] = {};
  uint8_t quotient[64][64] = {};
};

// exp[0] = 1, exp[i + 1] = 2·exp[i] reduced by the primitive polynomial; log[exp[i]] = i
// for i = 0 … 62, log[0] = 0; a·b and a / b through the logarithms, 0 for a 0 operand
// (the divisor's logarithm taken as it is, so a / 0 = a).
constexpr Tables Build() {
  Tables t;
  uint32_t value = 1;
  for (uint32_t i = 0; i < 64; ++i) {
    t.exp[i] = static_cast<uint8_t>(value);
    value <<= 1;
    if (value >= 64) value = (value ^ 67u) & 63u;
  }
  for (uint32_t i = 0; i + 1 < 64; ++i) t.log[t.exp[i]] = static_cast<uint8_t>(i);
  for (uint32_t a = 0; a < 64; ++a)
    for (uint32_t b = 0; b < 64; ++b) {
      t.product[a][b] = a == 0 || b == 0 ? 0 : t.exp[(t.log[a] + t.log[b]) % 63u];
      t.quotient[a][b] = a == 0 ? 0 : t.exp[(t.log[a] + 63u - t.log[b]) % 63u];
    }
  return t;
}

}  // namespace maxicode_field

class CMaxicodeField final : public CGaloisField {
 public:
  static constexpr uint32_t c_uiSize = 64;
  static constexpr uint32_t c_uiPrimitive = 67;

  CMaxicodeField() : CGaloisField(2, c_uiSize) {}

  uint32_t Add(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Subtract(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Multiply(uint32_t a, uint32_t b) const override { return c_xTables.product[a & 63][b & 63]; }
  uint32_t Divide(uint32_t a, uint32_t b) const override { return c_xTables.quotient[a & 63][b & 63]; }
  uint32_t Exp(uint32_t i) const override { return c_xTables.exp[i & 63]; }
  uint32_t Log(uint32_t a) const override { return c_xTables.log[a & 63]; }
  uint32_t BasePower(uint32_t i) const override { return c_xTables.exp[i & 63]; }

  // The one instance the readers share (read only).
  static const CMaxicodeField& Instance();

 private:
  static const maxicode_field::Tables c_xTables;
};

inline constexpr maxicode_field::Tables CMaxicodeField::c_xTables = maxicode_field::Build();

inline const CMaxicodeField& CMaxicodeField::Instance() {
  static const CMaxicodeField field;
  return field;
}

}  // namespace tnbc
