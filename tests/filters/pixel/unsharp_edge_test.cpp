// Unsharp mask (the per-sample rule, 2O - B against the library's own Gaussian blur run by
// the test, depths) and the edge detector (steps, flat areas, narrow regions, colour) with
// its line convolutions and magnitude step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/pixel/EdgeDetector.h"
#include "filters/pixel/UnsharpMask.h"

using tnfilters_test::Raw;

namespace {

Raw Random(int w, int h, int bpp, int stride, uint64_t seed) {
  Raw r(w, h, bpp, stride, 0);
  tntest::Rng rng(seed);
  for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(256));
  return r;
}

int32_t Unsharp(Raw& r, int radius, int threshold, double amount, int left, int top, int width,
                int height) {
  return TOVANICFILTERS_UnsharpMask(r.bits(), radius, threshold, r.width, r.height, r.bpp,
                                    r.stride, left, top, width, height, amount);
}

TEST(UnsharpMask, PerSampleRule) {
  const struct {
    int o, b;
    double amount;
    int threshold, expected;
  } cases[] = {
      {100, 90, 2, 10, 110},  {100, 96, 2, 10, 100}, {100, 110, 2, 10, 90},
      {100, 95, 2, 10, 100},  // |10| is not above 10
      {250, 100, 1, 0, 255},  {10, 100, 1, 0, 0},    {100, 99, 0.25, 0, 100},  // 100.25 + 0.5
      {100, 98, 0.75, 0, 102},                                                   // 101.5 + 0.5
  };
  for (const auto& c : cases) {
    unsigned char image[3] = {7, static_cast<unsigned char>(c.o), 7};
    const unsigned char blurred[3] = {0, static_cast<unsigned char>(c.b), 0};
    Apply8RGB(image, blurred, 0, c.amount, c.threshold, 1, 1);
    EXPECT_EQ(image[1], c.expected) << c.o << " " << c.b << " " << c.amount;
    EXPECT_EQ(image[0], 7);
    EXPECT_EQ(image[2], 7);
  }
  unsigned char image[2] = {50, 60};
  const unsigned char blurred[2] = {0, 0};
  Apply8RGB(image, blurred, 0, 1.0, 0, 0, 0);
  EXPECT_EQ(image[0], 50);
}

TEST(UnsharpMask, AgainstTheLibraryBlur) {
  Raw image = Random(40, 30, 24, 123, 5);
  const int left = 3, top = 2, width = 31, height = 25;
  // Threshold 0, amount 1: 2 O - B, B the Gaussian blur of the region (radius 1 blurs as 3).
  Raw blurred = image;
  ASSERT_EQ(TOVANICFILTERS_Gaussian(blurred.bits(), 3, 40, 30, 24, blurred.stride, left, top,
                                    width, height),
            0);
  for (int radius : {1, 2, 3}) {
    Raw r = image;
    ASSERT_EQ(Unsharp(r, radius, 0, 1.0, left, top, width, height), 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40 * 3; ++x) {
        const bool inside = y >= top && y < top + height && x >= left * 3 && x < (left + width) * 3;
        const int o = image.row(y)[x];
        const int want = inside ? std::clamp(2 * o - blurred.row(y)[x], 0, 255) : o;
        ASSERT_EQ(r.row(y)[x], want) << x << "," << y << " radius " << radius;
      }
  }
  // A threshold above 255 x |amount| changes nothing; neither does a flat region.
  Raw r = image;
  ASSERT_EQ(Unsharp(r, 5, 511, -2.0, 0, 0, 40, 30), 0);
  EXPECT_EQ(r.data, image.data);
  Raw flat(12, 9, 24, 36, 77);
  ASSERT_EQ(Unsharp(flat, 4, 0, 3.0, 0, 0, 12, 9), 0);
  EXPECT_EQ(flat.data, std::vector<uint8_t>(flat.data.size(), 77));
}

