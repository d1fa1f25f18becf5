// MedianOfMedians: centre-weighted 3x3 majority on 1-bit regions, with the region's first and
// last columns kept as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "support/tn_test_support.h"

namespace {

// A 1-bit page held as text: '#' black, '.' white.
struct Page {
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> bits;

  Page(int w, int h, int extraStride = 0)
      : width(w), height(h), stride((w + 7) / 8 + extraStride),
        bits(static_cast<size_t>(stride) * h, 0xFF) {}
  static Page FromText(const std::vector<std::string>& rows) {
    Page p(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.Set(x, y, rows[y][x] == '#');
    return p;
  }
  bool Black(int x, int y) const {
    return !((bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1);
  }
  void Set(int x, int y, bool black) {
    unsigned char& b = bits[static_cast<size_t>(y) * stride + x / 8];
    const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
    b = black ? static_cast<unsigned char>(b & ~m) : static_cast<unsigned char>(b | m);
  }
  std::vector<std::string> Text() const {
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Black(x, y)) rows[y][x] = '#';
    return rows;
  }
  int Run() { return MedianOfMedians(bits.data(), width, height, 1, stride, 0, 0, width, height); }
};

// The filter pixel by pixel: ten votes (centre twice), rows clamped to the region, black at
// six or more; the region's first and last columns unchanged.
Page NaiveMedian(const Page& in, int left, int top, int w, int h) {
  Page out = in;
  for (int j = 0; j < h; ++j)
    for (int i = 1; i + 1 < w; ++i) {
      int votes = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        int r = j + dy;
        if (r < 0) r = 0;
        if (r >= h) r = h - 1;
        for (int dx = -1; dx <= 1; ++dx) votes += in.Black(left + i + dx, top + r);
      }
      votes += in.Black(left + i, top + j);
      out.Set(left + i, top + j, votes >= 6);
    }
  return out;
}

// The filter over the region of the page against NaiveMedian, pixel by pixel.
void ExpectNaiveVote(Page& page, int left, int top, int w, int h, int trial) {
  const Page expect = NaiveMedian(page, left, top, w, h);
  ASSERT_EQ(MedianOfMedians(page.bits.data(), page.width, page.height, 1, page.stride, left, top,
                            w, h),
            0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      ASSERT_EQ(page.Black(x, y), expect.Black(x, y))
          << "trial " << trial << " page " << page.width << "x" << page.height << " region "
          << left << "," << top << " " << w << "x" << h << " at " << x << "," << y;
}

TEST(MedianOfMedians, SpecksGoShapesStay) {
  struct Case {
    const char* what;
    std::vector<std::string> in, out;
  } cases[] = {
      {"isolated pixel",
       {"......", "......", "...#..", "......", "......"},
       {"......", "......", "......", "......", "......"}},
      {"2x2 square",
       {"......", "..##..", "..##..", "......", "......"},
       {"......", "......", "......", "......", "......"}},
      {"horizontal line one pixel thick",
       {"........", "........", ".######.", "........", "........"},
       {"........", "........", "........", "........", "........"}},
      {"vertical line one pixel thick",
       {".....", "..#..", "..#..", "..#..", "..#..", "....."},
       {".....", ".....", ".....", ".....", ".....", "....."}},
      {"3x3 square loses its corners",
       {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."},
       {".......", ".......", "...#...", "..###..", "...#...", ".......", "......."}},
      {"line two pixels thick stays",
       {"..........", "..........", "..........", "..........", "..........", ".........."},
       {"..........", "..........", "..........", "..........", "..........", ".........."}},
  };
  // The thick line: rows 2 and 3 black over interior columns 1..8.
  cases[5].in[2] = cases[5].out[2] = ".########.";
  cases[5].in[3] = cases[5].out[3] = ".########.";
  cases[5].out[2] = "..######..";
  cases[5].out[3] = "..######..";
  for (const Case& c : cases) {
    Page p = Page::FromText(c.in);
    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.Text(), c.out) << c.what;
  }
}

TEST(MedianOfMedians, EdgeColumnsKeepTheirValues) {
  // A first column alternating black and white: as its own rows, never shifted down.
  Page p = Page::FromText({"#..#.#", "...#..", "#..#.#", ".....#", "#.....", "......"});
  const Page before = p;
  ASSERT_EQ(p.Run(), 0);
  for (int y = 0; y < p.height; ++y) {
    EXPECT_EQ(p.Black(0, y), before.Black(0, y)) << "first column, row " << y;
    EXPECT_EQ(p.Black(5, y), before.Black(5, y)) << "last column, row " << y;
  }
  // Regions of one or two columns are edges only: unchanged.
  tntest::Rng rng(21);
  for (int w : {1, 2}) {
    Page q(11, 9);
    for (auto& b : q.bits) b = static_cast<unsigned char>(rng.next());
    const Page orig = q;
    ASSERT_EQ(MedianOfMedians(q.bits.data(), q.width, q.height, 1, q.stride, 3, 1, w, 7), 0);
    EXPECT_EQ(q.bits, orig.bits) << "width " << w;
  }
}

TEST(MedianOfMedians, FullWidthWriteBackSetsPadBitsWhite) {
  Page p(13, 4);
  for (auto& b : p.bits) b = 0;  // all black, pad bits too
  ASSERT_EQ(p.Run(), 0);
  for (int y = 0; y < p.height; ++y) {
    EXPECT_EQ(p.bits[y * p.stride + 1] & 0x07, 0x07) << "row " << y;
    for (int x = 0; x < p.width; ++x) EXPECT_TRUE(p.Black(x, y));
  }
  // A region not starting at column 0 changes nothing outside itself, pad bits included.
  Page q(13, 4);
  for (auto& b : q.bits) b = 0;
  ASSERT_EQ(MedianOfMedians(q.bits.data(), 13, 4, 1, q.stride, 1, 0, 12, 4), 0);
  for (int y = 0; y < q.height; ++y) EXPECT_EQ(q.bits[y * q.stride + 1] & 0x07, 0);
}

TEST(MedianOfMedians, RowsOutsideTheRegionAreNotRead) {
  tntest::Rng rng(22);
  Page a(40, 12);
  for (auto& b : a.bits) b = static_cast<unsigned char>(rng.next());
  Page b = a;
  // Different rows above and below the region.
  for (int x = 0; x < 40; ++x) {
    b.Set(x, 2, !a.Black(x, 2));
    b.Set(x, 9, !a.Black(x, 9));
  }
  ASSERT_EQ(MedianOfMedians(a.bits.data(), 40, 12, 1, a.stride, 5, 3, 30, 6), 0);
  ASSERT_EQ(MedianOfMedians(b.bits.data(), 40, 12, 1, b.stride, 5, 3, 30, 6), 0);
  for (int y = 3; y < 9; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(a.Black(x, y), b.Black(x, y)) << x << "," << y;
}

TEST(MedianOfMedians, EmptyRegionIsNoOp) {
  Page p(10, 3);
  p.bits[0] = 0x12;
  const auto before = p.bits;
  EXPECT_EQ(MedianOfMedians(p.bits.data(), 10, 3, 1, p.stride, 0, 0, 10, 0), 0);
  EXPECT_EQ(p.bits, before);
}

// Random pages and regions against the pixel-by-pixel vote.
TEST(MedianOfMedians, MatchesNaiveVoteOnRandomRegions) {
  tntest::Rng rng(23);
  for (int trial = 0; trial < 400; ++trial) {
    const int width = 1 + static_cast<int>(rng.below(140));
    const int height = 1 + static_cast<int>(rng.below(12));
    Page page(width, height, static_cast<int>(rng.below(3)));
    const unsigned density = rng.below(4);  // mix of sparse and dense black
    for (auto& b : page.bits) {
      unsigned v = static_cast<unsigned>(rng.next());
      for (unsigned k = 0; k < density; ++k) v |= static_cast<unsigned>(rng.next());
      b = static_cast<unsigned char>(trial % 2 ? v : ~v);
    }
    int left = 0, top = 0, w = width, h = height;
    if (trial % 3) {
      left = static_cast<int>(rng.below(width));
      top = static_cast<int>(rng.below(height));
      w = 1 + static_cast<int>(rng.below(width - left));
      h = 1 + static_cast<int>(rng.below(height - top));
    }
    ExpectNaiveVote(page, left, top, w, h, trial);
    if (HasFatalFailure()) return;
  }
}

// Pages mostly of one colour (white words beside specks and blocks, and the reverse), wider
// than a word, written in place or through a region, against the pixel-by-pixel vote.
TEST(MedianOfMedians, MatchesNaiveVoteOnSparsePages) {
  tntest::Rng rng(25);
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 60 + static_cast<int>(rng.below(300));
    const int height = 1 + static_cast<int>(rng.below(20));
    Page page(width, height, static_cast<int>(rng.below(3)));
    const bool whitePage = trial % 2 == 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) page.Set(x, y, !whitePage);
    // Specks, and blocks of the other colour a few pixels wide.
    const int specks = static_cast<int>(rng.below(2 * width * height / 100 + 1));
    for (int k = 0; k < specks; ++k)
      page.Set(static_cast<int>(rng.below(width)), static_cast<int>(rng.below(height)), whitePage);
    // Blocks, some of them rows a row apart (a row between two that vote the other way).
    for (int k = static_cast<int>(rng.below(4)); k > 0; --k) {
      const int x0 = static_cast<int>(rng.below(width)), y0 = static_cast<int>(rng.below(height));
      const int bw = 1 + static_cast<int>(rng.below(140)), bh = 1 + static_cast<int>(rng.below(6));
      const int every = 1 + static_cast<int>(rng.below(2));
      for (int y = y0; y < std::min(height, y0 + bh); y += every)
        for (int x = x0; x < std::min(width, x0 + bw); ++x) page.Set(x, y, whitePage);
    }
    int left = 0, top = 0, w = width, h = height;
    if (trial % 3 == 2) {
      left = static_cast<int>(rng.below(width / 2));
      top = static_cast<int>(rng.below(height));
      w = 1 + static_cast<int>(rng.below(width - left));
      h = 1 + static_cast<int>(rng.below(height - top));
    }
    ExpectNaiveVote(page, left, top, w, h, trial);
    if (HasFatalFailure()) return;
  }
}

TEST(MedianOfMedians, BottomUpStride) {
  tntest::Rng rng(24);
  Page page(37, 9);
  for (auto& b : page.bits) b = static_cast<unsigned char>(rng.next() | rng.next());
  // The same rows stored bottom-up: the filter sees them in stored order.
  Page flipped = page;
  for (int y = 0; y < 9; ++y)
    std::copy(page.bits.begin() + y * page.stride, page.bits.begin() + (y + 1) * page.stride,
              flipped.bits.begin() + (8 - y) * page.stride);
  ASSERT_EQ(page.Run(), 0);
  ASSERT_EQ(MedianOfMedians(flipped.bits.data() + 8 * page.stride, 37, 9, 1, -page.stride, 0, 0,
                            37, 9),
            0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(page.Black(x, y), flipped.Black(x, 8 - y));
}

}  // namespace
