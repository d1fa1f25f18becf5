// Grey and colour medians, maxima and minima, checked against OpenCV (python3-opencv, one
// thread) on whole images and against small hand-made regions for the region rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// A noisy picture with strokes, so that medians and extremes have something to do.
Raw Noisy(int w, int h, int bpp, int strideExtra, uint64_t seed) {
  const int p = bpp / 8;
  Raw r(w, h, bpp, w * p + strideExtra, 0xEE);
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < p; ++c) {
        int v = ((x / 5 + y / 7) % 3 == 0) ? 40 : 200;
        v += static_cast<int>(rng.below(60)) - 30;
        if (rng.below(20) == 0) v = rng.below(2) ? 0 : 255;
        r.px(x, y)[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
  return r;
}

// Runs OpenCV on the packed pixels of `r` (h x w x channels) with one expression per
// output, e.g. "cv2.medianBlur(img, 5)"; returns the packed results.
std::vector<std::vector<uint8_t>> OpenCv(Raw& r, const std::vector<std::string>& expressions) {
  const int p = r.bpp / 8;
  std::vector<uint8_t> packed;
  for (int y = 0; y < r.height; ++y) packed.insert(packed.end(), r.row(y), r.row(y) + r.width * p);
  static int serial = 0;
  const std::string base = tntest::TempPath("cv" + std::to_string(serial++));
  tntest::WriteFile(base + ".in", packed);
  std::string script = "import sys, numpy as np, cv2\ncv2.setNumThreads(1)\n";
  script += "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(r.height) +
            ", " + std::to_string(r.width) + (p > 1 ? ", " + std::to_string(p) : "") + ")\n";
  script += "def k(s):\n    return np.ones((s, s), np.uint8)\n";
  for (size_t i = 0; i < expressions.size(); ++i)
    script += "np.ascontiguousarray(" + expressions[i] + ").tofile(sys.argv[1] + '." +
              std::to_string(i) + "')\n";
  tntest::WriteFile(base + ".py", script);
  std::vector<std::vector<uint8_t>> out;
  if (tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".in") != 0) return out;
  for (size_t i = 0; i < expressions.size(); ++i)
    out.push_back(tntest::ReadFile(base + ".in." + std::to_string(i)));
  return out;
}

std::vector<uint8_t> Packed(Raw& r) {
  const int p = r.bpp / 8;
  std::vector<uint8_t> packed;
  for (int y = 0; y < r.height; ++y) packed.insert(packed.end(), r.row(y), r.row(y) + r.width * p);
  return packed;
}

TEST(RankFilters, WholeImagesEqualOpenCv) {
  for (int bpp : {8, 24}) {
    const int w = 61, h = 47, p = bpp / 8;
    Raw src = Noisy(w, h, bpp, 3, bpp);
    std::vector<std::string> expr;
    for (int r : {1, 2, 3, 7}) expr.push_back("cv2.medianBlur(img, " + std::to_string(2 * r + 1) + ")");
    const int sizes[] = {1, 2, 3, 4, 5, 8, 15};
    for (int s : sizes) {
      const std::string anchor = "(" + std::to_string((s - 1) / 2) + ", " + std::to_string((s - 1) / 2) + ")";
      expr.push_back("cv2.dilate(img, k(" + std::to_string(s) + "), anchor=" + anchor + ", borderType=cv2.BORDER_REPLICATE)");
      expr.push_back("cv2.erode(img, k(" + std::to_string(s) + "), anchor=" + anchor + ", borderType=cv2.BORDER_REPLICATE)");
    }
    expr.push_back("cv2.medianBlur(img, 3)");
    expr.push_back("cv2.dilate(img, k(3))");
    expr.push_back("cv2.erode(img, k(3))");
    const auto cv = OpenCv(src, expr);
    ASSERT_EQ(cv.size(), expr.size()) << "python3-opencv did not run";
    size_t i = 0;
    for (int r : {1, 2, 3, 7}) {
      Raw m = src;
      ASSERT_EQ(TOVANICFILTERS_Median(m.bits(), r, w, h, bpp, m.stride, 0, 0, w, h), 0);
      EXPECT_EQ(Packed(m), cv[i++]) << "median radius " << r << " at " << bpp;
    }
    for (int s : sizes) {
      Raw mx = src, mn = src;
      ASSERT_EQ(TOVANICFILTERS_Maximum(mx.bits(), s, w, h, bpp, mx.stride, 0, 0, w, h), 0);
      ASSERT_EQ(TOVANICFILTERS_Minimum(mn.bits(), s, w, h, bpp, mn.stride, 0, 0, w, h), 0);
      EXPECT_EQ(Packed(mx), cv[i++]) << "maximum " << s << " at " << bpp;
      EXPECT_EQ(Packed(mn), cv[i++]) << "minimum " << s << " at " << bpp;
    }
    // The 3 x 3 filters equal OpenCV inside the outer ring and keep the ring.
    using Fn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    const Fn fns[] = {TOVANICFILTERS_Despeckle, TOVANICFILTERS_Dilate, TOVANICFILTERS_Erode};
    for (Fn fn : fns) {
      Raw d = src;
      ASSERT_EQ(fn(d.bits(), w, h, bpp, d.stride, 0, 0, w, h), 0);
      const auto& expected = cv[i++];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < p; ++c) {
            const bool ring = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const uint8_t want = ring ? src.px(x, y)[c] : expected[(static_cast<size_t>(y) * w + x) * p + c];
            ASSERT_EQ(d.px(x, y)[c], want) << "3x3 filter " << i << " at " << x << "," << y;
          }
    }
  }
}

