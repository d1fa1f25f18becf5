/*
 * Decoding turns every codeword into two values and runs each through a small state machine, which
 * either appends one byte or changes the sub-mode. The state is the caller's pair submode and
 * returnSubmode, passed by reference, so a latch set in one segment still holds in the next.
 * DecodeCodewords drives the loop and DecodeCharacter makes one transition, so codewords must be
 * passed in symbol order.
 */
#include "barcode/2d/pdf417/CTextCompaction.h"

namespace tnbc {

// The row index is the numeric value of Text_Submode, 0 to 3. The two shift states, 4 and 5, have
// no row of their own and read the Alpha and Punctuation rows.
const unsigned char CTextCompaction::c_xbAsciiValuesForSubmodes[4][30] = {
    // Alpha: A … Z, space, latch Lower, latch Mixed, shift Punctuation.
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
     'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0x20, 0x1B, 0x1C, 0x1D},
    // Lower: a … z, space, shift Alpha, latch Mixed, shift Punctuation.
    {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
     'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0x20, 0x1B, 0x1C, 0x1D},
    // Mixed: digits and symbols, latch Punctuation, space, latch Lower, latch Alpha,
    // shift Punctuation.
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t', ',', ':',
     '#', '-', '.', '$', '/', '+', '%', '*', '=', '^', 0x19, 0x20, 0x1B, 0x1C, 0x1D},
    // Punctuation: latch Alpha at 29.
    {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~', '!', '\r', '\t', ',', ':',
     '\n', '-', '.', '$', '/', '"', '|', '*', '(', ')', '?', '{', '}', '\'', 0x1D},
};

void CTextCompaction::DecodeCharacter(uint32_t value, unsigned char& byte, Text_Submode& submode,
                                      Text_Submode& returnSubmode, bool& noCharacter) {
  // Set before the switch, so a latch or shift branch has just the sub-mode to change.
  noCharacter = true;
  byte = 0;
  const uint32_t v = value % 30;
  switch (submode) {
    case kAlpha:
      if (v == 27) {
        submode = kLower;
      } else if (v == 28) {
        submode = kMixed;
      } else if (v == 29) {
        // The return mode is saved before the shift starts, because the next value ends the shift
        // by copying it back.
        returnSubmode = kAlpha;
        submode = kPunctuationShift;
      } else {
        byte = c_xbAsciiValuesForSubmodes[kAlpha][v];
        noCharacter = false;
      }
      break;
    case kLower:
      if (v == 27) {
        // Value 27 means something else here than in Alpha: it borrows Alpha for one character
        // instead of latching.
        returnSubmode = kLower;
        submode = kAlphaShift;
      } else if (v == 28) {
        submode = kMixed;
      } else if (v == 29) {
        returnSubmode = kLower;
        submode = kPunctuationShift;
      } else {
        byte = c_xbAsciiValuesForSubmodes[kLower][v];
        noCharacter = false;
      }
      break;
    case kMixed:
      if (v == 25) {
        submode = kPunctuation;
      } else if (v == 27) {
        submode = kLower;
      } else if (v == 28) {
        submode = kAlpha;
      } else if (v == 29) {
        returnSubmode = kMixed;
        submode = kPunctuationShift;
      } else {
        byte = c_xbAsciiValuesForSubmodes[kMixed][v];
        noCharacter = false;
      }
      break;
    case kPunctuation:
      if (v == 29) {
        submode = kAlpha;
      } else {
        byte = c_xbAsciiValuesForSubmodes[kPunctuation][v];
        noCharacter = false;
      }
      break;
    // A shift state lasts for one value: it gives one character and then restores the sub-mode
    // that started it.
    case kAlphaShift:
      byte = c_xbAsciiValuesForSubmodes[kAlpha][v];
      noCharacter = false;
      submode = returnSubmode;
      break;
    case kPunctuationShift:
      byte = c_xbAsciiValuesForSubmodes[kPunctuation][v];
      noCharacter = false;
      submode = returnSubmode;
      break;
  }
}

// Filler example: codeword 29 splits into 0 and 29, which in Alpha gives 'A' and then a
// Punctuation shift; the end of the call undoes that shift, so the next segment starts in Alpha.
int CTextCompaction::DecodeCodewords(Text_Submode& submode, Text_Submode& returnSubmode, const uint32_t* codewords,
                                     uint32_t count, CRawBytes& bytes) {
  for (uint32_t i = 0; i < count; ++i) {
    // High value first. In Alpha, codeword 63 gives 2 and 3, so "CD"; codeword 810 gives 27 and 0,
    // a latch to Lower and then 'a'.
    const uint32_t values[2] = {codewords[i] / 30, codewords[i] % 30};
    for (uint32_t v : values) {
      unsigned char byte = 0;
      bool noCharacter = true;
      DecodeCharacter(v, byte, submode, returnSubmode, noCharacter);
      if (!noCharacter) bytes.Append(byte);
    }
  }
  // A final filler value (29) pads the segment: the shift it made does not carry over.
  if (count > 0 && codewords[count - 1] % 30 == 29 &&
      (submode == kPunctuationShift || submode == kAlphaShift))
    submode = returnSubmode;
  return 0;
}

}  // namespace tnbc
