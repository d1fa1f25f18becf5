// Channel operations: the worked pixels of every member (pixels listed in memory order:
// blue, green, red at 24/32 bpp, red, green, blue words at 48/64 bpp), the depths each
// member leaves alone, and the wrapped stores of negative factors and of colours outside
// the colour circle's ranges.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filters/TovanicFilters.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

// A member called on a one-pixel region of an image of the given depth.
using Member = std::function<int32_t(unsigned char*, int bpp, int stride)>;

// The call is written with the names b, bpp and stride, which are the parameters of this lambda.
// Nothing is captured, so further arguments have to be constants. The commas inside the call do
// not split the macro argument, since the call's own parentheses protect them.
#define TN_ONE(call) [](unsigned char* b, int bpp, int stride) { return call; }
// Image width and height, depth, stride, then left, top, width and height of the region, all for
// the single pixel. It names bpp and stride, so it works only inside TN_ONE. Colorize takes it
// before its three factors, the other members as their last arguments.
#define TN_AT 1, 1, bpp, stride, 0, 0, 1, 1

// in and out hold one value per sample, alpha included at 32 and 64 bpp: {40000, 7, 9} at 48 bpp
// is one pixel of red 40000, green 7 and blue 9.
struct PixelCase {
  const char* what;
  Member member;
  int bpp;
  std::vector<int> in, out;
};

