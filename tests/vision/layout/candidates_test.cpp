// Candidate boxes: connected components against an OpenCV reference with the same filter,
// merge and line rules; the rules case by case on drawn pages; page-layout blocks against
// the tesseract CLI's blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "vision/ocr/TessBaseAPIEx.h"

namespace {

using layouttest::Bitmap;
using layouttest::Engine;

// Holds only the fields that finding candidates fills in, so that scores and codes in the full
// record play no part in the comparison.
struct Candidate {
  int index, line, left, top, right, bottom;
  float aspect;
  // Aspect is compared exactly, without tolerance, so expected values must be the same
  // single-precision quotient of height by width that the analyser computes.
  bool operator==(const Candidate& o) const {
    return index == o.index && line == o.line && left == o.left && top == o.top &&
           right == o.right && bottom == o.bottom && aspect == o.aspect;
  }
};

std::ostream& operator<<(std::ostream& os, const Candidate& c) {
  return os << "{" << c.index << " line " << c.line << ": " << c.left << "," << c.top << " - "
            << c.right << "," << c.bottom << " aspect " << c.aspect << "}";
}

std::vector<Candidate> Boxes(TovanicLayoutAnalyser& a) {
  std::vector<Candidate> out;
  for (int i = 0; i < a.getBoxCount(); ++i) {
    const TovanicBox& b = a.getBoxesRef()[i];
    out.push_back({b.index, b.line, b.left, b.top, b.right, b.bottom, b.aspect});
  }
  return out;
}

// Candidates of the whole page in the given context.
std::vector<Candidate> Candidates(TovanicLayoutAnalyser& a, const Bitmap& page, bool single,
                                  LayoutAnalysisContext context = LayoutContextConnectedComponents,
                                  int32_t* status = nullptr) {
  // init comes first because it clears the boxes and the sticky status of an earlier run; that
  // lets a test call this repeatedly on one analyser. If it fails, the analysis is skipped and its
  // code is the one reported.
  int32_t s = a.init(context, page.width, page.height, page.bits.data(), page.stride, 300, 300);
  if (s == 0) s = a.AnalyseLayoutEx(0, 0, page.width, page.height, single);
  if (status) *status = s;
  return Boxes(a);
}

TEST(Candidates, ThreeLinePageEqualsTheOpenCvReference) {
  const Bitmap page = layouttest::LoadPbm(layouttest::Fixtures() + "/three.pbm");
  std::ifstream ref(layouttest::Fixtures() + "/three.ref");
  std::vector<Candidate> expected[2];
  int mode = 0;
  std::string row;
  // Rows before the word "single" describe the per-line mode and go to expected[0]; rows after it
  // describe the single sort and go to expected[1].
  while (std::getline(ref, row)) {
    if (row == "single") {
      mode = 1;
      continue;
    }
    std::istringstream in(row);
    Candidate c{};
    in >> c.index >> c.line >> c.left >> c.top >> c.right >> c.bottom >> c.aspect;
    expected[mode].push_back(c);
  }
  // An unreadable reference file would leave both lists empty, and this stops the test before such
  // lists are compared.
  ASSERT_GT(expected[0].size(), 40u);
  // The two modes differ in order and line numbers, not in which boxes pass the filter.
  ASSERT_EQ(expected[0].size(), expected[1].size());

  TovanicLayoutAnalyser a;
  int32_t status = -1;
  EXPECT_EQ(Candidates(a, page, false, LayoutContextConnectedComponents, &status), expected[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Candidates(a, page, true, LayoutContextConnectedComponents, &status), expected[1]);
  // Contexts other than 0 all take the components; so does an unknown context.
  EXPECT_EQ(Candidates(a, page, false, LayoutContextE13bLine), expected[0]);
  EXPECT_EQ(Candidates(a, page, false, static_cast<LayoutAnalysisContext>(42)), expected[0]);
}

TEST(Candidates, RulesOnDrawnComponents) {
  // Right and bottom are exclusive, as in the candidate boxes, so width is right - left and height
  // is bottom - top.
  struct Shape {
    int left, top, right, bottom;
  };
  struct Case {
    const char* name;
    std::vector<Shape> shapes;  // filled rectangles, in any order
    bool single;
    std::vector<Candidate> expected;
  };
  // An L of box [10,30) x [10,40) whose ink stays away from what lies to its right.
  const std::vector<Shape> L = {{10, 10, 14, 40}, {10, 36, 30, 40}};
  // Takes the first list by value, so L itself stays unchanged for the next case.
  auto with = [](std::vector<Shape> a, std::vector<Shape> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The limits are checked on both sides: 5 x 10 = 50 stays and 7 x 7 = 49 goes, 125 x 80 = 10000
  // stays and 137 x 73 = 10001 goes, 50 x 10 goes and 49 x 10 stays. Merging looks at boxes, not
  // ink: L ends at x = 30 where its neighbour starts, though their pixels never meet. In the
  // single sort the indexes 2, 0, 3, 1 show that numbering follows the per-line order and is kept
  // when the boxes are then ordered by left over the whole page.
  const Case cases[] = {
      {"boxes touching at an edge merge", with(L, {{30, 10, 45, 30}}), false,
       {{0, 1, 10, 10, 45, 40, 30.0f / 35.0f}}},
      {"one pixel apart they stay two", with(L, {{31, 10, 46, 30}}), false,
       {{0, 1, 10, 10, 30, 40, 1.5f}, {1, 1, 31, 10, 46, 30, 20.0f / 15.0f}}},
      {"a box inside another's box merges", with(L, {{20, 14, 28, 32}}), false,
       {{0, 1, 10, 10, 30, 40, 1.5f}}},
      {"top equal to the line bottom stays in the line", {{10, 10, 30, 40}, {50, 40, 70, 70}},
       false, {{0, 1, 10, 10, 30, 40, 1.5f}, {1, 1, 50, 40, 70, 70, 1.5f}}},
      {"one pixel lower starts a new line", {{10, 10, 30, 40}, {50, 41, 70, 71}}, false,
       {{0, 1, 10, 10, 30, 40, 1.5f}, {1, 2, 50, 41, 70, 71, 1.5f}}},
      {"the line bottom grows with its boxes",
       {{10, 10, 30, 40}, {40, 30, 60, 60}, {80, 55, 100, 85}}, false,
       {{0, 1, 10, 10, 30, 40, 1.5f}, {1, 1, 40, 30, 60, 60, 1.5f},
        {2, 1, 80, 55, 100, 85, 1.5f}}},
      {"height 80 stays, 81 goes", {{10, 5, 30, 85}, {50, 5, 70, 86}}, false,
       {{0, 1, 10, 5, 30, 85, 4.0f}}},
      {"area 50 stays, 49 goes", {{10, 10, 15, 20}, {40, 10, 47, 17}}, false,
       {{0, 1, 10, 10, 15, 20, 2.0f}}},
      {"area 10000 stays, 10001 goes", {{10, 10, 135, 90}, {150, 10, 287, 83}}, false,
       {{0, 1, 10, 10, 135, 90, 80.0f / 125.0f}}},
      {"width five times the height goes", {{10, 10, 60, 20}, {70, 10, 119, 20}}, false,
       {{0, 1, 70, 10, 119, 20, 10.0f / 49.0f}}},
      {"height five times the width goes", {{10, 10, 20, 60}, {30, 10, 40, 59}}, false,
       {{0, 1, 30, 10, 40, 59, 4.9f}}},
      {"single sort: line 1, ordered by left",
       {{60, 10, 80, 40}, {10, 12, 30, 42}, {35, 60, 55, 90}, {5, 70, 25, 100}}, true,
       {{2, 1, 5, 70, 25, 100, 1.5f}, {0, 1, 10, 12, 30, 42, 1.5f},
        {3, 1, 35, 60, 55, 90, 1.5f}, {1, 1, 60, 10, 80, 40, 1.5f}}},
      {"per line: each line ordered by left",
       {{60, 10, 80, 40}, {10, 12, 30, 42}, {35, 60, 55, 90}, {5, 70, 25, 100}}, false,
       {{0, 1, 10, 12, 30, 42, 1.5f}, {1, 1, 60, 10, 80, 40, 1.5f},
        {2, 2, 5, 70, 25, 100, 1.5f}, {3, 2, 35, 60, 55, 90, 1.5f}}},
      {"nothing on the page", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap page(300, 120, 2);
    for (const Shape& s : c.shapes) page.Fill(s.left, s.top, s.right, s.bottom);
    // A new analyser for each case, so no boxes or status carry over from the one before.
    TovanicLayoutAnalyser a;
    int32_t status = -1;
    EXPECT_EQ(Candidates(a, page, c.single, LayoutContextConnectedComponents, &status),
              c.expected);
    EXPECT_EQ(status, 0);
  }
}

TEST(Candidates, RectangleRestrictsTheComponents) {
  Bitmap page(200, 100, 1);
  page.Fill(10, 10, 30, 40);   // inside
  page.Fill(90, 10, 110, 40);  // crosses the rectangle's right edge: cut there
  page.Fill(40, 50, 60, 80);   // inside
  TovanicLayoutAnalyser a;
  ASSERT_EQ(a.init(LayoutContextE13bSymbols, page.width, page.height, page.bits.data(),
                   page.stride, 300, 300),
            0);
  // The arguments are left, top, width and height, so the rectangle ends at x = 5 + 95 = 100. The
  // second box is cut from 110 to 100, which makes its aspect 30 / 10 = 3. Results stay in page
  // coordinates, not relative to the rectangle.
  ASSERT_EQ(a.AnalyseLayoutEx(5, 5, 95, 90, false), 0);
  EXPECT_EQ(Boxes(a), (std::vector<Candidate>{{0, 1, 10, 10, 30, 40, 1.5f},
                                              {1, 1, 90, 10, 100, 40, 3.0f},
                                              {2, 2, 40, 50, 60, 80, 1.5f}}));
  // A rectangle leaving the image gives no image: status 3, sticky.
  EXPECT_EQ(a.AnalyseLayoutEx(150, 0, 100, 100, false), 3);
  // The failed run also drops the three boxes found before it, so old results cannot be taken for
  // new ones.
  EXPECT_EQ(a.getBoxCount(), 0);
  // This rectangle fits the page, yet the call still returns 3: only a new init clears the status.
  EXPECT_EQ(a.AnalyseLayoutEx(0, 0, 10, 10, false), 3);
  // The next run starts afresh.
  ASSERT_EQ(a.init(LayoutContextE13bSymbols, page.width, page.height, page.bits.data(),
                   page.stride, 300, 300),
            0);
  EXPECT_EQ(a.AnalyseLayoutEx(0, 0, page.width, page.height, false), 0);
  EXPECT_EQ(a.getBoxCount(), 3);
}

// Context 0: the page-layout blocks of the OCR library, as the tesseract CLI's blocks, except
// those touching the image's top or left edge.
TEST(Candidates, PageBlocksAreTheClisBlocksAwayFromTheEdges) {
  for (const char* name : {"page_a4", "edge"}) {
    SCOPED_TRACE(name);
    const std::string prefix = layouttest::Fixtures() + "/" + name;
    const Bitmap page = layouttest::LoadPbm(prefix + ".pbm");
    const std::vector<layouttest::CliBox> cli = layouttest::CliBoxes(prefix + ".png", 3, 2);
    // Without any CLI block the expected list would be empty too, and the comparison would prove
    // nothing.
    ASSERT_FALSE(cli.empty());
    std::vector<Candidate> expected;
    int line = 1;
    const layouttest::CliBox* previous = nullptr;
    for (size_t i = 0; i < cli.size(); ++i) {
      const layouttest::CliBox& b = cli[i];
      // Left and top must be above 0, while right and bottom may equal the image size, so a block
      // reaching the right or bottom edge is kept.
      if (!(b.left > 0 && b.left < page.width && b.right > 0 && b.right <= page.width &&
            b.top > 0 && b.top < page.height && b.bottom > 0 && b.bottom <= page.height))
        continue;
      // A new line starts when a block lies wholly above or below the previous one, or when its
      // left or right edge falls back to the left. Only accepted blocks serve as the previous one;
      // a refused block does not affect line numbers.
      if (previous && (b.left < previous->left || b.top > previous->bottom ||
                       b.bottom < previous->top || b.right < previous->right))
        ++line;
      // The index is the block's place among all CLI blocks, so a refused block leaves a gap in
      // the numbering.
      expected.push_back({static_cast<int>(i), line, b.left, b.top, b.right, b.bottom,
                          static_cast<float>(b.bottom - b.top) /
                              static_cast<float>(b.right - b.left)});
      previous = &b;
    }
    if (std::string(name) == "edge") {
      // Makes sure the fixture really contains a refused block; otherwise the edge rule would go
      // untested.
      EXPECT_LT(expected.size(), cli.size()) << "a block at the left edge is refused";
    }
    Engine e = layouttest::NewEngine();
    int32_t status = -1;
    EXPECT_EQ(Candidates(*e, page, false, LayoutContextPageBlocks, &status), expected);
    EXPECT_EQ(status, 0);
    // The interface is null on a new engine, so a non-null one shows that this run went through
    // the OCR library.
    ASSERT_NE(e->GetAPI(), nullptr);
    // Single sort numbers every block line 1.
    for (Candidate& c : expected) c.line = 1;
    // Order and indexes are expected unchanged here; only the line numbers differ from the first
    // run.
    EXPECT_EQ(Candidates(*e, page, true, LayoutContextPageBlocks), expected);
  }
}

TEST(Candidates, PageBlocksOfABlankPageOrAnOutsideRectangleAreNone) {
  Bitmap page(400, 300, 0);
  Engine e = layouttest::NewEngine();
  int32_t status = -1;
  EXPECT_TRUE(Candidates(*e, page, false, LayoutContextPageBlocks, &status).empty());
  // Finding nothing is a success with no boxes, not an error.
  EXPECT_EQ(status, 0);
  // With ink on the page, the empty result below must come from the rectangle and not from a blank
  // page.
  page.Fill(50, 50, 120, 90);
  ASSERT_EQ(e->init(LayoutContextPageBlocks, page.width, page.height, page.bits.data(),
                    page.stride, 300, 300),
            0);
  // The rectangle starts beyond the 400 x 300 page, and block analysis answers 0 with no boxes.
  // The component contexts differ: there a rectangle leaving the image gives status 3.
  EXPECT_EQ(e->AnalyseLayoutEx(500, 500, 50, 50, false), 0);
  EXPECT_EQ(e->getBoxCount(), 0);
}

}  // namespace
