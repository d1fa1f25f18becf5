/*
 * Turns the count of codes per length into canonical Huffman codes and per-length lookup tables,
 * in a fixed order: the sizes first, then the codes, which run up to the size-0 end entry, then
 * the tables, which walk the codes in that same order.
 */
#include "imageplug/codecs/builtin/wsq/WsqHuffman.h"

namespace tnwsq {

int WsqHuffman::BuildSizes(HuffCode* codes, const int* counts) {
  int k = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int i = 0; i < counts[length - 1] && k < kMaxHuffmanValues; ++i) {
      codes[k].size = length;
      codes[k].code = 0;
      ++k;
    }
  }
  codes[k].size = 0;
  codes[k].code = 0;
  return k;
}

void WsqHuffman::BuildCodes(HuffCode* codes) {
  int k = 0;
  int code = 0;
  int size = codes[0].size;
  if (size == 0) return;
  for (;;) {
    do {
      codes[k].code = code++;
      ++k;
    } while (codes[k].size == size);
    if (codes[k].size == 0) return;
    // A longer length appends zero bits: with two codes of length 2 and three of length 3, codes 0
    // and 1 are followed by 2 << 1 = 4, then 5 and 6.
    do {
      code <<= 1;
      ++size;
    } while (codes[k].size != size);
  }
}

void WsqHuffman::BuildDecodeTables(const HuffCode* codes, int* maxCode, int* minCode,
                                   int* valuePointer, const int* counts) {
  for (int i = 0; i <= kMaxCodeLength; ++i) {
    maxCode[i] = 0;
    minCode[i] = 0;
    valuePointer[i] = 0;
  }
  int p = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    const int count = counts[length - 1];
    if (count == 0) {
      // -1 is below every code, so nothing compares as within this length.
      maxCode[length] = -1;
      continue;
    }
    valuePointer[length] = p;
    minCode[length] = codes[p].code;
    p += count - 1;
    maxCode[length] = codes[p].code;
    ++p;
  }
}

void WsqHuffman::BuildDecodeTables(int* maxCode, int* minCode, int* valuePointer,
                                   const int* counts) {
  HuffCode codes[kMaxHuffmanValues + 1];
  BuildSizes(codes, counts);
  BuildCodes(codes);
  BuildDecodeTables(codes, maxCode, minCode, valuePointer, counts);
}

}  // namespace tnwsq
