// Fixed 3 x 3 filters: the worked values of each member, depths and regions, refused levels,
// and random images against cv2.filter2D with the same kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"

using tnfilters_test::Raw;

namespace {

enum class F { kBlur, kSmooth, kSoften, kSharpen, kEdgeEnhance };

// Gives the five filters one call shape so that tables and loops can drive them. Blur and Smooth
// take no level, so the argument is dropped for them. A value without its own case falls through
// to EdgeEnhance, so a new enumerator needs a case here.
int32_t Apply(F f, int level, Raw& r, int left, int top, int width, int height) {
  switch (f) {
    case F::kBlur:
      return TOVANICFILTERS_Blur(r.bits(), 0, 0, r.bpp, r.stride, left, top, width, height);
    case F::kSmooth:
      return TOVANICFILTERS_Smooth(r.bits(), 0, 0, r.bpp, r.stride, left, top, width, height);
    case F::kSoften:
      return TOVANICFILTERS_Soften(r.bits(), level, 0, 0, r.bpp, r.stride, left, top, width, height);
    case F::kSharpen:
      return TOVANICFILTERS_Sharpen(r.bits(), level, 0, 0, r.bpp, r.stride, left, top, width, height);
    default:
      return TOVANICFILTERS_EdgeEnhance(r.bits(), level, 0, 0, r.bpp, r.stride, left, top, width, height);
  }
}

// A black 7 x 7 8-bit image with one pixel of 255 in the middle.
Raw Dot() {
  // The stride of 9 leaves two padding bytes after each 7-pixel row, so code that took the width
  // for the stride would pick the wrong neighbours.
  Raw r(7, 7, 8, 9, 0);
  r.px(3, 3)[0] = 255;
  return r;
}

// 8-bit vertical step: columns 0..3 hold `a`, 4..7 hold `b`.
Raw Step(int a, int b) {
  Raw r(8, 5, 8, 8, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) r.px(x, y)[0] = static_cast<uint8_t>(x < 4 ? a : b);
  return r;
}

TEST(FixedFilters, WorkedValues) {
  const struct {
    F f;
    int level;
    bool dot;                           // the dot, else the 100 | 150 step
    int centre, edge, corner;           // dot: (3,3), (3,2), (2,2); step: left and right of it
    const char* why;
  } cases[] = {
      {F::kBlur, 0, true, 0, 31, 31, "blur: neighbours 255 / 8, the centre not used"},
      {F::kSmooth, 0, true, 51, 51, 0, "smooth: centre and edge neighbours 51"},
      {F::kSoften, 100, true, 51, 51, 0, "soften 100 is smooth"},
      {F::kSoften, 0, true, 245, 2, 0, "soften 0: 101 x 255 / 105 and 255 / 105"},
      {F::kSharpen, 0, false, 62, 187, 0, "sharpen 0 at a 100 | 150 step"},
      {F::kEdgeEnhance, 0, false, 0, 255, 0, "edge enhance 0 at the step: -50 and 300 clamped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Raw r = c.dot ? Dot() : Step(100, 150);
    ASSERT_EQ(Apply(c.f, c.level, r, 0, 0, r.width, r.height), 0);
    if (c.dot) {
      // For blur the centre must be 0 although its neighbours turn to 31: a pass that read back
      // its own output would see them and give more.
      EXPECT_EQ(r.px(3, 3)[0], c.centre);
      EXPECT_EQ(r.px(3, 2)[0], c.edge);
      EXPECT_EQ(r.px(4, 3)[0], c.edge);
      EXPECT_EQ(r.px(2, 2)[0], c.corner);
      EXPECT_EQ(r.px(4, 4)[0], c.corner);
      EXPECT_EQ(r.px(1, 1)[0], 0);
    } else {
      for (int y = 1; y < 4; ++y) {
        // Sharpen 0 weighs the centre 24 and each neighbour -2, over 8. Column 3 has five
        // neighbours of 100 and three of 150: (2400 - 1900) / 8 = 62.5, cut to 62. Column 4 has
        // them the other way round: (3600 - 2100) / 8 = 187.5, cut to 187.
        EXPECT_EQ(r.px(3, y)[0], c.centre);
        EXPECT_EQ(r.px(4, y)[0], c.edge);
        // Columns 2 and 5 have a flat neighbourhood. The weights add up to the divisor, so a flat
        // area keeps its value.
        EXPECT_EQ(r.px(2, y)[0], 100);
        EXPECT_EQ(r.px(5, y)[0], 150);
      }
    }
  }
  // Soften 100 and Smooth agree everywhere on a random picture.
  Raw a(9, 8, 24, 30, 0);
  tntest::Rng rng(3);
  for (auto& b : a.data) b = static_cast<uint8_t>(rng.below(256));
  // The copy has to come before both calls, because the filters work in place.
  Raw b = a;
  ASSERT_EQ(Apply(F::kSoften, 100, a, 1, 1, 7, 6), 0);
  ASSERT_EQ(Apply(F::kSmooth, 0, b, 1, 1, 7, 6), 0);
  EXPECT_EQ(a.data, b.data);
}

TEST(FixedFilters, DepthsRegionsAndLevels) {
  // 48 bpp: results clamp at 65535 (edge enhance at a 16-bit step).
  Raw w(6, 3, 48, 36, 0);
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 3; ++y)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = x < 3 ? 20000 : 50000;
        std::memcpy(w.px(x, y) + 2 * c, &v, 2);
      }
  // With three rows only row 1 has a full neighbourhood, so the checks read there.
  ASSERT_EQ(Apply(F::kEdgeEnhance, 0, w, 0, 0, 6, 3), 0);
  uint16_t right, left;
  std::memcpy(&right, w.px(3, 1), 2);
  std::memcpy(&left, w.px(2, 1), 2);
  EXPECT_EQ(right, 65535);  // 9 x 50000 - 3 x 20000 - 5 x 50000
  // 9 x 20000 - 5 x 20000 - 3 x 50000 is -70000, which clamps to 0.
  EXPECT_EQ(left, 0);
  // 32 bpp: only Blur changes alpha.
  for (F f : {F::kBlur, F::kSmooth, F::kSoften, F::kSharpen, F::kEdgeEnhance}) {
    Raw r(5, 5, 32, 20, 0);
    tntest::Rng rng(9);
    for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(256));
    Raw before = r;
    // Level 3 is valid for each filter that takes one: the divisors are 102 for Soften, 11 for
    // Sharpen and 4 for EdgeEnhance.
    ASSERT_EQ(Apply(f, 3, r, 0, 0, 5, 5), 0);
    bool alphaChanged = false, colourChanged = false;
    for (int y = 1; y < 4; ++y)
      for (int x = 1; x < 4; ++x) {
        alphaChanged |= r.px(x, y)[3] != before.px(x, y)[3];
        colourChanged |= std::memcmp(r.px(x, y), before.px(x, y), 3) != 0;
      }
    // The equality tests both directions: Blur must alter at least one alpha byte, and the other
    // four must alter none.
    EXPECT_EQ(alphaChanged, f == F::kBlur);
    EXPECT_TRUE(colourChanged);
  }
  // A 3 x 3 region changes only its centre; narrower regions and 1 bpp do not change.
  for (F f : {F::kBlur, F::kSmooth, F::kSoften, F::kSharpen, F::kEdgeEnhance}) {
    Raw r(8, 6, 24, 25, 0);
    tntest::Rng rng(11);
    for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(256));
    Raw before = r;
    // Two columns, then two rows: neither region holds a full 3 x 3 neighbourhood. That counts as
    // success with nothing done, not as an error.
    ASSERT_EQ(Apply(f, 2, r, 2, 1, 2, 5), 0);
    ASSERT_EQ(Apply(f, 2, r, 1, 2, 6, 2), 0);
    EXPECT_EQ(r.data, before.data);
    ASSERT_EQ(Apply(f, 2, r, 3, 2, 3, 3), 0);
    // Putting the old centre pixel back lets one comparison of the whole buffer prove that no
    // other byte moved, padding included.
    std::memcpy(r.px(4, 3), before.px(4, 3), 3);
    EXPECT_EQ(r.data, before.data);
    Raw bits(30, 5, 1, 4, 0x5A);
    const Raw bitsBefore = bits;
    EXPECT_EQ(Apply(f, 2, bits, 0, 0, 30, 5), 0);
    EXPECT_EQ(bits.data, bitsBefore.data);
    Raw deep(4, 4, 16, 8, 1);
    // Unlike 1 bpp, which returns 0 and does nothing, 16 bpp is refused with 2.
    EXPECT_EQ(Apply(f, 2, deep, 0, 0, 4, 4), 2);
  }
  // Levels without a positive divisor are refused; the last good ones work.
  const struct {
    // The divisors are 105 - level, 8 + level and 1 + level, so each bad level gives exactly 0 and
    // each good one gives 1.
    F f;
    int bad, good;
  } levels[] = {{F::kSoften, 105, 104}, {F::kSharpen, -8, -7}, {F::kEdgeEnhance, -1, 0}};
  for (const auto& l : levels) {
    Raw r = Dot();
    const Raw before = r;
    EXPECT_EQ(Apply(l.f, l.bad, r, 0, 0, 7, 7), 2);
    // Goes 1000 further in the direction away from the good level, for example 1105 for Soften and
    // -1008 for Sharpen, where the divisor is negative.
    EXPECT_EQ(Apply(l.f, l.bad + (l.bad > l.good ? 1000 : -1000), r, 0, 0, 7, 7), 2);
    EXPECT_EQ(r.data, before.data);
    EXPECT_EQ(Apply(l.f, l.good, r, 0, 0, 7, 7), 0);
  }
  Raw r = Dot();
  const Raw before = r;
  // The region asks for 2^40 pixels of 4 bytes while the buffer holds 63 bytes, so the call has to
  // give up with 3 before it touches any pixel.
  EXPECT_EQ(TOVANICFILTERS_Blur(r.bits(), 0, 0, 32, 9, 0, 0, 1 << 20, 1 << 20), 3);
  EXPECT_EQ(TOVANICFILTERS_Sharpen(nullptr, 0, 0, 0, 8, 9, 0, 0, 7, 7), 2);
  EXPECT_EQ(r.data, before.data);
}

