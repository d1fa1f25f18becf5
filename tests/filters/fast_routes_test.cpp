// The wide (AVX2) routes of the filter hot loops against the baseline routes they stand in
// for: on random pages of every depth an export takes, random regions, padded and bottom-up
// rows, both routes must leave every byte of the buffer the same (the bytes outside the
// region included). Where the processor has no AVX2 both runs take the baseline route.
#include <gtest/gtest.h>

#include <limits>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/AutoDeskew.h"
#include "filters/cleanup/C1BppMask.h"
#include "filters/common/CpuFeatures.h"
#include "support/tn_test_support.h"

namespace {

using tnfilters_test::Raw;

// Pages drawn to look like scans: smooth paper with a gradient, dark strokes, noise and
// salt-and-pepper specks, plus pages of plain noise (every byte random).
void FillPage(Raw& r, tntest::Rng& rng, bool noise) {
  const int n = std::abs(r.stride);
  for (int y = 0; y < r.height; ++y) {
    uint8_t* row = r.row(y);
    for (int i = 0; i < n; ++i) {
      int v;
      if (noise) {
        v = static_cast<int>(rng.below(256));
      } else {
        v = 200 + (i * 37 + y * 11) % 40 + static_cast<int>(rng.below(9));
        if ((y / 5) % 3 == 0 && (i / 7) % 4 == 1) v = 30 + static_cast<int>(rng.below(40));
        if (rng.below(53) == 0) v = rng.below(2) ? 0 : 255;
      }
      row[i] = static_cast<uint8_t>(v);
    }
  }
}

struct Region {
  int left, top, width, height;
};

// A region inside the image: often the whole image, else a random part of it (edges
// included).
Region RandomRegion(tntest::Rng& rng, int w, int h) {
  if (rng.below(3) == 0) return {0, 0, w, h};
  const int left = static_cast<int>(rng.below(static_cast<uint32_t>(w)));
  const int top = static_cast<int>(rng.below(static_cast<uint32_t>(h)));
  const int width = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(w - left)));
  const int height = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(h - top)));
  return {left, top, width, height};
}

// A page of the given depth with random padding after each row and, one time in four,
// bottom-up rows.
Raw RandomPage(tntest::Rng& rng, int bpp, int w, int h) {
  const int packed = tnfilters_test::PackedRow(w, bpp);
  const int stride = packed + static_cast<int>(rng.below(9));
  Raw r(w, h, bpp, rng.below(4) == 0 ? -stride : stride);
  FillPage(r, rng, rng.below(4) == 0);
  return r;
}

using Op = std::function<int(Raw&, const Region&)>;

// Runs `op` on two copies of `page`, one with each route, and compares the buffers.
void ExpectSameOnBothRoutes(const Raw& page, const Region& g, const Op& op, const std::string& what) {
  Raw wide = page, plain = page;
  tn::filters::AllowWideVectors(true);
  const int a = op(wide, g);
  tn::filters::AllowWideVectors(false);
  const int b = op(plain, g);
  tn::filters::AllowWideVectors(true);
  ASSERT_EQ(a, b) << what;
  ASSERT_EQ(wide.data, plain.data) << what << " region " << g.left << "," << g.top << " " << g.width << "x"
                                   << g.height << " of " << page.width << "x" << page.height << " at "
                                   << page.bpp << " bpp, stride " << page.stride;
}

struct Case {
  const char* name;
  std::vector<int> depths;
  std::vector<int> params;  // one run per value
  std::function<int(Raw&, const Region&, int)> run;
};

// Every case on `pages` random pages per depth and parameter, sizes up to maxW x maxH.
void Sweep(const std::vector<Case>& cases, int pages, int maxW, int maxH, uint64_t seed) {
  tntest::Rng rng(seed);
  for (const Case& c : cases)
    for (int bpp : c.depths)
      for (int param : c.params)
        for (int i = 0; i < pages; ++i) {
          const int w = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(maxW)));
          const int h = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(maxH)));
          const Raw page = RandomPage(rng, bpp, w, h);
          const Region g = RandomRegion(rng, w, h);
          ExpectSameOnBothRoutes(
              page, g, [&](Raw& r, const Region& q) { return c.run(r, q, param); },
              std::string(c.name) + " " + std::to_string(param));
          if (::testing::Test::HasFatalFailure()) return;
        }
}

