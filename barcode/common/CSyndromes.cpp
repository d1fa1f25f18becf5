/*
 * Evaluates a received block as a polynomial at consecutive powers of the field's base element and
 * keeps one value per power; CToeplitzMatrix builds its equations from these values.
 */
#include "barcode/common/CSyndromes.h"

#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CSyndromes::CSyndromes(const CGaloisField& field, uint32_t eccCount)
    : m_uiEccCount(eccCount), m_puiValues(new (std::nothrow) uint32_t[eccCount]()), m_field(field) {
  if (!m_puiValues) throw CBarcodeNgException(kStatusOutOfMemory);
}

CSyndromes::~CSyndromes() = default;

void CSyndromes::Calculate(const uint32_t* codewords, uint32_t n, uint32_t firstIndex) {
  std::unique_ptr<uint32_t[]> work(new (std::nothrow) uint32_t[n]);
  if (!work) throw CBarcodeNgException(kStatusOutOfMemory);
  for (uint32_t i = 0; i < n; ++i) work[i] = codewords[i];

  for (uint32_t k = 0; k < m_uiEccCount; ++k) {
    const uint32_t a = m_field.Exp(firstIndex + k);
    uint32_t sum = 0;
    uint32_t power = 1;
    // Starting at the last codeword, the constant term, lets power grow by one factor of a per
    // step: codewords {3, 5} give 5·1 + 3·a.
    for (uint32_t i = n; i-- > 0;) {
      sum = m_field.Add(sum, m_field.Multiply(work[i], power));
      power = m_field.Multiply(power, a);
    }
    m_puiValues[k] = sum;
  }
}

}  // namespace tnbc
