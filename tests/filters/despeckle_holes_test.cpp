// 1-bit despeckle, isolated black pixels at every depth, hole filling, thinning and outline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/HoleFilling.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// The extra stride bytes are adjustable, but each row still needs (w + 7) / 8 bytes for its
// pixels. As before, '#' is a cleared bit and anything else a set one.
Raw Picture(const std::vector<std::string>& rows, int strideExtra = 1) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  Raw r(w, h, 1, (w + 7) / 8 + strideExtra, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, rows[y][x] != '#');
  return r;
}

// Inverse of Picture. It reads pixels only, so bits and bytes beyond the width never influence a
// comparison of rows.
std::vector<std::string> Rows(Raw& r) {
  std::vector<std::string> out;
  for (int y = 0; y < r.height; ++y) {
    std::string s;
    for (int x = 0; x < r.width; ++x) s += r.white(x, y) ? '.' : '#';
    out.push_back(s);
  }
  return out;
}

// The same picture at a byte depth: '#' first sample 0, '.' white (255), digits d give
// 250 + d in every colour sample; alpha (32/64 bpp) is 0x5A.
Raw DeepPicture(const std::vector<std::string>& rows, int bpp) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  const int p = bpp / 8;
  // Three spare bytes per row and the 0x77 fill make a write past a row's last pixel show up when
  // whole buffers are compared.
  Raw r(w, h, bpp, w * p + 3, 0x77);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char ch = rows[y][x];
      // The value goes into each byte of a sample, so at 48 and 64 bpp the digit 4 gives 0xFEFE
      // instead of 254, and white is 0xFFFF. Either way it is just off white.
      const uint8_t v = ch == '#' ? 0 : ch == '.' ? 255 : static_cast<uint8_t>(250 + (ch - '0'));
      uint8_t* q = r.px(x, y);
      for (int i = 0; i < p; ++i) q[i] = v;
      // Alpha overwrites the last byte, or the last two at 64 bpp. 0x5A is neither black nor
      // white, so a filter that clears or whitens alpha is noticed.
      if (bpp == 32) q[3] = 0x5A;
      if (bpp == 64) q[6] = q[7] = 0x5A;
    }
  return r;
}
// Looks at the first byte of each pixel only, which is enough for a readable failure message.
// Errors in other samples or in alpha need the comparison of the full data.
std::vector<std::string> DeepRows(Raw& r) {
  std::vector<std::string> out;
  for (int y = 0; y < r.height; ++y) {
    std::string s;
    for (int x = 0; x < r.width; ++x) {
      const uint8_t v = r.px(x, y)[0];
      s += v == 0 ? '#' : v == 255 ? '.' : static_cast<char>('0' + (v - 250));
    }
    out.push_back(s);
  }
  return out;
}

using Export = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t);

// ---- Isolated black pixels

