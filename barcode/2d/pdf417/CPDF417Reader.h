// CPDF417Reader: reads a detected PDF417 candidate row by row into a codeword matrix,
// directly along its lines in the page or in a rectified copy at 5 px per module, then
// decides the error correction level, corrects and decodes.
#pragma once

#include <cstdint>

#include "barcode/2d/pdf417/CPDF417Barcode.h"
#include "barcode/2d/pdf417/CPdf417Codewords.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CPDF417Reader {
 public:
  static constexpr double c_dMinRatioForValidTrace = 0.85;
  static constexpr uint32_t c_uiRectifiedCodewordWidth = 85;
  static constexpr uint32_t c_uiMaxRectifiedPixels = 999999;

  // 0 decoded, or the status of the failure (13, 14, 15, 17, 10, the decoder's).
  static int ReadBarcode(const CImage& image, CPDF417Barcode& state);
  static int ReadBarcodeLeftToRight(const CImage& image, CPDF417Barcode& state, uint32_t columns,
                                    uint32_t dataColumns, uint32_t minimumTraceLength);
  static int ReadBarcodeUsingQuadimage(const CImage& image, CPDF417Barcode& state);
  static int ReadBarcodeUsingQuadimage_LeftToRight(const CImage& image, CPDF417Barcode& state);
  // Correct and decode a finished matrix (row order) at a level.
  static int DecodeCodewords(CRawBytes& bytes, uint8_t& confidence, uint32_t* codewords, uint32_t count,
                             uint32_t level);
  // Decides the undecided data columns of an accumulated row from their run sums.
  static void FinishRow(CPdf417Row& row, int cluster);
};

}  // namespace tnbc
