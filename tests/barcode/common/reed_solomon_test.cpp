// Reed-Solomon decoding over every field the 2D readers use, checked against blocks made by an
// independent test encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CGaloisFieldAztec.h"
#include "barcode/common/CGaloisFieldDM.h"
#include "barcode/common/CGaloisFieldMaxicode.h"
#include "barcode/common/CGaloisFieldPDF417.h"
#include "barcode/common/CGaloisFieldQR.h"
#include "barcode/common/CPgzDecoder.h"
#include "barcode/common/CPolynomial.h"
#include "barcode/common/CSyndromes.h"
#include "barcode/common/CToeplitzMatrix.h"
#include "barcode/common/rs_test_encoder.h"
#include "support/tn_test_support.h"

namespace {

using tnbc::CGaloisField;
using tnbc::CPgzDecoder;
using Words = std::vector<uint32_t>;

// The tests run the decoder in nine fields, each reached through a FieldId that picks both the
// readers' CGaloisField and an rstest::Arith built from the same definition. Field tables and
// arithmetic are compared first, since decoding rests on them. Whole-block tests then encode
// random data with the reference, damage it with Corrupt and pass it to
// CPgzDecoder::CorrectErrors, which works in place and returns the number of corrected codewords,
// or -1 with the block unchanged. The last tests drive syndromes, equation solver and root search
// on their own. Random generators get constant or shape-derived seeds.
enum class FieldId { QR, DM, PDF417, Aztec4, Aztec6, Aztec8, Aztec10, Aztec12, Maxicode };

// The fields, built once; the run-time ones as the Aztec and MaxiCode readers build them.
const CGaloisField& GetField(FieldId id) {
  // Function-local statics are initialised on the first call and live until the program ends, so
  // the returned references stay valid for every test.
  static const tnbc::CGaloisFieldAztec aztec4(16, tnbc::CGaloisFieldAztec::c_uiAztec4bitsPrimitive);
  static const tnbc::CGaloisFieldAztec aztec6(64, tnbc::CGaloisFieldAztec::c_uiAztec6bitsPrimitive);
  static const tnbc::CGaloisFieldAztec aztec8(256, tnbc::CGaloisFieldAztec::c_uiAztec8bitsPrimitive);
  static const tnbc::CGaloisFieldAztec aztec10(1024, tnbc::CGaloisFieldAztec::c_uiAztec10bitsPrimitive);
  static const tnbc::CGaloisFieldAztec aztec12(4096, tnbc::CGaloisFieldAztec::c_uiAztec12bitsPrimitive);
  static const tnbc::CGaloisFieldMaxicode maxicode;
  switch (id) {
    case FieldId::QR: return tnbc::CPgzDecoderQR::m_objGaloisFieldQR;
    case FieldId::DM: return tnbc::CPgzDecoderDM::m_objGaloisFieldDM;
    case FieldId::PDF417: return tnbc::CPgzDecoderPDF417::m_objGaloisFieldPDF417;
    case FieldId::Aztec4: return aztec4;
    case FieldId::Aztec6: return aztec6;
    case FieldId::Aztec8: return aztec8;
    case FieldId::Aztec10: return aztec10;
    case FieldId::Aztec12: return aztec12;
    case FieldId::Maxicode: return maxicode;
  }
  // Reached only for a value that is no enumerator; the switch returns for all nine.
  return aztec4;
}

// The same field from its textbook definition (polynomials as ISO/IEC 18004, 16022, 15438,
// 24778 and 16023 give them).
rstest::Arith GetReference(FieldId id) {
  // The polynomials are written out instead of taken from the readers' constants, so a wrong
  // constant there shows as a mismatch. In hex they equal the decimals checked in
  // StoredTableFacts: 0x11D = 285, 0x12D = 301, 0x1069 = 4201.
  switch (id) {
    case FieldId::QR: return rstest::Arith::Binary(256, 0x11D);
    case FieldId::DM: return rstest::Arith::Binary(256, 0x12D);
    case FieldId::PDF417: return rstest::Arith::Prime(929, 3);
    case FieldId::Aztec4: return rstest::Arith::Binary(16, 0x13);
    case FieldId::Aztec6: return rstest::Arith::Binary(64, 0x43);
    case FieldId::Aztec8: return rstest::Arith::Binary(256, 0x12D);
    case FieldId::Aztec10: return rstest::Arith::Binary(1024, 0x409);
    case FieldId::Aztec12: return rstest::Arith::Binary(4096, 0x1069);
    case FieldId::Maxicode: return rstest::Arith::Binary(64, 0x43);
  }
  return rstest::Arith::Binary(16, 0x13);
}

const char* FieldName(FieldId id) {
  // Indexed by the enumerator's value, so the order must follow FieldId exactly; a new field needs
  // its name at the same place.
  static const char* const names[] = {"QR", "DM", "PDF417", "Aztec4", "Aztec6",
                                      "Aztec8", "Aztec10", "Aztec12", "Maxicode"};
  return names[static_cast<int>(id)];
}

// RandomBlocksNeverBreakTheDecoder picks an entry with a literal 9, so a field added here is not
// drawn there until that number grows too.
const FieldId kAllFields[] = {FieldId::QR,     FieldId::DM,      FieldId::PDF417,
                              FieldId::Aztec4, FieldId::Aztec6,  FieldId::Aztec8,
                              FieldId::Aztec10, FieldId::Aztec12, FieldId::Maxicode};

// ---------------------------------------------------------------------------------------------
// Field tables

TEST(GaloisFieldTest, TablesMatchTheGeneratingPolynomial) {
  for (FieldId id : kAllFields) {
    SCOPED_TRACE(FieldName(id));
    const CGaloisField& field = GetField(id);
    const rstest::Arith ref = GetReference(id);
    const uint32_t q = ref.q();
    ASSERT_EQ(field.GetSize(), q);
    ASSERT_EQ(field.GetBase(), id == FieldId::PDF417 ? 3u : 2u);

    // α^0 … α^(q − 1): the independent powers; α generates the whole group.
    std::vector<bool> seen(q, false);
    // Starts at α^0 = 1 and is multiplied by the base through the reference only after both
    // lookups, so at step i it holds α^i without using the table under test.
    uint32_t power = 1;
    for (uint32_t i = 0; i < q; ++i) {
      ASSERT_EQ(field.Exp(i), power) << "i=" << i;
      ASSERT_EQ(field.BasePower(i), power) << "i=" << i;
      // The q - 1 non-zero elements must each appear once. Index q - 1 is left out because the
      // powers wrap there: in GF(16), α^15 is 1 again, which α^0 has already marked.
      if (i < q - 1) {
        ASSERT_FALSE(seen[power]) << "α is not primitive, i=" << i;
        seen[power] = true;
      }
      power = ref.mul(power, field.GetBase());
    }
    EXPECT_EQ(field.Exp(q - 1), 1u);
    // Zero has no logarithm; the table entry is 0 by convention, which is why the loop below
    // starts at 1.
    EXPECT_EQ(field.Log(0), 0u);
    // Checked as Exp(Log(a)) and not as Log(Exp(i)), because the logarithm of 1 is 255 in the
    // stored QR and DataMatrix tables but 0 in the built ones. Both lead back to 1.
    for (uint32_t a = 1; a < q; ++a) ASSERT_EQ(field.Exp(field.Log(a)), a) << "a=" << a;
  }
}

TEST(GaloisFieldTest, ArithmeticMatchesReference) {
  tntest::Rng rng(7);
  for (FieldId id : kAllFields) {
    SCOPED_TRACE(FieldName(id));
    const CGaloisField& field = GetField(id);
    const rstest::Arith ref = GetReference(id);
    const uint32_t q = ref.q();
    // A failed ASSERT inside this lambda leaves only the lambda, so the loops go on with the next
    // pair.
    auto check = [&](uint32_t a, uint32_t b) {
      ASSERT_EQ(field.Add(a, b), ref.add(a, b)) << a << "+" << b;
      ASSERT_EQ(field.Subtract(a, b), ref.sub(a, b)) << a << "-" << b;
      const uint32_t product = field.Multiply(a, b);
      ASSERT_EQ(product, ref.mul(a, b)) << a << "*" << b;
      // The reference has no division, so Divide is checked by undoing the product: (a * b) / b
      // must give a. Zero divisors are left out.
      if (b != 0) {
        ASSERT_EQ(field.Divide(product, b), a) << product << "/" << b;
      }
    };
    // All pairs are affordable up to 256 * 256 = 65536; GF(4096) would need over 16 million, so
    // larger fields are sampled.
    if (q <= 256) {
      for (uint32_t a = 0; a < q; ++a)
        for (uint32_t b = 0; b < q; ++b) check(a, b);
    } else {
      // Zero needs handling apart from the logarithms, and random pairs would rarely hit it in a
      // large field, so each element is paired with zero on both sides and with one.
      for (uint32_t k = 0; k < q; ++k) check(0, k), check(k, 0), check(1, k);
      for (int k = 0; k < 40000; ++k) check(rng.below(q), rng.below(q));
    }
  }
}

TEST(GaloisFieldTest, StoredTableFacts) {
  using tnbc::CGaloisFieldDM;
  using tnbc::CGaloisFieldPDF417;
  using tnbc::CGaloisFieldQR;
  // QR, polynomial 285: α^8 = 285 − 256; log 1 is kept as 255.
  EXPECT_EQ(CGaloisFieldQR::c_xuiBasePowerN.size(), 256u);
  EXPECT_EQ(CGaloisFieldQR::c_xuiBasePowerN[8], 29u);
  EXPECT_EQ(CGaloisFieldQR::c_xuiBasePowerN[255], 1u);
  EXPECT_EQ(CGaloisFieldQR::c_xuiLog[0], 0u);
  EXPECT_EQ(CGaloisFieldQR::c_xuiLog[1], 255u);
  EXPECT_EQ(CGaloisFieldQR::c_xuiLog[2], 1u);
  // DataMatrix, polynomial 301: 288 powers, α^8 = 301 − 256, the tail repeats the head.
  EXPECT_EQ(CGaloisFieldDM::c_xuiBasePowerN.size(), 288u);
  EXPECT_EQ(CGaloisFieldDM::c_xuiBasePowerN[8], 45u);
  // Powers repeat with period 255, so the 288 entries are one full period and 33 more: entry 255
  // equals entry 0, and entry 287 equals entry 32.
  for (uint32_t i = 0; i < 33; ++i)
    EXPECT_EQ(CGaloisFieldDM::c_xuiBasePowerN[255 + i], CGaloisFieldDM::c_xuiBasePowerN[i]);
  EXPECT_EQ(CGaloisFieldDM::c_xuiLog[0], 0u);
  EXPECT_EQ(CGaloisFieldDM::c_xuiLog[1], 255u);
  // PDF417: 3^i mod 929.
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiBasePowerN.size(), 929u);
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiBasePowerN[1], 3u);
  // 2187 is 3^7, and 2187 - 2 * 929 = 329.
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiBasePowerN[7], 2187u % 929u);
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiBasePowerN[928], 1u);
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiLog[0], 0u);
  EXPECT_EQ(CGaloisFieldPDF417::c_xuiLog[3], 1u);
  // Aztec and MaxiCode primitives.
  EXPECT_EQ(tnbc::CGaloisFieldAztec::c_uiAztec4bitsPrimitive, 19u);
  EXPECT_EQ(tnbc::CGaloisFieldAztec::c_uiAztec6bitsPrimitive, 67u);
  EXPECT_EQ(tnbc::CGaloisFieldAztec::c_uiAztec8bitsPrimitive, 301u);
  EXPECT_EQ(tnbc::CGaloisFieldAztec::c_uiAztec10bitsPrimitive, 1033u);
  EXPECT_EQ(tnbc::CGaloisFieldAztec::c_uiAztec12bitsPrimitive, 4201u);
  EXPECT_EQ(tnbc::CGaloisFieldMaxicode::c_uiMaxicodePrimitive, 67u);
  // Built tables: log 1 = 0; in GF(64)/67, α^6 = α + 1.
  EXPECT_EQ(GetField(FieldId::Maxicode).Log(1), 0u);
  EXPECT_EQ(GetField(FieldId::Maxicode).Exp(6), 3u);
  // In GF(16) with polynomial 19, α^4 = 19 - 16 = 3, that is α + 1.
  EXPECT_EQ(GetField(FieldId::Aztec4).Exp(4), 3u);
  // The reader settings.
  EXPECT_EQ(tnbc::CPgzDecoderQR::m_uiFirstIndexForComputingSyndromes, 0u);
  EXPECT_TRUE(tnbc::CPgzDecoderQR::bUseInverseOfErrorMagnitude);
  EXPECT_EQ(tnbc::CPgzDecoderDM::m_uiFirstIndexForComputingSyndromes, 1u);
  EXPECT_FALSE(tnbc::CPgzDecoderDM::bUseInverseOfErrorMagnitude);
  EXPECT_EQ(tnbc::CPgzDecoderPDF417::m_uiFirstIndexForComputingSyndromes, 1u);
  EXPECT_EQ(tnbc::CPgzDecoderAztec::m_uiFirstIndexForComputingSyndromes, 1u);
  EXPECT_EQ(tnbc::CPgzDecoderMaxicode::m_uiFirstIndexForComputingSyndromes, 1u);
}

