// Transparency and colour keying: alpha raised, lowered and scaled, the transparency test,
// transparent pixels to blue, colour keys at similarities 100, 0, 101 and beyond the int
// range, the chroma-key rules, colour swaps with alpha, and the white blend with both flags,
// contiguous and with row tables.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "filters/TovanicFilters.h"
#include "filters/pixel/PixelMemory.h"
#include "filters/pixel/Transparency.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

using Member = std::function<int32_t(unsigned char*, int bpp, int stride)>;
// Wraps a call in a lambda so that members with different parameter lists fit one table. The call
// text uses the names b, bpp and stride directly, so the lambda's parameters must keep them.
#define TN_ONE(call) [](unsigned char* b, int bpp, int stride) { return call; }
// The shared arguments: a 1 x 1 image, its depth and stride, and a region covering that single
// pixel.
#define TN_AT 1, 1, bpp, stride, 0, 0, 1, 1

// Samples are bytes up to 32 bpp and 16-bit words at 48 and 64. The result is whatever the member
// returns: a status for some, a yes or no for HasTransparency, a pixel count for
// TransparencyToBlue.
struct PixelCase {
  const char* what;
  Member member;
  int bpp;
  std::vector<int> in, out;
  int result;
};

// Each row runs one member on one pixel and checks both the returned value and every sample, so
// alpha and colours that should stay are covered too.
TEST(Transparency, WorkedPixels) {
  // Alpha sums are held to 0..255 without overflow even for INT_MIN, and scaling drops the
  // fraction: 255 * 0.5 gives 127. A key's lowest byte is blue, so 0x00030201 matches the bytes 1,
  // 2, 3. In the green key, 10, 250, 30 lies 10 + 5 + 30 = 45 from pure green. Swaps compare alpha
  // at 32 bpp: 3 off in blue and 3 in alpha is 6, within the 7 allowed at 99 %. At 48 and 64 bpp a
  // key byte is multiplied by 257 and red comes first, so 3 becomes 771.
  const PixelCase cases[] = {
      {"delta -300", TN_ONE(TOVANICFILTERS_Transparency(b, -300, TN_AT)), 32, {1, 2, 3, 255}, {1, 2, 3, 0}, 0},
      {"delta +300", TN_ONE(TOVANICFILTERS_Transparency(b, 300, TN_AT)), 32, {1, 2, 3, 0}, {1, 2, 3, 255}, 0},
      {"delta INT_MIN", TN_ONE(TOVANICFILTERS_Transparency(b, INT_MIN, TN_AT)), 32, {1, 2, 3, 9}, {1, 2, 3, 0}, 0},
      {"delta at 24", TN_ONE(TOVANICFILTERS_Transparency(b, -300, TN_AT)), 24, {1, 2, 3}, {1, 2, 3}, 0},
      {"scale 0.5", TN_ONE(TOVANICFILTERS_TransparencyScale(b, TN_AT, 0.5)), 32, {1, 2, 3, 255}, {1, 2, 3, 127}, 0},
      {"scale 0.5 of 1", TN_ONE(TOVANICFILTERS_TransparencyScale(b, TN_AT, 0.5)), 32, {1, 2, 3, 1}, {1, 2, 3, 0}, 0},
      {"scale 2 of 128", TN_ONE(TOVANICFILTERS_TransparencyScale(b, TN_AT, 2)), 32, {1, 2, 3, 128}, {1, 2, 3, 255}, 0},
      {"scale 2 of 100", TN_ONE(TOVANICFILTERS_TransparencyScale(b, TN_AT, 2)), 32, {1, 2, 3, 100}, {1, 2, 3, 200}, 0},
      {"scale -1", TN_ONE(TOVANICFILTERS_TransparencyScale(b, TN_AT, -1)), 32, {1, 2, 3, 200}, {1, 2, 3, 0}, 0},
      {"opaque", TN_ONE(TOVANICFILTERS_HasTransparency(b, TN_AT)), 32, {1, 2, 3, 255}, {1, 2, 3, 255}, 0},
      {"see-through", TN_ONE(TOVANICFILTERS_HasTransparency(b, TN_AT)), 32, {1, 2, 3, 254}, {1, 2, 3, 254}, 1},
      {"24 has none", TN_ONE(TOVANICFILTERS_HasTransparency(b, TN_AT)), 24, {1, 2, 3}, {1, 2, 3}, 0},
      {"to blue", TN_ONE(TOVANICFILTERS_TransparencyToBlue(b, TN_AT)), 32, {1, 2, 3, 0}, {255, 0, 0, 0}, 1},
      {"not blue", TN_ONE(TOVANICFILTERS_TransparencyToBlue(b, TN_AT)), 32, {1, 2, 3, 1}, {1, 2, 3, 1}, 0},
      {"key exact", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00030201u, 100, TN_AT)), 32, {1, 2, 3, 99}, {1, 2, 3, 0}, 0},
      {"key exact off by one", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00030201u, 100, TN_AT)), 32, {1, 2, 4, 99}, {1, 2, 4, 99}, 0},
      {"key similarity 0", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00000000u, 0, TN_AT)), 32, {255, 255, 255, 99}, {255, 255, 255, 0}, 0},
      {"key similarity 101", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00030201u, 101, TN_AT)), 32, {1, 2, 3, 99}, {1, 2, 3, 99}, 0},
      // 768 - 7.68 x 90 = 76.8: distance 76 matches, 77 does not.
      {"key similarity 90", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00000000u, 90, TN_AT)), 32, {70, 6, 0, 99}, {70, 6, 0, 0}, 0},
      {"key similarity 90 far", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00000000u, 90, TN_AT)), 32, {70, 7, 0, 99}, {70, 7, 0, 99}, 0},
      {"key INT_MAX", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00030201u, INT_MAX, TN_AT)), 32, {1, 2, 3, 99}, {1, 2, 3, 99}, 0},
      {"key INT_MIN", TN_ONE(TOVANICFILTERS_TransparencyColor(b, 0x00030201u, INT_MIN, TN_AT)), 32, {1, 2, 3, 99}, {1, 2, 3, 99}, 0},
      {"green screen", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 0, TN_AT)), 32, {0, 200, 0, 50}, {0, 200, 0, 0}, 0},
      {"not pure green", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 0, TN_AT)), 32, {1, 200, 0, 50}, {1, 200, 0, 50}, 0},
      {"green below level", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 201, 0, TN_AT)), 32, {0, 200, 0, 50}, {0, 200, 0, 50}, 0},
      {"distance 45", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 100, TN_AT)), 32, {10, 250, 30, 50}, {10, 250, 30, 0}, 0},
      {"distance 45 > 44", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 44, TN_AT)), 32, {10, 250, 30, 50}, {10, 250, 30, 50}, 0},
      {"below level, 512", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 512, TN_AT)), 32, {200, 99, 200, 50}, {200, 99, 200, 0}, 0},
      {"below level, 511", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 1, 100, 511, TN_AT)), 32, {200, 99, 200, 50}, {200, 99, 200, 50}, 0},
      {"blue key", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 0, 100, 20, TN_AT)), 32, {250, 4, 6, 50}, {250, 4, 6, 0}, 0},
      {"red key", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 2, 100, 0, TN_AT)), 32, {0, 0, 100, 50}, {0, 0, 100, 0}, 0},
      {"key type 3", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 3, 100, 1, TN_AT)), 32, {9, 9, 9, 50}, {9, 9, 9, 0}, 0},
      {"key type 3, tolerance 0", TN_ONE(TOVANICFILTERS_TransparencyChromaKey(b, 3, 100, 0, TN_AT)), 32, {9, 9, 9, 50}, {9, 9, 9, 50}, 0},
      {"swap 24", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x00030201u, 0xAA0B0C0Du, 100, TN_AT)), 24, {1, 2, 3}, {13, 12, 11}, 0},
      {"swap 32 alpha differs", TN_ONE(TOVANICFILTERS_SwapColor(b, 0xFF030201u, 0xAA0B0C0Du, 100, TN_AT)), 32, {1, 2, 3, 254}, {1, 2, 3, 254}, 0},
      {"swap 32 writes alpha", TN_ONE(TOVANICFILTERS_SwapColor(b, 0xFE030201u, 0xAA0B0C0Du, 100, TN_AT)), 32, {1, 2, 3, 254}, {13, 12, 11, 170}, 0},
      {"swap 32 near", TN_ONE(TOVANICFILTERS_SwapColor(b, 0xFE030201u, 0xAA0B0C0Du, 99, TN_AT)), 32, {4, 2, 3, 251}, {13, 12, 11, 170}, 0},
      {"swap 48", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x00030201u, 0x000B0C0Du, 100, TN_AT)), 48, {771, 514, 257}, {2827, 3084, 3341}, 0},
      // Tolerance 7 at 99 %: a 16-bit spread of 7 still matches, 8 does not.
      {"swap 48 spread 7", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x00030201u, 0x000B0C0Du, 99, TN_AT)), 48, {778, 514, 257}, {2827, 3084, 3341}, 0},
      {"swap 48 spread 8", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x00030201u, 0x000B0C0Du, 99, TN_AT)), 48, {779, 514, 257}, {779, 514, 257}, 0},
      {"swap 64", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x04030201u, 0xAA0B0C0Du, 100, TN_AT)), 64, {771, 514, 257, 1028}, {2827, 3084, 3341, 43690}, 0},
      {"swap 8", TN_ONE(TOVANICFILTERS_SwapColor(b, 0x00000001u, 0x00000002u, 100, TN_AT)), 8, {1}, {1}, 0},
  };
  for (const PixelCase& c : cases) {
    // A fresh image for every row, since most members change the pixel in place.
    Raw img = SamplePixel(c.bpp, c.in);
    EXPECT_EQ(c.member(img.bits(), c.bpp, img.stride), c.result) << c.what;
    EXPECT_EQ(Samples(img), c.out) << c.what;
  }
}

