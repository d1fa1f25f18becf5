// CByteCompaction: PDF417 byte compaction: groups of five base-900 codewords hold six
// bytes; after the 901 latch the codewords of a last short group are single bytes.
#pragma once

#include <cstdint>

#include "barcode/2d/qr/CRawBytes.h"

namespace tnbc {

class CByteCompaction {
 public:
  // Appends the six bytes of five codewords, most significant first; 17 when their value
  // does not fit in six bytes. Throws CBarcodeNgException 16 when bytes is full.
  static int DecodeFiveCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
  // One segment after a latch (mode 901 or 924): 0, or 17 for a malformed segment.
  static int DecodeCodewords(uint32_t mode, const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
  // Each codeword as one byte; 17 for a value above 255.
  static int PutBytesInResult(const uint32_t* codewords, uint32_t count, CRawBytes& bytes);
};

}  // namespace tnbc