TEST(RemoveIsolatedBlack, PatternsAtEveryDepth) {
  struct Case {
    const char* name;
    Export fn;
    std::vector<std::string> in, out;
  } cases[] = {
      {"4: diagonal neighbour does not protect", TOVANICFILTERS_RemoveIsolatedBlack,
       {".....", ".#...", "..#..", ".....", "....."}, {".....", ".....", ".....", ".....", "....."}},
      {"8: diagonal neighbour protects", TOVANICFILTERS_RemoveIsolatedBlack8,
       {".....", ".#...", "..#..", ".....", "....."}, {".....", ".#...", "..#..", ".....", "....."}},
      {"4: neighbours of 254 are not white", TOVANICFILTERS_RemoveIsolatedBlack,
       {".....", "..4..", ".4#4.", "..4..", "....."}, {".....", "..4..", ".4#4.", "..4..", "....."}},
      {"8: any non-zero neighbour is white", TOVANICFILTERS_RemoveIsolatedBlack8,
       {".....", ".444.", ".4#4.", ".444.", "....."}, {".....", ".444.", ".4.4.", ".444.", "....."}},
      {"edges of the region are never whitened", TOVANICFILTERS_RemoveIsolatedBlack8,
       {"..#..", ".....", "#...#", ".....", "..#.."}, {"..#..", ".....", "#...#", ".....", "..#.."}},
      {"2x2 in a white ring", TOVANICFILTERS_RemoveIsolatedBlack2X2,
       {"......", "......", "..##..", "..##..", "......", "......"},
       {"......", "......", "......", "......", "......", "......"}},
      {"2x2 with one black ring pixel", TOVANICFILTERS_RemoveIsolatedBlack2X2,
       {"......", ".#....", "..##..", "..##..", "......", "......"},
       {"......", ".#....", "..##..", "..##..", "......", "......"}},
      {"2x2 touching the region edge", TOVANICFILTERS_RemoveIsolatedBlack2X2,
       {"##....", "##....", "......", "......"}, {"##....", "##....", "......", "......"}},
  };
  // Every pattern runs at every depth it can be expressed in, with the whole picture as the
  // region. The cases with digit 4 show that the two single-pixel filters differ: one needs
  // neighbours of exactly white, the other accepts any non-zero value.
  for (const auto& c : cases) {
    for (int bpp : {1, 8, 24, 32, 48, 64}) {
      const bool hasGrey = [&] {
        for (const auto& row : c.in)
          if (row.find('4') != std::string::npos) return true;
        return false;
      }();
      // One bit cannot hold a near-white value, and Picture would turn the digit into plain white
      // and so change what the case tests.
      if (bpp == 1 && hasGrey) continue;
      const int w = static_cast<int>(c.in[0].size()), h = static_cast<int>(c.in.size());
      if (bpp == 1) {
        Raw r = Picture(c.in);
        ASSERT_EQ(c.fn(r.bits(), w, h, 1, r.stride, 0, 0, w, h), 0);
        EXPECT_EQ(Rows(r), c.out) << c.name << " at 1 bpp";
      } else {
        Raw r = DeepPicture(c.in, bpp);
        ASSERT_EQ(c.fn(r.bits(), w, h, bpp, r.stride, 0, 0, w, h), 0);
        EXPECT_EQ(DeepRows(r), c.out) << c.name << " at " << bpp << " bpp";
        const Raw expected = DeepPicture(c.out, bpp);
        // Compares every byte, so a whitened pixel must have all its colour samples at full white
        // while its alpha stays 0x5A and the spare row bytes stay 0x77.
        EXPECT_EQ(r.data, expected.data) << c.name << " at " << bpp << " bpp: samples and alpha";
      }
    }
  }
}

TEST(RemoveIsolatedBlack, CornerPairAndRegionOffset) {
  // Two black pixels touching at a corner: 4 whitens both, 8 neither.
  const std::vector<std::string> pair = {"......", ".#....", "..#...", "......"};
  // Each filter works in place, so both need their own copy of the pair.
  Raw a = Picture(pair), b = Picture(pair);
  ASSERT_EQ(TOVANICFILTERS_RemoveIsolatedBlack(a.bits(), 6, 4, 1, a.stride, 0, 0, 6, 4), 0);
  ASSERT_EQ(TOVANICFILTERS_RemoveIsolatedBlack8(b.bits(), 6, 4, 1, b.stride, 0, 0, 6, 4), 0);
  EXPECT_EQ(Rows(a), (std::vector<std::string>{"......", "......", "......", "......"}));
  EXPECT_EQ(Rows(b), pair);
  // A region starting at column 9 of a wider image: its own first column is not tested, the
  // pixel one further in is (its left neighbour is the region's first column).
  Raw r = Picture({"..............", "..........#...", ".........#....", ".............."});
  // The region covers columns 9 to 12, so only columns 10 and 11 are tested. The pixel at (10, 1)
  // has four white direct neighbours and goes; the one at (9, 2) is just as isolated but lies on
  // the region's edge and stays.
  ASSERT_EQ(TOVANICFILTERS_RemoveIsolatedBlack(r.bits(), 14, 4, 1, r.stride, 9, 0, 4, 4), 0);
  EXPECT_EQ(Rows(r), (std::vector<std::string>{"..............", "..............",
                                               ".........#....", ".............."}));
}

