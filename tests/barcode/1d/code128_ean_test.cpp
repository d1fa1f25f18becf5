// Code 128 and the EAN/UPC family with their add-ons: zint's symbols decode to zint's text
// through the dispatch (module widths) and through the error-tolerant route (jittered pixel
// runs); ZXingReader and zbarimg read the same symbols to the same text. Then the reader's own
// rules on hand-built symbols: code sets, FNC1 and FNC4, the 19-run symbol, substitution
// repair, the four-element tables, parity and check rules of EAN, UPC-E and the add-ons.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/decoders/CCode128Decoder.h"
#include "barcode/1d/decoders/CEanDecoder.h"
#include "decoder_dispatch_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using lineartest::Dispatch;
using lineartest::ErrorTolerant;
using lineartest::MakeZintSymbol;
using lineartest::Outcome;
using Widths = std::vector<unsigned>;

// Which independent reader agrees with our decoder's text for a row.
enum Oracle { kBoth = 3, kZxingOnly = 1, kZbarOnly = 2 };

// One row of a zint-driven table. `args` goes to zint unchanged; the other columns are what our
// decoder must return, and `why` only labels a failure. `flags` is compared for the Code 128 rows
// but not in the EAN loop, so a value entered there has no effect.
struct ZintCase {
  const char* args;
  std::string expected;
  int status;
  int32_t type;
  unsigned flags;
  Oracle oracle;
  const char* why;
};

// Gives zint the same arguments again and has the independent readers judge the whole symbol. The
// ASSERT leaves only this helper: when the readers did not run, the failure is recorded but the
// caller goes on with its next row.
void ExpectOracles(const std::string& args, const std::string& text, Oracle oracle) {
  const lineartest::OracleTexts o = lineartest::ReadZintWithOracles(args);
  ASSERT_TRUE(o.ran);
  // `oracle` is a bit mask: kBoth is 3 = 1 | 2, so it passes both tests, while kZbarOnly (2) skips
  // this one.
  if (oracle & kZxingOnly) {
    EXPECT_TRUE(o.ZxingRead(text)) << "ZXingReader disagrees";
  }
  if (oracle & kZbarOnly) {
    EXPECT_TRUE(o.ZbarRead(text)) << "zbarimg disagrees";
  }
}

// Pixel runs of the widths at 4 px per module, each run moved by up to one pixel.
std::vector<unsigned short> Jittered(const Widths& w, unsigned seed) {
  // Seed 0 is the clean case: no movement, just the widths times 4. Any other seed lets a run move
  // by one pixel.
  return lineartest::ToPixelRuns(w, 4, seed == 0 ? 0 : 1, seed);
}

// Some expected strings are split into two literals on purpose. A hex escape takes every hex digit
// that follows it, so "\x01\x02ABC" in one piece would swallow the A, B and C; the same holds for
// the digits after \x1D.
const ZintCase kCode128Cases[] = {
    {"-b 20 -d Ab1", "Ab1", 0, Code128, 0, kBoth, "start B, mixed case"},
    {"-b 20 -d 1234567890", "1234567890", 0, Code128, 0, kBoth, "start C digit pairs"},
    {"-b 20 -d 05", "05", 0, Code128, 0, kBoth, "start C, data value 5"},
    {"-b 20 -d 'Code 128 test 0123456789'", "Code 128 test 0123456789", 0, Code128, 0, kBoth,
     "B, then Code C"},
    {"-b 20 --esc -d '\\x01\\x02ABC'", "\x01\x02" "ABC", 0, Code128, 0, kBoth,
     "control characters from set A"},
    {"-b 20 --esc -d 'A\\tb\\tC'", "A\tb\tC", 0, Code128, 0, kBoth,
     "start A, Shift to a set-B letter, then set A again"},
    {"-b 20 --esc -d 'ab\\x01cd'", "ab\x01" "cd", 0, Code128, 0, kBoth, "start B, Shift to A"},
    {"-b 16 -d '[01]12345678901231'", "0112345678901231", 0, Code128, 1, kBoth,
     "leading FNC1: no character, flags + 1"},
    {"-b 16 -d '[10]ABC[21]123'", "10ABC\x1D" "21123", 0, Code128, 1, kBoth,
     "a later FNC1 is the group separator"},
    {"-b 20 --binary --esc -d '\\xe9A'", "iA", 0, Code128, 0, kZbarOnly,
     "FNC4 gives nothing and keeps set B (ZXing shows the extended character)"},
};

