// Shape tests, shape removal and staple removal on small drawn masks and pages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/ShapeComparison.h"
#include "filters/cleanup/ShapeRemoval.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;
using tn::filters::CShapeComparison;

namespace {

// White is a set bit, so 0xFF fills a white page. Rows carry one spare byte: 11 pixels need 2
// bytes and get a stride of 3.
Raw Blank(int w, int h) { return Raw(w, h, 1, (w + 7) / 8 + 1, 0xFF); }

// Blackens the pixels whose centre lies within the radius. The loops run over the page, so a disc
// that reaches past an edge is cut off there. With centre 10.5 and radius 7.5 the middle row
// covers columns 3 to 17.
void Disc(Raw& r, double cx, double cy, double radius) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= radius * radius) r.setBit(x, y, false);
    }
}
// Unlike Disc this does not clip: the rectangle must lie inside the page. With white set it
// erases, which the tests use to cut holes.
void Rect(Raw& r, int x0, int y0, int w, int h, bool white = false) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) r.setBit(x, y, white);
}

float Circle(Raw& r) { return CShapeComparison::IsCircle1Bpp(r.bits(), r.width, r.height, r.stride); }

TEST(ShapeComparison, Circles) {
  Raw disc = Blank(11, 11);
  Disc(disc, 5.5, 5.5, 5.5);
  EXPECT_EQ(CShapeComparison::IsCircleByContent1Bpp(disc.bits(), 11, 11, disc.stride), 1.0f);
  Raw quarter = disc;
  Rect(quarter, 0, 0, 5, 5, true);
  EXPECT_EQ(CShapeComparison::IsCircleByContent1Bpp(quarter.bits(), 11, 11, quarter.stride), 0.0f);
  Raw square = Blank(3, 3);
  Rect(square, 0, 0, 3, 3);
  EXPECT_EQ(Circle(square), 1.0f);
  square.setBit(1, 1, true);
  EXPECT_EQ(Circle(square), 0.0f);
  // The size score is the short side over the long one: 8 / 10 = 0.8, and 14 / 20 = 0.7 further
  // down.
  EXPECT_FLOAT_EQ(CShapeComparison::IsCircleBySize(10, 8), 0.8f);
  EXPECT_TRUE(CShapeComparison::PassesCircleSize(10, 8)) << "radius 4: bound 0.75, the content decides";
  EXPECT_FLOAT_EQ(CShapeComparison::IsCircleBySize(20, 14), 0.7f);
  EXPECT_FALSE(CShapeComparison::PassesCircleSize(20, 14));
  Raw wide = Blank(20, 14);
  Rect(wide, 0, 0, 20, 14);
  EXPECT_EQ(Circle(wide), 0.0f);
  // Row 5 is the middle of an 11 x 11 circle, where it is widest. Both bounds are columns inside
  // the circle, so the full width is 0 to 10, not 0 to 11.
  unsigned l = 0, rgt = 0;
  EXPECT_TRUE(CShapeComparison::GetCircleBounds(l, rgt, 5, 11, 11));
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(rgt, 10u);
}