TEST(RemoveIsolatedBlack, UnsupportedDepthsAndTinyRegions) {
  Raw r(8, 8, 16, 16, 0xFF);
  // Puts a zero byte into pixel (3, 3) of a white 16 bpp page, so a filter that ran in spite of
  // the depth would have something to whiten.
  r.data[16 * 3 + 6] = 0;
  const auto before = r.data;
  for (Export fn : {TOVANICFILTERS_RemoveIsolatedBlack, TOVANICFILTERS_RemoveIsolatedBlack8,
                    TOVANICFILTERS_RemoveIsolatedBlack2X2}) {
    EXPECT_EQ(fn(r.bits(), 8, 8, 16, 16, 0, 0, 8, 8), 2);
    EXPECT_EQ(fn(r.bits(), 8, 8, 12, 16, 0, 0, 8, 8), 2);
    EXPECT_EQ(fn(nullptr, 8, 8, 8, 16, 0, 0, 8, 8), 2);
  }
  EXPECT_EQ(r.data, before);
  Raw small = Picture({"...", ".#.", "..."});
  // A 2x2 block with its white ring needs a region of at least 4x4. A smaller region is not an
  // error: the call returns 0 and changes nothing.
  EXPECT_EQ(TOVANICFILTERS_RemoveIsolatedBlack2X2(small.bits(), 3, 3, 1, small.stride, 0, 0, 3, 3), 0);
  // With a height of 2 both rows are edge rows of the region, so the black pixel in row 1 is never
  // a candidate.
  EXPECT_EQ(TOVANICFILTERS_RemoveIsolatedBlack(small.bits(), 3, 3, 1, small.stride, 0, 0, 3, 2), 0);
  EXPECT_EQ(Rows(small), (std::vector<std::string>{"...", ".#.", "..."}));
}

// ---- 1-bit despeckle

Raw RandomPage(int w, int h, int stride, uint64_t seed, int blackPercent) {
  // The stride is handed to Raw unchanged and may be negative, which the despeckle test uses to
  // cover images stored with a negative row step.
  Raw r(w, h, 1, stride, 0xFF);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.setBit(x, y, static_cast<int>(rng.below(100)) >= blackPercent);
  return r;
}

TEST(BitonalDespeckle, StrongVoteGivesTheInputOutlineBack) {
  // A solid block whose corners the vote shaves, a speck touching it, and a lone speck three
  // pixels away from the block: the corners and the touching speck come back, the lone one
  // goes.
  const std::vector<std::string> in = {
      "..............", "..............", "...#####......", "...#####......", "...#####......",
      "...######.....", "...#####......", "..............", "...........#..", ".............."};
  Raw plain = Picture(in), strong = Picture(in);
  ASSERT_EQ(TOVANICFILTERS_BitonalDespeckle(plain.bits(), 0, 14, 10, plain.stride, 0, 0, 14, 10), 0);
  // A black pixel comes back when a survivor of the vote lies within two pixels. The touching
  // speck at (8, 5) reaches columns 6 to 10 and finds the block. The lone one at (11, 8) reaches
  // columns 9 to 13 and rows 6 to 10, where nothing of the block lies.
  ASSERT_EQ(TOVANICFILTERS_BitonalDespeckle(strong.bits(), 1, 14, 10, strong.stride, 0, 0, 14, 10), 0);
  EXPECT_NE(Rows(plain)[2][3], '#') << "the vote shaves the corner";
  EXPECT_EQ(Rows(strong), (std::vector<std::string>{
                              "..............", "..............", "...#####......", "...#####......",
                              "...#####......", "...######.....", "...#####......", "..............",
                              "..............", ".............."}));
}