// Interior pixels against cv2.filter2D with the same kernel divided by the divisor: equal up
// to truncation against OpenCV's rounding.
TEST(FixedFilters, InteriorMatchesOpenCv) {
  const int w = 53, h = 41;
  Raw image(w, h, 24, w * 3 + 1, 0);
  tntest::Rng rng(17);
  for (auto& b : image.data) b = static_cast<uint8_t>(rng.below(256));
  const struct {
    F f;
    int level;
    const char* kernel;  // numpy expression
  } cases[] = {
      {F::kBlur, 0, "np.array([[1,1,1],[1,0,1],[1,1,1]]) / 8"},
      {F::kSmooth, 0, "np.array([[0,1,0],[1,1,1],[0,1,0]]) / 5"},
      {F::kSoften, 40, "np.array([[0,1,0],[1,61,1],[0,1,0]]) / 65"},
      {F::kSharpen, 4, "np.array([[-2,-2,-2],[-2,28,-2],[-2,-2,-2]]) / 12"},
      {F::kEdgeEnhance, 6, "np.array([[-1,-1,-1],[-1,15,-1],[-1,-1,-1]]) / 7"},
  };
  const std::string base = tntest::TempPath("fixed3x3");
  // The script reshapes the file to h x w x 3, so the padding byte that ends each row here must
  // not be in it.
  tntest::WriteFile(base + ".in", dropout_test::Packed(image));
  std::string script = "import numpy as np, cv2\ncv2.setNumThreads(1)\n";
  script += "img = np.fromfile('" + base + ".in', np.uint8).reshape(" + std::to_string(h) + ", " +
            std::to_string(w) + ", 3)\n";
  // Each case writes its own output, numbered by its index, so a single Python run serves the
  // whole table.
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "cv2.filter2D(img, -1, (" + std::string(cases[i].kernel) +
              ").astype(np.float64)).tofile('" + base + "." + std::to_string(i) + "')\n";
  ASSERT_TRUE(dropout_test::RunPython("fixed3x3", script));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].kernel);
    Raw r = image;
    ASSERT_EQ(Apply(cases[i].f, cases[i].level, r, 0, 0, w, h), 0);
    const std::vector<uint8_t> cv = tntest::ReadFile(base + "." + std::to_string(i));
    ASSERT_EQ(cv.size(), static_cast<size_t>(w) * h * 3);
    int worst = 0;
    // The outermost pixels are left out: the filters do not change them, while OpenCV makes up
    // neighbours beyond the border and filters them too.
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(r.px(x, y)[c] - cv[(static_cast<size_t>(y) * w + x) * 3 + c]));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