// A 5 x 5 median written out: the 13th of the 25 values.
TEST(RankFilters, DespeckleMoreIsTheFiveByFiveMedianInside) {
  Raw src = Noisy(23, 17, 24, 1, 9), d = src;
  ASSERT_EQ(TOVANICFILTERS_DespeckleMore(d.bits(), 23, 17, 24, d.stride, 0, 0, 23, 17), 0);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t want = src.px(x, y)[c];
        if (x >= 2 && y >= 2 && x < 21 && y < 15) {
          std::vector<uint8_t> v;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) v.push_back(src.px(x + dx, y + dy)[c]);
          std::nth_element(v.begin(), v.begin() + 12, v.end());
          want = v[12];
        }
        ASSERT_EQ(d.px(x, y)[c], want) << x << "," << y;
      }
}

TEST(RankFilters, RegionRulesAndAlpha) {
  // 8-bit image 8 x 6, region columns 2..5, rows 2..4: dark region, light row above and
  // light column left of it. Maximum 3 reads the column left of the region but repeats the
  // region's top row instead of reading the row above.
  Raw r(8, 6, 8, 9, 0);
  for (int x = 0; x < 8; ++x) r.px(x, 1)[0] = 250;
  for (int y = 0; y < 6; ++y) r.px(1, y)[0] = 200;
  ASSERT_EQ(TOVANICFILTERS_Maximum(r.bits(), 3, 8, 6, 8, 9, 2, 2, 4, 3), 0);
  for (int y = 2; y <= 4; ++y) {
    EXPECT_EQ(r.px(2, y)[0], 200) << "the column left of the region is read";
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(r.px(x, y)[0], 0) << "the row above the region is not read";
  }
  // Median with radius 1 on a single row: the middle of each pixel and its two neighbours.
  Raw row(7, 1, 8, 7, 0);
  const uint8_t values[7] = {9, 1, 5, 7, 3, 8, 2};
  for (int x = 0; x < 7; ++x) row.px(x, 0)[0] = values[x];
  ASSERT_EQ(TOVANICFILTERS_Median(row.bits(), 1, 7, 1, 8, 7, 0, 0, 7, 1), 0);
  const uint8_t expected[7] = {9, 5, 5, 5, 7, 3, 2};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(row.px(x, 0)[0], expected[x]) << x;
  // 32 bpp: the 3 x 3 family keeps alpha, the window family filters it.
  Raw a = Noisy(9, 7, 32, 0, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) a.px(x, y)[3] = static_cast<uint8_t>(x * 20 + y);
  for (auto fn : {TOVANICFILTERS_Despeckle, TOVANICFILTERS_Dilate, TOVANICFILTERS_Erode}) {
    Raw d = a;
    ASSERT_EQ(fn(d.bits(), 9, 7, 32, d.stride, 0, 0, 9, 7), 0);
    EXPECT_NE(d.data, a.data);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(d.px(x, y)[3], a.px(x, y)[3]);
  }
  Raw m = a, mx = a;
  ASSERT_EQ(TOVANICFILTERS_Median(m.bits(), 1, 9, 7, 32, m.stride, 0, 0, 9, 7), 0);
  ASSERT_EQ(TOVANICFILTERS_Maximum(mx.bits(), 3, 9, 7, 32, mx.stride, 0, 0, 9, 7), 0);
  EXPECT_EQ(m.px(4, 3)[3], a.px(4, 3)[3]) << "median of an alpha ramp";
  EXPECT_EQ(mx.px(4, 3)[3], a.px(5, 4)[3]) << "maximum of an alpha ramp";
}

