// Quiet-zone check and edge score: the documented cases, the refused arguments, and a sweep
// of random rectangles (inside, across and off the image) that must never read outside it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "analysis_test_util.h"
#include "vision/analysis/BorderMeasures.h"

using namespace tnanalysis_test;
using tn::analysis::CheckQuietZone;
using tn::analysis::ComputeEdgesScore;

namespace {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kUntouched = -12345;

struct Rect { int left, top, right, bottom; };

int32_t Quiet(Image& img, Rect r, int32_t flags = 0, float tolerance = 1.0f,
              int32_t colour1 = kWhite, int32_t colour2 = 0, int32_t* status = nullptr) {
  int32_t result = kUntouched;
  const int32_t s = CheckQuietZone(flags, colour1, colour2, tolerance, img.data.data(), img.width,
                                   img.height, img.bpp, img.stride, r.left, r.top, r.right,
                                   r.bottom, result);
  if (status) *status = s;
  else EXPECT_EQ(s, 0);
  return result;
}

// Draws the ring of margin lines at distance `d` around the region, as the check reads them:
// columns left - d and right + d, rows top - d and bottom + d (parts off the image are skipped).
void Ring(Image& img, Rect r, int d, int b, int g, int red) {
  auto set = [&](int x, int y) {
    if (x >= 0 && x < img.width && y >= 0 && y < img.height) img.Set(x, y, b, g, red);
  };
  for (int y = r.top; y < r.bottom; ++y) set(r.left - d, y), set(r.right + d, y);
  for (int x = r.left; x < r.right; ++x) set(x, r.top - d), set(x, r.bottom + d);
}

TEST(QuietZone, SidesOnTheImageBorderAndFailingSides) {
  Image img(30, 30);  // white
  EXPECT_EQ(Quiet(img, {0, 0, 30, 30}), 0) << "four edge sides and nothing else: 0";
  EXPECT_EQ(Quiet(img, {0, 0, 29, 29}), 0) << "right and bottom at width - 1 are edge sides";
  EXPECT_EQ(Quiet(img, {0, 5, 20, 25}), 4) << "left edge side plus three white margins";
  EXPECT_EQ(Quiet(img, {5, 5, 25, 25}), 4);
  Image dark(30, 30, 24, 0);
  EXPECT_EQ(Quiet(dark, {0, 5, 20, 25}), 0) << "only the edge side passes";
  Ring(dark, {0, 5, 20, 25}, 1, 255, 255, 255);
  EXPECT_EQ(Quiet(dark, {0, 5, 20, 25}), 4);

  Image top(30, 30);
  top.Fill(0, 0, 30, 5, 0, 0, 0);  // every row above the region is black
  EXPECT_EQ(Quiet(top, {5, 5, 25, 25}), 3);
  EXPECT_EQ(Quiet(top, {5, 5, 25, 25}, 1), 0) << "flags 1: one failing side makes 0";
}

TEST(QuietZone, BrightnessAndDistanceLimitsFollowTheTolerance) {
  // 8 bpp, a 10 x 10 region (one line per side) on gray 50 with a margin ring of `level`.
  struct Case { float tolerance; int level; int32_t expected; const char* why; } cases[] = {
      {1.0f, 200, 4, "200 is bright at tolerance 1"},
      {1.0f, 199, 0, "199: not bright, 3 x 56 = 168 > 75 from white"},
      {1.0f, 230, 4, "bright"},
      {0.5f, 100, 4, "brightness limit 100"},
      {0.5f, 99, 0, "3 x 156 > 150"},
      {2.0f, 243, 4, "distance limit 37: 3 x 12 = 36 matches white"},
      {2.0f, 242, 0, "39 > 37, and nothing is bright at 400"},
  };
  for (const Case& c : cases) {
    Image img(20, 20, 8, 50);
    Rect r{5, 5, 15, 15};
    Ring(img, r, 1, c.level, c.level, c.level);
    EXPECT_EQ(Quiet(img, r, 0, c.tolerance), c.expected) << c.why;
  }
}

TEST(QuietZone, SearchDepthGrowsWithTheArea) {
  // Only margin line `line` (1 = adjacent) is white, the rest of a big image black.
  struct Case { int w, h, line; int32_t expected; } cases[] = {
      {10, 10, 1, 4}, {10, 10, 2, 0},                    // area 100: one line
      {101, 1, 2, 4}, {101, 1, 3, 0},                    // area 101: two lines
      {50, 50, 2, 4}, {50, 50, 3, 0},                    // area 2500: two lines
      {61, 41, 3, 4}, {61, 41, 4, 0},                    // area 2501: three lines
  };
  for (const Case& c : cases) {
    Image img(c.w + 20, c.h + 20, 24, 0);
    Rect r{10, 10, 10 + c.w, 10 + c.h};
    Ring(img, r, c.line, 255, 255, 255);
    EXPECT_EQ(Quiet(img, r), c.expected) << c.w << "x" << c.h << " line " << c.line;
  }
  // The depth is capped by the room: two columns to the left, a white one farthest out.
  Image img(80, 80, 24, 0);
  Rect r{2, 10, 63, 51};  // area 2501
  for (int d = 1; d <= 3; ++d) Ring(img, r, d, 255, 255, 255);
  for (int y = 10; y < 51; ++y) img.Set(1, y, 0, 0, 0), img.Set(0, y, 0, 0, 0);
  EXPECT_EQ(Quiet(img, r), 3) << "left side examines columns 1 and 0 only";
}

TEST(QuietZone, LineFractionAndFullLines) {
  struct Case { int darkPixels; int32_t flags; int32_t expected; } cases[] = {
      {1, 0, 4}, {2, 0, 4}, {3, 0, 0},  // up to 20 % of 10 may be dark
      {1, 4, 0}, {0, 4, 4},             // flags bit 2: every pixel must be bright or matched
  };
  for (const Case& c : cases) {
    Image img(20, 20, 24, 0);
    Rect r{5, 5, 15, 15};
    Ring(img, r, 1, 255, 255, 255);
    for (int i = 0; i < c.darkPixels; ++i) {
      img.Set(4, 5 + i, 0, 0, 0), img.Set(16, 5 + i, 0, 0, 0);
      img.Set(5 + i, 4, 0, 0, 0), img.Set(5 + i, 16, 0, 0, 0);
    }
    EXPECT_EQ(Quiet(img, r, c.flags), c.expected) << c.darkPixels << " dark, flags " << c.flags;
  }
}

TEST(QuietZone, ZeroHeightRegionPassesLeftAndRight) {
  Image img(30, 30, 24, 0);
  img.Fill(5, 9, 20, 1, 255, 255, 255);   // row above
  img.Fill(5, 11, 20, 1, 255, 255, 255);  // row below (bottom + 1)
  EXPECT_EQ(Quiet(img, {5, 10, 25, 10}), 4);
  Image dark(30, 30, 24, 0);
  EXPECT_EQ(Quiet(dark, {5, 10, 25, 10}), 2) << "empty left and right lines are never busy";
}

TEST(QuietZone, SecondColourRatio) {
  // Left and right margins red (colour 2), top and bottom white (colour 1 and bright).
  struct Case { int w, h; int32_t flags; int32_t expected; const char* why; } cases[] = {
      {10, 10, 2, 4, "ratio 20 / (20 + 20) = 0.5 is not above 0.5"},
      {8, 12, 2, 0, "24 / 32 = 0.75"},
      {12, 8, 2, 4, "16 / 48"},
      {10, 10, 0, 2, "without bit 1 red is no match: left and right fail"},
  };
  for (const Case& c : cases) {
    Image img(c.w + 10, c.h + 10, 24, 0);
    Rect r{5, 5, 5 + c.w, 5 + c.h};
    Ring(img, r, 1, 255, 255, 255);
    for (int y = r.top; y < r.bottom; ++y) img.Set(4, y, 0, 0, 255), img.Set(r.right + 1, y, 0, 0, 255);
    EXPECT_EQ(Quiet(img, r, c.flags, 1.0f, kWhite, 0xFF0000), c.expected) << c.why;
  }
  Image red(20, 20, 24, 0);
  Rect r{5, 5, 15, 15};
  Ring(red, r, 1, 0, 0, 255);
  EXPECT_EQ(Quiet(red, r, 2, 1.0f, kWhite, 0xFF0000), 0) << "colour 2 only: zero denominator";
}

TEST(QuietZone, RefusedDepthsAndRectanglesLeaveTheResult) {
  Image img(20, 20);
  struct Case { int bpp; Rect r; int w, h; bool nullBits; int32_t status; } cases[] = {
      {1, {5, 5, 15, 15}, 20, 20, false, 62},
      {16, {5, 5, 15, 15}, 20, 20, false, 62},
      {24, {-1, 5, 15, 15}, 20, 20, false, 2},
      {24, {5, 5, 21, 15}, 20, 20, false, 2},
      {24, {5, 16, 15, 15}, 20, 20, false, 2},
      {24, {6, 5, 5, 15}, 20, 20, false, 2},
      {24, {5, 5, 15, 21}, 20, 20, false, 2},
      {24, {5, 5, INT_MAX, 15}, 20, 20, false, 2},
      {24, {5, 5, 15, 15}, 0, 20, false, 2},
      {24, {5, 5, 15, 15}, 20, -3, false, 2},
      {24, {5, 5, 15, 15}, 20, 20, true, 2},
  };
  for (const Case& c : cases) {
    int32_t result = kUntouched;
    EXPECT_EQ(CheckQuietZone(0, kWhite, 0, 1.0f, c.nullBits ? nullptr : img.data.data(), c.w, c.h,
                             c.bpp, img.stride, c.r.left, c.r.top, c.r.right, c.r.bottom, result),
              c.status);
    EXPECT_EQ(result, kUntouched);
  }
}

// ---- edge score ----

struct Scores {
  float score[4] = {-7, -7, -7, -7};  // left, top, right, bottom
  int32_t count[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
};

int32_t Edges(Image& img, Rect r, Scores& s, int32_t colour = kWhite) {
  return ComputeEdgesScore(colour, img.data.data(), img.width, img.height, img.bpp, img.stride,
                           r.left, r.top, r.right, r.bottom, s.score[0], s.score[1], s.score[2],
                           s.score[3], s.count[0], s.count[1], s.count[2], s.count[3]);
}

TEST(EdgeScore, ImageBorderSidesAndSidesWithoutInk) {
  Image img(30, 20);
  img.Fill(3, 3, 20, 10, 0, 0, 0);
  Scores all;
  ASSERT_EQ(Edges(img, {0, 0, 30, 20}, all), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(all.score[i], 100.0f);
    EXPECT_EQ(all.count[i], 0);
  }
  Scores bare;  // white around and on the border lines: no ink, scores as the caller left them
  ASSERT_EQ(Edges(img, {1, 14, 25, 18}, bare), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bare.score[i], -7.0f);
    EXPECT_EQ(bare.count[i], 0);
  }
}

TEST(EdgeScore, InkThatContinuesOrStops) {
  // Region 20 x 20 (area 400, depth 3): the left border column 10 holds four black pixels;
  // two continue through columns 9 and 8, one stops at a white column 9, one at column 8.
  Image img(40, 40);
  Rect r{10, 10, 30, 30};
  for (int y : {12, 14, 16, 18}) img.Set(10, y, 0, 0, 0);
  for (int y : {12, 14}) img.Set(9, y, 0, 0, 0), img.Set(8, y, 20, 20, 20);
  img.Set(9, 18, 25, 25, 25);   // distance 75: similar
  img.Set(8, 18, 25, 25, 26);   // 76: not similar
  Scores s;
  ASSERT_EQ(Edges(img, r, s), 0);
  EXPECT_EQ(s.count[0], 4);
  EXPECT_FLOAT_EQ(s.score[0], 50.0f);
  EXPECT_EQ(s.score[1], -7.0f);
  EXPECT_EQ(s.count[1], 0);

  // Left = 1: room 1, no outward comparison, every ink pixel continues.
  Image edge(20, 20);
  edge.Set(1, 5, 0, 0, 0);
  edge.Set(0, 5, 255, 255, 255);
  Scores e;
  ASSERT_EQ(Edges(edge, {1, 2, 10, 12}, e), 0);
  EXPECT_EQ(e.count[0], 1);
  EXPECT_EQ(e.score[0], 0.0f);
}

TEST(EdgeScore, DepthByAreaCappedByTheRoom) {
  // A black pixel on the top border row with k black pixels above it, then white: it continues
  // when k >= depth - 1 (depth 2 / 3 / 4 at areas up to 100 / 2500 / above).
  struct Case { int w, h, k; float score; } cases[] = {
      {10, 10, 1, 0.0f}, {10, 10, 0, 100.0f},
      {50, 50, 2, 0.0f}, {50, 50, 1, 100.0f},
      {61, 41, 3, 0.0f}, {61, 41, 2, 100.0f},
  };
  for (const Case& c : cases) {
    Image img(c.w + 20, c.h + 20);
    Rect r{10, 10, 10 + c.w, 10 + c.h};
    for (int i = 0; i <= c.k; ++i) img.Set(12, 10 - i, 0, 0, 0);
    Scores s;
    ASSERT_EQ(Edges(img, r, s), 0);
    EXPECT_EQ(s.count[1], 1);
    EXPECT_EQ(s.score[1], c.score) << c.w << "x" << c.h << " k " << c.k;
  }
  // Two rows above the region: steps = min(4, 2) - 1 = 1.
  Image img(80, 80);
  img.Set(12, 2, 0, 0, 0), img.Set(12, 1, 0, 0, 0);
  Scores s;
  ASSERT_EQ(Edges(img, {10, 2, 71, 43}, s), 0);
  EXPECT_EQ(s.score[1], 0.0f);
}

TEST(EdgeScore, RightAndBottomBorderLinesAndInkDefinition) {
  // Background colour gray 100: (140,140,140) is ink, (120,120,125) is not, white never is.
  Image img(40, 40, 32, 100);
  Rect r{10, 10, 30, 30};
  img.Set(29, 12, 140, 140, 140);  // right border column right - 1; column 30 is gray 100
  img.Set(29, 14, 120, 120, 125);
  img.Set(29, 16, 255, 255, 255);
  img.Set(15, 29, 140, 140, 140), img.Set(15, 30, 140, 140, 140), img.Set(15, 31, 150, 150, 150);
  Scores s;
  ASSERT_EQ(Edges(img, r, s, 0x646464), 0);
  EXPECT_EQ(s.count[2], 1);
  EXPECT_EQ(s.score[2], 100.0f) << "stops: column 30 is the background";
  EXPECT_EQ(s.count[3], 1);
  EXPECT_EQ(s.score[3], 0.0f) << "continues through rows 30 and 31 (depth 3)";
}

TEST(EdgeScore, RefusedDepthsAndRectanglesWriteNothing) {
  Image img(20, 20);
  struct Case { int bpp; Rect r; bool nullBits; int32_t status; } cases[] = {
      {8, {5, 5, 15, 15}, false, 62},   {16, {5, 5, 15, 15}, false, 62},
      {24, {-2, 5, 15, 15}, false, 2},  {24, {5, 5, 15, 25}, false, 2},
      {24, {9, 5, 8, 15}, false, 2},    {24, {5, 5, 15, 15}, true, 2},
  };
  for (const Case& c : cases) {
    Scores s;
    EXPECT_EQ(ComputeEdgesScore(kWhite, c.nullBits ? nullptr : img.data.data(), 20, 20, c.bpp,
                                img.stride, c.r.left, c.r.top, c.r.right, c.r.bottom, s.score[0],
                                s.score[1], s.score[2], s.score[3], s.count[0], s.count[1],
                                s.count[2], s.count[3]),
              c.status);
    for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.score[i], -7.0f);
    EXPECT_EQ(s.count[i], kUntouched);
  }
  }
}

