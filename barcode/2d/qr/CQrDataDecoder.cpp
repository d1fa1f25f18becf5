/*
 * Turns error-corrected data codewords into value bytes by walking a bit stream. The decode loops
 * read a mode indicator and hand the same CBinaryArray to a segment reader, which takes a count
 * and then the characters; the read position in that array is the state they share. Readers check
 * the bits left before they read and append as they go, so a symbol that fails midway leaves a
 * partial value. Symbology identifiers are settled after the last segment, because an ECI may
 * still follow an FNC1.
 */
#include "barcode/2d/qr/CQrDataDecoder.h"

#include <cstdio>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

// Indexed by the four-bit mode indicator. An indicator marked unsupported ends DecodeCodewords
// with kStatusSegmentValueInvalid.
const CQrDataDecoder::Mode CQrDataDecoder::xeModes[16] = {
    kModeEnd,        kModeNumeric,     kModeAlpha,       kModeUnsupported,
    kModeByte,       kModeFnc1First,   kModeUnsupported, kModeEci,
    kModeKanji,      kModeFnc1Second,  kModeUnsupported, kModeUnsupported,
    kModeUnsupported, kModeHanzi,      kModeUnsupported, kModeUnsupported};
// The index of a character is its value, 0 to 44, so the order must not change. The 46th element
// is the string terminator.
const unsigned char CQrDataDecoder::c_xucAllowedCharactersInAlphaMode[46] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
const char CQrDataDecoder::c_xucSymbologyIdentifier2[4] = "]Q2";
const char CQrDataDecoder::c_xucSymbologyIdentifier3[4] = "]Q3";
const char CQrDataDecoder::c_xucSymbologyIdentifier4[4] = "]Q4";
const char CQrDataDecoder::c_xucSymbologyIdentifier5[4] = "]Q5";
const char CQrDataDecoder::c_xucSymbologyIdentifier6[4] = "]Q6";

namespace {

enum CountKind { kNumeric, kAlpha, kByte, kKanji };

// Width of the character count that opens a segment. Micro versions grow it by a bit each: numeric
// in version 2 takes 4 bits. Full-size symbols have three ranges, 1 to 9, 10 to 26 and 27 to 40,
// so a byte segment takes 8 bits in version 9 and 16 in version 10.
unsigned CountBits(CountKind kind, bool micro, unsigned n) {
  if (micro) {
    switch (kind) {
      case kNumeric: return n + 2;
      case kAlpha: return n + 1;
      case kByte: return n + 1;
      case kKanji: return n;
    }
  }
  const unsigned range = n <= 9 ? 0 : (n <= 26 ? 1 : 2);
  static const unsigned kBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
  return kBits[kind][range];
}

}  // namespace

// Three digits share 10 bits, a remainder of two takes 7 and a single digit 4. Eight digits are
// thus read as 10 + 10 + 7 = 27 bits, and leading zeros survive because each digit is written
// separately.
int CQrDataDecoder::ReadNumericEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value) {
  const unsigned countBits = CountBits(kNumeric, micro, n);
  if (bits.Remaining() < countBits) return kStatusDataEndsInSegment;
  uint32_t count = bits.Read(countBits);
  while (count >= 3) {
    if (bits.Remaining() < 10) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(10);
    // Ten bits reach 1023; from 1000 on, v / 100 would no longer be a single digit.
    if (v > 999) return kStatusSegmentValueInvalid;
    value.Append(static_cast<unsigned char>('0' + v / 100));
    value.Append(static_cast<unsigned char>('0' + v / 10 % 10));
    value.Append(static_cast<unsigned char>('0' + v % 10));
    count -= 3;
  }
  if (count == 2) {
    if (bits.Remaining() < 7) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(7);
    if (v > 99) return kStatusSegmentValueInvalid;
    value.Append(static_cast<unsigned char>('0' + v / 10));
    value.Append(static_cast<unsigned char>('0' + v % 10));
  } else if (count == 1) {
    if (bits.Remaining() < 4) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(4);
    if (v > 9) return kStatusSegmentValueInvalid;
    value.Append(static_cast<unsigned char>('0' + v));
  }
  return kStatusOk;
}

// A pair is stored as first * 45 + second in 11 bits: 462 gives 10 and 12, which is "AC". An odd
// last character takes 6 bits.
int CQrDataDecoder::ReadAlphaEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value) {
  const unsigned countBits = CountBits(kAlpha, micro, n);
  if (bits.Remaining() < countBits) return kStatusDataEndsInSegment;
  uint32_t count = bits.Read(countBits);
  while (count >= 2) {
    if (bits.Remaining() < 11) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(11);
    // 2024 is 44 * 45 + 44, the largest valid pair. Eleven bits reach 2047, and 2025 would already
    // index the terminator at 45.
    if (v > 2024) return kStatusSegmentValueInvalid;
    value.Append(c_xucAllowedCharactersInAlphaMode[v / 45]);
    value.Append(c_xucAllowedCharactersInAlphaMode[v % 45]);
    count -= 2;
  }
  if (count == 1) {
    if (bits.Remaining() < 6) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(6);
    if (v > 44) return kStatusSegmentValueInvalid;
    value.Append(c_xucAllowedCharactersInAlphaMode[v]);
  }
  return kStatusOk;
}