TEST(UnsharpMask, DepthsThroughTheColourCopy) {
  // 8 bpp equals the 24-bit result of the grey picture.
  Raw grey = Random(23, 17, 8, 25, 8);
  Raw colour(23, 17, 24, 69, 0);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) std::memset(colour.px(x, y), grey.px(x, y)[0], 3);
  ASSERT_EQ(Unsharp(grey, 3, 4, 1.5, 2, 1, 19, 14), 0);
  ASSERT_EQ(Unsharp(colour, 3, 4, 1.5, 2, 1, 19, 14), 0);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(grey.px(x, y)[0], colour.px(x, y)[0]) << x << "," << y;
  // 32 bpp: the colour bytes as at 24 bpp, alpha kept.
  Raw rgba = Random(15, 11, 32, -60, 9);
  Raw rgb(15, 11, 24, 45, 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) std::memcpy(rgb.px(x, y), rgba.px(x, y), 3);
  Raw before = rgba;
  ASSERT_EQ(Unsharp(rgba, 4, 2, 0.8, 1, 1, 13, 9), 0);
  ASSERT_EQ(Unsharp(rgb, 4, 2, 0.8, 1, 1, 13, 9), 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) {
      EXPECT_EQ(std::memcmp(rgba.px(x, y), rgb.px(x, y), 3), 0);
      EXPECT_EQ(rgba.px(x, y)[3], before.px(x, y)[3]);
    }
  // 1 bpp unchanged with 0; 16, 48 and 64 bpp refused; no copy to be had: 3.
  for (int bpp : {1, 16, 48, 64}) {
    Raw r = Random(8, 4, bpp, 64, 2);
    const Raw untouched = r;
    EXPECT_EQ(Unsharp(r, 3, 0, 1.0, 0, 0, 8, 4), bpp == 1 ? 0 : 2) << bpp;
    EXPECT_EQ(r.data, untouched.data);
  }
  for (int bpp : {8, 24, 32}) {
    Raw r = Random(8, 4, bpp, 32, 2);
    const Raw untouched = r;
    EXPECT_EQ(TOVANICFILTERS_UnsharpMask(r.bits(), 3, 0, 8, 4, bpp, 32, 0, 0, 1 << 20, 1 << 20, 1.0), 3);
    EXPECT_EQ(r.data, untouched.data);
  }
}

int32_t Edges(Raw& r, int mode, int left, int top, int width, int height) {
  return TOVANICFILTERS_EdgeDetector(r.bits(), mode, 0, 0, r.bpp, r.stride, left, top, width,
                                     height);
}

// 8-bit picture: columns (or rows, with `rows`) before `at` hold a, the rest b.
Raw Step(int w, int h, int at, int a, int b, bool rows = false) {
  Raw r(w, h, 8, w + 2, 0x11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.px(x, y)[0] = static_cast<uint8_t>(((rows ? y : x) < at) ? a : b);
  return r;
}

TEST(EdgeDetector, StepsAndFlatAreas) {
  for (int mode : {0, 1}) {
    Raw flat(9, 7, 8, 11, 90);
    ASSERT_EQ(Edges(flat, mode, 0, 0, 9, 7), 0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) EXPECT_EQ(flat.px(x, y)[0], 0) << mode;
  }
  // Mode 0, 0 | 200: 255 on the two columns beside the step, 0 elsewhere inside.
  Raw up = Step(12, 8, 6, 0, 200);
  ASSERT_EQ(Edges(up, 0, 0, 0, 12, 8), 0);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 11; ++x) EXPECT_EQ(up.px(x, y)[0], x == 5 || x == 6 ? 255 : 0) << x << "," << y;
  // 200 | 0: the negative derivative is cut to 0, nothing changes vertically: 0 inside.
  Raw down = Step(12, 8, 6, 200, 0);
  ASSERT_EQ(Edges(down, 0, 0, 0, 12, 8), 0);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 11; ++x) EXPECT_EQ(down.px(x, y)[0], 0) << x << "," << y;
  // Two rows high: the region holds the first gradient. Mode 1 on 200 over 0: the smoothed
  // rows saturate (255, 0), and the vertical derivative (255 - 0) / 3 = 85 fills both rows.
  Raw two = Step(10, 6, 3, 200, 0, true);
  ASSERT_EQ(Edges(two, 1, 2, 2, 6, 2), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = y >= 2 && y < 4 && x >= 2 && x < 8;
      EXPECT_EQ(two.px(x, y)[0], inside ? 85 : (y < 3 ? 200 : 0)) << x << "," << y;
    }
}

