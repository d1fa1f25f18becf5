// Line removal, advanced and vigorous despeckle and the dotted DataMatrix enhancement: ruled
// pages drawn with ImageMagick, specks against Leptonica's component selection, PIL text, and
// zint symbols read back by ZXingReader.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalDespeckleAdvanced.h"
#include "filters/cleanup/DotDatamatrixEnhancement.h"
#include "filters/cleanup/LineRemoval.h"
#include "page_fixtures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Black;
using tnfilters_test::Fill;
using tnfilters_test::ImPages;
using tnfilters_test::PyPage;
using tnfilters_test::PyPages;
using tnfilters_test::Raw;

namespace {

// A set bit is white, so 0xFF bytes give an empty page. The stride is two bytes longer than the
// packed row (300 px: 38 + 2 = 40), so a filter that derives its row step from the width instead
// of the passed stride lands on wrong rows.
Raw Blank(int w, int h) { return Raw(w, h, 1, (w + 7) / 8 + 2, 0xFF); }

// Runs the filter in place over the whole page and returns its status; in these tests 0 means it
// ran and 2 means the limits were refused.
int LineRemoval(Raw& r, bool automatic, int maxGap, int maxAverage, int minLength, int maxThickness, bool keep) {
  return TOVANICFILTERS_LineRemoval(r.bits(), automatic, maxGap, maxAverage, minLength, maxThickness, keep, r.width,
                                    r.height, 0, r.stride, 0, 0, r.width, r.height);
}

// ---- LineRemoval

TEST(LineRemoval, Limits) {
  Raw narrow = Blank(300, 50);
  EXPECT_EQ(LineRemoval(narrow, true, 0, 0, 0, 0, false), 2) << "width / 16 = 18: thickness 12 is over half of it";
  // The minimum length is the page width over 16: 1600 / 16 = 100, the same division that gives 18
  // for the narrow page above.
  const auto limits = tn::filters::AutomaticLineLimits(1600);
  EXPECT_EQ(limits.minLength, 100);
  EXPECT_EQ(limits.maxThickness, 12);
  EXPECT_EQ(limits.maxAverageThickness, 8);
  EXPECT_EQ(limits.maxGap, 2);
  // The rows probe each bound from both sides. With thickness 6 the length must be at least 12,
  // twice the thickness, and at most the page width of 300. The average may run from 1 to 50. In
  // {4, 0, 0} the thickness is not over half the length, so that row tests the refusal of a zero
  // length by itself.
  struct Case {
    int maxAverage, minLength, maxThickness, status;
  } cases[] = {{4, 11, 6, 2}, {4, 12, 6, 0}, {0, 100, 6, 2}, {51, 100, 6, 2}, {50, 100, 6, 0},
               {4, 0, 0, 2}, {4, 301, 6, 2}, {4, 300, 6, 0}, {4, 100, -1, 2}};
  for (const Case& c : cases) {
    Raw page = Blank(300, 50);
    EXPECT_EQ(LineRemoval(page, false, 2, c.maxAverage, c.minLength, c.maxThickness, true), c.status)
        << c.maxAverage << " " << c.minLength << " " << c.maxThickness;
  }
  // Automatic mode on a 1600-px page: 100 line columns go, 99 stay.
  Raw wide = Blank(1600, 100);
  // Fill takes inclusive corners: columns 100 to 199 make exactly 100 line columns, the automatic
  // minimum at this width, and 100 to 198 make 99.
  Fill(wide, 100, 20, 199, 22, false);
  Fill(wide, 100, 60, 198, 62, false);
  ASSERT_EQ(LineRemoval(wide, true, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(Black(wide, 0, 0, 1599, 40), 0);
  EXPECT_EQ(Black(wide, 0, 50, 1599, 99), 99 * 3);
}

// One page carries all the situations and each case changes only the gap or the crossing rule, so
// a differing count points to that parameter.
TEST(LineRemoval, RuledPage) {
  // ImageMagick draws 3-px lines of 200 and 90 px, a 200-px line with a 2-column break, a
  // 300-px line crossed by a 30-px letter stroke, and a text label.
  const std::string lines =
      " -fill black -draw 'rectangle 100,50 299,52' -draw 'rectangle 100,100 189,102'"
      " -draw 'rectangle 100,150 198,152' -draw 'rectangle 201,150 299,152'"
      " -draw 'rectangle 100,250 399,252' -draw 'rectangle 250,230 252,259'"
      " \\( +size -background white -font DejaVu-Sans -pointsize 20 label:'Name and address' \\)"
      " -geometry +450+40 -composite";
  // The threshold turns the antialiased label into pure black and white, so the pixel counts below
  // are exact.
  auto pages = ImPages("-size 800x300 xc:white" + lines + " -threshold 50% OUT0", 1);
  ASSERT_EQ(pages.size(), 1u);
  Raw base = pages[0];
  // Counted before filtering as the reference for the text check. The assertion guards against a
  // label that failed to render: 0 pixels before and after would otherwise pass.
  const long long text = Black(base, 440, 30, 799, 90);
  ASSERT_GT(text, 100);

  struct Case {
    const char* why;
    int maxGap;
    bool keep;
    // Expected black pixels after filtering. The 90-px line is under the minimum length of 100 and
    // keeps 90 * 3 = 270. The break covers columns 199 and 200: bridged, the line counts as 200
    // columns and goes; unbridged, each half has 99 and stays. The stroke has 3 * 30 = 90 pixels,
    // of which 3 * 3 = 9 lie on the crossed line.
    long long line200, line90, broken, stroke;
  } cases[] = {
      {"gap 2 bridges the break", 2, true, 0, 270, 0, 90},
      {"gap 1: two halves of 99", 1, true, 0, 270, 2 * 99 * 3, 90},
      {"crossings cut", 2, false, 0, 270, 0, 90 - 9},
  };
  for (const Case& c : cases) {
    // The filter edits its buffer, so each case starts from a fresh copy of the drawn page.
    Raw page = base;
    ASSERT_EQ(LineRemoval(page, false, c.maxGap, 4, 100, 6, c.keep), 0);
    EXPECT_EQ(Black(page, 0, 45, 420, 55), c.line200) << c.why;
    EXPECT_EQ(Black(page, 0, 95, 420, 105), c.line90) << c.why;
    EXPECT_EQ(Black(page, 0, 145, 420, 155), c.broken) << c.why;
    EXPECT_EQ(Black(page, 250, 225, 252, 265), c.stroke) << c.why << ": the crossing stroke";
    // Columns 250 to 252 are left out here because the crossing stroke may keep its pixels there;
    // the check above covers them.
    EXPECT_EQ(Black(page, 0, 240, 249, 260) + Black(page, 253, 240, 420, 260), 0) << c.why << ": the crossed line";
    EXPECT_EQ(Black(page, 440, 30, 799, 90), text) << c.why << ": text stays";
  }
}

TEST(LineRemoval, AutomaticRefusesBrokenUpLines) {
  // 300-px, 2-px lines on a 1600-px page crossed by 3-px strokes 20 px high: every 20
  // columns (15 % interruptions) and every 60 (5 %).
  Raw page = Blank(1600, 200);
  Fill(page, 100, 50, 399, 51, false);
  Fill(page, 100, 150, 399, 151, false);
  for (int x = 110; x < 390; x += 20) Fill(page, x, 40, x + 2, 59, false);
  for (int x = 110; x < 390; x += 60) Fill(page, x, 140, x + 2, 159, false);
  // The strokes alone: all black minus the line's 300 * 2 = 600 pixels, plus the 3 * 2 = 6 pixels
  // that each of the 5 strokes shares with it. That makes 5 * 3 * 20 = 300, so the strokes must
  // stay whole although keep is passed as false, unlike the explicit mode in RuledPage.
  const long long upper = Black(page, 0, 30, 1599, 70), strokes = Black(page, 0, 130, 1599, 170) - 600 + 5 * 6;
  ASSERT_EQ(LineRemoval(page, true, 0, 0, 0, 0, false), 0);
  EXPECT_EQ(Black(page, 0, 30, 1599, 70), upper) << "15 % interruptions: kept";
  EXPECT_EQ(Black(page, 0, 130, 1599, 170), strokes) << "5 %: the line goes, the strokes stay";
}

// ---- LineRemoval2

TEST(LineRemoval2, StrokeLengths) {
  auto run = [](Raw& r, int left, int top, int w, int h, bool hz, bool vt, int minH, int minV, int cross) {
    return TOVANICFILTERS_LineRemoval2(r.bits(), r.stride, left, top, w, h, hz, vt, minH, minV, cross);
  };
  // Region (10, 5) 200 x 100: 60- and 40-px lines in region row 10 from region column 5,
  // lines in its first row and in its second row under a white first row.
  Raw page = Blank(240, 120);
  // Page coordinates are region coordinates plus (10, 5), so page row 15 is region row 10 and page
  // row 5 is the region's first row. An offset mistake in the filter would shift which lines are
  // affected.
  Fill(page, 15, 15, 74, 15, false);
  Fill(page, 115, 15, 154, 15, false);
  Fill(page, 15, 5, 174, 5, false);
  Fill(page, 15, 36, 174, 36, false);
  Fill(page, 15, 37, 174, 37, false);  // a 2-px line lower down (from region row 31)
  Raw original = page;
  Fill(original, 15, 36, 174, 36, true);
  Fill(original, 15, 37, 174, 37, true);
  Raw second = Blank(240, 120);
  Fill(second, 15, 6, 174, 6, false);
  // Horizontal direction only, with a minimum of 50 that lies between the 60-px and the 40-px
  // line.
  ASSERT_EQ(run(page, 10, 5, 200, 100, true, false, 50, 0, 0), 0);
  EXPECT_EQ(Black(page, 0, 15, 239, 15), 40) << "the 60-px line goes, the 40-px one stays";
  EXPECT_EQ(Black(page, 0, 5, 239, 5), 160) << "first region row: never";
  EXPECT_EQ(Black(page, 0, 36, 239, 37), 0);
  ASSERT_EQ(run(second, 10, 5, 200, 100, true, false, 50, 0, 0), 0);
  EXPECT_EQ(Black(second, 0, 6, 239, 6), 160) << "second row under a white first row";

  // Both directions, crossing length 20: two long lines crossing, and a 15-px stroke hanging
  // from a long line.
  Raw cross = Blank(200, 200);
  Fill(cross, 20, 100, 179, 100, false);
  Fill(cross, 100, 20, 100, 179, false);
  // Together with the shared pixel in row 40 the stroke is a vertical run of 15, below the
  // crossing length of 20, so it does not protect that pixel. At (100, 100) both runs are 160 long
  // and the pixel is kept.
  Fill(cross, 20, 40, 179, 40, false);  // with a 15-px stroke ending on it
  Fill(cross, 150, 26, 150, 39, false);
  ASSERT_EQ(run(cross, 0, 0, 200, 200, true, true, 50, 50, 20), 0);
  EXPECT_FALSE(cross.white(100, 100)) << "the crossing pixel stays";
  // Columns 99 and 101 are left out, so the pixels right beside the kept crossing are not pinned
  // down by this test.
  EXPECT_EQ(Black(cross, 20, 100, 98, 100) + Black(cross, 102, 100, 179, 100), 0);
  EXPECT_TRUE(cross.white(150, 40)) << "the shared pixel goes with the line";
  EXPECT_EQ(Black(cross, 150, 26, 150, 39), 14) << "the rest of the stroke stays";

  // One-row and one-column regions read no neighbour outside them.
  for (auto [w, h] : {std::pair{200, 1}, std::pair{1, 200}}) {
    // The page is solid black and all three lengths are 1, so even a run of a single pixel reaches
    // the limits in these degenerate regions.
    Raw thin = Blank(200, 200);
    Fill(thin, 0, 0, 199, 199, false);
    EXPECT_EQ(run(thin, 0, 0, w, h, true, true, 1, 1, 1), 0);
  }
  Raw untouched = Blank(50, 50);
  Fill(untouched, 0, 10, 49, 10, false);
  const auto before = untouched.data;
  EXPECT_EQ(run(untouched, 0, 0, 50, 50, false, false, 5, 5, 5), 0);
  EXPECT_EQ(untouched.data, before) << "no direction: nothing changes";
}

// ---- BitonalDespeckleAdvanced

int Despeckle(Raw& r, int type, int size, int left = 0, int top = 0, int w = -1, int h = -1) {
  // A negative width or height stands for the full page size and does not subtract left or top, so
  // a caller that moves the origin must pass its own size.
  return TOVANICFILTERS_BitonalDespeckleAdvanced(type, size, r.bits(), r.width, r.height, r.stride, left, top,
                                                 w < 0 ? r.width : w, h < 0 ? r.height : h);
}

TEST(DespeckleAdvanced, SpecksOnAnA4Page) {
  // 2480 x 3508 (limit 3 for size 3): a pixel, a 3 x 1 dash, a 4 x 1 dash, a 2 x 2 square,
  // a 1 x 2 dot one row above a letter stroke, a speck outside the region, a diagonal of 4
  // pixels and a 1-px hole in a black square.
  Raw page(2480, 3508, 1, 310, 0xFF);
  page.setBit(100, 100, false);
  Fill(page, 200, 100, 202, 100, false);
  Fill(page, 300, 100, 303, 100, false);
  Fill(page, 400, 100, 401, 101, false);
  // The dot ends in row 101 and the stroke starts in row 103, which leaves one white row between
  // them: they are separate components, yet close neighbours.
  Fill(page, 500, 100, 500, 101, false);
  Fill(page, 498, 103, 502, 140, false);
  page.setBit(2000, 3000, false);
  // These pixels touch only at their corners. With 4-connectivity they are four components of 1
  // pixel, each within the limit of 3; with 8-connectivity they are one component of 4, over it.
  for (int i = 0; i < 4; ++i) page.setBit(600 + i, 100 + i, false);
  Fill(page, 700, 100, 720, 120, false);
  // The hole has to be set after the square is filled, or the fill would cover it.
  page.setBit(710, 110, true);
  EXPECT_EQ(tn::filters::CDespeckleBlackAndWhite::SizeLimit(3, 2480, 3508), 3);

  Raw t0 = page;
  ASSERT_EQ(Despeckle(t0, 0, 3, 0, 0, 1500, 1500), 0);
  EXPECT_TRUE(t0.white(100, 100));
  EXPECT_EQ(Black(t0, 200, 100, 202, 100), 0);
  EXPECT_EQ(Black(t0, 300, 100, 303, 100), 4);
  // The square's box is only 2 x 2, but its 4 pixels exceed the limit of 3: the pixel count
  // decides, not the side length.
  EXPECT_EQ(Black(t0, 400, 100, 401, 101), 4);
  EXPECT_EQ(Black(t0, 500, 100, 500, 101), 0) << "a 1 x 2 dot goes at type 0";
  EXPECT_EQ(Black(t0, 600, 100, 603, 103), 0) << "4-connected: four single pixels";
  EXPECT_FALSE(t0.white(2000, 3000)) << "outside the region";
  EXPECT_TRUE(t0.white(710, 110)) << "holes stay at type 0";

  Raw t1 = page;
  ASSERT_EQ(Despeckle(t1, 1, 3), 0);
  EXPECT_EQ(Black(t1, 500, 100, 500, 101), 2) << "the dot near the stroke stays";
  EXPECT_TRUE(t1.white(100, 100)) << "the lone speck goes";
  EXPECT_TRUE(t1.white(2000, 3000));

  // Type 2 treats white holes as the specks, so the black pixel and the dash must come through
  // unchanged while the hole closes.
  Raw t2 = page;
  ASSERT_EQ(Despeckle(t2, 2, 3), 0);
  EXPECT_FALSE(t2.white(710, 110)) << "the hole is filled";
  EXPECT_FALSE(t2.white(100, 100)) << "polarity restored: specks are not holes";
  EXPECT_EQ(Black(t2, 300, 100, 303, 100), 4);

  Raw t4 = page;
  ASSERT_EQ(Despeckle(t4, 4, 3), 0);
  EXPECT_EQ(Black(t4, 600, 100, 603, 103), 4) << "8-connected: one blob of 4 pixels";
  EXPECT_TRUE(t4.white(100, 100));
}

TEST(DespeckleAdvanced, SizeLimitAndArguments) {
  // The requested size is an upper bound that the page dimensions can lower: 40 becomes 9 or 30
  // here, while the 3 asked for on the A4 page stays 3.
  EXPECT_EQ(tn::filters::CDespeckleBlackAndWhite::SizeLimit(40, 1000, 1000), 9);
  EXPECT_EQ(tn::filters::CDespeckleBlackAndWhite::SizeLimit(40, 2480, 3508), 30);
  Raw page = Blank(1000, 1000);
  Fill(page, 10, 10, 12, 12, false);   // 9 pixels: goes with size 40 (limit 9)
  Fill(page, 50, 10, 54, 11, false);   // 10 pixels: stays
  ASSERT_EQ(Despeckle(page, 0, 40), 0);
  EXPECT_EQ(Black(page, 10, 10, 12, 12), 0);
  EXPECT_EQ(Black(page, 50, 10, 54, 11), 10);

  Raw small = Blank(100, 100);  // diagonal 141: limit 0
  small.setBit(50, 50, false);
  Fill(small, 10, 10, 40, 40, false);
  const auto before = small.data;
  // A zero limit still returns 0, not 2: the arguments are valid and the page is simply left
  // alone.
  for (int type : {0, 1, 2, 3}) {
    EXPECT_EQ(Despeckle(small, type, 5), 0);
    EXPECT_EQ(small.data, before) << "a limit of 0 would erase (or fill) everything; type " << type;
  }
  struct Bad {
    int type, size;
  } bad[] = {{8, 3}, {-1, 3}, {0, 0}, {0, -2}};
  for (const Bad& b : bad) {
    Raw p = Blank(1000, 1000);
    p.setBit(5, 5, false);
    const auto was = p.data;
    EXPECT_EQ(Despeckle(p, b.type, b.size), 2) << b.type << " " << b.size;
    EXPECT_EQ(p.data, was);
  }
}

// Leptonica's selection: components of at most d x d boxes and at most d pixels removed.
Raw LeptonicaDespeckle(Raw& r, int d, int connectivity) {
  // Leptonica marks black with 1, the opposite of Raw, so the polarity is flipped on the way in
  // and again on the way out. The new image starts cleared, so only black pixels need setting.
  Pix* pix = pixCreate(r.width, r.height, 1);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (!r.white(x, y)) pixSetPixel(pix, x, y, 1);
  // A connected component of at most d pixels cannot span more than d columns or rows, so the area
  // selection that follows settles the result and this one only narrows the candidates.
  Pix* small = pixSelectBySize(pix, d, d, connectivity, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr);
  Pix* specks = pixSelectByArea(small, static_cast<float>(d), connectivity, L_SELECT_IF_LTE, nullptr);
  Pix* kept = pixSubtract(nullptr, pix, specks);
  // Copying the input keeps its stride and padding bytes, which lets the caller compare whole
  // buffers instead of single pixels.
  Raw out = r;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(kept, x, y, &v);
      out.setBit(x, y, v == 0);
    }
  // Each of the four images is a separate Leptonica handle owned here and has to be released.
  pixDestroy(&pix);
  pixDestroy(&small);
  pixDestroy(&specks);
  pixDestroy(&kept);
  return out;
}

TEST(DespeckleAdvanced, AgreesWithLeptonica) {
  // The fixed seed repeats the same pages on each run, so a failing round can be reproduced.
  tntest::Rng rng(11);
  for (int round = 0; round < 3; ++round) {
    Raw page = Blank(800, 600);  // limit 6 for larger sizes
    for (int i = 0; i < 1500; ++i) {
      const int x = rng.below(800), y = rng.below(600), w = 1 + rng.below(4), h = 1 + rng.below(4);
      // The end corner is inclusive, so a rectangle covers 2 to 5 columns and rows, or fewer where
      // the page edge clips it.
      Fill(page, x, y, std::min(x + w, 799), std::min(y + h, 599), false);
    }
    // White pixels punched into the rectangles split them into irregular shapes and smaller pieces
    // around the limit.
    for (int i = 0; i < 400; ++i) page.setBit(rng.below(800), rng.below(600), true);
    // Sizes 3, 4 and 5 stay under this page's limit of 6, so the filter's effective limit equals
    // the d handed to Leptonica.
    const int size = 3 + round;
    for (int type : {0, 4}) {
      Raw ours = page;
      ASSERT_EQ(Despeckle(ours, type, size), 0);
      Raw expected = LeptonicaDespeckle(page, size, type == 0 ? 4 : 8);
      EXPECT_TRUE(ours.data == expected.data) << "round " << round << " type " << type;
    }
  }
}

// ---- BitonalVigorousDespeckle

TEST(VigorousDespeckle, TextWithDots) {
  // Lines of DejaVu Sans (about 20 px high with ascenders) with i and j, and 2 x 2 specks.
  auto pages = PyPages(
      "from PIL import ImageFont\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 20)\n"
      "img = Image.new('1', (700, 300), 1)\nd = ImageDraw.Draw(img)\n"
      "for k, y in enumerate(range(20, 260, 40)):\n"
      "    d.text((20, y), 'The quick brown fox jumps over a lazy dog jinx %d' % k, font=f, fill=0)\n"
      "small = Image.new('1', (200, 100), 1)\nds = ImageDraw.Draw(small)\n"
      "for x in range(10, 190, 20):\n    ds.rectangle([x, 40, x + 5, 46], fill=0)\n"
      "imgs = [img, small]\n");
  ASSERT_EQ(pages.size(), 2u);
  Raw& text = pages[0];
  // Copied before the specks are added, so it holds the clean text that the keepDots run must
  // restore.
  Raw expected = text;
  for (int i = 0; i < 6; ++i) {
    Fill(text, 650, 25 + 40 * i, 651, 26 + 40 * i, false);
    Fill(text, 300 + 20 * i, 285, 301 + 20 * i, 286, false);
  }
  Raw keep = text, drop = text;
  ASSERT_EQ(TOVANICFILTERS_BitonalVigorousDespeckle(keep.bits(), 1, 700, 300, keep.stride), 0);
  EXPECT_TRUE(keep.data == expected.data) << "specks go; i and j dots stay";
  ASSERT_EQ(TOVANICFILTERS_BitonalVigorousDespeckle(drop.bits(), 0, 700, 300, drop.stride), 0);
  // Without keepDots the 2 x 2 dots of the four dotted letters of each line go too.
  EXPECT_EQ(Black(expected, 0, 0, 699, 299) - Black(drop, 0, 0, 699, 299), 6 * 4 * 4);
  // The pixel total alone could hide changes that cancel out. Text lines start at rows 20, 60 and
  // so on, and the dots lie 4 and 5 rows below that, so a difference in another row means a letter
  // was damaged.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 700; ++x)
      if (drop.white(x, y) != expected.white(x, y)) ASSERT_TRUE(y % 40 == 24 || y % 40 == 25) << x << "," << y;
  // The bars are 7 px high. Even with keepDots off nothing may go, since the page has no taller
  // mark to measure them against.
  Raw& small = pages[1];  // marks all under 8 px high
  const auto before = small.data;
  ASSERT_EQ(TOVANICFILTERS_BitonalVigorousDespeckle(small.bits(), 0, 200, 100, small.stride), 0);
  EXPECT_EQ(small.data, before);
}

// ---- Dotted DataMatrix

std::string ZxingRead(Raw& r, const std::string& name) {
  const std::string path = tntest::TempPath(name + ".pgm");
  // Binary PGM stores one byte per pixel with no row padding, so the bits are unpacked by
  // coordinates and the stride is dropped.
  std::string pgm = "P5\n" + std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n";
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) pgm += static_cast<char>(r.white(x, y) ? 255 : 0);
  tntest::WriteFile(path, pgm);
  return tntest::RunOutput("ZXingReader -1 " + path + " 2>/dev/null");
}

TEST(DotDatamatrix, DottedSymbolsBecomeReadable) {
  const std::string text = "TOVANIC-DM-0123456789";
  const std::string dotted = tntest::TempPath("dm_dot.png"), square = tntest::TempPath("dm_square.png");
  for (const auto& [path, dots] : {std::pair{dotted, true}, std::pair{square, false}})
    ASSERT_EQ(tntest::Run(std::string("zint -b 71 --quietzones --scale 4 ") + (dots ? "--dotty " : "") + "-d '" +
                          text + "' -o " + path + " >/dev/null 2>&1"), 0);
  // Two controls: the square symbol proves that the generator and reader work, and the unreadable
  // dotted one proves that a later success comes from the enhancement.
  EXPECT_NE(tntest::RunOutput("ZXingReader -1 " + square).find(text), std::string::npos) << "squares read";
  EXPECT_EQ(tntest::RunOutput("ZXingReader -1 " + dotted).find(text), std::string::npos) << "dots do not";
  auto pages = ImPages(dotted + " -threshold 50% OUT0", 1);
  ASSERT_EQ(pages.size(), 1u);
  Raw& page = pages[0];
  tn::filters::CDotDatamatrixEnhancement enhancement;
  unsigned large = 0, small = 0;
  tn::filters::CWorkBuffer work;
  EXPECT_EQ(enhancement.GetDiameter(large, small, page.bits(), page.width, page.height, page.stride, work), 1.0f);
  EXPECT_EQ(large, 7u);
  enhancement.Enhance(page.bits(), page.width, page.height, page.stride);
  EXPECT_NE(ZxingRead(page, "dm_enhanced").find(text), std::string::npos);

}

TEST(DotDatamatrix, DotGridsAndOtherPages) {
  auto pages = PyPages(
      "def grid(w, h, step):\n"
      "    img = Image.new('1', (200, 200), 1)\n    d = ImageDraw.Draw(img)\n"
      "    for y in range(30, 30 + 6 * step, step):\n"
      "        for x in range(30, 30 + 6 * step, step):\n"
      "            d.ellipse([x, y, x + w - 1, y + h - 1], fill=0)\n"
      "    return img\n"
      "text = Image.new('1', (200, 200), 1)\nd = ImageDraw.Draw(text)\n"
      "d.rectangle([20, 20, 25, 120], fill=0)\nd.rectangle([20, 20, 120, 25], fill=0)\nd.line([40, 60, 150, 170], fill=0, width=4)\n"
      "imgs = [grid(12, 12, 14), grid(16, 9, 20), text]\n");
  ASSERT_EQ(pages.size(), 3u);
  tn::filters::CDotDatamatrixEnhancement enhancement;
  // 12-px dots 14 px apart: squares, and the 2-px gaps between them closed.
  Raw& dots = pages[0];
  ASSERT_TRUE(dots.white(30, 30)) << "a disc's corner";
  ASSERT_TRUE(dots.white(42, 35)) << "the gap between two dots";
  enhancement.Enhance(dots.bits(), 200, 200, dots.stride);
  // Dots start at 30 + 14 * i and are 12 px wide, so the grid spans 30 to 111. The square from 32
  // to 110 has a side of 79 and must be fully black, while the outermost pixels are left open.
  EXPECT_EQ(Black(dots, 32, 32, 30 + 5 * 14 + 10, 30 + 5 * 14 + 10), (5 * 14 + 9) * (5 * 14 + 9)) << "one solid block";
  EXPECT_EQ(Black(dots, 0, 0, 199, 25) + Black(dots, 0, 0, 25, 199), 0);
  // The last dot row ends at 111 and this check starts at 116, so growth of up to 4 px is
  // tolerated, the same as on the left and top, where black may begin at 26.
  EXPECT_EQ(Black(dots, 0, 30 + 6 * 14 + 2, 199, 199), 0);
  // Oval dots and a page without dots stay as they are.
  for (int k : {1, 2}) {
    // The same enhancement object has already processed the round dots, so nothing it keeps from
    // that page may affect these two.
    Raw& page = pages[k];
    const auto before = page.data;
    enhancement.Enhance(page.bits(), 200, 200, page.stride);
    EXPECT_EQ(page.data, before) << k;
  }
}

}  // namespace
