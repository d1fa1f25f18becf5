// CInterleavedBlocks: the Reed-Solomon blocks of an ECC 200 symbol. The codewords of the
// symbol interleave the blocks one codeword at a time, data first, then the error
// correction codewords: codeword p of either part belongs to block p mod blocks.
#pragma once

namespace tnbc {

class CInterleavedBlocks {
 public:
  // Corrects the data and error correction codewords of a symbol of the given size in
  // place: the number of corrected codewords, or -1 when a block cannot be corrected, the
  // size is unknown, the count does not match it or an allocation fails.
  static int CorrectErrors(unsigned char* codewords, unsigned count, unsigned rows, unsigned columns);

  // Block k receives data codeword i from codewords[i x blocks + k] while that index lies
  // below start (the total data count, where the error correction codewords begin), then
  // its error correction codewords right after its data. Only 144 x 144 has a data count
  // that is no multiple of the block count (its blocks 8 and 9 hold one data codeword
  // fewer); there the error correction codewords continue the cycle of the data (block 8
  // first, as the encoders in use write them) unless blockOrder asks for rounds that start
  // at block 0 (codewords[start + j x blocks + k]), which some encoders write.
  static void SplitCodewords(const unsigned char* codewords, unsigned start, unsigned blocks,
                             unsigned** blockArrays, unsigned dataPerBlock, unsigned ecPerBlock,
                             bool blockOrder = false);
  static void CombineCodewords(unsigned char* codewords, unsigned start, unsigned blocks,
                               unsigned* const* blockArrays, unsigned dataPerBlock, unsigned ecPerBlock,
                               bool blockOrder = false);
  // Peterson-Gorenstein-Zierler correction of one block c[0 .. n - 1] (c[0] the coefficient
  // of x^(n - 1), e error correction codewords, check roots α^1 .. α^e) in place, the
  // arithmetic read straight from the field's tables: the corrected count, 0 when there is
  // no error, -1 when the block cannot be corrected (with e <= 2 any located error). The
  // block changes only on success.
  static int CorrectBlock(unsigned* block, unsigned n, unsigned e);
  // Data codewords that block k holds.
  static unsigned GetBlockDataCount(unsigned start, unsigned blocks, unsigned k, unsigned dataPerBlock);
  // Position of error correction codeword j of block k.
  static unsigned GetEcPosition(unsigned start, unsigned blocks, unsigned k, unsigned j, bool blockOrder);
};

}  // namespace tnbc