TEST(BitonalDespeckle, StrongEqualsItsDefinitionAndMoreIsTwoCalls) {
  // A full page, a region with a negative stride, and a region only three columns wide that starts
  // at column 17, inside a byte and ending in the same byte.
  struct Region { int w, h, stride, left, top, rw, rh; } regions[] = {
      {90, 40, 12, 0, 0, 90, 40}, {90, 40, -13, 5, 3, 70, 30}, {90, 40, 12, 17, 0, 3, 40}};
  for (const auto& g : regions) {
    for (int black : {15, 45}) {
      Raw input = RandomPage(g.w, g.h, g.stride, g.left * 13 + black, black);
      // The vote is computed separately and serves as the reference twice: as the mask for the
      // strong variant and as the complete result of the plain one.
      Raw voted = input;
      ASSERT_EQ(MedianOfMedians(voted.bits(), g.w, g.h, 1, g.stride, g.left, g.top, g.rw, g.rh), 0);
      Raw r = input;
      // The value 7 shows that any non-zero flag selects the strong variant, not just 1.
      ASSERT_EQ(TOVANICFILTERS_BitonalDespeckle(r.bits(), 7, g.w, g.h, g.stride, g.left, g.top, g.rw, g.rh), 0);
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
          // The starting expectation is the input itself. Pixels outside the region and white
          // pixels keep it, so the strong variant may only turn black into white and never adds
          // black.
          bool expectWhite = input.white(x, y);
          if (x >= g.left && x < g.left + g.rw && y >= g.top && y < g.top + g.rh && !expectWhite) {
            bool near = false;
            for (int dy = -2; dy <= 2; ++dy)
              for (int dx = -2; dx <= 2; ++dx) {
                const int sx = x + dx, sy = y + dy;
                // Voted pixels outside the region do not count, even if they are black and within
                // reach. Without this limit the expectation would be wrong along the region's
                // edges.
                if (sx >= g.left && sx < g.left + g.rw && sy >= g.top && sy < g.top + g.rh &&
                    !voted.white(sx, sy))
                  near = true;
              }
            expectWhite = !near;
          }
          ASSERT_EQ(r.white(x, y), expectWhite) << x << "," << y << " region " << g.left;
        }
      for (int strong : {0, 1}) {
        Raw twice = input, more = input;
        for (int i = 0; i < 2; ++i)
          ASSERT_EQ(TOVANICFILTERS_BitonalDespeckle(twice.bits(), strong, g.w, g.h, g.stride, g.left, g.top, g.rw, g.rh), 0);
        // The input is already noisy enough for a second pass to matter, and both flag values are
        // tried. Equal buffers mean that the single call passes the flag on to both rounds.
        ASSERT_EQ(TOVANICFILTERS_BitonalDespeckleMore(more.bits(), strong, g.w, g.h, g.stride, g.left, g.top, g.rw, g.rh), 0);
        EXPECT_EQ(more.data, twice.data);
      }
      Raw plain = input;
      ASSERT_EQ(TOVANICFILTERS_BitonalDespeckle(plain.bits(), 0, g.w, g.h, g.stride, g.left, g.top, g.rw, g.rh), 0);
      EXPECT_EQ(plain.data, voted.data) << "the plain variant is the vote";
    }
  }
}

// ---- Hole filling

