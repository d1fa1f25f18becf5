// 1-bit dilation and erosion of regions, the run-based square dilation, closing and opening
// through Leptonica, and the bit tables and row operations of the 1-bit code.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BitonalMorphology.h"
#include "filters/cleanup/C1BppMask.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// A 1-bit raw image from rows of '#' (black) and '.' (white); padding bits are set.
Raw Picture(const std::vector<std::string>& rows, int strideExtra = 1) {
  // The first row fixes the width for the whole picture, so the list must not be empty and no
  // later row may be shorter than the first.
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  // Rounding up to whole bytes and adding strideExtra leaves spare bytes after each row: 7 pixels
  // need 1 byte and get a stride of 2.
  Raw r(w, h, 1, (w + 7) / 8 + strideExtra, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, rows[y][x] != '#');
  return r;
}

// The inverse of Picture, so a test can state its expected result as rows of text. Padding bits do
// not appear in it, so a comparison of Rows says nothing about them.
std::vector<std::string> Rows(Raw& r) {
  std::vector<std::string> out;
  for (int y = 0; y < r.height; ++y) {
    std::string s;
    for (int x = 0; x < r.width; ++x) s += r.white(x, y) ? '.' : '#';
    out.push_back(s);
  }
  return out;
}

// The caller passes the seed, so a failing page can be made again. A negative stride gives
// bottom-up rows, and the bits between the width and the end of its last byte keep the 1s of the
// 0xFF fill.
Raw RandomPage(int w, int h, int stride, uint64_t seed, int blackPercent) {
  Raw r(w, h, 1, stride, 0xFF);
  tntest::Rng rng(seed);
  // A draw from 0 to 99 below blackPercent becomes ink: at 20, the draws 0 to 19 are black and 20
  // to 99 white.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, static_cast<int>(rng.below(100)) >= blackPercent);
  // Padding bytes random too: nothing may read them as pixels.
  for (int y = 0; y < h; ++y)
    for (int i = (w + 7) / 8; i < std::abs(stride); ++i) r.row(y)[i] = static_cast<uint8_t>(rng.below(256));
  return r;
}

// The structuring element of each type as offsets.
std::vector<std::pair<int, int>> Element(int type) {
  // Types 1 to 3 are the horizontal line, the vertical line and the cross; any other number gives
  // the full 3 x 3 square, which the tests use as type 4. Each set is symmetric about its centre,
  // so dilation and erosion can use the same offsets without mirroring them.
  switch (type) {
    case 1: return {{-1, 0}, {0, 0}, {1, 0}};
    case 2: return {{0, -1}, {0, 0}, {0, 1}};
    case 3: return {{-1, 0}, {0, 0}, {1, 0}, {0, -1}, {0, 1}};
    default: {
      std::vector<std::pair<int, int>> e;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) e.push_back({dx, dy});
      return e;
    }
  }
}

// Pixel-by-pixel definitions: dilation clipped to the region; erosion of the region less
// the image border, neighbours read anywhere in the image.
void NaiveDilate(Raw& r, int type, int left, int top, int w, int h) {
  // Neighbours are read from this copy. Reading them from r would let a pixel blackened earlier in
  // the pass spread again, and ink would run on to the right and downwards.
  Raw in = r;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      bool black = false;
      for (auto [dx, dy] : Element(type)) {
        const int sx = x + dx, sy = y + dy;
        // A source outside the region counts as white even when it is black in the image, so ink
        // beside the region does not grow into it.
        if (sx >= left && sx < left + w && sy >= top && sy < top + h && !in.white(sx, sy)) black = true;
      }
      r.setBit(x, y, !black);
    }
}
void NaiveErode(Raw& r, int type, int left, int top, int w, int h) {
  Raw in = r;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      // Besides keeping the border as it was, this skip keeps the reads below inside the image,
      // since an offset reaches at most one pixel away.
      if (x == 0 || y == 0 || x == r.width - 1 || y == r.height - 1) continue;
      bool black = true;
      // One white neighbour is enough to clear the pixel. Unlike in NaiveDilate there is no region
      // test here, so ink just outside the region helps a pixel on its edge to survive.
      for (auto [dx, dy] : Element(type)) black = black && !in.white(x + dx, y + dy);
      r.setBit(x, y, !black);
    }
}

