// Line finding, candidate clean-up and fixed-size symbol repair on the analyser's box list:
// each rule as a table of boxes (with ink drawn where the rule reads pixels).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "layout_test_support.h"

namespace {

using layouttest::Bitmap;

// A short form of TovanicBox for the tables. right and bottom are exclusive; line defaults to 1
// and code to 0, which means no assembled symbol. Equality includes both, so a wrong line or code
// fails like a wrong edge.
struct Box {
  int left, top, right, bottom, line = 1, code = 0;
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom &&
           line == o.line && code == o.code;
  }
};
// Lets a failed comparison print readable boxes. The code is shown as a character, and only when
// it is set.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  os << "(" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << " line " << b.line;
  if (b.code) os << " " << static_cast<char>(b.code);
  return os << ")";
}

// The code of a Box is not carried over, so each list starts without assembled symbols. Scores of
// 95 and 60 make every box look well read; a test that needs a poor reading must overwrite them in
// the list.
TovanicBox Make(const Box& b) {
  TovanicBox t{};
  t.left = b.left;
  t.top = b.top;
  t.right = b.right;
  t.bottom = b.bottom;
  t.line = b.line;
  t.aspect = 1.0f;
  t.bestScore = 95.0f;
  t.secondScore = 60.0f;
  return t;
}

// An analyser over a page on which the given boxes can be inked.
struct LineRun {
  // init receives the raw buffer of this page. Members are destroyed in reverse order, so with
  // page declared first the buffer outlives the analyser.
  Bitmap page;
  TovanicLayoutAnalyser a;
  explicit LineRun(int width = 600, int height = 300) : page(width, height, 1) {}
  void Ink(const Box& b) { page.Fill(b.left, b.top, b.right, b.bottom); }
  // May be called again to load a new list, but ink from earlier calls stays on the page. A failed
  // ASSERT leaves only this function, not the calling test.
  void Start(LayoutAnalysisContext context, const std::vector<Box>& boxes, bool ink = false) {
    if (ink)
      for (const Box& b : boxes) Ink(b);
    ASSERT_EQ(a.init(context, page.width, page.height, page.bits.data(), page.stride, 300, 300), 0);
    std::vector<TovanicBox> records;
    for (const Box& b : boxes) records.push_back(Make(b));
    ASSERT_EQ(a.setBoxes(records.data(), static_cast<int32_t>(records.size())), 0);
  }
  // Reads the list in its stored order, so comparing two vectors also checks the order of the
  // boxes. The assembled code becomes the code of the Box.
  std::vector<Box> Boxes() {
    std::vector<Box> out;
    for (int i = 0; i < a.getBoxCount(); ++i) {
      const TovanicBox& t = a.getBoxesRef()[i];
      out.push_back({t.left, t.top, t.right, t.bottom, t.line, t.assembledCode});
    }
    return out;
  }
};

