// Error diffusion, ordered dither and nearest black or white, in place at the buffer's depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/common/CpuFeatures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

using DitherFn = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t);

// One push of error: `k` parts go to the pixel `dx` columns right and `dy` rows down. The taps
// listed below point right in the same row or to a lower row, so a single left-to-right,
// top-to-bottom pass has a pixel's full error in hand when it reaches that pixel.
struct Tap { int dx, dy, k; };
struct Kernel {
  const char* name;
  DitherFn fn;
  // Equals the sum of the tap weights, for example 7 + 3 + 5 + 1 = 16, so apart from rounding and
  // the edge rules the whole error is handed on. Adding or changing a tap means changing this with
  // it.
  int D;
  std::vector<Tap> taps;
};

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for the whole run.
const std::vector<Kernel>& Kernels() {
  static const std::vector<Kernel> k = {
      {"FloydSteinberg", TOVANICFILTERS_FloydSteinbergBW, 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
      {"Burke", TOVANICFILTERS_BurkeBW, 32,
       {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
      {"Stucki", TOVANICFILTERS_StuckiBW, 42,
       {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
        {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
  };
  return k;
}

// The dithering written out plainly over a whole error plane: true where the pixel ends white.
std::vector<bool> ReferenceDither(const std::vector<int>& grey, int w, int h, int divisor,
                                  const Kernel& kernel) {
  long long sum = 0;
  for (int g : grey) sum += g;
  // The threshold is the mean of the untouched greys, rounded down and fixed before any pixel is
  // decided. The region must hold at least one pixel, or this divides by zero.
  const int mean = static_cast<int>(sum / (static_cast<long long>(w) * h));
  std::vector<int> err(static_cast<size_t>(w) * h, 0);
  std::vector<bool> white(grey.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Multiplying before dividing keeps the fraction until the end, and the result is cut toward
      // zero: err -55 with divisor 20 gives -550 / 20 = -27. A negative divisor turns the error
      // round, so -10 makes +55 of it. The divisor must not be 0 here.
      int v = grey[y * w + x] + 10 * err[y * w + x] / divisor;
      // The clamp comes before both the threshold test and the new error, so what a pixel passes
      // on stays between -255 and 255 however much it received.
      v = std::min(255, std::max(0, v));
      // A value equal to the mean counts as white. The uniform images in the worked examples
      // depend on this tie.
      white[y * w + x] = v >= mean;
      const int e = v >= mean ? v - 255 : v;
      for (const Tap& t : kernel.taps) {
        const int tx = x + t.dx, ty = y + t.dy;
        // Drops pushes below the region or left of it. A push to the right must also stop short of
        // the last column, so that column receives error only from straight above. The dropped
        // share is lost, not given to another pixel.
        if (ty > h - 1 || tx < 0 || (t.dx > 0 && tx > w - 2)) continue;
        // Each share is cut toward zero on its own. For e = -127 in Floyd-Steinberg the shares are
        // -55, -23, -39 and -7, together -124, so 3 units vanish. Summing first and dividing once
        // would give other pixels.
        err[ty * w + tx] += t.k * e / kernel.D;
      }
    }
  }
  return white;
}

// Grey of a region pixel as the dithers weigh it.
int DitherGrey(const uint8_t* p, int bpp) {
  // At 48 and 64 bits the sum takes the odd bytes, which are the high halves of the three channels
  // as SetChannels16 lays them out. The fourth channel has no weight at 32 or 64 bits.
  if (bpp == 8) return p[0];
  if (bpp == 24 || bpp == 32) return (p[0] + p[1] + p[2]) / 3;
  return (p[1] + p[3] + p[5]) / 3;
}

// Checks that every region pixel is pure black or white as `white` says, alpha and every
// byte outside the region as they were.
void ExpectBlackWhite(Raw& after, Raw& before, int left, int top, int w, int h,
                      const std::vector<bool>& white, const std::string& what) {
  const int bytes = after.bpp / 8;
  // Number of leading bytes in a pixel that must turn black or white: 1 at 8 bits, 3 at 24 and 32,
  // 6 at 48 and 64. The bytes after these are alpha and are compared with `before`.
  const int colour = after.bpp >= 48 ? 6 : std::min(bytes, 3);
  for (int y = 0; y < after.height; ++y) {
    // Runs over the full stride, not just the pixels, so a write into the row padding is caught
    // too. The absolute value is needed because bottom-up images have a negative stride.
    for (int x = 0; x < std::abs(after.stride); ++x) {
      const int px = x / bytes, c = x % bytes;
      const bool inRegion = y >= top && y < top + h && px >= left && px < left + w && px < after.width;
      const uint8_t got = after.row(y)[x];
      if (inRegion && c < colour) {
        // `white` is row by row in region coordinates and `w` wide, so the region's corner is
        // taken off first.
        const bool wh = white[(y - top) * w + (px - left)];
        ASSERT_EQ(got, wh ? 0xFF : 0x00) << what << " pixel " << px << "," << y;
      } else {
        ASSERT_EQ(got, before.row(y)[x]) << what << " untouched byte " << x << "," << y;
      }
    }
  }
}

// Fills the padding as well as the pixels, which gives ExpectBlackWhite varied bytes to compare
// outside the region. The same seed gives the same image, so a failure can be repeated.
Raw RandomRaw(int w, int h, int bpp, int stride, uint64_t seed, int spread = 256) {
  Raw r(w, h, bpp, stride);
  tntest::Rng rng(seed);
  for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(spread));
  return r;
}

// ---- Error diffusion

void CheckMatchesThePlainRuleAtEveryDepthKernelAndDivisor() {
  int seed = 1;
  for (const Kernel& k : Kernels()) {
    for (int bpp : {8, 24, 32, 48, 64}) {
      // 10 passes the error unchanged, 20 halves it, 5 doubles it, 7 leaves remainders, -10
      // reverses it, and 1 multiplies it by ten, which drives values into the clamp.
      for (int divisor : {10, 20, 5, 7, -10, 1}) {
        const int bytes = bpp / 8;
        // The region ends one column and one row short of the image and starts at column 2, row 1,
        // so there are untouched pixels on all four sides.
        const int w = 11, h = 7, left = 2, top = 1, rw = 8, rh = 5;
        for (int stride : {w * bytes + 3, -(w * bytes + 3)}) {
          Raw r = RandomRaw(w, h, bpp, stride, ++seed);
          // The copy and the greys must be taken before the call, because the dither overwrites
          // the pixels in place.
          Raw before = r;
          std::vector<int> grey;
          for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) grey.push_back(DitherGrey(r.px(left + x, top + y), bpp));
          ASSERT_EQ(k.fn(r.bits(), divisor, 0, 0, bpp, stride, left, top, rw, rh), 0);
          ExpectBlackWhite(r, before, left, top, rw, rh, ReferenceDither(grey, rw, rh, divisor, k),
                           std::string(k.name) + " bpp " + std::to_string(bpp) + " d " +
                               std::to_string(divisor));
        }
      }
    }
  }
}

TEST(ErrorDiffusion, MatchesThePlainRuleAtEveryDepthKernelAndDivisor) {
  // Both routes of the mean pass: vectorized where AVX2 is used, plain elsewhere.
  for (bool wide : {true, false}) {
    // The kernel's own failure text names depth and divisor but not the route, so the trace adds
    // it.
    SCOPED_TRACE(wide ? "wide vectors" : "baseline");
    tn::filters::AllowWideVectors(wide);
    CheckMatchesThePlainRuleAtEveryDepthKernelAndDivisor();
  }
  // The switch outlives this test, so it is put back for the tests that follow. A failed ASSERT
  // inside the helper returns only from the helper, so this line is still reached.
  tn::filters::AllowWideVectors(true);
}

TEST(ErrorDiffusion, SmallRegionsMatchThePlainRule) {
  // Regions of 1 to 6 columns and 1 to 4 rows take every edge rule at once.
  int seed = 100;
  for (const Kernel& k : Kernels()) {
    // Width 1 and 2 leave no column that a rightward push may reach, and widths below 5 clip the
    // taps that reach two columns to either side. Heights 1 and 2 do the same for the second row
    // down in Stucki.
    for (int rw = 1; rw <= 6; ++rw) {
      for (int rh = 1; rh <= 4; ++rh) {
        for (int bpp : {8, 24}) {
          Raw r = RandomRaw(rw, rh, bpp, rw * bpp / 8, ++seed);
          Raw before = r;
          std::vector<int> grey;
          for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) grey.push_back(DitherGrey(r.px(x, y), bpp));
          ASSERT_EQ(k.fn(r.bits(), 10, 0, 0, bpp, r.stride, 0, 0, rw, rh), 0);
          ExpectBlackWhite(r, before, 0, 0, rw, rh, ReferenceDither(grey, rw, rh, 10, k),
                           std::string(k.name) + " " + std::to_string(rw) + "x" + std::to_string(rh));
        }
      }
    }
  }
}

TEST(ErrorDiffusion, WorkedExamples) {
  for (const Kernel& k : Kernels()) {
    // Uniform 0: the mean is 0 and every pixel comes out white; uniform 255 stays white.
    for (uint8_t v : {0, 255}) {
      // With 0, each white pixel leaves an error of -255, but the clamp lifts the next value back
      // to 0, which still meets the mean of 0. With 255 the error is 0.
      Raw r(6, 5, 8, 6, v);
      ASSERT_EQ(k.fn(r.bits(), 10, 0, 0, 8, 6, 0, 0, 6, 5), 0);
      for (uint8_t b : r.data) EXPECT_EQ(b, 0xFF) << k.name << " uniform " << int(v);
    }
    // Left half 0, right half 255: mean 127, no error arises, the halves are kept.
    Raw halves(8, 4, 24, 24, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 4; x < 8; ++x) std::memset(halves.px(x, y), 255, 3);
    Raw expected = halves;
    ASSERT_EQ(k.fn(halves.bits(), 10, 0, 0, 24, 24, 0, 0, 8, 4), 0);
    EXPECT_EQ(halves.data, expected.data) << k.name;
  }
  // Uniform 128, Floyd-Steinberg, divisor 10: white (v = m = 128), then 128 - 55 = 73: black.
  Raw grey(5, 3, 8, 5, 128);
  ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(grey.bits(), 10, 0, 0, 8, 5, 0, 0, 5, 3), 0);
  EXPECT_EQ(grey.row(0)[0], 0xFF);
  EXPECT_EQ(grey.row(0)[1], 0x00);
  // Two columns: nothing moves right (column 1 is the last), so both pixels stay white;
  // three columns: the error of column 0 reaches column 1.
  Raw two(2, 1, 8, 2, 128), three(3, 1, 8, 3, 128);
  ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(two.bits(), 10, 0, 0, 8, 2, 0, 0, 2, 1), 0);
  ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(three.bits(), 10, 0, 0, 8, 3, 0, 0, 3, 1), 0);
  EXPECT_EQ(two.data, (std::vector<uint8_t>{0xFF, 0xFF}));
  // Column 1 is black at 73 and leaves an error of 73, but column 2 is the last and takes no push
  // from the left. It keeps 128 and comes out white.
  EXPECT_EQ(three.data, (std::vector<uint8_t>{0xFF, 0x00, 0xFF}));
  // Pushes down still happen in two columns: 2 x 2 of 128, both upper pixels white; the
  // lower-left gets 5/16 and 3/16 of -127 (128 - 39 - 23 = 66), the lower-right only the
  // straight push (128 - 39 = 89): both black.
  Raw down(2, 2, 8, 2, 128);
  ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(down.bits(), 10, 0, 0, 8, 2, 0, 0, 2, 2), 0);
  EXPECT_EQ(down.data, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
  // The divisor scales the error after multiplying by 10: 20 passes half (128 - 27 = 101),
  // 5 twice (128 - 110 = 18), 100 a tenth (128 - 5 = 123): all below the mean of 128.
  for (int d : {20, 5, 100}) {
    Raw r(3, 1, 8, 3, 128);
    ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(r.bits(), d, 0, 0, 8, 3, 0, 0, 3, 1), 0);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0xFF, 0x00, 0xFF})) << d;
  }
  // A divisor of 1000 passes nothing (10 x -55 / 1000 = 0): 128 stays at the mean, white.
  Raw r(3, 1, 8, 3, 128);
  ASSERT_EQ(TOVANICFILTERS_FloydSteinbergBW(r.bits(), 1000, 0, 0, 8, 3, 0, 0, 3, 1), 0);
  EXPECT_EQ(r.data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

}