const std::vector<int> kWindowDepths = {8, 24, 32, 48, 64};
const std::vector<int> kThreeByThreeDepths = {8, 24, 32};

std::vector<Case> RankCases() {
  return {
      {"Median", kWindowDepths, {1, 2},
       [](Raw& r, const Region& g, int radius) {
         return TOVANICFILTERS_Median(r.bits(), radius, r.width, r.height, r.bpp, r.stride, g.left, g.top,
                                      g.width, g.height);
       }},
      {"Despeckle", kThreeByThreeDepths, {0},
       [](Raw& r, const Region& g, int) {
         return TOVANICFILTERS_Despeckle(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width,
                                         g.height);
       }},
      {"Maximum", kWindowDepths, {1, 2, 3, 4, 7, 15, 16, 40},
       [](Raw& r, const Region& g, int size) {
         return TOVANICFILTERS_Maximum(r.bits(), size, r.width, r.height, r.bpp, r.stride, g.left, g.top,
                                       g.width, g.height);
       }},
      {"Minimum", kWindowDepths, {1, 2, 3, 5, 8, 15, 33},
       [](Raw& r, const Region& g, int size) {
         return TOVANICFILTERS_Minimum(r.bits(), size, r.width, r.height, r.bpp, r.stride, g.left, g.top,
                                       g.width, g.height);
       }},
  };
}

TEST(FastRoutes, GaussianBlur) {
  // Radii whose kernels take byte pairs (3), 16-bit lanes, split sums and plain sums.
  const std::vector<Case> cases = {
      {"Gaussian", {1, 8, 24, 32, 48, 64}, {0, 3, 5, 9, 20, 49, 70},
       [](Raw& r, const Region& g, int radius) {
         return TOVANICFILTERS_Gaussian(r.bits(), radius, r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width,
                                        g.height);
       }},
  };
  Sweep(cases, 3, 110, 40, 8);
}

TEST(FastRoutes, RankFiltersOnSmallPages) { Sweep(RankCases(), 6, 90, 40, 1); }

TEST(FastRoutes, RankFiltersOnAWiderPage) { Sweep(RankCases(), 1, 400, 120, 2); }

const std::vector<int> kFixedDepths = {8, 24, 32, 48, 64};

std::vector<Case> FixedFilterCases() {
  // Levels inside and outside the range the 16-bit lanes take (divisors up to 128, small
  // numerators), and ones that leave no positive divisor.
  return {
      {"Blur", kFixedDepths, {0},
       [](Raw& r, const Region& g, int) {
         return TOVANICFILTERS_Blur(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width, g.height);
       }},
      {"Smooth", kFixedDepths, {0},
       [](Raw& r, const Region& g, int) {
         return TOVANICFILTERS_Smooth(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width,
                                      g.height);
       }},
      {"Soften", kFixedDepths, {0, 50, 100, 104, 105, -40},
       [](Raw& r, const Region& g, int level) {
         return TOVANICFILTERS_Soften(r.bits(), level, 0, 0, r.bpp, r.stride, g.left, g.top, g.width, g.height);
       }},
      {"Sharpen", kFixedDepths, {0, 1, 7, 50, 100, 120, 121, 500, -7, -8},
       [](Raw& r, const Region& g, int level) {
         return TOVANICFILTERS_Sharpen(r.bits(), level, 0, 0, r.bpp, r.stride, g.left, g.top, g.width, g.height);
       }},
      {"EdgeEnhance", kFixedDepths, {0, 3, 64, 127, 128, 300, -1},
       [](Raw& r, const Region& g, int level) {
         return TOVANICFILTERS_EdgeEnhance(r.bits(), level, 0, 0, r.bpp, r.stride, g.left, g.top, g.width,
                                           g.height);
       }},
  };
}

TEST(FastRoutes, FixedFiltersOnSmallPages) { Sweep(FixedFilterCases(), 4, 90, 30, 4); }

