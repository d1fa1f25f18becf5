// Fixed thresholds of 8/24/32-bit buffers into a separate 1-bit buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/common/CpuFeatures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// Grey weights written out from their definition, independent of the library's tables.
int ExpectedGrey(int blue, int green, int red) {
  // Equal channels skip the weights because each term is rounded on its own: (2, 2, 2) would give
  // 0 + 1 + 0 = 1 instead of 2.
  if (blue == green && green == red) return red;
  // Rounds k * i / 255 half up. The weights add up to 255, so full channels reach 255 and the sum
  // stays within a byte.
  auto w = [](double k, int i) { return static_cast<int>(std::floor(k * i / 255.0 + 0.5)); };
  return w(54, red) + w(182, green) + w(19, blue);
}

// A one-row 8-bit source holding 0..255.
Raw Ramp8() {
  Raw src(256, 1, 8, 256);
  for (int x = 0; x < 256; ++x) src.data[x] = static_cast<uint8_t>(x);
  return src;
}

// Looks only at the first width pixels of a row, so the spare bits of the stride never enter the
// count.
int CountBlack(Raw& dst, int width) {
  int n = 0;
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < width; ++x) n += dst.white(x, y) ? 0 : 1;
  return n;
}

TEST(Threshold, LevelUsesLowEightBits) {
  struct Case { int level; int black; const char* why; } cases[] = {
      {0, 0, "nothing is below 0"},
      {1, 1, "only 0"},
      {128, 128, "0..127"},
      {255, 255, "all but 255"},
      {256, 0, "256 acts as 0"},
      {256 + 128, 128, "low byte 128"},
      {-1, 255, "low byte 255"},
  };
  Raw src = Ramp8();
  for (const auto& c : cases) {
    // Starts all black, so a white pixel in the result must have been written by the call.
    Raw dst(256, 1, 1, 32, 0x00);
    ASSERT_EQ(TOVANICFILTERS_Threshold(src.bits(), 8, src.stride, dst.bits(), dst.stride, 256, 1,
                                       c.level), 0);
    EXPECT_EQ(CountBlack(dst, 256), c.black) << c.why;
    // Black is strictly below the low byte of the level: -1 & 0xFF is 255, leaving only x = 255
    // white, and 256 & 0xFF is 0, leaving every pixel white.
    for (int x = 0; x < 256; ++x) EXPECT_EQ(dst.white(x, 0), x >= (c.level & 0xFF)) << x;
  }
}

void CheckGreyOfColourPixelsFollowsTheLumaWeights() {
  // Pure red, green and blue, then every grey (v, v, v) and random colours: Threshold2 with
  // low = high = the expected grey blackens the pixel exactly when the grey matches.
  std::vector<std::array<int, 3>> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  // Anchors the expected formula itself: at 255 a channel yields exactly its weight. The (2, 2, 2)
  // case covers the early return for equal channels.
  EXPECT_EQ(ExpectedGrey(0, 0, 255), 54);
  EXPECT_EQ(ExpectedGrey(0, 255, 0), 182);
  EXPECT_EQ(ExpectedGrey(255, 0, 0), 19);
  EXPECT_EQ(ExpectedGrey(2, 2, 2), 2);
  for (int v = 0; v < 256; ++v) colours.push_back({v, v, v});
  tntest::Rng rng(15);
  for (int i = 0; i < 2000; ++i)
    colours.push_back({int(rng.below(256)), int(rng.below(256)), int(rng.below(256))});

  for (int bpp : {24, 32}) {
    const int n = static_cast<int>(colours.size());
    Raw src(n, 1, bpp, n * bpp / 8);
    for (int x = 0; x < n; ++x) {
      uint8_t* p = src.px(x, 0);
      p[0] = colours[x][0], p[1] = colours[x][1], p[2] = colours[x][2];
      if (bpp == 32) p[3] = static_cast<uint8_t>(rng.below(256));  // alpha is never read
    }
    Raw dst(n, 1, 1, (n + 7) / 8);
    for (int x = 0; x < n; ++x) {
      const int g = ExpectedGrey(colours[x][0], colours[x][1], colours[x][2]);
      // Each colour goes into an image of one pixel because a call takes one level for the whole
      // image, while the level here has to follow the grey of the pixel.
      Raw one(1, 1, bpp, bpp / 8);
      std::memcpy(one.px(0, 0), src.px(x, 0), bpp / 8);
      Raw bit(1, 1, 1, 1);
      ASSERT_EQ(TOVANICFILTERS_Threshold2(one.bits(), bpp, one.stride, bit.bits(), 1, 1, 1, g, g), 0);
      EXPECT_FALSE(bit.white(0, 0)) << "grey of " << x << " is not " << g;
      // Together with the next call this pins the grey exactly: level g must leave the pixel white
      // and level g + 1 must blacken it. The band call before it gives the same answer by another
      // route.
      ASSERT_EQ(TOVANICFILTERS_Threshold(one.bits(), bpp, one.stride, bit.bits(), 1, 1, 1, g), 0);
      EXPECT_TRUE(bit.white(0, 0)) << "grey " << g << " is not below itself";
      if (g == 255) continue;  // level 256 would act as 0
      ASSERT_EQ(TOVANICFILTERS_Threshold(one.bits(), bpp, one.stride, bit.bits(), 1, 1, 1, g + 1), 0);
      EXPECT_FALSE(bit.white(0, 0));
    }
  }
}