// Each row takes two routes to the same text: the exact module widths through the dispatch, then
// pixel runs through the error-tolerant reader. Only the dispatch result is also checked for type
// and for the verified check symbol.
TEST(LinearCode128, ZintSymbolsDecodeToTheirText) {
  const CBarcodeDecoders decoders;
  for (const ZintCase& c : kCode128Cases) {
    SCOPED_TRACE(std::string(c.args) + ": " + c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(c.args);
    // Without a symbol there are no widths to decode, so this ends the whole test and the rows
    // after it do not run.
    ASSERT_TRUE(z.ok);
    const Outcome o = Dispatch(decoders, z.modules);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.expected);
    EXPECT_EQ(o.type, c.type);
    EXPECT_EQ(o.checked, 1);
    EXPECT_EQ(o.flags, c.flags);
    // Seed 0 is the undisturbed scaling, seeds 1 to 3 are three different disturbances of the same
    // symbol.
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Outcome raw = ErrorTolerant(Jittered(z.modules, seed));
      EXPECT_EQ(raw.status, 0) << "seed " << seed;
      EXPECT_EQ(raw.text, c.expected) << "seed " << seed;
      EXPECT_EQ(raw.flags, c.flags);
    }
    ExpectOracles(c.args, c.expected, c.oracle);
  }
}

// Builds symbols from raw values, which reaches sequences that zint would not choose by itself.
// Rows list start and data only; the loop adds the check symbol, so a failure points to the code
// set rules and not to a bad check.
TEST(LinearCode128, HandBuiltSymbolsFollowTheCodeSetRules) {
  struct Case {
    unsigned start;
    std::vector<unsigned> data;
    std::string expected;
    const char* why;
  };
  // The meaning of a value depends on the current set. In the row starting with 105, 12 gives
  // "12", 100 changes to B where 33 is 'A', 101 changes to A where 65 is \x01, the first 99
  // changes to C and the second 99 is then the digit pair "99". In the Shift row the first 65 is
  // read in set B as 'a', the second in set A as \x01.
  const Case cases[] = {
      {103, {}, "", "19 runs: the check symbol alone (0 for start A)"},
      {104, {}, "", "19 runs, start B (check 1)"},
      {105, {}, "", "19 runs, start C (check 2)"},
      {103, {33, 101, 34}, "AB", "FNC4 in set A: nothing, set A stays"},
      {104, {33, 100, 66}, "Ab", "FNC4 in set B: nothing, set B stays"},
      {104, {33, 96, 97, 34}, "AB", "FNC3 and FNC2 give nothing"},
      {105, {12, 100, 33, 101, 65, 99, 99}, "12A\x01" "99", "C, Code B, Code A, Code C"},
      {103, {98, 65, 65}, "a\x01", "Shift affects one character only"},
  };
  const CBarcodeDecoders decoders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<unsigned> values = c.data;
    // The check is the start plus each data value times its position, modulo 103. For start 103
    // and 33, 101, 34 that is 103 + 33 + 202 + 102 = 440, which leaves 28. It must come last,
    // after the data it covers.
    values.push_back(lineartest::Code128Check(c.start, c.data));
    const Widths w = lineartest::Code128Widths(c.start, values);
    const Outcome o = Dispatch(decoders, w);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.text, c.expected);
    EXPECT_EQ(o.checked, 1);
  }
  // A 19-run symbol whose check is not the start's gives 5014 with an empty text.
  const Outcome bad = Dispatch(decoders, lineartest::Code128Widths(103, {5}));
  // With no data the check is the start modulo 103, so start 103 asks for 0 and the 5 given here
  // cannot match.
  EXPECT_EQ(bad.status, 5014);
  EXPECT_EQ(bad.text, "");
  EXPECT_EQ(bad.checked, 0);
}

