/*
 * Repairs the codewords of a symbol by Reed-Solomon decoding of its interleaved blocks.
 * CorrectErrors looks up the size, allocates one array per block and has CorrectBlocks split the
 * codewords, correct block after block and write them back. The codewords change only after every
 * block has succeeded, which is what allows a second try with the other order of error correction
 * codewords. CorrectBlock solves two linear systems over GF(256) with the Equations type, first
 * for the places of the errors and then for their values.
 */
#include "barcode/2d/datamatrix/CInterleavedBlocks.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/common/CGaloisFieldDM.h"
#include "barcode/common/CPgzDecoder.h"

namespace tnbc {

// Counts the codewords of block k below start. With 1558 data codewords in 10 blocks, block 7
// reaches 155 x 10 + 7 = 1557 and holds 156, while block 8 would need 1558 and holds 155.
unsigned CInterleavedBlocks::GetBlockDataCount(unsigned start, unsigned blocks, unsigned k, unsigned dataPerBlock) {
  unsigned n = 0;
  while (n < dataPerBlock && n * blocks + k < start) ++n;
  return n;
}

// The first error correction codeword of block k lies (k - start) mod blocks after start; adding
// blocks first avoids unsigned wraparound. With start 1558 and 10 blocks, block 8 begins at 1558
// and block 0 at 1560, whereas blockOrder puts block 0 at 1558.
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

// Exact inverse of SplitCodewords, so it must get the same blockOrder, or error correction
// codewords land in the wrong places.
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

// GF(256) of the symbology through its tables: log[0] holds 0, as the field class reads it.
const auto& kLog = CGaloisFieldDM::c_xuiLog;
const auto& kPower = CGaloisFieldDM::c_xuiBasePowerN;

// α^i for i = 0 .. 511: a sum of two logarithms (or one and 255) needs no reduction.
const unsigned* Exp() {
  static const std::array<unsigned, 512> table = [] {
    std::array<unsigned, 512> t{};
    for (unsigned i = 0; i < t.size(); ++i) t[i] = kPower[i % 255];
    return t;
  }();
  return table.data();
}

// Zero has no logarithm, and the 0 stored for it would make it act as 1, hence the test.
inline unsigned Mul(const unsigned* exp, unsigned a, unsigned b) {
  return (a == 0 || b == 0) ? 0 : exp[kLog[a] + kLog[b]];
}
// b must not be 0. The added 255 keeps the index from going negative.
inline unsigned Div(const unsigned* exp, unsigned a, unsigned b) { return a == 0 ? 0 : exp[kLog[a] + 255 - kLog[b]]; }

// Bounds r = e / 2, so the fixed arrays serve up to 129 error correction codewords; the syndromes
// have one extra place for an odd e.
constexpr unsigned kMaxEquations = 64;

// r equations in r unknowns, the right-hand side in column r.
struct Equations {
  const unsigned* exp = Exp();
  unsigned rows = 0;
  unsigned cell[kMaxEquations][kMaxEquations + 1];

  // Gaussian elimination: a column with no pivot keeps the pivot row for the next column.
  unsigned Normalize() {
    // p is the row that takes the next pivot, and at the end the rank.
    unsigned p = 0;
    for (unsigned j = 0; j < rows && p < rows; ++j) {
      if (cell[p][j] == 0) {
        unsigned k = p + 1;
        while (k < rows && cell[k][j] == 0) ++k;
        if (k == rows) continue;
        // Columns left of j are already 0 in both rows, so the swap can start at j.
        for (unsigned m = j; m <= rows; ++m) std::swap(cell[p][m], cell[k][m]);
      }
      const unsigned* pivot = cell[p];
      for (unsigned k = p + 1; k < rows; ++k) {
        unsigned* row = cell[k];
        const unsigned v = row[j];
        if (v == 0) continue;
        const unsigned d = Div(exp, v, pivot[j]);
        row[j] = 0;
        // Subtraction in GF(256) is XOR, so this takes d times the pivot row away.
        for (unsigned m = j + 1; m <= rows; ++m) row[m] ^= Mul(exp, d, pivot[m]);
      }
      ++p;
    }
    return p;
  }