TEST(ErrorDiffusion, AlphaIsKept) {
  for (const Kernel& k : Kernels()) {
    for (int bpp : {32, 64}) {
      // Rows are packed without padding, which lets `i % bytes` below give a byte's place within
      // its pixel.
      Raw r = RandomRaw(9, 4, bpp, 9 * bpp / 8, 77);
      Raw before = r;
      ASSERT_EQ(k.fn(r.bits(), 10, 0, 0, bpp, r.stride, 0, 0, 9, 4), 0);
      const int bytes = bpp / 8;
      for (size_t i = 0; i < r.data.size(); ++i)
        if (static_cast<int>(i % bytes) >= (bpp == 32 ? 3 : 6)) {
          ASSERT_EQ(r.data[i], before.data[i]);
        }
    }
  }
}

TEST(ErrorDiffusion, RefusedOrIgnoredInputChangesNothing) {
  for (const Kernel& k : Kernels()) {
    Raw r = RandomRaw(6, 4, 8, 8, 3);
    const auto before = r.data;
    EXPECT_EQ(k.fn(r.bits(), 0, 0, 0, 8, 8, 0, 0, 6, 4), 2) << "divisor 0";
    EXPECT_EQ(k.fn(nullptr, 10, 0, 0, 8, 8, 0, 0, 6, 4), 2);
    // An unhandled depth reports 0, not 2, and leaves the pixels alone. The single comparison at
    // the end covers all the calls above it.
    for (int bpp : {1, 16, 12})
      EXPECT_EQ(k.fn(r.bits(), 10, 0, 0, bpp, 8, 0, 0, 6, 4), 0) << bpp;
    EXPECT_EQ(k.fn(r.bits(), 10, 0, 0, 8, 8, 0, 0, 0, 4), 0);
    EXPECT_EQ(k.fn(r.bits(), 10, 0, 0, 8, 8, 0, 0, 6, -2), 0);
    EXPECT_EQ(r.data, before) << k.name;
  }
}

