/*
 * Turns the 6-bit codewords of a MaxiCode symbol into message bytes, appended to the caller's
 * CRawBytes. DecodeCodewords holds the read position and the current code set and calls that set's
 * routine, which reads on until a latch changes the set, the message ends or the input is cut
 * short. The five set routines share DecodeInSet, which tests for control codes before it looks a
 * codeword up in the set's table. DecodePrimaryCodewords is a separate path for modes 2 and 3,
 * where postal code, country and service are packed as bit fields. Bytes appended before a failure
 * stay in the output.
 */
#include "barcode/2d/maxicode/CMaxicodeDataDecoder.h"

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

// Code sets of ISO/IEC 16023. A: CR, A-Z, FS GS RS, space, '"' to ':'. B: '`', a-z, FS GS
// RS, '{' '}' '~' DEL ';' to '?' '[' to '_' space ',' '.' '/' ':' '@' '!' '|'. C and D:
// accented capitals and small letters, FS GS RS, other Latin-1 signs and space at 59.
// E: control characters, ESC, FS GS RS US, Latin-1 signs and space at 59.
const unsigned char CMaxicodeDataDecoder::c_xucTableCodesetA[64] = {
    13,  'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0,   28,  29,  30,  0,
    ' ', 0,   '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', 0,   0,   0,   0,   0};
const unsigned char CMaxicodeDataDecoder::c_xucTableCodesetB[64] = {
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0,   28,  29,  30,  0,
    '{', 0,   '}', '~', 127, ';', '<', '=', '>', '?', '[', '\\', ']', '^', '_', ' ',
    ',', '.', '/', ':', '@', '!', '|', 0,   0,   0,   0,   0,   0,   0,   0,   0};
const unsigned char CMaxicodeDataDecoder::c_xucTableCodesetC[64] = {
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 0,   28,  29,  30,  0,
    219, 220, 221, 222, 223, 170, 172, 177, 178, 179, 181, 185, 186, 188, 189, 190,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 0,   ' ', 0,   0,   0,   0};
const unsigned char CMaxicodeDataDecoder::c_xucTableCodesetD[64] = {
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 0,   28,  29,  30,  0,
    251, 252, 253, 254, 255, 161, 168, 171, 175, 176, 180, 183, 184, 187, 191, 138,
    139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 0,   ' ', 0,   0,   0,   0};
// FS, GS and RS stand at 32 to 34 here, not at 28 to 30 as in the other four tables. The entry at
// 0 is a real NUL character.
const unsigned char CMaxicodeDataDecoder::c_xucTableCodesetE[64] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  0,   0,   0,   27,  0,
    28,  29,  30,  31,  159, 160, 162, 163, 164, 165, 166, 167, 169, 173, 174, 182,
    149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 0,   ' ', 0,   0,   0,   0};

