// The decoder framework (hashing, conversion cost, best pattern, raw-route bound, check
// rules), the symbologies zint cannot make (Inverted 2 of 5, BCD Matrix) built from their
// published patterns, the edge cases of each decoder and the decoder holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/decoders/CBarcodeDecoders.h"
#include "decoder_test_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Widths = std::vector<unsigned>;

void Append(Widths& w, const unsigned* part, unsigned count) {
  w.insert(w.end(), part, part + count);
}

// 2 of 5 digit patterns as the published narrow (1) / wide (2) widths.
const unsigned kTwoOfFive[10][5] = {
    {1, 1, 2, 2, 1}, {2, 1, 1, 1, 2}, {1, 2, 1, 1, 2}, {2, 2, 1, 1, 1}, {1, 1, 2, 1, 2},
    {2, 1, 2, 1, 1}, {1, 2, 2, 1, 1}, {1, 1, 1, 2, 2}, {2, 1, 1, 2, 1}, {1, 2, 1, 2, 1}};

// One 2 of 5 digit as ten runs whose even runs carry the pattern, the others narrow.
void AppendTenRunDigit(Widths& w, int digit) {
  // Digit 3 (2,2,1,1,1) becomes 2,1,2,1,1,1,1,1,1,1.
  for (int k = 0; k < 5; ++k) {
    w.push_back(kTwoOfFive[digit][k]);
    w.push_back(1);
  }
}

// Start and gap take 6 runs, each digit 10 and the stop 5, so n digits give 10n + 11 runs: 21 for
// one digit, 61 for five. Characters must be '0' to '9', since they index the pattern table.
Widths Industrial(const std::string& digits) {
  Widths w = {2, 1, 2, 1, 1, 1};  // start, gap
  for (char c : digits) AppendTenRunDigit(w, c - '0');
  Append(w, CIndustrial2Of5Decoder::c_xuiStopPattern, 5);
  return w;
}

// The counts are 7 for the start, 10 per digit and 6 for the stop, so one digit gives 23 runs and
// five give 63, two more than the Industrial form.
Widths Inverted(const std::string& digits) {
  Widths w(CInverted2Of5Decoder::c_xuiStartPattern, CInverted2Of5Decoder::c_xuiStartPattern + 7);
  for (char c : digits) AppendTenRunDigit(w, c - '0');  // group starts with a space
  Append(w, CInverted2Of5Decoder::c_xuiStopPattern, 6);
  return w;
}

