// Syndromes of a Reed-Solomon codeword block.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

class CSyndromes {
 public:
  // Room for eccCount syndromes, all 0. Throws CBarcodeNgException 10 when it cannot be
  // allocated.
  CSyndromes(const CGaloisField& field, uint32_t eccCount);
  virtual ~CSyndromes();
  CSyndromes(const CSyndromes&) = delete;
  CSyndromes& operator=(const CSyndromes&) = delete;

  // S[j − firstIndex] = c(α^j) for j = firstIndex … firstIndex + eccCount − 1, where
  // c(x) = codewords[0]·x^(n − 1) + … + codewords[n − 1]. Throws 10 when the work copy of
  // the codewords cannot be allocated. The codewords and every α^j must lie in the field.
  void Calculate(const uint32_t* codewords, uint32_t n, uint32_t firstIndex);

  uint32_t GetCount() const { return m_uiEccCount; }
  uint32_t Get(uint32_t i) const { return m_puiValues[i]; }
  const CGaloisField& GetField() const { return m_field; }

 private:
  uint32_t m_uiEccCount;
  std::unique_ptr<uint32_t[]> m_puiValues;
  const CGaloisField& m_field;
};

}  // namespace tnbc
