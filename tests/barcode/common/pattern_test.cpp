// Run-pattern matching by adjacent-run sums and the PDF417 start and stop searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "barcode/common/CPatternReader.h"
#include "barcode/common/CPdf417PatternReader.h"

namespace {

using tnbc::CPatternReader;
using tnbc::CPdf417PatternReader;
using Runs = std::vector<unsigned short>;

// Module widths scaled to pixels, with ink spread: bars (even indexes when the first run is
// a bar) `spread` pixels wider, spaces as much narrower.
Runs Scale(const unsigned* modules, unsigned count, unsigned short pixels, int spread = 0,
           bool firstIsBar = true) {
  // With a spread of 1 at 2 pixels, a bar of 8 modules becomes 17 and a space of 3 becomes 5. The
  // narrowest space must be at least as wide as the spread, otherwise the cast to unsigned short
  // wraps to a huge run.
  Runs out;
  for (unsigned i = 0; i < count; ++i) {
    const bool bar = (i % 2 == 0) == firstIsBar;
    out.push_back(static_cast<unsigned short>(modules[i] * pixels + (bar ? spread : -spread)));
  }
  return out;
}

Runs Concat(std::initializer_list<Runs> parts) {
  Runs out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Codeword-like filler: bars and spaces of 1 to 6 modules at 2 pixels.
Runs Filler(unsigned count) {
  // The cycle has an even length, so bars and spaces keep alternating when it repeats. The values
  // must not resemble a start or stop pattern, because several tests expect no match within the
  // filler.
  const unsigned short cycle[] = {2, 4, 2, 2, 6, 2, 4, 2, 8, 2, 2, 10};
  Runs out;
  for (unsigned i = 0; i < count; ++i) out.push_back(cycle[i % 12]);
  return out;
}

TEST(CPatternReader, SequenceEqualToPattern) {
  // The pattern is 7 modules wide, so the module width u is about the total of the runs divided by
  // 7. The sequence 2, 2, 6, 2, 2 gives u = 2, which passes a minimum of 2.0 but not 2.5.
  const unsigned finder[5] = {1, 1, 3, 1, 1};
  struct Case { const char* why; Runs runs; double minModule; bool match; } cases[] = {
      {"exact at 2 px", {2, 2, 6, 2, 2}, 1.0, true},
      {"module below the minimum", {2, 2, 6, 2, 2}, 2.5, false},
      {"module at the minimum", {2, 2, 6, 2, 2}, 2.0, true},
      {"one pixel per module", {1, 1, 3, 1, 1}, 1.0, true},
      {"ink spread", {4, 0, 8, 0, 4}, 1.0, true},
      {"deviation exactly the single tolerance (u 5, t 3)", {8, 5, 15, 5, 2}, 1.0, true},
      {"deviation one above the single tolerance", {9, 5, 15, 5, 1}, 1.0, false},
      {"every pair within t, the sum above T", {12, 1, 16, 7, 0}, 1.0, false},
      {"wrong proportions", {2, 6, 2, 2, 2}, 1.0, false},
  };
  // Sums of adjacent runs cancel ink spread: 4, 0, 8, 0, 4 has the pairs 4, 8, 8, 4, just as 2, 2,
  // 6, 2, 2 has. For 8, 5, 15, 5, 2 the pairs are 13, 20, 20, 7 against 10, 20, 20, 10, so the
  // largest deviation is 3.
  for (const auto& c : cases) {
    EXPECT_EQ(CPatternReader::IsSequenceEqualToPattern(c.runs.data(), finder, 5, c.minModule), c.match) << c.why;
  }
  // One run has no neighbour to form a pair with, so the answer is false even with a minimum
  // module of 0.
  const unsigned short one[1] = {4};
  const unsigned single[1] = {1};
  EXPECT_FALSE(CPatternReader::IsSequenceEqualToPattern(one, single, 1, 0.0));
  // The minimum tolerance of 2 pixels: at u = 2 a pair may be 2 pixels off.
  const unsigned two[3] = {1, 1, 1};
  const unsigned short offByTwo[3] = {4, 2, 0};  // pairs 6 and 2 for 4 and 4 at u = 2
  EXPECT_TRUE(CPatternReader::IsSequenceEqualToPattern(offByTwo, two, 3, 1.0));
  const unsigned short offByMore[3] = {5, 2, 0};  // u = 2.25, t = 2, first pair 2.5 off
  EXPECT_FALSE(CPatternReader::IsSequenceEqualToPattern(offByMore, two, 3, 1.0));
}

TEST(CPdf417PatternReader, StartPattern) {
  const Runs start = Scale(CPdf417PatternReader::c_xuiStartPattern, 8, 2);
  EXPECT_EQ(start, (Runs{16, 2, 2, 2, 2, 2, 2, 6}));
  // The temporary vector lives until the end of the full expression, so its data pointer stays
  // valid during the call. The 14 runs are the 8 of the pattern and 6 of filler.
  EXPECT_EQ(CPdf417PatternReader::FindStartPattern(Concat({start, Filler(6)}).data(), 14), 0);
  // Ink spread: each bar one pixel wider, each space one narrower.
  const Runs spread = Scale(CPdf417PatternReader::c_xuiStartPattern, 8, 2, 1);
  EXPECT_EQ(spread, (Runs{17, 1, 3, 1, 3, 1, 3, 5}));
  EXPECT_EQ(CPdf417PatternReader::FindStartPattern(Concat({spread, Filler(6)}).data(), 14), 0);
  // Candidates 0 to 14 only, and a run must follow the pattern.
  const Runs ones(16, 1);
  // The runs of 1 pixel in front have no wide bar, so the real pattern is the one possible hit. It
  // is found at index 14 but lies out of reach at 15.
  for (unsigned lead : {14u, 15u}) {
    const Runs runs = Concat({Runs(ones.begin(), ones.begin() + lead), start, Filler(4)});
    EXPECT_EQ(CPdf417PatternReader::FindStartPattern(runs.data(), static_cast<int>(runs.size())),
              lead == 14 ? 14 : -1) << lead;
  }
  // The pattern is complete here, but no run comes after its last space.
  EXPECT_EQ(CPdf417PatternReader::FindStartPattern(start.data(), 8), -1);
  // Sub-pixel modules are refused.
  const Runs tiny = Concat({Scale(CPdf417PatternReader::c_xuiStartPattern, 8, 1), Filler(3)});
  // The 17 modules of the pattern cover 17 pixels, exactly 1 pixel each, which is still accepted.
  EXPECT_EQ(CPdf417PatternReader::FindStartPattern(tiny.data(), static_cast<int>(tiny.size())), 0);
  // These 8 runs add up to 13 pixels for 17 modules, about 0.76 pixel each.
  const Runs zero = Concat({Runs{8, 0, 1, 0, 1, 0, 1, 2}, Filler(3)});
  EXPECT_EQ(CPdf417PatternReader::FindStartPattern(zero.data(), static_cast<int>(zero.size())), -1);
}

TEST(CPdf417PatternReader, StopPatterns) {
  const Runs full = Scale(CPdf417PatternReader::c_xuiStopPattern, 9, 2);
  const Runs shortStop = Scale(CPdf417PatternReader::c_xuiShortStopPattern, 7, 2);
  // Starts as true so that the first search has to write false for the full pattern.
  bool isShort = true;
  {
    // The stop pattern may end the trace, whereas the start pattern needs a run behind it.
    const Runs runs = Concat({Filler(10), full});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(runs.data(), static_cast<int>(runs.size()), isShort), 10);
    EXPECT_FALSE(isShort);
  }
  {
    const Runs runs = Concat({Filler(10), shortStop});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(runs.data(), static_cast<int>(runs.size()), isShort), 10);
    EXPECT_TRUE(isShort);
  }
  {  // A stop pattern followed by a few runs of the quiet zone and beyond.
    const Runs runs = Concat({Filler(20), full, Runs{30, 3}});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(runs.data(), static_cast<int>(runs.size()), isShort), 20);
    EXPECT_FALSE(isShort);
    // The stop pattern is at 3 pixels per module and the filler at 2, so a candidate has to be
    // measured by its own width, not by that of the trace.
    const Runs spread = Concat({Filler(20), Scale(CPdf417PatternReader::c_xuiStopPattern, 9, 3, 1)});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(spread.data(), static_cast<int>(spread.size()), isShort), 20);
  }
  {  // Short traces: the short pattern needs 15 runs.
    // 7 + 7 = 14 runs is one too few; the filler of 8 below brings the trace to 15, and the same
    // pattern is found.
    const Runs runs = Concat({Filler(7), shortStop});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(runs.data(), static_cast<int>(runs.size()), isShort), -1);
    EXPECT_FALSE(isShort);
    const Runs enough = Concat({Filler(8), shortStop});
    EXPECT_EQ(CPdf417PatternReader::FindStopPattern(enough.data(), static_cast<int>(enough.size()), isShort), 8);
  }
  {  // Reversed (a symbol seen upside down): the inverted stop pattern leads the trace.
    const Runs inverted = Scale(CPdf417PatternReader::c_xuiStopPatternInverted, 9, 2);
    const Runs runs = Concat({inverted, Filler(12)});
    EXPECT_EQ(CPdf417PatternReader::FindInvertedStopPattern(runs.data(), static_cast<int>(runs.size()), isShort), 0);
    EXPECT_FALSE(isShort);
    // The leading run of 40 stands for the quiet zone and moves the pattern to index 1, so the
    // search must look beyond the first run.
    const Runs shortInverted = Concat({Runs{40}, Scale(CPdf417PatternReader::c_xuiShortStopPatternInverted, 7, 2), Filler(12)});
    EXPECT_EQ(CPdf417PatternReader::FindInvertedStopPattern(shortInverted.data(), static_cast<int>(shortInverted.size()), isShort), 1);
    EXPECT_TRUE(isShort);
    // The flag is still true from the short match above, so this also shows that a failed search
    // resets it.
    const Runs none = Filler(30);
    EXPECT_EQ(CPdf417PatternReader::FindInvertedStopPattern(none.data(), 30, isShort), -1);
    EXPECT_FALSE(isShort);
  }
}

