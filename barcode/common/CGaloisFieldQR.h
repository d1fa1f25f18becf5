// GF(256) of QR Code and Micro QR Code (polynomial x^8 + x^4 + x^3 + x^2 + 1, α = 2), and
// the decoder settings of both readers.
#pragma once

#include <array>
#include <cstdint>

#include "barcode/common/CGaloisField256.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

class CGaloisFieldQR final : public CGaloisField256<CGaloisFieldQR> {
 public:
  static constexpr uint32_t c_uiPrimitive = 285;

  constexpr CGaloisFieldQR() {}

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
