// Allocation failures inside the Reed-Solomon decoder: this program replaces the global
// allocation functions so that the k-th allocation after arming fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CGaloisFieldAztec.h"
#include "barcode/common/CGaloisFieldMaxicode.h"
#include "barcode/common/CGaloisFieldPDF417.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/CPolynomial.h"
#include "barcode/common/CSyndromes.h"
#include "barcode/common/CToeplitzMatrix.h"
#include "barcode/common/rs_test_encoder.h"
#include "support/tn_test_support.h"
#include "support/failing_allocation.h"

namespace {

using Words = std::vector<uint32_t>;

// The tests make chosen allocations fail and check how the decoder and its parts report it. The
// first decodes one damaged block again and again, failing allocation 0, then 1 and so on, until a
// run gets through without a failure and must correct the block. The second fails the first
// allocation of each part on its own. Parts throw CBarcodeNgException, whereas CorrectErrors
// returns -1 and leaves the words unchanged.
TEST(ReedSolomonAllocationTest, CorrectErrorsReturnsMinusOneAtEveryFailingAllocation) {
  const tnbc::CGaloisFieldPDF417& field = tnbc::CPgzDecoderPDF417::m_objGaloisFieldPDF417;
  const rstest::Arith ref = rstest::Arith::Prime(929, 3);
  tntest::Rng rng(1);
  Words data(40);
  for (uint32_t& w : data) w = rng.below(929);
  const Words block = ref.Encode(data, 16, 1);
  Words bad(block);
  // Six errors, within the 16 / 2 = 8 that can be corrected.
  for (uint32_t place : {0u, 7u, 20u, 33u, 41u, 55u}) bad[place] = ref.add(bad[place], 100 + place);

  long k = 0;
  for (;; ++k) {
    ASSERT_LT(k, 100) << "allocations never stop";
    // Copied before the failure is armed, so that this allocation is not the one that fails.
    Words words(bad);
    int result;
    bool failed;
    {
      // Only the decoder call runs while armed. Happened() is read before the scope ends, and the
      // checks follow outside it, where they can allocate freely.
      tntest::FailingAllocation failing(k);
      result = tnbc::CPgzDecoder::CorrectErrors(field, words.data(), 56, 16, 1, false, true);
      failed = tntest::FailingAllocation::Happened();
    }
    if (!failed) {
      EXPECT_EQ(result, 6);
      EXPECT_EQ(words, block);
      break;
    }
    EXPECT_EQ(result, -1) << "allocation " << k;
    EXPECT_EQ(words, bad) << "allocation " << k;
  }
  // At the break, k is the number of allocations that a complete run makes.
  EXPECT_GE(k, 6) << "syndromes, work copy, two matrices, positions, locator polynomial";
}

// make must allocate at least once, because the very first allocation is the one that fails.
template <typename F>
void ExpectOutOfMemory(F&& make) {
  try {
    tntest::FailingAllocation failing(0);
    make();
    ADD_FAILURE() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), tnbc::kStatusOutOfMemory);
  }
}

TEST(ReedSolomonAllocationTest, PartsThrowOutOfMemory) {
  const tnbc::CGaloisFieldPDF417& field = tnbc::CPgzDecoderPDF417::m_objGaloisFieldPDF417;
  const Words words(10, 1);
  ExpectOutOfMemory([&] { tnbc::CSyndromes s(field, 4); });
  ExpectOutOfMemory([&] { tnbc::CToeplitzMatrix m(field, 3); });
  ExpectOutOfMemory([&] { tnbc::CPolynomial p(field, 3, words.data()); });
  ExpectOutOfMemory([&] { tnbc::CGaloisFieldAztec f(1024, 1033); });
  ExpectOutOfMemory([&] { tnbc::CGaloisFieldMaxicode f; });

  // The syndromes' work copy of the codewords.
  tnbc::CSyndromes syndromes(field, 4);
  ExpectOutOfMemory([&] { syndromes.Calculate(words.data(), 10, 1); });
}

}  // namespace