TEST(RankFilters, DepthsArgumentsAndEmptyRegions) {
  Raw r = Noisy(12, 9, 8, 2, 4);
  Raw r16(12, 9, 16, 26, 0x33);
  const auto before = r.data, before16 = r16.data;
  using Fn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  using WFn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  for (Fn fn : {TOVANICFILTERS_Despeckle, TOVANICFILTERS_DespeckleMore, TOVANICFILTERS_Dilate, TOVANICFILTERS_Erode}) {
    EXPECT_EQ(fn(r16.bits(), 12, 9, 16, 26, 0, 0, 12, 9), 2);
    EXPECT_EQ(fn(r.bits(), 12, 9, 12, 14, 0, 0, 12, 9), 2);
    EXPECT_EQ(fn(r.bits(), 12, 9, 1, 14, 0, 0, 12, 9), 0);
    EXPECT_EQ(fn(r.bits(), 12, 9, 8, 14, 0, 0, 2, 9), 0);  // 2 pixels wide: nothing to do
    EXPECT_EQ(fn(r.bits(), 12, 9, 8, 14, 0, 0, 0, 9), 0);
  }
  // Depths 48 and 64 are left alone by the 3 x 3 family.
  Raw deep = Noisy(6, 5, 48, 0, 5);
  const auto deepBefore = deep.data;
  EXPECT_EQ(TOVANICFILTERS_Despeckle(deep.bits(), 6, 5, 48, deep.stride, 0, 0, 6, 5), 0);
  EXPECT_EQ(deep.data, deepBefore);
  for (WFn fn : {TOVANICFILTERS_Median, TOVANICFILTERS_Maximum, TOVANICFILTERS_Minimum}) {
    EXPECT_EQ(fn(r16.bits(), 3, 12, 9, 16, 26, 0, 0, 12, 9), 2);
    EXPECT_EQ(fn(r.bits(), -1, 12, 9, 8, 14, 0, 0, 12, 9), 3) << "negative window";
    EXPECT_EQ(fn(r.bits(), -100000, 12, 9, 8, 14, 0, 0, 12, 9), 3);
    EXPECT_EQ(fn(r.bits(), 0, 12, 9, 8, 14, 0, 0, 12, 9), 0) << "no window";
    EXPECT_EQ(fn(r.bits(), 3, 12, 9, 8, 14, 0, 0, 12, 0), 0);
    EXPECT_EQ(fn(nullptr, 3, 12, 9, 8, 14, 0, 0, 12, 9), 2);
  }
  EXPECT_EQ(r.data, before);
  EXPECT_EQ(r16.data, before16);
  // Deep pixels through the window family: each byte a sample of its own.
  Raw d64 = Noisy(7, 5, 64, 0, 6), mx = d64;
  ASSERT_EQ(TOVANICFILTERS_Maximum(mx.bits(), 7, 7, 5, 64, mx.stride, 0, 0, 7, 5), 0);
  for (int c = 0; c < 8; ++c) {
    uint8_t top = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) top = std::max(top, d64.px(x, y)[c]);
    EXPECT_EQ(mx.px(3, 2)[c], top) << c;
  }
  // Windows far larger than the image stay finite and exact.
  for (int size : {1000000, INT32_MAX}) {
    Raw big = Noisy(9, 4, 8, 0, 8), bigMx = big, bigMedian = big;
    ASSERT_EQ(TOVANICFILTERS_Minimum(bigMx.bits(), size, 9, 4, 8, big.stride, 2, 1, 5, 2), 0);
    uint8_t low = 255;
    for (int y = 1; y <= 2; ++y)
      for (int x = 0; x < 9; ++x) low = std::min(low, big.px(x, y)[0]);
    EXPECT_EQ(bigMx.px(4, 2)[0], low) << size;
    // A row table of 2 radius + 1 entries this long is not made.
    EXPECT_EQ(TOVANICFILTERS_Median(bigMedian.bits(), size, 9, 4, 8, big.stride, 2, 1, 5, 2), 3);
    EXPECT_EQ(bigMedian.data, big.data);
  }
}