TEST(CPdf417PatternReader, StartAndStopTogether) {
  const Runs start = Scale(CPdf417PatternReader::c_xuiStartPattern, 8, 2);
  const Runs stop = Scale(CPdf417PatternReader::c_xuiStopPattern, 9, 2);
  // The trace has 8 + 24 + 9 = 41 runs. Both results are indexes of a pattern's first run, which
  // puts the stop at 8 + 24 = 32.
  const Runs forward = Concat({start, Filler(24), stop});
  const int count = static_cast<int>(forward.size());
  int s = 0, e = 0;
  bool isShort = true, inverted = true;
  EXPECT_TRUE(CPdf417PatternReader::FindStartStopPattern(s, e, isShort, inverted, forward.data(), count));
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 32);
  EXPECT_FALSE(isShort);
  EXPECT_FALSE(inverted);

  // Reading the runs from the end imitates a symbol seen upside down. The stop now leads at 0, and
  // the start fills the last 8 runs, from 41 - 8 = 33.
  Runs backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(CPdf417PatternReader::FindInvertedStartPattern(backward.data(), count), count - 8);
  EXPECT_TRUE(CPdf417PatternReader::FindStartStopPattern(s, e, isShort, inverted, backward.data(), count));
  EXPECT_TRUE(inverted);
  EXPECT_EQ(s, count - 8);
  EXPECT_EQ(e, 0);
  EXPECT_FALSE(isShort);

  // A start without a stop.
  const Runs open = Concat({start, Filler(24)});
  // This overload has no inverted flag. The start index is reported even though the result is
  // false, so a caller can tell a missing stop, -1, from a missing start.
  EXPECT_FALSE(CPdf417PatternReader::FindStartStopPattern(s, e, isShort, open.data(), static_cast<int>(open.size())));
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, -1);
  // Here s still holds 0 from the call before, so the -1 below proves that a failed search
  // overwrites old results.
  const Runs nothing = Filler(40);
  EXPECT_FALSE(CPdf417PatternReader::FindStartStopPattern(s, e, isShort, inverted, nothing.data(), 40));
  EXPECT_EQ(s, -1);
  EXPECT_EQ(e, -1);
  // Short and empty traces.
  EXPECT_FALSE(CPdf417PatternReader::FindStartStopPattern(s, e, isShort, inverted, nothing.data(), 0));
  EXPECT_EQ(CPdf417PatternReader::FindInvertedStartPattern(nothing.data(), 16), -1);
}

}  // namespace
