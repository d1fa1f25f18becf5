// CQrDataDecoder: the data segments of QR Code and Micro QR Code symbols turned into the
// value bytes (no character-set conversion; ECI designators and symbology identifiers are
// written as text).
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CBinaryArray.h"
#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

class CQrDataDecoder {
 public:
  enum Mode : int32_t {
    kModeUnsupported = -1,
    kModeEnd = 0,
    kModeNumeric = 1,
    kModeAlpha = 2,
    kModeByte = 4,
    kModeFnc1First = 5,
    kModeEci = 7,
    kModeKanji = 8,
    kModeFnc1Second = 9,
    kModeHanzi = 13,
  };
  static const Mode xeModes[16];
  static const unsigned char c_xucAllowedCharactersInAlphaMode[46];
  static constexpr uint32_t c_uiSymbologyIdentifierHeaderLength = 3;
  static const char c_xucSymbologyIdentifier2[4];
  static const char c_xucSymbologyIdentifier3[4];
  static const char c_xucSymbologyIdentifier4[4];
  static const char c_xucSymbologyIdentifier5[4];
  static const char c_xucSymbologyIdentifier6[4];

  // 0, 5015 (a segment malformed or past the data) or 5016 (an unsupported mode); throws
  // 10 (allocation) and 16 (value full).
  static int DecodeCodewords(const unsigned* codewords, unsigned dataCodewords, unsigned version,
                             CRawBytes& value);
  static int DecodeMicroCodewords(const unsigned* codewords, unsigned dataBits, unsigned microVersion,
                                  CRawBytes& value);

  // Segment readers: 0, 5015 (too few bits) or 5016 (a value out of range). n is the QR
  // version, or the Micro QR version when micro is true.
  static int ReadNumericEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value);
  static int ReadAlphaEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value);
  static int ReadByteEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value);
  static int ReadKanjiEncodation(CBinaryArray& bits, bool micro, unsigned n, CRawBytes& value);
  static int ReadEciEncodation(CBinaryArray& bits, unsigned version, CRawBytes& value);
  static int ReadHanziEncodation(CBinaryArray& bits, unsigned version, CRawBytes& value);
};

}  // namespace tnbc