namespace {

const unsigned char* TableOf(DecoderState::Set set) {
  switch (set) {
    case DecoderState::A: return CMaxicodeDataDecoder::c_xucTableCodesetA;
    case DecoderState::B: return CMaxicodeDataDecoder::c_xucTableCodesetB;
    case DecoderState::C: return CMaxicodeDataDecoder::c_xucTableCodesetC;
    case DecoderState::D: return CMaxicodeDataDecoder::c_xucTableCodesetD;
    default: return CMaxicodeDataDecoder::c_xucTableCodesetE;
  }
}

// The set a shift code names from the given set (A for set B's 59), or -1.
int ShiftTarget(DecoderState::Set set, unsigned char c) {
  // Sets A and B use one shift code that names the other set; in C, D and E it is an ordinary
  // character. A shift to the set already in use also gives -1, which makes the caller look the
  // codeword up in the table.
  switch (c) {
    case CMaxicodeDataDecoder::c_ucShiftA:
      if (set == DecoderState::A) return DecoderState::B;
      if (set == DecoderState::B) return DecoderState::A;
      return -1;
    case CMaxicodeDataDecoder::c_ucShiftC: return set == DecoderState::C ? -1 : DecoderState::C;
    case CMaxicodeDataDecoder::c_ucShiftD: return set == DecoderState::D ? -1 : DecoderState::D;
    case CMaxicodeDataDecoder::c_ucShiftE: return set == DecoderState::E ? -1 : DecoderState::E;
    default: return -1;
  }
}

// The routine of one code set; see the table of the set routines.
bool DecodeInSet(DecoderState::Set set, const unsigned char* cw, unsigned& position, unsigned count,
                 CRawBytes& value, DecoderState& state, bool& ended) {
  // A true result with ended false means that a latch was consumed and state.set chosen anew; the
  // caller must then continue at the updated position with the routine of that set.
  const unsigned char* table = TableOf(set);
  ended = false;
  while (position < count) {
    const unsigned char c = cw[position] & 63u;
    // Tested first, so it works alike in all sets. DecodeNumericEncoding takes the position by
    // value, so the shift and its five data codewords are skipped here; the set stays as it is.
    if (c == CMaxicodeDataDecoder::c_ucNumericShift) {
      if (!CMaxicodeDataDecoder::DecodeNumericEncoding(cw, position, count, value)) return false;
      position += 6;
      continue;
    }
    // Padding ends the message in sets A and B; in C, D and E codeword 33 is a character.
    if (c == CMaxicodeDataDecoder::c_ucPad && (set == DecoderState::A || set == DecoderState::B)) {
      ended = true;
      return true;
    }
    // The comparison relies on C, D and E following A and B in the enum.
    if (c == CMaxicodeDataDecoder::c_ucLatchA && set >= DecoderState::C) {
      state.set = DecoderState::A;
      ++position;
      return true;
    }
    if (c == CMaxicodeDataDecoder::c_ucLatchB) {
      // One code serves as the latch between A and B in both directions; from C, D or E it leads
      // to B.
      state.set = set == DecoderState::B ? DecoderState::A : DecoderState::B;
      ++position;
      return true;
    }
    if (set == DecoderState::B &&
        (c == CMaxicodeDataDecoder::c_ucTwoShiftA || c == CMaxicodeDataDecoder::c_ucThreeShiftA)) {
      // Two or three characters of set A.
      const unsigned n = c == CMaxicodeDataDecoder::c_ucTwoShiftA ? 2u : 3u;
      // position is below count, so the difference cannot wrap. Two shifted characters need at
      // least three codewords left, the shift included.
      if (count - position <= n) return false;
      // The shifted codewords go straight to table A, so a control code among them is not obeyed.
      for (unsigned k = 1; k <= n; ++k) value.Append(CMaxicodeDataDecoder::c_xucTableCodesetA[cw[position + k] & 63u]);
      position += n + 1;
      continue;
    }
    const int target = ShiftTarget(set, c);
    if (target >= 0) {
      if (position + 1 >= count) return false;
      const unsigned char next = cw[position + 1] & 63u;
      // With set A in use, shift D, 0, 1 gives byte 224 and then 'A', since the shift covers one
      // character. Shift D, shift D, 0 switches to D for good and gives 224.
      if (target >= DecoderState::C && next == c) {
        state.set = static_cast<DecoderState::Set>(target);  // two shifts: a latch
        position += 2;
        return true;
      }
      value.Append(TableOf(static_cast<DecoderState::Set>(target))[next]);
      position += 2;
      continue;
    }
    value.Append(table[c]);
    ++position;
  }
  // Running out of codewords between characters is a normal end; no padding is needed.
  ended = true;
  return true;
}

}  // namespace

void CMaxicodeDataDecoder::GetSequence(long number, long digits, unsigned char* out) {
  // Filled from the last digit back, so short numbers get leading zeros and surplus high digits
  // are dropped: 123 in 5 digits is "00123". number must not be negative, and no terminating zero
  // is written.
  for (long i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<unsigned char>('0' + number % 10);
    number /= 10;
  }
}

bool CMaxicodeDataDecoder::DecodeNumericEncoding(const unsigned char* codewords, unsigned position, unsigned count,
                                                 CRawBytes& value) {
  // Testing count < 6 first keeps count - 6 from wrapping below zero.
  if (count < 6 || position > count - 6) return false;
  uint32_t v = 0;
  // Most significant codeword first: 0, 0, 0, 1, 2 gives 1 x 64 + 2 = 66, written as "000000066".
  for (unsigned k = 1; k <= 5; ++k) v = (v << 6) | (codewords[position + k] & 63u);
  unsigned char digits[9];
  // Thirty bits reach 1073741823, one digit too many; the remainder keeps the low nine, here
  // 073741823.
  GetSequence(static_cast<long>(v % 1000000000u), 9, digits);
  for (unsigned char d : digits) value.Append(d);
  return true;
}