TEST(ShapeComparison, OblongsAndBars) {
  // 10 x 20 filled at 89 %: 178 of 200 pixels (the corners cut).
  Raw oblong = Blank(10, 20);
  Rect(oblong, 0, 0, 10, 20);
  // Offsets of the pixels cut at one corner. The loop mirrors them with 9 - x and 19 - y, so 6 x 4
  // = 24 pixels turn white and 176 of 200 stay black.
  const int cut[][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
  int removed = 0;
  for (auto [x, y] : cut)
    for (auto [fx, fy] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      oblong.setBit(fx ? 9 - x : x, fy ? 19 - y : y, true);
      ++removed;
    }
  ASSERT_EQ(removed, 24);
  // 176 black: 88 %, inside 0.85..0.9.
  EXPECT_EQ(CShapeComparison::IsOblongPunchHole1Bpp(oblong.bits(), 10, 20, oblong.stride), 1.0f);
  // 200 of 200 is 100 %, above the upper bound of 0.9, so a plain filled rectangle is not taken
  // for a punch hole.
  Raw solid = Blank(10, 20);
  Rect(solid, 0, 0, 10, 20);
  EXPECT_EQ(CShapeComparison::IsOblongPunchHole1Bpp(solid.bits(), 10, 20, solid.stride), 0.0f);
  EXPECT_EQ(CShapeComparison::IsOblongPunchHole1Bpp(oblong.bits(), 10, 25, oblong.stride), 0.0f);
  EXPECT_FLOAT_EQ(CShapeComparison::IsOblongPunchHoleBySize(10, 20), 1.0f);

  CShapeComparison c;
  Raw bar = Blank(4, 30);
  Rect(bar, 0, 0, 4, 30);
  EXPECT_EQ(c.IsBar1Bpp(bar.bits(), 4, 30, bar.stride), 1.0f);
  Raw gappy = bar;
  for (int y = 0; y < 30; y += 4) Rect(gappy, 0, y, 4, 1, true);  // a quarter of the rows white
  EXPECT_EQ(c.IsBar1Bpp(gappy.bits(), 4, 30, gappy.stride), 0.0f);
  EXPECT_EQ(CShapeComparison::IsBarBySize(10, 9), 0.0f);

  Raw row = Blank(20, 1);
  Rect(row, 0, 0, 20, 1);
  Rect(row, 8, 0, 5, 1, true);
  EXPECT_EQ(CShapeComparison::IsBlackSegment(row.bits(), 0, 20), 0.0f) << "a white run of 5 reaches the limit";
  Raw one = Blank(20, 1);
  Rect(one, 0, 0, 20, 1);
  one.setBit(9, 0, true);
  EXPECT_EQ(CShapeComparison::IsBlackSegment(one.bits(), 0, 20), 1.0f);
  EXPECT_EQ(CShapeComparison::IsBlackSegment(one.bits(), 0, 0), 1.0f);

  tn::filters::CWorkBuffer work;
  unsigned peaks = 0;
  // The peaks are 5 at index 2 and 7 at index 6, with a drop between them. The call returns the
  // index of the higher one and hands back their number, 2.
  const unsigned histogram[] = {0, 1, 5, 1, 0, 0, 7, 0};
  EXPECT_EQ(tn::filters::CHistogramComputation::GetHighestPeakIndex(peaks, histogram, 8, work), 6u);
  EXPECT_EQ(peaks, 2u);
}

TEST(RunOperations, ShortInnerGapsClose) {
  Raw r = Blank(8, 1);
  // # . . # . . . #
  for (int x : {0, 3, 7}) r.setBit(x, 0, false);
  // A gap as long as the limit is not closed: the 2 white pixels at columns 1 and 2 are fewer than
  // 3 and turn black, the 3 at columns 4 to 6 stay.
  tn::filters::CRunOperations::RemoveHorizontalWhiteGaps1Bpp(r.bits(), 8, 1, r.stride, 3);
  std::string s;
  for (int x = 0; x < 8; ++x) s += r.white(x, 0) ? '.' : '#';
  EXPECT_EQ(s, "####...#");
  Raw c = Blank(1, 6);
  // Row 2 lies between two black pixels and closes. Row 0 and rows 4 and 5 have black on one side
  // at most, so they stay white however short they are.
  for (int y : {1, 3}) c.setBit(0, y, false);
  tn::filters::CRunOperations::RemoveVerticalWhiteGaps1Bpp(c.bits(), 1, 6, c.stride, 3);
  EXPECT_FALSE(c.white(0, 2));
  EXPECT_TRUE(c.white(0, 0));
  EXPECT_TRUE(c.white(0, 5)) << "runs at the ends stay";
}

// ---- Shape removal

struct Scene {
  // The shapes do not touch one another, so the removal can judge them as separate blobs. The test
  // draws a new Scene for each run because RemoveShapes edits the page in place.
  Raw page = Blank(120, 60);
  Scene() {
    Disc(page, 10.5, 10.5, 7.5);   // solid disc
    page.setBit(30, 5, false);     // single pixel
    Disc(page, 50.5, 12.5, 9.5);   // ring: disc with its inside cleared
    Disc(page, 50.5, 12.5, 6.5);
    for (int y = 0; y < 60; ++y)
      for (int x = 40; x < 62; ++x)
        if (std::hypot(x + 0.5 - 50.5, y + 0.5 - 12.5) <= 6.5) page.setBit(x, y, true);
    Rect(page, 49, 10, 2, 5);      // a letter stroke inside the ring
    Rect(page, 80, 5, 3, 20);      // letter-like strokes
    Rect(page, 80, 5, 12, 3);
    Disc(page, 20.5, 45.5, 2.5);   // small dot (5 x 5)
  }
};

TEST(ShapeRemoval, CirclesAndSizes) {
  Scene s;
  tn::filters::CShapeRemoval removal(true, false, false);
  removal.RemoveShapes(s.page.bits(), 120, 60, s.page.stride);
  EXPECT_TRUE(s.page.white(10, 10)) << "solid disc erased";
  EXPECT_TRUE(s.page.white(30, 5)) << "a single pixel is a solid circle";
  EXPECT_TRUE(s.page.white(20, 45));
  EXPECT_FALSE(s.page.white(50, 3)) << "ring stays";
  EXPECT_FALSE(s.page.white(49, 12)) << "letter in the ring stays";
  EXPECT_FALSE(s.page.white(81, 20)) << "strokes stay";

  Scene m;
  tn::filters::CShapeRemoval sized(true, false, false);
  // The 15 x 15 disc passes the minimum of 6; the 5 x 5 dot and the single pixel fall below it and
  // now stay.
  sized.settings.minWidth = sized.settings.minHeight = 6;
  sized.settings.regionWidth = 0;
  sized.settings.regionHeight = 100;  // ignored: the whole buffer
  sized.RemoveShapes(m.page.bits(), 120, 60, m.page.stride);
  EXPECT_TRUE(m.page.white(10, 10));
  EXPECT_FALSE(m.page.white(20, 45)) << "a 5 x 5 dot is below the minimum size";
  EXPECT_FALSE(m.page.white(30, 5));

  Scene r;
  tn::filters::CShapeRemoval region(true, false, false);
  region.settings.regionLeft = 0;
  region.settings.regionTop = 0;
  region.settings.regionWidth = 17;  // the disc spans columns 3..17: crosses by one
  region.settings.regionHeight = 60;
  region.RemoveShapes(r.page.bits(), 120, 60, r.page.stride);
  EXPECT_FALSE(r.page.white(10, 10)) << "a blob crossing the region edge stays";
}

TEST(ShapeRemoval, DensityMode) {
  Raw page = Blank(60, 30);
  Rect(page, 2, 2, 7, 7);     // 49 black
  Rect(page, 20, 2, 8, 8);    // 64 black
  Rect(page, 40, 2, 1, 20);   // 20 black, one column
  tn::filters::CShapeRemoval density(false, false, true);
  // With a limit of 50 the blobs of 49 and 20 black pixels go and the one of 64 stays.
  density.settings.maxBlackCount = 50;
  density.RemoveShapes(page.bits(), 60, 30, page.stride);
  EXPECT_TRUE(page.white(4, 4));
  EXPECT_FALSE(page.white(22, 4));
  EXPECT_TRUE(page.white(40, 10));

  // Both blobs hold 8 black pixels, so the black count cannot tell them apart. The first has two
  // columns of 4, above the 3 of thickColumnBlack, which reaches the thickColumnCount of 2; the
  // second has a single column.
  Raw thick = Blank(40, 20);
  Rect(thick, 2, 2, 2, 4);  // two columns of four black pixels
  Rect(thick, 20, 2, 1, 8); // narrower than 2 columns: no thickness rule
  tn::filters::CShapeRemoval t(false, false, true);
  t.settings.thickColumnBlack = 3;
  t.settings.thickColumnCount = 2;
  t.RemoveShapes(thick.bits(), 40, 20, thick.stride);
  EXPECT_FALSE(thick.white(2, 3)) << "two thick columns refuse the blob";
  EXPECT_TRUE(thick.white(20, 5));
}

// ---- Staples at 300 dpi, drawn with PIL.

Raw PilPage(const std::string& drawing, int w, int h) {
  // A failed Python run or an unreadable result gives back the blank page and no error, so a
  // caller must check that its strokes arrived before it relies on a later count of 0.
  const std::string path = tntest::TempPath("staple.pbm");
  const std::string script = "import sys\nfrom PIL import Image, ImageDraw\nimg = Image.new('1', (" +
                             std::to_string(w) + ", " + std::to_string(h) + "), 1)\nd = ImageDraw.Draw(img)\n" +
                             drawing + "img.save(sys.argv[1])\n";
  tntest::WriteFile(path + ".py", script);
  Raw r = Blank(w, h);
  if (tntest::Run(std::string(tntest::kPython) + " " + path + ".py " + path) != 0) return r;
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm)) return r;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, pnm.at(x, y) == 0);
  return r;
}

