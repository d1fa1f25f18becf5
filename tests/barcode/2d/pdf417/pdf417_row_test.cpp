// PDF417 codeword layer: the cluster tables, splitting a line's runs into codeword slots,
// cluster decoding and guessing, and accumulating the lines of one row. Lines come from
// zint symbols (module rows through --dump) whose codewords the tests compute themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/CPdf417Row.h"
#include "barcode/common/CGaloisFieldPDF417.h"
#include "barcode/common/CPgzDecoder.h"
#include "pdf417_test_support.h"

namespace {

using tnbc::CPdf417Row;

std::vector<int> Digits(uint32_t pattern) {
  std::vector<int> d(8);
  for (int i = 7; i >= 0; --i) {
    d[i] = static_cast<int>(pattern % 10);
    pattern /= 10;
  }
  return d;
}

// The pattern of a value in a cluster, as module widths.
std::vector<int> PatternOf(uint32_t value, int cluster) {
  for (const auto& e : CPdf417Row::c_xCodewordTable[cluster / 3])
    if (e.value == value) return Digits(e.pattern);
  return {};
}

TEST(Pdf417Tables, ClusterTablesAreWellFormed) {
  for (int c = 0; c < 3; ++c) {
    std::set<uint32_t> values;
    uint32_t previous = 0;
    for (const auto& e : CPdf417Row::c_xCodewordTable[c]) {
      const std::vector<int> w = Digits(e.pattern);
      int sum = 0;
      for (int x : w) {
        EXPECT_GE(x, 1);
        EXPECT_LE(x, 6);
        sum += x;
      }
      EXPECT_EQ(sum, 17) << e.pattern;
      EXPECT_EQ(((w[0] - w[2] + w[4] - w[6] + 9) % 9 + 9) % 9, 3 * c) << e.pattern;
      EXPECT_GT(e.pattern, previous) << "ascending order";
      previous = e.pattern;
      values.insert(e.value);
    }
    EXPECT_EQ(values.size(), 929u);
    EXPECT_EQ(*values.rbegin(), 928u);
  }
  // The field's tables: powers of 3 modulo 929, logarithm their inverse.
  uint32_t power = 1;
  for (uint32_t i = 0; i < 928; ++i) {
    ASSERT_EQ(tnbc::CGaloisFieldPDF417::c_xuiBasePowerN[i], power);
    ASSERT_EQ(tnbc::CGaloisFieldPDF417::c_xuiLog[power], i);
    power = power * 3 % 929;
  }
}

// Lines of zint symbols at 2 to 5 pixels per module, clean, with ink spread either way,
// and (from 4 px) with every edge jittered by a pixel, give each row's cluster, indicators and data.
TEST(Pdf417Row, ZintRowsSplitAndDecodeInTheirClusters) {
  struct Case {
    int columns, level, groups;
  };
  const Case cases[] = {{1, 0, 1}, {3, 2, 4}, {6, 4, 8}, {13, 3, 20}, {30, 5, 40}};
  tntest::Rng rng(417);
  for (const Case& c : cases) {
    std::vector<uint8_t> data(6 * c.groups);
    for (auto& b : data) b = static_cast<uint8_t>(128 + rng.below(128));
    p4test::Symbol symbol;
    ASSERT_TRUE(p4test::ZintByteSymbol(data, c.columns, c.level, &symbol));
    const int rows = static_cast<int>(symbol.rows.size());
    for (int scale = 2; scale <= 5; ++scale) {
      for (auto d : {p4test::Distortion::kNone, p4test::Distortion::kSpread, p4test::Distortion::kThin,
                     p4test::Distortion::kJitter}) {
        if (d == p4test::Distortion::kJitter && scale < 4) continue;
        SCOPED_TRACE("columns " + std::to_string(c.columns) + " scale " + std::to_string(scale) + " distortion " +
                     std::to_string(static_cast<int>(d)));
        int previous = 6;
        for (int r = 0; r < rows; ++r) {
          const std::vector<uint16_t> runs =
              p4test::PixelRuns(p4test::ModuleRuns(symbol.rows[r]), scale, d, &rng);
          CPdf417Row line(static_cast<uint32_t>(c.columns), 17u * static_cast<uint32_t>(scale), false);
          ASSERT_EQ(line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size())),
                    static_cast<uint32_t>(c.columns + 4))
              << "row " << r;
          const int cluster = line.DecodeUsingBestCluster(previous);
          ASSERT_EQ(cluster, 3 * (r % 3)) << "row " << r;
          previous = cluster;
          uint32_t left = 0, right = 0;
          p4test::RowIndicators(r, rows, c.columns, c.level, &left, &right);
          EXPECT_EQ(line.GetLeftIndicator(), left) << "row " << r;
          EXPECT_EQ(line.GetRightIndicator(), right) << "row " << r;
          for (int k = 0; k < c.columns; ++k)
            ASSERT_EQ(line.GetDataValue(static_cast<uint32_t>(k)), symbol.codewords[r * c.columns + k])
                << "row " << r << " column " << k;
        }
      }
    }
    // The codewords need no correction; with ⌊E/2⌋ errors they come back unchanged.
    const auto& field = tnbc::CPgzDecoderPDF417::m_objGaloisFieldPDF417;
    std::vector<uint32_t> read = symbol.codewords;
    const uint32_t n = static_cast<uint32_t>(read.size());
    const uint32_t e = 2u << c.level;
    ASSERT_EQ(tnbc::CPgzDecoder::CorrectErrors(field, read.data(), n, e, 1, false, n < 200), 0);
    std::set<uint32_t> positions;
    while (positions.size() < std::min(e / 2, n)) positions.insert(rng.below(n));
    for (uint32_t at : positions) read[at] = (read[at] + 1 + rng.below(928)) % 929;
    EXPECT_EQ(tnbc::CPgzDecoder::CorrectErrors(field, read.data(), n, e, 1, false, n < 200),
              static_cast<int>(positions.size()))
        << "level " << c.level;
    EXPECT_EQ(read, symbol.codewords);
  }
}