// Published BCD Matrix widths of bar, space, bar, space.
const unsigned kBcd[10][4] = {{1, 1, 2, 2}, {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {1, 1, 2, 1},
                              {2, 1, 2, 1}, {1, 2, 2, 1}, {1, 1, 1, 2}, {2, 1, 1, 2}, {1, 2, 1, 2}};

// Each digit adds four runs to the 11 of start, gap and stop, so one digit gives 15 runs, the
// smallest count the decoder accepts.
Widths Bcd(const std::string& digits) {
  Widths w = {1, 1, 2, 2, 1, 1};  // start, gap
  for (char c : digits) Append(w, kBcd[c - '0'], 4);
  const unsigned stop[5] = {1, 1, 2, 2, 1};
  Append(w, stop, 5);
  return w;
}

// The text is held as a std::string so that it outlives the local CResult it was read from.
struct Decoded {
  int status;
  std::string text;
};

// Calls the entry point directly, without the run count and fixed pattern tests; cases that care
// about those assert them separately. A preset text shows afterwards whether a failed decode left
// the result alone, replaced it or emptied it.
Decoded RunEntry(DecodeEntryPoint entry, const Widths& widths, const char* preset = nullptr) {
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(widths, runs);
  CResult result;
  if (preset != nullptr) result.SetText(preset, std::string(preset).size());
  unsigned short flags = 0;
  const int status = entry(runs, result, flags);
  return {status, result.GetText()};
}

// The counterpart of RunEntry for pixel runs: no normalizing step comes first, so the decoder has
// to judge the proportions itself.
Decoded RunRaw(const CRunsDecoder& decoder, const std::vector<unsigned short>& runs,
               const char* preset = nullptr) {
  CResult result;
  if (preset != nullptr) result.SetText(preset, std::string(preset).size());
  unsigned short flags = 0;
  const int status =
      decoder.DecodeRuns(runs.data(), static_cast<unsigned>(runs.size()), result, &flags);
  return {status, result.GetText()};
}

// The tables are checked against independently written patterns, so a wrong entry in either shows
// up. Sums catch misprints in tables that have no second copy here.
TEST(LinearDecoderFramework, TablesAgreeWithTheirPatterns) {
  EXPECT_EQ(CFormatDecoder::GetHashCodeForPattern("", 0), 0u);
  // The hash reads the digits as a base 4 number: 1 x 16 + 2 x 4 + 3 = 27.
  EXPECT_EQ(CFormatDecoder::GetHashCodeForPattern("123", 3), 27u);
  for (int i = 0; i < 10; ++i) {
    char five[6] = {};
    char ten[10];
    unsigned sum5 = 0, sum10 = 0;
    for (int k = 0; k < 5; ++k) {
      five[k] = static_cast<char>('0' + kTwoOfFive[i][k] - 1);
      EXPECT_EQ(TwoOfFiveTables::c_xxuiPatterns5[i][k], kTwoOfFive[i][k]);
      sum5 += TwoOfFiveTables::c_xxuiPatterns5[i][k];
    }
    for (int k = 0; k < 10; ++k) {
      ten[k] = static_cast<char>('0' + TwoOfFiveTables::c_xxuiPatterns10[i][k] - 1);
      sum10 += TwoOfFiveTables::c_xxuiPatterns10[i][k];
    }
    // Three narrow and two wide elements make 3 + 4 = 7; the ten-run form adds five narrow runs,
    // hence 12.
    EXPECT_EQ(sum5, 7u);
    EXPECT_EQ(sum10, 12u);
    EXPECT_EQ(TwoOfFiveTables::c_uiHashCodes5[i], CFormatDecoder::GetHashCodeForPattern(five, 5));
    EXPECT_EQ(TwoOfFiveTables::c_uiHashCodes10[i], CFormatDecoder::GetHashCodeForPattern(ten, 10));
    // The narrow gap takes the place of the terminating zero, which is fine because the hash is
    // given its length. A final digit 0 multiplies a base 4 number by 4: digit 0 is "00110" = 20,
    // with the gap 80.
    five[5] = '0';
    EXPECT_EQ(TwoOfFiveTables::c_uiHashCodesGap[i], CFormatDecoder::GetHashCodeForPattern(five, 6));
    EXPECT_EQ(TwoOfFiveTables::c_uiHashCodesGap[i], 4 * TwoOfFiveTables::c_uiHashCodes5[i]);

    char bcd[4];
    // The digit 0 (1,1,2,2) becomes "0011", whose hash is 4 + 1 = 5.
    for (int k = 0; k < 4; ++k) bcd[k] = static_cast<char>('0' + kBcd[i][k] - 1);
    EXPECT_EQ(CBcdMatrixDecoder::c_uiHashCodes[i], CFormatDecoder::GetHashCodeForPattern(bcd, 4));
  }

  const CCodabarDecoder codabar;
  for (unsigned i = 0; i < 20; ++i) {
    unsigned sum = 0;
    for (unsigned k = 0; k < 7; ++k) sum += codabar.GetPattern(i)[k];
    // With widths of 1 and 2 over seven elements, a sum of 9 means two wide elements and 10 means
    // three; the first twelve patterns are of the former kind.
    EXPECT_EQ(sum, i < 12 ? 9u : 10u) << i;
  }
  const CCode93Decoder code93;
  for (unsigned i = 0; i < 47; ++i) {
    unsigned sum = 0;
    for (unsigned k = 0; k < 6; ++k) sum += code93.GetPattern(i)[k];
    // A Code 93 character spans nine modules in six elements.
    EXPECT_EQ(sum, 9u) << i;
  }
  const CCode39Decoder code39;
  // 99 is no valid index, so it shows whether a failed lookup wrote to the output. The start
  // character is not among the 43 data characters, which makes it a sure miss.
  unsigned index = 99;
  EXPECT_FALSE(code39.GetIndexFromHashCode(
      CFormatDecoder::GetHashCodeForPattern(CCode39Decoder::c_xucStartPattern, 9), index));
  EXPECT_EQ(index, 99u);  // unchanged when nothing matches
  for (unsigned i = 0; i < 43; ++i) {
    unsigned wide = 0;
    for (unsigned k = 0; k < 9; ++k) wide += code39.GetPattern(i)[k] == 2;
    EXPECT_EQ(wide, 3u) << i;
  }
}

// The cost scales the pattern to the total of the runs, adds up the absolute differences and
// divides by that total. It therefore measures shape and does not depend on the pixel size.
TEST(LinearDecoderFramework, ConversionCostAndBestPattern) {
  const unsigned widths[5] = {1, 1, 2, 2, 1};
  const unsigned short proportional[5] = {3, 3, 6, 6, 3};
  // The total 21 over 7 modules gives 3 pixels per module, and every run fits exactly.
  EXPECT_EQ(CFormatDecoder::GetConversionToPatternCost(proportional, widths, 5), 0.0);
  const unsigned short off[5] = {2, 3, 3, 4, 2};  // R = 14, expected 2,2,4,4,2
  // The second and third runs are each one pixel off, which makes 2 out of 14.
  EXPECT_DOUBLE_EQ(CFormatDecoder::GetConversionToPatternCost(off, widths, 5), 2.0 / 14.0);
  // No elements means zero divided by zero. The result is NaN and not 0, so an empty comparison
  // can't pass for a perfect match.
  EXPECT_TRUE(std::isnan(CFormatDecoder::GetConversionToPatternCost(off, widths, 0)));

  const CMatrix2Of5Decoder matrix;
  unsigned index = 77;
  double cost = -1.0;
  // (2,3,3,4,2) lies 2/14 from digit 0 (1,1,2,2,1) and from digit 9 (1,2,1,2,1): a tie.
  EXPECT_FALSE(matrix.ConvertToBestPattern(off, 5, index, cost));
  // A tie must leave the caller's index as it was.
  EXPECT_EQ(index, 77u);
  // The total 28 over 7 modules gives 4 pixels per module, exactly digit 9 (1,2,1,2,1).
  const unsigned short nine[5] = {4, 8, 4, 8, 4};
  ASSERT_TRUE(matrix.ConvertToBestPattern(nine, 5, index, cost));
  EXPECT_EQ(index, 9u);
  EXPECT_EQ(cost, 0.0);

  // A symbol whose character ties empties the text and answers 5013.
  std::vector<unsigned short> runs = {20, 10, 10, 10, 10, 10};
  // Scaling by 5 keeps the cost at 2/14 and brings the character to the 10 pixel module of the
  // start and stop around it, so the tie alone can cause the refusal.
  for (unsigned short r : off) runs.push_back(static_cast<unsigned short>(5 * r));
  runs.insert(runs.end(), {10, 20, 10, 10, 10, 10});
  const Decoded tie = RunRaw(matrix, runs, "keep");
  EXPECT_EQ(tie.status, 5013);
  EXPECT_EQ(tie.text, "");

  // Zero-width runs give NaN costs, which every bound rejects.
  const std::vector<unsigned short> zeros(17, 0);
  // 17 is the run count of a one-digit symbol, so the count is not what gets these runs refused.
  EXPECT_FALSE(matrix.HasCorrectFixedPatterns(zeros.data(), 17));
  EXPECT_EQ(RunRaw(matrix, zeros, "keep").status, 5013);
}

TEST(LinearDecoderFramework, RawRouteAverageBoundIsStrict) {
  // Matrix 2 of 5 "0" with start, character and stop skewed by d pixels: accepted exactly
  // while the average cost per element is below 0.15.
  const CMatrix2Of5Decoder matrix;
  const unsigned start[5] = {2, 1, 1, 1, 1};
  bool sawAccepted = false, sawRejected = false;
  // Start and stop cost 2d/120 each and the character 2d/140, which averages d/63. So d = 9 gives
  // about 0.143 and passes, while d = 10 gives about 0.159 and fails.
  for (int d = 0; d <= 14; ++d) {
    std::vector<unsigned short> s = {40, 20, 20, 20, static_cast<unsigned short>(20 - d)};
    // What the first bar gains the last one loses, so the total stays 120 and the module stays 20
    // pixels.
    s[0] = static_cast<unsigned short>(40 + d);
    std::vector<unsigned short> c = {static_cast<unsigned short>(20 + d), 20, 40, 40,
                                     static_cast<unsigned short>(20 - d)};
    std::vector<unsigned short> runs = s;
    runs.push_back(20);
    runs.insert(runs.end(), c.begin(), c.end());
    runs.push_back(20);
    runs.insert(runs.end(), s.begin(), s.end());
    // The start cost counts twice because the stop consists of the same runs and is measured
    // against the same widths.
    const double average = (2 * CFormatDecoder::GetConversionToPatternCost(s.data(), start, 5) +
                            CFormatDecoder::GetConversionToPatternCost(
                                c.data(), TwoOfFiveTables::c_xxuiPatterns5[0], 5)) /
                           3.0;
    const Decoded r = RunRaw(matrix, runs);
    if (average < 0.15) {
      sawAccepted = true;
      EXPECT_EQ(r.status, 0) << d;  // a lone 0 is its own check digit
      EXPECT_EQ(r.text, "0") << d;
    } else {
      sawRejected = true;
      EXPECT_EQ(r.status, 5013) << d;
    }
  }
  // Both flags must be set, otherwise the loop would have tested one side of the bound and proved
  // nothing about the other.
  EXPECT_TRUE(sawAccepted);
  EXPECT_TRUE(sawRejected);

  // Exactly at the bound: a start costing 54/120 = 0.45 (character and stop exact) gives
  // the average 0.15, which is rejected; 52/120 passes.
  for (const int deviation : {54, 52}) {
    const unsigned short moved = static_cast<unsigned short>(deviation / 2);
    std::vector<unsigned short> runs = {static_cast<unsigned short>(40 + moved), 20, 20, 20, 20};
    // The pixels added to the first bar are taken from runs 1 to 4 in turn, which keeps the total
    // at 120. For 54 the start becomes 67,13,13,13,14: 27 too many in the bar and 27 too few in
    // the rest.
    for (unsigned short taken = 0, k = 1; taken < moved; ++taken, k = k % 4 + 1) --runs[k];
    runs.push_back(20);
    runs.insert(runs.end(), {20, 20, 40, 40, 20, 20, 40, 20, 20, 20, 20});
    ASSERT_DOUBLE_EQ(CFormatDecoder::GetConversionToPatternCost(runs.data(), start, 5),
                     deviation / 120.0);
    // With two exact parts the average is a third of the start cost: 54/120 gives 0.15 and 52/120
    // about 0.144.
    EXPECT_EQ(RunRaw(matrix, runs).status, deviation == 54 ? 5013 : 0) << deviation;
  }
}

// The rule depends on the type. Some types have their last digit checked with weights 3 and 1 from
// the right, some follow the verified flag, and some are refused here either way.
TEST(LinearDecoderFramework, CheckRules) {
  struct Case {
    bool verified;
    int type;
    const char* text;
    bool expected;
  };
  // "12348" passes because 4 x 3 + 3 + 2 x 3 + 1 = 22 needs 8 to reach 30. Codabar, Datalogic2Of5
  // and type 0 are refused although the flag is set and the text ends in a matching digit. From
  // Code39 on the expected answer equals the flag, whatever the text.
  const Case cases[] = {
      {false, Industrial2Of5, "96385074", true},  // ends in its EAN-8 check digit
      {false, Industrial2Of5, "96385075", false},
      {false, Inverted2Of5, "12348", true},
      {false, Interleaved2Of5, "1236", true},
      {false, Iata2Of5, "1234565", true},
      {false, Matrix2Of5, "1234", false},
      {false, BcdMatrix, "0", true},
      {false, BcdMatrix, "5", false},
      {true, Codabar, "0", false},
      {true, Datalogic2Of5, "12348", false},
      {true, 0, "0", false},
      {true, Code39, "ABC", true},
      {false, Code39, "ABC", false},
      {true, Code128, "x", true},
      {false, Code93, "x", false},
      {true, Ean13, "1", true},
      {true, Upca, "1", true},
      {true, Ean8, "1", true},
      {true, Upce, "1", true},
      {true, Add5, "1", true},
      {false, Add2, "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CFormatDecoder::HasCorrectChecksum(c.verified, c.type, c.text,
                                                 static_cast<unsigned>(std::string(c.text).size())),
              c.expected)
        << c.type << " " << c.text;
  }
}

