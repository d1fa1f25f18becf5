// The steps after symbol repair, each on a box list set by the test over glyph templates drawn
// on the page: the missing-symbol search, the unexpected-symbol removal and the recognition
// refinement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_test_support.h"
#include "micr_pages.h"

namespace {

using namespace micrtest;

// The defaults describe a well-read symbol, 95 against 60, so a box counts as weak or doubtful
// just where a test gives other values.
TovanicBox BoxOf(int left, int top, int right, int bottom, float s1 = 95.0f, int c1 = '5',
                 float s2 = 60.0f, int c2 = '6') {
  TovanicBox b{};
  b.line = 1;
  b.left = left;
  b.top = top;
  b.right = right;
  b.bottom = bottom;
  b.aspect = 1.0f;
  b.bestScore = s1;
  b.bestCode = c1;
  b.secondScore = s2;
  b.secondCode = c2;
  return b;
}
TovanicBox BoxOf(const Glyph& g, float s1 = 95.0f) {
  return BoxOf(g.left, g.top, g.right, g.bottom, s1, g.code, 60.0f, '6');
}

// Page and analyser for one step. The test draws first, then calls Start with a box list of its
// own, so each step runs without the segmentation and repair that normally come before it.
struct StepRun {
  Cheque c;
  TovanicLayoutAnalyser a;
  explicit StepRun(int width = 1200, int height = 200) : c(width, height) { c.asTemplates = true; }
  void Start(LayoutAnalysisContext context, const std::vector<TovanicBox>& boxes) {
    ASSERT_EQ(a.init(context, c.page.width, c.page.height, c.page.bits.data(), c.page.stride, 300,
                     300),
              0);
    ASSERT_EQ(a.setBoxes(boxes.data(), static_cast<int32_t>(boxes.size())), 0);
  }
  // Copies the list out, so the result can be compared after the analyser's own list has changed.
  std::vector<TovanicBox> Boxes() {
    return std::vector<TovanicBox>(a.getBoxesRef(), a.getBoxesRef() + a.getBoxCount());
  }
};

std::vector<TovanicBox> BoxesOf(const std::vector<Glyph>& glyphs) {
  std::vector<TovanicBox> out;
  for (const Glyph& g : glyphs) out.push_back(BoxOf(g));
  return out;
}

TEST(MissingSymbols, ASymbolMissingWithInkInItsPlaceGetsABox) {
  for (bool ink : {true, false}) {
    StepRun r;
    r.c.DrawCmc7("0123456789", 40, 60, 37.0);
    std::vector<TovanicBox> boxes = BoxesOf(r.c.glyphs);
    // Takes the third symbol out of the list while its ink stays on the page. From here boxes[1]
    // is its left neighbour and boxes[2] its right one.
    boxes.erase(boxes.begin() + 2);
    if (!ink) {
      const Glyph& g = r.c.glyphs[2];
      // Clears a little more than the glyph's box, so that no stray stroke pixel is left for the
      // search to find.
      r.c.page.Fill(g.left - 1, g.top - 2, g.right + 1, g.bottom + 2, false);
    }
    r.Start(LayoutContextCmc7Line, boxes);
    ASSERT_EQ(r.a.LineFindMissingSymbols(false, 10, 456, false, 3, nullptr), 0);
    const std::vector<TovanicBox> out = r.Boxes();
    if (!ink) {
      EXPECT_EQ(out.size(), 9u) << "no ink, no box";
      continue;
    }
    ASSERT_EQ(out.size(), 10u);
    const TovanicBox& added = out[2];
    // The new box starts one gap of 3 after its left neighbour and is 34 wide, which is the pitch
    // of 37 the line was drawn with. Its top and bottom come from the right neighbour.
    EXPECT_EQ(added.left, boxes[1].right + 3);
    EXPECT_EQ(added.right, boxes[1].right + 3 + 34) << "one symbol wide";
    EXPECT_EQ(added.top, boxes[2].top);
    EXPECT_EQ(added.bottom, boxes[2].bottom);
    EXPECT_EQ(added.index, 0);
    EXPECT_EQ(added.line, 1);
    EXPECT_EQ(added.bestCode, 0) << "read later by the driver";
    EXPECT_EQ(added.aspect, 0.0f);
  }
}

TEST(MissingSymbols, TailSearch) {
  // E-13B digits at the search's pitch (29 + 3): boxes for the first 28; what stands after
  // them decides what is appended. (Digits without thin strokes outside their boxes.)
  struct Case {
    const char* name;
    // With 0 the line length is unknown and the reading score decides; with 30 the two missing
    // places are the most that may be filled.
    int expected;
    std::string after;   // drawn after the 28 boxed symbols; '#' a solid block
    size_t appended;
  };
  const Case cases[] = {
      {"no count: a symbol reading above 90 is appended", 0, "0", 1},
      {"no count: every symbol reading above 90", 0, "08", 2},
      {"no count: a block of ink does not read above 90", 0, "#", 0},
      {"28 of 30: at most 2 appended", 30, "089", 2},
      {"28 of 30: the first place without ink stops the search", 30, " 8", 0},
      {"28 of 30: one place with ink", 30, "0", 1},
  };
  for (const Case& k : cases) {
    StepRun r(1400, 200);
    const std::string line = "0235689023568902356890235689";
    r.c.DrawE13b(line + k.after, 20, 60, 32.0);
    std::vector<TovanicBox> boxes = BoxesOf(r.c.glyphs);
    // Drops the boxes of whatever was drawn after the 28th symbol, leaving ink without a box for
    // the search to find.
    boxes.resize(28);
    for (size_t i = 0; i < k.after.size(); ++i)
      if (k.after[i] == '#') {
        // The block covers 6 to 32 columns past the last box, inside the place 3 to 32 where the
        // next symbol is expected. It has plenty of ink, so the reading score must be what rejects
        // it.
        const int left = boxes.back().right + 6 + static_cast<int>(i) * 32;
        r.c.page.Fill(left, boxes.back().top, left + 26, boxes.back().bottom);
      }
    r.Start(LayoutContextE13bLine, boxes);
    ASSERT_EQ(r.a.LineFindMissingSymbols(false, k.expected, 304, false, 3, nullptr), 0) << k.name;
    const std::vector<TovanicBox> out = r.Boxes();
    EXPECT_EQ(out.size(), 28 + k.appended) << k.name;
    for (size_t i = 28; i < out.size(); ++i) {
      EXPECT_EQ(out[i].line, 1);
      EXPECT_EQ(out[i].bestCode, 0);
      int ink = 0;
      for (int y = out[i].top; y < out[i].bottom; ++y)
        for (int x = out[i].left; x < out[i].right; ++x) ink += r.c.page.Black(x, y);
      // 304 is the ink argument given to the search above, so every appended box must hold at
      // least that much.
      EXPECT_GE(ink, 304) << k.name;
      // Together with the next check this asks for an overlap with the drawn symbol, not an exact
      // position.
      EXPECT_LT(out[i].left, r.c.glyphs[i].right) << k.name << ": over the symbol";
      EXPECT_GT(out[i].right, r.c.glyphs[i].left) << k.name;
    }
  }
}

TEST(UnexpectedSymbols, InkOutliersGoOnlyWhenTheyAreTheExcess) {
  for (int excess : {1, 2, 3}) {
    StepRun r;
    std::vector<TovanicBox> boxes;
    for (int i = 0; i < 12; ++i) {
      const int left = 20 + i * 40;
      // Ten boxes hold 26 x 35 = 910 ink pixels and two hold 3 x 35 = 105, so there are exactly
      // two outliers to find.
      boxes.push_back(BoxOf(left, 50, left + 26, 85));
      // Full ink, but boxes 4 and 9 hold only a thin bar.
      r.c.page.Fill(left, 50, i == 4 || i == 9 ? left + 3 : left + 26, 85);
    }
    r.Start(LayoutContextE13bLine, boxes);
    // Of the four flags just the first is set, so a removal here comes from the ink comparison
    // alone. The other tests in this group set one flag each in the same way.
    ASSERT_EQ(r.a.TryRemoveUnexpectedSymbols(excess, 3, true, false, false, false), 0);
    // Two outliers match an excess of 2 and both go. With an excess of 1 or 3 the numbers disagree
    // and the list must stay whole, even though the thin boxes are the same.
    EXPECT_EQ(r.a.getBoxCount(), excess == 2 ? 10 : 12) << "excess " << excess;
  }
}

TEST(UnexpectedSymbols, BandTest) {
  struct Case {
    const char* name;
    int count;
    // Added to box 5, whose rows are 60 to 95. A shift of -30 at the top alone gives 30 to 95,
    // while 30 on both sides moves the box without changing its height.
    int shiftTop, shiftBottom;  // of box 5
    int left;
  };
  const Case cases[] = {
      {"14 boxes: one off the band is already too many", 14, 30, 30, 14},
      {"15 boxes: 15 x 1 is not below 15", 15, 30, 30, 15},
      {"16 boxes: one off the band is removed", 16, 30, 30, 15},
      {"16 boxes: its top alone off", 16, -30, 0, 16},
      {"16 boxes: its bottom alone off", 16, 0, 30, 16},
      {"10 boxes: too few for the test", 10, 30, 30, 10},
  };
  for (const Case& k : cases) {
    StepRun r;
    std::vector<TovanicBox> boxes;
    for (int i = 0; i < k.count; ++i) boxes.push_back(BoxOf(20 + i * 34, 60, 49 + i * 34, 95));
    boxes[5].top += k.shiftTop;
    boxes[5].bottom += k.shiftBottom;
    r.Start(LayoutContextE13bLine, boxes);
    // The band rule compares 15 times the boxes off the band with the count: 15 < 16 removes the
    // box, but 15 < 15 does not.
    ASSERT_EQ(r.a.TryRemoveUnexpectedSymbols(-1, 3, false, false, true, false), 0);
    EXPECT_EQ(r.a.getBoxCount(), k.left) << k.name;
    // Checks which box went: index 5 must now hold the former box 6, not the shifted one.
    if (k.left < k.count) EXPECT_NE(r.Boxes()[5].left, boxes[5].left) << k.name;
  }
}

TEST(UnexpectedSymbols, EdgePassStopsAtFourBoxes) {
  for (int count : {3, 4, 5, 7}) {
    StepRun r;
    std::vector<TovanicBox> boxes;
    // Every box has a score of 10, so nothing but the limit of four can end the removal.
    for (int i = 0; i < count; ++i) boxes.push_back(BoxOf(20 + i * 34, 60, 49 + i * 34, 95, 10.0f));
    r.Start(LayoutContextE13bLine, boxes);
    ASSERT_EQ(r.a.TryRemoveUnexpectedSymbols(-1, 3, false, false, false, true), 0);
    EXPECT_EQ(r.a.getBoxCount(), std::min(count, 4)) << count << " weak boxes";
    if (count > 4) EXPECT_EQ(r.Boxes().front().left, 20) << "removed from the end";
  }
  // A weak last box standing apart (tail test): more than 3 gap units and below 65.
  for (int gap : {9, 10})
    for (float s1 : {64.0f, 65.0f}) {
      // With a gap unit of 3 pixels the limit is 9, so a gap of 9 stays and 10 is too far. Both
      // conditions are needed: of the four combinations, gap 10 with score 64 alone loses its box.
      StepRun r;
      std::vector<TovanicBox> boxes;
      for (int i = 0; i < 3; ++i) boxes.push_back(BoxOf(20 + i * 32, 60, 49 + i * 32, 95));
      boxes.push_back(BoxOf(boxes.back().right + gap, 60, boxes.back().right + gap + 29, 95, s1));
      r.Start(LayoutContextE13bLine, boxes);
      ASSERT_EQ(r.a.TryRemoveUnexpectedSymbols(-1, 3, false, true, false, false), 0);
      EXPECT_EQ(r.a.getBoxCount(), gap > 9 && s1 < 65.0f ? 3 : 4) << gap << " " << s1;
    }
}

TEST(RecognitionRefinement, TwoCmc7SymbolsInOneBoxSplit) {
  for (bool second : {true, false}) {
    StepRun r;
    // A pitch of 29 puts the second symbol at the middle of the 58-wide box below, so a cut in
    // half gives each symbol its own part.
    r.c.DrawCmc7(second ? "38" : "3", 40, 60, 29.0);
    const Glyph& g = r.c.glyphs[0];
    const int w = 58;  // 1.7 x 34
    // The box enters with a doubtful reading, 60 for '8' and 50 for '3'. Its codes do not tell the
    // order of the symbols; that must come from reading the halves again.
    r.Start(LayoutContextCmc7Line, {BoxOf(g.left, g.top, g.left + w, g.bottom, 60.0f, '8', 50.0f, '3')});
    ASSERT_EQ(r.a.RefineRecognition(nullptr), 0);
    const std::vector<TovanicBox> out = r.Boxes();
    if (!second) {
      ASSERT_EQ(out.size(), 1u) << "the right half reads nothing";
      // With one symbol drawn the refinement must not leave an empty second box; it falls back to
      // the normal width of 34.
      EXPECT_EQ(out[0].right - out[0].left, 34) << "trimmed to one symbol";
      EXPECT_EQ(out[0].bestCode, '3');
      continue;
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].left, g.left);
    // The halves meet at left + 29 with no gap or overlap, so together they cover the old box
    // exactly.
    EXPECT_EQ(out[0].right, g.left + w / 2);
    EXPECT_EQ(out[1].left, g.left + w / 2);
    EXPECT_EQ(out[1].right, g.left + w);
    EXPECT_EQ(out[0].bestCode, '3');
    EXPECT_EQ(out[1].bestCode, '8');
    EXPECT_GT(out[0].bestScore, 85.0f);
    EXPECT_GT(out[1].bestScore, 85.0f);
    EXPECT_EQ(out[0].top, g.top);
    EXPECT_EQ(out[1].bottom, g.bottom);
  }
}

