/*
 * Decodes numeric codewords in independent groups of up to 15, each read as one base-900 number
 * whose decimal digits are appended as ASCII.
 */
#include "barcode/2d/pdf417/CNumericCompaction.h"

#include "barcode/2d/pdf417/CBigInteger.h"
#include "barcode/2d/pdf417/CPDF417Decoder.h"

namespace tnbc {

int CNumericCompaction::Decode15OrLessCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  if (count > 15) return kPdf417StatusMalformed;
  if (count == 0) return 0;
  // The leading 1 preserves zeros at the front: codewords 1 and 105 give 900 + 105 = 1005, which
  // is output as 005.
  const CBigInteger value = CBigInteger::FromCodewords(codewords, count);
  // The first digit is the 1 that the encoder placed in front of the digits.
  for (uint32_t i = value.GetDigitCount() - 1; i-- > 0;)
    bytes.Append(static_cast<unsigned char>('0' + value.GetDigit(i)));
  return 0;
}

int CNumericCompaction::DecodeCodewords(const uint32_t* codewords, uint32_t count, CRawBytes& bytes) {
  for (uint32_t i = 0; i < count; i += 15) {
    // Only the last group may be shorter: 20 codewords split into 15 and 5.
    const uint32_t n = count - i < 15 ? count - i : 15;
    const int status = Decode15OrLessCodewords(codewords + i, n, bytes);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace tnbc
