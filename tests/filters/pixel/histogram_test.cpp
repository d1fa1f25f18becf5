// Histogram operations: the equalization table of the worked example, uniform regions,
// the per-channel application at 32 bpp, the cut rules of the stretch (small images, one
// value, fewer pixels than the cut, low above high) and the out-of-memory path.
#include <gtest/gtest.h>

#include "filters/TovanicFilters.h"
#include "filters/pixel/PixelMemory.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

TEST(HistogramEqualize, WorkedRegions) {
  struct Case { int bpp; std::vector<std::vector<int>> in, out; const char* why; } cases[] = {
      {8, {{0}, {0}, {10}, {20}}, {{127}, {127}, {191}, {255}}, "c = 2, 3, 4 of N = 4"},
      {8, {{77}, {77}, {77}, {77}}, {{255}, {255}, {255}, {255}}, "uniform"},
      {24, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, "uniform colour"},
      // Grey levels trunc(0.3 x 255) = 76 and 0, 0, 0: table[0] = 191, table[76] = table[255] = 255.
      {32, {{0, 0, 255, 7}, {0, 0, 0, 8}, {0, 0, 0, 9}, {0, 0, 0, 10}},
       {{191, 191, 255, 7}, {191, 191, 191, 8}, {191, 191, 191, 9}, {191, 191, 191, 10}}, "alpha kept, one table"},
      {48, {{1000, 1000, 1000}, {1000, 1000, 1000}, {1000, 1000, 1000}, {1000, 1000, 1000}},
       {{65535, 65535, 65535}, {65535, 65535, 65535}, {65535, 65535, 65535}, {65535, 65535, 65535}}, "uniform 48"},
      {64, {{0, 0, 0, 1}, {65535, 65535, 65535, 2}, {0, 0, 0, 3}, {0, 0, 0, 4}},
       {{49151, 49151, 49151, 1}, {65535, 65535, 65535, 2}, {49151, 49151, 49151, 3}, {49151, 49151, 49151, 4}},
       "64: 3 / 4 x 65535"},
  };
  for (const Case& c : cases) {
    Raw img(2, 2, c.bpp, 2 * c.bpp / 8 + 1, 0xEE);
    for (int i = 0; i < 4; ++i) {
      Raw px = SamplePixel(c.bpp, c.in[i]);
      SetPixel(img, i % 2, i / 2, std::vector<uint8_t>(px.data.begin(), px.data.begin() + c.bpp / 8));
    }
    ASSERT_EQ(TOVANICFILTERS_HistogramEqualize(img.bits(), 2, 2, c.bpp, img.stride, 0, 0, 2, 2), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Samples(img, i % 2, i / 2), c.out[i]) << c.why << " pixel " << i;
  }
}

TEST(HistogramEqualize, UnchangedCasesAndMemory) {
  tntest::Rng rng(12);
  for (int bpp : {1, 16}) {
    Raw img = MakeImage(9, 5, bpp, 1, false, rng);
    const auto before = img.data;
    EXPECT_EQ(TOVANICFILTERS_HistogramEqualize(img.bits(), 9, 5, bpp, img.stride, 0, 0, 9, 5), 0);
    EXPECT_EQ(img.data, before) << bpp;
  }
  // The 16-bit counters or table cannot be allocated: 3, image unchanged.
  for (long long allowed : {0, 1}) {
    Raw img = MakeImage(9, 5, 64, 1, true, rng);
    const auto before = img.data;
    tn::filters::pixel::SetAllocationLimitForTesting(allowed);
    EXPECT_EQ(TOVANICFILTERS_HistogramEqualize(img.bits(), 9, 5, 64, img.stride, 0, 0, 9, 5), 3);
    tn::filters::pixel::SetAllocationLimitForTesting(-1);
    EXPECT_EQ(img.data, before);
  }
}

// A 24-bit region whose blue channel holds the given values (green and red 0, 255 in turn).
Raw BlueRow(const std::vector<int>& blue) {
  Raw img(static_cast<int>(blue.size()), 1, 24, static_cast<int>(blue.size()) * 3);
  for (size_t x = 0; x < blue.size(); ++x) SetPixel(img, static_cast<int>(x), 0, {uint8_t(blue[x]), uint8_t(x % 2 ? 255 : 0), uint8_t(x * 40)});
  return img;
}

TEST(StretchHistogram, CutRules) {
  std::vector<int> spread;
  for (int i = 0; i < 60; ++i) spread.push_back(i < 30 ? 10 : 200);
  std::vector<int> one(60, 90);
  std::vector<int> ramp;
  for (int i = 0; i < 60; ++i) ramp.push_back(50 + i);
  struct Case { int imageWidth, imageHeight; std::vector<int> blue; std::vector<int> expected; const char* why; } cases[] = {
      {14, 14, ramp, ramp, "image below 200 pixels: K = 0, low 0 and high 255"},
      {100, 10, one, one, "one value: low = high, the channel is kept"},
      {200, 100, ramp, ramp, "fewer region pixels than K = 100: low = high = 0"},
      // K = 50: low is 200 (the first cumulative count reaching 50), high 10: inverted.
      {100, 100, spread, {}, "between K and 2K: low above high inverts"},
      // K = 5: low = 54, high = 105; (v - 54) x 255 / 51, limited.
      {50, 20, ramp, {}, "a stretch"},
  };
  for (const Case& c : cases) {
    Raw img = BlueRow(c.blue);
    Raw before = img;
    ASSERT_EQ(TOVANICFILTERS_StretchHistogram(img.bits(), c.imageWidth, c.imageHeight, 24, img.stride, 0, 0, img.width, 1), 0);
    for (int x = 0; x < img.width; ++x) {
      int want;
      if (!c.expected.empty()) {
        want = c.expected[x];
      } else if (c.blue == spread) {
        want = c.blue[x] == 10 ? 255 : 0;
      } else {
        want = std::min(255, std::max(0, (c.blue[x] - 54) * 255 / 51));
      }
      EXPECT_EQ(img.px(x, 0)[0], want) << c.why << " x " << x;
    }
    // Below 200 image pixels every channel keeps its values, green and red included.
    if (c.imageWidth * c.imageHeight < 200) {
      EXPECT_EQ(img.data, before.data) << c.why;
    }
  }
  // 48 bpp and 16 bpp are left unchanged.
  tntest::Rng rng(4);
  for (int bpp : {16, 48}) {
    Raw img = MakeImage(7, 3, bpp, 0, true, rng);
    const auto before = img.data;
    EXPECT_EQ(TOVANICFILTERS_StretchHistogram(img.bits(), 1000, 1000, bpp, img.stride, 0, 0, 7, 3), 0);
    EXPECT_EQ(img.data, before);
  }
}

}  // namespace
