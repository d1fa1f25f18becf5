// Facts of the code tables that the decoding tests against libtiff's coding cannot show on
// their own: the layout, the set of runs per colour, the code lengths, a prefix-free code;
// and the run reader, which must consume bits exactly as a bit-by-bit walk of the grouped
// tables does, also where a code fails or the source ends.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/FaxRunReader.h"
#include "imageplug/codecs/builtin/fax/FaxTables.h"
#include "support/tn_test_support.h"

namespace {

struct Code {
  std::string bits;
  int run;
};

std::vector<Code> Unpack(const uint8_t* table, size_t size) {
  std::vector<Code> codes;
  size_t i = 0;
  for (int length = 1; i < size; ++length) {
    const int count = table[i++];
    for (int n = 0; n < count; ++n, i += 3) {
      EXPECT_LE(i + 3, size);
      std::string bits;
      for (int b = length - 1; b >= 0; --b) bits += ((table[i] >> b) & 1) ? '1' : '0';
      EXPECT_LT(table[i] >> length, 1) << "code value wider than its length";
      codes.push_back({bits, table[i + 1] | (table[i + 2] << 8)});
    }
  }
  EXPECT_EQ(i, size);
  return codes;
}

void CheckTable(const std::vector<Code>& codes, size_t shortest, size_t longest) {
  ASSERT_EQ(codes.size(), 104u);
  std::set<int> runs;
  for (const Code& c : codes) {
    EXPECT_TRUE(runs.insert(c.run).second) << "run " << c.run << " twice";
    EXPECT_GE(c.bits.size(), shortest);
    EXPECT_LE(c.bits.size(), longest);
  }
  std::set<int> want;
  for (int r = 0; r < 64; ++r) want.insert(r);
  for (int r = 64; r <= 2560; r += 64) want.insert(r);
  EXPECT_EQ(runs, want);
  for (const Code& a : codes) {
    for (const Code& b : codes) {
      if (&a != &b) {
        EXPECT_NE(b.bits.compare(0, a.bits.size(), a.bits), 0)
            << a.bits << " is a prefix of " << b.bits;
      }
    }
  }
}

TEST(FaxTablesTest, RunCodes) {
  const std::vector<Code> white = Unpack(tovanic::kFaxWhiteRunCodes, tovanic::kFaxWhiteRunCodesSize);
  const std::vector<Code> black = Unpack(tovanic::kFaxBlackRunCodes, tovanic::kFaxBlackRunCodesSize);
  CheckTable(white, 4, 12);
  CheckTable(black, 2, 13);
  // The extended make-up codes are the same for both colours.
  std::map<int, std::string> whiteByRun;
  for (const Code& c : white) whiteByRun[c.run] = c.bits;
  for (const Code& c : black) {
    if (c.run >= 1792) {
      EXPECT_EQ(c.bits, whiteByRun[c.run]) << c.run;
    }
  }
  // A few rows as the recommendation prints them.
  std::map<int, std::string> blackByRun;
  for (const Code& c : black) blackByRun[c.run] = c.bits;
  EXPECT_EQ(whiteByRun[0], "00110101");
  EXPECT_EQ(whiteByRun[1728], "010011011");
  EXPECT_EQ(blackByRun[0], "0000110111");
  EXPECT_EQ(blackByRun[2], "11");
  EXPECT_EQ(blackByRun[64], "0000001111");
  EXPECT_EQ(blackByRun[2560], "000000011111");
}

// The walk the reader must equal: one bit at a time, compared after each bit with the codes
// of that length; -1 when the source ends or the longest length is passed.
int32_t ReferenceRun(bool white, const uint8_t* src, int64_t bitCount, int64_t* pos) {
  const uint8_t* table = white ? tovanic::kFaxWhiteRunCodes : tovanic::kFaxBlackRunCodes;
  const size_t size = white ? tovanic::kFaxWhiteRunCodesSize : tovanic::kFaxBlackRunCodesSize;
  uint32_t code = 0;
  size_t i = 0;
  while (i < size) {
    if (*pos >= bitCount) return -1;
    code = (code << 1) | ((src[*pos >> 3] >> (7 - (*pos & 7))) & 1);
    ++*pos;
    const size_t count = table[i++];
    for (size_t n = 0; n < count; ++n, i += 3) {
      if (table[i] == code) return table[i + 1] | (table[i + 2] << 8);
    }
  }
  return -1;
}

TEST(FaxTablesTest, RunReaderConsumesLikeTheBitByBitWalk) {
  auto check = [](const std::vector<uint8_t>& src, int64_t start) {
    const int64_t bits = static_cast<int64_t>(src.size()) * 8;
    for (bool white : {true, false}) {
      int64_t want = start;
      int64_t got = start;
      const int32_t wantRun = ReferenceRun(white, src.data(), bits, &want);
      const int32_t gotRun = tovanic::FaxReadRun(white, src.data(), bits, &got);
      if (gotRun != wantRun || got != want) {
        ADD_FAILURE() << (white ? "white" : "black") << " at bit " << start << " of "
                      << int(src[0]) << "," << int(src[1]) << ": run " << gotRun << " at "
                      << got << ", want " << wantRun << " at " << want;
        return false;
      }
    }
    return true;
  };
  // Every two-byte source from several bit positions: codes cut by the end of the source.
  for (uint32_t v = 0; v < 65536; ++v) {
    const std::vector<uint8_t> src = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    for (int64_t start : {0, 1, 3, 5, 7, 9, 12, 15}) {
      if (!check(src, start)) return;
    }
  }
  // Random three-byte sources, biased towards zeros (long codes, failures).
  tntest::Rng rng(5);
  for (int n = 0; n < 20000; ++n) {
    std::vector<uint8_t> src(3);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng.below(256) & rng.below(256) & rng.below(256));
    if (!check(src, rng.below(24))) return;
  }
}

}  // namespace