// A count passes when it lies within the decoder's limits and on its step. Industrial takes 10n +
// 11: 11 is on the step but holds no digit, 21 and 1011 are the ends, 1021 is one step too far and
// 22 is off the step.
TEST(LinearDecoderFramework, RunCountWindows) {
  struct Case {
    // The case refers to a decoder without owning it, so the decoders are declared before the
    // table and outlive it.
    const CFormatDecoder& decoder;
    unsigned count;
    bool passes;
  };
  const CIndustrial2Of5Decoder industrial;
  const CInverted2Of5Decoder inverted;
  const CInterleaved2Of5Decoder interleaved;
  const CIata2Of5Decoder iata;
  const CMatrix2Of5Decoder matrix;
  const CDatalogicDecoder datalogic;
  const CBcdMatrixDecoder bcd;
  const CCode39Decoder code39;
  const CCodabarDecoder codabar;
  const CCode93Decoder code93;
  const Case cases[] = {
      {industrial, 21, true},    {industrial, 11, false},  {industrial, 1011, true},
      {industrial, 1021, false}, {industrial, 22, false},  {inverted, 23, true},
      {inverted, 13, false},     {inverted, 1013, true},   {inverted, 1023, false},
      {interleaved, 17, true},   {interleaved, 507, true}, {interleaved, 517, false},
      {interleaved, 18, false},  {iata, 17, true},         {iata, 1007, true},
      {iata, 1017, false},       {matrix, 17, true},       {matrix, 611, true},
      {matrix, 617, false},      {matrix, 18, false},      {datalogic, 31, true},
      {datalogic, 25, false},    {datalogic, 607, true},   {datalogic, 613, false},
      {bcd, 15, true},           {bcd, 11, false},         {bcd, 411, true},
      {bcd, 415, false},         {bcd, 16, false},         {code39, 29, true},
      {code39, 30, false},       {code39, 1019, true},     {code39, 1029, false},
      {codabar, 23, true},       {codabar, 815, true},     {codabar, 823, false},
      {codabar, 24, false},      {code93, 31, true},       {code93, 25, false},
      {code93, 613, true},       {code93, 619, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.decoder.PassesRunCountTest(c.count), c.passes) << c.count;
  }
}

