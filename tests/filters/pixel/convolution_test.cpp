// Convolution engine: the named cases as one table of hand-worked values, then random images
// against cv2.filter2D (correlation, same tap order) on the interior pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dropout_test_util.h"
#include "filters/TovanicFilters.h"

using tnfilters_test::Raw;

namespace {

// A 6 x 5 8-bit picture with distinct values.
Raw Small(int stride = 8) {
  // The stride of 8 leaves two padding bytes per row, and 0xEE marks them for the check that they
  // survive.
  Raw r(6, 5, 8, stride, 0xEE);
  // The largest value is 10 + 35 + 124 = 169, so nothing wraps in a byte. 7 and 31 have no common
  // factor, so no two pixels of this size share a value and a misplaced tap changes the sum.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) r.px(x, y)[0] = static_cast<uint8_t>(10 + 7 * x + 31 * y);
  return r;
}

// Returning int lets the expected values be added and multiplied beyond 255.
int At(Raw& r, int x, int y, int c = 0) { return r.px(x, y)[c]; }

TEST(Convolution, NamedCases) {
  const std::vector<float> ones(9, 1.0f);
  const std::vector<float> laplacian = {0, -1, 0, -1, 4, -1, 0, -1, 0};
  const std::vector<float> negative(9, -1.0f);
  const std::vector<float> even = {1, 2, 3, 4};
  struct Case {
    const char* why;
    const std::vector<float>* kernel;
    int size, automatic;
    float divisor;
    bool flat;  // a flat picture of value 10 instead of Small()
    std::vector<std::array<int, 3>> expected;  // x, y, value
  };
  Raw s = Small();
  auto sum = [&](std::initializer_list<std::pair<int, int>> taps) {
    int t = 0;
    for (auto [x, y] : taps) t += At(s, x, y);
    return t;
  };
  // The three sums are 774, 116 and 453. Divided by their tap counts they give 86, 29 and 75.5,
  // and the last one, stored as 75, shows the truncation.
  const int interior = sum({{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}});
  const int corner = sum({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  const int side = sum({{0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}});
  // Near the border the taps outside the region are dropped and the divisor becomes the sum of the
  // weights that remain. The Laplacian keeps 4 - 1 - 1 = 2 at a corner, so a flat 10 gives 20 / 2
  // = 10. Inside, the weights cancel to 0, and automatic mode adds 128. For size 2 at (0, 2) only
  // the weights 2 and 4 remain: (2 * 41 + 4 * 72) / 6 = 61.
  const std::vector<Case> cases = {
      {"ones / 9: truncated mean inside, D = 4 at a corner, 6 on a side", &ones, 3, 0, 9, false,
       {{2, 2, interior / 9}, {0, 0, corner / 4}, {0, 2, side / 6}}},
      {"divisor 9.5: the float path rounds half up", &ones, 3, 0, 9.5f, false,
       {{2, 2, static_cast<int>(interior / 9.5f + 0.5)}, {0, 0, static_cast<int>(corner / 4.0f + 0.5)}}},
      {"Laplacian, automatic: 128 on flat areas; border pixels by their partial sums", &laplacian,
       3, 1, 0, true, {{2, 2, 128}, {1, 1, 128}, {0, 0, 10}, {5, 2, 10}}},
      {"Laplacian, divisor 1: 0 inside, partial sums at the border", &laplacian, 3, 0, 1, true,
       {{2, 2, 0}, {1, 1, 0}, {0, 0, 10}, {3, 0, 10}}},
      {"negative sum, automatic: accumulator + 256", &negative, 3, 1, 0, true,
       {{2, 2, 256 - 90}, {0, 0, 256 - 40}, {0, 2, 256 - 60}}},
      {"size 0: filtered samples 0", &ones, 0, 0, 1, false, {{2, 2, 0}, {0, 0, 0}}},
      {"size 0, automatic: 128", &ones, 0, 1, 1, false, {{2, 2, 128}, {5, 4, 128}}},
      {"even size 2: taps at -1 and 0", &even, 2, 0, 10, false,
       {{2, 2, (1 * At(s, 1, 1) + 2 * At(s, 2, 1) + 3 * At(s, 1, 2) + 4 * At(s, 2, 2)) / 10},
        {0, 2, (2 * At(s, 0, 1) + 4 * At(s, 0, 2)) / 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case needs a fresh picture because the convolution overwrites its input.
    Raw r = c.flat ? Raw(6, 5, 8, 8, 10) : Small();
    // The flat picture is filled with 10 throughout, padding included, so the marker has to be put
    // in by hand before the padding check below.
    if (c.flat)
      for (int x = 6; x < 8; ++x)
        for (int y = 0; y < 5; ++y) r.row(y)[x] = 0xEE;
    ASSERT_EQ(TOVANICFILTERS_Convolution(c.kernel->data(), c.size, c.automatic, r.bits(), 8, 8, 0,
                                         0, 0, 6, 5, 1, 1, c.divisor),
              0);
    for (const auto& e : c.expected) EXPECT_EQ(At(r, e[0], e[1]), e[2]) << e[0] << "," << e[1];
    for (int y = 0; y < 5; ++y) EXPECT_EQ(r.row(y)[6], 0xEE);  // row padding untouched
  }
}

TEST(Convolution, ChannelsRegionsAndRefusals) {
  const std::vector<float> ones(9, 1.0f);
  // Channel count 3 on 32 bpp: the fourth byte is copied.
  Raw c(5, 5, 32, 20, 0);
  tntest::Rng rng(4);
  for (auto& b : c.data) b = static_cast<uint8_t>(rng.below(256));
  // The expected values must come from the pixels as they were, since the call replaces them in
  // place.
  Raw before = c;
  ASSERT_EQ(TOVANICFILTERS_Convolution(ones.data(), 3, 1, c.bits(), 32, 20, 0, 0, 0, 5, 5, 4, 3, 0), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c.px(x, y)[3], before.px(x, y)[3]);
  // Sums the green samples of the 3 x 3 block around (2, 2). Nine weights of 1 make the automatic
  // divisor 9, and integer weights mean that the quotient is truncated.
  int sum = 0;
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) sum += before.px(x, y)[1];
  EXPECT_EQ(c.px(2, 2)[1], sum / 9);

  // A region at the image edge behaves like the same pixels in the middle of a larger image.
  Raw edge(7, 6, 24, 21, 0);
  for (auto& b : edge.data) b = static_cast<uint8_t>(rng.below(256));
  // Padded to 48 bytes and stored bottom-up, while the small picture is top-down without padding,
  // so equal results also show that the row order does not matter.
  Raw middle(15, 14, 24, -48, 0);
  // The surroundings are random, so a tap that read a neighbour outside the region would almost
  // surely change a border pixel.
  for (auto& b : middle.data) b = static_cast<uint8_t>(rng.below(256));
  // 21 bytes are one row of seven 24 bpp pixels, placed at the same offset (4, 5) that the second
  // call passes as its region.
  for (int y = 0; y < 6; ++y) std::memcpy(middle.px(4, 5 + y), edge.row(y), 21);
  const std::vector<float> k = {1, -2, 3, 0.5f, 6, -1, 2, 2, 1};
  ASSERT_EQ(TOVANICFILTERS_Convolution(k.data(), 3, 0, edge.bits(), 24, 21, 0, 0, 0, 7, 6, 3, 3, 7), 0);
  ASSERT_EQ(TOVANICFILTERS_Convolution(k.data(), 3, 0, middle.bits(), 24, -48, 0, 4, 5, 7, 6, 3, 3, 7), 0);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(std::memcmp(middle.px(4, 5 + y), edge.row(y), 21), 0) << y;

  // Empty regions change nothing; calls outside the engine's model are refused.
  Raw r = Small();
  const Raw untouched = r;
  // The first two rows are empty regions and succeed with 0. The others are refused with 2: a
  // negative size, no channels, more channels than bytes, 2 bytes per pixel at 8 bpp, a depth of 1
  // bpp, and nine channels.
  const struct {
    int size, bpp, width, height, bytes, channels, status;
  } calls[] = {
      {3, 8, 0, 5, 1, 1, 0},  {3, 8, 6, 0, 1, 1, 0},  {-1, 8, 6, 5, 1, 1, 2},
      {3, 8, 6, 5, 1, 0, 2},  {3, 8, 6, 5, 1, 2, 2},  {3, 8, 6, 5, 2, 1, 2},
      {3, 1, 6, 5, 1, 1, 2},  {3, 8, 1, 1, 9, 9, 2},
  };
  for (const auto& call : calls)
    EXPECT_EQ(TOVANICFILTERS_Convolution(ones.data(), call.size, 0, r.bits(), call.bpp, 8, 0, 0, 0,
                                         call.width, call.height, call.bytes, call.channels, 9),
              call.status);
  EXPECT_EQ(TOVANICFILTERS_Convolution(nullptr, 3, 0, r.bits(), 8, 8, 0, 0, 0, 6, 5, 1, 1, 9), 2);
  // One comparison after all the calls is enough, because none of them may change a byte.
  EXPECT_EQ(r.data, untouched.data);
  // A scratch copy that cannot be had: 3, nothing touched.
  EXPECT_EQ(TOVANICFILTERS_Convolution(ones.data(), 3, 0, r.bits(), 32, 8, 0, 0, 0, 1 << 20,
                                       1 << 20, 4, 4, 9),
            3);
  // The region asked for is 2^20 x 2^20 pixels of 4 bytes, 2^42 bytes in all, while the picture is
  // only 6 x 5. The failure has to be reported before the first pixel is read or written.
  EXPECT_EQ(r.data, untouched.data);
}

// Random images against cv2.filter2D on the pixels whose kernel lies inside the image.
TEST(Convolution, InteriorMatchesOpenCvFilter2D) {
  struct Kernel {
    std::vector<float> weights;
    int size;
    float divisor;
    int automatic;
    int tolerance;  // 0: integer kernel and divisor 1; 1: truncation or rounding apart
  };
  // The third kernel sums to 256 and relies on automatic mode. The sharpening and signed kernels
  // push many results below 0 or above 255, so tolerance 0 also requires the clamping to agree.
  // Sizes 4 and 2 check where an even kernel is anchored.
  const std::vector<Kernel> kernels = {
      {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 3, 1, 0, 0},
      {{1, 2, 1, 0, 0, 0, -1, -2, -1}, 3, 1, 0, 0},
      {{1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1}, 5, 0, 1, 1},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 16, 0, 1},
      {{0.1f, 0.2f, 0.1f, 0.2f, 0.4f, 0.2f, 0.1f, 0.2f, 0.1f}, 3, 1.6f, 0, 1},
      {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 3, 1, 0, 0},
      {{2, 0, 1, 3}, 2, 1, 0, 0},
  };
  const int w = 61, h = 47;
  // Gives each depth its own file names, so the second round does not overwrite the first.
  int serial = 0;
  for (int bpp : {8, 24}) {
    const int p = bpp / 8;
    Raw image(w, h, bpp, w * p + 3, 0);
    tntest::Rng rng(40 + bpp);
    for (auto& b : image.data) b = static_cast<uint8_t>(rng.below(256));
    const std::string base = tntest::TempPath("filter2d" + std::to_string(serial++));
    // The script reshapes the file to height x width x channels, so the three padding bytes of
    // each row must not be written.
    tntest::WriteFile(base + ".in", dropout_test::Packed(image));
    std::string script = "import numpy as np, cv2\ncv2.setNumThreads(1)\n";
    script += "img = np.fromfile('" + base + ".in', np.uint8).reshape(" + std::to_string(h) + ", " +
              std::to_string(w) + (p > 1 ? ", 3" : "") + ")\n";
    // All kernels go into one script, so Python and OpenCV start once per depth.
    for (size_t i = 0; i < kernels.size(); ++i) {
      const Kernel& k = kernels[i];
      float d = k.divisor;
      // filter2D has no automatic divisor, so the sum of the weights is computed here. A kernel
      // whose weights cancel cannot be used in this mode, as the script would divide by 0.
      if (k.automatic) {
        d = 0;
        for (float v : k.weights) d += v;
      }
      script += "k = np.array([";
      for (float v : k.weights) script += std::to_string(v) + ",";
      script += "], np.float32).reshape(" + std::to_string(k.size) + ", " + std::to_string(k.size) +
                ") / np.float32(" + std::to_string(d) + ")\n";
      // The depth argument -1 keeps 8-bit output, clamped to 0..255. Replicated borders differ
      // from the engine's dropped taps, which is why border pixels are left out of the comparison.
      script += "cv2.filter2D(img, -1, k, borderType=cv2.BORDER_REPLICATE).tofile('" + base + "." +
                std::to_string(i) + "')\n";
    }
    ASSERT_TRUE(dropout_test::RunPython("filter2d", script));
    for (size_t i = 0; i < kernels.size(); ++i) {
      const Kernel& k = kernels[i];
      SCOPED_TRACE(std::to_string(bpp) + " bpp, kernel " + std::to_string(i));
      Raw r = image;
      ASSERT_EQ(TOVANICFILTERS_Convolution(k.weights.data(), k.size, k.automatic, r.bits(), bpp,
                                           r.stride, 0, 0, 0, w, h, p, p, k.divisor),
                0);
      const std::vector<uint8_t> cv = tntest::ReadFile(base + "." + std::to_string(i));
      // Must stop the test on a mismatch, because the loop below indexes this array without
      // further checks.
      ASSERT_EQ(cv.size(), static_cast<size_t>(w) * h * p);
      // Both sides place the first tap at -(size / 2), so an even kernel reaches one pixel further
      // left and up than right and down.
      const int radius = k.size / 2;
      int worst = 0;
      // Keeps the pixels whose taps all lie inside the image. Size 4 reaches from -2 to +1, so
      // with a width of 61 x runs from 2 to 59; size 3 gives 1 to 59.
      for (int y = radius; y + k.size - radius <= h; ++y)
        for (int x = radius; x + k.size - radius <= w; ++x)
          for (int c = 0; c < p; ++c)
            worst = std::max(worst, std::abs(r.px(x, y)[c] - cv[(static_cast<size_t>(y) * w + x) * p + c]));
      EXPECT_LE(worst, k.tolerance);
    }
  }
}

}  // namespace
