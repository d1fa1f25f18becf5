// Background subtraction: the export against a literal evaluation of the rolling ball (every
// window position in turn, the blur done by the Gaussian export on a 24-bit copy), the ball
// parameters, routing of depths and regions, the outer ring, and small and odd sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/BackgroundSubtraction.h"
#include "page_fixtures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// The background of a packed 24-bit image by the written steps, one window position at a
// time (only the taking-part pixels of a window are visited, which changes nothing).
std::vector<int> LiteralBackground(Raw& img, int radius) {
  const int w = img.width, h = img.height;
  // Grey: three equal bytes per pixel, blurred as a 24-bit image, first byte.
  Raw work(w, h, 24, w * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = img.px(x, y);
      std::memset(work.px(x, y), std::max({p[0], p[1], p[2]}), 3);
    }
  EXPECT_EQ(TOVANICFILTERS_Gaussian(work.bits(), 3, w, h, 24, work.stride, 0, 0, w, h), 0);
  const int f = radius <= 10 ? 1 : radius <= 30 ? 2 : radius <= 100 ? 4 : 8;
  const int t = radius <= 30 ? 24 : radius <= 100 ? 32 : 40;
  long long X = radius / f;
  if (X < 2) X = 1;
  const long long A = t * X / 100, e = std::max(X - A, 1LL), W = 2 * e;
  auto patch = [&](long long i, long long j) {
    const long long a = X * X - (j - e) * (j - e) - (i - e) * (i - e);
    return a >= 0 ? static_cast<long long>(std::floor(std::sqrt(static_cast<double>(a)) + 0.5)) : 0LL;
  };
  const int sw = w / f, sh = h / f;
  std::vector<int> s(static_cast<size_t>(sw) * sh, 255);
  for (int i = 0; i < sh; ++i)
    for (int j = 0; j < sw; ++j)
      for (int y = i * f; y < i * f + f; ++y)
        for (int x = j * f; x < j * f + f; ++x) s[i * sw + j] = std::min<int>(s[i * sw + j], work.px(x, y)[0]);
  std::vector<int> bg(static_cast<size_t>(w) * h, 0);
  auto B = [&](long long x, long long y) -> int& { return bg[static_cast<size_t>(y * w + x)]; };
  long long z = 0;
  for (long long yp = 1; yp <= sh + W - 2; ++yp)
    for (long long xp = 1; xp <= sw + W - 2; ++xp) {
      long long zmin = 255;
      for (long long r = std::max(1LL, yp - W); r <= std::min<long long>(sh - 2, yp); ++r)
        for (long long c = std::max(1LL, xp - W); c <= std::min<long long>(sw - 2, xp); ++c)
          zmin = std::min(zmin, s[r * sw + c] - (patch(r - yp + W, c - xp + W) + z));
      z += zmin;
      const long long from = zmin < 0 ? e : 0;
      for (long long r = std::max(1LL, yp - W); r <= std::min<long long>(sh - 2, yp); ++r)
        for (long long c = std::max(1LL, xp - W); c <= std::min<long long>(sw - 2, xp); ++c) {
          if (c - xp + W < from) continue;
          const long long v = patch(r - yp + W, c - xp + W) + z;
          if (v > B(c * f, r * f)) B(c * f, r * f) = static_cast<int>(v);
        }
    }
  if (f >= 2 && sw >= 2 && sh >= 3)
    for (int r = 1; r <= sh - 2; ++r)
      for (int c = 1; c <= sw - 1; ++c) {
        for (int m = 1; m < f; ++m) B((c - 1) * f + m, r * f) = B((c - 1) * f, r * f) + (B(c * f, r * f) - B((c - 1) * f, r * f)) * m / f;
        for (int x = (c - 1) * f + 1; x <= c * f; ++x)
          for (int m = 1; m < f; ++m) B(x, (r - 1) * f + m) = B(x, (r - 1) * f) + (B(x, r * f) - B(x, (r - 1) * f)) * m / f;
      }
  if (sh >= 3 && sw >= 3) {  // no rolled area, no bands
    const int r0 = (sh - 2) * f, c0 = (sw - 2) * f;
    auto clip = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 255)); };
    for (int x = f; x <= (sw - 1) * f - 1; ++x) {
      const long long a = B(x, f), b = B(x, f + 1);
      for (int k = 1; k <= f; ++k) B(x, f - k) = clip(a + k * (a - b));
      const long long c = B(x, r0), d = B(x, r0 - 1);
      for (int k = 1; k <= h - 1 - r0; ++k) B(x, r0 + k) = clip(c + k * (c - d));
    }
    for (int y = 0; y < h; ++y) {
      const long long c = B(f, y), d = B(f + 1, y);
      for (int k = 1; k <= f; ++k) B(f - k, y) = clip(c + k * (c - d));
      const long long p = B(c0 - 1, y), q = B(c0 - 2 >= 0 ? c0 - 2 : f, y);  // 3 pixels wide at f = 1
      for (int k = 1; k <= w - c0; ++k) B(c0 - 1 + k, y) = clip(p + k * (p - q));
    }
  }
  return bg;
}

