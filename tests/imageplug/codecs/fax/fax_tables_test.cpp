// Facts of the code tables that the decoding tests against libtiff's coding cannot show on
// their own: the layout, the set of runs per colour, the code lengths, a prefix-free code.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/FaxTables.h"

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

TEST(FaxTablesTest, FirstBitTables) {
  for (int v = 0; v < 256; ++v) {
    int set = 8;
    int clear = 8;
    for (int b = 7; b >= 0; --b) {
      if (((v >> b) & 1) && set == 8) set = 7 - b;
      if (!((v >> b) & 1) && clear == 8) clear = 7 - b;
    }
    EXPECT_EQ(tovanic::kFaxFirstSetBit[v], set) << v;
    EXPECT_EQ(tovanic::kFaxFirstClearBit[v], clear) << v;
  }
}

}  // namespace