  // The rank nu, the solution in x[0 .. nu - 1] read against column nu; -1 when the last
  // pivot row has no pivot on the diagonal.
  int Solve(unsigned* x) {
    // With a rank below rows, the first nu rows still give a system in nu unknowns, with column nu
    // as its right-hand side. This is how the locator system shrinks to the actual number of
    // errors.
    const unsigned nu = Normalize();
    if (nu == 0) return 0;
    const unsigned* last = cell[nu - 1];
    // Pivot columns increase from row to row, so a pivot on the last diagonal place means that
    // none was skipped. The divisions by row[i] below rely on it.
    if (last[nu - 1] == 0) return -1;
    x[nu - 1] = Div(exp, last[nu], last[nu - 1]);
    for (unsigned i = nu - 1; i-- > 0;) {
      const unsigned* row = cell[i];
      unsigned f = row[nu];
      for (unsigned j = nu - 1; j > i; --j) f ^= Mul(exp, x[j], row[j]);
      x[i] = Div(exp, f, row[i]);
    }
    return static_cast<int>(nu);
  }
};

}  // namespace

int CInterleavedBlocks::CorrectBlock(unsigned* block, unsigned n, unsigned e) {
  // Positions are powers of α, of which only 255 differ, so longer blocks are refused. Values from
  // 256 up would index outside the logarithm table.
  if (block == nullptr || n == 0 || n >= 256 || e > n) return -1;
  for (unsigned i = 0; i < n; ++i)
    if (block[i] >= 256) return -1;
  const unsigned r = e / 2;
  if (r == 0) return 0;
  if (r > kMaxEquations) {
    return CPgzDecoder::CorrectErrors(CPgzDecoderDM::m_objGaloisFieldDM, block, n, e,
                                      CPgzDecoderDM::m_uiFirstIndexForComputingSyndromes,
                                      CPgzDecoderDM::bUseInverseOfErrorMagnitude, false);
  }
  const unsigned* exp = Exp();
  // Syndromes S[k] = c(α^(k + 1)).
  unsigned syndromes[2 * kMaxEquations + 1];
  bool any = false;
  for (unsigned k = 0; k < e; ++k) {
    const unsigned j = k + 1;
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) {
      // Horner's rule: adding j to the logarithm multiplies by α^j, and a sum of 0 stays 0.
      if (sum != 0) sum = exp[kLog[sum] + j];
      sum ^= block[i];
    }
    syndromes[k] = sum;
    any = any || sum != 0;
  }
  if (!any) return 0;
  // The error locator: row i holds S[i] .. S[i + r].
  Equations locator;
  locator.rows = r;
  for (unsigned i = 0; i < r; ++i)
    for (unsigned j = 0; j <= r; ++j) locator.cell[i][j] = syndromes[i + j];
  unsigned x[kMaxEquations];
  const int nu = locator.Solve(x);
  if (nu <= 0) return -1;  // singular, or no located error while a syndrome is not 0
  if (e <= 2) return -1;
  const unsigned errors = static_cast<unsigned>(nu);
  // Roots α^l, l = 0 .. n - 1, of 1·a^nu + x[nu - 1]·a^(nu - 1) + .. + x[0].
  unsigned positions[kMaxEquations];
  unsigned found = 0;
  // A root α^l puts an error at the coefficient of x^l. Only places inside the block are tried, so
  // a root beyond its length leaves found short and the block is rejected.
  for (unsigned l = 0; l < n; ++l) {
    const unsigned a = kPower[l];
    unsigned value = 1;
    for (unsigned i = errors; i-- > 0;) value = Mul(exp, value, a) ^ x[i];
    if (value != 0) continue;
    if (found == errors) return -1;
    positions[found++] = l;
  }
  if (found != errors) return -1;
  // The error values: row i holds α^(l_k·(i + 1)) and S[i].
  Equations magnitudes;
  magnitudes.rows = errors;
  for (unsigned k = 0; k < errors; ++k) {
    const unsigned l = positions[k] % 255;
    unsigned exponent = l;
    for (unsigned i = 0; i < errors; ++i) {
      magnitudes.cell[i][k] = kPower[exponent];
      // Each row raises the power by l, and one subtraction of 255 is enough as both terms are at
      // most 254: l = 100 gives 100, 200, 45.
      exponent += l;
      if (exponent > 254) exponent -= 255;
    }
  }
  for (unsigned i = 0; i < errors; ++i) magnitudes.cell[i][errors] = syndromes[i];
  unsigned y[kMaxEquations];
  if (magnitudes.Solve(y) != nu) return -1;
  // The only write to the block, so each earlier return of -1 leaves it as it was. Place l = 0 is
  // the last codeword, block[n - 1].
  for (unsigned k = 0; k < errors; ++k) block[n - 1 - positions[k]] ^= y[k];
  return nu;
}