Raw LiteralResult(Raw img, int radius, int mode) {
  const auto bg = LiteralBackground(img, radius);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = img.px(x, y)[c];
        const int b = bg[static_cast<size_t>(y) * img.width + x];
        v = static_cast<uint8_t>(mode == 0 ? std::max(0, v - b) : std::min(255, v + b));
      }
  return img;
}

// Pages with uneven light (PIL and numpy, made once): 0..2 dark text and a box on paper that
// darkens towards the corners (72 x 57, 96 x 80, 64 x 48); 3 light letters and spots on a
// dark vignetted ground (240 x 180), the ground the rolling ball is made for.
Raw& Page(int n) {
  static std::vector<Raw> pages = tnfilters_test::PyPages(
      "def vignette(w, h, seed, light):\n"
      "    img = Image.new('L', (w, h), 0 if light else 255)\n"
      "    d = ImageDraw.Draw(img)\n"
      "    for y in range(4, h - 10, 13 if not light else 37):\n"
      "        d.text((3 + y % 7, y), 'background %d' % y, fill=220 if light else 20)\n"
      "    if not light:\n"
      "        d.rectangle([w // 2, h // 3, w // 2 + 9, h // 3 + 30], fill=60)\n"
      "    a = np.asarray(img, dtype=np.float64)\n"
      "    yy, xx = np.mgrid[0:h, 0:w]\n"
      "    r = np.hypot((xx - w / 2) / w, (yy - h / 2) / h)\n"
      "    ground = (1.0 - 0.55 * r) * (255 if not light else 150)\n"
      "    a = np.maximum(a, ground) if light else a * (1.0 - 0.55 * r)\n"
      "    a = a + np.random.RandomState(seed).normal(0, 3, a.shape)\n"
      "    g = np.clip(a, 0, 255).astype(np.uint8)\n"
      "    return Image.fromarray(np.stack([g, np.clip(g.astype(int) + 9, 0, 255).astype(np.uint8), g], axis=2), 'RGB')\n"
      "imgs = [vignette(72, 57, 1, False), vignette(96, 80, 4, False), vignette(64, 48, 6, False),\n"
      "        vignette(240, 180, 5, True)]\n",
      3, 0xEE);
  static Raw none;
  return n < static_cast<int>(pages.size()) ? pages[n] : none;
}

TEST(SubtractBGK, BallParameters) {
  struct Case { int radius, f, t; long long x, a, e; } cases[] = {
      {-7, 1, 24, 1, 0, 1},   {1, 1, 24, 1, 0, 1},    {10, 1, 24, 10, 2, 8},  {11, 2, 24, 5, 1, 4},
      {30, 2, 24, 15, 3, 12}, {31, 4, 32, 7, 2, 5},   {100, 4, 32, 25, 8, 17}, {101, 8, 40, 12, 4, 8},
      {200, 8, 40, 25, 10, 15}, {2048, 8, 40, 256, 102, 154},
  };
  for (const auto& c : cases) {
    const auto b = tn::filters::BallFor(c.radius);
    EXPECT_EQ(b.factor, c.f) << c.radius;
    EXPECT_EQ(b.trimPercent, c.t) << c.radius;
    EXPECT_EQ(b.radius, c.x) << c.radius;
    EXPECT_EQ(b.trim, c.a) << c.radius;
    EXPECT_EQ(b.halfWidth, c.e) << c.radius;
  }
  EXPECT_EQ(tn::filters::MaxThree(3, 200, 7), 200);
  EXPECT_EQ(tn::filters::MinThree(3, 200, 7), 3);
  // Block minima; a factor below 1 fills with 255.
  const unsigned char src[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 50, 60};  // 4 x 3
  unsigned char out[2] = {};
  unsigned char* rows[1] = {out};
  tn::filters::ShrinkImage(src, rows, 2, 2, 1, 4);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 2);
  tn::filters::ShrinkImage(src, rows, 0, 2, 1, 4);
  EXPECT_EQ(out[0], 255);
}

TEST(SubtractBGK, EqualsTheLiteralRollingBall) {
  Raw page = Page(0);
  ASSERT_EQ(page.bpp, 24);
  // Radii on both sides of every shrink step, a ball whose heights pass 255, both modes.
  struct Case { int radius, mode; } cases[] = {{1, 0}, {10, 0}, {11, 1}, {30, 0}, {31, 0}, {100, 1}, {101, 0}, {3000, 0}};
  for (const auto& c : cases) {
    Raw got = page;
    ASSERT_EQ(TOVANICFILTERS_SubtractBGK(got.bits(), c.radius, c.mode, got.width, got.height, 24, got.stride, 0, 0,
                                         got.width, got.height), 0);
    const Raw want = LiteralResult(page, c.radius, c.mode);
    EXPECT_EQ(got.data, want.data) << "radius " << c.radius << " mode " << c.mode;
  }
}

