// PDF417 data decoding: text sub-modes with their latches and shifts, byte and numeric
// compaction (checked against Python's integers), ECI and macro codewords, and the
// codeword streams of zint symbols decoding back to zint's input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/CBigInteger.h"
#include "barcode/2d/pdf417/CPDF417Decoder.h"
#include "barcode/2d/pdf417/CPdf417Row.h"
#include "barcode/common/CBarcodeNgException.h"
#include "pdf417_test_support.h"

namespace {

using tnbc::CPDF417Decoder;
using tnbc::CRawBytes;

// Status starts at -1, a value no test expects, so a result that was never filled in cannot pass
// for a successful decode.
struct Decoded {
  int status = -1;
  std::string value;
};

// Each call decodes into a fresh buffer, so no output leaks from one case into the next. The value
// is copied whatever the status, which lets the cases check that a refused stream (17) leaves no
// bytes behind. Exceptions pass through to the caller.
Decoded Decode(const std::vector<uint32_t>& codewords) {
  CRawBytes bytes(CPDF417Decoder::c_uiMaxValueBytes);
  Decoded d;
  d.status = CPDF417Decoder::DecodeCodewords(codewords.data(), static_cast<uint32_t>(codewords.size()), bytes);
  d.value.assign(reinterpret_cast<const char*>(bytes.m_pucData), bytes.m_uiLength);
  return d;
}

// Text codewords from base-30 values (an odd count is padded with the filler 29).
std::vector<uint32_t> Text(std::vector<uint32_t> values) {
  if (values.size() % 2 != 0) values.push_back(29);
  std::vector<uint32_t> out;
  // The first value of a pair is the high digit: Text({0, 26, 25}) becomes 0·30+26 = 26 and, with
  // the filler, 25·30+29 = 779.
  for (size_t i = 0; i < values.size(); i += 2) out.push_back(values[i] * 30 + values[i + 1]);
  return out;
}

std::vector<uint32_t> Cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Pdf417Compaction, CodewordStreams) {
  // From alpha, 28 latches mixed and 25 then latches punctuation. Value 29 is left out of the loop
  // because in punctuation it latches back to alpha instead of giving a character.
  std::vector<uint32_t> punctuation{28, 25};
  for (uint32_t v = 0; v < 29; ++v) punctuation.push_back(v);
  std::vector<uint32_t> mixed{28};
  // Stops at 24 because 25 would latch punctuation; 26, the space, is added separately below.
  for (uint32_t v = 0; v < 25; ++v) mixed.push_back(v);
  mixed.push_back(26);
  struct Case {
    const char* name;
    std::vector<uint32_t> codewords;
    int status;
    std::string value;
  };
  // Streams start in text compaction, alpha sub-mode, so a bare codeword 1 (0·30+1) gives "AB"
  // without a 900. In the numeric rows the leading digit is a marker that is dropped: {902, 1,
  // 100} is 1·900+100 = 1000 and yields "000".
  const Case cases[] = {
      {"text latch, A and B", {900, 1}, 0, "AB"},
      {"alpha, space", Text({0, 26, 25}), 0, "A Z"},
      {"latch lower, mixed, punctuation, alpha", Text({0, 27, 1, 28, 1, 25, 0, 29, 2}), 0, "Ab1;C"},
      {"lower: shift alpha returns to lower", Text({27, 1, 27, 0, 1}), 0, "bAb"},
      {"alpha: shift punctuation returns to alpha", Text({29, 0, 1}), 0, ";B"},
      {"lower: shift punctuation returns to lower", Text({27, 29, 1, 1}), 0, "<b"},
      {"mixed: latch alpha", Text({28, 28, 0}), 0, "A"},
      {"mixed: latch lower", Text({28, 27, 0}), 0, "a"},
      {"mixed: shift punctuation returns to mixed", Text({28, 29, 2, 3}), 0, ">3"},
      {"mixed characters", Text(mixed), 0, "0123456789&\r\t,:#-.$/+%*=^ "},
      {"punctuation characters", Text(punctuation), 0, ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'"},
      {"filler ends a segment, its shift does not carry over",
       Cat(Cat(Text({27, 1, 2, 29}), {913, 65}), Text({1, 2})), 0, "bcAbc"},
      {"sub-mode carries over a byte shift", Cat(Cat(Text({27, 1}), {913, 66}), Text({2, 3})), 0, "bBcd"},
      {"901: a last group of five is five bytes", {901, 65, 66, 67, 68, 69}, 0, "ABCDE"},
      {"901: a byte above 255", {901, 65, 300}, 17, ""},
      {"924: not a multiple of five", {924, 1, 2, 3}, 17, ""},
      {"numeric 1 appends nothing", {902, 1}, 0, ""},
      {"numeric 1000 gives 000", {902, 1, 100}, 0, "000"},
      {"913 then 300", {913, 300}, 17, ""},
      {"913 at the end", {0, 913}, 17, ""},
      {"ECI 927 skips one codeword", {927, 5, 1}, 0, "AB"},
      {"ECI 925 skips one codeword", {925, 899, 1}, 0, "AB"},
      {"ECI 926 skips two codewords", {926, 899, 899, 1}, 0, "AB"},
      {"reserved codewords are skipped", {1, 905, 1, 920, 1}, 0, "ABABAB"},
      {"macro: data after 928 not decoded", {1, 928, 111, 222, 900, 1}, 0, "AB"},
      {"macro: 928 as the first codeword is skipped", {928, 1}, 0, "AB"},
      {"empty", {}, 0, ""},
      {"a codeword outside the field", {1, 929}, 17, ""},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.codewords);
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.value, c.value) << c.name;
  }
}