// Saturate works around the mean: {10, 20, 60} has mean 30, and +100 doubles the distances from
// it, giving -10, 10 and 90, of which the first is cut to 0. AdjustRGB offsets count in 8-bit
// steps, worth 257 each at 48 bpp, so 300 - 257 = 43. A factor of -1 is not cut but wraps: -30 is
// stored as 226.
TEST(ChannelOperations, WorkedPixels) {
  // Swap modes follow colours, not memory positions: mode 1 gives blue the old green, green the
  // old red and red the old blue, so {1, 2, 3} becomes {2, 3, 1} at 24 bpp, while {3, 2, 1}, red
  // first, becomes {1, 3, 2} at 48 bpp. Red-eye correction writes the mean of blue and green to
  // all three colours, as (21 + 30) / 2 = 25 with the half dropped.
  const PixelCase cases[] = {
      {"red x2", TN_ONE(TOVANICFILTERS_RedComponentScale(b, 2, TN_AT)), 24, {10, 20, 100}, {10, 20, 200}},
      {"red x2 cut", TN_ONE(TOVANICFILTERS_RedComponentScale(b, 2, TN_AT)), 24, {10, 20, 200}, {10, 20, 255}},
      {"red x2 48", TN_ONE(TOVANICFILTERS_RedComponentScale(b, 2, TN_AT)), 48, {40000, 7, 9}, {65535, 7, 9}},
      {"red x2 48 below", TN_ONE(TOVANICFILTERS_RedComponentScale(b, 2, TN_AT)), 48, {32767, 7, 9}, {65534, 7, 9}},
      {"blue x3 32", TN_ONE(TOVANICFILTERS_BlueComponentScale(b, 3, TN_AT)), 32, {50, 1, 2, 77}, {150, 1, 2, 77}},
      {"green x0", TN_ONE(TOVANICFILTERS_GreenComponentScale(b, 0, TN_AT)), 24, {10, 20, 30}, {10, 0, 30}},
      {"red -1 wraps", TN_ONE(TOVANICFILTERS_RedComponentScale(b, -1, TN_AT)), 24, {10, 20, 30}, {10, 20, 226}},
      {"red -1 wraps 64", TN_ONE(TOVANICFILTERS_RedComponentScale(b, -1, TN_AT)), 64, {10, 20, 30, 5}, {65526, 20, 30, 5}},
      {"keep red", TN_ONE(TOVANICFILTERS_RedComponent(b, TN_AT)), 24, {10, 20, 30}, {0, 0, 30}},
      {"keep red 48", TN_ONE(TOVANICFILTERS_RedComponent(b, TN_AT)), 48, {1000, 2000, 3000}, {1000, 0, 0}},
      {"keep green 64", TN_ONE(TOVANICFILTERS_GreenComponent(b, TN_AT)), 64, {1, 2, 3, 4}, {0, 2, 0, 4}},
      {"keep blue 32", TN_ONE(TOVANICFILTERS_BlueComponent(b, TN_AT)), 32, {1, 2, 3, 4}, {1, 0, 0, 4}},
      {"remove blue", TN_ONE(TOVANICFILTERS_BlueComponentRemove(b, TN_AT)), 24, {10, 20, 30}, {0, 20, 30}},
      {"remove red 48", TN_ONE(TOVANICFILTERS_RedComponentRemove(b, TN_AT)), 48, {1, 2, 3}, {0, 2, 3}},
      {"remove green 32", TN_ONE(TOVANICFILTERS_GreenComponentRemove(b, TN_AT)), 32, {1, 2, 3, 4}, {1, 0, 3, 4}},
      {"adjust", TN_ONE(TOVANICFILTERS_AdjustRGB(b, -20, 0, 300, TN_AT)), 24, {10, 20, 10}, {255, 20, 0}},
      {"adjust 48", TN_ONE(TOVANICFILTERS_AdjustRGB(b, -1, 0, 1, TN_AT)), 48, {300, 5, 1000}, {43, 5, 1257}},
      {"adjust 48 floor", TN_ONE(TOVANICFILTERS_AdjustRGB(b, -1, 255, 0, TN_AT)), 48, {200, 5, 6}, {0, 65535, 6}},
      {"adjust 64 alpha", TN_ONE(TOVANICFILTERS_AdjustRGB(b, 1, 1, 1, TN_AT)), 64, {0, 0, 0, 9}, {257, 257, 257, 9}},
      {"swap 5", TN_ONE(TOVANICFILTERS_SwapBank(b, 5, TN_AT)), 24, {1, 2, 3}, {1, 3, 2}},
      {"swap 1", TN_ONE(TOVANICFILTERS_SwapBank(b, 1, TN_AT)), 24, {1, 2, 3}, {2, 3, 1}},
      {"swap 2", TN_ONE(TOVANICFILTERS_SwapBank(b, 2, TN_AT)), 24, {1, 2, 3}, {3, 1, 2}},
      {"swap 3", TN_ONE(TOVANICFILTERS_SwapBank(b, 3, TN_AT)), 32, {1, 2, 3, 4}, {2, 1, 3, 4}},
      {"swap 4", TN_ONE(TOVANICFILTERS_SwapBank(b, 4, TN_AT)), 24, {1, 2, 3}, {3, 2, 1}},
      {"swap 1 at 48 (colour terms)", TN_ONE(TOVANICFILTERS_SwapBank(b, 1, TN_AT)), 48, {3, 2, 1}, {1, 3, 2}},
      {"swap 0", TN_ONE(TOVANICFILTERS_SwapBank(b, 0, TN_AT)), 24, {1, 2, 3}, {1, 2, 3}},
      {"swap 6", TN_ONE(TOVANICFILTERS_SwapBank(b, 6, TN_AT)), 24, {1, 2, 3}, {1, 2, 3}},
      {"saturate -100", TN_ONE(TOVANICFILTERS_Saturate(b, -100, TN_AT)), 24, {10, 20, 60}, {30, 30, 30}},
      {"saturate 0", TN_ONE(TOVANICFILTERS_Saturate(b, 0, TN_AT)), 24, {10, 20, 60}, {10, 20, 60}},
      {"saturate 100", TN_ONE(TOVANICFILTERS_Saturate(b, 100, TN_AT)), 32, {10, 20, 60, 3}, {0, 10, 90, 3}},
      {"saturate -100 48", TN_ONE(TOVANICFILTERS_Saturate(b, -100, TN_AT)), 48, {1, 2, 6}, {3, 3, 3}},
      {"colorize s0", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 1.3, 0, 0.2)), 32, {1, 2, 3, 4}, {255, 255, 255, 4}},
      {"colorize s0 48", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 3, 0, 1)), 48, {1, 2, 3}, {65535, 65535, 65535}},
      {"colorize hue 0", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 0, 0.5, 1)), 24, {51, 51, 51}, {25, 25, 76}},
      {"colorize hue 0.5", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 0.5, 0.5, 1)), 24, {51, 51, 51}, {25, 51, 76}},
      {"colorize hue 2", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 2, 0.5, 1)), 24, {51, 51, 51}, {25, 76, 25}},
      // L = 2: lo 2.5, hi 1.5; red 382.5 and 637.5 keep their low bytes 126 and 125.
      {"colorize wraps", TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 0, 0.5, 2)), 24, {255, 255, 255}, {125, 125, 126}},
      {"red eye", TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)), 24, {20, 20, 200}, {20, 20, 20}},
      {"red eye 32", TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)), 32, {21, 30, 200, 9}, {25, 25, 25, 9}},
      {"red 59", TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)), 24, {0, 0, 59}, {0, 0, 59}},
      {"not red enough", TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)), 24, {100, 100, 120}, {100, 100, 120}},
      {"red eye 48", TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)), 48, {200, 20, 20}, {200, 20, 20}},
  };
  for (const PixelCase& c : cases) {
    Raw img = SamplePixel(c.bpp, c.in);
    // A non-zero status ends the whole test here, while a wrong sample below only marks its case
    // and lets the loop go on.
    ASSERT_EQ(c.member(img.bits(), c.bpp, img.stride), 0) << c.what;
    EXPECT_EQ(Samples(img), c.out) << c.what;
    // The last two bytes of the buffer must still read 0xEE, so a store that runs on past the
    // pixel shows up.
    EXPECT_EQ(img.data.back(), 0xEE) << c.what;
    EXPECT_EQ(img.data[img.data.size() - 2], 0xEE) << c.what;
  }
}