TEST(Threshold, GreyOfColourPixelsFollowsTheLumaWeights) {
  // Both routes: the computed weights where AVX2 is used, the tables elsewhere.
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "baseline");
    // The switch outlives the call, so it is set before each pass and put back to true after the
    // loop for the tests that follow. A failed ASSERT in the helper returns from the helper only,
    // so the restore is still reached.
    tn::filters::AllowWideVectors(wide);
    CheckGreyOfColourPixelsFollowsTheLumaWeights();
  }
  tn::filters::AllowWideVectors(true);
}

TEST(Threshold, AlphaHasNoInfluence) {
  tntest::Rng rng(3);
  Raw a(37, 5, 32, 37 * 4), b(37, 5, 32, 37 * 4);
  for (size_t i = 0; i < a.data.size(); ++i) {
    // Rows are 37 * 4 bytes without padding, so i % 4 == 3 hits exactly the alpha bytes. Inverting
    // them makes every alpha differ between a and b while the colours stay equal.
    a.data[i] = b.data[i] = static_cast<uint8_t>(rng.below(256));
    if (i % 4 == 3) b.data[i] = static_cast<uint8_t>(~a.data[i]);
  }
  Raw da(37, 5, 1, 6), db(37, 5, 1, 6);
  ASSERT_EQ(TOVANICFILTERS_Threshold(a.bits(), 32, a.stride, da.bits(), 6, 37, 5, 120), 0);
  ASSERT_EQ(TOVANICFILTERS_Threshold(b.bits(), 32, b.stride, db.bits(), 6, 37, 5, 120), 0);
  // Compares whole buffers, including the bits past pixel 37 in each 6-byte row, so those must
  // come out the same as well.
  EXPECT_EQ(da.data, db.data);
  ASSERT_EQ(TOVANICFILTERS_Threshold2(a.bits(), 32, a.stride, da.bits(), 6, 37, 5, 40, 200), 0);
  ASSERT_EQ(TOVANICFILTERS_Threshold2(b.bits(), 32, b.stride, db.bits(), 6, 37, 5, 40, 200), 0);
  EXPECT_EQ(da.data, db.data);
}

TEST(Threshold, RowsArePrefilledWhiteOverTheWholeStride) {
  // Width 10 in rows of 4 bytes: bits past the width and the spare bytes end white.
  Raw src(10, 3, 8, 10, 0);
  // Filled with zeros so that the white bits checked below cannot be left over from the setup. The
  // source is all 0 and the level 1, so all ten pixels turn black.
  Raw dst(10, 3, 1, 4, 0x00);
  ASSERT_EQ(TOVANICFILTERS_Threshold(src.bits(), 8, 10, dst.bits(), 4, 10, 3, 1), 0);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(dst.row(y)[0], 0x00);
    // Pixels 8 and 9 take the two highest bits of the second byte; the six bits past the width
    // stay set, which gives 0x3F.
    EXPECT_EQ(dst.row(y)[1], 0x3F);
    EXPECT_EQ(dst.row(y)[2], 0xFF);
    EXPECT_EQ(dst.row(y)[3], 0xFF);
  }
}