TEST(LineFinding, SpecialSymbolsFromTheirPieces) {
  // Each case lists pieces and the boxes left after assembly. An assembled symbol covers the union
  // of its pieces: bar, high and low together give 100,106 to 127,142 with code 'A'. The limits
  // are tested from both sides: 47 pixels wide merges and 48 does not, and level pieces merge at a
  // gap of 3 but not at 4.
  struct Case {
    const char* name;
    LayoutAnalysisContext context;
    std::vector<Box> pieces;
    std::vector<Box> expected;
  };
  const Box bar{100, 112, 108, 136};
  const Box high{114, 106, 127, 118}, low{114, 130, 127, 142};
  // An ordinary symbol 33 pixels past the pieces; it must survive unchanged and keep its place
  // after the assembled one.
  const Box after{160, 110, 189, 140};
  const Case cases[] = {
      {"transit, the lower piece listed first", LayoutContextE13bLine, {bar, low, high, after},
       {{100, 106, 127, 142, 1, 'A'}, after}},
      {"transit 48 pixels wide stays apart", LayoutContextE13bLine,
       {bar, {114, 106, 148, 118}, low}, {bar, {114, 106, 148, 118}, low}},
      {"transit 47 pixels wide", LayoutContextE13bSymbols, {bar, high, {114, 130, 147, 142}},
       {{100, 106, 147, 142, 1, 'A'}}},
      {"with the lower piece in another line the bar and the upper piece are an amount",
       LayoutContextE13bLine, {bar, high, {114, 130, 127, 142, 2}},
       {{100, 106, 127, 136, 1, 'B'}, {114, 130, 127, 142, 2}}},
      {"amount of three pieces", LayoutContextE13bLine,
       {{100, 120, 108, 142}, {112, 106, 120, 136}, {124, 100, 132, 114}},
       {{100, 100, 132, 142, 1, 'B'}}},
      {"amount of two pieces", LayoutContextE13bLine, {{100, 120, 108, 142}, {112, 100, 125, 136}},
       {{100, 100, 125, 142, 1, 'B'}}},
      {"dash", LayoutContextE13bLine,
       {{100, 110, 106, 134}, {109, 111, 115, 135}, {118, 110, 124, 134}},
       {{100, 110, 124, 134, 1, 'D'}}},
      {"on-us of two level pieces 3 pixels apart", LayoutContextE13bSymbols,
       {{100, 110, 108, 136}, {111, 110, 119, 136}}, {{100, 110, 119, 136, 1, 'C'}}},
      {"4 pixels apart they stay two", LayoutContextE13bSymbols,
       {{100, 110, 108, 136}, {112, 110, 120, 136}}, {{100, 110, 108, 136}, {112, 110, 120, 136}}},
      {"on-us of three pieces", LayoutContextE13bLine,
       {{100, 112, 108, 136}, {113, 112, 121, 136}, {124, 108, 130, 116}},
       {{100, 108, 130, 136, 1, 'C'}}},
      {"on-us of two pieces, the second higher", LayoutContextE13bLine,
       {{100, 116, 108, 136}, {111, 110, 119, 136}}, {{100, 110, 119, 136, 1, 'C'}}},
      {"nothing is assembled in CMC-7 runs", LayoutContextCmc7Symbols, {bar, high, low},
       {bar, high, low}},
      {"four level pieces in reach are a dash and a piece", LayoutContextE13bSymbols,
       {{100, 110, 108, 136}, {111, 110, 119, 136}, {122, 110, 130, 136}, {133, 110, 141, 136}},
       {{100, 110, 130, 136, 1, 'D'}, {133, 110, 141, 136}}},
      {"two on-us symbols one after the other", LayoutContextE13bSymbols,
       {{100, 110, 108, 136}, {111, 110, 119, 136}, {140, 110, 148, 136}, {151, 110, 159, 136}},
       {{100, 110, 119, 136, 1, 'C'}, {140, 110, 159, 136, 1, 'C'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r;
    r.Start(c.context, c.pieces);
    // The arguments are least and greatest width, then least and greatest height. These open
    // limits switch the size filter off, so only the assembly shows in the result.
    EXPECT_EQ(r.a.EliminateFixedSizeDirtyCandidates(0, INT32_MAX, 0, INT32_MAX), 0);
    EXPECT_EQ(r.Boxes(), c.expected);
  }
}

TEST(LineFinding, SizeFilter) {
  LineRun r;
  // Widths 11, 12 and 500 come first, then heights 11, 12, 95 and 94 at a width of 20. Each limit
  // has a box on it and one just past it.
  const std::vector<Box> boxes = {{0, 0, 11, 30},  {20, 0, 32, 30}, {40, 0, 540, 30},
                                  {0, 40, 20, 51}, {0, 60, 20, 72}, {0, 80, 20, 175},
                                  {0, 180, 20, 274}};
  r.Start(LayoutContextE13bLine, boxes);
  // The limits are inclusive: width 12 and heights 12 and 94 stay, while width 11 and heights 11
  // and 95 go. The box 500 wide stays because the width has no upper limit here.
  EXPECT_EQ(r.a.EliminateFixedSizeDirtyCandidates(12, INT32_MAX, 12, 94), 0);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{boxes[1], boxes[2], boxes[4], boxes[6]}));
  // The first filter removed boxes from the list, so it is loaded afresh. The upper width of 132
  // now also drops the box 500 wide.
  r.Start(LayoutContextE13bSymbols, boxes);
  EXPECT_EQ(r.a.EliminateFixedSizeDirtyCandidates(12, 132, 12, 94), 0);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{boxes[1], boxes[4], boxes[6]}));
}

