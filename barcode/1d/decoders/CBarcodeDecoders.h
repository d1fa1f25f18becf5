// The scanner's set of symbology decoders and the dispatch over them: one object per
// decoder class and, per dispatch entry, the object used for the length and fixed-pattern
// tests, the normalized-route entry point and the symbology bit. DecodeBarcode tries every
// entry in table order, forwards and backwards as the reading directions allow, and can
// rebuild a Code 128 read that lost two runs.
#pragma once

#include <cstdint>

#include "barcode/1d/cBarcode.h"
#include "barcode/1d/decoders/CBcdMatrixDecoder.h"
#include "barcode/1d/decoders/CCodabarDecoder.h"
#include "barcode/1d/decoders/CCode128Decoder.h"
#include "barcode/1d/decoders/CCode39Decoder.h"
#include "barcode/1d/decoders/CCode93Decoder.h"
#include "barcode/1d/decoders/CEanDecoder.h"
#include "barcode/1d/decoders/TwoOfFiveDecoders.h"

namespace tnbc {

class CBarcodeDecoders {
 public:
  static constexpr unsigned kEntryCount = 19;
  // Dispatch entries with a meaning of their own.
  enum Entry : unsigned {
    kCode128A = 1,
    kCode128B = 2,
    kCode128C = 3,
    kEan13 = 5,
    kUpca = 7,
    kMatrix2Of5 = 15,
  };

  CBarcodeDecoders();
  CBarcodeDecoders(const CBarcodeDecoders&) = delete;
  CBarcodeDecoders& operator=(const CBarcodeDecoders&) = delete;

  // The object of a dispatch entry (the UPC-A entry shares the EAN-13 object).
  const CFormatDecoder* GetDecoder(unsigned entry) const {
    return entry < kEntryCount ? decoders_[entry] : nullptr;
  }
  // The entry point's status on the runs (5013 for an entry out of range).
  int Decode(unsigned entry, const CNormalizedRuns& runs, CResult& result,
             unsigned short& flags) const;

  // Tries every entry on the barcode's runs: 0 decoded, 5014 decoded without a verified
  // check (Code 128 and Matrix 2 of 5 only), 5008 nothing. An EAN/UPC read whose check
  // digit fails is no decode: the search goes on. With `reconstructCode128` a read
  // that decodes nowhere may be rebuilt as a Code 128 symbol that lost two runs.
  int DecodeBarcode(cBarcode& barcode, bool reconstructCode128) const;
  // One entry in one direction: false without touching `status` when the run count does
  // not fit; status 5013 when the fixed patterns do not; otherwise the entry point's status
  // (5014 turned into 0 except for Code 128 and Matrix 2 of 5, and into 5013 with the text
  // emptied for the EAN/UPC family), true when it decoded.
  bool DecodeBarcode(int& status, cBarcode& barcode, const CFormatDecoder& decoder,
                     unsigned entry, const CNormalizedRuns& runs) const;
  // Rebuilds a Code 128 read of 6k + 5 runs (k >= 9) whose start, stop or last two
  // characters lost two runs; false for any other shape. The rebuilt runs always hold a
  // start character (the read's own, or the one its remains name), whose code set alone is
  // tried on them; what is left of a stop begins with its first three elements. (A value
  // needs the stop's end and the quiet zone after it on the page: see the reader.)
  static bool TryReconstructCode128(const CNormalizedRuns& runs, CNormalizedRuns& rebuilt);

  // EAN/UPC symbols and their add-ons always carry a check: a read whose check digit does
  // not verify is a misread, never a result (the other symbologies' checks are optional).
  static bool RequiresVerifiedCheck(int32_t type);
  // The 2 of 5 family and BCD Matrix end their text with its check digit (verified or not):
  // a text of one character holds no data beside it, and is never a result. True when the
  // text of a read of this type holds data.
  static bool HoldsData(int32_t type, const CResult& result);

  static void OnValidChecksumBarcode(cBarcode& barcode, int type, unsigned flags);
  static void OnNoValidChecksumBarcode(cBarcode& barcode, int type, unsigned flags);

  static const DecodeEntryPoint xpfnDecode[kEntryCount];
  static const int32_t c_xiTypes[kEntryCount];

 private:
  // The Code 128 retry on rebuilt runs with the code set of their start; 0 or 5008.
  int DecodeRebuiltCode128(cBarcode& barcode, const CNormalizedRuns& rebuilt) const;

  const CFormatDecoder* decoders_[kEntryCount];
  // The reversed runs of the decoding under way (their buffer kept between decodings).
  mutable CNormalizedRuns reversed_;
  CCode39Decoder code39_;
  CCode128TypeAFormatDecoder code128A_;
  CCode128TypeBFormatDecoder code128B_;
  CCode128TypeCFormatDecoder code128C_;
  CCode93Decoder code93_;
  CEan13Decoder ean13_;
  CEan8Decoder ean8_;
  CUpceDecoder upce_;
  CAdd5DigitsDecoder add5_;
  CAdd2DigitsDecoder add2_;
  CIndustrial2Of5Decoder industrial2Of5_;
  CInverted2Of5Decoder inverted2Of5_;
  CInterleaved2Of5Decoder interleaved2Of5_;
  CIata2Of5Decoder iata2Of5_;
  CMatrix2Of5Decoder matrix2Of5_;
  CCodabarDecoder codabar_;
  CBcdMatrixDecoder bcdMatrix_;
  CDatalogicDecoder datalogic_;
};

// Reading-direction bits of cBarcode::directions.
constexpr uint8_t kForwardDirections = 1 | 4;
constexpr uint8_t kReversedDirections = 2 | 8;

}  // namespace tnbc
