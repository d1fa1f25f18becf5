/*
 * Matches a raw format word against the 32 valid ones and holds the size tables, which are
 * parallel arrays: one symbol number indexes them all.
 */
#include "barcode/2d/microqr/CMicroQrSpecs.h"

namespace tnbc {

const int CMicroQrSpecs::c_xiValidFormats[32] = {
    0x4445, 0x4172, 0x4E2B, 0x4B1C, 0x55AE, 0x5099, 0x5FC0, 0x5AF7, 0x6793, 0x62A4, 0x6DFD,
    0x68CA, 0x7678, 0x734F, 0x7C16, 0x7921, 0x06DE, 0x03E9, 0x0CB0, 0x0987, 0x1735, 0x1202,
    0x1D5B, 0x186C, 0x2508, 0x203F, 0x2F66, 0x2A51, 0x34E3, 0x31D4, 0x3E8D, 0x3BBA};

const uint8_t CMicroQrSpecs::c_xucVersion[8] = {1, 2, 2, 3, 3, 4, 4, 4};
const uint8_t CMicroQrSpecs::c_xucLevel[8] = {0, 0, 1, 0, 1, 0, 1, 2};
const uint8_t CMicroQrSpecs::c_xucCodewords[8] = {5, 10, 10, 17, 17, 24, 24, 24};
const uint8_t CMicroQrSpecs::c_xucEccCodewords[8] = {2, 5, 6, 6, 8, 8, 10, 14};
// Not always eight bits per data codeword: symbol 3 has 17 - 6 = 11 data codewords but 84 bits, so
// one of them counts for only four.
const uint8_t CMicroQrSpecs::c_xucDataBits[8] = {20, 40, 32, 84, 68, 128, 112, 80};

int CMicroQrSpecs::GetHammingDistance(int a, int b) {
  unsigned v = static_cast<unsigned>(a ^ b) & 0x7FFFu;
  int count = 0;
  for (; v != 0; v &= v - 1) ++count;
  return count;
}

int CMicroQrSpecs::GetCorrectedFormat(int raw) {
  int best = static_cast<int>(c_uiNoFormat);
  // Starting at 3 accepts at most two wrong bits: 0x4447 becomes 0x4445, while a word further from
  // every entry leaves c_uiNoFormat.
  int bestDistance = 3;
  for (int word : c_xiValidFormats) {
    const int d = GetHammingDistance(raw, word);
    if (d < bestDistance) {
      bestDistance = d;
      best = word;
    }
  }
  return best;
}

}  // namespace tnbc