namespace {

// Corrects every block of one interleaving; the corrected count or -1.
int CorrectBlocks(unsigned char* codewords, const DataMatrixSizeRecord& sizeRecord, unsigned** blocks, bool blockOrder) {
  const unsigned b = sizeRecord.interleavedBlocks, d = sizeRecord.dataCodewordsPerBlock, e = sizeRecord.eccCodewordsPerBlock;
  // Splits afresh on each try, because a failed try may have corrected some of the arrays already.
  CInterleavedBlocks::SplitCodewords(codewords, sizeRecord.dataCodewords, b, blocks, d, e, blockOrder);
  int sum = 0;
  for (unsigned k = 0; k < b; ++k) {
    const unsigned length = CInterleavedBlocks::GetBlockDataCount(sizeRecord.dataCodewords, b, k, d) + e;
    const int corrected = CInterleavedBlocks::CorrectBlock(blocks[k], length, e);
    if (corrected < 0) return -1;
    sum += corrected;
  }
  if (sum > 0) CInterleavedBlocks::CombineCodewords(codewords, sizeRecord.dataCodewords, b, blocks, d, e, blockOrder);
  return sum;
}

}  // namespace

int CInterleavedBlocks::CorrectErrors(unsigned char* codewords, unsigned count, unsigned rows, unsigned columns) {
  const DataMatrixSizeRecord* sizeRecord = CDataMatrixSpecs::Find(rows, columns);
  // The count must match exactly, since the split indexes the codewords from the size record
  // alone.
  if (sizeRecord == nullptr || codewords == nullptr || count != sizeRecord->dataCodewords + sizeRecord->eccCodewords) return -1;
  const unsigned b = sizeRecord->interleavedBlocks;
  const unsigned stride = sizeRecord->dataCodewordsPerBlock + sizeRecord->eccCodewordsPerBlock;
  unsigned* storage = static_cast<unsigned*>(std::calloc(static_cast<size_t>(b) * stride, sizeof(unsigned)));
  unsigned** blocks = static_cast<unsigned**>(std::calloc(b, sizeof(unsigned*)));
  if (storage == nullptr || blocks == nullptr) {
    std::free(storage);
    std::free(blocks);
    return -1;
  }
  for (unsigned k = 0; k < b; ++k) blocks[k] = storage + static_cast<size_t>(k) * stride;
  // A failed first try leaves the codewords untouched, so the second can start from the same
  // input. A sum of 0 is a success and causes no retry.
  int sum = CorrectBlocks(codewords, *sizeRecord, blocks, false);
  // The two orders differ only when the data count is no multiple of the block count.
  if (sum < 0 && sizeRecord->dataCodewords % b != 0) sum = CorrectBlocks(codewords, *sizeRecord, blocks, true);
  std::free(storage);
  std::free(blocks);
  return sum;
}

}  // namespace tnbc
