// Outer background bands: luminance, uniformity and side agreement around a region, and the
// in/out background validation.
#include <gtest/gtest.h>

#include "analysis_test_util.h"
#include "vision/analysis/OuterBackground.h"

using namespace tnanalysis_test;
using tn::analysis::ComputeOuterBackgroundProperties;
using tn::analysis::ValidateInOutBackgroundLuminosity;

namespace {

// The eleven outputs: luminance and uniformity of left, top, right, bottom, all; agreement.
struct Outer {
  float lum[5], uni[5], agreement;
  // Zero when the bands were measured; the refusals tested below return 62 for the 8-bit image and
  // 2 for a rectangle that leaves the image.
  int32_t status;
};

Outer Measure(Image& img, int left, int top, int right, int bottom) {
  Outer o;
  // No test expects -3, so an output that the call fails to write shows up as a mismatch, also on
  // the refusal paths.
  for (int i = 0; i < 5; ++i) o.lum[i] = o.uni[i] = -3.0f;
  o.agreement = -3.0f;
  o.status = ComputeOuterBackgroundProperties(img.data.data(), img.width, img.height, img.bpp,
                                              img.stride, left, top, right, bottom, o.lum[0],
                                              o.uni[0], o.lum[1], o.uni[1], o.lum[2], o.uni[2],
                                              o.lum[3], o.uni[3], o.lum[4], o.uni[4], o.agreement);
  return o;
}

TEST(OuterBackground, BandsOnTheImageBorderAndAroundTheRegion) {
  Image gray(30, 30, 24, 50);
  Outer o = Measure(gray, 0, 5, 10, 15);  // area 100, left on the border
  ASSERT_EQ(o.status, 0);
  // A side with no pixels beyond the region reports white and fully uniform. It adds nothing to
  // the all-sides level, which stays 50, but still counts as one of the four sides in the
  // agreement: 255 is far from 50, so 3 of 4 gives 75.
  EXPECT_EQ(o.lum[0], 255.0f);
  EXPECT_EQ(o.uni[0], 100.0f);
  for (int i : {1, 2, 3, 4}) {
    EXPECT_EQ(o.lum[i], 50.0f) << i;
    EXPECT_EQ(o.uni[i], 100.0f) << i;
  }
  EXPECT_EQ(o.agreement, 75.0f) << "three of four equal sides near the all-sides level 50";

  Outer whole = Measure(gray, 0, 0, 30, 30);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(whole.lum[i], 255.0f);
    EXPECT_EQ(whole.uni[i], 100.0f);
  }
  EXPECT_EQ(whole.agreement, 100.0f);

  Image paper(60, 60);
  tntest::Rng rng(4);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      // Levels run from 250 to 255. This small spread must still count as 100 percent uniform.
      const int v = 250 + static_cast<int>(rng.below(6));
      paper.Set(x, y, v, v, v);
    }
  // Fill takes x, y, width and height, while Measure takes exclusive right and bottom edges, so
  // this black square covers exactly the region 15 to 45 and none of it lies outside.
  paper.Fill(15, 15, 30, 30, 0, 0, 0);
  Outer white = Measure(paper, 15, 15, 45, 45);
  EXPECT_GT(white.lum[4], 250.0f);
  EXPECT_EQ(white.uni[4], 100.0f);
  EXPECT_EQ(white.agreement, 100.0f);
}

TEST(OuterBackground, RightAndBottomBandsSkipTheAdjacentColumnAndRow) {
  Image img(30, 30);
  img.Fill(15, 0, 1, 30, 0, 0, 0);  // column right
  img.Fill(0, 15, 30, 1, 0, 0, 0);  // row bottom
  Outer o = Measure(img, 5, 5, 15, 15);
  EXPECT_EQ(o.lum[2], 255.0f);
  EXPECT_EQ(o.lum[3], 255.0f);
  // The right band starts at right + 1 = 16, but the left band starts directly at left - 1 = 4.
  // Column 17 is still white, so a second column would lower the right band's uniformity to 50.
  img.Fill(16, 0, 1, 30, 0, 0, 0);  // column right + 1
  img.Fill(4, 0, 1, 30, 0, 0, 0);   // column left - 1
  o = Measure(img, 5, 5, 15, 15);
  EXPECT_EQ(o.lum[2], 0.0f) << "area 100: the first depth (one column) is kept";
  EXPECT_EQ(o.uni[2], 100.0f);
  EXPECT_EQ(o.lum[0], 0.0f);
}

TEST(OuterBackground, DeeperBandKeptOnlyWhenMoreUniform) {
  // Left band: column left - 1 white, the next two black.
  Image img(40, 40);
  // Columns 7 and 8 turn black and 9 stays white. Depth 2 reads 9 and 8, an even split; depth 3
  // adds 7, giving two thirds black and a mean of 255 / 3 = 85, so the deeper band wins.
  img.Fill(7, 0, 2, 40, 0, 0, 0);
  Outer big = Measure(img, 10, 10, 30, 30);  // area 400: depths 2 (50 %) and 3 (2/3 black)
  EXPECT_FLOAT_EQ(big.lum[0], 85.0f);
  EXPECT_FLOAT_EQ(big.uni[0], 200.0f / 3.0f);
  Image small(40, 40);
  small.Fill(8, 0, 1, 40, 0, 0, 0);
  Outer tiny = Measure(small, 10, 10, 20, 20);  // area 100: depth 1 (white) kept over depth 2
  EXPECT_EQ(tiny.lum[0], 255.0f);
  EXPECT_EQ(tiny.uni[0], 100.0f);
}