// The dot sits at column 3, row 3 of a 7 x 7 page. Two passes of the square reach two pixels each
// way, which is columns and rows 1 to 5; a count of zero or below must leave the dot alone.
TEST(BitonalDilate, OnePixelGrowsByTheElement) {
  const std::vector<std::string> dot = {".......", ".......", ".......", "...#...",
                                        ".......", ".......", "......."};
  struct Case { int type; int times; std::vector<std::string> expected; } cases[] = {
      {1, 1, {".......", ".......", ".......", "..###..", ".......", ".......", "......."}},
      {2, 1, {".......", ".......", "...#...", "...#...", "...#...", ".......", "......."}},
      {3, 1, {".......", ".......", "...#...", "..###..", "...#...", ".......", "......."}},
      {4, 1, {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}},
      {4, 2, {".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}},
      {4, 0, dot},
      {4, -3, dot},
  };
  for (const auto& c : cases) {
    Raw r = Picture(dot);
    // A count of 1 goes through the export, which takes the type. Other counts go straight to
    // BitonalDilate8, which takes a count but no type, so rows with such counts must be type 4.
    if (c.times == 1) {
      ASSERT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), c.type, 7, 7, 1, r.stride, 0, 0, 7, 7), 0);
    } else {
      ASSERT_EQ(tn::filters::BitonalDilate8(r.bits(), 7, 7, r.stride, 0, 0, 7, 7, c.times), 0);
    }
    EXPECT_EQ(Rows(r), c.expected) << "type " << c.type << " times " << c.times;
  }
}

TEST(BitonalDilate, GrowthStaysInsideTheRegion) {
  // Region: columns 2..6, rows 1..4; a black pixel on its first row and one on its left
  // column; pixels outside the region are never read or written.
  Raw r = Picture({"#.......#", "..#......", ".........", "..#......", ".........", "#.......#"});
  ASSERT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), 4, 9, 6, 1, r.stride, 2, 1, 5, 4), 0);
  // The ink at column 2, row 1 fills columns 2 and 3 of rows 1 and 2, and that at row 3 fills rows
  // 2 to 4. Growth to column 1 or row 0 is cut off, and the four corner pixels of the page stay.
  EXPECT_EQ(Rows(r), (std::vector<std::string>{"#.......#", "..##.....", "..##.....",
                                               "..##.....", "..##.....", "#.......#"}));
}

TEST(BitonalErode, ImageBorderKeptAndNeighboursOutsideTheRegionRead) {
  // A whole black image: erosion keeps the outermost ring and everything inside stays.
  Raw all = Picture({"#####", "#####", "#####", "#####"});
  ASSERT_EQ(TOVANICFILTERS_BitonalErode(all.bits(), 4, 5, 4, 1, all.stride, 0, 0, 5, 4), 0);
  EXPECT_EQ(Rows(all), (std::vector<std::string>{"#####", "#####", "#####", "#####"}));
  // A 3 x 3 square: type 4 leaves the centre, type 1 the middle column.
  const std::vector<std::string> sq = {".......", "..###..", "..###..", "..###..", "......."};
  Raw r4 = Picture(sq), r1 = Picture(sq);
  ASSERT_EQ(TOVANICFILTERS_BitonalErode(r4.bits(), 4, 7, 5, 1, r4.stride, 0, 0, 7, 5), 0);
  ASSERT_EQ(TOVANICFILTERS_BitonalErode(r1.bits(), 1, 7, 5, 1, r1.stride, 0, 0, 7, 5), 0);
  // Only the centre has all eight neighbours black. The horizontal element of type 1 looks left
  // and right alone, so the middle column survives on all three rows of the square.
  EXPECT_EQ(Rows(r4), (std::vector<std::string>{".......", ".......", "...#...", ".......", "......."}));
  EXPECT_EQ(Rows(r1), (std::vector<std::string>{".......", "...#...", "...#...", "...#...", "......."}));
  // A region inside a black image: its border pixels see the black around it and stay.
  Raw in = Picture({"######", "######", "######", "######", "######"});
  // The region is columns and rows 1 to 3, so none of it lies on the image border. Its edge pixels
  // survive only because the black pixels around the region are read; counting those as white
  // would leave just the centre.
  ASSERT_EQ(TOVANICFILTERS_BitonalErode(in.bits(), 4, 6, 5, 1, in.stride, 1, 1, 3, 3), 0);
  EXPECT_EQ(Rows(in), (std::vector<std::string>{"######", "######", "######", "######", "######"}));
}

