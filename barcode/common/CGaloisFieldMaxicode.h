// GF(64) of MaxiCode (polynomial x^6 + x + 1, α = 2), built at run time like the Aztec fields,
// and the decoder settings of the MaxiCode reader.
#pragma once

#include <cstdint>

#include "barcode/common/CGaloisFieldAztec.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

// Same table block, BuildTables and operations as CGaloisFieldAztec, fixed to GF(64).
class CGaloisFieldMaxicode final : public CGaloisFieldAztec {
 public:
  static constexpr uint32_t c_uiMaxicodePrimitive = 67;

  // Throws CBarcodeNgException 10 when the tables cannot be allocated.
  CGaloisFieldMaxicode() : CGaloisFieldAztec(64, c_uiMaxicodePrimitive) {}
};

// MaxiCode settings: syndromes from α^1, solved values applied as they are.
class CPgzDecoderMaxicode : public CPgzDecoder {
 public:
  static constexpr uint32_t m_uiFirstIndexForComputingSyndromes = 1;
  static constexpr bool bUseInverseOfErrorMagnitude = false;
};

}  // namespace tnbc
