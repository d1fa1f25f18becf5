// A polynomial over a finite field, searched for roots among the powers of the generator.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

class CPolynomial {
 public:
  // Copies count coefficients, highest power first. Throws CBarcodeNgException 10 when the
  // copy cannot be allocated.
  CPolynomial(const CGaloisField& field, uint32_t count, const uint32_t* coefficients);
  CPolynomial(const CPolynomial&) = delete;
  CPolynomial& operator=(const CPolynomial&) = delete;

  // P(a), by Horner's rule.
  uint32_t Evaluate(uint32_t a) const;
  // Records in roots, in order, every j = 0 … candidates − 1 with P(α^j) = 0 (candidates is
  // capped at q, the length of the power tables). Returns the number found, or maxRoots + 1
  // as soon as more than maxRoots roots are met; roots needs room for maxRoots values.
  uint32_t FindRoots(uint32_t candidates, uint32_t maxRoots, uint32_t* roots) const;

  uint32_t GetCount() const { return m_uiCount; }

 private:
  const CGaloisField& m_field;
  uint32_t m_uiCount;
  std::unique_ptr<uint32_t[]> m_puiCoefficients;
};

}  // namespace tnbc