// Takes a zint symbol, replaces one data value by another and leaves the check symbol as printed,
// so the check no longer fits. Each damaged symbol is decoded twice: through the dispatch, where a
// short one may be repaired, and directly with flags 0x4000, where the text must stay as read.
TEST(LinearCode128, SubstitutionRepairOfShortSymbols) {
  const CBarcodeDecoders decoders;
  struct Case {
    const char* data;
    unsigned position;  // data symbol replaced
    unsigned from;      // its value as printed
    unsigned to;        // the table partner put in its place
    int status;
    const char* repaired;  // text with the repair allowed
    const char* kept;      // text with flags 0x4000
    const char* why;
  };
  // For "AB" the printed check is 104 + 33 + 2 * 34 = 205, modulo 103 = 102. With 33 replaced by
  // 12 the sum is 184, which leaves 81, so the damage shows. The last row has start, eight data
  // symbols and check, ten in all.
  const Case cases[] = {
      {"AB12", 3, 18, 38, 0, "AB12", "AB1F", "four data symbols: '2' read as 'F' is put back"},
      {"AB", 0, 33, 12, 0, "AB", ",B", "two data symbols"},
      {"AB12CD34", 0, 33, 12, 5014, ",B12CD34", ",B12CD34",
       "ten symbols in all: never repaired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + ": " + c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(std::string("-b 20 -d ") + c.data);
    ASSERT_TRUE(z.ok);
    std::vector<unsigned> values = lineartest::Code128Values(z.modules);
    // values[0] is the start symbol, so data position p is at 1 + p. The comparison makes sure
    // zint encoded the text as the row assumes; otherwise the replacement would hit a different
    // character.
    ASSERT_EQ(values[1 + c.position], c.from);
    values[1 + c.position] = c.to;
    const unsigned start = values.front();
    // Code128Widths takes the start as its own argument, so it must leave the list or it would be
    // drawn twice.
    values.erase(values.begin());
    const Widths w = lineartest::Code128Widths(start, values);

    const Outcome o = Dispatch(decoders, w);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.repaired);
    EXPECT_EQ(o.checked, c.status == 0 ? 1 : 0);

    // The second decoding bypasses the dispatch, because the flag has to be passed in by the
    // caller.
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    CResult result;
    unsigned short flags = 0x4000;
    // 0x4000 turns the repair off. The set-B decoder fits only symbols starting with 104; any
    // other start yields -1 and fails the next check instead of being decoded with the wrong set.
    const int kept = start == 104 ? BAR_DecodeCode128B(runs, result, flags) : -1;
    EXPECT_EQ(kept, 5014);
    EXPECT_STREQ(result.GetText(), c.kept);
    EXPECT_EQ(flags, 0x4000);
  }
}