TEST(GaloisFieldTest, AztecFieldRefusesSizesThatAreNoPowerOfTwo) {
  // 2 and 8192 are powers of two and must be refused as well, one below and one above the sizes 16
  // to 4096 that GetField builds.
  for (uint32_t size : {0u, 1u, 2u, 100u, 8192u}) {
    try {
      tnbc::CGaloisFieldAztec field(size, 19);
      // Records the failure without leaving the test, so the remaining sizes are still tried.
      ADD_FAILURE() << "size " << size << " accepted";
    } catch (const tnbc::CBarcodeNgException& e) {
      EXPECT_EQ(e.GetCode(), tnbc::kStatusUnexpected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole blocks

struct BlockCase {
  const char* name;
  FieldId field;
  uint32_t n;      // codewords in the block
  uint32_t ecc;    // error correction codewords among them
  uint32_t first;  // power of α of the first syndrome
  // Passed on to CorrectErrors; in kBlocks it is true exactly in the rows whose first is 0.
  // FirstIndexZeroNeedsTheInverseMagnitude shows what goes wrong when the two do not match.
  bool inverse;
  // Passed on to CorrectErrors; with two check codewords it decides whether a single error is
  // corrected or refused.
  bool allowSingle;
  // Random blocks per shape, kept low for the long blocks, where each encoding and decoding costs
  // far more.
  int trials;
};

// Block shapes the readers hand over, with their settings.
const BlockCase kBlocks[] = {
    {"QR 1-L (odd check count)", FieldId::QR, 26, 7, 0, true, false, 12},
    {"QR 5-H block", FieldId::QR, 33, 22, 0, true, false, 8},
    {"QR 40-L block", FieldId::QR, 148, 30, 0, true, false, 4},
    {"QR 1-L, second setting", FieldId::QR, 26, 7, 1, false, false, 6},
    {"Micro QR M4-L", FieldId::QR, 24, 8, 0, true, false, 8},
    {"DataMatrix 10x10", FieldId::DM, 8, 5, 1, false, false, 12},
    {"DataMatrix 144x144 block", FieldId::DM, 218, 62, 1, false, false, 3},
    {"DataMatrix 144x144 short block", FieldId::DM, 217, 62, 1, false, false, 2},
    {"PDF417 level 1, short", FieldId::PDF417, 30, 4, 1, false, true, 10},
    {"PDF417 level 5", FieldId::PDF417, 300, 64, 1, false, false, 3},
    {"PDF417 level 8, longest", FieldId::PDF417, 928, 512, 1, false, false, 1},
    {"Aztec mode message compact", FieldId::Aztec4, 7, 5, 1, false, false, 12},
    {"Aztec mode message full", FieldId::Aztec4, 10, 6, 1, false, false, 12},
    {"Aztec compact 1 layer", FieldId::Aztec6, 17, 9, 1, false, false, 8},
    {"Aztec full 5 layers", FieldId::Aztec8, 120, 40, 1, false, false, 4},
    {"Aztec full 15 layers", FieldId::Aztec10, 530, 130, 1, false, false, 2},
    {"Aztec full 32 layers", FieldId::Aztec12, 1664, 386, 1, false, false, 1},
    {"MaxiCode primary", FieldId::Maxicode, 20, 10, 1, false, true, 10},
    {"MaxiCode secondary", FieldId::Maxicode, 62, 20, 1, false, true, 6},
    {"MaxiCode secondary mode 5", FieldId::Maxicode, 62, 28, 1, false, true, 6},
};

Words RandomWords(tntest::Rng& rng, uint32_t count, uint32_t q) {
  Words words(count);
  for (uint32_t& w : words) w = rng.below(q);
  return words;
}

// Adds a non-zero error at `count` distinct random places.
Words Corrupt(tntest::Rng& rng, const rstest::Arith& ref, const Words& block, uint32_t count) {
  Words bad(block);
  std::vector<uint32_t> places(block.size());
  for (uint32_t i = 0; i < places.size(); ++i) places[i] = i;
  // A partial shuffle: step k swaps a random entry from k onwards into place k, so the first count
  // entries are distinct. count must not exceed the block length, or the range given to below()
  // would run out.
  for (uint32_t k = 0; k < count; ++k) {
    std::swap(places[k], places[k + rng.below(static_cast<uint32_t>(places.size()) - k)]);
    // The added value lies in 1 to q - 1, so the word always changes and stays in the field. In
    // PDF417, 900 plus an error of 100 becomes 1000 - 929 = 71.
    bad[places[k]] = ref.add(bad[places[k]], 1 + rng.below(ref.q() - 1));
  }
  return bad;
}

// Runs the decoder with the settings of one table row. The words are corrected in place, so
// callers keep their own copy to compare with.
int Decode(const BlockCase& c, Words& words) {
  return CPgzDecoder::CorrectErrors(GetField(c.field), words.data(), c.n, c.ecc, c.first,
                                    c.inverse, c.allowSingle);
}

class ReedSolomonBlockTest : public ::testing::TestWithParam<BlockCase> {};

// Each trial decodes one encoded block four times: undamaged, with the greatest correctable number
// of errors, with a random smaller or equal number, and with one error too many.
TEST_P(ReedSolomonBlockTest, CorrectsUpToHalfTheCheckCountAndRefusesMore) {
  const BlockCase& c = GetParam();
  const rstest::Arith ref = GetReference(c.field);
  // Each error has an unknown place and an unknown value and so uses up two check codewords; an
  // odd one is left over, so 7 check codewords correct 3 errors.
  const uint32_t t = c.ecc / 2;
  // The seed comes from the shape, so a case gives the same blocks whichever other cases run.
  tntest::Rng rng(c.n * 131 + c.ecc);
  int refused = 0;
  for (int trial = 0; trial < c.trials; ++trial) {
    const Words block = ref.Encode(RandomWords(rng, c.n - c.ecc, ref.q()), c.ecc, c.first);
    // Checks the encoder before the decoder: a codeword must vanish at all ecc roots, starting at
    // α^first. A failure here points to the test's own block.
    for (uint32_t j = c.first; j < c.first + c.ecc; ++j) ASSERT_EQ(ref.eval(block, ref.pow(j)), 0u);

    Words clean(block);
    ASSERT_EQ(Decode(c, clean), 0);
    ASSERT_EQ(clean, block);

    // t must be at least 1 for below(t), so every table row needs two or more check codewords. The
    // exact count is expected back, since Corrupt changes that many distinct words.
    for (uint32_t errors : {t, 1 + rng.below(t)}) {
      Words words = Corrupt(rng, ref, block, errors);
      ASSERT_EQ(Decode(c, words), static_cast<int>(errors)) << "trial " << trial;
      ASSERT_EQ(words, block) << "trial " << trial << ", " << errors << " errors";
    }

    // With an even check count, t + 1 errors may land within t changes of another codeword, so a
    // wrong correction is possible and accepted. The original block is t + 1 changes away and must
    // not come back.
    const Words bad = Corrupt(rng, ref, block, t + 1);
    Words words(bad);
    const int result = Decode(c, words);
    if (result < 0) {
      ++refused;
      EXPECT_EQ(result, -1);
      EXPECT_EQ(words, bad) << "a refused block must stay as it was";
    } else {
      EXPECT_NE(words, block) << "more than " << t << " errors cannot be corrected";
    }
  }
  // Without this, the test would also pass if every overloaded block were turned into some other
  // codeword. For rows with a single trial, that one trial must be refused.
  EXPECT_GT(refused, 0) << "blocks with too many errors were never refused";
}

INSTANTIATE_TEST_SUITE_P(Readers, ReedSolomonBlockTest, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them unique, so two rows must still differ after the
                           // replacement below.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(ReedSolomonTest, TwoCheckCodewordsCorrectOneErrorOnlyWhenAllowed) {
  const rstest::Arith ref = GetReference(FieldId::QR);
  tntest::Rng rng(3);
  const Words block = ref.Encode(RandomWords(rng, 3, 256), 2, 0);  // Micro QR M1 shape
  for (uint32_t place = 0; place < block.size(); ++place) {
    Words bad(block);
    // Addition in GF(256) is XOR, so this is an error of value 0x5A and always changes the word.
    bad[place] ^= 0x5A;
    Words words(bad);
    EXPECT_EQ(CPgzDecoder::CorrectErrors(GetField(FieldId::QR), words.data(), 5, 2, 0, true, false), -1);
    EXPECT_EQ(words, bad);
    // Decodes the same damaged words again; the check above has shown that the refused call left
    // them as they were.
    EXPECT_EQ(CPgzDecoder::CorrectErrors(GetField(FieldId::QR), words.data(), 5, 2, 0, true, true), 1);
    EXPECT_EQ(words, block);
  }
}

TEST(ReedSolomonTest, ErrorsTheLocatorCannotSeeAreRefused) {
  // Two errors of one value among two check codewords: with syndromes from α^0 the first
  // syndrome (the codewords' sum) is 0 and the locator system has rank 0, but the second is
  // not: the block holds errors and must not come back as clean. The same with four check
  // codewords and syndromes S0 … S2 cancelled by three errors is left to the block table.
  const rstest::Arith ref = GetReference(FieldId::QR);
  const CGaloisField& field = GetField(FieldId::QR);
  tntest::Rng rng(17);
  const Words block = ref.Encode(RandomWords(rng, 3, 256), 2, 0);  // Micro QR M1 shape
  for (uint32_t a = 0; a < block.size(); ++a)
    for (uint32_t b = a + 1; b < block.size(); ++b) {
      Words bad(block);
      const uint32_t e = 1 + rng.below(255);
      // The equal values cancel in the sum of the codewords, e ^ e = 0. The second syndrome
      // weights them with two different powers of α, so it cannot be 0.
      bad[a] ^= e;
      bad[b] ^= e;
      // The refusal must hold even where single errors may be corrected: a zero first syndrome
      // with a non-zero second one fits no single error.
      for (bool single : {false, true}) {
        Words words(bad);
        EXPECT_EQ(CPgzDecoder::CorrectErrors(field, words.data(), 5, 2, 0, true, single), -1)
            << a << "," << b;
        EXPECT_EQ(words, bad);
      }
    }
}

TEST(ReedSolomonTest, FirstIndexZeroNeedsTheInverseMagnitude) {
  // With syndromes from α^0 the solved values are e / α^l: applied as they are, an error
  // anywhere but in the last codeword is miscorrected (or the block refused).
  const rstest::Arith ref = GetReference(FieldId::QR);
  const CGaloisField& field = GetField(FieldId::QR);
  tntest::Rng rng(11);
  const Words block = ref.Encode(RandomWords(rng, 19, 256), 7, 0);
  const uint32_t places[] = {0, 9, 17};  // codewords 25, 16 and 8 positions from the end
  for (uint32_t errors = 1; errors <= 3; ++errors) {
    Words bad(block);
    // The last codeword is not among the places: its factor is α^0 = 1, so there both settings
    // would give the same correction.
    for (uint32_t k = 0; k < errors; ++k) bad[places[k]] ^= 1 + rng.below(255);
    Words words(bad);
    const int plain = CPgzDecoder::CorrectErrors(field, words.data(), 26, 7, 0, false, false);
    EXPECT_TRUE(plain == -1 || words != block) << errors << " errors";
    // Starts again from the damaged block, because the call with the wrong setting may have
    // changed the words.
    words = bad;
    EXPECT_GT(CPgzDecoder::CorrectErrors(field, words.data(), 26, 7, 0, true, false), 0);
    EXPECT_EQ(words, block);
  }
}

TEST(ReedSolomonTest, BlocksOutsideTheFieldAreRefused) {
  const rstest::Arith ref = GetReference(FieldId::Aztec4);
  const CGaloisField& field = GetField(FieldId::Aztec4);
  tntest::Rng rng(5);
  const Words block = ref.Encode(RandomWords(rng, 2, 16), 5, 1);
  struct Case {
    const char* why;
    // n and ecc are passed to the decoder apart from the words, so a case can claim lengths that
    // do not match them.
    Words words;
    uint32_t n, ecc, first;
    int expected;
  };
  Words outOfField(block);
  // GF(16) holds 0 to 15, so 16 is the first value outside it.
  outOfField[3] = 16;
  // The longest block has q - 1 = 15 words, because α^15 = α^0 would give a sixteenth the same
  // locator as the first. Starting at α^12 with 5 check codewords asks for roots up to α^16,
  // beyond the index q - 1 = 15 at which TablesMatchTheGeneratingPolynomial stops. With one check
  // codeword the block still passes, as its roots α^1 to α^5 include the one tested.
  const Case cases[] = {
      {"codeword beyond the field", outOfField, 7, 5, 1, -1},
      {"longer than q - 1", Words(16, 0), 16, 5, 1, -1},
      {"more check than codewords", block, 7, 8, 1, -1},
      {"no codewords", block, 0, 0, 1, -1},
      {"roots beyond the power table", block, 7, 5, 12, -1},
      {"longest block of GF(16)", Words(15, 0), 15, 5, 1, 0},
      {"no check codeword", block, 7, 0, 1, 0},
      {"one check codeword", block, 7, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Words words(c.words);
    words.resize(std::max<size_t>(words.size(), 1));
    EXPECT_EQ(CPgzDecoder::CorrectErrors(field, words.data(), c.n, c.ecc, c.first, false, false),
              c.expected) << c.why;
    // Holds for the accepted cases too: they contain no errors, so a result of 0 must leave the
    // words alone.
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + c.words.size()), c.words) << c.why;
  }
  // A null block is refused through the return value, like the other bad arguments.
  EXPECT_EQ(CPgzDecoder::CorrectErrors(field, nullptr, 7, 5, 1, false, false), -1);
}

TEST(ReedSolomonTest, RandomBlocksNeverBreakTheDecoder) {
  // Sampled codewords are outside data: random words, near-codewords with any number of
  // errors and values beyond the field, over every field and both settings.
  tntest::Rng rng(99);
  for (int trial = 0; trial < 3000; ++trial) {
    const FieldId id = kAllFields[rng.below(9)];
    const CGaloisField& field = GetField(id);
    const rstest::Arith ref = GetReference(id);
    const uint32_t q = ref.q();
    // For GF(16) this gives 1 to 17 words, so blocks longer than the allowed 15 occur as well.
    const uint32_t n = 1 + rng.below(std::min<uint32_t>(q + 1, 90));
    // Ranges from 0 to n + 1, which includes one check codeword more than the block has words.
    const uint32_t ecc = rng.below(n + 2);
    const uint32_t first = rng.below(3);
    Words words;
    // Only valid shapes may be encoded: with ecc above n, the unsigned n - ecc would wrap to a
    // huge word count. At most ecc errors are added, so Corrupt has enough places.
    if (ecc <= n && ecc > 0 && n < q && rng.below(2) == 0) {
      words = Corrupt(rng, ref, ref.Encode(RandomWords(rng, n - ecc, q), ecc, first), rng.below(ecc + 1));
    } else {
      words = RandomWords(rng, n, q);
    }
    if (rng.below(10) == 0) words[rng.below(n)] = q + rng.below(5000);
    const Words before(words);
    const int result = CPgzDecoder::CorrectErrors(field, words.data(), n, ecc, first, rng.below(2) == 1,
                                                  rng.below(2) == 1);
    ASSERT_GE(result, -1) << "trial " << trial;
    ASSERT_LE(result, static_cast<int>(ecc / 2)) << "trial " << trial;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // Only an accepted block must lie wholly inside the field; a refused one may still hold the
      // value placed beyond it.
      if (result >= 0) {
        ASSERT_LT(words[i], q) << "trial " << trial;
      }
      changed += words[i] != before[i];
    }
    // An accepted block may differ in at most as many words as were reported, and a refused one in
    // none, since max(-1, 0) is 0.
    ASSERT_LE(changed, static_cast<uint32_t>(std::max(result, 0))) << "trial " << trial;
  }
}

// ---------------------------------------------------------------------------------------------
// The parts of the decoder

TEST(SyndromesTest, MatchTheReferenceEvaluation) {
  // One field with stored tables, one prime field and one with tables built at run time.
  for (FieldId id : {FieldId::QR, FieldId::PDF417, FieldId::Aztec10}) {
    SCOPED_TRACE(FieldName(id));
    const rstest::Arith ref = GetReference(id);
    tntest::Rng rng(17);
    // Plain random words, not a codeword, so the syndromes are not all zero and a wrong power or
    // order shows.
    const Words words = RandomWords(rng, 40, ref.q());
    for (uint32_t first : {0u, 1u}) {
      tnbc::CSyndromes syndromes(GetField(id), 12);
      syndromes.Calculate(words.data(), 40, first);
      ASSERT_EQ(syndromes.GetCount(), 12u);
      // Syndrome k is the block polynomial, first word highest, evaluated at α^(first + k).
      for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(syndromes.Get(k), ref.eval(words, ref.pow(first + k)));
    }
  }
}

// Fills a matrix row by row.
void Fill(tnbc::CToeplitzMatrix& m, const std::vector<Words>& rows) {
  for (uint32_t i = 0; i < rows.size(); ++i)
    for (uint32_t j = 0; j < rows[i].size(); ++j) m.GetRow(i)[j] = rows[i][j];
}

TEST(ToeplitzMatrixTest, SolvesFullRankSystems) {
  tntest::Rng rng(23);
  for (FieldId id : {FieldId::DM, FieldId::PDF417, FieldId::Aztec12}) {
    SCOPED_TRACE(FieldName(id));
    const rstest::Arith ref = GetReference(id);
    for (uint32_t r : {1u, 2u, 5u, 17u}) {
      std::vector<Words> rows(r);
      // Each row holds r coefficients and, in the last column, the constant term.
      for (Words& row : rows) row = RandomWords(rng, r + 1, ref.q());
      // A non-zero diagonal makes the 1 x 1 system always solvable and singular larger ones less
      // likely.
      for (uint32_t i = 0; i < r; ++i) rows[i][i] = 1 + rng.below(ref.q() - 1);
      tnbc::CToeplitzMatrix m(GetField(id), r);
      EXPECT_EQ(m.GetRowCount(), r);
      EXPECT_EQ(m.GetColumnCount(), r + 1);
      Fill(m, rows);
      const int rank = m.SolveEquations();
      if (rank != static_cast<int>(r)) continue;  // a random singular matrix: rare, not a fault
      const uint32_t* x = m.GetSolution();
      for (uint32_t i = 0; i < r; ++i) {
        // The constant stands on the same side as the coefficients: a solution makes the row's
        // products plus the constant equal 0. In the binary fields the sign makes no difference,
        // but in PDF417 solving for the plain constant would give the negated values.
        uint32_t sum = rows[i][r];
        for (uint32_t j = 0; j < r; ++j) sum = ref.add(sum, ref.mul(rows[i][j], x[j]));
        EXPECT_EQ(sum, 0u) << "r=" << r << " row " << i;
      }
    }
  }
}

TEST(ToeplitzMatrixTest, RankAndSingularSystems) {
  const CGaloisField& field = GetField(FieldId::PDF417);
  struct Case {
    const char* why;
    std::vector<Words> rows;
    uint32_t rank;
    // What SolveEquations returns: the rank when the pivots fill the diagonal from the top, or -1
    // when one lies elsewhere.
    int solved;
  };
  // The rank counts the coefficient columns only. In the third case, subtracting twice the first
  // row leaves 0, 0 and 1 - 12 = 918 mod 929, and the rank stays 1 despite that constant. In the
  // last case column 0 has no pivot and column 1 has one, so the rank is 1 but the system counts
  // as unsolved.
  const Case cases[] = {
      {"zero matrix: no error", {{0, 0, 0}, {0, 0, 0}}, 0, 0},
      {"pivot found below by swapping", {{0, 5, 7}, {3, 1, 2}}, 2, 2},
      {"second row a multiple of the first", {{2, 4, 6}, {4, 8, 1}}, 1, 1},
      {"pivot off the diagonal", {{0, 0, 1}, {0, 1, 9}}, 1, -1},
  };
  for (const Case& c : cases) {
    tnbc::CToeplitzMatrix m(field, 2);
    Fill(m, c.rows);
    EXPECT_EQ(m.SolveEquations(), c.solved) << c.why;
    EXPECT_EQ(m.GetRank(), c.rank) << c.why;
  }
}

TEST(ToeplitzMatrixTest, OversizedSystemIsAnAllocationFailure) {
  try {
    // One row above the limit must be refused by the constructor, with the same status as a failed
    // allocation.
    tnbc::CToeplitzMatrix m(GetField(FieldId::QR), tnbc::CToeplitzMatrix::c_uiMaxRows + 1);
    ADD_FAILURE() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), tnbc::kStatusOutOfMemory);
  }
}

