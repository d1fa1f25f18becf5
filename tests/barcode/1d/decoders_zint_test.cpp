// Every symbology of the 2 of 5 family, Code 39, Codabar and Code 93 that zint makes: the
// module widths of zint's symbol, normalized to width classes, decode to zint's text with
// the status of the check rule; jittered pixel widths of the same symbol decode the same way
// through the raw-run route.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "barcode/1d/decoders/CBcdMatrixDecoder.h"
#include "barcode/1d/decoders/CCodabarDecoder.h"
#include "barcode/1d/decoders/CCode39Decoder.h"
#include "barcode/1d/decoders/CCode93Decoder.h"
#include "barcode/1d/decoders/TwoOfFiveDecoders.h"
#include "decoder_test_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using lineartest::MakeZintSymbol;

enum class Kind { Industrial, Iata, Interleaved, Matrix, Datalogic, Code39, Codabar, Code93 };

struct Symbology {
  DecodeEntryPoint entry;
  std::unique_ptr<CFormatDecoder> decoder;
  const CRunsDecoder* raw;  // null: no raw route
  bool moduleDigits;        // Code 93: digits are module counts
};

Symbology Make(Kind kind) {
  Symbology s{};
  auto set = [&s](DecodeEntryPoint e, CFormatDecoder* d, bool runs, bool modules) {
    s.entry = e;
    s.decoder.reset(d);
    s.raw = runs ? static_cast<const CRunsDecoder*>(d) : nullptr;
    s.moduleDigits = modules;
  };
  switch (kind) {
    case Kind::Industrial:
      set(BAR_DecodeIndustrial2of5, new CIndustrial2Of5Decoder, true, false);
      break;
    case Kind::Iata:
      set(BAR_DecodeIATA2Of5, new CIata2Of5Decoder, false, false);
      break;
    case Kind::Interleaved:
      set(BAR_DecodeInter2Of5, new CInterleaved2Of5Decoder, true, false);
      break;
    case Kind::Matrix:
      set(BAR_DecodeMatrix2Of5, new CMatrix2Of5Decoder, true, false);
      break;
    case Kind::Datalogic:
      set(BAR_DecodeDatalogic2Of5, new CDatalogicDecoder, false, false);
      break;
    case Kind::Code39:
      set(BAR_DecodeCode39, new CCode39Decoder, true, false);
      break;
    case Kind::Codabar:
      set(BAR_DecodeCodabar, new CCodabarDecoder, true, false);
      break;
    case Kind::Code93:
      set(BAR_DecodeCode93, new CCode93Decoder, true, true);
      break;
  }
  return s;
}

// zint's human-readable text as this reader gives it: Code 39 without the '*' start and
// stop, Codabar without its start and stop characters.
std::string ExpectedText(Kind kind, const std::string& hrt) {
  if (kind == Kind::Code39) {
    std::string t;
    for (char c : hrt) {
      if (c != '*') t += c;
    }
    return t;
  }
  if (kind == Kind::Codabar) return hrt.substr(1, hrt.size() - 2);
  return hrt;
}

struct Case {
  Kind kind;
  const char* args;
  const char* data;
  int status;
  const char* why;
};

const Case kCases[] = {
    {Kind::Industrial, "-b C25IND", "1234", 5014, "no check digit: 4 is not the check of 123"},
    {Kind::Industrial, "-b C25IND --vers=1", "1234", 0, "check digit added by zint"},
    {Kind::Industrial, "-b C25IND --vers=1", "0123456789", 0, "every digit"},
    {Kind::Industrial, "-b C25IND", "0", 0, "a single 0 is its own check digit"},
    {Kind::Industrial, "-b C25IND", "7", 5014, "a single 7 is not"},
    {Kind::Iata, "-b C25IATA", "123456", 5013, "six digits, wrong check: refused"},
    {Kind::Iata, "-b C25IATA", "1234567", 5014, "seven digits, wrong check: unverified"},
    {Kind::Iata, "-b C25IATA --vers=1", "123456", 0, "check digit added"},
    {Kind::Iata, "-b C25IATA --vers=1", "9876543210", 0, "every digit"},
    {Kind::Interleaved, "-b C25INTER", "1234", 5014, "no check digit"},
    {Kind::Interleaved, "-b C25INTER", "12345", 5014, "odd length: zint adds a leading 0"},
    {Kind::Interleaved, "-b C25INTER --vers=1", "123", 0, "check digit added"},
    {Kind::Interleaved, "-b C25INTER --vers=1", "0123456789012", 0, "every digit"},
    {Kind::Matrix, "-b C25STANDARD", "1234", 5014, "no check digit"},
    {Kind::Matrix, "-b C25STANDARD --vers=1", "0123456789", 0, "check digit added"},
    {Kind::Datalogic, "-b C25LOGIC", "1234", 0, "no check rule"},
    {Kind::Datalogic, "-b C25LOGIC --vers=1", "0123456789", 0, "check digit is data"},
    {Kind::Code39, "-b CODE39", "AB12", 5014, "no check character"},
    {Kind::Code39, "-b CODE39 --vers=1", "AB12", 0, "modulo-43 check character"},
    {Kind::Code39, "-b CODE39 --vers=1", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 0,
     "all 43 characters"},
    {Kind::Code39, "-b CODE39", "0", 0, "a lone 0 checks itself"},
    {Kind::Codabar, "-b CODABAR", "A1234B", 0, "start A, stop B"},
    {Kind::Codabar, "-b CODABAR", "C0123456789-$:/.+D", 0, "all data characters"},
    {Kind::Codabar, "-b CODABAR", "D5C", 0, "one data character"},
    {Kind::Code93, "-b CODE93 --vers=1", "TEST93", 0, "C and K shown by zint"},
    {Kind::Code93, "-b CODE93 --vers=1", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 0,
     "all 43 direct characters"},
};