// Runs of one line: start pattern, the given codewords of cluster 0 (the first and last
// taken as indicators), stop pattern, at `scale` px per module.
std::vector<uint16_t> LineOf(const std::vector<uint32_t>& values, int scale, int cluster = 0) {
  std::vector<int> modules = {8, 1, 1, 1, 1, 1, 1, 3};
  for (uint32_t v : values) {
    const std::vector<int> p = PatternOf(v, cluster);
    modules.insert(modules.end(), p.begin(), p.end());
  }
  const int stop[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
  modules.insert(modules.end(), stop, stop + 9);
  return p4test::PixelRuns(modules, scale, p4test::Distortion::kNone);
}

// A value of cluster 0 whose last bar and space are one module each.
uint32_t ValueWithNarrowEnd() {
  for (const auto& e : CPdf417Row::c_xCodewordTable[0]) {
    const std::vector<int> w = Digits(e.pattern);
    if (w[6] == 1 && w[7] == 1) return e.value;
  }
  return 0;
}

TEST(Pdf417Row, SlotWidthTolerance) {
  const int scale = 2;
  const uint32_t w = 34, t = 3;
  const uint32_t v = ValueWithNarrowEnd();
  struct Case {
    int delta;  // pixels added to the codeword's last space
    bool valid;
  };
  const Case cases[] = {{0, true}, {static_cast<int>(t), true}, {-static_cast<int>(t), true},
                        {static_cast<int>(t) + 1, false}, {-static_cast<int>(t) - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    std::vector<uint16_t> runs = LineOf({1, v, 2}, scale);
    // Slot 2 (the data codeword) spans runs 16 … 23: widened at its last space, narrowed
    // at its widest element.
    const size_t widest = static_cast<size_t>(std::max_element(runs.begin() + 16, runs.begin() + 24) - runs.begin());
    const size_t at = c.delta >= 0 ? 23 : widest;
    runs[at] = static_cast<uint16_t>(runs[at] + c.delta);
    CPdf417Row line(1, w, false);
    const uint32_t slots = line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size()));
    ASSERT_GE(slots, 3u);
    EXPECT_TRUE(line.IsSlotValid(0));
    EXPECT_TRUE(line.IsSlotValid(1));
    EXPECT_EQ(line.IsSlotValid(2), c.valid);
  }
}