TEST(RecognitionRefinement, WideE13bBoxTrimmedToOneSymbol) {
  for (bool glyph : {true, false}) {
    StepRun r;
    r.c.DrawE13b("2", 40, 60);
    const Glyph& g = r.c.glyphs[0];
    // Covers the digit with solid ink over the full 40 columns, so a narrower box has nothing
    // better to read.
    if (!glyph) r.c.page.Fill(g.left, g.top, g.left + 40, g.bottom);  // a block reads low
    r.Start(LayoutContextE13bLine, {BoxOf(g.left, g.top, g.left + 40, g.bottom, 60.0f, '2', 40.0f, '3')});
    ASSERT_EQ(r.a.RefineRecognition(nullptr), 0);
    const std::vector<TovanicBox> out = r.Boxes();
    ASSERT_EQ(out.size(), 1u);
    // The width drops to 29 when the narrower box reads well, and stays 40 when it does not.
    EXPECT_EQ(out[0].right - out[0].left, glyph ? 29 : 40) << glyph;
    if (glyph) EXPECT_GT(out[0].bestScore, 80.0f);
  }
}

TEST(RecognitionRefinement, CodeRules) {
  struct Case {
    const char* name;
    LayoutAnalysisContext context;
    TovanicBox box;       // put third in a line of five
    // A gap of 3 is normal spacing; 30 makes the box stand apart.
    int gapBefore;        // of the box from the second one
    int bestAfter;        // 0: the box is removed
  };
  // This box and the next have the same height, codes and scores; only the width of 5 or 3
  // differs, so the table isolates the shape rule.
  TovanicBox speck = BoxOf(0, 70, 5, 80, 90.0f, '3', 50.0f, '8');
  TovanicBox sliver = BoxOf(0, 70, 3, 80, 90.0f, '3', 50.0f, '8');
  TovanicBox pieces = BoxOf(0, 60, 29, 95, 90.0f, '4', 89.0f, 'B');
  // Marks the box as put together from pieces that read as 'B'. The copy below clears the mark and
  // keeps all else, so the mark alone must decide between '4' and 'B'.
  pieces.assembledCode = 'B';
  TovanicBox loose = pieces;
  loose.assembledCode = 0;
  // The two readings are nearly equal, 90 against 89.8, which leaves the distance to the neighbour
  // to settle the code.
  const TovanicBox zero = BoxOf(0, 60, 34, 96, 90.0f, '0', 89.8f, '#');
  const Case cases[] = {
      {"E-13B digit 10 x 5 is a speck", LayoutContextE13bLine, speck, 3, 0},
      {"E-13B digit 10 x 3 stays", LayoutContextE13bLine, sliver, 3, '3'},
      {"'4' with second 'B' from pieces ends 'B'", LayoutContextE13bLine, pieces, 3, 'B'},
      {"'4' with second 'B' not from pieces stays", LayoutContextE13bLine, loose, 3, '4'},
      {"CMC-7 '0' standing apart becomes '#'", LayoutContextCmc7Line, zero, 30, '#'},
      {"CMC-7 '0' close to its neighbour stays", LayoutContextCmc7Line, zero, 3, '0'},
  };
  for (const Case& k : cases) {
    StepRun r;
    const bool cmc7 = k.context == LayoutContextCmc7Line;
    const int w = cmc7 ? 34 : 29, h = cmc7 ? 36 : 35;
    std::vector<TovanicBox> boxes;
    int x = 20;
    for (int i = 0; i < 5; ++i) {
      // The tested box keeps its own top, bottom and width, and its left and right are rewritten
      // to fit the line.
      TovanicBox b = i == 2 ? k.box : BoxOf(0, 60, w, 60 + h, 95.0f, '5', 60.0f, '6');
      const int width = b.right - b.left;
      // For CMC-7 with a gap of 30 the boxes run 23 to 57, 60 to 94, then 124 to 158; the boxes
      // after the third are 3 apart again.
      x += i == 2 ? k.gapBefore : 3;
      b.left = x;
      b.right = x + width;
      x = b.right;
      boxes.push_back(b);
    }
    r.Start(k.context, boxes);
    ASSERT_EQ(r.a.RefineRecognition(nullptr), 0) << k.name;
    const std::vector<TovanicBox> out = r.Boxes();
    if (k.bestAfter == 0) {
      EXPECT_EQ(out.size(), 4u) << k.name;
      continue;
    }
    // Stops the test if the count is wrong, since index 2 means the tested box just while all five
    // are present.
    ASSERT_EQ(out.size(), 5u) << k.name;
    EXPECT_EQ(out[2].bestCode, k.bestAfter) << k.name;
  }
  // The '0' / '#' rule looks at the box before only from the third box on.
  StepRun r;
  std::vector<TovanicBox> boxes{BoxOf(20, 60, 54, 96, 95.0f, '5', 60.0f, '6'), zero};
  // The gap is 100 - 54 = 46, wider than the 30 that turns '0' into '#' in the table, yet the code
  // must stay because this is the second box.
  boxes[1].left = 100;
  boxes[1].right = 134;
  r.Start(LayoutContextCmc7Line, boxes);
  ASSERT_EQ(r.a.RefineRecognition(nullptr), 0);
  EXPECT_EQ(r.Boxes()[1].bestCode, '0');
}