TEST(Transparency, SimilarityTolerance) {
  using tn::filters::pixel::SimilarityTolerance;
  // The tolerance is 768 - 7.68 * similarity with the fraction dropped toward zero, so 101 gives
  // -7.68 and then -7. A distance is never negative, so a negative tolerance matches nothing; that
  // is why similarity 101 misses even an exact colour.
  EXPECT_EQ(SimilarityTolerance(100), 0);
  EXPECT_EQ(SimilarityTolerance(0), 768);
  EXPECT_EQ(SimilarityTolerance(101), -7);
  EXPECT_EQ(SimilarityTolerance(-1000000), 7680768);
  // Both extremes give about 16.5 thousand million in size, too large for an int. INT_MIN stands
  // for either one, so a hugely negative similarity matches nothing instead of everything.
  EXPECT_EQ(SimilarityTolerance(INT_MAX), INT_MIN) << "outside the int range";
  EXPECT_EQ(SimilarityTolerance(INT_MIN), INT_MIN) << "outside the int range";
}

TEST(Transparency, TransparencyToBlueCountsTheRegion) {
  // The background alpha of 0x77 is not zero, so only the pixels set below can count. The stride
  // of -20 makes the image bottom-up with 4 bytes of padding a row.
  Raw img(4, 3, 32, -20, 0x77);
  SetPixel(img, 1, 1, {5, 6, 7, 0});
  SetPixel(img, 2, 2, {5, 6, 7, 0});
  SetPixel(img, 0, 0, {5, 6, 7, 0});  // outside the region
  // The region covers columns 1..3 and rows 1..2. The return value is the number of pixels turned
  // blue, here 2, and not a status code.
  EXPECT_EQ(TOVANICFILTERS_TransparencyToBlue(img.bits(), 4, 3, 32, img.stride, 1, 1, 3, 2), 2);
  // Only the colour changes; alpha stays 0, so the pixel remains transparent.
  EXPECT_EQ(Samples(img, 1, 1), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_EQ(Samples(img, 2, 2), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_EQ(Samples(img, 0, 0), (std::vector<int>{5, 6, 7, 0}));
}

TEST(Transparency, BlendWhiteBackground) {
  // (blue 0, green 0, red 200, alpha 128): 127, 127, 227 unpremultiplied, 127, 127, 255
  // premultiplied; alpha 0 turns white, alpha 255 stays.
  const std::vector<int> in[3] = {{0, 0, 200, 128}, {9, 8, 7, 0}, {9, 8, 7, 255}};
  // White shows through by 255 - 128 = 127. Red becomes 200 * 128 / 255 = 100 plus 127, hence 227,
  // and the samples at 0 become 127. Every result is opaque.
  const std::vector<int> flat[3] = {{127, 127, 227, 255}, {255, 255, 255, 255}, {9, 8, 7, 255}};
  // Premultiplied colours are not scaled again: red is 200 + 127 = 327, held to 255.
  const std::vector<int> premultiplied[3] = {{127, 127, 255, 255}, {255, 255, 255, 255}, {9, 8, 7, 255}};
  for (int flag : {0, 1}) {
    // 12 bytes is exactly three pixels, so the rows touch and can be handled as one run; 16 leaves
    // 4 bytes of padding a row.
    for (int stride : {12, 16, -16}) {  // one run, and row tables both ways
      Raw img(3, 2, 32, stride, 0xEE);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) SetPixel(img, x, y, {uint8_t(in[x][0]), uint8_t(in[x][1]), uint8_t(in[x][2]), uint8_t(in[x][3])});
      ASSERT_EQ(TOVANICFILTERS_BlendWhiteBackground32(img.bits(), 3, 2, stride, flag), 0);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Samples(img, x, y), flag ? premultiplied[x] : flat[x]) << stride;
        // Padding exists only at the wider strides, and blending must step over it.
        if (stride != 12) {
          for (int i = 12; i < 16; ++i) EXPECT_EQ(img.row(y)[i], 0xEE);
        }
      }
    }
  }
  // The row table cannot be allocated: 3, image unchanged; a contiguous image needs none.
  Raw img(3, 2, 32, 16, 0x40);
  // The limit is shared state that outlasts this call, so it must be lifted again before any other
  // code allocates. The checks up to that point are EXPECT and not ASSERT, because leaving early
  // on a failure would skip the reset.
  tn::filters::pixel::SetAllocationLimitForTesting(0);
  EXPECT_EQ(TOVANICFILTERS_BlendWhiteBackground32(img.bits(), 3, 2, 16, 0), 3);
  for (uint8_t v : img.data) EXPECT_EQ(v, 0x40);
  Raw contiguous(3, 2, 32, 12, 0x40);
  // Still runs under the limit of zero, which shows that touching rows are blended without any
  // table.
  EXPECT_EQ(TOVANICFILTERS_BlendWhiteBackground32(contiguous.bits(), 3, 2, 12, 0), 0);
  // Passing -1 lifts the limit for whatever runs next.
  tn::filters::pixel::SetAllocationLimitForTesting(-1);
  // Alpha went from 0x40 to 255, so the contiguous call really blended and did not just report
  // success.
  EXPECT_EQ(contiguous.data[3], 255);
  EXPECT_EQ(TOVANICFILTERS_BlendWhiteBackground32(nullptr, 3, 2, 12, 0), 2);
}

}  // namespace