TEST(EdgeDetector, ColourDepths) {
  // Colour pixels enter by sample 0 and leave grey; alpha is kept. The 8-bit result of
  // sample 0 is the reference.
  Raw reference = Random(14, 10, 8, 14, 21);
  for (int bpp : {24, 32}) {
    Raw r = Random(14, 10, bpp, 14 * bpp / 8 + 1, 22);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 14; ++x) r.px(x, y)[0] = reference.px(x, y)[0];
    Raw before = r;
    ASSERT_EQ(Edges(r, 0, 0, 0, 14, 10), 0);
    Raw want = reference;
    ASSERT_EQ(Edges(want, 0, 0, 0, 14, 10), 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 14; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(r.px(x, y)[c], want.px(x, y)[0]) << bpp;
        if (bpp == 32) {
          EXPECT_EQ(r.px(x, y)[3], before.px(x, y)[3]);
        }
      }
  }
  // 48 bpp: 16-bit samples; a 0 | 50000 step in mode 0 saturates at 65535 beside it.
  Raw w(8, 5, 48, 48, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = x < 4 ? 0 : 50000;
        std::memcpy(w.px(x, y) + 2 * c, &v, 2);
      }
  ASSERT_EQ(Edges(w, 0, 0, 0, 8, 5), 0);
  uint16_t beside, away;
  std::memcpy(&beside, w.px(4, 2), 2);
  std::memcpy(&away, w.px(6, 2), 2);
  EXPECT_EQ(beside, 65535);
  EXPECT_EQ(away, 0);
  // 1 bpp unchanged; other depths refused; no copy: 3.
  Raw bits(20, 4, 1, 3, 0x3C);
  const Raw bitsBefore = bits;
  EXPECT_EQ(Edges(bits, 0, 0, 0, 20, 4), 0);
  EXPECT_EQ(bits.data, bitsBefore.data);
  Raw sixteen(4, 4, 16, 8, 1);
  EXPECT_EQ(Edges(sixteen, 0, 0, 0, 4, 4), 2);
  Raw r = Random(8, 4, 8, 8, 2);
  const Raw untouched = r;
  EXPECT_EQ(TOVANICFILTERS_EdgeDetector(r.bits(), 0, 0, 0, 32, 8, 0, 0, 1 << 20, 1 << 20), 3);
  EXPECT_EQ(r.data, untouched.data);
}

TEST(EdgeDetector, LineConvolutionsAndMagnitude) {
  // One row of 8-bit samples, kernel 1 2 1 from offset -1, divisor 2, edges repeated.
  const unsigned char row[5] = {10, 20, 30, 40, 250};
  unsigned char out[5] = {};
  const int k[3] = {1, 2, 1};
  ConvoluteHLines8LUMA(row, out, k, 3, -1, 4, 0, 1, 0, 0, 5, 5, 2);
  EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{25, 40, 60, 180, 255}));
  // Columns, three samples per pixel: sample 0 drives, samples 0..2 receive; negative cut.
  const unsigned char column[3][3] = {{30, 1, 1}, {0, 2, 2}, {90, 3, 3}};
  unsigned char dst[3][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
  const int d[3] = {1, 0, -1};
  ConvoluteVLines8LUMA(&column[0][0], &dst[0][0], d, 3, -1, 0, 2, 3, 0, 0, 3, 4, 3);
  EXPECT_EQ(std::vector<int>(dst[0], dst[0] + 4), (std::vector<int>{10, 10, 10, 9}));  // (30 - 0) / 3
  EXPECT_EQ(std::vector<int>(dst[1], dst[1] + 4), (std::vector<int>{0, 0, 0, 9}));     // (30 - 90) / 3
  EXPECT_EQ(std::vector<int>(dst[2], dst[2] + 4), (std::vector<int>{0, 0, 0, 9}));     // (0 - 90) / 3
  // 16-bit samples and a kernel of length 0 (zeros).
  const uint16_t words[4] = {100, 200, 300, 60000};
  uint16_t wout[4] = {7, 7, 7, 7};
  const int boost[1] = {3};
  ConvoluteHLines16LUMA(reinterpret_cast<const unsigned char*>(words),
                        reinterpret_cast<unsigned char*>(wout), boost, 1, 0, 3, 0, 1, 0, 0, 8, 8, 1);
  EXPECT_EQ(std::vector<int>(wout, wout + 4), (std::vector<int>{300, 600, 900, 65535}));
  ConvoluteVLines16LUMA(reinterpret_cast<const unsigned char*>(words),
                        reinterpret_cast<unsigned char*>(wout), boost, 0, 0, 3, 0, 1, 0, 0, 8, 8, 1);
  EXPECT_EQ(std::vector<int>(wout, wout + 4), (std::vector<int>{0, 0, 0, 0}));
  // Magnitude: only pixels with a full ring change; sqrt(30^2 + 40^2) = 50; capped at 255.
  Raw image(4, 3, 24, 12, 30);
  std::vector<uint8_t> second(4 * 3 * 3, 40);
  second[(1 * 4 + 2) * 3] = 250;
  image.px(2, 1)[0] = 200;  // sqrt(200^2 + 250^2) = 320: capped
  EucleadianDistanceImages(image.bits(), second.data(), 0, 0, 24, 12, 0, 0, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) {
        const int want = (y == 1 && x == 1) ? 50 : (y == 1 && x == 2) ? 255 : 30;
        EXPECT_EQ(image.px(x, y)[c], want) << x << "," << y;
      }
}

}  // namespace
