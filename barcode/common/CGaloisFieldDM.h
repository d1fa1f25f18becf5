// GF(256) of DataMatrix (polynomial x^8 + x^5 + x^3 + x^2 + 1, α = 2), and the decoder
// settings of the DataMatrix reader.
#pragma once

#include <array>
#include <cstdint>

#include "barcode/common/CGaloisField256.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

class CGaloisFieldDM final : public CGaloisField256<CGaloisFieldDM> {
 public:
  static constexpr uint32_t c_uiPrimitive = 301;

  constexpr CGaloisFieldDM() {}

  // Logarithms (entry 0 holds 0, entry 1 holds 255) and α^0 … α^287.
  static const std::array<uint32_t, 256> c_xuiLog;
  static const std::array<uint32_t, 288> c_xuiBasePowerN;
};

// DataMatrix settings: syndromes from α^1, solved values applied as they are.
class CPgzDecoderDM : public CPgzDecoder {
 public:
  static const CGaloisFieldDM m_objGaloisFieldDM;
  static constexpr uint32_t m_uiFirstIndexForComputingSyndromes = 1;
  static constexpr bool bUseInverseOfErrorMagnitude = false;
};

}  // namespace tnbc