TEST(OuterBackground, SideAgreement) {
  struct Case { int leftLevel; float agreement; } cases[] = {
      {200, 75.0f},   // all-sides 241.25: 200 lies 41 levels below
      {215, 100.0f},  // within 30 levels
      {255, 100.0f},
  };
  for (const Case& c : cases) {
    Image img(40, 40);
    // Only the left side changes. For 215 the all-sides level is (215 + 3 * 255) / 4 = 245,
    // exactly 30 away, which still agrees.
    img.Fill(0, 0, 10, 40, c.leftLevel, c.leftLevel, c.leftLevel);
    Outer o = Measure(img, 10, 10, 30, 30);
    EXPECT_EQ(o.agreement, c.agreement) << c.leftLevel;
  }
}

TEST(OuterBackground, RefusedDepthAndRectangleKeepTheInitialValues) {
  // Both images are black, so the 255 expected below cannot be a measured level. Uniformity 0
  // tells a refusal from a side without pixels, which reports 100.
  Image img8(30, 30, 8, 0);
  Image img24(30, 30, 24, 0);
  struct Case { Image* img; int left, top, right, bottom; int32_t status; } cases[] = {
      {&img8, 5, 5, 20, 20, 62},
      {&img24, 5, 5, 31, 20, 2},
      {&img24, -1, 5, 20, 20, 2},
  };
  for (const Case& c : cases) {
    Outer o = Measure(*c.img, c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(o.status, c.status);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(o.lum[i], 255.0f);
      EXPECT_EQ(o.uni[i], 0.0f);
    }
    EXPECT_EQ(o.agreement, 0.0f);
  }
}

// ---- in/out validation ----

void SetOuter(ColorDetectionMetrics& m, const float lum[4], const float uni[4], float all) {
  m.outerLeftLuminance = lum[0], m.outerTopLuminance = lum[1];
  m.outerRightLuminance = lum[2], m.outerBottomLuminance = lum[3];
  m.outerLeftUniformity = uni[0], m.outerTopUniformity = uni[1];
  m.outerRightUniformity = uni[2], m.outerBottomUniformity = uni[3];
  m.outerUniformity = all;
  m.outerLuminance = 100.0f;
}

TEST(OuterBackground, InOutValidation) {
  Image img(60, 60, 24, 160);  // the region's own margin is gray 160
  // A side matches when its outer level is near the given luminance and its uniformity is high
  // enough. In the fifth row the left side, 0 against 100, fails outside, but its inner margin of
  // 160 equals the inner all-sides level, so the result is true. In the sixth row the top margin
  // is compared with the given 100 instead and misses the tolerance of 50.
  struct Case {
    float lum[4], uni[4], all;
    int width;
    float luminance;
    bool expected;
    const char* why;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 95.5f, 30, 100, true, "uniform outside: the shortcut"},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 95.5f, 30, 150.5f, false, "shortcut, 50.5 away"},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 95.0f, 30, 100, false, "exactly 95: no shortcut, no match"},
      {{160, 0, 0, 0}, {90, 90, 90, 90}, 90, 30, 160, false,
       "one matching side: false although the margin would pass"},
      {{0, 100, 100, 100}, {90, 90, 90, 90}, 90, 30, 100, true,
       "left checked inside against the inner all-sides level"},
      {{100, 0, 100, 100}, {90, 90, 90, 90}, 90, 30, 100, false,
       "top checked inside against the given level: 60 away"},
      {{160, 160, 0, 0}, {90, 90, 85, 90}, 90, 21, 160, true, "21 wide: margin measured"},
      {{160, 160, 0, 0}, {90, 90, 85, 90}, 90, 20, 160, false, "20 wide"},
      {{160, 160, 160, 0}, {90, 90, 85, 90}, 90, 30, 160, true, "uniformity 85 does not match"},
  };
  for (const Case& c : cases) {
    ColorDetectionMetrics m;
    // Must come before SetOuter, which fills only the outer fields; the rest stay zero in each
    // case.
    std::memset(&m, 0, sizeof m);
    SetOuter(m, c.lum, c.uni, c.all);
    // Only the right edge varies, so the 20 and 21 wide rows differ in nothing but width. The last
    // two arguments are the given level and the tolerance.
    const bool got = ValidateInOutBackgroundLuminosity(&m, img.data.data(), img.width, img.height,
                                                        24, img.stride, 10, 10, 10 + c.width, 40,
                                                        c.luminance, 50.0f);
    EXPECT_EQ(got, c.expected) << c.why;
  }
}

}  // namespace