TEST(SubtractBGK, SmallAndOddSizes) {
  // Every size from 1 x 1 to (f + 2) x (f + 2) for each shrink factor: fewer than three
  // shrunken rows or columns leave nothing rolled and no band to extrapolate.
  tntest::Rng rng(11);
  for (int radius : {5, 20, 50, 200}) {
    const int f = tn::filters::BallFor(radius).factor;
    for (int h = 1; h <= f + 2; ++h)
      for (int w = 1; w <= f + 2; ++w) {
        Raw img(w, h, 24, w * 3 + 1);
        for (auto& b : img.data) b = static_cast<uint8_t>(100 + rng.below(150));
        Raw got = img;
        ASSERT_EQ(TOVANICFILTERS_SubtractBGK(got.bits(), radius, 0, w, h, 24, got.stride, 0, 0, w, h), 0) << w << "x" << h;
        const Raw want = LiteralResult(img, radius, 0);
        ASSERT_EQ(got.data, want.data) << w << "x" << h << " radius " << radius;
      }
  }
  // Three columns at factor 1 (the right band's second source would lie left of the image),
  // and a few other narrow pages.
  for (auto [w, h] : {std::pair{3, 9}, std::pair{4, 9}, std::pair{9, 3}, std::pair{17, 16}, std::pair{24, 25}}) {
    Raw img(w, h, 24, -(w * 3));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) img.px(x, y)[c] = static_cast<uint8_t>(60 + 7 * x + 5 * y + rng.below(40));
    for (int radius : {4, 12, 40}) {
      Raw got = img;
      ASSERT_EQ(TOVANICFILTERS_SubtractBGK(got.bits(), radius, 1, w, h, 24, got.stride, 0, 0, w, h), 0);
      EXPECT_EQ(got.data, LiteralResult(img, radius, 1).data) << w << "x" << h << " radius " << radius;
    }
  }
}

TEST(SubtractBGK, DarkPixelsOnTheOuterRingDoNotHoldTheBallDown) {
  // Factor 8: the shrunken outer ring is the outer 8 pixels of the page; a black line along
  // the top and left edges (blurred 3 pixels inwards) changes no inner shrunken pixel.
  Raw page = Page(1);
  ASSERT_EQ(page.width, 96);
  Raw ringed = page;
  for (int x = 0; x < 96; ++x) std::memset(ringed.px(x, 0), 0, 3), std::memset(ringed.px(x, 1), 0, 3);
  for (int y = 0; y < 80; ++y) std::memset(ringed.px(0, y), 0, 3);
  Raw a = page, b = ringed;
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(a.bits(), 150, 1, 96, 80, 24, a.stride, 0, 0, 96, 80), 0);
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(b.bits(), 150, 1, 96, 80, 24, b.stride, 0, 0, 96, 80), 0);
  for (int y = 2; y < 80; ++y)
    for (int x = 1; x < 96; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(a.px(x, y)[c], b.px(x, y)[c]) << x << "," << y;
}

TEST(SubtractBGK, FlattensAVignettedPage) {
  Raw page = Page(3);
  ASSERT_EQ(page.width, 240);
  Raw out = page;
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(out.bits(), 40, 0, 240, 180, 24, out.stride, 0, 0, 240, 180), 0);
  // Ground pixels (below 160 before; the letters are brighter): their spread before and
  // after.
  std::vector<int> before, after;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x)
      if (page.px(x, y)[0] < 160) before.push_back(page.px(x, y)[0]), after.push_back(out.px(x, y)[0]);
  auto spread = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 95 / 100] - v[v.size() * 5 / 100];
  };
  EXPECT_GT(spread(before), 40);
  EXPECT_LT(spread(after), spread(before) / 3) << "most of the lighting gradient is gone";
  // The letters keep standing out; dark ink on a page stays at 0 rather than wrapping.
  long long letters = 0, raised = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x)
      if (page.px(x, y)[0] >= 210) ++letters, raised += out.px(x, y)[0] >= 40;
  EXPECT_GT(letters, 100);
  EXPECT_GT(raised * 10, letters * 9);
  Raw& dark = Page(0);
  Raw darkOut = dark;
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(darkOut.bits(), 40, 0, 72, 57, 24, darkOut.stride, 0, 0, 72, 57), 0);
  for (int y = 0; y < 57; ++y)
    for (int x = 0; x < 72; ++x)
      if (dark.px(x, y)[0] < 25) EXPECT_LT(darkOut.px(x, y)[0], 25);
  Raw white(50, 40, 24, 150, 255);
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(white.bits(), 20, 7, 50, 40, 24, 150, 0, 0, 50, 40), 0);
  for (uint8_t v : white.data) ASSERT_EQ(v, 255);
}