TEST(PolynomialTest, FindRootsInOrderAndStopsAfterTooMany) {
  for (FieldId id : {FieldId::QR, FieldId::PDF417}) {
    SCOPED_TRACE(FieldName(id));
    const rstest::Arith ref = GetReference(id);
    // (x − α^2)(x − α^5)(x − α^9)
    Words p{1};
    // Multiplies p by (x - α^e), highest coefficient first: the product with x keeps its index and
    // the product with the root moves one place down.
    for (uint32_t e : {2u, 5u, 9u}) {
      Words next(p.size() + 1, 0);
      for (size_t i = 0; i < p.size(); ++i) {
        next[i] = ref.add(next[i], p[i]);
        next[i + 1] = ref.sub(next[i + 1], ref.mul(p[i], ref.pow(e)));
      }
      p.swap(next);
    }
    // Three factors give a cubic, hence four coefficients.
    const tnbc::CPolynomial poly(GetField(id), 4, p.data());
    uint32_t roots[3] = {};
    EXPECT_EQ(poly.FindRoots(100000, 3, roots), 3u);  // candidates capped at q
    // Roots are reported as exponents of α, not as field elements, in ascending order.
    EXPECT_EQ(Words(roots, roots + 3), (Words{2, 5, 9}));
    // With room for only two roots, a result of 3 means that there are more than the limit.
    EXPECT_EQ(poly.FindRoots(100, 2, roots), 3u);
    // The first argument is an exclusive bound on the exponents: 0 to 5 contain the roots 2 and 5,
    // while 0 and 1 below contain none.
    EXPECT_EQ(poly.FindRoots(6, 3, roots), 2u);
    EXPECT_EQ(poly.FindRoots(2, 3, roots), 0u);
  }
}

}  // namespace