// 256^6 in base 900: one more than six bytes hold.
TEST(Pdf417Compaction, ByteGroupsBeyondSixBytes) {
  uint64_t v = 1ull << 48;
  std::vector<uint32_t> group(5);
  for (int k = 4; k >= 0; --k) {
    // Digits are filled from the last codeword back, since the first is the most significant. The
    // result is {429, 11, 71, 222, 856}; its last digit is not 0, so the decrement further down
    // needs no borrow.
    group[k] = static_cast<uint32_t>(v % 900);
    v /= 900;
  }
  EXPECT_EQ(Decode(Cat({924}, group)).status, 17);
  // One less is six bytes of 0xFF.
  group[4] -= 1;
  const Decoded d = Decode(Cat({924}, group));
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.value, std::string(6, '\xFF'));
}

TEST(Pdf417Compaction, TooLongAValueThrows16) {
  std::vector<uint32_t> codewords{924};
  // 460 groups of five codewords expand to 460·6 = 2760 bytes, which has to stay above
  // c_uiMaxValueBytes for this test to mean anything.
  for (int i = 0; i < 460; ++i) codewords.insert(codewords.end(), {1, 2, 3, 4, 5});
  CRawBytes bytes(CPDF417Decoder::c_uiMaxValueBytes);
  try {
    // Called directly rather than through Decode so that the exception's code can be checked: an
    // overlong value is reported by throwing, not by a returned status.
    CPDF417Decoder::DecodeCodewords(codewords.data(), static_cast<uint32_t>(codewords.size()), bytes);
    FAIL() << "no exception";
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 16);
  }
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  // Iterating as unsigned char matters: a signed byte of 128 or more would be negative and index
  // outside the digits. Lower case matches Python's hex().
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Random base-900 groups against Python's integers: five codewords after 924 (six bytes
// or 17) and after 901, fifteen or fewer after 902 (the digits behind the leading one).
TEST(Pdf417Compaction, GroupsEqualPythonIntegers) {
  tntest::Rng rng(900);
  std::ostringstream script;
  script << "g=[";
  std::vector<std::vector<uint32_t>> groups;
  for (int i = 0; i < 60; ++i) {
    const uint32_t n = i < 30 ? 5 : 1 + rng.below(15);
    std::vector<uint32_t> g;
    // Six bytes run out just above a leading codeword of 429, so limiting it to below 700 yields
    // both outcomes, with roughly three in five groups fitting.
    for (uint32_t k = 0; k < n; ++k) g.push_back(i < 30 && k == 0 ? rng.below(700) : rng.below(900));
    groups.push_back(g);
    script << "[";
    for (uint32_t x : g) script << x << ",";
    script << "],";
  }
  // Python prints one line per group, in order. A numeric value of a single digit prints an empty
  // line, which still has to be read to keep the answers aligned with the groups.
  script << "]\n"
            "for i,c in enumerate(g):\n"
            "  v=sum(x*900**(len(c)-1-k) for k,x in enumerate(c))\n"
            "  print((v.to_bytes(6,'big').hex() if v<256**6 else '17') if i<30 else str(v)[1:])\n";
  const std::string path = tntest::TempPath("groups.py");
  tntest::WriteFile(path, script.str());
  int status = 0;
  std::istringstream answers(tntest::RunOutput(std::string(tntest::kPython) + " " + path, &status));
  ASSERT_EQ(status, 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    std::string expected;
    std::getline(answers, expected);
    if (i < 30) {
      for (uint32_t mode : {924u, 901u}) {
        // After 901 a final group of five would be read as five single bytes, so an extra codeword
        // 7 follows to make the group under test a full six-byte one.
        const Decoded d = Decode(Cat({mode}, Cat(groups[i], mode == 901 ? std::vector<uint32_t>{7} : std::vector<uint32_t>{})));
        if (expected == "17") {
          EXPECT_EQ(d.status, 17) << i;
        } else {
          ASSERT_EQ(d.status, 0) << i;
          // Cuts off the extra byte 7 that the 901 stream carries.
          EXPECT_EQ(Hex(d.value.substr(0, 6)), expected) << i << " mode " << mode;
        }
      }
    } else {
      const Decoded d = Decode(Cat({902}, groups[i]));
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.value, expected) << i;
    }
  }
  // The powers of 900 held as decimal digits.
  std::string powers;
  // Fourteen powers suffice: the leading codeword of a full fifteen-codeword group is weighted by
  // 900^14.
  for (uint32_t k = 1; k <= 14; ++k) powers += tnbc::CBigInteger::GetPowerOf900(k).ToDecimalString() + "\n";
  EXPECT_EQ(powers, tntest::RunOutput(std::string(tntest::kPython) + " -c 'for k in range(1,15): print(900**k)'"));
  // Row k-1 holds 900^k with the units digit first, so 900 is 0, 0, 9. 900^14 has 42 digits, which
  // puts its leading 2 at index 41 and padding from 42 on.
  EXPECT_EQ(tnbc::CBigInteger::c_xucCoefficientsForPowerOf900[0][2], 9);
  EXPECT_EQ(tnbc::CBigInteger::c_xucCoefficientsForPowerOf900[13][41], 2);  // 900^14 = 2287…
  EXPECT_EQ(tnbc::CBigInteger::c_xucCoefficientsForPowerOf900[13][42], 0);
}