TEST(Pdf417Row, MergedLastBarAndSpaceAreCompleted) {
  // Data codeword 1 loses its last space: its last bar, that space and the first bar of the
  // next codeword are one run. The slot gets six runs and two equal synthetic ones.
  const int scale = 3;
  const uint32_t w = 51;
  uint32_t wide = 0;  // a value whose last two elements are 3 modules or more
  for (const auto& e : CPdf417Row::c_xCodewordTable[0]) {
    const std::vector<int> d = Digits(e.pattern);
    if (d[6] + d[7] >= 3) {
      wide = e.value;
      break;
    }
  }
  std::vector<uint16_t> runs = LineOf({1, wide, 5, 2}, scale);
  // Runs 16 … 23 are the codeword; merge 22, 23 and 24.
  const std::vector<int> p = PatternOf(wide, 0);
  const uint16_t merged = static_cast<uint16_t>(runs[22] + runs[23] + runs[24]);
  runs.erase(runs.begin() + 22, runs.begin() + 25);
  runs.insert(runs.begin() + 22, merged);
  CPdf417Row line(2, w, false);
  ASSERT_EQ(line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size())), 6u);
  for (uint32_t s = 0; s < 6; ++s) EXPECT_TRUE(line.IsSlotValid(s)) << s;
  const uint16_t* slot = line.GetSlotRuns(2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(slot[k], p[k] * scale) << k;
  const uint16_t half = static_cast<uint16_t>((p[6] + p[7]) * scale / 2);
  EXPECT_EQ(slot[6], half);
  EXPECT_EQ(slot[7], half);
  // The next slot starts with the rest of the merged run as two equal halves.
  const uint16_t* next = line.GetSlotRuns(3);
  EXPECT_EQ(next[0], next[1]);
  const int overflow = merged + runs[23] - (p[6] + p[7]) * scale;
  EXPECT_EQ(next[0], overflow / 2);
}

TEST(Pdf417Row, DivideIntoColumnsSplitsFourteenRunsOverTwoSlots) {
  const uint32_t w = 85;  // 5 px per module
  // Two codewords whose last and first pairs are wide, merged in the middle.
  uint32_t a = 0, b = 0;
  for (const auto& e : CPdf417Row::c_xCodewordTable[0]) {
    const std::vector<int> d = Digits(e.pattern);
    if (a == 0 && d[6] + d[7] >= 4) a = e.value;
    if (b == 0 && d[0] + d[1] >= 4) b = e.value;
  }
  std::vector<int> modules = PatternOf(a, 0);
  const std::vector<int> pb = PatternOf(b, 0);
  modules.insert(modules.end(), pb.begin(), pb.end());
  std::vector<uint16_t> runs = p4test::PixelRuns(modules, 5, p4test::Distortion::kNone);
  const uint16_t merged = static_cast<uint16_t>(runs[6] + runs[7] + runs[8]);
  runs.erase(runs.begin() + 6, runs.begin() + 9);
  runs.insert(runs.begin() + 6, merged);
  ASSERT_EQ(runs.size(), 14u);
  CPdf417Row line(1, w, false);
  EXPECT_EQ(line.DivideIntoColumns(runs.data(), 0, 14, 0, 2, w), 2u);
  ASSERT_TRUE(line.IsSlotValid(0));
  ASSERT_TRUE(line.IsSlotValid(1));
  const uint16_t* first = line.GetSlotRuns(0);
  const uint16_t* second = line.GetSlotRuns(1);
  uint32_t widthFirst = 0, widthSecond = 0;
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(first[k], runs[k]);
    EXPECT_EQ(second[2 + k], runs[8 + k]);
    widthFirst += runs[k];
    widthSecond += runs[8 + k];
  }
  EXPECT_EQ(first[6], (w - widthFirst) / 2);
  EXPECT_EQ(first[7], first[6]);
  EXPECT_EQ(second[0], (w - widthSecond) / 2);
  EXPECT_EQ(second[1], second[0]);

  // A clean line of 4 codewords between its patterns divides into its slots; the stop
  // pattern (9 runs) is never a valid slot.
  const std::vector<uint16_t> clean = LineOf({3, 100, 200, 4}, 5);
  CPdf417Row row(2, w, false);
  EXPECT_EQ(row.DivideIntoColumns(clean.data(), 0, static_cast<uint32_t>(clean.size()), 0, 6, w), 5u);
  EXPECT_FALSE(row.IsSlotValid(5));
  ASSERT_EQ(row.DecodeUsingBestCluster(-1), 0);
  EXPECT_EQ(row.GetDataValue(0), 100u);
  EXPECT_EQ(row.GetDataValue(1), 200u);
}