// Checks the pattern table against the rules of the symbology, then the hashes derived from it,
// then the lookups that identify a symbol from four of its six elements. The loops cover values 0
// to 102; start and stop symbols are not looked at here.
TEST(LinearCode128, TablesAndFourElementHashes) {
  std::set<std::string> patterns;
  for (unsigned v = 0; v < 103; ++v) {
    const unsigned* p = CCode128Decoder::c_xxuiPatterns[v];
    unsigned sum = 0;
    std::string s;
    for (int k = 0; k < 6; ++k) {
      sum += p[k];
      s += static_cast<char>('0' + p[k]);
    }
    EXPECT_EQ(sum, 11u) << v;
    EXPECT_EQ((p[0] + p[2] + p[4]) % 2, 0u) << v;  // bars of an even module count
    patterns.insert(s);
    // Hashes are taken over widths less one, so widths 1 to 4 become the digits 0 to 3. Pattern
    // 2,1,2,2,2,2 is hashed as "101111".
    EXPECT_EQ(CCode128Decoder::c_uiHashCodes[v],
              CFormatDecoder::GetHashCodeForPattern(
                  std::string{char('0' + p[0] - 1), char('0' + p[1] - 1), char('0' + p[2] - 1),
                              char('0' + p[3] - 1), char('0' + p[4] - 1), char('0' + p[5] - 1)}
                      .c_str(),
                  6));
  }
  // A set drops duplicates, so a size of 103 proves that no two values share a pattern.
  EXPECT_EQ(patterns.size(), 103u);
  // Published rows.
  EXPECT_EQ(std::string(patterns.count("212222") ? "ok" : ""), "ok");
  const unsigned* zero = CCode128Decoder::c_xxuiPatterns[0];
  EXPECT_EQ(Widths(zero, zero + 6), (Widths{2, 1, 2, 2, 2, 2}));
  const unsigned* last = CCode128Decoder::c_xxuiPatterns[102];
  EXPECT_EQ(Widths(last, last + 6), (Widths{4, 1, 1, 1, 3, 1}));

  // 21 values of each four-element table are shared by more than one symbol.
  for (const uint32_t* table :
       {CCode128Decoder::c_xuiHashCodeStart4Bits, CCode128Decoder::c_xuiHashCodeStop4Bits}) {
    // Counts how many symbols have each four-element hash; a hash used more than once cannot
    // identify a symbol by itself.
    std::map<uint32_t, int> uses;
    for (unsigned v = 0; v < 103; ++v) ++uses[table[v]];
    int shared = 0;
    for (const auto& u : uses) shared += u.second > 1 ? 1 : 0;
    EXPECT_EQ(shared, 21);
  }
  // First element least significant: value 0 (2,1,2,2,2,2) starts 1 + 0 + 16 + 64.
  EXPECT_EQ(CCode128Decoder::c_xuiHashCodeStart4Bits[0], 81u);
  // The last four widths of value 0 are 2,2,2,2, so every digit is 1 and the hash is 1 + 4 + 16 +
  // 64 = 85.
  EXPECT_EQ(CCode128Decoder::c_xuiHashCodeStop4Bits[0], 1u * 1 + 1 * 4 + 1 * 16 + 1 * 64);
  // A symbol found from its last four elements only when no other symbol shares them.
  unsigned value = 1234;
  // Four digits of 3 mean four elements of 4 modules, 16 in all, more than the 11 modules of a
  // symbol.
  EXPECT_FALSE(CCode128Decoder::HasValidFirst4Bars("3333", value));  // no symbol
  int unique = -1, shared = -1;
  for (unsigned v = 0; v < 103; ++v) {
    int n = 0;
    for (unsigned u = 0; u < 103; ++u) {
      // The inner loop also meets v itself, so n is at least 1, and exactly 1 means that no other
      // symbol ends in the same way.
      n += CCode128Decoder::c_xuiHashCodeStop4Bits[u] == CCode128Decoder::c_xuiHashCodeStop4Bits[v];
    }
    (n == 1 ? unique : shared) = static_cast<int>(v);
  }
  // Both indexes start at -1 and are used to address the pattern table below, so they must have
  // been found first.
  ASSERT_GE(unique, 0);
  ASSERT_GE(shared, 0);
  const auto lastFour = [](int v) {
    const unsigned* p = CCode128Decoder::c_xxuiPatterns[v];
    return std::string{char('0' + p[2] - 1), char('0' + p[3] - 1), char('0' + p[4] - 1),
                       char('0' + p[5] - 1)};
  };
  EXPECT_FALSE(CCode128Decoder::HasValidLast4Bars(lastFour(shared).c_str(), value));
  EXPECT_TRUE(CCode128Decoder::HasValidLast4Bars(lastFour(unique).c_str(), value));
  // `value` began as 1234, which is no symbol value, so a match here shows that the lookup wrote
  // it.
  EXPECT_EQ(value, static_cast<unsigned>(unique));
}

// ---------------------------------------------------------------------------------------
// EAN and UPC

const ZintCase kEanCases[] = {
    {"-b 13 -d 590123412345", "5901234123457", 0, Ean13, 0, kBoth, "EAN-13"},
    {"-b 13 -d 012345678901", "123456789012", 0, Upca, 0, kBoth,
     "leading 0: refused by EAN-13, read as UPC-A"},
    {"-b 13 -d 1234567", "12345670", 0, Ean8, 0, kBoth, "EAN-8"},
    {"-b 34 -d 01234567890", "012345678905", 0, Upca, 0, kBoth, "UPC-A"},
    {"-b 37 -d 0123450", "01234505", 0, Upce, 0, kBoth, "UPC-E, last digit 0 to 2"},
    {"-b 37 -d 0123453", "01234531", 0, Upce, 0, kBoth, "UPC-E, last digit 3"},
    {"-b 37 -d 0123454", "01234543", 0, Upce, 0, kBoth, "UPC-E, last digit 4"},
    {"-b 37 -d 0123457", "01234572", 0, Upce, 0, kBoth, "UPC-E, last digit 5 to 9"},
    {"-b 37 -d 1234565", "12345656", 0, Upce, 0, kZxingOnly,
     "UPC-E number system 1 (zbarimg 0.23 does not read it)"},
};