TEST(LinearTwoOfFive, IndustrialSingleDigitsAndMisses) {
  // A single digit has nothing in front of it to sum, so its check digit would be 0. The digits 1
  // to 9 answer 5014, yet their text is still delivered.
  for (int digit = 0; digit <= 9; ++digit) {
    const Decoded d = RunEntry(BAR_DecodeIndustrial2of5, Industrial(std::to_string(digit)));
    EXPECT_EQ(d.status, digit == 0 ? 0 : 5014) << digit;
    EXPECT_EQ(d.text, std::to_string(digit));
  }
  // A group of ten narrow runs is no character: 5013 and the result keeps its text.
  Widths w = {2, 1, 2, 1, 1, 1};
  // Ten runs keep the total at 21, so the count is valid and the refusal comes from the group
  // itself.
  w.insert(w.end(), 10, 1);
  Append(w, CIndustrial2Of5Decoder::c_xuiStopPattern, 5);
  const Decoded miss = RunEntry(BAR_DecodeIndustrial2of5, w, "keep");
  EXPECT_EQ(miss.status, 5013);
  EXPECT_EQ(miss.text, "keep");
}

// Each symbol goes through both routes, normalized digits and jittered pixels, which must agree on
// status and text.
TEST(LinearTwoOfFive, InvertedFromPublishedPatterns) {
  const CInverted2Of5Decoder decoder;
  struct Case {
    const char* digits;
    int status;
  };
  // 5014 marks a well-read symbol whose last digit doesn't fit: "123" calls for 6 and not 4, and
  // "987654321" for 5 and not 0.
  for (const Case& c :
       {Case{"12348", 0}, Case{"1234", 5014}, Case{"0", 0}, Case{"9876543210", 5014}}) {
    const Widths w = Inverted(c.digits);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    EXPECT_TRUE(decoder.PassesRunCountTest(runs.count));
    EXPECT_TRUE(decoder.HasFixedPatterns(runs));
    const Decoded d = RunEntry(BAR_DecodeInverted2Of5, w);
    EXPECT_EQ(d.status, c.status) << c.digits;
    EXPECT_EQ(d.text, c.digits);
    for (unsigned seed = 1; seed <= 6; ++seed) {
      // Six pixels per module with jitter 1 give 5 to 7 pixels for narrow and 11 to 13 for wide
      // runs, so the two classes stay apart.
      const auto pixels = lineartest::ToPixelRuns(w, 6, 1, seed);
      EXPECT_TRUE(
          decoder.HasCorrectFixedPatterns(pixels.data(), static_cast<unsigned>(pixels.size())));
      const Decoded r = RunRaw(decoder, pixels);
      EXPECT_EQ(r.status, c.status) << c.digits << " seed " << seed;
      EXPECT_EQ(r.text, c.digits);
    }
  }
  // Industrial runs are not an Inverted symbol (and the other way round).
  CNormalizedRuns industrial;
  lineartest::ToNormalizedRuns(Industrial("12348"), industrial);
  // Refusal by either test is enough. Here the count already differs: 61 runs don't fit 10n + 13.
  EXPECT_FALSE(decoder.PassesRunCountTest(industrial.count) &&
               decoder.HasFixedPatterns(industrial));
}

