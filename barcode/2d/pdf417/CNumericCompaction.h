// CNumericCompaction: PDF417 numeric compaction: groups of up to 15 base-900 codewords
// hold a decimal number behind a leading 1.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

class CNumericCompaction {
 public:
  // Every group of 15 codewords (the last one shorter) as digits. 0, or 17.
  static int DecodeCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
  // One group: its digits after the leading one, as ASCII; 17 for more than 15 codewords.
  // Both throw CBarcodeNgException 16 when bytes is full.
  static int Decode15OrLessCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
};

}  // namespace tnbc