TEST(FillHoles, OnePixelGapsByType) {
  struct Case { int type; std::vector<std::string> in, out; const char* why; } cases[] = {
      {2, {"#.#"}, {"###"}, "horizontal hole"},
      {2, {"#..#"}, {"#..#"}, "a gap of two is no hole"},
      {2, {"#4#"}, {"#4#"}, "254 is not white"},
      {0, {"#.#"}, {"###"}, "type 0 fills horizontally"},
      {1, {"#.#"}, {"#.#"}, "type 1 is vertical only"},
      {1, {"#", ".", "#"}, {"#", "#", "#"}, "vertical hole"},
      {0, {"#", ".", "#"}, {"#", "#", "#"}, "type 0 fills vertically"},
      {2, {"#", ".", "#"}, {"#", ".", "#"}, "type 2 is horizontal only"},
      {3, {"#.#"}, {"#.#"}, "type 3 does nothing"},
      {-1, {"#.#"}, {"#.#"}, "type -1 does nothing"},
      {0, {"#.#.#", ".#.#.", "#.#.#"}, {"#####", "#####", "#####"}, "rows and columns at once"},
  };
  // The checkerboard case does not depend on the order of filling: each white pixel already has
  // two black neighbours in one direction in the input, for example (0, 1) above and below, and
  // (1, 0) left and right.
  for (const auto& c : cases) {
    for (int bpp : {1, 8, 24, 32, 48, 64}) {
      bool grey = false;
      for (const auto& row : c.in) grey |= row.find('4') != std::string::npos;
      // 254 cannot be expressed at 1 bpp, so the near-white case is left to the byte depths.
      if (bpp == 1 && grey) continue;
      const int w = static_cast<int>(c.in[0].size()), h = static_cast<int>(c.in.size());
      if (bpp == 1) {
        Raw r = Picture(c.in);
        ASSERT_EQ(TOVANICFILTERS_FillHoles(r.bits(), c.type, w, h, 1, r.stride, 0, 0, w, h), 0);
        EXPECT_EQ(Rows(r), c.out) << c.why << " at 1 bpp";
      } else {
        Raw r = DeepPicture(c.in, bpp);
        ASSERT_EQ(TOVANICFILTERS_FillHoles(r.bits(), c.type, w, h, bpp, r.stride, 0, 0, w, h), 0);
        Raw expected = DeepPicture(c.out, bpp);
        // A filled pixel has its colour samples 0 and its alpha kept.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (c.in[y][x] == '.' && c.out[y][x] == '#') {
              uint8_t* q = expected.px(x, y);
              for (int i = 0; i < bpp / 8; ++i) q[i] = 0x00;
              if (bpp == 32) q[3] = 0x5A;
              if (bpp == 64) q[6] = q[7] = 0x5A;
            }
        EXPECT_EQ(r.data, expected.data) << c.why << " at " << bpp << " bpp";
      }
    }
  }
}

TEST(FillHoles, RegionLimits) {
  // Types 1 and 2 keep to the region: a white pixel on the region's first column is not
  // filled even with black on both sides of it in the image.
  Raw r = Picture({"#.#.#", "#.#.#"});
  // The region is columns 1 to 4. Column 3 is filled because columns 2 and 4 are both inside;
  // column 1 would need column 0, which is outside.
  ASSERT_EQ(TOVANICFILTERS_FillHoles(r.bits(), 2, 5, 2, 1, r.stride, 1, 0, 4, 2), 0);
  EXPECT_EQ(Rows(r), (std::vector<std::string>{"#.###", "#.###"}));
  // Type 0 at 1 bpp tests the region's first column against the pixel left of the region.
  Raw t = Picture({"#.#.#", "#.#.#"});
  // Same picture and region as above with type 0: column 1 is now filled too, because column 0 is
  // read although it lies outside the region.
  ASSERT_EQ(TOVANICFILTERS_FillHoles(t.bits(), 0, 5, 2, 1, t.stride, 1, 0, 4, 2), 0);
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"#####", "#####"}));
  // A hole whose neighbours lie on the region's outer ring is filled; a 16-bit image is
  // refused before anything is read.
  Raw g = DeepPicture({".....", ".#.#.", "....."}, 8);
  // The region is columns 1 to 3 of row 1. The hole at column 2 has its black neighbours on the
  // region's first and last column, so pixels there count as neighbours.
  ASSERT_EQ(TOVANICFILTERS_FillHoles(g.bits(), 2, 5, 3, 8, g.stride, 1, 1, 3, 1), 0);
  EXPECT_EQ(DeepRows(g), (std::vector<std::string>{".....", ".###.", "....."}));
  Raw s(4, 4, 16, 8, 0);
  EXPECT_EQ(TOVANICFILTERS_FillHoles(s.bits(), 0, 4, 4, 16, 8, 0, 0, 4, 4), 2);
  // The same 16-bit image succeeds with type 3, so a type that does nothing returns 0 before the
  // depth is refused.
  EXPECT_EQ(TOVANICFILTERS_FillHoles(s.bits(), 3, 4, 4, 16, 8, 0, 0, 4, 4), 0);
}

// ---- Thinning and outline