// Same two routes as for Code 128, but here the type is compared on both, since the family shares
// its digit patterns and the type is what tells its members apart.
TEST(LinearEanUpc, ZintSymbolsDecodeToTheirText) {
  const CBarcodeDecoders decoders;
  for (const ZintCase& c : kEanCases) {
    SCOPED_TRACE(std::string(c.args) + ": " + c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(std::string(c.args));
    ASSERT_TRUE(z.ok);
    const Outcome o = Dispatch(decoders, z.modules);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.expected);
    EXPECT_EQ(o.type, c.type);
    EXPECT_EQ(o.checked, 1);
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Outcome raw = ErrorTolerant(Jittered(z.modules, seed));
      EXPECT_EQ(raw.status, 0) << "seed " << seed;
      EXPECT_EQ(raw.text, c.expected) << "seed " << seed;
      EXPECT_EQ(raw.type, c.type) << "seed " << seed;
    }
    ExpectOracles(c.args, c.expected, c.oracle);
  }
}

// Widths of a digit character: set A (L) or B (G); R characters have set A's widths.
Widths EanDigit(unsigned digit, bool setB) {
  // Rows 0 to 9 of the table hold set A and rows 10 to 19 set B, so digit 4 in set B is row 14.
  const unsigned* p = CEanDecoder::c_xxuiPatterns[digit + (setB ? 10 : 0)];
  return Widths(p, p + 4);
}

// Overwrites single digits of a good EAN-13 symbol and expects a refusal. Where the digit value is
// kept and only its set changes, as with the 9 at run 3 and the 7 at run 52, the refusal can come
// from parity alone.
TEST(LinearEanUpc, ParityAndCheckRules) {
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 13 -d 590123412345");
  ASSERT_TRUE(z.ok);
  // 59 runs are guard 3, six left digits of 4, centre 5, six right digits of 4 and guard 3. Left
  // digit k therefore starts at 3 + 4k and right digit k at 32 + 4k: run 7 is the second left
  // digit, run 52 the last right one.
  ASSERT_EQ(z.modules.size(), 59u);
  struct Case {
    unsigned at;  // first run of the digit character replaced
    unsigned digit;
    bool setB;
    int ean13;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {52, 8, false, 5014, "5901234123458", "wrong check digit: 13 digits, unverified"},
      {3, 9, true, 5013, "", "first left digit G"},
      {52, 7, true, 5013, "", "right digit with a G pattern"},
      {7, 0, false, 5013, "", "parity L G L L G (second digit turned to L): no leading digit's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Widths w = z.modules;
    const Widths d = EanDigit(c.digit, c.setB);
    // Each digit is four runs and seven modules wide in either set, so the replacement leaves the
    // position of all other runs unchanged.
    std::copy(d.begin(), d.end(), w.begin() + c.at);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    CResult result;
    unsigned short flags = 7;
    EXPECT_EQ(BAR_DecodeEAN13(runs, result, flags), c.ean13);
    EXPECT_STREQ(result.GetText(), c.text);
  }
  // A G pattern on the right refuses UPC-A and EAN-8 as well.
  {
    Widths w = z.modules;
    const Widths g = EanDigit(3, true);
    std::copy(g.begin(), g.end(), w.begin() + 36);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    CResult result;
    unsigned short flags = 0;
    EXPECT_EQ(BAR_DecodeUPCA(runs, result, flags), 5013);
  }
  {
    const lineartest::ZintSymbol e8 = MakeZintSymbol("-b 13 -d 1234567");
    // EAN-8 has four digits on each side: 3 + 16 + 5 + 16 + 3 = 43 runs. The right half starts at
    // 24, so run 28 is its second digit.
    ASSERT_EQ(e8.modules.size(), 43u);
    Widths w = e8.modules;
    const Widths g = EanDigit(3, true);
    std::copy(g.begin(), g.end(), w.begin() + 28);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(w, runs);
    CResult result;
    unsigned short flags = 0;
    EXPECT_EQ(BAR_DecodeEAN8(runs, result, flags), 5013);
  }
}

// Tests the expansion to 12 digits by itself, then damages the parity of a zint symbol. In UPC-E
// the check digit is not drawn as a character but named by which digits use set B, so changing
// sets changes the check digit while the six digits stay the same.
TEST(LinearEanUpc, UpceExpansionAndParityCheck) {
  unsigned upca[12];
  struct Case {
    unsigned e[8];
    const char* upca;
  };
  // The digits are number system, six symbol digits and check. The sixth symbol digit chooses
  // where the zeros go: with 2 the code 12345 becomes 12 2 0000 345, with 3 it becomes 123 00000
  // 45, with 9 it becomes 12345 0000 9. The check digit is carried over, not calculated, which is
  // why the same 5 serves in every row.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 0, 5}, "012000003455"},
      {{0, 1, 2, 3, 4, 5, 2, 5}, "012200003455"},
      {{0, 1, 2, 3, 4, 5, 3, 5}, "012300000455"},
      {{0, 1, 2, 3, 4, 5, 4, 5}, "012340000055"},
      {{1, 1, 2, 3, 4, 5, 9, 5}, "112345000095"},
  };
  for (const Case& c : cases) {
    CUpceDecoder::UpceToUpcaIndexes(c.e, upca);
    std::string s;
    for (unsigned d : upca) s += static_cast<char>('0' + d);
    EXPECT_EQ(s, c.upca);
  }
  // A parity that names another check digit: 5013 with the 8-digit text set. Every
  // two-of-five parity is some check digit's, so exchanging the sets of one G and one L
  // digit names another one.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 37 -d 0123457");
  // Guard 3, six digits of 4 and an end guard of 6 runs.
  ASSERT_EQ(z.modules.size(), 33u);
  Widths w = z.modules;
  CNormalizedRuns runs;
  lineartest::ToNormalizedRuns(w, runs);
  int flippedG = -1, flippedL = -1;
  // Starts at the second digit: for number system 0 the first is G in every parity, so only the
  // other five can vary. Check 2 is G L L G L there; exchanging the first G and the first L gives
  // L G L G L, which names 7.
  for (unsigned k = 1; k < 6; ++k) {
    unsigned digit = 0;
    bool isSetB = false;
    // Reads from `runs`, which was filled before the loop, so the changes made to `w` on the way
    // do not affect what is looked up.
    ASSERT_TRUE(CEanDecoder::LookUpDigit(runs.digits + 3 + 4 * k, digit, isSetB));
    int& slot = isSetB ? flippedG : flippedL;
    // Only the first G and the first L are exchanged. Changing more digits could leave a number of
    // G digits that no parity has.
    if (slot >= 0) continue;
    slot = static_cast<int>(k);
    const Widths other = EanDigit(digit, !isSetB);
    std::copy(other.begin(), other.end(), w.begin() + 3 + 4 * k);
  }
  ASSERT_GE(flippedG, 0);
  ASSERT_GE(flippedL, 0);
  // The widths have changed since the first call, so the runs must be made again before decoding.
  lineartest::ToNormalizedRuns(w, runs);
  CResult result;
  unsigned short flags = 3;
  const int status = BAR_DecodeUPCE(runs, result, flags);
  EXPECT_EQ(status, 5013);
  EXPECT_EQ(std::string(result.GetText()).size(), 8u);
  EXPECT_NE(std::string(result.GetText()), "01234572");
  EXPECT_EQ(flags, 0);
}