TEST(RecognitionRefinement, ShortBoxAtAnEndReadLowIsRemoved) {
  struct Case {
    const char* name;
    int position, height;
    float s1;
    size_t left;
  };
  // The limits follow from the height of 35 of the other boxes: 1.25 x 20 = 25 lies below their
  // average, so the box is short, while 1.25 x 29 = 36.25 lies above it.
  const Case cases[] = {
      {"first box, short, read at 50", 0, 20, 50.0f, 4},
      {"last box, short, read at 50", 4, 20, 50.0f, 4},
      {"middle box stays", 2, 20, 50.0f, 5},
      {"first box read at 70 (not below 70) stays", 0, 20, 70.0f, 5},
      {"first box 29 high (Havg below 1.25 x h) stays", 0, 29, 50.0f, 5},
  };
  for (const Case& k : cases) {
    StepRun r;
    std::vector<TovanicBox> boxes;
    for (int i = 0; i < 5; ++i) {
      TovanicBox b = BoxOf(20 + i * 32, 60, 49 + i * 32, 95, 95.0f, '5', 60.0f, '6');
      if (i == k.position) {
        // Raises or lowers the top and keeps the bottom, so the short box still stands on the line
        // with the others.
        b.top = b.bottom - k.height;
        b.bestScore = k.s1;
      }
      boxes.push_back(b);
    }
    r.Start(LayoutContextE13bLine, boxes);
    ASSERT_EQ(r.a.RefineRecognition(nullptr), 0) << k.name;
    EXPECT_EQ(static_cast<size_t>(r.a.getBoxCount()), k.left) << k.name;
  }
}

}  // namespace