TEST(BitonalMorphology, RegionsMatchThePixelDefinitions) {
  // Strides are in bytes and must hold the full width: 70 pixels need at least 9. The last entry
  // is a single pixel, where dilation finds no source but the pixel itself, while erosion still
  // looks at its eight neighbours.
  struct Region { int w, h, stride, left, top, rw, rh; } regions[] = {
      {70, 20, 10, 0, 0, 70, 20},    // whole image, whole-row write-back
      {70, 20, -12, 0, 0, 70, 20},   // bottom-up rows
      {70, 20, 9, 3, 2, 61, 15},     // bit-by-bit write-back
      {130, 9, 17, 5, 1, 4, 7},      // region inside one byte
      {130, 9, 17, 63, 0, 67, 9},    // reaching the right edge, crossing words
      {9, 9, 2, 1, 1, 1, 1},
  };
  for (int type = 1; type <= 4; ++type) {
    for (const auto& g : regions) {
      for (int black : {20, 70}) {
        Raw r = RandomPage(g.w, g.h, g.stride, type * 100 + black, black);
        Raw expected = r;
        NaiveDilate(expected, type, g.left, g.top, g.rw, g.rh);
        ASSERT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), type, g.w, g.h, 1, g.stride, g.left, g.top, g.rw, g.rh), 0);
        // The comparison covers the whole image and not just the region, so a write that strays
        // outside the region fails as well.
        for (int y = 0; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x)
            ASSERT_EQ(r.white(x, y), expected.white(x, y))
                << "dilate type " << type << " region " << g.left << "," << g.top << " at " << x << "," << y;
        // Erosion gets dense pages, 95 and 83 percent black for the two settings. The square needs
        // nine black pixels at once: about 63 percent of places have them at 95 percent ink, but
        // hardly any would at 20, and an almost empty result would prove little.
        Raw e = RandomPage(g.w, g.h, g.stride, type * 7 + black, 100 - black / 4);
        Raw eExpected = e;
        NaiveErode(eExpected, type, g.left, g.top, g.rw, g.rh);
        ASSERT_EQ(TOVANICFILTERS_BitonalErode(e.bits(), type, g.w, g.h, 1, g.stride, g.left, g.top, g.rw, g.rh), 0);
        for (int y = 0; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x)
            ASSERT_EQ(e.white(x, y), eExpected.white(x, y))
                << "erode type " << type << " region " << g.left << "," << g.top << " at " << x << "," << y;
      }
    }
  }
}

TEST(BitonalMorphology, BadArgumentsLeaveTheBufferAlone) {
  Raw r = RandomPage(20, 6, 3, 4, 40);
  const auto before = r.data;
  // Status 2 answers a depth other than 1, a type outside 1 to 4 and a null buffer. A region with
  // a zero or negative side is no error: it returns 0 with nothing done.
  EXPECT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), 4, 20, 6, 8, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), 5, 20, 6, 1, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), 0, 20, 6, 1, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalErode(r.bits(), 4, 20, 6, 8, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalErode(r.bits(), 5, 20, 6, 1, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalDilate(r.bits(), 4, 20, 6, 1, 3, 0, 0, 0, 6), 0);
  EXPECT_EQ(TOVANICFILTERS_BitonalErode(r.bits(), 4, 20, 6, 1, 3, 0, 0, 20, -1), 0);
  EXPECT_EQ(TOVANICFILTERS_BitonalDilate(nullptr, 4, 20, 6, 1, 3, 0, 0, 20, 6), 2);
  EXPECT_EQ(TOVANICFILTERS_BitonalCloseMorph(nullptr, 20, 6, 3, 3, 3), 2);
  // One check at the end is enough, because the calls above that take a buffer all share r and a
  // change made by one of them would still show here.
  EXPECT_EQ(r.data, before);
}

