// Gaussian kernel, line convolutions and the Gaussian blur export: the kernel examples, the
// passes against a direct evaluation of their sums (every weight and sample in 64 bits, one
// division per output), and the blur against OpenCV's float convolution of the same kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/GaussianBlur.h"
#include "filters/common/CpuFeatures.h"
#include "filters/common/GaussianKernel.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

constexpr unsigned kCap = 4294967295u;

std::vector<unsigned> Kernel(double sigma, int count, unsigned long long* sum) {
  unsigned* k = Create1DGaussianKernel(sigma, count, sum);
  std::vector<unsigned> out;
  if (k) out.assign(k, k + std::max(count, 0));
  std::free(k);
  return out;
}

std::vector<unsigned> BlurKernel(int radius, unsigned long long* sum) {
  *sum = 0;
  return Kernel(tn::filters::GaussianSigma(radius), 2 * tn::filters::GaussianHalfWidth(radius) + 1, sum);
}

TEST(GaussianKernel, Examples) {
  unsigned long long sum = 5;
  EXPECT_EQ(Kernel(1.0, 1, &sum), (std::vector<unsigned>{1}));
  EXPECT_EQ(sum, 6u) << "the weights are added to the caller's sum";
  sum = 0;
  EXPECT_EQ(Kernel(1.0, 7, &sum), (std::vector<unsigned>{1, 12, 54, 90, 54, 12, 1}));
  EXPECT_EQ(sum, 224u);
  sum = 0;
  EXPECT_EQ(Kernel(1.0, 6, &sum), (std::vector<unsigned>{1, 12, 54, 90, 54, 12}))
      << "an even count has its extra tap on the negative side";
  sum = 0;
  EXPECT_EQ(Kernel(0.3, 7, &sum), (std::vector<unsigned>{1, kCap, kCap, kCap, kCap, kCap, 1}));
  EXPECT_EQ(sum, 5ull * kCap + 2);
  sum = 0;  // so small that every value underflows: still 1 outside, the cap inside
  EXPECT_EQ(Kernel(0.02, 7, &sum), (std::vector<unsigned>{1, kCap, kCap, kCap, kCap, kCap, 1}));
  sum = 9;
  unsigned* empty = Create1DGaussianKernel(1.0, 0, &sum);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(sum, 9u);
  std::free(empty);
  EXPECT_EQ(Create1DGaussianKernel(1.0, 7, nullptr), nullptr);
}

TEST(GaussianKernel, BlurRadii) {
  unsigned long long sum = 0;
  EXPECT_EQ(BlurKernel(3, &sum), (std::vector<unsigned>{1, 10, 42, 67, 42, 10, 1}));
  EXPECT_EQ(sum, 173u);
  EXPECT_EQ(BlurKernel(5, &sum), (std::vector<unsigned>{1, 27, 356, 2240, 6743, 9736, 6743, 2240, 356, 27, 1}));
  EXPECT_EQ(sum, 28470u);
  // Saturated taps: |k| <= 40 at radius 49; at radius 20 the formula saturates |k| <= 13.
  for (auto [radius, saturated] : {std::pair{49, 40}, std::pair{20, 13}, std::pair{200, 35}}) {
    const auto k = BlurKernel(radius, &sum);
    const int r = static_cast<int>(k.size()) / 2;
    EXPECT_EQ(r, std::min(radius, 49));
    for (int i = -r; i <= r; ++i) EXPECT_EQ(k[i + r] == kCap, std::abs(i) <= saturated) << radius << " tap " << i;
  }
  // Radii 0..3 all have 7 taps but their own sigma.
  struct Case { int radius; double sigma; } cases[] = {{0, 0.8333333}, {1, 0.9}, {2, 0.9666667}, {3, 1.0333333},
                                                       {-40, 0.5}, {62, 4.9666667}, {63, 5.0}, {1000, 5.0}};
  std::vector<std::vector<unsigned>> kernels;
  for (const auto& c : cases) {
    EXPECT_NEAR(tn::filters::GaussianSigma(c.radius), c.sigma, 1e-6) << c.radius;
    if (c.radius >= 0 && c.radius <= 3) {
      kernels.push_back(BlurKernel(c.radius, &sum));
      EXPECT_EQ(kernels.back().size(), 7u);
    }
  }
  for (size_t i = 1; i < kernels.size(); ++i) EXPECT_NE(kernels[i], kernels[i - 1]);
}