TEST(LinearTwoOfFive, InterleavedPairsIataAndDatalogic) {
  // 17 runs: one pair, the first digit in the bars (3), the second in the spaces (8).
  Widths w = {1, 1, 1, 1};
  // Bars and spaces alternate, so both digits share ten runs, and 4 + 10 + 3 makes the 17 runs
  // asserted below.
  for (int k = 0; k < 5; ++k) {
    w.push_back(kTwoOfFive[3][k]);
    w.push_back(kTwoOfFive[8][k]);
  }
  w.insert(w.end(), {2, 1, 1});
  ASSERT_EQ(w.size(), 17u);
  const Decoded pair = RunEntry(BAR_DecodeInter2Of5, w);
  EXPECT_EQ(pair.text, "38");
  // The 3 alone calls for the check digit 1, so the 8 gives 5014 while the pair is still read.
  EXPECT_EQ(pair.status, 5014);

  // IATA: Industrial characters between the short start and stop.
  auto iata = [](const std::string& digits) {
    Widths v = {1, 1, 1, 1};
    for (char c : digits) AppendTenRunDigit(v, c - '0');
    v.insert(v.end(), {2, 1, 1});
    return v;
  };
  Decoded d = RunEntry(BAR_DecodeIATA2Of5, iata("123456"), "keep");
  // Six digits answer 5013, whereas seven digits with a wrong check digit answer 5014, so the two
  // codes tell different refusals apart.
  EXPECT_EQ(d.status, 5013);
  EXPECT_EQ(d.text, "123456");  // the text is set all the same
  EXPECT_EQ(RunEntry(BAR_DecodeIATA2Of5, iata("1234567")).status, 5014);
  EXPECT_EQ(RunEntry(BAR_DecodeIATA2Of5, iata("1234565")).status, 0);

  // Datalogic: the gap after each character belongs to its group and must be narrow.
  auto datalogic = [](const std::string& digits, unsigned gap) {
    Widths v = {1, 1, 1, 1};
    for (char c : digits) {
      Append(v, kTwoOfFive[c - '0'], 5);
      v.push_back(gap);
    }
    v.insert(v.end(), {2, 1, 1});
    return v;
  };
  d = RunEntry(BAR_DecodeDatalogic2Of5, datalogic("1234", 1));
  // The check digit for "123" would be 6, yet this succeeds: the Datalogic entry point does not
  // hold the last digit to that rule.
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.text, "1234");
  // A wide gap makes the six-digit hash end in 1, while the gap table holds multiples of 4, so no
  // character matches and the text stays.
  d = RunEntry(BAR_DecodeDatalogic2Of5, datalogic("1234", 2), "keep");
  EXPECT_EQ(d.status, 5013);
  EXPECT_EQ(d.text, "keep");
}