// ---- Ordered dither

// The threshold matrix entry of region pixel (x, y).
int BayerEntry(int x, int y) {
  // Holds 1 to 16 once each, so a level of L turns exactly L pixels white in a full 4 x 4 cell.
  // `x` picks the group of four and `y` the place in it; the shift by 3 puts entry 1 at region
  // pixel (1, 1).
  static const int m[16] = {1, 9, 3, 11, 13, 5, 15, 7, 4, 12, 2, 10, 16, 8, 14, 6};
  return m[4 * ((x + 3) % 4) + (y + 3) % 4];
}

TEST(OrderedDither, LevelsAgainstTheMatrix) {
  // The level is value / 16 + 1 at 8 bits and the sum of the three channels / 48 + 1 above that,
  // rounded down: 128 gives 9, and 141 / 48 = 2 gives 3.
  struct Case { int bpp; int value; int level; const char* why; } cases[] = {
      {8, 0, 1, "all black: one white pixel per 4 x 4 cell"},
      {8, 255, 16, "all white stays white"},
      {8, 128, 9, "mid grey: 9 of 16"},
      {24, 100, 7, "sum 300 / 48 + 1"},
      {32, 47, 3, "sum 141"},
      {48, 100, 7, "high bytes as at 24 bits"},
      {64, 255, 16, ""},
  };
  for (const auto& c : cases) {
    const int bytes = c.bpp / 8;
    // Left 1 and top 2 are not multiples of 4, so a matrix counted from the image's corner instead
    // of the region's would fail. The width of 11 also ends in a partial cell.
    const int w = 13, h = 10, left = 1, top = 2, rw = 11, rh = 8;
    Raw r(w, h, c.bpp, -(w * bytes + 2), 0x3C);
    for (int y = top; y < top + rh; ++y)
      for (int x = left; x < left + rw; ++x) {
        uint8_t* p = r.px(x, y);
        if (c.bpp <= 32) {
          std::memset(p, c.value, std::min(bytes, 3));
        } else {
          // The low byte differs from the value on purpose of the check: reading low bytes would
          // give 51 / 48 + 1 = 2 where 100 expects 7.
          for (int ch = 0; ch < 3; ++ch) p[2 * ch] = 0x11, p[2 * ch + 1] = static_cast<uint8_t>(c.value);
        }
      }
    Raw before = r;
    ASSERT_EQ(TOVANICFILTERS_OrderedDitherBW(r.bits(), 0, 0, c.bpp, r.stride, left, top, rw, rh), 0);
    std::vector<bool> white;
    int whites = 0;
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        white.push_back(c.level >= BayerEntry(x, y));
        whites += white.back();
      }
    ExpectBlackWhite(r, before, left, top, rw, rh, white, c.why);
    if (c.bpp == 8 && c.value == 0) {
      EXPECT_TRUE(white[1 * rw + 1]) << "first white pixel at region column 1, row 1";
      EXPECT_EQ(whites, 3 * 2);  // x = 1, 5, 9 and y = 1, 5
    }
  }
}

