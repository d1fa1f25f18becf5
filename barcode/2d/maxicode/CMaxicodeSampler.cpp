#include "barcode/2d/maxicode/CMaxicodeSampler.h"

#include "barcode/2d/maxicode/CMaxicodePlacementMatrix.h"
#include "barcode/common/CQuadrilateralToRectangle.h"

namespace tnbc {

CMaxicodeSampler::CMaxicodeSampler(const CImage& image, const CBarcodePosition& position)
    : m_objImage(c_iSize, c_iSize, false) {
  CQuadrilateralToRectangle::GetRectangleImage(m_objImage, image, position);
}

CBinaryArray CMaxicodeSampler::GetModuleBits() const {
  CBinaryArray bits(864u);
  for (uint32_t r = 0; r < CMaxicodePlacementMatrix::c_uiRows; ++r) {
    const double o = r % 2 == 0 ? 0.5 : 1.0;
    for (uint32_t k = 0; k < CMaxicodePlacementMatrix::c_uiColumns; ++k) {
      const int32_t e = CMaxicodePlacementMatrix::m_ciPlacementMatrix[r][k];
      if (e < 0) continue;
      const int x = static_cast<int>((k + o) * 11.0 + 0.5);
      const int y = static_cast<int>((r + 0.5) * 10.0 + 0.5);
      const bool black = m_objImage.Contains(x, y) && m_objImage.IsBlackPixel(x, y);
      bits.Set(static_cast<uint32_t>((e / 10) * 6 + e % 10), black);
    }
  }
  return bits;
}

}  // namespace tnbc
