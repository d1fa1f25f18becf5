// Canonical Huffman code construction: code sizes from the per-length counts, the codes
// themselves, and the three decoding tables (largest code, smallest code and first value
// index per length).
#pragma once

#include "imageplug/codecs/builtin/wsq/WsqTypes.h"

namespace tnwsq {

class WsqHuffman {
 public:
  // codes must hold kMaxHuffmanValues + 1 entries; returns the number of codes. The list
  // ends with an entry of size 0.
  static int BuildSizes(HuffCode* codes, const int* counts);
  static void BuildCodes(HuffCode* codes);
  // maxCode, minCode and valuePointer hold kMaxCodeLength + 1 entries, indexed by length.
  static void BuildDecodeTables(const HuffCode* codes, int* maxCode, int* minCode,
                                int* valuePointer, const int* counts);
  static void BuildDecodeTables(int* maxCode, int* minCode, int* valuePointer,
                                const int* counts);
};

}  // namespace tnwsq