// A line whose slots hold codewords of the given clusters (-1: an invalid slot).
void FillSlots(CPdf417Row& line, const std::vector<int>& clusters) {
  uint32_t s = 1;
  for (int c : clusters) {
    uint16_t runs[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (c >= 0) {
      const std::vector<int> p = PatternOf(100 + s, c);
      for (int k = 0; k < 8; ++k) runs[k] = static_cast<uint16_t>(3 * p[k]);
    }
    line.SetSlot(s++, runs, c >= 0);
  }
}

TEST(Pdf417Row, BestClusterRules) {
  struct Case {
    int previous;
    int in0, in3, in6;  // slots (of 8) holding codewords of each cluster
    int expected;
  };
  const Case cases[] = {
      {0, 0, 1, 5, 3},    // after 0: the next cluster as soon as it decodes anything
      {3, 5, 0, 1, 6},    // after 3
      {6, 1, 5, 0, 0},    // after 6
      {0, 0, 0, 5, 6},    // otherwise the most successes
      {-1, 2, 1, 1, -1},  // below half of the slots
      {-1, 3, 0, 0, -1},  // 3 of 8: below half
      {-1, 4, 4, 0, 0},   // a tie keeps 0
      {-1, 0, 4, 4, 3},   // 6 only when strictly ahead
      {-1, 1, 2, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + ": " + std::to_string(c.in0) + "/" + std::to_string(c.in3) + "/" +
                 std::to_string(c.in6));
    CPdf417Row line(6, 51, false);
    std::vector<int> clusters;
    for (int i = 0; i < c.in0; ++i) clusters.push_back(0);
    for (int i = 0; i < c.in3; ++i) clusters.push_back(3);
    for (int i = 0; i < c.in6; ++i) clusters.push_back(6);
    while (clusters.size() < 8) clusters.push_back(-1);
    FillSlots(line, clusters);
    EXPECT_EQ(line.DecodeUsingBestCluster(c.previous), c.expected);
  }
}

TEST(Pdf417Row, GuessingAndLimits) {
  // No width at all: 928 with error 17.
  const uint32_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t value = 0;
  EXPECT_EQ(CPdf417Row::GuessCodeword(zeros, 0, value), 17.0);
  EXPECT_EQ(value, 928u);
  EXPECT_FALSE(CPdf417Row::ComputePattern(nullptr, 85, zeros, 8));
  // A pattern with one element a module too wide and its neighbour a module too narrow
  // (not decodable by sums in its cluster) is guessed back.
  for (uint32_t v : {0u, 123u, 500u, 899u}) {
    const std::vector<int> p = PatternOf(v, 3);
    uint32_t runs[8];
    for (int k = 0; k < 8; ++k) runs[k] = static_cast<uint32_t>(4 * p[k]);
    uint32_t exact = 0;
    ASSERT_TRUE(CPdf417Row::DecodeUsingSumsOfBars(runs, 3, exact));
    EXPECT_EQ(exact, v);
    EXPECT_FALSE(CPdf417Row::DecodeUsingSumsOfBars(runs, 0, exact));
    runs[2] += 2;
    runs[4] -= 2;
    EXPECT_LT(CPdf417Row::GuessCodeword(runs, 3, value), 17.0);
    EXPECT_EQ(value, v) << "guess of " << v;
    char samples[85];
    ASSERT_TRUE(CPdf417Row::ComputePattern(samples, 85, runs, 8));
    double distance = 0;
    EXPECT_EQ(CPdf417Row::GetClosestCodewordUsingHammingDistance(samples, 3, distance), v);
  }
  // A line that needs more than 35 slots gives 0.
  std::vector<uint32_t> many(34, 7);
  const std::vector<uint16_t> longLine = LineOf(many, 2);
  CPdf417Row line(30, 34, false);
  EXPECT_EQ(line.SplitTraceIntoCodewords(longLine.data(), static_cast<uint32_t>(longLine.size())), 0u);
  std::vector<uint32_t> fits(33, 7);
  const std::vector<uint16_t> fitting = LineOf(fits, 2);
  EXPECT_EQ(line.SplitTraceIntoCodewords(fitting.data(), static_cast<uint32_t>(fitting.size())), 35u);
}

TEST(Pdf417Row, RowIndicatorGroupAndGuessedIndicators) {
  // A line of cluster 3 whose left indicator is in group 4 (rows 12 … 14).
  const std::vector<uint16_t> runs = LineOf({4 * 30 + 7, 300, 4 * 30 + 2}, 5, 3);
  CPdf417Row line(1, 85, false);
  ASSERT_EQ(line.DivideIntoColumns(runs.data(), 0, static_cast<uint32_t>(runs.size()), 0, 5, 85), 4u);
  EXPECT_TRUE(line.IsValidRow(3, 13));   // row 13 is read in cluster 3
  EXPECT_FALSE(line.IsValidRow(3, 16));  // group 5
  EXPECT_TRUE(line.IsValidRow(3, 12));   // the row after row 12 (cluster 0) is row 13
  // Without indicators, the cluster whose patterns fit best.
  CPdf417Row bare(3, 85, false);
  uint16_t slot[8];
  for (uint32_t s = 2; s <= 4; ++s) {
    const std::vector<int> p = PatternOf(50 * s, 6);
    for (int k = 0; k < 8; ++k) slot[k] = static_cast<uint16_t>(5 * p[k]);
    bare.SetSlot(s, slot, true);
  }
  EXPECT_TRUE(bare.IsValidRow(6, 2));
  EXPECT_FALSE(bare.IsValidRow(0, 2));
  // GuessRow: an indicator that sums cannot decode is taken by least squares; a damaged
  // data slot stays undecided.
  const std::vector<int> left = PatternOf(33, 0);
  for (int k = 0; k < 8; ++k) slot[k] = static_cast<uint16_t>(5 * left[k]);
  slot[1] = static_cast<uint16_t>(slot[1] + 4);
  slot[2] = static_cast<uint16_t>(slot[2] - 4);
  CPdf417Row guessed(1, 85, false);
  guessed.SetSlot(1, slot, true);
  guessed.SetSlot(2, slot, true);
  EXPECT_EQ(guessed.GuessRow(0), 1u);
  EXPECT_EQ(guessed.GetLeftIndicator(), 33u);
  EXPECT_EQ(guessed.GetDataValue(0), CPdf417Row::c_uiUndecided);
}

TEST(Pdf417Row, AccumulatingLinesOfOneRow) {
  const uint32_t w = 51;
  CPdf417Row row(3, w, false);
  auto line = [&](uint32_t left, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t right) {
    const std::vector<uint16_t> runs = LineOf({left, d0, d1, d2, right}, 3);
    auto out = std::make_unique<CPdf417Row>(3, w, false);
    out->SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size()));
    out->DecodeUsingBestCluster(6);
    return out;
  };
  auto first = line(10, 100, 200, 300, 11);
  row.AddRowCodewords(*first);
  EXPECT_EQ(row.GetLeftIndicator(), 10u);
  EXPECT_EQ(row.GetRightIndicator(), 11u);
  EXPECT_EQ(row.GetDataValue(0), 100u);
  EXPECT_EQ(row.GetDataState(0), CPdf417Row::kSeenOnce);
  // Seen again: confirmed; a disagreeing value: undecided again.
  auto second = line(12, 100, 201, 300, 13);
  row.AddRowCodewords(*second);
  EXPECT_EQ(row.GetLeftIndicator(), 10u) << "indicators keep their first value";
  EXPECT_EQ(row.GetDataState(0), CPdf417Row::kConfirmed);
  EXPECT_EQ(row.GetDataValue(1), CPdf417Row::c_uiUndecided);
  EXPECT_EQ(row.GetDataState(1), CPdf417Row::kUndecided);
  // A confirmed value stays.
  auto third = line(10, 101, 200, 300, 11);
  row.AddRowCodewords(*third);
  EXPECT_EQ(row.GetDataValue(0), 100u);

  // Undecoded columns feed the run sums: 8 runs, or 6 runs when the seventh is 0.
  CPdf417Row damaged(3, w, false);
  const uint16_t eight[8] = {3, 6, 3, 9, 3, 6, 12, 9};
  const uint16_t six[8] = {3, 6, 3, 9, 3, 6, 0, 0};
  const uint16_t holed[8] = {3, 0, 3, 9, 3, 6, 12, 9};
  damaged.SetSlot(2, eight, false);
  damaged.SetSlot(3, six, false);
  damaged.SetSlot(4, holed, false);
  row.AddRowCodewords(damaged);
  row.AddRowCodewords(damaged);
  const CPdf417Row::RunAccumulator& a8 = row.GetEightRunSums(0);
  EXPECT_TRUE(a8.used);
  EXPECT_EQ(a8.lines, 2u);
  EXPECT_EQ(a8.sums[6], 24u);
  const CPdf417Row::RunAccumulator& a6 = row.GetSixRunSums(1);
  EXPECT_TRUE(a6.used);
  EXPECT_EQ(a6.sums[3], 18u);
  EXPECT_FALSE(row.GetEightRunSums(2).used);
  EXPECT_FALSE(row.GetSixRunSums(2).used);
}

}  // namespace
