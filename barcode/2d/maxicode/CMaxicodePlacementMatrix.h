// CMaxicodePlacementMatrix: the module sequence of a MaxiCode symbol: for each of the 33 rows
// of 30 modules, codeword x 10 + bit (bit 0 the most significant of the six), or -1 for a
// module that carries no codeword bit (the bull's-eye area, the orientation modules and the
// unused modules of the right-hand columns).
#pragma once

#include <cstdint>

namespace tnbc {

class CMaxicodePlacementMatrix {
 public:
  static constexpr uint32_t c_uiRows = 33;
  static constexpr uint32_t c_uiColumns = 30;
  static const int32_t m_ciPlacementMatrix[c_uiRows][c_uiColumns];
};

}  // namespace tnbc
