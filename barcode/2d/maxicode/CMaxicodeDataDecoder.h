// CMaxicodeDataDecoder: the MaxiCode message turned into value bytes: the structured carrier
// message of modes 2 and 3 (postal code, country code, service class) and the code sets A to
// E with their shifts, latches and numeric shifts.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

// The current code set while decoding: A = 0 … E = 4.
struct DecoderState {
  enum Set : int { A = 0, B = 1, C = 2, D = 3, E = 4 };
  Set set = A;
};

class CMaxicodeDataDecoder {
 public:
  static constexpr uint8_t c_ucNumericShift = 31;
  static constexpr uint8_t c_ucPad = 33;
  static constexpr uint8_t c_ucLatchA = 58;
  static constexpr uint8_t c_ucShiftA = 59;  // in set B
  static constexpr uint8_t c_ucShiftC = 60;
  static constexpr uint8_t c_ucShiftD = 61;
  static constexpr uint8_t c_ucShiftE = 62;
  static constexpr uint8_t c_ucLatchB = 63;  // latch A in set B
  static constexpr uint8_t c_ucTwoShiftA = 56;   // in set B
  static constexpr uint8_t c_ucThreeShiftA = 57;  // in set B
  static constexpr uint32_t c_uiMaxPostalDigits = 9;

  // Character values of the code sets (ISO 8859-1); control positions hold 0.
  static const unsigned char c_xucTableCodesetA[64];
  static const unsigned char c_xucTableCodesetB[64];
  static const unsigned char c_xucTableCodesetC[64];
  static const unsigned char c_xucTableCodesetD[64];
  static const unsigned char c_xucTableCodesetE[64];

  // Modes 2 and 3: the postal code, the country code and the service class of the ten
  // primary codewords, each followed by byte 29. False for other modes and for a mode-2
  // digit count above 9.
  static bool DecodePrimaryCodewords(const unsigned char* codewords, CRawBytes& value, unsigned char mode);
  // Code sets from set A; success at the end of the codewords or at a padding codeword of
  // set A or B. Throws 16 when the value is full.
  static bool DecodeCodewords(const unsigned char* codewords, unsigned count, CRawBytes& value);
  // Nine digits of the 30 bits of the five codewords after a numeric shift at `position`.
  static bool DecodeNumericEncoding(const unsigned char* codewords, unsigned position, unsigned count,
                                    CRawBytes& value);
  // number written as exactly `digits` decimal digits, leading zeros (out needs `digits` bytes).
  static void GetSequence(long number, long digits, unsigned char* out);

  // One routine per code set: reads from `position` until the end (true), a failure
  // (false) or a latch (state changed, true with position advanced; `ended` tells which).
  static bool DecodeCodewordsCodesetA(const unsigned char* codewords, unsigned& position, unsigned count,
                                      CRawBytes& value, DecoderState& state, bool& ended);
  static bool DecodeCodewordsCodesetB(const unsigned char* codewords, unsigned& position, unsigned count,
                                      CRawBytes& value, DecoderState& state, bool& ended);
  static bool DecodeCodewordsCodesetC(const unsigned char* codewords, unsigned& position, unsigned count,
                                      CRawBytes& value, DecoderState& state, bool& ended);
  static bool DecodeCodewordsCodesetD(const unsigned char* codewords, unsigned& position, unsigned count,
                                      CRawBytes& value, DecoderState& state, bool& ended);
  static bool DecodeCodewordsCodesetE(const unsigned char* codewords, unsigned& position, unsigned count,
                                      CRawBytes& value, DecoderState& state, bool& ended);
};

}  // namespace tnbc
