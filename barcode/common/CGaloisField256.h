// The arithmetic shared by the GF(256) fields of the 2D symbologies (α = 2): addition is
// exclusive or, products and quotients go through the field's tables of logarithms and powers
// (Field::c_xuiLog and Field::c_xuiBasePowerN, defined by the field class).
#pragma once

#include <cstdint>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

template <class Field>
class CGaloisField256 : public CGaloisField {
 public:
  constexpr CGaloisField256() : CGaloisField(2, 256) {}

  uint32_t Add(uint32_t a, uint32_t b) const override { return a ^ b; }
  uint32_t Subtract(uint32_t a, uint32_t b) const override { return Add(a, b); }
  uint32_t Multiply(uint32_t a, uint32_t b) const override {
    if (a == 0 || b == 0) return 0;
    return BasePower((Field::c_xuiLog[a] + Field::c_xuiLog[b]) % 255);
  }
  uint32_t Divide(uint32_t a, uint32_t b) const override {
    if (a == 0) return 0;
    return BasePower((Field::c_xuiLog[a] + 255 - Field::c_xuiLog[b]) % 255);
  }
  uint32_t Exp(uint32_t i) const override { return Field::c_xuiBasePowerN[i]; }
  uint32_t Log(uint32_t a) const override { return Field::c_xuiLog[a]; }
  uint32_t BasePower(uint32_t i) const override { return Field::c_xuiBasePowerN[i]; }
};

}  // namespace tnbc