TEST(LineFinding, CheckFindLineAndRetainLine) {
  // Line -1 means that no line was chosen, with top and height 0. An exact result spans the line's
  // boxes: tops 150, 150, 151 and bottoms 186, 186, 187 give top 150 and height 37. In the last
  // case the tops average 63.3 and the heights 36, and the band 57 to 108 leaves room above and
  // below that.
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    int line, top, height;
    bool exact;
  };
  const Case cases[] = {
      {"every box in line 1: nothing to choose",
       {{10, 50, 38, 86, 1}, {50, 50, 78, 86, 1}}, -1, 0, 0, false},
      {"of two equal lines the lower",
       {{10, 50, 38, 86, 1}, {50, 52, 78, 88, 1}, {90, 50, 118, 86, 1}, {10, 150, 38, 186, 2},
        {50, 150, 78, 186, 2}, {90, 151, 118, 187, 2}},
       2, 150, 37, true},
      {"the line with more qualifying boxes",
       {{10, 50, 38, 86, 1}, {50, 52, 78, 88, 1}, {90, 50, 118, 86, 1}, {10, 150, 38, 186, 2},
        {50, 150, 78, 186, 2}, {90, 150, 100, 186, 2}},
       1, 50, 38, true},
      {"boxes that do not line up: the band of the mean top and height",
       {{10, 50, 38, 86, 1}, {50, 90, 78, 126, 1}, {90, 50, 118, 86, 1}, {200, 200, 205, 205, 2}},
       1, 57, 51, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r;
    r.Start(LayoutContextE13bLine, c.boxes, true);
    // The rectangle starts with 9 in every field, a value no case expects, so a field left
    // unwritten is noticed.
    int32_t line = 0, left = 9, top = 9, width = 9, height = 9;
    bool exact = true;
    ASSERT_EQ(r.a.CheckFindLine(LayoutContextE13bLine, line, left, top, width, height, exact), 0);
    EXPECT_EQ(line, c.line);
    // The rectangle spans the full page width in every case, also when no line is chosen.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(width, r.page.width);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(r.Boxes().size(), c.boxes.size()) << "the list is not changed";
    // Without a chosen line there is nothing to retain.
    if (line < 1) continue;
    ASSERT_EQ(r.a.RetainLine(line, left, top, width, height, exact), 0);
    for (const Box& b : r.Boxes()) EXPECT_EQ(b.line, line);
  }
  // Without exact, only the boxes meeting the rectangle and the inner band stay.
  LineRun r;
  const std::vector<Box> boxes = {{10, 50, 38, 86, 1}, {50, 90, 78, 126, 1}, {400, 50, 428, 86, 1},
                                  {90, 50, 118, 86, 2}};
  r.Start(LayoutContextE13bLine, boxes);
  ASSERT_EQ(r.a.RetainLine(1, 0, 57, 300, 51, false), 0);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{boxes[0]}));
}

TEST(LineFinding, DisconnectBoxes) {
  LineRun r;
  r.Start(LayoutContextE13bLine, {{0, 10, 25, 40}, {15, 10, 40, 40}});
  // With true both boxes give way: the overlap 15 to 25 has its middle at 20, and the gap of 3 is
  // laid around it, from 18 to 21.
  r.a.DisconnectBoxes(3, true);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{{0, 10, 18, 40}, {21, 10, 40, 40}}));
  r.Start(LayoutContextE13bLine, {{0, 10, 25, 40}, {15, 10, 40, 40}});
  // With false the left box keeps its edge at 25 and the right one starts 3 pixels later, at 28.
  r.a.DisconnectBoxes(3, false);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{{0, 10, 25, 40}, {28, 10, 40, 40}}));
  // A box inside another goes; of two equal boxes the earlier one.
  r.Start(LayoutContextE13bLine, {{100, 0, 130, 30}, {105, 5, 120, 20}, {200, 0, 230, 30, 2},
                                  {200, 0, 230, 30, 3}});
  r.a.DisconnectBoxes(3, true);
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{{100, 0, 130, 30}, {200, 0, 230, 30, 3}}));
}