// Cuts a zint symbol into main part and add-on and decodes each alone, while the independent
// readers get the uncut symbol and must report the add-on digits.
TEST(LinearEanUpc, AddOnsSplitFromZintSymbols) {
  struct Case {
    const char* data;
    size_t runs;
    const char* text;
  };
  const Case cases[] = {{"590123412345+12", 13, "12"}, {"590123412345+12345", 31, "12345"},
                        {"590123412345+86104", 31, "86104"}};
  const CBarcodeDecoders decoders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string args = std::string("-b 13 -d ") + c.data;
    const lineartest::ZintSymbol z = MakeZintSymbol(args);
    ASSERT_TRUE(z.ok);
    // An add-on is a start of 3 runs, 4 per digit and 2 between digits: 3 + 8 + 2 = 13 for two
    // digits, 3 + 20 + 8 = 31 for five. Run 59 is the gap and belongs to neither part.
    ASSERT_EQ(z.modules.size(), 59u + 1 + c.runs);  // main symbol, gap, add-on
    const Widths main(z.modules.begin(), z.modules.begin() + 59);
    const Widths addOn(z.modules.begin() + 60, z.modules.end());
    const Outcome m = Dispatch(decoders, main);
    EXPECT_EQ(m.text, "5901234123457");
    const Outcome a = Dispatch(decoders, addOn);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.type, c.runs == 13 ? Add2 : Add5);
    EXPECT_EQ(a.checked, 1);
    EXPECT_EQ(a.flags, 0u);
    // No raw route for the add-ons.
    const auto pixels = lineartest::ToPixelRuns(addOn, 4, 0, 1);
    CResult raw;
    // The pixel runs are undisturbed, so status 18 cannot be blamed on jitter.
    const int rawStatus =
        c.runs == 13 ? CAdd2DigitsDecoder().DecodeRuns(pixels.data(), 13, raw, nullptr)
                     : CAdd5DigitsDecoder().DecodeRuns(pixels.data(), 31, raw, nullptr);
    EXPECT_EQ(rawStatus, 18);
    ExpectOracles(args, c.text, kBoth);
  }
}

