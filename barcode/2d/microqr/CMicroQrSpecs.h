// CMicroQrSpecs: the format information words and the sizes of the eight Micro QR symbol
// types (M1, M2-L, M2-M, M3-L, M3-M, M4-L, M4-M, M4-Q, numbered 0 to 7 by the format).
#pragma once

#include <cstdint>

namespace tnbc {

class CMicroQrSpecs {
 public:
  static constexpr uint32_t c_uiFormatMask = 0x4445;
  static constexpr uint32_t c_uiNoFormat = 0xFFFF;
  // The 32 valid 15-bit format words (5 data bits and 10 BCH bits, masked), by data value.
  static const int c_xiValidFormats[32];
  // By symbol number 0 to 7: version, error correction level (0 L, 1 M, 2 Q), codewords,
  // error correction codewords and data bits.
  static const uint8_t c_xucVersion[8];
  static const uint8_t c_xucLevel[8];
  static const uint8_t c_xucCodewords[8];
  static const uint8_t c_xucEccCodewords[8];
  static const uint8_t c_xucDataBits[8];

  // The valid word nearest to the raw one (Hamming distance below 3; the first in table
  // order on a tie), or 0xFFFF.
  static int GetCorrectedFormat(int raw);
  // Differing bits among the low 15.
  static int GetHammingDistance(int a, int b);
  // Modules per side of a version: 2 x version + 9.
  static uint32_t SizeOfVersion(uint32_t version) { return 2 * version + 9; }
};

}  // namespace tnbc