TEST(LineFinding, RefineBoxBoundsFitsTheInk) {
  // An edge moving outwards stops exactly at the end of the ink, while one moving inwards keeps
  // one blank column or row: left 51 goes to 50, but left 45 goes to 49. refineCount grows by one
  // for each side whose reach ends while still in ink, so four such sides give 4. A reach of 0
  // leaves the sides alone and counts nothing.
  struct Case {
    const char* name;
    Box box;
    int reachX, reachY;
    Box expected;
    int refineCount;
  };
  // Ink: columns 50..79, rows 20..55.
  const Case cases[] = {
      {"left edge one column inside moves out", {51, 20, 80, 56}, 15, 15, {50, 20, 80, 56}, 0},
      {"left edge in blank space moves in to one column before the ink", {45, 20, 80, 56}, 15, 15,
       {49, 20, 80, 56}, 0},
      {"right edge in blank space", {50, 20, 90, 56}, 15, 15, {50, 20, 81, 56}, 0},
      {"right edge inside", {50, 20, 75, 56}, 15, 15, {50, 20, 80, 56}, 0},
      {"top and bottom", {50, 25, 80, 70}, 15, 15, {50, 20, 80, 57}, 0},
      {"reach too short: the sides stay and count", {60, 30, 70, 40}, 5, 5, {60, 30, 70, 40}, 4},
      {"no vertical reach", {50, 30, 80, 40}, 15, 0, {50, 30, 80, 40}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r(200, 100);
    r.Ink({50, 20, 80, 56});
    r.Start(LayoutContextE13bLine, {c.box});
    r.a.RefineBoxBounds(c.reachX, c.reachY);
    EXPECT_EQ(r.Boxes(), (std::vector<Box>{c.expected}));
    EXPECT_EQ(r.a.getBoxesRef()[0].refineCount, c.refineCount);
  }
  // A neighbour limits the reach.
  LineRun r(200, 100);
  r.Ink({50, 20, 80, 56});
  r.Start(LayoutContextE13bLine, {{40, 20, 55, 56}, {60, 20, 80, 56}});
  // Works on a copy of the second box and passes the first as its left neighbour. With the full
  // reach of 15 the search from 60 would get past the ink's start at 50; the neighbour ending at
  // 55 stops it short.
  TovanicBox box = r.a.getBoxesRef()[1];
  r.a.RefineBoxBounds(15, 15, &box, &r.a.getBoxesRef()[0], nullptr);
  EXPECT_EQ(box.left, 60) << "reach 60 - 55 = 5: all five columns inked";
  EXPECT_EQ(box.refineCount, 1);
}

TEST(LineFinding, PixelProbes) {
  LineRun r(100, 60);
  r.page.Fill(0, 10, 3, 20);    // touching the left edge
  r.page.Fill(30, 10, 40, 20);  // 100 pixels
  // The list may be empty, since the probes read only the page.
  r.Start(LayoutContextE13bLine, {});
  // The last argument is a ceiling: counting stops once it is reached, and 0 counts everything. A
  // ceiling of 1 therefore answers whether there is any ink at all.
  EXPECT_EQ(r.a.CountBlackPixels(30, 10, 10, 10, 1), 1);
  EXPECT_EQ(r.a.CountBlackPixels(30, 10, 10, 10, 0), 100);
  EXPECT_EQ(r.a.CountBlackPixels(30, 10, 10, 10, 37), 37);
  EXPECT_EQ(r.a.CountBlackPixels(30, 10, 0, 10, 0), 0);
  // Outside the image counts as white.
  EXPECT_EQ(r.a.CountBlackPixels(-5, 5, 10, 100, 0), 30);
  // Clipped to the image, this rectangle meets columns 35 to 39 of the second block, 5 x 10 = 50
  // pixels.
  EXPECT_EQ(r.a.CountBlackPixels(35, -50, 1000, 1000, 0), 50);
  EXPECT_EQ(r.a.CountBlackPixelsSafe(30, 10, 10, 10, 0), 100);
  // The safe variant returns 0 for a rectangle that is not well inside the image, even where there
  // is ink: 30 + 70 = 100 is the page width.
  EXPECT_EQ(r.a.CountBlackPixelsSafe(30, 10, 70, 10, 0), 0) << "reaches the last column";
  EXPECT_EQ(r.a.CountBlackPixelsSafe(-1, 10, 10, 10, 0), 0);
  // Quiet zones: the left side of a rectangle at left 0 is never tested.
  EXPECT_TRUE(r.a.HasQuietZone(0, 9, 3, 12)) << "ink inside, none around";
  EXPECT_TRUE(r.a.HasQuietZone(0, 10, 2, 10) == false) << "column 2 holds ink";
  // The zone is the one-pixel ring just outside the rectangle; ink inside it does not matter. Here
  // the left side is tested, because the rectangle starts at 1.
  EXPECT_FALSE(r.a.HasQuietZone(1, 10, 1, 10)) << "column 0 holds ink";
  EXPECT_FALSE(r.a.HasQuietZone(30, 11, 10, 8)) << "rows 10 and 19 hold ink";
  // The ring runs through columns 28 and 41 and rows 8 and 21, all blank, so the whole block may
  // lie inside.
  EXPECT_TRUE(r.a.HasQuietZone(29, 9, 12, 12));
}

// ---------------------------------------------------------------------------------------
// Repair.

TEST(SymbolRepair, NominalWidthAndRobustMeans) {
  LineRun r;
  // All three boxes are 40 wide, so a result of 29 or 34 can only be the fixed width of the font;
  // the connected-components context measures instead.
  const std::vector<Box> wide = {{0, 10, 40, 46}, {50, 12, 90, 48}, {100, 10, 140, 46}};
  for (auto [context, width] : {std::pair{LayoutContextE13bSymbols, 29.0f},
                                std::pair{LayoutContextE13bLine, 29.0f},
                                std::pair{LayoutContextCmc7Line, 34.0f},
                                std::pair{LayoutContextConnectedComponents, 40.0f}}) {
    r.Start(context, wide);
    EXPECT_EQ(r.a.ComputeAverageWidth(), width) << context;
  }
  // The mean, then the mean of the boxes within 0.8 to 1.2 times it.
  r.Start(LayoutContextConnectedComponents,
          {{0, 10, 40, 46}, {50, 10, 90, 46}, {100, 10, 140, 46}, {150, 10, 210, 46}});
  // Widths 40, 40, 40 and 60 average 45. The bounds are 36 and 54, so the 60 drops out and the
  // second mean is 40.
  EXPECT_EQ(r.a.ComputeAverageWidth(), 40.0f);
  EXPECT_EQ(r.a.ComputeAverageHeight(), 36.0f);
  EXPECT_EQ(r.a.ComputeAverageTop(), 10.0f);
  r.Start(LayoutContextConnectedComponents, {{0, 10, 40, 46}, {50, 10, 190, 46}});
  // Widths 40 and 140 average 90 with bounds 72 and 108, and neither box lies between them.
  EXPECT_EQ(r.a.ComputeAverageWidth(), 90.0f) << "none within the bounds: the plain mean";
  r.Start(LayoutContextE13bLine, {});
  // An empty list gives height 0, while the E-13B width is still the nominal 29; code that divides
  // by the height must allow for that.
  EXPECT_EQ(r.a.ComputeAverageHeight(), 0.0f);
  EXPECT_EQ(r.a.ComputeAverageWidth(), 29.0f);
}

TEST(SymbolRepair, SplitWideBoxes) {
  struct Case {
    const char* name;
    LayoutAnalysisContext context;
    std::vector<Box> boxes;
    std::vector<Box> expected;
  };
  // Two regular symbols, 29 wide and 36 high, that set the level of the line for the cases using
  // them.
  const Box a{10, 50, 39, 86}, z{150, 50, 179, 86};
  // Pieces of nominal width are laid from the left edge and the rest is dropped: 42 to 71 and 74
  // to 103, leaving out 103 to 112. The discounted width is (53 - 3) / 29 = 1.72, below the 1.8
  // limit. In the last case a second piece would run from 592 to 621 on a page 600 wide, so only
  // one remains.
  const Case cases[] = {
      {"70 pixels: 29 + 3 + 29", LayoutContextE13bLine, {a, {42, 50, 112, 86}, z},
       {a, {42, 50, 71, 86}, {74, 50, 103, 86}, z}},
      {"53 pixels, 1.72 W with the gap discounted", LayoutContextE13bLine,
       {a, {42, 50, 95, 86}, z}, {a, {42, 50, 95, 86}, z}},
      {"1.8 W exactly", LayoutContextConnectedComponents,
       {{10, 50, 40, 86}, {42, 50, 96, 86}, {100, 50, 130, 86}, {140, 50, 170, 86}},
       {{10, 50, 40, 86}, {42, 50, 96, 86}, {100, 50, 130, 86}, {140, 50, 170, 86}}},
      {"a wide box off the line goes", LayoutContextE13bLine, {a, {42, 90, 112, 126}, z}, {a, z}},
      {"pieces stop at the image's right edge", LayoutContextE13bLine,
       {{520, 50, 549, 86}, {560, 50, 650, 86}}, {{520, 50, 549, 86}, {560, 50, 589, 86}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r;
    r.Start(c.context, c.boxes);
    EXPECT_EQ(r.a.SplitFixedSizeMergedBoxes(3), 0);
    EXPECT_EQ(r.Boxes(), c.expected);
  }
}

TEST(SymbolRepair, MergeSplitHalves) {
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    std::vector<Box> expected;
  };
  // Full symbols 34 wide with gaps of 6. They bring the list to the five boxes needed before
  // anything is merged.
  const Box b3{46, 50, 80, 86}, b4{86, 50, 120, 86}, b5{126, 50, 160, 86}, b6{166, 50, 200, 86};
  // The first pair spans 10 to 40 and the result takes the outer edges, top 50 and bottom 86. In
  // the second case the first pair spans 40 pixels and the next only 24, from 28 to 52, so the
  // middle two boxes are joined.
  const Case cases[] = {
      {"two halves spanning 30 pixels merge, covering both",
       {{10, 50, 22, 80}, {28, 54, 40, 86}, b3, b4, b5},
       {{10, 50, 40, 86}, b3, b4, b5}},
      {"unless the next pair is tighter",
       {{0, 50, 12, 86}, {28, 50, 40, 86}, {44, 50, 52, 86}, {58, 50, 92, 86}, b5, b6},
       {{0, 50, 12, 86}, {28, 50, 52, 86}, {58, 50, 92, 86}, b5, b6}},
      {"fewer than five boxes: nothing", {{10, 50, 22, 80}, {28, 54, 40, 86}, b3, b4},
       {{10, 50, 22, 80}, {28, 54, 40, 86}, b3, b4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r;
    r.Start(LayoutContextCmc7Symbols, c.boxes);
    EXPECT_EQ(r.a.MergeFixedSizeSplittedBoxes(false), 0);
    EXPECT_EQ(r.Boxes(), c.expected);
  }
}

TEST(SymbolRepair, EliminateInvalidSymbols) {
  // CMC-7 line: full-size inked symbols 34 wide; a lone one 80 pixels (centre to centre) from
  // the others goes, one 74 away stays.
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    std::vector<Box> expected;
    int removed;
  };
  // Centres lie at 27, 67 and 107, so a box at 170 to 204 has its centre at 187, 80 from the
  // nearest. For the width rule 1.35 x 34 = 45.9: 45 passes and 47 does not.
  const Box s0{10, 50, 44, 86}, s1{50, 50, 84, 86}, s2{90, 50, 124, 86};
  const Case cases[] = {
      {"a lone symbol 80 pixels away goes", {s0, s1, s2, {170, 50, 204, 86}}, {s0, s1, s2}, 1},
      {"74 pixels away it stays", {s0, s1, s2, {164, 50, 198, 86}},
       {s0, s1, s2, {164, 50, 198, 86}}, 0},
      {"a box with too little ink goes", {s0, s1, s2, {130, 50, 138, 56}}, {s0, s1, s2}, 1},
      {"wide up to 1.35 W stays, wider goes", {s0, {50, 50, 95, 86}, {100, 50, 147, 86}},
       {s0, {50, 50, 95, 86}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRun r;
    r.Start(LayoutContextCmc7Line, c.boxes, true);
    // Starts at -1 so that the cases expecting 0 prove the count was written.
    int32_t removed = -1;
    EXPECT_EQ(r.a.EliminateInvalidFixedSizeSymbols(true, true, 2, 240, 3, removed), 0);
    EXPECT_EQ(r.Boxes(), c.expected);
    EXPECT_EQ(removed, c.removed);
  }
  // A narrow last symbol at the image's right edge looks for ink past the edge: outside pixels
  // are white, nothing is read outside the image.
  LineRun r(140, 100);
  r.Ink({10, 50, 44, 86});
  r.Ink({50, 50, 84, 86});
  // Only 20 wide and ending at the page width of 140, so a search for the rest of a 34-pixel
  // symbol has to leave the image.
  r.Ink({120, 50, 140, 86});
  r.Start(LayoutContextCmc7Symbols, {{10, 50, 44, 86}, {50, 50, 84, 86}, {120, 50, 140, 86}});
  int32_t removed = -1;
  EXPECT_EQ(r.a.EliminateInvalidFixedSizeSymbols(true, false, 2, 240, 3, removed), 0);
  EXPECT_EQ(removed, 1);
}

TEST(SymbolRepair, FixHeightAndWidth) {
  // Heights: a short box whose columns hold ink in the previous box's rows takes its rows; a
  // box wholly below the good ones goes.
  LineRun r;
  r.Start(LayoutContextE13bLine,
          {{10, 50, 39, 86}, {45, 50, 74, 86}, {80, 50, 109, 86}, {80, 62, 109, 78},
           {115, 50, 144, 86}, {150, 100, 179, 120}},
          true);
  // The fourth box is 16 high against 36 and takes rows 50 to 86. It then equals the third box,
  // and both stay, because this step does not remove duplicates.
  r.a.FixFixedSizeSymbolsHeight();
  EXPECT_EQ(r.Boxes(), (std::vector<Box>{{10, 50, 39, 86}, {45, 50, 74, 86}, {80, 50, 109, 86},
                                         {80, 50, 109, 86}, {115, 50, 144, 86}}));
  // Widths: a narrow box with ink just left of it grows to the left.
  LineRun w;
  w.Ink({10, 50, 39, 86});
  w.Ink({60, 50, 74, 86});
  w.Ink({80, 50, 109, 86});
  w.Ink({115, 50, 144, 86});
  w.Start(LayoutContextE13bLine, {{10, 50, 39, 86}, {66, 50, 74, 86}, {80, 50, 109, 86},
                                  {115, 50, 144, 86}});
  // The box grows to the start of the searched strip, not to the ink at 60, so it ends up 28 wide,
  // close to the nominal 29.
  w.a.FixFixedSizeSymbolsWidth();
  // e = (29 - 8) x 0.95 = 19.95: the strip from trunc(66 - 19.95) = 46 holds ink.
  EXPECT_EQ(w.Boxes()[1], (Box{46, 50, 74, 86}));
}

TEST(SymbolRepair, SkewAndTheAggressiveCheck) {
  LineRun r;
  // Tops alternate between 50 and 53 at a constant height of 50. The same boxes give both answers
  // below, so the argument alone decides here.
  r.Start(LayoutContextE13bLine, {{10, 50, 39, 100}, {45, 53, 74, 103}, {80, 50, 109, 100},
                                  {115, 53, 144, 103}, {150, 50, 179, 100}});
  EXPECT_TRUE(r.a.MayBeSkewedLine(true));
  EXPECT_FALSE(r.a.MayBeSkewedLine(false));

  // A full-size, well-read symbol between neighbours at normal spacing scores 0 and stays.
  LineRun s;
  const std::vector<Box> line = {{10, 50, 39, 86}, {45, 50, 74, 86}, {80, 50, 109, 86},
                                 {300, 60, 308, 70}};
  s.Start(LayoutContextE13bLine, line, true);
  // Writes straight into the analyser's list: a best score of 40 with a margin of 1 replaces the
  // good values from Make.
  TovanicBox* boxes = s.a.getBoxesRef();
  boxes[3].bestScore = 40.0f;
  boxes[3].secondScore = 39.0f;
  EXPECT_EQ(s.a.AggressiveScore(1), 0);
  EXPECT_TRUE(s.a.DoAggressiveCheck(1));
  // A speck far from the line, read badly, goes.
  EXPECT_GE(s.a.AggressiveScore(3), 5);
  EXPECT_FALSE(s.a.DoAggressiveCheck(3));
  EXPECT_EQ(s.a.getBoxCount(), 3);
  // An index past the end: status 2.
  EXPECT_FALSE(s.a.DoAggressiveCheck(3));
  EXPECT_EQ(s.a.status(), 2);
}

}  // namespace

namespace {

// Boxes anywhere in and around the image (inverted and empty ones too) through every step of a
// fixed-font run: no read outside the image, no hang, and a count that stays within the list.
TEST(SymbolRepair, HostileBoxesThroughEveryStep) {
  // A fixed seed makes every round repeatable.
  tntest::Rng rng(77);
  LineRun r(300, 120);
  for (int y = 0; y < r.page.height; ++y)
    for (int x = 0; x < r.page.width; ++x)
      if ((x / 7 + y / 9) % 3 == 0 && rng.below(10) < 8) r.page.SetBlack(x, y);
  const LayoutAnalysisContext contexts[] = {LayoutContextCmc7Symbols, LayoutContextCmc7Line,
                                            LayoutContextE13bSymbols, LayoutContextE13bLine,
                                            LayoutContextConnectedComponents};
  for (int round = 0; round < 120; ++round) {
    std::vector<Box> boxes;
    // From 0 to 8 boxes, so the empty list is covered too. Left runs from -60 to 359 on a page 300
    // wide and top from -60 to 179 on one 120 high; widths and heights start at -20, which gives
    // inverted boxes.
    const int n = static_cast<int>(rng.below(9));
    for (int i = 0; i < n; ++i) {
      const int left = static_cast<int>(rng.below(420)) - 60;
      const int top = static_cast<int>(rng.below(240)) - 60;
      boxes.push_back({left, top, left + static_cast<int>(rng.below(140)) - 20,
                       top + static_cast<int>(rng.below(120)) - 20,
                       1 + static_cast<int>(rng.below(3))});
    }
    const LayoutAnalysisContext context = contexts[rng.below(5)];
    r.Start(context, boxes);
    TovanicLayoutAnalyser& a = r.a;
    int32_t line = 0, left = 0, top = 0, width = 0, height = 0, removed = 0;
    bool exact = false;
    // Each step works on the list the one before has left, so later steps also meet boxes that
    // were merged, split or emptied on the way.
    a.EliminateFixedSizeDirtyCandidates(0, INT32_MAX, 0, INT32_MAX);
    a.CheckFindLine(context, line, left, top, width, height, exact);
    // The rectangle describes a line only when one was found.
    if (line > 0) a.RetainLine(line, left, top, width, height, exact);
    a.FixFixedSizeSymbolsHeight();
    a.MergeFixedSizeSplittedBoxes(rng.below(2) == 0);
    a.DisconnectBoxes(3, true);
    a.FixFixedSizeSymbolsWidth();
    a.SplitFixedSizeMergedBoxes(3);
    a.EliminateInvalidFixedSizeSymbols(rng.below(2) == 0, true, 2, 160, 3, removed);
    a.RefineBoxBounds(15, 15);
    // The count is read again here because the steps above may have removed boxes; at most two are
    // read per round.
    for (int i = 0; i < std::min(a.getBoxCount(), 2); ++i)
      a.RecognizeBox(&a.getBoxesRef()[i], nullptr, -1, -1);
    a.MayBeSkewedLine(true);
    // The guard keeps an empty list from asking for a random number below 0 and an index that does
    // not exist.
    if (a.getBoxCount() > 0) a.DoAggressiveCheck(static_cast<int32_t>(rng.below(a.getBoxCount())));
    ASSERT_GE(a.getBoxCount(), 0);
    EXPECT_TRUE(a.status() == 0 || a.status() == 2 || a.status() == 3) << a.status();
    // The rectangle may start at -50, lie wholly outside the page or be empty. The answer is
    // ignored; the call only has to return.
    a.HasQuietZone(static_cast<int>(rng.below(400)) - 50, static_cast<int>(rng.below(200)) - 50,
                   static_cast<int>(rng.below(100)), static_cast<int>(rng.below(100)));
  }
}

}  // namespace