// Tone curves through byte and word tables: every depth the exports take (1 and 16 bpp
// included, which the builders leave alone).
TEST(FastRoutes, ToneCurves) {
  std::vector<uint8_t> table(256);
  tntest::Rng seed(6);
  for (auto& v : table) v = static_cast<uint8_t>(seed.below(256));
  const std::vector<Case> cases = {
      {"Gamma", {1, 8, 16, 24, 32, 48, 64}, {40, 100, 180, 333},
       [](Raw& r, const Region& g, int gamma) {
         return TOVANICFILTERS_Gamma(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width, g.height,
                                     gamma);
       }},
      {"Brightness", {8, 24, 32, 48, 64}, {-30, 45},
       [](Raw& r, const Region& g, int b) {
         return TOVANICFILTERS_Brightness(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width,
                                          g.height, b);
       }},
      {"AdjustCurve", {8, 16, 24, 32, 48, 64}, {0},
       [&](Raw& r, const Region& g, int) {
         TOVANICFILTERS_AdjustCurve(r.bits(), r.width, r.height, r.bpp, r.stride, g.left, g.top, g.width, g.height,
                                    table.data());
         return 0;
       }},
  };
  Sweep(cases, 4, 120, 20, 7);
}

// Convolution kernels: whole-number ones (the integer path) and fractional ones, sizes 1 to
// 7, automatic divisors, zero and negative sums, and every channel count.
struct Kernel {
  std::vector<float> w;
  int size;
  float divisor;
  bool automatic;
};

std::vector<Kernel> Kernels() {
  std::vector<Kernel> k;
  tntest::Rng rng(9);
  const float binomial[5] = {1, 4, 6, 4, 1};
  Kernel b5{std::vector<float>(25), 5, 256, false};
  for (int i = 0; i < 25; ++i) b5.w[i] = binomial[i / 5] * binomial[i % 5];
  k.push_back(b5);
  k.push_back({{0, -1, 0, -1, 4, -1, 0, -1, 0}, 3, 1, true});    // zero sum: 128 offset
  k.push_back({{0, -1, 0, -1, 4, -1, 0, -1, 0}, 3, 1, false});
  k.push_back({{-1, -1, -1, -1, 2, -1, -1, -1, -1}, 3, 1, true});  // negative sum
  k.push_back({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 9.5f, false});     // fractional divisor
  k.push_back({std::vector<float>(9, 0.5f), 3, 4, false});          // quotients of exact halves
  // Products of a column and a row of whole numbers, and near misses.
  const float sobel[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
  k.push_back({std::vector<float>(sobel, sobel + 9), 3, 1, true});
  Kernel outer{std::vector<float>(49), 7, 0, false};
  const float column[7] = {2, -3, 0, 5, 1, -1, 4}, row[7] = {6, 0, -2, 4, 4, 10, -8};
  for (int i = 0; i < 49; ++i) outer.w[i] = column[i / 7] * row[i % 7];
  outer.divisor = 97;
  k.push_back(outer);
  outer.w[30] += 1;
  k.push_back(outer);
  k.push_back({{0, 0, 0, 0, 3, 6, 0, 2, 4}, 3, 5, false});
  k.push_back({{2}, 1, 3, false});
  k.push_back({{1, 2, 3, 4}, 2, 10, false});
  for (int size : {3, 4, 5, 7}) {
    Kernel whole{std::vector<float>(static_cast<size_t>(size) * size), size, 0, rng.below(2) == 0};
    Kernel frac = whole;
    for (size_t i = 0; i < whole.w.size(); ++i) {
      whole.w[i] = static_cast<float>(static_cast<int>(rng.below(41)) - 12);
      frac.w[i] = (static_cast<float>(rng.below(2001)) - 600.0f) / 997.0f;
    }
    whole.divisor = static_cast<float>(1 + rng.below(300));
    frac.divisor = 1.75f;
    frac.automatic = true;
    k.push_back(whole);
    k.push_back(frac);
  }
  return k;
}

TEST(FastRoutes, ConvolutionKernels) {
  const std::vector<Kernel> kernels = Kernels();
  tntest::Rng rng(5);
  for (size_t n = 0; n < kernels.size(); ++n)
    for (int bpp : {8, 24, 32, 48, 64})
      for (int i = 0; i < 5; ++i) {
        const Kernel& k = kernels[n];
        const int bytes = bpp / 8;
        const int channels = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(std::min(bytes, 8))));
        const int w = 1 + static_cast<int>(rng.below(70)), h = 1 + static_cast<int>(rng.below(24));
        const Raw page = RandomPage(rng, bpp, w, h);
        ExpectSameOnBothRoutes(
            page, RandomRegion(rng, w, h),
            [&](Raw& r, const Region& g) {
              return TOVANICFILTERS_Convolution(k.w.data(), k.size, k.automatic ? 1 : 0, r.bits(), r.bpp, r.stride, 0,
                                                g.left, g.top, g.width, g.height, bytes, channels, k.divisor);
            },
            "Convolution kernel " + std::to_string(n) + " channels " + std::to_string(channels));
        if (::testing::Test::HasFatalFailure()) return;
      }
}