// Both corners are included, as in PIL's rectangle: 300..303 by 20..79 is 4 x 60 = 240 pixels.
int Black(Raw& r, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += !r.white(x, y);
  return n;
}

TEST(RemoveStaple, StrokesNearTheEdges) {
  // 800 x 1500: top band rows 0..149, left band columns 0..79.
  Raw page = PilPage(
      "d.rectangle([300, 20, 303, 79], fill=0)\n"      // 4 x 60 upright: removed
      "d.rectangle([400, 10, 403, 139], fill=0)\n"     // 4 x 130: longer than L, stays
      "d.rectangle([500, 30, 519, 49], fill=0)\n"      // 20 x 20: stays
      "d.line([10, 300, 60, 350], fill=0, width=3)\n"  // slanted in the left tenth: removed
      "d.text((420, 80), 'Heading text across the band', fill=0)\n"
      "d.rectangle([600, 60, 760, 63], fill=0)\n",     // 161 x 4 lying: longer than L, stays
      800, 1500);
  ASSERT_GT(Black(page, 300, 20, 303, 79), 200);
  const int textBefore = Black(page, 420, 78, 599, 95);
  ASSERT_GT(textBefore, 20);
  // At 300 dpi L is 35 * 3 + 15 = 120. The 60-pixel upright is below it and goes; the strokes of
  // 130 and 161 are above it and stay.
  ASSERT_EQ(TOVANICFILTERS_RemoveStaple(page.bits(), 300, 800, 1500, 1, page.stride), 0);
  EXPECT_EQ(Black(page, 300, 20, 303, 79), 0);
  EXPECT_EQ(Black(page, 400, 10, 403, 139), 4 * 130);
  EXPECT_EQ(Black(page, 500, 30, 519, 49), 400);
  EXPECT_EQ(Black(page, 0, 290, 79, 360), 0);
  EXPECT_EQ(Black(page, 420, 78, 599, 95), textBefore);
  EXPECT_GT(Black(page, 600, 60, 760, 63), 600);

  // A page under 10 pixels wide: only the top and bottom bands are searched.
  Raw narrow = Blank(8, 400);
  // A tenth of 400 rows is 40, so this stroke ends on the last row of the top band, row 39. A
  // tenth of 8 columns rounds down to none, which leaves no side bands.
  Rect(narrow, 2, 5, 2, 35);    // upright stroke in the top band
  Rect(narrow, 2, 150, 2, 35);  // the same in the middle: not in any band
  ASSERT_EQ(TOVANICFILTERS_RemoveStaple(narrow.bits(), 300, 8, 400, 1, narrow.stride), 0);
  EXPECT_EQ(Black(narrow, 0, 0, 7, 39), 0);
  EXPECT_EQ(Black(narrow, 0, 150, 7, 184), 70);

  Raw grey(10, 10, 8, 10, 0);
  const auto before = grey.data;
  EXPECT_EQ(TOVANICFILTERS_RemoveStaple(grey.bits(), 300, 10, 10, 8, 10), 2);
  EXPECT_EQ(grey.data, before);
}

