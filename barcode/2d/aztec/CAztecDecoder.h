// CAztecDecoder: samples the data layers of a located symbol, cuts them into codewords,
// corrects them, removes the stuffed bits and decodes the message.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CAztecInternalBarcode;

class CAztecDecoder {
 public:
  // Samples (white modules dark in the detection path, black in the area path), corrects
  // and decodes; on success the symbol holds its value and confidence. Throws 10 on an
  // allocation failure and 16 when the value does not fit.
  static bool Decode(CAztecInternalBarcode& symbol, const CImage& image, bool area);
  // The corrected data codewords as bits, stuffing removed; empty when correction fails.
  static CBinaryArray GetCorrectedDataBits(CBinaryArray& bits, unsigned skip, unsigned codewords,
                                           unsigned dataCodewords, unsigned codewordBits, float& confidence);
};

}  // namespace tnbc
