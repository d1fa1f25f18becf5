// CMaxicodeSampler: the symbol's area resampled upright into 330 x 330 pixels (columns 11
// pixels, rows 10 pixels apart) and its hexagonal modules read in placement order.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CMaxicodeSampler {
 public:
  static constexpr int c_iSize = 330;

  // Keeps the image and the quadrilateral of the symbol's area.
  CMaxicodeSampler(const CImage& image, const CBarcodePosition& position);
  virtual ~CMaxicodeSampler() = default;

  // The 864 codeword bits: module (row r, column k) read at ((k + o) x 11, (r + 0.5) x 10)
  // of the upright 330 x 330 resampling, o = 0.5 on even rows and 1 on odd rows; black
  // '1', a point outside the resampling '0'. Only the 864 module pixels of the resampling
  // are computed, each by the same walk as CQuadrilateralToRectangle::GetRectangleImage
  // (the same single-precision steps, so the same pixels), not the other 108,036.
  CBinaryArray GetModuleBits() const;
  // The same modules as the 144 six-bit codewords they make (first module the most
  // significant bit), without an allocation.
  static constexpr uint32_t c_uiCodewords = 144;
  void GetCodewords(uint8_t (&codewords)[c_uiCodewords]) const;

  const CImage& m_objImage;
  CBarcodePosition m_objPosition;

 private:
  // Every codeword: put(codeword, its six module bits, black 1, the first the highest).
  template <class Put>
  void SampleModules(Put&& put) const;
};

}  // namespace tnbc
