// CAztecDataDecoder: Reed-Solomon correction over the Aztec fields with a confidence, and
// the character modes of the Aztec data stream (Upper, Lower, Mixed, Punct, Digit, their
// shifts and latches, byte runs, FNC1 and ECI flags) turned into value bytes.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

class CAztecDataDecoder {
 public:
  // Character values of the five sets; control positions hold 0.
  static const unsigned char c_xucTableUpper[32];
  static const unsigned char c_xucTableLower[32];
  static const unsigned char c_xucTableMixed[32];
  static const unsigned char c_xucTablePunct[32];
  static const unsigned char c_xucTableDigit[32];

  // Corrects count codewords of `codewordBits` bits (4, 6, 8, 10 or 12), the last `check`
  // of them check codewords, in place. confidence = (count − corrected) × 100 / count, 0
  // on failure.
  static bool CorrectErrors(unsigned* codewords, unsigned count, unsigned check, unsigned codewordBits,
                            float& confidence);
  // Decodes the corrected, unstuffed data bits into `value` (cleared first). False when a
  // code cannot be decoded. Throws 16 when the value is full.
  static bool DecodeBinaryArray(CBinaryArray& bits, CRawBytes& value);
  // A byte run after a byte shift: count, optional extended count, the bytes.
  static bool DecodeByteSequence(CBinaryArray& bits, CRawBytes& value);
  // A flag after punctuation code 0: FLG(0) is FNC1 (byte 29), FLG(1) … FLG(6) an ECI of
  // that many digits written as a backslash and six digits; FLG(7) and short or bad digits
  // fail.
  static bool DecodeFlag(CBinaryArray& bits, CRawBytes& value);
};

}  // namespace tnbc