TEST(Threshold, WidthZeroStillPrefillsEveryRow) {
  Raw src(4, 3, 8, 4, 0);
  using Fn = std::function<int(Raw&)>;
  // The exports take different argument lists, so each is wrapped to receive only the destination.
  // The source is captured by reference and has to outlive the table.
  std::vector<std::pair<const char*, Fn>> exports = {
      {"Threshold", [&](Raw& d) { return TOVANICFILTERS_Threshold(src.bits(), 8, 4, d.bits(), d.stride, 0, 3, 200); }},
      {"Threshold2", [&](Raw& d) { return TOVANICFILTERS_Threshold2(src.bits(), 8, 4, d.bits(), d.stride, 0, 3, 0, 255); }},
      {"ThresholdLum8", [&](Raw& d) { return TOVANICFILTERS_ThresholdLum8(src.bits(), 4, d.bits(), d.stride, 0, 0, 0, 3, 9, 0, 0, 0); }},
      {"ThresholdFast", [&](Raw& d) { return TOVANICFILTERS_ThresholdFast(src.bits(), 8, 4, d.bits(), d.stride, 0, 3); }},
  };
  for (auto& [name, fn] : exports) {
    for (int stride : {5, -5}) {
      // 0x12 is neither all black nor all white, so finding 0xFF in all 15 bytes shows that each
      // was written, whichever way the stride runs.
      Raw dst(0, 3, 1, stride, 0x12);
      EXPECT_EQ(fn(dst), 0) << name;
      for (uint8_t b : dst.data) EXPECT_EQ(b, 0xFF) << name << " stride " << stride;
    }
  }
}

TEST(Threshold, NegativeDestinationStrideWritesRowsUpwards) {
  // Source row y holds grey 10 * y; level 25 blackens rows 0..2.
  Raw src(9, 5, 24, 9 * 3 + 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) std::memset(src.px(x, y), 10 * y, 3);
  using Fn = std::function<int(Raw&)>;
  // The first two entries select the same rows: strictly below 25 and the inclusive band 0..24
  // both take greys 0, 10 and 20.
  std::vector<std::pair<const char*, Fn>> exports = {
      {"Threshold", [&](Raw& d) { return TOVANICFILTERS_Threshold(src.bits(), 24, src.stride, d.bits(), d.stride, 9, 5, 25); }},
      {"Threshold2", [&](Raw& d) { return TOVANICFILTERS_Threshold2(src.bits(), 24, src.stride, d.bits(), d.stride, 9, 5, 0, 24); }},
      {"ThresholdFast", [&](Raw& d) { return TOVANICFILTERS_ThresholdFast(src.bits(), 24, src.stride, d.bits(), d.stride, 9, 5); }},
  };
  for (auto& [name, fn] : exports) {
    // Nine pixels need two bytes, so a stride of 3 leaves one spare byte per row, which must end
    // white.
    Raw up(9, 5, 1, -3, 0x00);
    ASSERT_EQ(fn(up), 0) << name;
    // Row 0 sits at the highest address.
    EXPECT_EQ(up.bits(), up.data.data() + 12);
    // ThresholdFast blackens only where the first byte is 0, which holds for row 0 alone; the
    // other two also blacken the rows with greys 10 and 20.
    const int blackRows = std::string(name) == "ThresholdFast" ? 1 : 3;
    for (int y = 0; y < 5; ++y) {
      EXPECT_EQ(up.row(y)[0], y < blackRows ? 0x00 : 0xFF) << name << " row " << y;
      EXPECT_EQ(up.row(y)[1], y < blackRows ? 0x7F : 0xFF) << name << " row " << y;
      EXPECT_EQ(up.row(y)[2], 0xFF) << name;
    }
  }
}