// The count is in bytes, which are appended as they are.
int CQrDataDecoder::ReadByteEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value) {
  const unsigned countBits = CountBits(kByte, micro, n);
  if (bits.Remaining() < countBits) return kStatusDataEndsInSegment;
  uint32_t count = bits.Read(countBits);
  for (; count > 0; --count) {
    if (bits.Remaining() < 8) return kStatusDataEndsInSegment;
    value.Append(static_cast<unsigned char>(bits.Read(8)));
  }
  return kStatusOk;
}

// Each 13-bit value is split by 192 into a high and a low part and moved into the Shift JIS range.
// For v = 200 that is 1 and 8, so 0x0108 + 0x8140 = 0x8248, appended as 0x82 and 0x48.
int CQrDataDecoder::ReadKanjiEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value) {
  const unsigned countBits = CountBits(kKanji, micro, n);
  if (bits.Remaining() < countBits) return kStatusDataEndsInSegment;
  uint32_t count = bits.Read(countBits);
  for (; count > 0; --count) {
    if (bits.Remaining() < 13) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(13);
    uint32_t code = (v / 192) * 256 + v % 192;
    // Shift JIS has a gap between its two blocks of lead bytes. High part 30 still gives 0x9F40,
    // but 31 would land on 0xA040; the larger base takes it to 0xE040, where the second block
    // starts.
    code += (v / 192 >= 31) ? 0xC140u : 0x8140u;
    if (!((code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF)))
      return kStatusSegmentValueInvalid;
    value.Append(static_cast<unsigned char>(code >> 8));
    value.Append(static_cast<unsigned char>(code & 0xFF));
  }
  return kStatusOk;
}

int CQrDataDecoder::ReadHanziEncodation(CBinaryArray& bits, unsigned version, CRawBytes& value) {
  if (bits.Remaining() < 4) return kStatusDataEndsInSegment;
  // A four-bit subset indicator comes ahead of the count in this mode, and only subset 1 is
  // accepted.
  if (bits.Read(4) != 1) return kStatusSegmentValueInvalid;
  const unsigned countBits = version <= 9 ? 8 : (version <= 26 ? 10 : 12);
  if (bits.Remaining() < countBits) return kStatusDataEndsInSegment;
  uint32_t count = bits.Read(countBits);
  for (; count > 0; --count) {
    if (bits.Remaining() < 13) return kStatusDataEndsInSegment;
    const uint32_t v = bits.Read(13);
    uint32_t code = (v / 96) * 256 + v % 96;
    // Jumps the unused rows between the two blocks: high part 9 gives 0xAAA1, and 10 gives 0x0A00
    // + 0xA6A1 = 0xB0A1.
    code += (v / 96 < 10) ? 0xA1A1u : 0xA6A1u;
    if (!((code >= 0xA1A1 && code <= 0xAAFE) || (code >= 0xB0A1 && code <= 0xFAFE)))
      return kStatusSegmentValueInvalid;
    value.Append(static_cast<unsigned char>(code >> 8));
    value.Append(static_cast<unsigned char>(code & 0xFF));
  }
  return kStatusOk;
}

// The leading bits of the first byte tell the length: 0 means 7 bits in one byte, 10 means 14 bits
// in two, anything else 21 bits in three. First byte 0x1A is designator 26, written as a backslash
// and 000026.
int CQrDataDecoder::ReadEciEncodation(CBinaryArray& bits, unsigned, CRawBytes& value) {
  if (bits.Remaining() < 8) return kStatusDataEndsInSegment;
  const uint32_t first = bits.Read(8);
  uint32_t designator = 0;
  if ((first & 0x80) == 0) {
    designator = first & 0x7F;
  } else if ((first & 0xC0) == 0x80) {
    if (bits.Remaining() < 8) return kStatusDataEndsInSegment;
    designator = ((first & 0x3F) << 8) | bits.Read(8);
  } else {
    if (bits.Remaining() < 16) return kStatusDataEndsInSegment;
    designator = ((first & 0x1F) << 16) | bits.Read(16);
  }
  // The limit keeps the number to six digits, so with the backslash and the terminator it fills
  // the eight characters of text exactly.
  if (designator > 999999) return kStatusSegmentValueInvalid;
  char text[8];
  std::snprintf(text, sizeof text, "\\%06u", designator);
  value.Append(text);
  return kStatusOk;
}

