// Colour statistics and grey conversion: colour counts with and without alpha, distinct
// colours at every depth, the mean colour (and of an empty region), the grey test, the grey
// conversions of one pixel, and histograms that are cleared even when nothing is counted.
#include <gtest/gtest.h>

#include <string>

#include "filters/TovanicFilters.h"
#include "filters/pixel/PixelMemory.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

// One picture serves every depth. Row 0 stays zero and row 1 holds two pixels FF102030, one
// 7F102030 and one FF112030. A depth without alpha thus counts 3, while 32 and 64 bpp split the
// same three pixels by alpha into 2 and 1.
TEST(ColourStatistics, CountColorComparesAlphaOnlyWhereThePixelHasIt) {
  struct Case { int bpp; uint32_t colour; double expected; const char* why; } cases[] = {
      {24, 0x00102030u, 3, "24 bpp: the colour's alpha is ignored"},
      {32, 0xFF102030u, 2, "32 bpp: alpha 0xFF pixels only"},
      {32, 0x7F102030u, 1, "32 bpp: the pixel with alpha 0x7F"},
      {48, 0xFF102030u, 3, "48 bpp: words x 257, no alpha"},
      {64, 0x7F102030u, 1, "64 bpp: alpha word 0x7F7F"},
      {64, 0xFF102031u, 0, "64 bpp: one channel off"},
      {8, 0xFF102030u, 0, "8 bpp is not counted"},
  };
  for (const Case& c : cases) {
    // The stride is one byte longer than the pixels, 13 for 12 at 24 bpp, so row 1 is found only
    // by stepping with the stride and not with the width.
    Raw img(4, 2, c.bpp, 4 * c.bpp / 8 + 1, 0);
    for (int x = 0; x < 3; ++x) SetPixel(img, x, 1, PixelBytes(x == 2 ? 0x7F102030u : 0xFF102030u, c.bpp));
    // Differs from the searched colour by one step in a single channel, so a comparison with any
    // tolerance would count it.
    SetPixel(img, 3, 1, PixelBytes(0xFF112030u, c.bpp));
    EXPECT_EQ(TOVANICFILTERS_CountColor(img.bits(), c.colour, 4, 2, c.bpp, img.stride, 0, 0, 4, 2),
              c.expected) << c.why;
  }
}

