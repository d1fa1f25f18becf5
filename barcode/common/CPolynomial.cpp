/*
 * Evaluates a polynomial at successive generator powers to find its roots. It copies the
 * coefficients but only refers to the field, which must outlive it.
 */
#include "barcode/common/CPolynomial.h"

#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CPolynomial::CPolynomial(const CGaloisField& field, uint32_t count, const uint32_t* coefficients)
    : m_field(field), m_uiCount(count), m_puiCoefficients(new (std::nothrow) uint32_t[count]) {
  if (!m_puiCoefficients) throw CBarcodeNgException(kStatusOutOfMemory);
  for (uint32_t i = 0; i < count; ++i) m_puiCoefficients[i] = coefficients[i];
}

uint32_t CPolynomial::Evaluate(uint32_t a) const {
  uint32_t value = 0;
  // For coefficients 1, b, c the value goes 1, a + b, (a + b)a + c.
  for (uint32_t i = 0; i < m_uiCount; ++i)
    value = m_field.Add(m_field.Multiply(value, a), m_puiCoefficients[i]);
  return value;
}

uint32_t CPolynomial::FindRoots(uint32_t candidates, uint32_t maxRoots, uint32_t* roots) const {
  if (candidates > m_field.GetSize()) candidates = m_field.GetSize();
  uint32_t found = 0;
  for (uint32_t j = 0; j < candidates; ++j) {
    if (Evaluate(m_field.Exp(j)) != 0) continue;
    // Checked before storing, so roots is never overrun; the result maxRoots + 1 cannot pass for a
    // full set.
    if (found == maxRoots) return maxRoots + 1;
    roots[found++] = j;
  }
  return found;
}

}  // namespace tnbc