TEST(LinearBcdMatrix, FromPublishedPatterns) {
  const CBcdMatrixDecoder decoder;
  for (int digit = 0; digit <= 9; ++digit) {
    const Widths w = Bcd(std::to_string(digit));
    ASSERT_EQ(w.size(), 15u);
    const Decoded d = RunEntry(BAR_DecodeBCDMatrix, w);
    EXPECT_EQ(d.status, digit == 0 ? 0 : 5014);
    EXPECT_EQ(d.text, std::to_string(digit));
  }
  // "12348" ends in its check digit. "012345678" sums to 76 and calls for 4, so the final 9 gives
  // 5014.
  for (const char* digits : {"12348", "0123456789"}) {
    const Widths w = Bcd(digits);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    EXPECT_TRUE(decoder.PassesRunCountTest(runs.count));
    EXPECT_TRUE(decoder.HasFixedPatterns(runs));
    // The comparison goes through std::string because comparing two char pointers would compare
    // addresses.
    const int status = std::string(digits) == "12348" ? 0 : 5014;
    EXPECT_EQ(RunEntry(BAR_DecodeBCDMatrix, w).status, status);
    for (unsigned seed = 1; seed <= 6; ++seed) {
      const auto pixels = lineartest::ToPixelRuns(w, 6, 1, seed);
      EXPECT_TRUE(
          decoder.HasCorrectFixedPatterns(pixels.data(), static_cast<unsigned>(pixels.size())));
      const Decoded r = RunRaw(decoder, pixels);
      EXPECT_EQ(r.status, status) << digits << " seed " << seed;
      EXPECT_EQ(r.text, digits);
    }
  }
}