namespace {

// The probe in front of a box reaches past the image's left edge: it is clipped to the image
// (outside pixels white) before it is fitted and kept.
TEST(MissingSymbols, ProbePastTheLeftEdgeIsClipped) {
  StepRun r(400, 120);
  r.c.DrawCmc7("38", 20, 40, 37.0);
  const Glyph n = r.c.glyphs[0];
  // This ink has no box of its own and touches column 0, so the probe must find it with part of
  // its width outside the page.
  r.c.page.Fill(0, n.top, 15, n.bottom);  // ink in front, cut by the edge
  // The first box lies wholly left of the image. It gives the symbol at n a predecessor far away,
  // and so a gap in front of it to search.
  std::vector<TovanicBox> boxes{BoxOf(-60, n.top, -50, n.bottom), BoxOf(n), BoxOf(r.c.glyphs[1])};
  r.Start(LayoutContextCmc7Line, boxes);
  // Guards the setup: a probe 34 wide ending 3 before the symbol must start at a negative column,
  // otherwise the test would pass without touching the edge.
  ASSERT_LT(n.left - 3 - 34, 0);
  ASSERT_EQ(r.a.LineFindMissingSymbols(false, 0, 456, false, 3, nullptr), 0);
  bool found = false;
  for (const TovanicBox& b : r.Boxes()) {
    if (b.left == 0 && b.right <= n.left) found = true;
    // The one negative left allowed is the -60 put in by the test; any other would be a probe kept
    // without clipping.
    EXPECT_TRUE(b.left >= 0 || b.left == -60) << b.left;
  }
  EXPECT_TRUE(found) << "the ink in front got a box starting at column 0";
}

// Random boxes, also outside the image, through the steps after repair: nothing reads outside
// the page, and the status stays one of the analyser's.
TEST(MissingSymbols, HostileBoxesThroughTheLaterSteps) {
  // A fixed seed makes a failing round come back on the next run.
  tntest::Rng rng(31);
  StepRun r(320, 110);
  r.c.DrawE13b("0825", 10, 10, 37.5);
  r.c.DrawCmc7("4#9", 160, 50, 37.5);
  r.c.Speckle(0.05, 8);
  const LayoutAnalysisContext contexts[] = {LayoutContextCmc7Line, LayoutContextE13bLine,
                                            LayoutContextCmc7Symbols, LayoutContextE13bSymbols};
  for (int round = 0; round < 80; ++round) {
    std::vector<TovanicBox> boxes;
    // Zero boxes is among the draws, so the steps also have to cope with an empty list.
    const int n = static_cast<int>(rng.below(12));
    for (int i = 0; i < n; ++i) {
      // Lefts run from -60 to 379 on a page 320 wide. Widths and heights start at -10, so some
      // boxes are empty or have right before left.
      const int left = static_cast<int>(rng.below(440)) - 60;
      const int top = static_cast<int>(rng.below(200)) - 50;
      TovanicBox b = BoxOf(left, top, left + static_cast<int>(rng.below(90)) - 10,
                           top + static_cast<int>(rng.below(70)) - 10,
                           static_cast<float>(rng.below(101)), "0123456789ABCD#"[rng.below(15)],
                           static_cast<float>(rng.below(101)), "0123456789ABCD#"[rng.below(15)]);
      // Gives the boxes the state that earlier steps could have left, so that rules depending on
      // it are reached as well.
      b.refineCount = static_cast<int>(rng.below(4));
      b.assembledCode = rng.below(3) == 0 ? 'B' : 0;
      boxes.push_back(b);
    }
    // The same analyser is started again each round. Start expects 0 from init and setBoxes, so a
    // failure status from one round must not carry over into the next.
    r.Start(contexts[rng.below(4)], boxes);
    TovanicLayoutAnalyser& a = r.a;
    // Runs from -1 to 12, and is unrelated to the real number of boxes, so the search sees counts
    // that are too small as well as too large.
    const int expected = static_cast<int>(rng.below(14)) - 1;
    // The return values are not checked, because a step may fail on such boxes; the later steps
    // then run on the failed analyser and must still end normally.
    a.LineFindMissingSymbols(rng.below(2) == 0, expected, 1 + rng.below(500), rng.below(2) == 0, 3,
                             nullptr);
    a.TryRemoveUnexpectedSymbols(static_cast<int>(rng.below(5)) - 1, 3, rng.below(2) == 0,
                                 rng.below(2) == 0, rng.below(2) == 0, rng.below(2) == 0);
    a.RefineRecognition(nullptr);
    ASSERT_GE(a.getBoxCount(), 0);
    // 2 and 3 are accepted next to 0, since a random box may be too thin or too odd to be read.
    // What is ruled out is any other value.
    EXPECT_TRUE(a.status() == 0 || a.status() == 2 || a.status() == 3) << a.status();
  }
}

}  // namespace
