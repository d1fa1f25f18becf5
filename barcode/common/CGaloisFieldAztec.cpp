/*
 * Builds the power and logarithm tables of a binary field in one owned block, which the field's
 * operations then read through two pointers into it.
 */
#include "barcode/common/CGaloisFieldAztec.h"

#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

CGaloisFieldAztec::CGaloisFieldAztec(uint32_t size, uint32_t primitive)
    : CGaloisField(2, size), m_uiPrimitive(primitive) {
  if (size < 4 || size > 4096 || (size & (size - 1)) != 0)
    throw CBarcodeNgException(kStatusUnexpected);
  m_puiTables.reset(new (std::nothrow) uint32_t[2 * static_cast<size_t>(size)]());
  if (!m_puiTables) throw CBarcodeNgException(kStatusOutOfMemory);
  m_puiExp = m_puiTables.get();
  m_puiLog = m_puiTables.get() + size;
  BuildTables();
}

CGaloisFieldAztec::~CGaloisFieldAztec() = default;

void CGaloisFieldAztec::BuildTables() {
  const uint32_t q = m_uiSize;
  uint32_t* exp = m_puiTables.get();
  uint32_t* log = m_puiTables.get() + q;
  exp[0] = 1;
  for (uint32_t i = 0; i + 1 < q; ++i) {
    uint32_t next = exp[i] << 1;
    // In GF(16) with polynomial 19, 8 doubles to 16, and 16 ^ 19 = 3.
    if (next >= q) next = (next ^ m_uiPrimitive) & (q - 1);
    exp[i + 1] = next;
  }
  for (uint32_t i = 0; i < q; ++i) log[i] = 0;
  // Stops before exp[q - 1], which is 1 again, so log[1] stays 0.
  for (uint32_t i = 0; i + 1 < q; ++i) log[exp[i]] = i;
}

}  // namespace tnbc
