// Aztec data decoding: the character modes, shifts, latches, byte runs and flags of the
// bit stream; codeword extraction with unstuffing and the confidence of a correction.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "az_test_support.h"
#include "barcode/2d/aztec/CAztecBarcodeSpecs.h"
#include "barcode/2d/aztec/CAztecDataDecoder.h"
#include "barcode/2d/aztec/CAztecDecoder.h"
#include "barcode/2d/aztec/CAztecPlacementMatrix.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/rs_test_encoder.h"

namespace {

using tnbc::CAztecDataDecoder;
using tnbc::CBinaryArray;
using tnbc::CRawBytes;

// Codes as (bit length, value) pairs written most significant bit first.
std::string Bits(const std::vector<std::pair<int, unsigned>>& codes) {
  // The stream is built as text, one '0' or '1' character per bit, which is the form the tests
  // pass to CBinaryArray and can damage by index.
  std::string s;
  // Counting down from the top bit keeps leading zeros, so {5, 2} gives "00010". Bits of a value
  // above its stated length are dropped.
  for (const auto& c : codes)
    for (int b = c.first - 1; b >= 0; --b) s += ((c.second >> b) & 1u) ? '1' : '0';
  return s;
}

// Five-bit and four-bit codes of the character sets.
std::pair<int, unsigned> C5(unsigned v) { return {5, v}; }
// Four-bit codes serve the digit mode and the digits of an ECI; a wrong width would shift every
// code after it.
std::pair<int, unsigned> C4(unsigned v) { return {4, v}; }

// One row of the decoding table. The value is compared only when ok is true, so failing rows leave
// it empty.
struct DecodeCase {
  const char* name;
  std::string bits;
  bool ok;
  std::string value;
};

// Each row is hand-coded from the Upper mode, in which decoding starts, and run through
// DecodeBinaryArray on its own, so no mode carries over between rows.
TEST(AzData, CharacterModesShiftsAndLatches) {
  const std::string bytes31 = [] {
    std::string s;
    // The alphabet wraps after 26 letters, so the run is a to z followed by a to e.
    for (int i = 0; i < 31; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  // Code 31 starts the byte shift, a five-bit count of 0 selects the 11-bit extension, and the
  // extension adds 31. An extension of 0 is therefore the shortest long run, 0 + 31 = 31 bytes.
  std::vector<std::pair<int, unsigned>> byteRun = {C5(31), C5(0), {11, 0}};
  for (char ch : bytes31) byteRun.push_back({8, static_cast<unsigned char>(ch)});
  // Letters start at code 2, so 2 is A, 14 is M and 27 is Z, while 1 is a space. Digits also start
  // at 2: 3 and 4 read as "12", and 12 and 13 are the comma and the full stop. For FLG(2), digit
  // codes 4 and 8 give 2 and 6, written with six places as \000026. In the short byte run, count 3
  // meets only 16 + 5 bits: two bytes are taken, and the last five bits, code 1, become a space.
  const DecodeCase cases[] = {
      {"capitals and spaces without a latch", Bits({C5(2), C5(1), C5(27), C5(1), C5(14)}), true, "A Z M"},
      {"Lower latch, Upper shift of code 2: one capital, then Lower again",
       Bits({C5(28), C5(28), C5(2), C5(3), C5(4)}), true, "Abc"},
      {"a digit run ends at the end of data with fewer than 4 bits left",
       Bits({C5(30), C4(3), C4(4), C4(12), C4(13), {3, 5}}), true, "12,."},
      {"Digit latch back to Upper", Bits({C5(30), C4(11), C4(14), C5(3)}), true, "9B"},
      {"Digit Upper shift, then digits again", Bits({C5(30), C4(2), C4(15), C5(26), C4(3)}), true, "0Y1"},
      {"Mixed controls and symbols, Punct latch, Upper latch",
       Bits({C5(29), C5(2), C5(14), C5(15), C5(19), C5(20), C5(27), C5(30), C5(6), C5(2), C5(31), C5(2)}), true,
       std::string("\x01\x0d\x1b\x1f@\x7f!\r\nA", 10)},
      {"punctuation shift keeps the mode: two-byte punctuation", Bits({C5(28), C5(0), C5(3), C5(2), C5(0), C5(5)}),
       true, ". a: "},
      {"a byte shift with count 0 and extension 0 reads 31 bytes", Bits(byteRun), true, bytes31},
      {"a byte run cut short keeps its bytes; the bits too few for a byte are read in the mode",
       Bits({C5(31), C5(3), {8, 'x'}, {8, 'y'}, {5, 1}}), true, "xy "},
      {"the mode before the byte shift continues", Bits({C5(28), C5(31), C5(1), {8, 0xE9}, C5(3)}), true,
       "\xe9" "b"},
      {"a punctuation shift as the last code fails", Bits({C5(2), C5(0), {4, 9}}), false, ""},
      {"an Upper shift in the same place ends successfully", Bits({C5(28), C5(2), C5(28), {4, 9}}), true, "a"},
      {"Upper shift of code 31 ends the data", Bits({C5(28), C5(28), C5(31), C5(2)}), true, ""},
      {"Upper shift of a latch code fails", Bits({C5(28), C5(28), C5(29)}), false, ""},
      {"punctuation code 31 after a shift fails", Bits({C5(0), C5(31)}), false, ""},
      {"FLG(0) is FNC1", Bits({C5(0), C5(0), {3, 0}, C5(2)}), true, "\x1d" "A"},
      {"FLG(2) is a two-digit ECI", Bits({C5(0), C5(0), {3, 2}, C4(4), C4(8), C5(2)}), true, "\\000026A"},
      {"FLG(6) is a six-digit ECI", Bits({C5(0), C5(0), {3, 6}, C4(11), C4(11), C4(11), C4(2), C4(2), C4(3)}), true,
       "\\999001"},
      {"FLG(7) fails", Bits({C5(0), C5(0), {3, 7}, C5(2)}), false, ""},
      {"an ECI digit code outside 2..11 fails", Bits({C5(0), C5(0), {3, 1}, C4(12)}), false, ""},
      {"an ECI cut short fails", Bits({C5(0), C5(0), {3, 2}, C4(4)}), false, ""},
      {"a flag in the Punct set", Bits({C5(29), C5(30), C5(0), {3, 0}, C5(6)}), true, "\x1d!"},
  };
  for (const DecodeCase& c : cases) {
    CBinaryArray bits(c.bits);
    CRawBytes value(3832);
    EXPECT_EQ(CAztecDataDecoder::DecodeBinaryArray(bits, value), c.ok) << c.name;
    if (c.ok) {
      // Building the string from pointer and length makes the length part of the check and needs
      // no terminator after the data.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.m_pucData), value.m_uiLength), c.value) << c.name;
    }
  }
}

// Digit and two-byte punctuation codes expand: a stream of 4,000 digits does not fit.
TEST(AzData, ValueBeyondTheRecordThrowsBufferFull) {
  std::vector<std::pair<int, unsigned>> codes = {C5(30)};
  // The codes cycle through 2 to 11, the digits 0 to 9. The input is only 5 + 16,000 bits, about
  // 2,001 bytes, so it is the expanded output that exceeds 3,832.
  for (int i = 0; i < 4000; ++i) codes.push_back(C4(2 + i % 10));
  CBinaryArray bits(Bits(codes));
  CRawBytes value(3832);
  try {
    CAztecDataDecoder::DecodeBinaryArray(bits, value);
    FAIL() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 16);
  }
}

// Data codewords 1 and 2^s - 2 carry s - 1 bits (a stuffed bit removed); others all s bits.
TEST(AzData, UnstuffingAndConfidence) {
  const rstest::Arith gf64 = rstest::Arith::Binary(64, 67);
  // 1 and 62 are the two stuffed patterns, 000001 and 111110. 0, 5 and 63 must come through whole,
  // which gives 5 + 5 + 18 = 28 bits.
  const std::vector<uint32_t> data = {1, 62, 0, 5, 63};
  // Five data codewords and six check codewords make the 11 passed to GetCorrectedDataBits below.
  const std::vector<uint32_t> codeword = gf64.Encode(data, 6, 1);
  std::string stream = "101";  // leading bits that belong to no codeword
  for (uint32_t w : codeword) stream += Bits({{6, w}});
  for (const int errors : {0, 3}) {
    std::string damaged = stream;
    // XOR with 1 swaps the characters '0' and '1'. The indexes are 11, 23 and 35; codewords 1 and
    // 3 are data, so the expected bits appear only if correction really ran.
    for (int e = 0; e < errors; ++e) damaged[3 + 6 * (2 * e + 1) + 2] ^= 1;  // codewords 1, 3, 5
    CBinaryArray bits(damaged);
    // The starting value lies outside the valid range, so a confidence that was never written is
    // noticed.
    float confidence = -1.0f;
    const CBinaryArray out = tnbc::CAztecDecoder::GetCorrectedDataBits(bits, 3, 11, 5, 6, confidence);
    EXPECT_EQ(std::string(out.m_pcBits, out.m_uiBitCount), "00000" "11111" "000000" "000101" "111111") << errors;
    // Three errors leave 8 of 11 codewords untouched, about 72.7.
    EXPECT_FLOAT_EQ(confidence, (11.0f - errors) * 100.0f / 11.0f);
  }
  // Four errors exceed three check pairs: no bits, confidence 0.
  std::string broken = stream;
  // This hits codewords 0, 2, 4 and 6, one bit in each, because the limit counts codewords and not
  // bits.
  for (int e = 0; e < 4; ++e) broken[3 + 6 * (2 * e) + 1] ^= 1;
  CBinaryArray bits(broken);
  float confidence = -1.0f;
  EXPECT_EQ(tnbc::CAztecDecoder::GetCorrectedDataBits(bits, 3, 11, 5, 6, confidence).m_uiBitCount, 0u);
  EXPECT_EQ(confidence, 0.0f);
}

// A compact symbol with two layers holds 40 codewords of 6 bits and no leading bits; with
// three of them damaged it is read with confidence 37 x 100 / 40 = 92.5, stored as 93.
TEST(AzData, ThreeCorrectedOfFortyGiveConfidence93) {
  const int scale = 3, margin = 8;
  tntest::Dib dib = aztest::ZintSymbol("--vers=2 --secure=4 --scale=1.5 -d 'CONF'", margin);
  // Size index 3 is the compact symbol with two layers, matching --vers=2.
  tnbc::CAztecPlacementMatrix placement(3);
  placement.FillInMatrix();
  ASSERT_EQ(tnbc::CAztecBarcodeSpecs::DataLayerBits(3), 40u * 6u);
  for (const int codeword : {4, 17, 33}) {
    // Codeword 4 gives bit 27, the third bit of its six; the extra 1 is there because the table
    // numbers bits from 1.
    const int bit = codeword * 6 + 2 + 1;  // 1-based bit of the placement table
    bool flipped = false;
    for (uint32_t row = 0; row < placement.m_uiMatrixSize && !flipped; ++row)
      for (uint32_t column = 0; column < placement.m_uiMatrixSize && !flipped; ++column)
        if (placement.At(column, row) == bit) {
          const int x = margin + static_cast<int>(column) * scale, y = margin + static_cast<int>(row) * scale;
          // The colour is sampled at the middle pixel of the 3 by 3 module, then the whole module
          // is painted the opposite way.
          dib.Fill(x, y, scale, scale, !dib.IsBlack(x + 1, y + 1));
          flipped = true;
        }
    // A bit not found would leave fewer than three errors and make the confidence check below
    // meaningless.
    ASSERT_TRUE(flipped);
  }
  const aztest::Scan scan = aztest::ScanOnce(dib);
  ASSERT_EQ(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].value, "CONF");
  EXPECT_EQ(scan.results[0].confidence, 93);
}

// The size tables against the formulas of the symbol layout.
TEST(AzData, SizeTables) {
  using tnbc::CAztecBarcodeSpecs;
  for (uint32_t index = 1; index <= 36; ++index) {
    // Up to index 8 the two kinds alternate: odd is compact, even is full range, each with 1 to 4
    // layers. From 9 on all are full range, so 9 has 5 layers and 36 has 32.
    const bool compact = index <= 8 && index % 2 == 1;
    const uint32_t layers = index <= 8 ? (index + 1) / 2 : index - 4;
    EXPECT_EQ(CAztecBarcodeSpecs::IsCompact(index), compact) << index;
    EXPECT_EQ(CAztecBarcodeSpecs::c_xuiLayersCount[index - 1], layers) << index;
    EXPECT_EQ(CAztecBarcodeSpecs::SizeIndexOf(compact, layers), index);
    const uint32_t bits = CAztecBarcodeSpecs::c_xuiCodewordsSize[index - 1];
    EXPECT_EQ(bits, layers <= 2 ? 6u : layers <= 8 ? 8u : layers <= 22 ? 10u : 12u) << index;
    // The division drops bits that do not fill a codeword; for index 3 it is 240 / 6 = 40 with
    // none left over.
    EXPECT_EQ(CAztecBarcodeSpecs::c_xuiCodewordsCount[index - 1], CAztecBarcodeSpecs::DataLayerBits(index) / bits);
    // Every data bit has exactly one module, and the modules of the layers are all used.
    tnbc::CAztecPlacementMatrix placement(index);
    placement.FillInMatrix();
    const uint32_t m = placement.m_uiMatrixSize;
    EXPECT_EQ(m, CAztecBarcodeSpecs::c_xuiMatrixSizes[index - 1]);
    // Bits are numbered from 1, so slot 0 stays unused.
    std::vector<int> seen(CAztecBarcodeSpecs::DataLayerBits(index) + 1, 0);
    for (uint32_t y = 0; y < m; ++y)
      for (uint32_t x = 0; x < m; ++x) {
        const int32_t k = placement.At(x, y);
        ASSERT_NE(k, 0) << index << " module " << x << "," << y << " unassigned";
        // Negative entries are modules that carry no data bit and are not counted.
        if (k > 0) ++seen[k];
      }
    // A count of 0 means a lost bit and 2 means two modules sharing one.
    for (size_t k = 1; k < seen.size(); ++k) ASSERT_EQ(seen[k], 1) << index << " bit " << k;
  }
  // Fixed figures for the largest symbol, independent of the formulas and of the placement class.
  EXPECT_EQ(tnbc::CAztecBarcodeSpecs::c_xuiMatrixSizes[35], 151u);
  EXPECT_EQ(tnbc::CAztecBarcodeSpecs::c_xuiCodewordsCount[35], 1664u);
}

}  // namespace
