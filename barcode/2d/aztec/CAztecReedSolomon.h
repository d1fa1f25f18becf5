// CAztecReedSolomon: the Peterson-Gorenstein-Zierler correction of the shared decoder
// (CPgzDecoder) for the binary fields of the Aztec reader, step for step the same algorithm
// (the same syndromes, the same Gaussian elimination with the same pivots, the same root
// search and error values), so every block comes out exactly as there. Only the work
// differs: inline table look-ups without a remainder, rows scaled in the logarithm domain, a
// block whose syndromes are all zero answered at once, and a block within the correction
// capacity corrected by Berlekamp-Massey (the elimination finds the same, unique, codeword
// there; the result is checked against every syndrome, anything else is eliminated).
#pragma once

#include <cstdint>

namespace tnbc {

class CAztecReedSolomon {
 public:
  // As CPgzDecoder::CorrectErrors over GF(2^bits) (bits 1 to 12) with the primitive
  // polynomial given, α = 2: corrects codewords[0 … n − 1] in place and returns the number
  // of corrected codewords, or −1 when the block cannot be corrected (the codewords are
  // then unchanged). Never throws.
  static int CorrectErrors(uint32_t bits, uint32_t primitive, uint32_t* codewords, uint32_t n, uint32_t eccCount,
                           uint32_t firstIndex, bool useInverseOfErrorMagnitude, bool allowSingleErrorCode);
};

}  // namespace tnbc
