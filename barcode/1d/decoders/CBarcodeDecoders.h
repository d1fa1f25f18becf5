// The scanner's set of symbology decoders: one object per decoder class and, per dispatch
// entry, the object used for the length and fixed-pattern tests, the normalized-route entry
// point and the symbology bit.
//
// Entries whose decoder classes are not part of this library yet (Code 128 A/B/C, the EAN
// and UPC family and the add-ons) hold no object and no entry point; Decode answers 5013 for
// them.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CBcdMatrixDecoder.h"
#include "barcode/1d/decoders/CCodabarDecoder.h"
#include "barcode/1d/decoders/CCode39Decoder.h"
#include "barcode/1d/decoders/CCode93Decoder.h"
#include "barcode/1d/decoders/TwoOfFiveDecoders.h"

namespace tnbc {

class CBarcodeDecoders {
 public:
  static constexpr unsigned kEntryCount = 19;

  CBarcodeDecoders();
  CBarcodeDecoders(const CBarcodeDecoders&) = delete;
  CBarcodeDecoders& operator=(const CBarcodeDecoders&) = delete;

  // The object of a dispatch entry (null while its class is not built).
  const CFormatDecoder* GetDecoder(unsigned entry) const {
    return entry < kEntryCount ? decoders_[entry] : nullptr;
  }
  // The entry point's status on the runs (5013 for an entry without an entry point).
  int Decode(unsigned entry, const CNormalizedRuns& runs, CResult& result,
             unsigned short& flags) const;

  static const DecodeEntryPoint xpfnDecode[kEntryCount];
  static const int32_t c_xiTypes[kEntryCount];

 private:
  const CFormatDecoder* decoders_[kEntryCount];
  CCode39Decoder code39_;
  CCode93Decoder code93_;
  CIndustrial2Of5Decoder industrial2Of5_;
  CInverted2Of5Decoder inverted2Of5_;
  CInterleaved2Of5Decoder interleaved2Of5_;
  CIata2Of5Decoder iata2Of5_;
  CMatrix2Of5Decoder matrix2Of5_;
  CCodabarDecoder codabar_;
  CBcdMatrixDecoder bcdMatrix_;
  CDatalogicDecoder datalogic_;
};

}  // namespace tnbc
