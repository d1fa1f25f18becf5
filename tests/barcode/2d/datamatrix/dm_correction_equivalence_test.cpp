// The Reed-Solomon correction of one DataMatrix block, done straight from the field's
// tables, against the shared Peterson-Gorenstein-Zierler decoder with the DataMatrix
// settings: the same answer and the same codewords afterwards on codewords of every block
// shape of the symbology (and small odd ones) carrying no error, up to a few more errors
// than can be corrected, or random bytes. A block with no more errors than half its check
// codewords must come back as it was encoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "barcode/2d/datamatrix/CDataMatrixSpecs.h"
#include "barcode/2d/datamatrix/CInterleavedBlocks.h"
#include "barcode/common/CGaloisFieldDM.h"
#include "barcode/common/CPgzDecoder.h"
#include "support/tn_test_support.h"
#include "tests/barcode/common/rs_generator.h"

namespace {

using namespace tnbc;

const CGaloisField& Field() { return CPgzDecoderDM::m_objGaloisFieldDM; }

// n codewords of a code with check roots α^1 .. α^e: random message times the generator
// (x - α^1) .. (x - α^e), highest coefficient first.
std::vector<unsigned> Encode(tntest::Rng& rng, unsigned n, unsigned e) {
  const CGaloisField& f = Field();
  const std::vector<uint32_t> g = tntest::RsGenerator(f, 1, e);
  std::vector<unsigned> c(n, 0);
  for (unsigned i = 0; i + e < n; ++i) {
    const unsigned m = rng.below(256);
    for (size_t k = 0; k < g.size(); ++k) c[i + k] = f.Add(c[i + k], f.Multiply(m, g[k]));
  }
  return c;
}

TEST(DataMatrixCorrection, TableDecoderAgreesWithTheSharedDecoder) {
  struct Shape {
    unsigned n, e;
  };
  std::vector<Shape> shapes;
  for (unsigned s = 0; s < CDataMatrixSpecs::c_uiSizesCount; ++s) {
    const DataMatrixSizeRecord* sizeRecord =
        CDataMatrixSpecs::Find(CDataMatrixSpecs::c_xuiRowsCount[s], CDataMatrixSpecs::c_xuiColumnsCount[s]);
    ASSERT_NE(sizeRecord, nullptr);
    shapes.push_back({sizeRecord->dataCodewordsPerBlock + sizeRecord->eccCodewordsPerBlock, sizeRecord->eccCodewordsPerBlock});
  }
  for (const Shape s : {Shape{3, 1}, Shape{4, 2}, Shape{5, 3}, Shape{9, 9}, Shape{40, 7}, Shape{255, 20}})
    shapes.push_back(s);
  tntest::Rng rng(80);
  int corrected = 0, refused = 0;
  for (const Shape& shape : shapes) {
    const unsigned r = shape.e / 2;
    for (unsigned errors = 0; errors <= r + 3; ++errors) {
      for (int round = 0; round < 3; ++round) {
        const std::vector<unsigned> clean = Encode(rng, shape.n, shape.e);
        std::vector<unsigned> block = clean;
        for (unsigned k = 0; k < errors && k < shape.n; ++k) {
          const unsigned p = rng.below(shape.n);
          block[p] ^= 1 + rng.below(255);
        }
        if (errors == r + 3) {
          for (unsigned& c : block) c = rng.below(256);  // no code word at all
        }
        std::vector<unsigned> ours = block, shared = block;
        const int a = CInterleavedBlocks::CorrectBlock(ours.data(), shape.n, shape.e);
        const int b = CPgzDecoder::CorrectErrors(Field(), shared.data(), shape.n, shape.e,
                                                 CPgzDecoderDM::m_uiFirstIndexForComputingSyndromes,
                                                 CPgzDecoderDM::bUseInverseOfErrorMagnitude, false);
        ASSERT_EQ(a, b) << "n " << shape.n << " e " << shape.e << " errors " << errors;
        ASSERT_EQ(ours, shared) << "n " << shape.n << " e " << shape.e << " errors " << errors;
        if (errors <= r && shape.e > 2) {
          EXPECT_EQ(ours, clean) << "n " << shape.n << " e " << shape.e << " errors " << errors;
        }
        (a < 0 ? refused : corrected)++;
      }
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(corrected, 0);
  EXPECT_GT(refused, 0);
}

TEST(DataMatrixCorrection, MalformedBlocksAreRefusedAlike) {
  std::vector<unsigned> block(300, 7);
  const struct {
    unsigned n, e;
    unsigned bad;  // a codeword outside the field when not 0
  } cases[] = {{0, 0, 0}, {256, 10, 0}, {10, 11, 0}, {20, 6, 256}};
  for (const auto& c : cases) {
    std::vector<unsigned> ours = block, shared = block;
    if (c.bad != 0) ours[3] = shared[3] = c.bad;
    EXPECT_EQ(CInterleavedBlocks::CorrectBlock(ours.data(), c.n, c.e),
              CPgzDecoder::CorrectErrors(Field(), shared.data(), c.n, c.e, 1, false, false))
        << "n " << c.n << " e " << c.e;
    EXPECT_EQ(ours, shared);
  }
}

}  // namespace