TEST(LinearCode39AndCodabar, FixedPatternRules) {
  const CCode39Decoder code39;
  // 29 runs exactly proportional to "*" at both ends pass with cost 0; 30 runs never.
  std::vector<unsigned short> runs(29, 3);
  // Start and stop take runs 0 to 8 and 20 to 28, with one character and two gaps between. That
  // middle part stays all narrow, since the fixed pattern test is about the ends.
  for (unsigned k = 0; k < 9; ++k) {
    runs[k] = static_cast<unsigned short>(3 * CCode39Decoder::c_xuiStartPattern[k]);
    runs[20 + k] = runs[k];
  }
  EXPECT_TRUE(code39.HasCorrectFixedPatterns(runs.data(), 29));
  runs.push_back(3);
  EXPECT_FALSE(code39.HasCorrectFixedPatterns(runs.data(), 30));

  // Start cost 42/120 = 0.35 exactly (stop exact): not below the bound; 40/120 is.
  std::vector<unsigned short> bound(29, 10);
  // The total is 120 over 12 modules, so narrow is 10 and wide 20. The differences are 21, 10 and
  // 11, which makes 42; the row below has 20, 10 and 10.
  const unsigned short atBound[9] = {10, 41, 10, 10, 10, 10, 9, 10, 10};
  const unsigned short below[9] = {10, 40, 10, 10, 10, 10, 10, 10, 10};
  for (unsigned k = 0; k < 9; ++k)
    bound[20 + k] = static_cast<unsigned short>(10 * CCode39Decoder::c_xuiStopPattern[k]);
  std::copy(atBound, atBound + 9, bound.begin());
  EXPECT_FALSE(code39.HasCorrectFixedPatterns(bound.data(), 29));
  std::copy(below, below + 9, bound.begin());
  EXPECT_TRUE(code39.HasCorrectFixedPatterns(bound.data(), 29));

  const CCodabarDecoder codabar;
  // Start A, data 1, stop B; then the same with a digit in place of the start.
  auto symbol = [&codabar](unsigned first, unsigned data, unsigned last) {
    // Three patterns of seven runs with a narrow gap after each make 24. The last gap is dropped
    // again because a symbol ends in a bar, leaving 23.
    Widths w;
    for (unsigned i : {first, data, last}) {
      Append(w, codabar.GetPattern(i), 7);
      w.push_back(1);
    }
    w.pop_back();
    return w;
  };
  Decoded d = RunEntry(BAR_DecodeCodabar, symbol(16, 1, 17));
  EXPECT_EQ(d.status, 0);
  // The start and stop characters are not part of the delivered text.
  EXPECT_EQ(d.text, "1");
  for (const Widths& w : {symbol(16, 1, 17), symbol(3, 1, 17), symbol(16, 1, 9)}) {
    CNormalizedRuns runs2;
    lineartest::ToNormalizedRuns(w, runs2);
    // Of the three symbols the first alone has letters at both ends; the others put a digit at the
    // start or at the stop.
    const bool ok = w == symbol(16, 1, 17);
    EXPECT_EQ(codabar.HasFixedPatterns(runs2), ok);
    // Without jitter every run is exact, so a refusal can come from which character it is and not
    // from its cost.
    const auto pixels = lineartest::ToPixelRuns(w, 5, 0, 1);
    EXPECT_EQ(codabar.HasCorrectFixedPatterns(pixels.data(), static_cast<unsigned>(pixels.size())),
              ok);
    const Decoded r = RunRaw(codabar, pixels, "keep");
    EXPECT_EQ(r.status, ok ? 0 : 5013);
    EXPECT_EQ(r.text, ok ? "1" : "");  // a start or stop other than A to D empties the text
  }
}

