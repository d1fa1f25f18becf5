#include "barcode/2d/datamatrix/CInterleavedBlocks.h"

#include <cstdlib>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/common/CGaloisFieldDM.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

unsigned CInterleavedBlocks::GetBlockDataCount(unsigned start, unsigned blocks, unsigned k, unsigned dataPerBlock) {
  unsigned n = 0;
  while (n < dataPerBlock && n * blocks + k < start) ++n;
  return n;
}

unsigned CInterleavedBlocks::GetEcPosition(unsigned start, unsigned blocks, unsigned k, unsigned j, bool blockOrder) {
  if (blockOrder || blocks == 0) return start + j * blocks + k;
  return start + (k + blocks - start % blocks) % blocks + j * blocks;
}

void CInterleavedBlocks::SplitCodewords(const unsigned char* codewords, unsigned start, unsigned blocks,
                                        unsigned** blockArrays, unsigned dataPerBlock, unsigned ecPerBlock,
                                        bool blockOrder) {
  for (unsigned k = 0; k < blocks; ++k) {
    const unsigned data = GetBlockDataCount(start, blocks, k, dataPerBlock);
    for (unsigned i = 0; i < data; ++i) blockArrays[k][i] = codewords[i * blocks + k];
    for (unsigned j = 0; j < ecPerBlock; ++j)
      blockArrays[k][data + j] = codewords[GetEcPosition(start, blocks, k, j, blockOrder)];
  }
}

void CInterleavedBlocks::CombineCodewords(unsigned char* codewords, unsigned start, unsigned blocks,
                                          unsigned* const* blockArrays, unsigned dataPerBlock, unsigned ecPerBlock,
                                          bool blockOrder) {
  for (unsigned k = 0; k < blocks; ++k) {
    const unsigned data = GetBlockDataCount(start, blocks, k, dataPerBlock);
    for (unsigned i = 0; i < data; ++i) codewords[i * blocks + k] = static_cast<unsigned char>(blockArrays[k][i]);
    for (unsigned j = 0; j < ecPerBlock; ++j)
      codewords[GetEcPosition(start, blocks, k, j, blockOrder)] = static_cast<unsigned char>(blockArrays[k][data + j]);
  }
}

namespace {

// Corrects every block of one interleaving; the corrected count or -1.
int CorrectBlocks(unsigned char* codewords, const DataMatrixSizeRecord& spec, unsigned** blocks, bool blockOrder) {
  const unsigned b = spec.interleavedBlocks, d = spec.dataCodewordsPerBlock, e = spec.eccCodewordsPerBlock;
  CInterleavedBlocks::SplitCodewords(codewords, spec.dataCodewords, b, blocks, d, e, blockOrder);
  int sum = 0;
  for (unsigned k = 0; k < b; ++k) {
    const unsigned length = CInterleavedBlocks::GetBlockDataCount(spec.dataCodewords, b, k, d) + e;
    const int corrected = CPgzDecoder::CorrectErrors(CPgzDecoderDM::m_objGaloisFieldDM, blocks[k], length, e,
                                                     CPgzDecoderDM::m_uiFirstIndexForComputingSyndromes,
                                                     CPgzDecoderDM::bUseInverseOfErrorMagnitude, false);
    if (corrected < 0) return -1;
    sum += corrected;
  }
  if (sum > 0) CInterleavedBlocks::CombineCodewords(codewords, spec.dataCodewords, b, blocks, d, e, blockOrder);
  return sum;
}

}  // namespace

int CInterleavedBlocks::CorrectErrors(unsigned char* codewords, unsigned count, unsigned rows, unsigned columns) {
  const DataMatrixSizeRecord* spec = CDataMatrixSpecs::Find(rows, columns);
  if (spec == nullptr || codewords == nullptr || count != spec->dataCodewords + spec->eccCodewords) return -1;
  const unsigned b = spec->interleavedBlocks;
  const unsigned stride = spec->dataCodewordsPerBlock + spec->eccCodewordsPerBlock;
  unsigned* storage = static_cast<unsigned*>(std::calloc(static_cast<size_t>(b) * stride, sizeof(unsigned)));
  unsigned** blocks = static_cast<unsigned**>(std::calloc(b, sizeof(unsigned*)));
  if (storage == nullptr || blocks == nullptr) {
    std::free(storage);
    std::free(blocks);
    return -1;
  }
  for (unsigned k = 0; k < b; ++k) blocks[k] = storage + static_cast<size_t>(k) * stride;
  int sum = CorrectBlocks(codewords, *spec, blocks, false);
  // The two orders differ only when the data count is no multiple of the block count.
  if (sum < 0 && spec->dataCodewords % b != 0) sum = CorrectBlocks(codewords, *spec, blocks, true);
  std::free(storage);
  std::free(blocks);
  return sum;
}

}  // namespace tnbc