// ---- CDilate against Leptonica's brick dilation.

// Raw 1-bit buffer to a Leptonica image pixel by pixel (Leptonica's 1 is black).
Pix* ToPix(Raw& r) {
  // The caller owns the returned image and must release it with pixDestroy. Setting pixels one at
  // a time keeps the copy independent of how Leptonica packs its rows into 32-bit words.
  Pix* pix = pixCreate(r.width, r.height, 1);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) pixSetPixel(pix, x, y, r.white(x, y) ? 0 : 1);
  return pix;
}
void ExpectSamePixels(Pix* pix, Raw& r, const std::string& why) {
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      // A failed ASSERT leaves only this helper, so the calling test goes on to its clean-up and
      // its next case.
      l_uint32 v = 0;
      pixGetPixel(pix, x, y, &v);
      ASSERT_EQ(v == 0, r.white(x, y)) << why << " at " << x << "," << y;
    }
}

// A count c grows ink by c pixels each way, which matches a brick of side 2c + 1: 5 x 5 for c = 2,
// 15 x 15 for c = 7. The last two cases have a page no higher, or narrower, than the brick, so
// growth is clipped on both sides.
TEST(CDilate, EqualsLeptonicaBrickDilation) {
  struct Case { int w, h, c, black; } cases[] = {
      {200, 150, 2, 2}, {203, 97, 3, 1}, {64, 64, 1, 5}, {33, 40, 7, 1}, {150, 5, 2, 3}, {1, 30, 2, 10},
  };
  for (const auto& c : cases) {
    Raw r = RandomPage(c.w, c.h, (c.w + 7) / 8 + 2, c.w * 31 + c.c, c.black);
    Pix* pix = ToPix(r);
    Pix* expected = pixDilateBrick(nullptr, pix, 2 * c.c + 1, 2 * c.c + 1);
    // The stride has two bytes to spare, so this index is the first byte past the pixels of row 0.
    // It has to be saved before Dilate runs, as the dilation works in place.
    const auto padding = r.row(0)[(c.w + 7) / 8];
    tn::filters::CDilate::Dilate(r.bits(), c.w, c.h, r.stride, c.c);
    ExpectSamePixels(expected, r, "c " + std::to_string(c.c) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(r.row(0)[(c.w + 7) / 8], padding) << "padding bytes are not pixels";
    pixDestroy(&pix);
    pixDestroy(&expected);
  }
}

TEST(CDilate, GapsUpToTwiceTheCountClose) {
  // Row of 20: black 0..4, gap of 4, black 9..11, gap of 5, black 17..19 (c = 2).
  Raw r = Picture({"#####....###.....###"});
  tn::filters::CDilate::DilateH(r.bits(), 20, 1, r.stride, 2);
  // With c = 2 the first run grows to column 6 and the second starts at column 7, so the gap of 4
  // closes. The second run ends at 13 and the third starts at 15, which leaves column 14 white.
  EXPECT_EQ(Rows(r)[0], "##############.#####");
  Raw edge = Picture({"...#........", "............"});
  tn::filters::CDilate::Dilate(edge.bits(), 12, 2, edge.stride, 2);
  // The dot at column 3 widens to columns 1 to 5 and also fills the second row; the rows it would
  // reach above and below the page are dropped.
  EXPECT_EQ(Rows(edge), (std::vector<std::string>{".#####......", ".#####......"}));
}

// ---- Closing and opening against Leptonica called directly on the same page.

TEST(BitonalCloseOpen, EqualLeptonicaCompositeBrickDwa) {
  struct Case { int w, h, bw, bh, black; } cases[] = {
      {160, 120, 5, 3, 30}, {97, 61, 3, 7, 60}, {64, 40, 10, 1, 50}, {131, 70, 2, 2, 40},
  };
  for (const auto& c : cases) {
    for (bool close : {true, false}) {
      // The stride is rounded up to whole 32-bit words: 97 pixels take 4 words, which is 16 bytes.
      Raw r = RandomPage(c.w, c.h, (c.w + 31) / 32 * 4, c.w + c.bw, c.black);
      Pix* pix = ToPix(r);
      Pix* expected = close ? pixCloseCompBrickDwa(nullptr, pix, c.bw, c.bh)
                            : pixOpenCompBrickDwa(nullptr, pix, c.bw, c.bh);
      // Leptonica returns null when it fails, and the pixel comparison below would then have no
      // image to read.
      ASSERT_NE(expected, nullptr);
      const int status = close ? TOVANICFILTERS_BitonalCloseMorph(r.bits(), c.w, c.h, r.stride, c.bw, c.bh)
                               : TOVANICFILTERS_BitonalOpenMorph(r.bits(), c.w, c.h, r.stride, c.bw, c.bh);
      ASSERT_EQ(status, 0);
      ExpectSamePixels(expected, r, std::string(close ? "close " : "open ") + std::to_string(c.bw) + "x" + std::to_string(c.bh));
      pixDestroy(&pix);
      pixDestroy(&expected);
    }
  }
}

TEST(BitonalCloseOpen, UnitAndZeroBricksChangeNothing) {
  for (auto [bw, bh] : {std::pair{1, 1}, std::pair{0, 3}, std::pair{3, 0}}) {
    Raw r = RandomPage(45, 13, 8, 77, 40);
    const auto before = r.data;
    EXPECT_EQ(TOVANICFILTERS_BitonalCloseMorph(r.bits(), 45, 13, 8, bw, bh), 0);
    EXPECT_EQ(TOVANICFILTERS_BitonalOpenMorph(r.bits(), 45, 13, 8, bw, bh), 0);
    // The saved bytes are read by hand, 8 to a row with the leftmost pixel in the top bit: column
    // 10 is bit 5 of byte 1. Only pixels are compared, so padding is not part of this promise.
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 45; ++x)
        ASSERT_EQ(r.white(x, y), (before[y * 8 + x / 8] >> (7 - x % 8)) & 1) << bw << "x" << bh;
  }
}