TEST(SubtractBGK, DepthsAndRegions) {
  Raw page = Page(2);
  ASSERT_EQ(page.width, 64);
  const Raw whole24 = LiteralResult(page, 25, 0);
  // 8 bits: the grey page as grey RGB, written back as the blue byte.
  Raw grey(64, 48, 8, 67);
  Raw grey24(64, 48, 24, 64 * 3);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) grey.row(y)[x] = page.px(x, y)[1], std::memset(grey24.px(x, y), page.px(x, y)[1], 3);
  const Raw grey24Result = LiteralResult(grey24, 25, 0);
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(grey.bits(), 25, 0, 64, 48, 8, grey.stride, 0, 0, 64, 48), 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(grey.row(y)[x], const_cast<Raw&>(grey24Result).px(x, y)[0]);
  // 32 bits: colour bytes as at 24 bits, alpha kept.
  Raw rgba(64, 48, 32, -64 * 4);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) std::memcpy(rgba.px(x, y), page.px(x, y), 3), rgba.px(x, y)[3] = static_cast<uint8_t>(x * 3 + y);
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(rgba.bits(), 25, 0, 64, 48, 32, rgba.stride, 0, 0, 64, 48), 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(0, std::memcmp(rgba.px(x, y), const_cast<Raw&>(whole24).px(x, y), 3));
      ASSERT_EQ(rgba.px(x, y)[3], static_cast<uint8_t>(x * 3 + y));
    }
  // A part of a 24-bit image: processed as a whole image of its own, the rest untouched.
  Raw big(90, 70, 24, 90 * 3 + 2, 0x77);
  for (int y = 0; y < 48; ++y) std::memcpy(big.px(13, 9 + y), page.row(y), 64 * 3);
  const Raw bigBefore = big;
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(big.bits(), 25, 0, 90, 70, 24, big.stride, 13, 9, 64, 48), 0);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) {
      const bool inside = x >= 13 && x < 77 && y >= 9 && y < 57;
      const uint8_t* want = inside ? const_cast<Raw&>(whole24).px(x - 13, y - 9) : const_cast<Raw&>(bigBefore).px(x, y);
      ASSERT_EQ(0, std::memcmp(big.px(x, y), want, 3)) << x << "," << y;
    }
  // A whole 1-bit page goes through the packed copy: 0 and 255 grey, white where the blue
  // byte of the result is at least 128. Bits past the width stay as they were.
  Raw bits(61, 40, 1, 9, 0xFF);
  Raw bits24(61, 40, 24, 61 * 3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 61; ++x) {
      const bool white = (x / 5 + y / 4) % 3 != 0;
      bits.setBit(x, y, white);
      std::memset(bits24.px(x, y), white ? 255 : 0, 3);
    }
  const Raw bits24Result = LiteralResult(bits24, 8, 1);
  ASSERT_EQ(TOVANICFILTERS_SubtractBGK(bits.bits(), 8, 1, 61, 40, 1, bits.stride, 0, 0, 61, 40), 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 61; ++x) ASSERT_EQ(bits.white(x, y), const_cast<Raw&>(bits24Result).px(x, y)[0] >= 128);
    for (int x = 61; x < 72; ++x) ASSERT_TRUE(bits.white(x, y)) << "padding";
  }
  // Depths it does not take, and bad arguments: the page unchanged.
  struct Bad { int bpp, left, w; int32_t status; } bad[] = {
      {48, 0, 64, 2}, {64, 0, 64, 2}, {16, 0, 64, 2}, {48, 2, 30, 3}, {16, 2, 30, 3},
  };
  for (const auto& c : bad) {
    Raw img(64, 48, 64, 64 * 8);
    for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<uint8_t>(i * 7);
    const Raw before = img;
    EXPECT_EQ(TOVANICFILTERS_SubtractBGK(img.bits(), 25, 0, 64, 48, c.bpp, img.stride, c.left, 0, c.w, 48), c.status) << c.bpp;
    EXPECT_EQ(img.data, before.data);
  }
  EXPECT_EQ(TOVANICFILTERS_SubtractBGK(nullptr, 25, 0, 64, 48, 24, 192, 0, 0, 64, 48), 2);
  Raw keep = page;
  EXPECT_EQ(TOVANICFILTERS_SubtractBGK(keep.bits(), 25, 0, 64, 48, 24, keep.stride, 0, 0, 0, 48), 0);
  EXPECT_EQ(keep.data, page.data);
}

}  // namespace