// Resolutions at the edges of an int: the stroke sizes are worked out without overflow. From
// -100 dpi down no stroke size remains (R = ceil(dpi / 100) and L = 35 floor(dpi / 100) + 15,
// truncated towards 0, are both below 1), so the page stays as it was.
TEST(RemoveStaple, ResolutionsAtTheEdgesOfAnInt) {
  // INT32_MAX - 98 is the smallest value that leaves the int range when 99 is added, as a ceiling
  // by (dpi + 99) / 100 would do. At -199 the truncated quotient is -1 and L is -35 + 15 = -20.
  for (int dpi : {INT32_MAX, INT32_MAX - 98, 0, -1, -199, INT32_MIN}) {
    Raw page = Blank(64, 40);
    Rect(page, 2, 1, 3, 3);
    for (int i = 0; i < 5; ++i) Rect(page, 50 + i, 30 + i, 1, 1);  // a short slanted stroke
    const auto before = page.data;
    ASSERT_EQ(TOVANICFILTERS_RemoveStaple(page.bits(), dpi, 64, 40, 1, page.stride), 0) << dpi;
    // The resolutions from -1 up need only return 0; what they do to the page is left open.
    if (dpi <= -100) EXPECT_EQ(page.data, before) << dpi;
  }
}

}  // namespace
