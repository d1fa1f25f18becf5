// The MaxiCode reader's check for error-free blocks against the Reed-Solomon decoder it stands
// in for, including when an allocation fails: this program replaces the global allocation
// functions so that the k-th allocation after arming fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDecoder.h"
#include "barcode/2d/maxicode/CMaxicodeField.h"
#include "barcode/common/CGaloisFieldMaxicode.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/rs_test_encoder.h"
#include "support/tn_test_support.h"
#include "support/failing_allocation.h"

namespace {

using Words = std::vector<uint32_t>;

int Decoder(Words& words, uint32_t check) {
  return tnbc::CPgzDecoder::CorrectErrors(tnbc::CMaxicodeField::Instance(), words.data(),
                                          static_cast<uint32_t>(words.size()), check,
                                          tnbc::CPgzDecoderMaxicode::m_uiFirstIndexForComputingSyndromes,
                                          tnbc::CPgzDecoderMaxicode::bUseInverseOfErrorMagnitude, true);
}

int Check(const Words& words, uint32_t check) {
  std::vector<unsigned> w(words.begin(), words.end());
  return tnbc::CMaxicodeDecoder::CheckCleanBlock(w.data(), static_cast<unsigned>(w.size()), check);
}

struct Shape {
  uint32_t count, check;
};

// A block of the shape with random data and its check codewords.
Words CleanBlock(const rstest::Arith& ref, tntest::Rng& rng, const Shape& shape) {
  Words data(shape.count - shape.check);
  for (uint32_t& w : data) w = rng.below(64);
  return ref.Encode(data, shape.check, 1);
}

// The primary block, the secondary blocks of the two check levels, and shapes the decoder
// answers without a locator (one check codeword) or turns down (too many checks, too long).
const Shape c_xShapes[] = {{20, 10}, {62, 20}, {62, 28}, {9, 1}, {12, 2}, {5, 6}, {64, 10}, {68, 20}, {63, 62}};

// What the check answers (0 or -1) is what the decoder answers, with the block unchanged;
// the rest (1) goes to the decoder.
TEST(McCleanBlock, CleanBlocksAnsweredAsTheDecoderAnswers) {
  const rstest::Arith ref = rstest::Arith::Binary(64, 67);
  tntest::Rng rng(77);
  for (const Shape& shape : c_xShapes) {
    for (int trial = 0; trial < 40; ++trial) {
      Words block;
      if (shape.count < 64 && shape.check <= shape.count) {
        block = CleanBlock(ref, rng, shape);
      } else {
        block.resize(shape.count);
        for (uint32_t& w : block) w = rng.below(64);
      }
      // Trial 0 to 9 clean, then 1 to 6 changed codewords (or a value past the field).
      const unsigned errors = trial < 10 ? 0u : 1u + static_cast<unsigned>(trial % 6);
      for (unsigned e = 0; e < errors; ++e) {
        const uint32_t at = rng.below(static_cast<uint32_t>(block.size()));
        block[at] = trial % 13 == 0 ? 64 + at : (block[at] ^ (1 + rng.below(63)));
      }
      Words decoded(block);
      const int expected = Decoder(decoded, shape.check);
      const int got = Check(block, shape.check);
      if (got != 1) {
        ASSERT_EQ(got, expected) << shape.count << "/" << shape.check << " trial " << trial;
        ASSERT_EQ(decoded, block);
      }
      // Every block the decoder finds clean (with a locator to solve) is caught.
      if (expected == 0 && shape.check / 2 > 0) {
        ASSERT_EQ(got, 0) << shape.count << "/" << shape.check;
      }
    }
  }
}

// Any one bit changed in any codeword of a clean block of the symbol's shapes (a change the
// code always detects) is not taken for clean.
TEST(McCleanBlock, EverySingleBitChangeSeen) {
  const rstest::Arith ref = rstest::Arith::Binary(64, 67);
  tntest::Rng rng(80);
  for (const Shape& shape : {Shape{20, 10}, Shape{62, 20}, Shape{62, 28}}) {
    const Words block = CleanBlock(ref, rng, shape);
    ASSERT_EQ(Check(block, shape.check), 0) << shape.count << "/" << shape.check;
    for (uint32_t at = 0; at < shape.count; ++at)
      for (uint32_t bit = 0; bit < 6; ++bit) {
        Words changed(block);
        changed[at] ^= 1u << bit;
        ASSERT_EQ(Check(changed, shape.check), 1) << shape.count << "/" << shape.check << " codeword " << at << " bit " << bit;
      }
  }
}

// The full correction as the reader runs it, with its confidence, on clean and damaged blocks.
TEST(McCleanBlock, CorrectErrorsMatchesTheDecoder) {
  const rstest::Arith ref = rstest::Arith::Binary(64, 67);
  tntest::Rng rng(78);
  for (const Shape& shape : {Shape{20, 10}, Shape{62, 20}, Shape{62, 28}}) {
    for (int trial = 0; trial < 30; ++trial) {
      Words block = CleanBlock(ref, rng, shape);
      for (int e = 0; e < trial % 8; ++e) block[rng.below(shape.count)] ^= 1 + rng.below(63);
      Words expected(block);
      const int e = Decoder(expected, shape.check);
      std::vector<unsigned> got(block.begin(), block.end());
      float confidence = -1.0f;
      const bool ok = tnbc::CMaxicodeDecoder::CorrectErrors(got.data(), shape.count, shape.check, 0, confidence);
      ASSERT_EQ(ok, e >= 0) << shape.count << "/" << shape.check << " trial " << trial;
      ASSERT_EQ(Words(got.begin(), got.end()), expected);
      const float want = e < 0 ? 0.0f : static_cast<float>(shape.count - static_cast<unsigned>(e)) * 100.0f /
                                              static_cast<float>(shape.count);
      ASSERT_EQ(confidence, want);
    }
  }
}

// A clean block under an allocator that fails its k-th request: the check and the decoder
// fail at the same requests and give the same answer.
TEST(McCleanBlock, FailingAllocationsAnsweredAlike) {
  const rstest::Arith ref = rstest::Arith::Binary(64, 67);
  tntest::Rng rng(79);
  for (const Shape& shape : {Shape{20, 10}, Shape{62, 20}, Shape{62, 28}}) {
    const Words block = CleanBlock(ref, rng, shape);
    std::vector<unsigned> words(block.begin(), block.end());
    long k = 0;
    for (;; ++k) {
      ASSERT_LT(k, 50) << "allocations never stop";
      Words decoded(block);
      int expected, got;
      bool decoderFailed, checkFailed;
      {
        tntest::FailingAllocation failing(k);
        expected = Decoder(decoded, shape.check);
        decoderFailed = tntest::FailingAllocation::Happened();
      }
      {
        tntest::FailingAllocation failing(k);
        got = tnbc::CMaxicodeDecoder::CheckCleanBlock(words.data(), shape.count, shape.check);
        checkFailed = tntest::FailingAllocation::Happened();
      }
      ASSERT_EQ(got, expected) << shape.count << "/" << shape.check << " allocation " << k;
      ASSERT_EQ(checkFailed, decoderFailed) << shape.count << "/" << shape.check << " allocation " << k;
      if (!decoderFailed) break;
    }
    EXPECT_GE(k, 4) << "syndromes, work copy, locator system and its solution";
  }
}

}  // namespace