// Weights that are not numbers, or finite weights whose sums overflow to both infinities:
// no undefined conversion (the sanitizer build stops on one), the same bytes on both routes,
// and a sample that is not a number comes out 0.
TEST(FastRoutes, ConvolutionKernelsThatAreNotNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Kernel> kernels = {
      {{0, 0, 0, 0, nan, 0, 0, 0, 0}, 3, 1, false},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, nan, false},
      {{3e38f, 3e38f, 0, 0, 0, 0, -3e38f, -3e38f, 0}, 3, 1, true},
      {{inf, 0, 0, 0, -inf, 0, 0, 0, 0}, 3, 2, false},
  };
  tntest::Rng rng(6);
  for (size_t n = 0; n < kernels.size(); ++n)
    for (int bpp : {8, 24}) {
      const Kernel& k = kernels[n];
      const Raw page = RandomPage(rng, bpp, 40, 9);
      ExpectSameOnBothRoutes(
          page, Region{0, 0, 40, 9},
          [&](Raw& r, const Region& g) {
            return TOVANICFILTERS_Convolution(k.w.data(), k.size, k.automatic ? 1 : 0, r.bits(), r.bpp, r.stride, 0,
                                              g.left, g.top, g.width, g.height, bpp / 8, bpp / 8, k.divisor);
          },
          "non-finite kernel " + std::to_string(n));
    }
  Raw flat(8, 8, 8, 8, 200);
  const std::vector<float> centre = {0, 0, 0, 0, nan, 0, 0, 0, 0};
  ASSERT_EQ(TOVANICFILTERS_Convolution(centre.data(), 3, 0, flat.bits(), 8, 8, 0, 0, 0, 8, 8, 1, 1, 1), 0);
  EXPECT_EQ(flat.px(4, 4)[0], 0);
}

// 1-bit pages for the square dilation: ink strokes and specks, random widths (whole words,
// single bytes and everything between), random bits past the width and in the row padding.
Raw BitPage(tntest::Rng& rng, int w, int h) {
  const int packed = (w + 7) / 8;
  const int stride = packed + static_cast<int>(rng.below(5));
  Raw r(w, h, 1, rng.below(4) == 0 ? -stride : stride);
  const int density = 2 + static_cast<int>(rng.below(40));
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < std::abs(stride); ++i) {
      uint8_t v = 0xFF;
      for (int b = 0; b < 8; ++b)
        if (rng.below(static_cast<uint32_t>(density)) == 0) v = static_cast<uint8_t>(v & ~(0x80 >> b));
      r.row(y)[i] = v;
    }
  return r;
}

TEST(FastRoutes, SquareDilationOfBitPages) {
  tntest::Rng rng(3);
  const int widths[] = {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 200, 333};
  for (int w : widths)
    for (unsigned count : {1u, 2u, 3u, 5u, 11u, 31u, 32u, 33u, 70u, 400u}) {
      const int h = 1 + static_cast<int>(rng.below(90));
      const Raw page = BitPage(rng, w, h);
      const Region whole{0, 0, w, h};
      ExpectSameOnBothRoutes(
          page, whole,
          [&](Raw& r, const Region&) {
            tn::filters::CDilate::Dilate(r.bits(), static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                                         r.stride, count);
            return 0;
          },
          "CDilate::Dilate " + std::to_string(count));
      ExpectSameOnBothRoutes(
          page, whole,
          [&](Raw& r, const Region&) {
            tn::filters::CDilate::DilateH(r.bits(), static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                                          r.stride, count);
            return 0;
          },
          "CDilate::DilateH " + std::to_string(count));
      if (::testing::Test::HasFatalFailure()) return;
    }
}