// Direct evaluation of a pass: output = min(cap, floor(sum_t w[t] x sample(clamp(...)) / v)).
template <typename T>
std::vector<T> DirectPass(bool rows, const uint8_t* src, long long stride, const std::vector<unsigned>& w,
                          int offset, int firstCol, int lastCol, int firstRow, int lastRow, int spp,
                          unsigned long long v) {
  const unsigned long long cap = sizeof(T) == 1 ? 255 : 65535;
  std::vector<T> out;
  for (long long y = firstRow; y <= lastRow; ++y)
    for (long long x = firstCol; x <= lastCol; ++x)
      for (int s = 0; s < spp; ++s) {
        unsigned long long sum = 0;
        for (size_t t = 0; t < w.size(); ++t) {
          long long c = x, r = y;
          if (rows) c = std::clamp<long long>(x + offset + static_cast<long long>(t), firstCol, lastCol);
          else r = std::clamp<long long>(y + offset + static_cast<long long>(t), firstRow, lastRow);
          T sample;
          std::memcpy(&sample, src + r * stride + (c * spp + s) * static_cast<long long>(sizeof(T)), sizeof(T));
          sum += static_cast<unsigned long long>(w[t]) * sample;
        }
        out.push_back(static_cast<T>(std::min(sum / v, cap)));
      }
  return out;
}

// Runs a check with the processor's widest vectors, then with the baseline routes only.
template <typename Check>
void BothVectorWidths(const Check& check) {
  check();
  tn::filters::AllowWideVectors(false);
  check();
  tn::filters::AllowWideVectors(true);
}

TEST(LineConvolution, MatchesTheDirectSums) {
  BothVectorWidths([] {
  // Kernels that take every arithmetic route: small symmetric (32-bit sums), saturated
  // (split halves at 8 bits, 64 bits at 16), asymmetric offsets, odd divisors.
  struct Case {
    const char* why;
    std::vector<unsigned> w;
    int offset;
    unsigned long long divisor;  // 0: the weight sum
  } cases[] = {
      {"radius-3 blur", {1, 10, 42, 67, 42, 10, 1}, -3, 0},
      {"radius-5 blur", {1, 27, 356, 2240, 6743, 9736, 6743, 2240, 356, 27, 1}, -5, 0},
      {"saturated centre", {1, 70000, kCap, kCap, kCap, 70000, 1}, -3, 0},
      {"asymmetric, shifted right", {3, 1, 4, 1, 5, 9, 2, 6}, 2, 0},
      {"shifted far left", {7, 7, 7}, -40, 0},
      {"divisor below the sum (results capped)", {5, 9, 5}, -1, 7},
      {"wide weights, odd divisor", {123456789, 987654321, 4000000000u, 987654321, 123456789}, -2, 1000003},
      {"single tap", {1}, 0, 0},
  };
  tntest::Rng rng(41);
  for (const auto& c : cases) {
    unsigned long long v = c.divisor;
    if (v == 0)
      for (unsigned x : c.w) v += x;
    for (int bits : {8, 16})
      for (int spp : {1, 3, 4}) {
        const int imgW = 23, imgH = 17, bytes = bits / 8;
        const int stride = imgW * spp * bytes + 5;
        std::vector<uint8_t> img(static_cast<size_t>(stride) * imgH);
        for (auto& b : img) b = static_cast<uint8_t>(rng.next() & 0xFF);
        if (rng.below(2)) std::fill(img.begin(), img.begin() + stride * 3, 0xFF);  // bright rows
        const int fc = 2, lc = 20, fr = 1, lr = 15;
        const int rowBytes = (lc - fc + 1) * spp * bytes;
        for (bool rows : {true, false}) {
          std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * (lr - fr + 1), 0xCD);
          auto fn = rows ? (bits == 8 ? ConvoluteHLines8Channels : ConvoluteHLines16Channels)
                         : (bits == 8 ? ConvoluteVLines8Channels : ConvoluteVLines16Channels);
          fn(img.data(), out.data(), c.w.data(), static_cast<int>(c.w.size()), c.offset, lc, lr, spp, fc, fr,
             stride, rowBytes, v);
          std::vector<uint8_t> expected;
          if (bits == 8) {
            auto e = DirectPass<uint8_t>(rows, img.data(), stride, c.w, c.offset, fc, lc, fr, lr, spp, v);
            expected.assign(e.begin(), e.end());
          } else {
            auto e = DirectPass<uint16_t>(rows, img.data(), stride, c.w, c.offset, fc, lc, fr, lr, spp, v);
            expected.resize(e.size() * 2);
            std::memcpy(expected.data(), e.data(), expected.size());
          }
          EXPECT_EQ(out, expected) << c.why << (rows ? " rows" : " columns") << " bits " << bits << " spp " << spp;
        }
      }
  }
  });
}