TEST(OrderedDither, DepthsRefusedOrLeftAlone) {
  Raw r = RandomRaw(8, 4, 16, 16, 8);
  const auto before = r.data;
  // Here 16 bits is refused with 2, while the error diffusion calls return 0 for it. Only 1 bit is
  // passed over with 0.
  EXPECT_EQ(TOVANICFILTERS_OrderedDitherBW(r.bits(), 0, 0, 16, 16, 0, 0, 8, 4), 2);
  EXPECT_EQ(TOVANICFILTERS_OrderedDitherBW(r.bits(), 0, 0, 0, 16, 0, 0, 8, 4), 2);
  EXPECT_EQ(TOVANICFILTERS_OrderedDitherBW(r.bits(), 0, 0, 1, 16, 0, 0, 8, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_OrderedDitherBW(r.bits(), 0, 0, 8, 16, 0, 0, 0, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_OrderedDitherBW(nullptr, 0, 0, 8, 16, 0, 0, 8, 4), 2);
  EXPECT_EQ(r.data, before);
}

// ---- Nearest black or white

int Ref(int c0, int c1, int c2) { return c0 | c1 << 8 | c2 << 16; }

// Stores each value low byte first, and keeps only its low 16 bits.
void SetChannels16(uint8_t* p, int ch0, int ch1, int ch2) {
  const int v[3] = {ch0, ch1, ch2};
  for (int i = 0; i < 3; ++i) p[2 * i] = static_cast<uint8_t>(v[i]), p[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
}

TEST(NearestColorBW, Boundaries) {
  // 8 bits: the level is the mean of the three reference bytes.
  Raw g(4, 1, 8, 4);
  g.data = {59, 60, 0, 255};
  ASSERT_EQ(TOVANICFILTERS_NearestColorBW(g.bits(), Ref(30, 60, 90), 0, 0, 8, 4, 0, 0, 4, 1), 0);
  EXPECT_EQ(g.data, (std::vector<uint8_t>{0, 255, 0, 255}));
  // 24/32 bits: black only when every byte is below its reference byte; alpha kept.
  for (int bpp : {24, 32}) {
    const int b = bpp / 8;
    Raw c(4, 1, bpp, 4 * b, 0x42);
    const uint8_t px[4][3] = {{99, 99, 99}, {99, 99, 100}, {9, 19, 29}, {9, 19, 30}};
    for (int x = 0; x < 4; ++x) std::memcpy(c.px(x, 0), px[x], 3);
    ASSERT_EQ(TOVANICFILTERS_NearestColorBW(c.bits(), Ref(100, 100, 100), 0, 0, bpp, c.stride, 0, 0, 2, 1), 0);
    // The second call works on columns 2 and 3 with a darker reference. Had the first call strayed
    // there, {9, 19, 30} would already be black and the last pixel could not come out white.
    ASSERT_EQ(TOVANICFILTERS_NearestColorBW(c.bits(), Ref(10, 20, 30), 0, 0, bpp, c.stride, 2, 0, 2, 1), 0);
    const uint8_t expect[4] = {0x00, 0xFF, 0x00, 0xFF};
    for (int x = 0; x < 4; ++x) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(c.px(x, 0)[i], expect[x]) << bpp << " x " << x;
      if (bpp == 32) {
        EXPECT_EQ(c.px(x, 0)[3], 0x42);
      }
    }
  }
  // 48/64 bits: the reference bytes pair with the channels in reverse (c0 with channel 2).
  for (int bpp : {48, 64}) {
    const int b = bpp / 8;
    Raw c(3, 1, bpp, 3 * b, 0x42);
    // Multiplying by 257 stretches a byte to 16 bits (255 x 257 = 65535). This pixel is one below
    // all three limits, 7710, 5140 and 2570, so it is black; the next two each raise one channel
    // to its limit. Pairing the channels in direct order would test 7709 against 2570 and give
    // white.
    SetChannels16(c.px(0, 0), 30 * 257 - 1, 20 * 257 - 1, 10 * 257 - 1);
    SetChannels16(c.px(1, 0), 30 * 257, 20 * 257 - 1, 10 * 257 - 1);
    SetChannels16(c.px(2, 0), 30 * 257 - 1, 20 * 257 - 1, 10 * 257);
    ASSERT_EQ(TOVANICFILTERS_NearestColorBW(c.bits(), Ref(10, 20, 30), 0, 0, bpp, c.stride, 0, 0, 3, 1), 0);
    const uint8_t expect[3] = {0x00, 0xFF, 0xFF};
    for (int x = 0; x < 3; ++x) {
      for (int i = 0; i < 6; ++i) EXPECT_EQ(c.px(x, 0)[i], expect[x]) << bpp << " x " << x;
      if (bpp == 64) {
      EXPECT_EQ(c.px(x, 0)[6], 0x42);
      EXPECT_EQ(c.px(x, 0)[7], 0x42);
    }
    }
  }
}

TEST(NearestColorBWT, Boundaries) {
  Raw g(3, 1, 8, 3);
  g.data = {99, 100, 101};
  ASSERT_EQ(TOVANICFILTERS_NearestColorBWT(g.bits(), 100, 0, 0, 8, 3, 0, 0, 3, 1), 0);
  EXPECT_EQ(g.data, (std::vector<uint8_t>{0, 255, 255}));
  for (int bpp : {24, 32}) {
    Raw c(2, 1, bpp, 2 * bpp / 8, 0x42);
    // The sum is compared with 3 x 100, so two bytes at the threshold do not save the first pixel.
    // In NearestColorBW one byte at its reference is enough for white.
    const uint8_t px[2][3] = {{100, 100, 99}, {100, 100, 100}};  // sums 299 and 300
    for (int x = 0; x < 2; ++x) std::memcpy(c.px(x, 0), px[x], 3);
    ASSERT_EQ(TOVANICFILTERS_NearestColorBWT(c.bits(), 100, 0, 0, bpp, c.stride, 0, 0, 2, 1), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.px(0, 0)[i], 0x00);
      EXPECT_EQ(c.px(1, 0)[i], 0xFF);
    }
    if (bpp == 32) {
      EXPECT_EQ(c.px(0, 0)[3], 0x42);
      EXPECT_EQ(c.px(1, 0)[3], 0x42);
    }
  }
  // 48/64 bits: the 16-bit level is 257 x 3 x t (t = 100: 77100).
  struct Case { int t; int sum; bool white; } cases[] = {
      {100, 77099, false}, {100, 77100, true}, {85, 65534, false}, {85, 65535, true},
      {255, 196605, true}, {256, 196605, false}, {0, 0, true}, {-5, 0, true},
      {2000000000, 196605, false},
  };
  for (int bpp : {48, 64}) {
    // t = 85 puts the limit at 65535, 255 at the largest possible sum, 196605, and 256 beyond it,
    // so even full white turns black. Zero and negative thresholds make black pixels white. For
    // 2000000000 the product exceeds 32 bits and the pixel must still be black.
    for (const auto& c : cases) {
      Raw r(1, 1, bpp, bpp / 8, 0x42);
      // Splits the sum over three channels, filling each up to 65535 first: 77100 becomes 65535,
      // 11565 and 0.
      const int a = std::min(c.sum, 65535), b = std::min(c.sum - a, 65535);
      SetChannels16(r.px(0, 0), a, b, c.sum - a - b);
      ASSERT_EQ(TOVANICFILTERS_NearestColorBWT(r.bits(), c.t, 0, 0, bpp, r.stride, 0, 0, 1, 1), 0);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(r.data[i], c.white ? 0xFF : 0x00) << bpp << " t " << c.t << " sum " << c.sum;
      if (bpp == 64) {
      EXPECT_EQ(r.data[6], 0x42);
      EXPECT_EQ(r.data[7], 0x42);
    }
    }
  }
}

TEST(NearestColor, IgnoredInputChangesNothing) {
  Raw r = RandomRaw(5, 3, 16, 10, 4);
  const auto before = r.data;
  // Both functions return 0 for a depth they do not handle and for an empty or negative region; a
  // null buffer gives 2.
  EXPECT_EQ(TOVANICFILTERS_NearestColorBW(r.bits(), Ref(1, 2, 3), 0, 0, 16, 10, 0, 0, 5, 3), 0);
  EXPECT_EQ(TOVANICFILTERS_NearestColorBWT(r.bits(), 100, 0, 0, 1, 10, 0, 0, 5, 3), 0);
  EXPECT_EQ(TOVANICFILTERS_NearestColorBW(r.bits(), Ref(1, 2, 3), 0, 0, 8, 10, 0, 0, 0, 3), 0);
  EXPECT_EQ(TOVANICFILTERS_NearestColorBWT(r.bits(), 100, 0, 0, 8, 10, 0, 0, 5, -3), 0);
  EXPECT_EQ(TOVANICFILTERS_NearestColorBW(nullptr, Ref(1, 2, 3), 0, 0, 8, 10, 0, 0, 5, 3), 2);
  EXPECT_EQ(TOVANICFILTERS_NearestColorBWT(nullptr, 100, 0, 0, 8, 10, 0, 0, 5, 3), 2);
  EXPECT_EQ(r.data, before);
}

}  // namespace