// Bricks longer than the page: the same page as Leptonica makes with any other brick that
// long (here 100 pixels past the page), at no more cost than such a brick. A closing by a
// brick longer than the page both ways keeps a pixel white only where one of the four
// quadrants it starts (its own row and column included) holds no ink; an opening by it
// leaves no ink.
TEST(BitonalCloseOpen, BricksLongerThanThePage) {
  struct Case { int w, h, bw, bh; } cases[] = {
      {64, 3, 65535, 15}, {64, 3, INT32_MAX, INT32_MAX}, {37, 11, INT32_MAX, 3},
      {37, 11, 2, INT32_MAX}, {37, 11, 37 + 65, 1}, {200, 2, 65535, 65535},
  };
  for (const auto& c : cases) {
    const std::string why = std::to_string(c.w) + "x" + std::to_string(c.h) + " brick " + std::to_string(c.bw) +
                            "x" + std::to_string(c.bh);
    // The reference brick is capped at 100 pixels past the page, so Leptonica is never asked for a
    // huge one: 65535 on a page 64 wide becomes 164, while a height of 15 on 3 rows stays 15.
    const int lw = std::min(c.bw, c.w + 100), lh = std::min(c.bh, c.h + 100);
    for (bool close : {true, false}) {
      Raw r = RandomPage(c.w, c.h, (c.w + 31) / 32 * 4 + 4, c.w * 7 + c.h, 15);
      // The filter overwrites r, and the quadrant check further down needs the ink as it was
      // before.
      Raw original = r;
      Pix* pix = ToPix(r);
      Pix* expected = close ? pixCloseCompBrickDwa(nullptr, pix, lw, lh) : pixOpenCompBrickDwa(nullptr, pix, lw, lh);
      ASSERT_NE(expected, nullptr);
      ASSERT_EQ(close ? TOVANICFILTERS_BitonalCloseMorph(r.bits(), c.w, c.h, r.stride, c.bw, c.bh)
                      : TOVANICFILTERS_BitonalOpenMorph(r.bits(), c.w, c.h, r.stride, c.bw, c.bh), 0);
      ExpectSamePixels(expected, r, (close ? "close " : "open ") + why);
      pixDestroy(&pix);
      pixDestroy(&expected);
      // The quadrant rule holds only when the brick outreaches the page both ways, so the other
      // cases end with the Leptonica comparison. The second and the last case go on: 64 x 3 with a
      // brick capped to 164 x 103, and 200 x 2 with 300 x 102.
      if (lw <= c.w + 64 || lh <= c.h + 64) continue;
      // Both ends of each range are included, so the pixel itself counts in all four quadrants and
      // existing ink stays black under closing. With ink at columns 5 and 9 of one row, column 7
      // of that row turns black, while column 4 has nothing to its left and stays white.
      auto inkIn = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x)
            if (!original.white(x, y)) return true;
        return false;
      };
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const bool black = close && inkIn(0, x, 0, y) && inkIn(x, c.w - 1, 0, y) && inkIn(0, x, y, c.h - 1) &&
                             inkIn(x, c.w - 1, y, c.h - 1);
          ASSERT_EQ(r.white(x, y), !black) << why << (close ? " close" : " open") << " at " << x << "," << y;
        }
    }
  }
}