TEST(BorderMeasures, RandomRectanglesNeverReadOutsideTheImage) {
  // Exact-size buffers (no spare bytes) so that AddressSanitizer sees any stray read.
  tntest::Rng rng(21);
  for (int bpp : {8, 24, 32}) {
    const int w = 23, h = 17, stride = w * bpp / 8;
    std::vector<uint8_t> data(static_cast<size_t>(stride) * h);
    for (auto& b : data) b = static_cast<uint8_t>(rng.below(256));
    for (int i = 0; i < 3000; ++i) {
      const int32_t left = static_cast<int32_t>(rng.below(w + 6)) - 3,
                    right = static_cast<int32_t>(rng.below(w + 6)) - 3,
                    top = static_cast<int32_t>(rng.below(h + 6)) - 3,
                    bottom = static_cast<int32_t>(rng.below(h + 6)) - 3;
      const bool inside = left >= 0 && left <= right && right <= w && top >= 0 && top <= bottom &&
                          bottom <= h;
      int32_t result = kUntouched;
      const int32_t q = CheckQuietZone(static_cast<int32_t>(rng.below(8)), rng.below(1 << 24),
                                       rng.below(1 << 24), 0.5f + rng.below(4) * 0.5f, data.data(),
                                       w, h, bpp, stride, left, top, right, bottom, result);
      EXPECT_EQ(q, inside ? 0 : 2);
      if (inside) {
        EXPECT_TRUE(result >= 0 && result <= 4);
      }
      Scores s;
      const int32_t e = ComputeEdgesScore(rng.below(1 << 24), data.data(), w, h, bpp, stride, left,
                                          top, right, bottom, s.score[0], s.score[1], s.score[2],
                                          s.score[3], s.count[0], s.count[1], s.count[2],
                                          s.count[3]);
      EXPECT_EQ(e, !inside ? 2 : bpp == 8 ? 62 : 0);
      if (e == 0) {
        for (int k = 0; k < 4; ++k)
          EXPECT_TRUE(s.score[k] == -7.0f || (s.score[k] >= 0 && s.score[k] <= 100));
      }
    }
  }
  // A region of zero width at the right image edge has no border column inside the image.
  Image img(10, 10, 24, 0);
  Scores s;
  ASSERT_EQ(Edges(img, {10, 2, 10, 8}, s), 0);
  EXPECT_EQ(s.count[0], 0);
  EXPECT_EQ(s.score[0], -7.0f);
  EXPECT_EQ(s.score[2], 100.0f);
}

}  // namespace