TEST(LinearDecodersZint, NormalizedAndRawRoutesGiveZintsText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.data + ": " + c.why);
    const lineartest::ZintSymbol z =
        MakeZintSymbol(std::string(c.args) + " -d " + tntest::Quote(c.data));
    ASSERT_TRUE(z.ok);
    Symbology s = Make(c.kind);
    const std::vector<unsigned> widths =
        s.moduleDigits ? z.modules : lineartest::NarrowWide(z.modules);
    const std::string expected = ExpectedText(c.kind, z.text);

    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(widths, runs);
    // What the dispatch tests before calling the entry point.
    EXPECT_TRUE(s.decoder->PassesRunCountTest(runs.count)) << runs.count;
    EXPECT_TRUE(s.decoder->HasFixedPatterns(runs));
    CResult result;
    unsigned short flags = 0x55;
    EXPECT_EQ(s.entry(runs, result, flags), c.status);
    EXPECT_EQ(std::string(result.GetText()), expected);
    EXPECT_EQ(flags, 0);

    if (s.raw == nullptr) continue;
    for (unsigned seed = 1; seed <= 8; ++seed) {
      const std::vector<unsigned short> pixels =
          lineartest::ToPixelRuns(widths, 6, seed == 1 ? 0 : 1, seed);
      EXPECT_TRUE(
          s.raw->HasCorrectFixedPatterns(pixels.data(), static_cast<unsigned>(pixels.size())));
      CResult raw;
      unsigned short rawFlags = 0x4000;
      EXPECT_EQ(
          s.raw->DecodeRuns(pixels.data(), static_cast<unsigned>(pixels.size()), raw, &rawFlags),
          c.status)
          << "seed " << seed;
      EXPECT_EQ(std::string(raw.GetText()), expected) << "seed " << seed;
      EXPECT_EQ(rawFlags, 0);
    }
  }
}

TEST(LinearDecodersZint, Code93ShiftCharactersReadAsSpaces) {
  const lineartest::ZintSymbol z = MakeZintSymbol("-b CODE93 --vers=1 -d " + tntest::Quote("a+b"));
  ASSERT_TRUE(z.ok);
  ASSERT_EQ(z.text.size(), 5u);  // "a+b" and the two check characters
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(z.modules, runs);
  CResult result;
  unsigned short flags = 0;
  EXPECT_EQ(BAR_DecodeCode93(runs, result, flags), 0);
  // (+)A + (+)B: each shift character shows as a space.
  EXPECT_EQ(std::string(result.GetText()), " A+ B" + z.text.substr(3));
}

TEST(LinearDecodersZint, Code93WrongKEmptiesTheText) {
  const lineartest::ZintSymbol z = MakeZintSymbol("-b CODE93 --vers=1 -d TEST93");
  ASSERT_TRUE(z.ok);
  std::vector<unsigned> widths = z.modules;
  // K is the last character before the 7-run stop; zint's text shows it is '6'. Put the
  // value '0' (1,3,1,1,1,2) in its place: C still holds, K does not.
  ASSERT_EQ(z.text.back(), '6');
  const size_t k = widths.size() - 13;
  const unsigned zero[6] = {1, 3, 1, 1, 1, 2};
  for (int i = 0; i < 6; ++i) widths[k + i] = zero[i];
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(widths, runs);
  CResult result;
  result.SetText("keep", 4);
  unsigned short flags = 0;
  EXPECT_EQ(BAR_DecodeCode93(runs, result, flags), 5013);
  EXPECT_STREQ(result.GetText(), "");
}

TEST(LinearDecodersZint, Code39ReadingEndsAtTheFirstStop) {
  // *A* followed by a further character and stop: the runs after the first stop are ignored.
  const lineartest::ZintSymbol a = MakeZintSymbol("-b CODE39 -d A");
  const lineartest::ZintSymbol b = MakeZintSymbol("-b CODE39 -d B");
  ASSERT_TRUE(a.ok && b.ok);
  ASSERT_EQ(a.modules.size(), 29u);  // one data character: 10n + 19 runs
  std::vector<unsigned> widths = lineartest::NarrowWide(a.modules);
  widths.push_back(1);  // gap
  const std::vector<unsigned> tail = lineartest::NarrowWide(b.modules);
  widths.insert(widths.end(), tail.begin() + 10, tail.end());  // "B" gap "*"
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(widths, runs);
  CCode39Decoder decoder;
  EXPECT_TRUE(decoder.HasFixedPatterns(runs));
  CResult result;
  unsigned short flags = 0;
  EXPECT_EQ(BAR_DecodeCode39(runs, result, flags), 5014);  // 'A' is not the check of nothing
  EXPECT_STREQ(result.GetText(), "A");
}

}  // namespace