TEST(LineConvolution, QuotientsAreExactForEveryDivisor) {
  // One row holding every 8-bit value; single weights and divisors chosen so that many sums
  // are exact multiples of the divisor or one below one, for each arithmetic route.
  std::vector<uint8_t> ramp(256);
  for (int x = 0; x < 256; ++x) ramp[x] = static_cast<uint8_t>(x);
  std::vector<uint8_t> out(256);
  struct Route { std::vector<unsigned> w; } routes[] = {
      {{1}}, {{3}}, {{257}},                       // sums below 2^16
      {{8000000}}, {{2, 8000000, 2}},              // sums below 2^31
      {{kCap, kCap, kCap}}, {{kCap, 123456789}},   // 64-bit sums
  };
  for (const auto& route : routes) {
    unsigned long long sum = 0;
    for (unsigned x : route.w) sum += x;
    std::vector<unsigned long long> divisors = {1, 2, 3, 7, 255, 256, 65535, 65536, sum, sum - 1, sum + 1, sum / 3 + 1};
    for (unsigned long long v = 2; v < 600; v += 37) divisors.push_back(v * sum / 600 + 1);
    for (unsigned long long v : divisors) {
      if (v == 0) continue;
      // A flat line through every tap: the sum is w_total x sample.
      ConvoluteHLines8Channels(ramp.data(), out.data(), route.w.data(), static_cast<int>(route.w.size()), 0, 255, 0,
                               1, 0, 0, 256, 256, v);
      for (int x = 0; x < 256; ++x) {
        unsigned long long expected = 0;
        for (size_t t = 0; t < route.w.size(); ++t) expected += static_cast<unsigned long long>(route.w[t]) * std::min(x + static_cast<int>(t), 255);
        ASSERT_EQ(out[x], std::min<unsigned long long>(expected / v, 255)) << route.w[0] << " / " << v << " at " << x;
      }
    }
  }
}

TEST(LineConvolution, EdgeCases) {
  const std::vector<unsigned> w = {1, 12, 54, 90, 54, 12, 1};
  // A block one pixel wide: every tap reads that pixel.
  uint8_t column[5] = {0, 77, 200, 255, 3};
  uint8_t out[5] = {};
  ConvoluteHLines8Channels(column, out, w.data(), 7, -3, 0, 4, 1, 0, 0, 1, 1, 224);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(column, column + 5));
  // A flat block stays flat, every sample of a 4-sample pixel alike (the fourth included).
  std::vector<uint8_t> flat(12 * 4 * 3);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(40 + 50 * (i % 4));
  std::vector<uint8_t> res(flat.size());
  ConvoluteHLines8Channels(flat.data(), res.data(), w.data(), 7, -3, 11, 2, 4, 0, 0, 48, 48, 224);
  EXPECT_EQ(res, flat);
  // The fourth sample is filtered: a step in it is smoothed like the others.
  std::vector<uint8_t> step(8 * 4, 0);
  for (int x = 4; x < 8; ++x) step[x * 4 + 3] = 200;
  std::vector<uint8_t> blurred(step.size());
  ConvoluteHLines8Channels(step.data(), blurred.data(), w.data(), 7, -3, 7, 0, 4, 0, 0, 32, 32, 224);
  EXPECT_EQ(blurred[3 * 4 + 3], 200 * (1 + 12 + 54) / 224) << "left of the step";
  EXPECT_EQ(blurred[3 * 4 + 0], 0);
  // Kernel length 0 zeroes the block (a 16-bit block: both bytes).
  std::vector<uint8_t> z(2 * 3 * 2, 0xAB);
  uint16_t src16[6] = {1, 2, 3, 4, 5, 6};
  ConvoluteHLines16Channels(reinterpret_cast<uint8_t*>(src16), z.data(), w.data(), 0, 0, 2, 1, 1, 0, 0, 6, 6, 1);
  EXPECT_EQ(z, std::vector<uint8_t>(12, 0));
  // Empty blocks and no samples write nothing.
  std::vector<uint8_t> keep(16, 0x5A);
  ConvoluteHLines8Channels(flat.data(), keep.data(), w.data(), 7, -3, 3, -1, 1, 0, 0, 48, 4, 224);
  ConvoluteHLines8Channels(flat.data(), keep.data(), w.data(), 7, -3, -1, 3, 1, 0, 0, 48, 4, 224);
  ConvoluteHLines8Channels(flat.data(), keep.data(), w.data(), 7, -3, 3, 3, 0, 0, 0, 48, 4, 224);
  ConvoluteVLines8Channels(flat.data(), keep.data(), w.data(), 7, -3, 3, 3, -2, 0, 0, 48, 4, 224);
  ConvoluteHLines8Channels(flat.data(), keep.data(), w.data(), 7, -3, 3, 3, 1, 0, 0, 48, 4, 0);
  EXPECT_EQ(keep, std::vector<uint8_t>(16, 0x5A));
}