// Radii far past the region: each window repeats the region's first and last rows and the
// image's first and last columns as often as it reaches past them. The median of that
// multiset, counted out pixel by pixel with each row's and column's repeat count, against the
// export, which answers such radii as fast as a radius of the page's own size.
TEST(RankFilters, MedianOfWindowsReachingPastThePage) {
  struct Case { int imageWidth, bpp, left, top, width, height, radius; } cases[] = {
      {16, 8, 0, 0, 16, 9, 3}, {16, 8, 0, 0, 16, 9, 15}, {16, 8, 0, 0, 16, 9, 40}, {13, 24, 3, 2, 7, 5, 12},
      {13, 32, 3, 2, 7, 1, 5000}, {11, 8, 4, 1, 1, 6, 524287}, {9, 48, 0, 0, 9, 4, 100000},
  };
  for (const auto& c : cases) {
    const std::string why = std::to_string(c.bpp) + " bpp, radius " + std::to_string(c.radius);
    Raw img = Noisy(c.imageWidth, c.top + c.height + 1, c.bpp, 3, c.radius + c.bpp);
    Raw got = img;
    ASSERT_EQ(TOVANICFILTERS_Median(got.bits(), c.radius, c.imageWidth, img.height, c.bpp, img.stride, c.left, c.top,
                                    c.width, c.height), 0) << why;
    const long long r = c.radius;
    // How often index i of 0 .. last appears among the clamped indices centre - r .. centre + r.
    auto repeats = [r](long long i, long long last, long long centre) {
      const long long lo = i == 0 ? centre - r : std::max(i, centre - r);
      const long long hi = i == last ? centre + r : std::min(i, centre + r);
      return std::max(0LL, hi - lo + 1);
    };
    const int bytes = c.bpp / 8;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < c.imageWidth; ++x)
        for (int b = 0; b < bytes; ++b) {
          const bool inside = y >= c.top && y < c.top + c.height && x >= c.left && x < c.left + c.width;
          if (!inside) {
            ASSERT_EQ(got.px(x, y)[b], img.px(x, y)[b]) << why;
            continue;
          }
          std::vector<unsigned long long> count(256, 0);
          for (int wy = 0; wy < c.height; ++wy)
            for (int wx = 0; wx < c.imageWidth; ++wx)
              count[img.px(wx, c.top + wy)[b]] += static_cast<unsigned long long>(repeats(wy, c.height - 1, y - c.top)) *
                                                  static_cast<unsigned long long>(repeats(wx, c.imageWidth - 1, x));
          const unsigned long long half = static_cast<unsigned long long>((2 * r + 1) * (2 * r + 1)) / 2;
          unsigned long long seen = 0;
          int median = 0;
          while (median < 255 && (seen += count[median]) <= half) ++median;
          ASSERT_EQ(got.px(x, y)[b], median) << why << " at " << x << "," << y << " byte " << b;
        }
  }
}

TEST(DilateBW2432_4, PaintsTheFourNeighboursOfDarkPixels) {
  for (int bpp : {24, 32}) {
    for (int grey : {69, 70}) {
      Raw r(5, 5, bpp, 5 * bpp / 8 + 1, 200);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
          if (bpp == 32) r.px(x, y)[3] = 0x42;
      std::fill(r.px(2, 2), r.px(2, 2) + 3, static_cast<uint8_t>(grey));
      const auto before = r.data;
      ASSERT_EQ(TOVANICFILTERS_DilateBW2432_4(r.bits(), 5, 5, bpp, r.stride), 0);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
          const bool neighbour = std::abs(x - 2) + std::abs(y - 2) == 1;
          const int want = grey < 70 && neighbour ? 0 : (x == 2 && y == 2 ? grey : 200);
          for (int c = 0; c < 3; ++c) ASSERT_EQ(r.px(x, y)[c], want) << bpp << " grey " << grey << " " << x << "," << y;
          if (bpp == 32) ASSERT_EQ(r.px(x, y)[3], 0x42);
        }
    }
  }
  Raw g(4, 4, 8, 4, 0);
  EXPECT_EQ(TOVANICFILTERS_DilateBW2432_4(g.bits(), 4, 4, 8, 4), 62);
  EXPECT_EQ(TOVANICFILTERS_DilateBW2432_4(g.bits(), 4, 4, 16, 4), 62);
}

}  // namespace