// ---- C1BppMask

TEST(C1BppMask, TablesAndRowOperations) {
  using tn::filters::C1BppMask;
  // The left mask keeps bits 0 to n counted from the left, n + 1 of them, and the right mask keeps
  // bits n to 7. For n = 2 they are 0xE0 and 0x3F, which share bit 2 itself.
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(C1BppMask::c_xucMaskLeft[n], static_cast<unsigned char>(0xFF00 >> (n + 1)));
    EXPECT_EQ(C1BppMask::c_xucMaskRight[n], 0xFF >> n);
  }
  for (int v = 0; v < 256; ++v) {
    // The expected counts come from plain bit loops. For 0x2F, binary 00101111, there are 3 zeros,
    // 2 of them leading, and no leading ones. The limit of 8 ends the loops for 0x00 and 0xFF.
    int zeros = 0, lead0 = 0, lead1 = 0;
    for (int b = 0; b < 8; ++b) zeros += !((v >> b) & 1);
    while (lead0 < 8 && !((v >> (7 - lead0)) & 1)) ++lead0;
    while (lead1 < 8 && ((v >> (7 - lead1)) & 1)) ++lead1;
    ASSERT_EQ(C1BppMask::c_xui0Count[v], static_cast<uint32_t>(zeros)) << v;
    ASSERT_EQ(C1BppMask::c_xui0CountLeft[v], static_cast<uint32_t>(lead0)) << v;
    ASSERT_EQ(C1BppMask::c_xui1CountLeft[v], static_cast<uint32_t>(lead1)) << v;
  }
  // The two blocks have different row lengths, 3 and 2 bytes, so the second row comes out right
  // only if each pointer advances by its own stride.
  unsigned char a[2][3] = {{0xF0, 0x0F, 0x55}, {0x00, 0xFF, 0xAA}};
  const unsigned char b[2][2] = {{0x3C, 0x3C}, {0xFF, 0x00}};
  EXPECT_EQ(C1BppMask::Or(&a[0][0], 3, &b[0][0], 2, 2), 2);
  EXPECT_EQ(a[0][0], 0xFC);
  EXPECT_EQ(a[0][1], 0x3F);
  // The third byte has no partner in the shorter rows of b and keeps its value.
  EXPECT_EQ(a[0][2], 0x55);
  EXPECT_EQ(a[1][0], 0xFF);
  EXPECT_EQ(C1BppMask::And(&a[0][0], 3, &b[0][0], 2, 2), 2);
  EXPECT_EQ(a[0][0], 0x3C);
  // The Or above left 0xFF here, and the And with the 0x00 in the second row of b clears it.
  EXPECT_EQ(a[1][1], 0x00);
  EXPECT_EQ(C1BppMask::Or(&a[0][0], 0, &b[0][0], 2, 2), 0);
  // A negative stride still means three bytes in the row: 0x3C turns into 0xC3, and the third
  // byte, untouched until now, goes from 0x55 to 0xAA.
  C1BppMask::Negative(&a[0][0], -3, 1);
  EXPECT_EQ(a[0][0], 0xC3);
  EXPECT_EQ(a[0][2], 0xAA);
}

}  // namespace