// zint's own encodation of texts, digits and bytes: its rows read module by module in
// their clusters, the data codewords decode to the input.
TEST(Pdf417Compaction, ZintCodewordStreamsDecodeToTheInput) {
  const std::string texts[] = {
      "Hello, World!",
      "lower UPPER MiXeD 0123 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
      "12345678901234567890123456789012345678901234567890",
      "ABC1234567890123456789def",
      "tab\tcr\rlf\nend",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string path = tntest::TempPath("text.txt");
    tntest::WriteFile(path, text);
    const int columns = 5;
    // The text goes through a file with --binary so that quotes, tabs and line ends need no shell
    // escaping.
    const std::vector<std::string> rows =
        p4test::ZintRows("--cols=5 --secure=2 --binary --input=" + tntest::Quote(path), columns);
    ASSERT_FALSE(rows.empty());
    std::vector<uint32_t> codewords;
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::vector<uint16_t> runs =
          p4test::PixelRuns(p4test::ModuleRuns(rows[r]), 2, p4test::Distortion::kNone);
      // 34 is the codeword width in pixels: 17 modules at the 2 pixels per module used for the
      // runs.
      tnbc::CPdf417Row line(columns, 34, false);
      // Nine slots: five data columns, two row indicators, and the start and stop patterns.
      ASSERT_EQ(line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size())), 9u);
      // -1 means no previous cluster, so each row is judged on its own. Clusters repeat 0, 3, 6
      // down the symbol; row 4 gives 3.
      ASSERT_EQ(line.DecodeUsingBestCluster(-1), static_cast<int>(3 * (r % 3)));
      for (uint32_t k = 0; k < static_cast<uint32_t>(columns); ++k) codewords.push_back(line.GetDataValue(k));
    }
    const uint32_t length = codewords[0];
    // Keeps the end iterator below inside the vector.
    ASSERT_LE(length, codewords.size());
    // The length descriptor counts itself but not the check codewords, so this range holds the
    // length - 1 codewords after it.
    const Decoded d = Decode(std::vector<uint32_t>(codewords.begin() + 1, codewords.begin() + length));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.value, text);
  }
  // Bytes whose count is not a multiple of six (901), with and without a last full group.
  for (size_t n : {7u, 11u, 13u}) {
    std::vector<uint8_t> data;
    // Values from 200 up are not ASCII, so zint has to use byte compaction. The 11-byte input
    // leaves five bytes after a full group, the case where 901 must not pack the last five
    // codewords.
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(200 + i));
    const std::string path = tntest::TempPath("bytes.bin");
    tntest::WriteFile(path, data);
    const std::vector<std::string> rows =
        p4test::ZintRows("--cols=4 --secure=1 --binary --input=" + tntest::Quote(path), 4);
    ASSERT_FALSE(rows.empty());
    std::vector<uint32_t> codewords;
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::vector<uint16_t> runs =
          p4test::PixelRuns(p4test::ModuleRuns(rows[r]), 3, p4test::Distortion::kSpread);
      tnbc::CPdf417Row line(4, 51, false);
      line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size()));
      ASSERT_EQ(line.DecodeUsingBestCluster(-1), static_cast<int>(3 * (r % 3)));
      for (uint32_t k = 0; k < 4; ++k) codewords.push_back(line.GetDataValue(k));
    }
    const Decoded d = Decode(std::vector<uint32_t>(codewords.begin() + 1, codewords.begin() + codewords[0]));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.value, std::string(data.begin(), data.end())) << n;
  }
}

}  // namespace