// The sets of an add-on's digits carry its check: two digits are tested by their value modulo 4,
// five by a weighted sum that must match the check named by the parity.
TEST(LinearEanUpc, AddOnParityRules) {
  // Add-on widths: start 1,1,2, digits with delineators 1,1.
  const auto addOn = [](const std::vector<std::pair<unsigned, bool>>& digits) {
    Widths w = {1, 1, 2};
    for (size_t i = 0; i < digits.size(); ++i) {
      // Delineators stand between digits only; one after the last digit would change the run count
      // from 13 or 31.
      if (i != 0) {
        w.push_back(1);
        w.push_back(1);
      }
      const Widths d = EanDigit(digits[i].first, digits[i].second);
      w.insert(w.end(), d.begin(), d.end());
    }
    return w;
  };
  struct Case {
    std::vector<std::pair<unsigned, bool>> digits;
    int status;
    const char* text;
    const char* why;
  };
  // For 12345 the weighted sum is 3 * (1 + 3 + 5) + 9 * (2 + 4) = 81, so the check is 1, and G L G
  // L L is the parity for 1.
  const Case cases[] = {
      {{{1, false}, {2, false}}, 0, "12", "12 mod 4 = 0: L L"},
      {{{1, false}, {2, true}}, 5013, "keep", "12 read L G: refused, text untouched"},
      {{{1, false}, {3, true}}, 0, "13", "13 mod 4 = 1: L G"},
      {{{1, true}, {3, true}}, 5013, "keep", "13 read G G"},
      {{{1, true}, {2, false}, {3, true}, {4, false}, {5, false}}, 0, "12345",
       "G L G L L names check 1, the weighted sum's"},
      {{{1, false}, {2, false}, {3, false}, {4, false}, {5, false}}, 5013, "",
       "parity L L L L L is no table entry: text emptied"},
      {{{1, false}, {2, true}, {3, true}, {4, false}, {5, false}}, 5013, "",
       "L G G L L names check 4, not the weighted sum's 1: text emptied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CNormalizedRuns runs;
    lineartest::ToNormalizedRuns(addOn(c.digits), runs);
    CResult result;
    // A text set beforehand shows what a refusal does to the result: the two-digit decoder leaves
    // it in place, the five-digit one empties it.
    result.SetText("keep", 4);
    unsigned short flags = 9;
    const int status = c.digits.size() == 2 ? BAR_DecodeAdd2(runs, result, flags)
                                            : BAR_DecodeAdd5(runs, result, flags);
    EXPECT_EQ(status, c.status);
    EXPECT_STREQ(result.GetText(), c.text);
    if (status == 0) {
      EXPECT_EQ(flags, 0);
    }
  }
}

// Recomputes both hash tables from the patterns, so a pattern changed without its hash is noticed.
// Digit 0 has widths 3,2,1,1 in set A and is hashed as "2100"; in set B it is "0012".
TEST(LinearEanUpc, HashTablesMatchThePatterns) {
  for (unsigned d = 0; d < 10; ++d) {
    std::string a, b;
    for (int k = 0; k < 4; ++k) {
      a += static_cast<char>('0' + CEanDecoder::c_xxuiPatterns[d][k] - 1);
      b += static_cast<char>('0' + CEanDecoder::c_xxuiPatterns[d + 10][k] - 1);
    }
    EXPECT_EQ(CEanDecoder::c_xuiHashCodesSetA[d], CFormatDecoder::GetHashCodeForPattern(a.c_str(), 4));
    EXPECT_EQ(CEanDecoder::c_xuiHashCodesSetB[d], CFormatDecoder::GetHashCodeForPattern(b.c_str(), 4));
    // Set B is set A read backwards.
    EXPECT_EQ(std::string(a.rbegin(), a.rend()), b);
  }
}

}  // namespace