// Reads segments until the end indicator or until fewer than four bits are left; both count as
// success. Whatever error a segment reader gives is reported as kStatusDataEndsInSegment.
int CQrDataDecoder::DecodeCodewords(const unsigned* codewords, unsigned dataCodewords, unsigned version,
                                    CRawBytes& value) {
  CBinaryArray bits(codewords, dataCodewords * 8u);
  bool eci = false;
  bool fnc1First = false;
  bool fnc1Second = false;
  while (bits.Remaining() >= 4) {
    const Mode mode = xeModes[bits.Read(4)];
    int status = kStatusOk;
    switch (mode) {
      case kModeEnd:
        goto finished;
      case kModeNumeric: status = ReadNumericEncodation(bits, false, version, value); break;
      case kModeAlpha: status = ReadAlphaEncodation(bits, false, version, value); break;
      case kModeByte: status = ReadByteEncodation(bits, false, version, value); break;
      case kModeKanji: status = ReadKanjiEncodation(bits, false, version, value); break;
      case kModeHanzi: status = ReadHanziEncodation(bits, version, value); break;
      case kModeEci:
        status = ReadEciEncodation(bits, version, value);
        eci = true;
        break;
      case kModeFnc1First:
        // Counts only while the value is empty, which puts the identifier at offset 0; later in
        // the data the indicator is skipped.
        if (value.m_uiLength == 0) {
          value.Append(c_xucSymbologyIdentifier3);
          fnc1First = true;
        }
        break;
      case kModeFnc1Second: {
        if (value.m_uiLength != 0) return kStatusDataEndsInSegment;
        value.Append(c_xucSymbologyIdentifier5);
        if (bits.Remaining() < 8) return kStatusDataEndsInSegment;
        const uint32_t ai = bits.Read(8);
        // The application indicator is either a two-digit number or a letter stored as its ASCII
        // code plus 100: 7 is written "07", and 165 becomes 'A'. Other values add nothing.
        if (ai < 100) {
          value.Append(static_cast<unsigned char>('0' + ai / 10));
          value.Append(static_cast<unsigned char>('0' + ai % 10));
        } else if ((ai >= 165 && ai <= 190) || (ai >= 197 && ai <= 222)) {
          value.Append(static_cast<unsigned char>(ai - 100));
        }
        fnc1Second = true;
        break;
      }
      default:
        return kStatusSegmentValueInvalid;
    }
    if (status != kStatusOk) return kStatusDataEndsInSegment;
  }
finished:
  // FNC1 identifiers are accepted only at the start of the value, so index 2 is their digit: "]Q3"
  // turns into "]Q4" and "]Q5" into "]Q6". Without FNC1 the ECI identifier has to be put in front
  // of text already written.
  if (eci) {
    if (fnc1First) {
      value.m_pucData[2] = static_cast<unsigned char>('4');
    } else if (fnc1Second) {
      value.m_pucData[2] = static_cast<unsigned char>('6');
    } else {
      value.Prepend(c_xucSymbologyIdentifier2, c_uiSymbologyIdentifierHeaderLength);
    }
  }
  return kStatusOk;
}

int CQrDataDecoder::DecodeMicroCodewords(const unsigned* codewords, unsigned dataBits, unsigned microVersion,
                                         CRawBytes& value) {
  if (microVersion < 1 || microVersion > 4) return kStatusSegmentValueInvalid;
  CBinaryArray bits(codewords, dataBits);
  // Both lengths follow the version: version 2 has a 5-bit terminator and 1 mode bit, version 4
  // has 9 and 3.
  const unsigned terminator = 2 * microVersion + 1;
  const unsigned modeBits = microVersion - 1;
  for (;;) {
    if (bits.Remaining() >= terminator) {
      bool allZero = true;
      // Looks ahead without moving the read position, since a mode indicator may also start with
      // zeros and must still be readable when the run is not a terminator.
      for (unsigned i = 0; i < terminator; ++i)
        if (bits.m_pcBits[bits.m_uiPosition + i] != '0') allZero = false;
      if (allZero) return kStatusOk;
    } else {
      return kStatusOk;
    }
    if (bits.Remaining() < modeBits) return kStatusOk;
    const uint32_t mode = bits.Read(modeBits);
    int status = kStatusOk;
    switch (mode) {
      case 0: status = ReadNumericEncodation(bits, true, microVersion, value); break;
      case 1: status = ReadAlphaEncodation(bits, true, microVersion, value); break;
      case 2: status = ReadByteEncodation(bits, true, microVersion, value); break;
      case 3: status = ReadKanjiEncodation(bits, true, microVersion, value); break;
      default: return kStatusSegmentValueInvalid;
    }
    if (status != kStatusOk) return kStatusDataEndsInSegment;
  }
}

}  // namespace tnbc