bool CMaxicodeDataDecoder::DecodeCodewordsCodesetA(const unsigned char* cw, unsigned& position, unsigned count,
                                                   CRawBytes& value, DecoderState& state, bool& ended) {
  return DecodeInSet(DecoderState::A, cw, position, count, value, state, ended);
}
bool CMaxicodeDataDecoder::DecodeCodewordsCodesetB(const unsigned char* cw, unsigned& position, unsigned count,
                                                   CRawBytes& value, DecoderState& state, bool& ended) {
  return DecodeInSet(DecoderState::B, cw, position, count, value, state, ended);
}
bool CMaxicodeDataDecoder::DecodeCodewordsCodesetC(const unsigned char* cw, unsigned& position, unsigned count,
                                                   CRawBytes& value, DecoderState& state, bool& ended) {
  return DecodeInSet(DecoderState::C, cw, position, count, value, state, ended);
}
bool CMaxicodeDataDecoder::DecodeCodewordsCodesetD(const unsigned char* cw, unsigned& position, unsigned count,
                                                   CRawBytes& value, DecoderState& state, bool& ended) {
  return DecodeInSet(DecoderState::D, cw, position, count, value, state, ended);
}
bool CMaxicodeDataDecoder::DecodeCodewordsCodesetE(const unsigned char* cw, unsigned& position, unsigned count,
                                                   CRawBytes& value, DecoderState& state, bool& ended) {
  return DecodeInSet(DecoderState::E, cw, position, count, value, state, ended);
}

bool CMaxicodeDataDecoder::DecodeCodewords(const unsigned char* codewords, unsigned count, CRawBytes& value) {
  if (count == 0) return true;
  DecoderState state;
  unsigned position = 0;
  // This ends because each round that neither fails nor ends the message has consumed a latch of
  // one or two codewords. After a latch in last place, the next routine finds nothing left and
  // reports the end.
  for (;;) {
    bool ended = false;
    bool ok = false;
    switch (state.set) {
      case DecoderState::A: ok = DecodeCodewordsCodesetA(codewords, position, count, value, state, ended); break;
      case DecoderState::B: ok = DecodeCodewordsCodesetB(codewords, position, count, value, state, ended); break;
      case DecoderState::C: ok = DecodeCodewordsCodesetC(codewords, position, count, value, state, ended); break;
      case DecoderState::D: ok = DecodeCodewordsCodesetD(codewords, position, count, value, state, ended); break;
      default: ok = DecodeCodewordsCodesetE(codewords, position, count, value, state, ended); break;
    }
    if (!ok) return false;
    if (ended) return true;
  }
}

bool CMaxicodeDataDecoder::DecodePrimaryCodewords(const unsigned char* codewords, CRawBytes& value,
                                                  unsigned char mode) {
  // Other modes fail before anything is read or appended. For modes 2 and 3 the caller must supply
  // at least ten codewords.
  if (mode != 2 && mode != 3) return false;
  // The 56 bits behind the mode, least significant first: the upper two bits of codeword
  // 0, then codewords 1 to 9.
  uint64_t bits = (codewords[0] & 63u) >> 4;
  // Codeword 1 lands at bit 2 and codeword 9 at bit 50, so the widening to 64 bits must come
  // before the shift.
  for (unsigned k = 1; k < 10; ++k) bits |= static_cast<uint64_t>(codewords[k] & 63u) << (2 + 6 * (k - 1));
  if (mode == 2) {
    // Bits 0 to 29 hold the postal number and bits 30 to 35 its digit count, which restores
    // leading zeros: 1234 with count 5 is "01234".
    const uint32_t number = static_cast<uint32_t>(bits & 0x3FFFFFFFu);
    const uint32_t digits = static_cast<uint32_t>((bits >> 30) & 63u);
    // A postal code has at most nine digits; a larger count is not a valid symbol.
    if (digits > c_uiMaxPostalDigits) return false;
    // With a count of 0 no postal code is written and the output starts with the separator.
    if (digits > 0) {
      unsigned char text[9];
      GetSequence(static_cast<long>(number), static_cast<long>(digits), text);
      for (uint32_t i = 0; i < digits; ++i) value.Append(text[i]);
    }
  } else {
    // Mode 3 uses the same 36 bits for six characters of set A, the first in the highest six bits.
    for (int i = 5; i >= 0; --i) value.Append(c_xucTableCodesetA[(bits >> (6 * i)) & 63u]);
  }
  // Ten bits reach 1023 but three digits are written, so 1023 would come out as "023".
  const uint32_t country = static_cast<uint32_t>((bits >> 36) & 1023u);
  const uint32_t service = static_cast<uint32_t>((bits >> 46) & 1023u);
  // GS (29) follows each field, the last included: postal code 12345, country 840 and service 1
  // give 12345 GS 840 GS 001 GS.
  value.Append(29);
  value.Append(static_cast<unsigned char>('0' + country / 100 % 10));
  value.Append(static_cast<unsigned char>('0' + country / 10 % 10));
  value.Append(static_cast<unsigned char>('0' + country % 10));
  value.Append(29);
  value.Append(static_cast<unsigned char>('0' + service / 100 % 10));
  value.Append(static_cast<unsigned char>('0' + service / 10 % 10));
  value.Append(static_cast<unsigned char>('0' + service % 10));
  value.Append(29);
  return true;
}

}  // namespace tnbc
