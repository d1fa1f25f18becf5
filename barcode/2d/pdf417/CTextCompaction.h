// CTextCompaction: PDF417 text compaction: each codeword holds two base-30 values, read in
// the Alpha, Lower, Mixed and Punctuation sub-modes with their latches and shifts.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

class CTextCompaction {
 public:
  enum Text_Submode : uint8_t { kAlpha = 0, kLower = 1, kMixed = 2, kPunctuation = 3, kAlphaShift = 4,
                                kPunctuationShift = 5 };

  // The characters of the Alpha, Lower, Mixed and Punctuation sub-modes; latch and shift
  // positions hold 0x19 (25), 0x1B (27), 0x1C (28) and 0x1D (29).
  static const unsigned char c_xbAsciiValuesForSubmodes[4][30];

  // Decodes `count` codewords (each below 900) from `submode`, appending to bytes; the
  // sub-mode and the one a shift returns to carry over to the next text segment. Answers
  // 0; throws CBarcodeNgException 16 when bytes is full.
  static int DecodeCodewords(Text_Submode& submode, Text_Submode& returnSubmode, const uint32_t* codewords,
                             uint32_t count, CRawBytes& bytes);
  // One value 0 … 29: the character (noCharacter false) or a change of sub-mode.
  static void DecodeCharacter(uint32_t value, unsigned char& byte, Text_Submode& submode,
                              Text_Submode& returnSubmode, bool& noCharacter);
};

}  // namespace tnbc