TEST(ColourStatistics, CountUniqueColors) {
  struct Case { int bpp; int fill; const char* why; int expectedStatus, expectedCount; } cases[] = {
      {1, 0, "1 bpp all white", 0, 1},
      {1, 1, "1 bpp one black pixel", 0, 2},
      {1, 2, "1 bpp all black, left not on a byte", 0, 1},
      {8, 0, "8 bpp all 300 pixels distinct where they can be", 0, 256},
      {8, 1, "8 bpp three values", 0, 3},
      {24, 1, "24 bpp three colours", 0, 3},
      {32, 1, "32 bpp alpha ignored", 0, 3},
      {16, 1, "16 bpp refused", 2, 0},
      {48, 1, "48 bpp refused", 2, 0},
  };
  for (const Case& c : cases) {
    // At 1 bpp the 30 pixels need 4 bytes and the fifth is padding. The other depths have no
    // padding, so the 8 bpp picture is exactly 300 consecutive bytes.
    Raw img(30, 10, c.bpp, c.bpp == 1 ? 5 : 30 * c.bpp / 8, 0xFF);
    // Column 17 lies inside the region that starts at column 3, so the black pixel must be seen
    // next to the white ones.
    if (c.bpp == 1 && c.fill == 1) img.setBit(17, 6, false);
    if (c.bpp == 1 && c.fill == 2) img.data.assign(img.data.size(), 0x00);
    // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values before it repeats. The last
    // 44 of the 300 pixels are repeats and the count is 256.
    if (c.bpp == 8 && c.fill == 0)
      for (int i = 0; i < 300; ++i) img.data[i] = static_cast<uint8_t>(i * 7);
    // Three bands of ten columns. In the middle band the row number is mixed into the alpha byte,
    // giving 01, 01, 03, 03 and so on down the rows, so a count that included alpha would exceed 3
    // at 32 bpp.
    if (c.bpp >= 8 && c.fill == 1)
      for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 10; ++y)
          SetPixel(img, x, y, PixelBytes(x < 10 ? 0x01020304u : x < 20 ? (0x01020305u | (y << 24)) : 0xFF000000u, c.bpp));
    // Starts at a value no call may return, which shows that a refused depth still writes 0 to the
    // count.
    int32_t count = -1;
    // Starting at bit 3 makes the 1 bpp scan begin within a byte. The width shrinks by the same 3,
    // so the region ends at the image edge.
    const int left = c.bpp == 1 ? 3 : 0;
    EXPECT_EQ(TOVANICFILTERS_CountUniqueColors(img.bits(), &count, 30, 10, c.bpp, img.stride, left, 0,
                                               30 - left, 10),
              c.expectedStatus) << c.why;
    EXPECT_EQ(count, c.expectedCount) << c.why;
  }
  int32_t count = 5;
  EXPECT_EQ(TOVANICFILTERS_CountUniqueColors(nullptr, nullptr, 1, 1, 8, 1, 0, 0, 1, 1), 2);
  uint8_t one = 0;
  // A region of width 0 is a success, not a refusal: the status is 0 and the old count of 5 is
  // overwritten.
  EXPECT_EQ(TOVANICFILTERS_CountUniqueColors(&one, &count, 1, 1, 8, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(count, 0) << "empty region";
  // The seen-flag table cannot be allocated: 3, count 0.
  tn::filters::pixel::SetAllocationLimitForTesting(0);
  // Set to 5 again because the previous call left 0, which would hide a failing call that does not
  // write the count.
  count = 5;
  EXPECT_EQ(TOVANICFILTERS_CountUniqueColors(&one, &count, 1, 1, 8, 1, 0, 0, 1, 1), 3);
  // Lifts the limit for the tests that follow. The check before it is an EXPECT, which carries on
  // after a failure, so this line is still reached.
  tn::filters::pixel::SetAllocationLimitForTesting(-1);
  EXPECT_EQ(count, 0);
}

TEST(ColourStatistics, AverageColor) {
  // One red and one black pixel: 255 / 2 = 127.5 becomes 0x7F. A 24 bpp picture has no alpha to
  // average, so the result carries 0xFF there.
  Raw img(2, 1, 24, 6);
  SetPixel(img, 0, 0, {0, 0, 255});
  EXPECT_EQ(TOVANICFILTERS_AverageColor(img.bits(), 2, 1, 24, 6, 0, 0, 2, 1), 0xFF7F0000u)
      << "the red mean 127.5 is truncated";
  Raw a(3, 1, 32, 12);
  SetPixel(a, 0, 0, {3, 30, 90, 10});
  SetPixel(a, 1, 0, {4, 31, 91, 20});
  SetPixel(a, 2, 0, {5, 32, 92, 31});
  // Alpha is averaged like the colours at 32 bpp: (10 + 20 + 31) / 3 = 20.33 gives 0x14. Red 91,
  // green 31 and blue 4 are exact and give 5B, 1F and 04.
  EXPECT_EQ(TOVANICFILTERS_AverageColor(a.bits(), 3, 1, 32, 12, 0, 0, 3, 1), 0x145B1F04u);
  // An empty region has no mean: 0, without a division of 0 by 0.
  EXPECT_EQ(TOVANICFILTERS_AverageColor(a.bits(), 3, 1, 32, 12, 0, 0, 0, 1), 0u);
  // A negative height counts as empty, just like a width of 0.
  EXPECT_EQ(TOVANICFILTERS_AverageColor(a.bits(), 3, 1, 32, 12, 1, 0, 2, -4), 0u);
  EXPECT_EQ(TOVANICFILTERS_AverageColor(a.bits(), 3, 1, 48, 12, 0, 0, 1, 1), 0u) << "48 bpp";
}

TEST(ColourStatistics, IsGrayScale) {
  // A negative stride stores the rows bottom-up. 16 bytes hold 15 bytes of pixels and one of
  // padding.
  Raw grey(5, 3, 24, -16, 0x40);
  Raw colour = grey;
  // Only the green of the last pixel in the last row is off, by 1, so the scan has to reach the
  // very end and compare exactly.
  SetPixel(colour, 4, 2, {0x40, 0x41, 0x40});
  // Values that differ from pixel to pixel are still grey at 8 bpp, since one sample has no other
  // channel to disagree with.
  Raw eight(5, 3, 8, 8);
  for (size_t i = 0; i < eight.data.size(); ++i) eight.data[i] = static_cast<uint8_t>(i * 13);
  Raw paddedGrey(5, 3, 32, 24, 0x40);
  for (int y = 0; y < 3; ++y) paddedGrey.row(y)[21] = 0x99;  // padding is not a pixel
  EXPECT_EQ(TOVANICFILTERS_IsGrayScale(grey.bits(), 5, 3, 24, grey.stride), 1);
  EXPECT_EQ(TOVANICFILTERS_IsGrayScale(colour.bits(), 5, 3, 24, colour.stride), 0);
  EXPECT_EQ(TOVANICFILTERS_IsGrayScale(eight.bits(), 5, 3, 8, 8), 1);
  EXPECT_EQ(TOVANICFILTERS_IsGrayScale(paddedGrey.bits(), 5, 3, 32, 24), 1);
}

TEST(ColourStatistics, GreyOfOnePixel) {
  // (blue 10, green 20, red 31): mean 20.33.
  Raw img = SamplePixel(32, {10, 20, 31, 200});
  // This export works in place: the three colours become 61 / 3 = 20 and the fourth byte, 200,
  // stays.
  ASSERT_EQ(TOVANICFILTERS_GrayScale(img.bits(), 1, 1, 32, img.stride, 0, 0, 1, 1), 0);
  EXPECT_EQ(Samples(img), (std::vector<int>{20, 20, 20, 200}));
  struct Case {
    const char* name;
    int32_t (*convert)(const unsigned char*, int32_t, int32_t, unsigned char*, int32_t, int32_t, int32_t);
    int expected;
  } cases[] = {{"mean", TOVANICFILTERS_GrayScaleImg, 20},
               {"luminance 1 + 7 + 14", TOVANICFILTERS_GrayScaleImgLum, 22},
               {"their mean", TOVANICFILTERS_GrayScaleImgLum2, 21},
               {"blue", TOVANICFILTERS_GrayScaleImgFast, 10}};
  for (const Case& c : cases) {
    for (int bpp : {24, 32}) {
      Raw src = SamplePixel(bpp, {10, 20, 31, 200});
      // The output is one byte per pixel, written to the middle element. The bytes on either side
      // catch a converter that writes three or four.
      uint8_t dst[3] = {0xA5, 0xA5, 0xA5};
      ASSERT_EQ(c.convert(src.bits(), bpp, src.stride, dst + 1, 1, 1, 1), 0);
      EXPECT_EQ(dst[1], c.expected) << c.name;
      EXPECT_EQ(dst[0], 0xA5);
      EXPECT_EQ(dst[2], 0xA5);
    }
    // Other source depths write nothing.
    Raw src8 = SamplePixel(8, {10});
    uint8_t dst = 0xA5;
    // The status is 0 even though nothing is converted, so a caller cannot tell from it that the
    // depth was unsupported.
    EXPECT_EQ(c.convert(src8.bits(), 8, src8.stride, &dst, 1, 1, 1), 0);
    EXPECT_EQ(dst, 0xA5) << c.name;
  }
  // Equal channels give the channel: the luminance of (200, 200, 200) is 200.
  Raw g = SamplePixel(24, {200, 200, 200});
  uint8_t out = 0;
  TOVANICFILTERS_GrayScaleImgLum(g.bits(), 24, g.stride, &out, 1, 1, 1);
  EXPECT_EQ(out, 200);
}

TEST(ColourStatistics, HistogramsAreClearedFirst) {
  Raw img(6, 4, 8, -9, 3);
  for (int y = 0; y < 4; ++y) img.row(y)[8] = 250;  // padding
  // Filling the bins with 99 first makes any bin that is added to, or skipped, instead of cleared
  // stand out.
  std::vector<uint32_t> h(256, 99);
  // The 4 x 2 region starting at (1, 1) holds 8 pixels of value 3 and no padding, so bin 3 is 8
  // and bin 250 stays 0.
  EXPECT_EQ(TOVANICFILTERS_GetHistogram8(img.bits(), 6, 4, img.stride, 1, 1, 4, 2, h.data()), 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(h[i], i == 3 ? 8u : 0u) << i;
  h.assign(256, 99);
  EXPECT_EQ(TOVANICFILTERS_GetHistogram8(img.bits(), 6, 4, img.stride, 1, 1, 0, 2, h.data()), 0);
  for (uint32_t v : h) EXPECT_EQ(v, 0u) << "empty region";
  h.assign(256, 99);
  // This export takes no width and counts whole strides: 4 rows of 9 bytes are 36, of which 32 are
  // 3 and four are the 250 set above.
  EXPECT_EQ(TOVANICFILTERS_GetHistogram(img.bits(), 4, img.stride, h.data()), 0);
  EXPECT_EQ(h[3], 32u);
  EXPECT_EQ(h[250], 4u) << "row padding is counted";
  h.assign(256, 99);
  EXPECT_EQ(TOVANICFILTERS_GetHistogram(img.bits(), 0, img.stride, h.data()), 0);
  for (uint32_t v : h) EXPECT_EQ(v, 0u) << "zero height";
  EXPECT_EQ(TOVANICFILTERS_GetHistogram(img.bits(), 4, img.stride, nullptr), 2);
}

}  // namespace
