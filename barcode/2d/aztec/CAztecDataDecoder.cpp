/*
 * Repairs Aztec codewords with Reed-Solomon and turns the resulting bit stream into message bytes.
 * Both the 4-bit mode message and the data codewords go through CorrectErrors, which picks the
 * field by codeword width. DecodeBinaryArray then runs a state machine whose only state is the
 * current mode and the read position inside the bit array. Its helpers read from that same array,
 * so each one must consume exactly its own bits or everything after it is misread.
 */
#include "barcode/2d/aztec/CAztecDataDecoder.h"

#include <cstdio>

#include "barcode/2d/aztec/CAztecReedSolomon.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CGaloisFieldAztec.h"

namespace tnbc {

const unsigned char CAztecDataDecoder::c_xucTableUpper[32] = {
    0,   ' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
    'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0,   0,   0,   0};
const unsigned char CAztecDataDecoder::c_xucTableLower[32] = {
    0,   ' ', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
    'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0,   0,   0,   0};
const unsigned char CAztecDataDecoder::c_xucTableMixed[32] = {
    0,  ' ', 1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,  13, 27,
    28, 29,  30, 31, 64, 92, 94, 95, 96, 124, 126, 127, 0,   0,   0,  0};
// Entries 2 to 5 are 0 because those codes produce two characters, which AppendPunctuation writes
// itself.
const unsigned char CAztecDataDecoder::c_xucTablePunct[32] = {
    0,   13,  0,   0,   0,   0,   '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*',
    '+', ',', '-', '.', '/', ':', ';', '<', '=', '>', '?', '[', ']',  '{', '}', 0};
// Digit codes are 4 bits wide and only those up to 13 are looked up, so the later entries just
// keep the array the same size as the others.
const unsigned char CAztecDataDecoder::c_xucTableDigit[32] = {
    0, ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ',', '.', 0, 0,
    0, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0};

namespace {

enum class Mode { Upper, Lower, Mixed, Punct, Digit };

uint32_t PrimitiveOf(unsigned bits) {
  switch (bits) {
    case 4: return CGaloisFieldAztec::c_uiAztec4bitsPrimitive;
    case 6: return CGaloisFieldAztec::c_uiAztec6bitsPrimitive;
    case 8: return CGaloisFieldAztec::c_uiAztec8bitsPrimitive;
    case 10: return CGaloisFieldAztec::c_uiAztec10bitsPrimitive;
    case 12: return CGaloisFieldAztec::c_uiAztec12bitsPrimitive;
    // 0 marks an unsupported width, which CorrectErrors refuses before it does any correction.
    default: return 0;
  }
}

// The output of a punctuation code 1 … 30 (0 is a flag, 31 a latch).
void AppendPunctuation(uint32_t code, CRawBytes& value) {
  switch (code) {
    case 1: value.Append(13); break;
    case 2: value.Append(13); value.Append(10); break;
    case 3: value.Append('.'); value.Append(' '); break;
    case 4: value.Append(','); value.Append(' '); break;
    case 5: value.Append(':'); value.Append(' '); break;
    default: value.Append(CAztecDataDecoder::c_xucTablePunct[code]); break;
  }
}

// One Upper character after an Upper shift. 1 appended, 0 end of data (success), -1 failure.
int UpperShift(CBinaryArray& bits, CRawBytes& value) {
  if (bits.Remaining() < 5) return 0;
  const uint32_t v = bits.Read(5);
  // Five 1 bits here end the message as a success, whereas the flag code 0 and the latches 28 to
  // 30 are no characters and fail.
  if (v == 31) return 0;
  if (v == 0 || v >= 28) return -1;
  value.Append(CAztecDataDecoder::c_xucTableUpper[v]);
  return 1;
}

}  // namespace

bool CAztecDataDecoder::CorrectErrors(unsigned* codewords, unsigned count, unsigned check, unsigned codewordBits,
                                      float& confidence) {
  confidence = 0.0f;
  const uint32_t primitive = PrimitiveOf(codewordBits);
  if (primitive == 0 || count == 0) return false;
  const int corrected = CAztecReedSolomon::CorrectErrors(codewordBits, primitive, codewords, count, check,
                                                         CPgzDecoderAztec::m_uiFirstIndexForComputingSyndromes,
                                                         CPgzDecoderAztec::bUseInverseOfErrorMagnitude, false);
  if (corrected < 0) return false;
  // With 17 codewords of which 2 were corrected, this gives 15 x 100 / 17, about 88.2.
  confidence = static_cast<float>(count - static_cast<unsigned>(corrected)) * 100.0f / static_cast<float>(count);
  return true;
}

bool CAztecDataDecoder::DecodeFlag(CBinaryArray& bits, CRawBytes& value) {
  if (bits.Remaining() < 3) return false;
  const uint32_t n = bits.Read(3);
  if (n == 0) {
    value.Append(29);
    return true;
  }
  if (n == 7) return false;
  // Digits use the Digit mode codes, where 2 stands for '0' and 11 for '9'. With n = 2 and codes 4
  // and 8 the designator becomes 2, then 26, and is written as \000026.
  uint32_t designator = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (bits.Remaining() < 4) return false;
    const uint32_t code = bits.Read(4);
    if (code < 2 || code > 11) return false;
    designator = designator * 10 + (code - 2);
  }
  char text[16];
  std::snprintf(text, sizeof text, "\\%06u", static_cast<unsigned>(designator));
  value.Append(text);
  return true;
}

bool CAztecDataDecoder::DecodeByteSequence(CBinaryArray& bits, CRawBytes& value) {
  if (bits.Remaining() < 5) return true;
  uint32_t count = bits.Read(5);
  if (count == 0) {
    if (bits.Remaining() < 11) return true;
    // The long form continues where the 5-bit count stops at 31, so an extended value of 5 means
    // 36 bytes.
    count = bits.Read(11) + 31;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // A run cut short by the end of the data is not an error: the bytes already appended are kept.
    if (bits.Remaining() < 8) return true;
    value.Append(static_cast<unsigned char>(bits.Read(8)));
  }
  return true;
}

// Starts in Upper mode and ends with success once too few bits remain for another code. The bits
// 00010 11110 0011 give 'A', a latch to Digit, then '1'. On failure the value keeps whatever was
// decoded up to that point, so callers must check the result.
bool CAztecDataDecoder::DecodeBinaryArray(CBinaryArray& bits, CRawBytes& value) {
  value.Clear();
  Mode mode = Mode::Upper;
  for (;;) {
    const uint32_t length = mode == Mode::Digit ? 4 : 5;
    if (bits.Remaining() < length) return true;
    const uint32_t code = bits.Read(length);
    // In Punct mode code 0 is itself the flag, so it is left to the switch below.
    if (code == 0 && mode != Mode::Punct) {
      // Punctuation shift: one punctuation code, the mode stays.
      if (bits.Remaining() < 5) return false;
      // The shifted code is 5 bits wide even when the shift came from Digit mode with its 4-bit
      // codes. A missing code fails here, unlike running out between codes.
      const uint32_t p = bits.Read(5);
      if (p == 31) return false;
      if (p == 0) {
        if (!DecodeFlag(bits, value)) return false;
      } else {
        AppendPunctuation(p, value);
      }
      continue;
    }
    switch (mode) {
      case Mode::Upper:
      case Mode::Lower:
      case Mode::Mixed: {
        if (code == 31) {
          if (!DecodeByteSequence(bits, value)) return false;
          break;
        }
        if (code <= 27) {
          const unsigned char* table =
              mode == Mode::Upper ? c_xucTableUpper : mode == Mode::Lower ? c_xucTableLower : c_xucTableMixed;
          value.Append(table[code]);
          break;
        }
        // Codes 28 to 30 mean something different in each mode, so the new mode depends on the
        // current one.
        if (mode == Mode::Upper) {
          mode = code == 28 ? Mode::Lower : code == 29 ? Mode::Mixed : Mode::Digit;
        } else if (mode == Mode::Lower) {
          if (code == 28) {
            // The shift covers one character only; mode is left alone and the next code is read as
            // Lower again.
            const int shifted = UpperShift(bits, value);
            if (shifted < 0) return false;
            if (shifted == 0) return true;
          } else {
            mode = code == 29 ? Mode::Mixed : Mode::Digit;
          }
        } else {
          mode = code == 28 ? Mode::Lower : code == 29 ? Mode::Upper : Mode::Punct;
        }
        break;
      }
      case Mode::Punct:
        if (code == 31) {
          mode = Mode::Upper;
        } else if (code == 0) {
          if (!DecodeFlag(bits, value)) return false;
        } else {
          AppendPunctuation(code, value);
        }
        break;
      case Mode::Digit:
        if (code <= 13) {
          value.Append(c_xucTableDigit[code]);
        } else if (code == 14) {
          mode = Mode::Upper;
        } else {
          const int shifted = UpperShift(bits, value);
          if (shifted < 0) return false;
          if (shifted == 0) return true;
        }
        break;
    }
  }
}

}  // namespace tnbc