TEST(ThinningTables, HoldTheirEntries) {
  // Any non-zero entry whitens the pixel, so the counts are the number of neighbourhoods each
  // table erases. A count alone would miss entries that swapped places, which is why single codes
  // are checked as well.
  int nonZero = 0, nonZero2 = 0;
  for (int i = 0; i < 256; ++i) {
    nonZero += table[i] != 0;
    nonZero2 += table2[i] != 0;
  }
  EXPECT_EQ(nonZero, 49);
  EXPECT_EQ(nonZero2, 11);
  // Codes use the bit order of ReferencePass. Code 255, all eight neighbours black, and code 0,
  // none black, are both 0 in the first table, so inner pixels and lone dots survive it.
  struct Entry { const int* t; int code, value; } entries[] = {
      {table, 6, 1}, {table, 7, 3}, {table, 26, 2}, {table, 131, 1}, {table, 252, 2}, {table, 255, 0},
      {table, 0, 0}, {table2, 24, 2}, {table2, 129, 1}, {table2, 226, 1}, {table2, 211, 2}, {table2, 6, 0},
  };
  for (const auto& e : entries) EXPECT_EQ(e.t[e.code], e.value) << e.code;
}

// One thinning pass written from its definition: rows top .. top + h - 2 in order, each
// reading the row above as already rewritten, decisions on image columns 1 .. W - 2.
void ReferencePass(Raw& r, const int* t, int left, int top, int w, int h) {
  // Stops one row before the region's last, which is only read as the row below. That also keeps y
  // + 1 inside the region.
  for (int y = top; y <= top + h - 2; ++y) {
    // The region's first row has no row above it inside the region, so it stands in for its own
    // upper neighbours.
    const int up = y == top ? y : y - 1;
    // The copy is made anew for each row: it holds the row above as already thinned, while the
    // current row and the one below are still as they were. A single copy for the whole pass would
    // give a different result.
    Raw before = r;
    // Decisions are collected first and written after the row is finished, so erasing one pixel
    // does not change the neighbourhood of the next.
    std::vector<bool> white(r.width);
    for (int x = 0; x < r.width; ++x) white[x] = before.white(x, y);
    for (int x = 1; x <= r.width - 2; ++x) {
      if (before.white(x, y)) continue;
      auto b = [&](int xx, int yy) { return before.white(xx, yy) ? 0 : 1; };
      // Neighbours are numbered clockwise from the upper left: bit 0 upper left, 1 above, 3 right,
      // 5 below, 7 left. If only the right and lower right ones are black, the code is 8 + 16 =
      // 24.
      const int code = b(x - 1, up) | b(x, up) << 1 | b(x + 1, up) << 2 | b(x + 1, y) << 3 |
                       b(x + 1, y + 1) << 4 | b(x, y + 1) << 5 | b(x - 1, y + 1) << 6 |
                       b(x - 1, y) << 7;
      if (t[code]) white[x] = true;
    }
    // Decisions are made for the whole image width, but only the region's columns are stored.
    // Columns outside still count as neighbours.
    for (int x = left; x < left + w; ++x) r.setBit(x, y, white[x]);
  }
}