// The holder's tables are indexed by entry number, so their order matters: the type, function,
// decoder object and limits at one index must belong together.
TEST(LinearDecoderHolder, EntriesTypesAndObjects) {
  const int32_t types[19] = {32,      4096, 4096, 4096, 16384, 32768, 131072, 65536, 262144, 524288,
                             1048576, 1,    2,    4,    8,     16,    64,     128,   256};
  struct Limits {
    unsigned min, max;
    int offset;
    unsigned modulus;
  };
  // Each row gives the smallest and largest run count, then the offset that makes a valid count a
  // multiple of the modulus. In row 0, 29 + 1 = 30 is a multiple of 10. Rows with modulus 0 have
  // equal limits and so allow a single count.
  const Limits limits[19] = {{29, 1019, 1, 10},
                             {19, 613, -13, 6},
                             {19, 613, -13, 6},
                             {19, 613, -13, 6},
                             {31, 613, -1, 6},
                             {59, 59, 0, 0},
                             {43, 43, 0, 0},
                             {59, 59, 0, 0},
                             {33, 33, 0, 0},
                             {31, 31, 0, 0},
                             {13, 13, 0, 0},
                             {21, 1011, -1, 10},
                             {23, 1013, -3, 10},
                             {17, 507, -7, 10},
                             {17, 1007, -7, 10},
                             {17, 611, -11, 6},
                             {23, 815, 1, 8},
                             {15, 411, 1, 4},
                             {31, 607, -7, 6}};
  CBarcodeDecoders holder;
  for (unsigned e = 0; e < CBarcodeDecoders::kEntryCount; ++e) {
    EXPECT_EQ(CBarcodeDecoders::c_xiTypes[e], types[e]) << e;
    const CFormatDecoder* d = holder.GetDecoder(e);
    // An entry has a decoder object exactly when it has a decode function; a mismatch would leave
    // one route without the other.
    EXPECT_EQ(d != nullptr, CBarcodeDecoders::xpfnDecode[e] != nullptr) << e;
    if (d == nullptr) {
      CNormalizedRuns runs;
      CResult result;
      unsigned short flags = 0;
      // An entry without a decoder must answer the ordinary failure code, so callers can go
      // through all entries without asking first.
      EXPECT_EQ(holder.Decode(e, runs, result, flags), 5013);
      continue;
    }
    EXPECT_EQ(d->minRuns, limits[e].min) << e;
    EXPECT_EQ(d->maxRuns, limits[e].max) << e;
    EXPECT_EQ(d->runsOffset, limits[e].offset) << e;
    EXPECT_EQ(d->runsModulus, limits[e].modulus) << e;
  }
  // Valid entries run from 0 to 18. Index 19 is the first one past the end and must be refused,
  // here and in Decode below.
  EXPECT_EQ(holder.GetDecoder(19), nullptr);
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(Bcd("12348"), runs);
  CResult result;
  unsigned short flags = 9;
  // Entry 17 is the BCD Matrix decoder, which the successful read confirms.
  EXPECT_EQ(holder.Decode(17, runs, result, flags), 0);
  EXPECT_STREQ(result.GetText(), "12348");
  EXPECT_EQ(holder.Decode(19, runs, result, flags), 5013);
}

TEST(LinearDecoderHolder, RandomRunsNeverFault) {
  // Random digits through every entry point that the dispatch would call (run count and
  // fixed patterns tested first), and random pixel runs through every raw route.
  CBarcodeDecoders holder;
  // static_cast is not checked at run time, so each index listed must hold a decoder that really
  // derives from CRunsDecoder and is not null. Entries 14 and 18 are not in the list; a change in
  // the order of entries has to be carried over here.
  const CRunsDecoder* raw[] = {static_cast<const CRunsDecoder*>(holder.GetDecoder(0)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(4)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(11)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(12)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(13)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(15)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(16)),
                               static_cast<const CRunsDecoder*>(holder.GetDecoder(17))};
  // The fixed seed makes a failing round repeatable.
  tntest::Rng rng(42);
  for (int round = 0; round < 3000; ++round) {
    // Every tenth round may go up to 1100 runs, beyond the largest limit of 1019, to exercise
    // counts that are too long.
    const unsigned count = 1 + rng.below(round % 10 == 0 ? 1100 : 80);
    CNormalizedRuns runs;
    runs.Resize(count);
    // The digits range from '0' up to at most '3', that is widths 1 to 4. A span of 1 makes all
    // runs narrow.
    const unsigned span = 1 + rng.below(4);
    for (unsigned i = 0; i < count; ++i) runs.digits[i] = static_cast<char>('0' + rng.below(span));
    for (unsigned e = 0; e < CBarcodeDecoders::kEntryCount; ++e) {
      const CFormatDecoder* d = holder.GetDecoder(e);
      if (d == nullptr) continue;
      CResult result;
      unsigned short flags = 0;
      // Decode is called for every run count, including ones the decoder would not accept, so it
      // has to cope with lengths that don't fit its groups and still answer one of the three
      // codes.
      const int forced = holder.Decode(e, runs, result, flags);  // even untested
      EXPECT_TRUE(forced == 0 || forced == 5013 || forced == 5014);
      (void)d->HasFixedPatterns(runs);
    }
    std::vector<unsigned short> pixels(count);
    // Every seventh round draws 0 to 2 pixels, so runs of zero width are common and groups can add
    // up to 0, the case that gives NaN costs.
    for (auto& p : pixels) p = static_cast<unsigned short>(rng.below(round % 7 == 0 ? 3 : 30));
    for (const CRunsDecoder* d : raw) {
      CResult result;
      (void)d->HasCorrectFixedPatterns(pixels.data(), count);
      // The flags pointer is null here, unlike in RunRaw, so the raw route has to work without a
      // place to store flags.
      const int status = d->DecodeRuns(pixels.data(), count, result, nullptr);
      EXPECT_TRUE(status == 0 || status == 5013 || status == 5014);
    }
  }
}

}  // namespace