// The blur by its definition: the row pass into a copy, written back, then the column pass.
Raw ReferenceBlur(const Raw& in, int radius, int left, int top, int w, int h) {
  unsigned long long v = 0;
  const auto k = BlurKernel(radius, &v);
  const int r = static_cast<int>(k.size()) / 2;
  const int bits = in.bpp >= 48 ? 16 : 8, spp = in.bpp / bits, bytes = in.bpp / 8;
  Raw out = in;
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t* base = out.bits();
    std::vector<uint8_t> res;
    if (bits == 8) {
      auto e = DirectPass<uint8_t>(pass == 0, base, out.stride, k, -r, left, left + w - 1, top, top + h - 1, spp, v);
      res.assign(e.begin(), e.end());
    } else {
      auto e = DirectPass<uint16_t>(pass == 0, base, out.stride, k, -r, left, left + w - 1, top, top + h - 1, spp, v);
      res.resize(e.size() * 2);
      std::memcpy(res.data(), e.data(), res.size());
    }
    for (int y = 0; y < h; ++y)
      std::memcpy(out.px(left, top + y), res.data() + static_cast<size_t>(y) * w * bytes, static_cast<size_t>(w) * bytes);
  }
  return out;
}

Raw RandomImage(int w, int h, int bpp, int stride, uint64_t seed) {
  Raw r(w, h, bpp, stride);
  tntest::Rng rng(seed);
  for (auto& b : r.data) b = static_cast<uint8_t>(rng.next() & 0xFF);
  // Smooth areas and hard edges besides the noise.
  for (int y = h / 3; y < h; ++y) std::memset(r.row(y), y < h / 2 ? 0xFF : 0x10, static_cast<size_t>(w) * bpp / 8 / 2);
  return r;
}

TEST(Gaussian, EqualsTheTwoPassDefinition) {
  BothVectorWidths([] {
  struct Case { int bpp, radius, left, top, w, h, stride; } cases[] = {
      {24, 3, 3, 2, 30, 20, -(40 * 3 + 2)},  // bottom-up rows
      {32, 5, 0, 0, 40, 25, 40 * 4},         // alpha blurred too
      {8, 20, 7, 1, 25, 30, 41},             // saturated kernel, region narrower than the kernel
      {8, 49, 0, 0, 40, 33, 40},
      {48, 3, 1, 1, 20, 12, 40 * 6},         // 16-bit channels
      {64, 12, 2, 3, 15, 18, -(40 * 8)},
      {24, 1, 5, 5, 1, 20, 40 * 3 + 1},      // one pixel wide
      {8, 0, 0, 4, 40, 1, 40},               // one row
  };
  uint64_t seed = 7;
  for (const auto& c : cases) {
    Raw img = RandomImage(40, 33, c.bpp, c.stride, seed++);
    const Raw expected = ReferenceBlur(img, c.radius, c.left, c.top, c.w, c.h);
    ASSERT_EQ(TOVANICFILTERS_Gaussian(img.bits(), c.radius, 40, 33, c.bpp, img.stride, c.left, c.top, c.w, c.h), 0);
    EXPECT_EQ(img.data, expected.data) << c.bpp << " bpp, radius " << c.radius;
  }
  });
}