TEST(Skeletonize, PassesAndFixedPoint) {
  const std::vector<std::string> in = {
      "................", ".#######........", ".#######........", ".##########.....",
      ".##########.....", ".#######........", "....######......", "....######......",
      "................"};
  // The second region, columns 2 to 10, begins and ends inside a byte, so a write that covers
  // whole bytes would damage pixels next to it.
  for (auto [left, w] : {std::pair{0, 16}, std::pair{2, 9}}) {
    Raw once = Picture(in), expected = Picture(in);
    ASSERT_EQ(TOVANICFILTERS_Skeletonize(once.bits(), 1, 16, 9, 1, once.stride, left, 1, w, 8), 0);
    // One requested pass is two sweeps, the first with table and the second with table2 on the
    // result. Swapping them would be a different filter.
    ReferencePass(expected, table, left, 1, w, 8);
    ReferencePass(expected, table2, left, 1, w, 8);
    EXPECT_EQ(Rows(once), Rows(expected)) << "left " << left;

    Raw full = Picture(in);
    ASSERT_EQ(TOVANICFILTERS_Skeletonize(full.bits(), -1, 16, 9, 1, full.stride, left, 1, w, 8), 0);
    Raw again = full;
    // Running one more pass on the finished result and finding no change proves that -1 stopped at
    // a fixed point and not merely after some number of passes.
    ASSERT_EQ(TOVANICFILTERS_Skeletonize(again.bits(), 1, 16, 9, 1, again.stride, left, 1, w, 8), 0);
    EXPECT_EQ(Rows(again), Rows(full)) << "-1 runs until nothing changes";
    // A count far past the fixed point gives the fixed point, without running it out.
    Raw many = Picture(in);
    ASSERT_EQ(TOVANICFILTERS_Skeletonize(many.bits(), INT32_MAX, 16, 9, 1, many.stride, left, 1, w, 8), 0);
    EXPECT_EQ(Rows(many), Rows(full)) << "left " << left;
    EXPECT_NE(Rows(full), Rows(once)) << "a thick stroke needs more than one pass";
    // Outside the region, the region's last row and the image's edge columns stay.
    Raw orig = Picture(in);
    // The region starts at row 1 and is 8 high, so rows 1 to 7 may change. Row 8 is its last row
    // and is only read, and columns 0 and 15 lack a neighbour on one side.
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 16; ++x)
        if (y == 0 || y == 8 || x < left || x >= left + w || x == 0 || x == 15)
          ASSERT_EQ(full.white(x, y), orig.white(x, y)) << x << "," << y;
  }
  Raw r = Picture(in);
  const auto before = r.data;
  // Zero and negative counts other than -1 are accepted as no work, not as errors.
  EXPECT_EQ(TOVANICFILTERS_Skeletonize(r.bits(), 0, 16, 9, 1, r.stride, 0, 0, 16, 9), 0);
  EXPECT_EQ(TOVANICFILTERS_Skeletonize(r.bits(), -2, 16, 9, 1, r.stride, 0, 0, 16, 9), 0);
  // Depths other than 1 are refused with 62 here, whereas the despeckle and hole functions return
  // 2.
  EXPECT_EQ(TOVANICFILTERS_Skeletonize(r.bits(), 1, 16, 9, 8, r.stride, 0, 0, 16, 9), 62);
  EXPECT_EQ(r.data, before);
}

TEST(Outline, HollowsShapes) {
  struct Case { std::vector<std::string> in, out; int left, top, w, h; const char* why; } cases[] = {
      {{".....", ".###.", ".###.", ".###.", "....."}, {".....", ".###.", ".#.#.", ".###.", "....."},
       0, 0, 5, 5, "3x3 square loses its centre"},
      {{"......", ".####.", ".####.", "......"}, {"......", ".####.", ".####.", "......"},
       0, 0, 6, 4, "a 2-pixel line stays"},
      {{"######", "######", "......"}, {"#....#", "######", "......"},
       0, 0, 6, 3, "the region's first row stands for its upper neighbours"},
      {{"################", "################", "################"},
       {"################", "###....#########", "################"},
       3, 1, 4, 2, "left 3, width 4 writes exactly its four pixels"},
  };
  // A pixel is whitened only if it is surrounded by black, judged on the input. In the third case
  // the top row counts as its own upper neighbour, so columns 1 to 4 are hollowed, while row 1 has
  // white below and stays.
  for (const auto& c : cases) {
    Raw r = Picture(c.in);
    const int W = r.width, H = r.height;
    // In the fourth case the region is rows 1 and 2, and only row 1 changes because the last row
    // is just read. Columns 2 and 7 lie outside but still count as black neighbours, so columns 3
    // to 6 are all whitened.
    ASSERT_EQ(TOVANICFILTERS_Outline(r.bits(), W, H, 1, r.stride, c.left, c.top, c.w, c.h), 0);
    EXPECT_EQ(Rows(r), c.out) << c.why;
  }
  Raw r = Picture({"...", ".#.", "..."});
  // The buffer is only large enough for 1 bpp, so the depth has to be refused before any pixel is
  // read as three bytes.
  EXPECT_EQ(TOVANICFILTERS_Outline(r.bits(), 3, 3, 24, r.stride, 0, 0, 3, 3), 62);
}

}  // namespace