// Every member at depths it does not take: 0 and nothing changed.
TEST(ChannelOperations, OtherDepthsAreLeftAlone) {
  // The scale, remove and keep groups are each represented by one of their three colours.
  const Member members[] = {
      TN_ONE(TOVANICFILTERS_RedComponentScale(b, 3, TN_AT)),
      TN_ONE(TOVANICFILTERS_GreenComponentRemove(b, TN_AT)),
      TN_ONE(TOVANICFILTERS_BlueComponent(b, TN_AT)),
      TN_ONE(TOVANICFILTERS_AdjustRGB(b, 9, 9, 9, TN_AT)),
      TN_ONE(TOVANICFILTERS_SwapBank(b, 1, TN_AT)),
      TN_ONE(TOVANICFILTERS_Saturate(b, 50, TN_AT)),
      TN_ONE(TOVANICFILTERS_Colorize(b, TN_AT, 1, 0.5, 1)),
      TN_ONE(TOVANICFILTERS_RedEyesCorrection(b, TN_AT)),
  };
  for (int bpp : {1, 8, 16, 12}) {
    for (const Member& m : members) {
      // A fresh row per call keeps a stray write by one member from being blamed on the next.
      Raw img(8, 1, bpp, 16, 0x99);
      EXPECT_EQ(m(img.bits(), bpp, img.stride), 0) << bpp;
      for (uint8_t v : img.data) EXPECT_EQ(v, 0x99) << bpp;
    }
  }
  // A null buffer with a pixel to change is refused.
  EXPECT_EQ(TOVANICFILTERS_SwapBank(nullptr, 1, 1, 1, 24, 3, 0, 0, 1, 1), 2);
  // An empty region returns 0 even with a null buffer, so a member has to look at the region
  // before it refuses the pointer.
  EXPECT_EQ(TOVANICFILTERS_SwapBank(nullptr, 1, 1, 1, 24, 3, 0, 0, 0, 1), 0);
}

}  // namespace