// Both ends of the band are inclusive, so {128, 128} still blackens one value. The low bytes of
// both limits count: 512 + 6 acts as 6.
TEST(Threshold, BandOfThreshold2) {
  Raw src = Ramp8();
  struct Case { int low, high; int firstBlack, lastBlack; } cases[] = {
      {128, 128, 128, 128},
      {10, 20, 10, 20},
      {0, 255, 0, 255},
      {200, 100, 1, 0},          // low above high: nothing is black
      {256 + 5, 512 + 6, 5, 6},  // low 8 bits only
  };
  for (const auto& c : cases) {
    Raw dst(256, 1, 1, 32);
    ASSERT_EQ(TOVANICFILTERS_Threshold2(src.bits(), 8, 256, dst.bits(), 32, 256, 1, c.low, c.high), 0);
    for (int x = 0; x < 256; ++x)
      EXPECT_EQ(dst.white(x, 0), !(x >= c.firstBlack && x <= c.lastBlack)) << c.low << " " << x;
  }
}

TEST(ThresholdLum8, ModesAroundTheLevel) {
  // The ramp sits at left 3, top 2 of a bigger source.
  Raw src(300, 4, 8, 300, 77);
  for (int x = 0; x < 256; ++x) src.row(2)[3 + x] = static_cast<uint8_t>(x);
  // lo is level - below and hi is level + above, where the tolerances keep only their low byte:
  // 300 gives 44, so hi is 200 + 44 = 244. The sums themselves do not wrap: 10 - 20 stays -10 and
  // 255 + 255 stays 510. Mode 1 blackens inside the range, mode 0 outside it.
  struct Case { int level, below, above, mode; int lo, hi; bool blackInside; } cases[] = {
      {10, 20, 5, 1, -10, 15, true},   // values 0..15 black
      {10, 20, 5, 0, -10, 15, false},  // values 16..255 black
      {200, 0, 300, 1, 200, 244, true},  // tolerance 300 acts as 44
      {255, 0, 255, 0, 255, 510, false},
  };
  for (const auto& c : cases) {
    Raw dst(256, 1, 1, 32, 0);
    ASSERT_EQ(TOVANICFILTERS_ThresholdLum8(src.bits(), 300, dst.bits(), 32, 3, 2, 256, 1, c.level,
                                           c.below, c.above, c.mode), 0);
    for (int v = 0; v < 256; ++v) {
      const bool inside = c.lo <= v && v <= c.hi;
      EXPECT_EQ(dst.white(v, 0), inside != c.blackInside) << c.level << " mode " << c.mode << " v " << v;
    }
  }
  // Modes other than 0 and 1 return 2, and the pattern must survive because the refusal comes
  // before the white prefill.
  Raw dst(256, 1, 1, 32, 0x5A);
  EXPECT_EQ(TOVANICFILTERS_ThresholdLum8(src.bits(), 300, dst.bits(), 32, 3, 2, 256, 1, 10, 20, 5, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdLum8(src.bits(), 300, dst.bits(), 32, 3, 2, 256, 1, 10, 20, 5, -1), 2);
  for (uint8_t b : dst.data) EXPECT_EQ(b, 0x5A);
}

TEST(ThresholdFast, OnlyZeroFirstBytesAreBlack) {
  Raw src(3, 1, 8, 3);
  src.data = {0, 1, 255};
  Raw dst(3, 1, 1, 1);
  ASSERT_EQ(TOVANICFILTERS_ThresholdFast(src.bits(), 8, 3, dst.bits(), 1, 3, 1), 0);
  EXPECT_EQ(dst.data[0], 0x7F);
  // 24/32 bits look at the blue byte only.
  Raw c(3, 1, 32, 12);
  // The middle pixel has green and red 0 but blue 9 and stays white, so neither the grey nor the
  // other channels count.
  c.data = {0, 9, 9, 0, 9, 0, 0, 0, 0, 9, 9, 9};
  ASSERT_EQ(TOVANICFILTERS_ThresholdFast(c.bits(), 32, 12, dst.bits(), 1, 3, 1), 0);
  EXPECT_EQ(dst.data[0], 0x5F);  // blue bytes 0, 9, 0
  Raw d(3, 1, 24, 9);
  d.data = {0, 9, 9, 9, 0, 0, 0, 255, 255};
  ASSERT_EQ(TOVANICFILTERS_ThresholdFast(d.bits(), 24, 9, dst.bits(), 1, 3, 1), 0);
  EXPECT_EQ(dst.data[0], 0x5F);
}

// Differs from Threshold and Threshold2, which return 2 for 16 bits: here the call succeeds and
// only the prefill takes effect, so even an all-zero source gives white.
TEST(ThresholdFast, UnsupportedDepthLeavesTheDestinationWhite) {
  Raw src(8, 4, 16, 16, 0);
  for (int stride : {2, -2}) {
    Raw dst(8, 4, 1, stride, 0x00);
    EXPECT_EQ(TOVANICFILTERS_ThresholdFast(src.bits(), 16, 16, dst.bits(), stride, 8, 4), 0);
    for (uint8_t b : dst.data) EXPECT_EQ(b, 0xFF);
  }
}

TEST(Threshold, UnsupportedDepthAndBadArgumentsAreRefusedUntouched) {
  // Eight pixels of 64 bits fill the 64-byte rows, so the source is large enough for each depth
  // tried.
  Raw src(8, 2, 64, 64, 0);
  Raw dst(8, 2, 1, 1, 0x33);
  for (int bpp : {0, 1, 4, 16, 48, 64, 33}) {
    EXPECT_EQ(TOVANICFILTERS_Threshold(src.bits(), bpp, 64, dst.bits(), 1, 8, 2, 100), 2) << bpp;
    EXPECT_EQ(TOVANICFILTERS_Threshold2(src.bits(), bpp, 64, dst.bits(), 1, 8, 2, 0, 100), 2) << bpp;
  }
  EXPECT_EQ(TOVANICFILTERS_Threshold(nullptr, 8, 64, dst.bits(), 1, 8, 2, 100), 2);
  EXPECT_EQ(TOVANICFILTERS_Threshold(src.bits(), 8, 64, nullptr, 1, 8, 2, 100), 2);
  EXPECT_EQ(TOVANICFILTERS_Threshold2(nullptr, 8, 64, dst.bits(), 1, 8, 2, 1, 100), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdLum8(nullptr, 64, dst.bits(), 1, 0, 0, 8, 2, 1, 1, 1, 0), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdFast(src.bits(), 8, 64, nullptr, 1, 8, 2), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdFast(nullptr, 8, 64, dst.bits(), 1, 8, 2), 2);
  // Destination rows narrower than the width.
  EXPECT_EQ(TOVANICFILTERS_Threshold(src.bits(), 8, 64, dst.bits(), 1, 9, 2, 100), 2);
  // The size of the stride counts, not its sign: nine pixels need two bytes and -1 offers one. A
  // stride of 0 fails even for a single pixel.
  EXPECT_EQ(TOVANICFILTERS_Threshold2(src.bits(), 8, 64, dst.bits(), -1, 9, 2, 0, 100), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdFast(src.bits(), 8, 64, dst.bits(), 0, 1, 2), 2);
  for (uint8_t b : dst.data) EXPECT_EQ(b, 0x33);
  // Height 0 or less writes nothing.
  EXPECT_EQ(TOVANICFILTERS_Threshold(src.bits(), 8, 64, dst.bits(), 1, 8, 0, 100), 0);
  EXPECT_EQ(TOVANICFILTERS_Threshold2(src.bits(), 24, 64, dst.bits(), 1, 8, -3, 0, 100), 0);
  EXPECT_EQ(TOVANICFILTERS_ThresholdLum8(src.bits(), 64, dst.bits(), 1, 0, 0, 8, 0, 1, 1, 1, 1), 0);
  EXPECT_EQ(TOVANICFILTERS_ThresholdFast(src.bits(), 8, 64, dst.bits(), 1, 8, -1), 0);
  for (uint8_t b : dst.data) EXPECT_EQ(b, 0x33);
}

}  // namespace
