// The Aztec reader's Reed-Solomon correction against the shared decoder it must match block
// for block (same count, same codewords, same refusals), on words made by an independent
// encoder with errors up to and beyond the correction capacity, on random words, and on
// blocks no code can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "barcode/2d/aztec/CAztecReedSolomon.h"
#include "barcode/common/CGaloisFieldAztec.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/rs_test_encoder.h"

namespace {

struct FieldCase {
  uint32_t bits;
  uint32_t primitive;
  uint32_t n;    // codewords of the test blocks
  uint32_t ecc;  // check codewords
};

// One block through both decoders: the same result and the same codewords after.
void ExpectSame(const FieldCase& f, std::vector<uint32_t> block, uint32_t ecc, bool allowSingle,
                const std::string& what, int* result = nullptr) {
  std::vector<uint32_t> expected = block;
  const tnbc::CGaloisFieldAztec field(1u << f.bits, f.primitive);
  const int want = tnbc::CPgzDecoder::CorrectErrors(field, expected.data(), static_cast<uint32_t>(expected.size()),
                                                    ecc, 1, false, allowSingle);
  const int got = tnbc::CAztecReedSolomon::CorrectErrors(f.bits, f.primitive, block.data(),
                                                         static_cast<uint32_t>(block.size()), ecc, 1, false,
                                                         allowSingle);
  EXPECT_EQ(got, want) << what;
  EXPECT_EQ(block, expected) << what;
  if (result != nullptr) *result = got;
}

TEST(AzReedSolomon, MatchesTheSharedDecoderOnEveryField) {
  const FieldCase fields[] = {
      {4, tnbc::CGaloisFieldAztec::c_uiAztec4bitsPrimitive, 10, 6},
      {6, tnbc::CGaloisFieldAztec::c_uiAztec6bitsPrimitive, 40, 14},
      {8, tnbc::CGaloisFieldAztec::c_uiAztec8bitsPrimitive, 120, 31},
      {10, tnbc::CGaloisFieldAztec::c_uiAztec10bitsPrimitive, 300, 60},
      {12, tnbc::CGaloisFieldAztec::c_uiAztec12bitsPrimitive, 400, 64},
  };
  std::mt19937 rng(80);
  for (const FieldCase& f : fields) {
    const rstest::Arith arith = rstest::Arith::Binary(1u << f.bits, f.primitive);
    const uint32_t r = f.ecc / 2;
    std::uniform_int_distribution<uint32_t> symbol(0, (1u << f.bits) - 1);
    std::uniform_int_distribution<uint32_t> where(0, f.n - 1);
    // Error counts: none, one, within the capacity, at it, just beyond it, far beyond it.
    const uint32_t errorCounts[] = {0, 1, r / 2, r, r + 1, r + 3, f.ecc, f.n / 2};
    for (const uint32_t errors : errorCounts) {
      for (int trial = 0; trial < 4; ++trial) {
        std::vector<uint32_t> data(f.n - f.ecc);
        for (uint32_t& d : data) d = symbol(rng);
        const std::vector<uint32_t> codeword = arith.Encode(data, f.ecc, 1);
        std::vector<uint32_t> received = codeword;
        for (uint32_t e = 0; e < errors; ++e) received[where(rng)] ^= 1u + symbol(rng) % ((1u << f.bits) - 1);
        const std::string what = std::to_string(f.bits) + " bits, " + std::to_string(errors) + " errors, trial " +
                                 std::to_string(trial);
        int result = 0;
        ExpectSame(f, received, f.ecc, false, what, &result);
        // Within the capacity the independent encoder's codeword comes back.
        if (errors <= r) {
          std::vector<uint32_t> corrected = received;
          ASSERT_GE(tnbc::CAztecReedSolomon::CorrectErrors(f.bits, f.primitive, corrected.data(), f.n, f.ecc, 1,
                                                           false, false),
                    0)
              << what;
          EXPECT_EQ(corrected, codeword) << what;
        }
      }
    }
    // Random words, which are mostly beyond any correction, and odd check counts.
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<uint32_t> word(f.n);
      for (uint32_t& w : word) w = symbol(rng);
      ExpectSame(f, word, f.ecc + (trial % 2), false, "random word " + std::to_string(trial));
    }
  }
}

TEST(AzReedSolomon, SmallCheckCountsAndBlocksNoCodeHolds) {
  const FieldCase f{6, tnbc::CGaloisFieldAztec::c_uiAztec6bitsPrimitive, 12, 2};
  const rstest::Arith arith = rstest::Arith::Binary(64, f.primitive);
  std::vector<uint32_t> codeword = arith.Encode({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, 1);
  std::vector<uint32_t> one = codeword;
  one[3] ^= 9;
  // With two check codewords a located error counts only when single errors are allowed.
  ExpectSame(f, one, 2, false, "two check codewords");
  ExpectSame(f, one, 2, true, "two check codewords, single errors allowed");
  ExpectSame(f, one, 1, false, "one check codeword");
  ExpectSame(f, one, 0, false, "no check codeword");
  std::vector<uint32_t> outside = codeword;
  outside[0] = 64;  // not an element of GF(64)
  ExpectSame(f, outside, 2, false, "a codeword outside the field");
  ExpectSame(f, codeword, 13, false, "more check codewords than codewords");
  ExpectSame(f, std::vector<uint32_t>(64, 0), 4, false, "a block as long as the field");
  ExpectSame(f, std::vector<uint32_t>{}, 0, false, "an empty block");
  // Tables of a polynomial that is not primitive (x^4 + x^3 + x^2 + x + 1: α has order 5),
  // worked out step for step like the shared decoder's.
  const FieldCase odd{4, 31, 12, 6};
  std::mt19937 rng(31);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<uint32_t> word(12);
    for (uint32_t& w : word) w = rng() % 16;
    ExpectSame(odd, word, 6, false, "not primitive, trial " + std::to_string(trial));
  }
  ExpectSame(odd, std::vector<uint32_t>(12, 0), 6, false, "not primitive, zero block");
  // Single-error blocks over GF(64) with the settings of the MaxiCode reader.
  for (uint32_t at = 0; at < 12; ++at) {
    std::vector<uint32_t> word = codeword;
    word[at] ^= 1 + at;
    ExpectSame(f, word, 2, true, "single error at " + std::to_string(at));
  }
}

}  // namespace