TEST(Gaussian, Properties) {
  // A constant region stays constant (alpha too); the outside is not touched.
  Raw flat(30, 20, 32, 30 * 4);
  for (size_t i = 0; i < flat.data.size(); ++i) flat.data[i] = static_cast<uint8_t>(i % 4 == 3 ? 99 : 180 + i % 4);
  flat.px(0, 0)[0] = 0;  // outside the region
  const Raw before = flat;
  EXPECT_EQ(TOVANICFILTERS_Gaussian(flat.bits(), 20, 30, 20, 32, flat.stride, 1, 1, 29, 19), 0);
  EXPECT_EQ(flat.data, before.data);
  // A one-pixel-wide region keeps its values under the row pass: blurring it equals the
  // column pass alone, which a 1 x h image column gives as well.
  Raw col = RandomImage(1, 30, 8, 1, 3);
  Raw wide = RandomImage(9, 30, 8, 9, 4);
  for (int y = 0; y < 30; ++y) wide.row(y)[4] = col.row(y)[0];
  ASSERT_EQ(TOVANICFILTERS_Gaussian(col.bits(), 3, 1, 30, 8, 1, 0, 0, 1, 30), 0);
  ASSERT_EQ(TOVANICFILTERS_Gaussian(wide.bits(), 3, 9, 30, 8, 9, 4, 0, 1, 30), 0);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(wide.row(y)[4], col.row(y)[0]);

  // Depths and regions that change nothing, and the status they give.
  struct Case { int bpp, w, h; int32_t status; const char* why; } cases[] = {
      {16, 10, 10, 2, "16 bpp is not taken"}, {2, 10, 10, 2, "2 bpp"},      {1, 10, 10, 0, "1 bpp is left as it is"},
      {24, 0, 10, 0, "empty width"},          {24, 10, 0, 0, "empty height"}, {24, -5, 10, 0, "negative width"},
      {24, 10, -3, 0, "negative height"},
  };
  for (const auto& c : cases) {
    Raw img = RandomImage(12, 12, 24, 12 * 4, 9);
    const Raw keep = img;
    EXPECT_EQ(TOVANICFILTERS_Gaussian(img.bits(), 3, 12, 12, c.bpp, img.stride, 1, 1, c.w, c.h), c.status) << c.why;
    EXPECT_EQ(img.data, keep.data) << c.why;
  }
  EXPECT_EQ(TOVANICFILTERS_Gaussian(nullptr, 3, 12, 12, 24, 36, 0, 0, 12, 12), 2);
}

TEST(Gaussian, AgreesWithOpenCvFloatConvolution) {
  // OpenCV convolves with the normalised kernel in double precision; two truncating passes
  // land within two levels below that result, never above it.
  const int w = 64, h = 48;
  Raw img = RandomImage(w, h, 24, w * 3, 21);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 8 + y / 8) % 2) std::memset(img.px(x, y), 230, 3);
  const std::string base = tntest::TempPath("gauss");
  tntest::WriteFile(base + ".raw", img.data);
  const int radii[] = {3, 8, 20};
  std::string script =
      "import sys, numpy as np, cv2\ncv2.setNumThreads(1)\n"
      "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(h) + ", " + std::to_string(w) + ", 3).astype(np.float64)\n"
      "out = open(sys.argv[2], 'wb')\n";
  for (int radius : radii) {
    unsigned long long v = 0;
    std::string weights;
    for (unsigned x : BlurKernel(radius, &v)) weights += std::to_string(x) + ",";
    script += "k = np.array([" + weights + "], dtype=np.float64)\nk /= k.sum()\n"
              "r = cv2.sepFilter2D(img, cv2.CV_64F, k, k, borderType=cv2.BORDER_REPLICATE)\n"
              "out.write(np.floor(r * 1000 + 0.5).astype(np.int64).tobytes())\n";
  }
  tntest::WriteFile(base + ".py", script);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw " + base + ".out"), 0);
  const auto bytes = tntest::ReadFile(base + ".out");
  const size_t samples = static_cast<size_t>(w) * h * 3;
  ASSERT_EQ(bytes.size(), samples * 8 * 3);
  for (int n = 0; n < 3; ++n) {
    const int radius = radii[n];
    std::vector<long long> cv(samples);
    std::memcpy(cv.data(), bytes.data() + n * samples * 8, samples * 8);
    Raw ours = img;
    ASSERT_EQ(TOVANICFILTERS_Gaussian(ours.bits(), radius, w, h, 24, ours.stride, 0, 0, w, h), 0);
    int worst = 0;
    for (size_t i = 0; i < cv.size(); ++i) {
      const long long diff = cv[i] - ours.data[i] * 1000LL;  // thousandths of a level
      EXPECT_GT(diff, -2) << "radius " << radius << " sample " << i;
      EXPECT_LT(diff, 2002) << "radius " << radius << " sample " << i;
      worst = std::max<int>(worst, static_cast<int>(diff));
    }
    EXPECT_GT(worst, 0);
  }
}

}  // namespace