// Skew votes: 1-bit pages of tilted strokes and specks; the strongest lines (votes and cells)
// and the angle must agree, for angle counts that fill whole blocks of the wide route and
// ones that do not, and for ranges up to 45 degrees.
TEST(FastRoutes, SkewAngleVotes) {
  tntest::Rng rng(10);
  struct Search {
    double range, step;
    int mode;
  } searches[] = {{5, 0.1, 0}, {3, 0.25, 1}, {45, 0.7, 0}, {10, 1.3, 1}, {0.5, 0.05, 0}};
  for (int page = 0; page < 6; ++page) {
    const int w = 51 + static_cast<int>(rng.below(300)), h = 51 + static_cast<int>(rng.below(300));
    const int stride = (w + 7) / 8 + static_cast<int>(rng.below(4));
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0xFF);
    const double tilt = (static_cast<double>(rng.below(2001)) - 1000.0) / 250.0;  // degrees
    for (int line = 8; line + 6 < h; line += 9 + static_cast<int>(rng.below(12)))
      for (int x = 0; x < w; ++x) {
        if (rng.below(5) == 0) continue;  // gaps between words
        const int y = line + static_cast<int>(std::floor(x * std::tan(tilt * 3.14159265 / 180)));
        for (int t = 0; t < 2 + static_cast<int>(rng.below(3)); ++t)
          if (y + t >= 0 && y + t < h) bits[static_cast<size_t>(y + t) * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
    for (int i = 0; i < w * h / 50; ++i) {
      const int x = static_cast<int>(rng.below(static_cast<uint32_t>(w))), y = static_cast<int>(rng.below(static_cast<uint32_t>(h)));
      bits[static_cast<size_t>(y) * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
    for (const Search& search : searches) {
      std::vector<tn::filters::AutoDeskew::LineRecord> tops[2];
      double angles[2];
      for (int route = 0; route < 2; ++route) {
        tn::filters::AllowWideVectors(route == 0);
        tn::filters::AutoDeskew deskew(bits.data(), w, h, stride, search.range, search.step, search.mode);
        deskew.CalculateSkewAngle();
        ASSERT_EQ(deskew.getstatus(), 0);
        tops[route] = deskew.getTop();
        angles[route] = deskew.getSkewAngle();
      }
      tn::filters::AllowWideVectors(true);
      for (size_t i = 0; i < tops[0].size(); ++i) {
        EXPECT_EQ(tops[0][i].votes, tops[1][i].votes) << "page " << page << " range " << search.range << " line " << i;
        EXPECT_EQ(tops[0][i].cell, tops[1][i].cell) << "page " << page << " range " << search.range << " line " << i;
      }
      EXPECT_EQ(angles[0], angles[1]) << "page " << page << " range " << search.range;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Pages of a few black rows, searched at two angles: their votes fall in at most 30 cells,
// so the top list holds every cell that has a vote and the two routes' accumulators are
// compared whole. Each row is one run of edge pixels whose distance changes along it: by
// one step (four rows at small angles) or by many (one row at 20 degrees).
TEST(FastRoutes, SkewVotesOfFewCellsCompareWhole) {
  tntest::Rng rng(11);
  const int w = 56, h = 3000, stride = 7;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0xFF);
  for (int page = 0; page < 40; ++page) {
    const bool steep = page % 2 == 1;
    std::vector<int> rows(steep ? 1 : 4);
    for (int& y : rows) {
      y = static_cast<int>(rng.below(h - 2));
      std::memset(&bits[static_cast<size_t>(y) * stride], 0, stride);
    }
    std::vector<tn::filters::AutoDeskew::LineRecord> tops[2];
    for (int route = 0; route < 2; ++route) {
      tn::filters::AllowWideVectors(route == 0);
      tn::filters::AutoDeskew deskew(bits.data(), w, h, stride, steep ? 20.0 : 2.0, steep ? 16.0 : 1.6, 0);
      deskew.CalculateSkewAngle();
      ASSERT_EQ(deskew.getstatus(), 0);
      tops[route] = deskew.getTop();
    }
    tn::filters::AllowWideVectors(true);
    for (size_t i = 0; i < tops[0].size(); ++i) {
      ASSERT_EQ(tops[0][i].votes, tops[1][i].votes) << "page " << page << " line " << i;
      ASSERT_EQ(tops[0][i].cell, tops[1][i].cell) << "page " << page << " line " << i;
    }
    ASSERT_EQ(tops[0].back().votes, 0) << "more cells than the top list holds";
    for (int y : rows) std::memset(&bits[static_cast<size_t>(y) * stride], 0xFF, stride);
  }
}

}  // namespace
