/*
 * Splits a byte segment into groups of five codewords, converts each through CBigInteger, and
 * after 901 copies the rest as single bytes. The first failure ends the segment, but bytes already
 * appended stay in the output.
 */
#include "barcode/2d/pdf417/CByteCompaction.h"

#include "barcode/2d/pdf417/CBigInteger.h"
#include "barcode/2d/pdf417/CPDF417Decoder.h"

namespace tnbc {

int CByteCompaction::DecodeFiveCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  if (count != 5) return kPdf417StatusMalformed;
  CBigInteger value = CBigInteger::FromCodewords(codewords, 5);
  unsigned char six[6];
  // Division yields the lowest byte first, so the array is filled from the back.
  for (int i = 5; i >= 0; --i) six[i] = static_cast<unsigned char>(value.DivideBy256());
  // Five codewords can reach nearly 900^5, about 5.9 x 10^14, but six bytes hold only 2.8 x 10^14;
  // a quotient left over means overflow, and nothing of this group is appended.
  if (!value.IsZero()) return kPdf417StatusMalformed;
  for (unsigned char b : six) bytes.Append(b);
  return 0;
}

int CByteCompaction::PutBytesInResult(const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  for (uint32_t i = 0; i < count; ++i) {
    if (codewords[i] > 255) return kPdf417StatusMalformed;
    bytes.Append(static_cast<unsigned char>(codewords[i]));
  }
  return 0;
}

int CByteCompaction::DecodeCodewords(uint32_t mode, const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  uint32_t i = 0;
  if (mode == 924) {
    if (count % 5 != 0) return kPdf417StatusMalformed;
    for (; i < count; i += 5) {
      const int status = DecodeFiveCodewords(codewords + i, 5, bytes);
      if (status != 0) return status;
    }
    return 0;
  }
  // 901: whole groups while more than five codewords remain, then single bytes.
  for (; count - i > 5; i += 5) {
    const int status = DecodeFiveCodewords(codewords + i, 5, bytes);
    if (status != 0) return status;
  }
  // Exactly five remaining codewords are single bytes too: ten codewords make one group and five
  // bytes.
  return PutBytesInResult(codewords + i, count - i, bytes);
}

}  // namespace tnbc
