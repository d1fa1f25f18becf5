// Reed-Solomon error correction by the Peterson-Gorenstein-Zierler method, shared by all
// 2D readers over the field of their symbology.
#pragma once

#include <cstdint>

#include "barcode/common/CGaloisField.h"

namespace tnbc {

class CToeplitzMatrix;

class CPgzDecoder {
 public:
  // Corrects codewords[0 … n − 1] (data then error correction codewords, the first codeword
  // being the coefficient of x^(n − 1)) in place. The check polynomial has the roots
  // α^firstIndex … α^(firstIndex + eccCount − 1). Returns the number of corrected codewords
  // (0 when there was no error) or −1 when the block cannot be corrected. With
  // useInverseOfErrorMagnitude the solved values are multiplied by α^l before they are
  // applied (syndromes from index 0). With eccCount ≤ 2 a located error is refused unless
  // allowSingleErrorCode is set. Never throws; the codewords change only on success.
  // A block that no code over this field can hold (no codewords, eccCount > n, n ≥ q, a
  // codeword outside the field, roots beyond α^(q − 1)) is refused with −1.
  static int CorrectErrors(const CGaloisField& field, uint32_t* codewords, uint32_t n,
                           uint32_t eccCount, uint32_t firstIndex,
                           bool useInverseOfErrorMagnitude, bool allowSingleErrorCode);

  // Records in positions (room for errorCount values) the powers l = 0 … n − 1 at which the
  // solved locator a^ν + x[ν − 1]·a^(ν − 1) + … + x[0] vanishes, ν = errorCount. Returns the
  // number found, or errorCount + 1 as soon as one root too many is met. Throws 10 when
  // the polynomial cannot be allocated.
  static uint32_t FindErrorLocations(const CGaloisField& field, CToeplitzMatrix& locator,
                                     uint32_t* positions, uint32_t n, uint32_t errorCount);

  // Adds the solved error values to codewords n − 1 − positions[k].
  static void CorrectCodewords(uint32_t* codewords, uint32_t n, const uint32_t* positions,
                               uint32_t errorCount, CToeplitzMatrix& magnitudes,
                               const CGaloisField& field, bool useInverseOfErrorMagnitude);
};

}  // namespace tnbc
