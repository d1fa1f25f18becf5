// Guard bytes around the regions of the convolution, 3 x 3, unsharp and edge exports: only
// the region's bytes (or its interior, where the border cannot change) are written, with rows
// top-down and bottom-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"
#include "guard_canvas.h"

using guard_canvas::Allowed;
using guard_canvas::Bytes;
using guard_canvas::Canvas;

namespace {

// One export call together with the bytes it may change. The call is wrapped in a function that
// takes the canvas, so exports with different parameter lists run through the same loop.
struct Case {
  std::string name;
  int bpp;
  Allowed allowed;
  std::function<int32_t(Canvas&)> run;
};

TEST(ConvolutionFamilyGuardBytes, OnlyTheRegionChanges) {
  static const float kKernel[9] = {1, 2, 1, 2, -4, 2, 1, 2, 1};
  // The region keeps at least two pixels of distance from every image edge: 3 left, 5 right, 2
  // above and 3 below. A write that strays in any direction therefore lands on bytes that are
  // compared.
  const int left = 3, top = 2, width = 9, height = 6;  // in a 17 x 11 image
  // Turns the pixel rectangle into rows and byte columns. At 3 bytes per pixel it is rows 2 to 7,
  // 27 bytes each from byte 9.
  auto region = [&](int bytes) { return Bytes(top, height, left * bytes, width * bytes); };
  // The region without its outermost ring of pixels, for the filters that leave that ring as it
  // was. At 6 bytes per pixel it is rows 3 to 6, 42 bytes each from byte 24.
  auto inner = [&](int bytes) { return Bytes(top + 1, height - 2, (left + 1) * bytes, (width - 2) * bytes); };
  std::vector<Case> cases = {
      {"Convolution 24 bpp", 24, region(3),
       [&](Canvas& c) {
         // Automatic mode with a divisor argument of 0. The weights add up to 8, so there is a
         // usable sum to divide by.
         return TOVANICFILTERS_Convolution(kKernel, 3, 1, c.bits(), 24, c.stride(), 0, left, top,
                                           width, height, 3, 3, 0);
       }},
      {"Convolution 32 bpp, 3 channels", 32, region(4),
       [&](Canvas& c) {
         // Only three of the four bytes are filtered, but the whole pixel is allowed; that the
         // fourth keeps its value is checked in the convolution tests.
         return TOVANICFILTERS_Convolution(kKernel, 3, 0, c.bits(), 32, c.stride(), 0, left, top,
                                           width, height, 4, 3, 7.5f);
       }},
      {"Blur 8 bpp", 8, inner(1),
       [&](Canvas& c) { return TOVANICFILTERS_Blur(c.bits(), 17, 11, 8, c.stride(), left, top, width, height); }},
      {"Smooth 48 bpp", 48, inner(6),
       [&](Canvas& c) { return TOVANICFILTERS_Smooth(c.bits(), 17, 11, 48, c.stride(), left, top, width, height); }},
      {"Soften 32 bpp", 32, inner(4),
       [&](Canvas& c) { return TOVANICFILTERS_Soften(c.bits(), 50, 0, 0, 32, c.stride(), left, top, width, height); }},
      {"Sharpen 24 bpp", 24, inner(3),
       [&](Canvas& c) { return TOVANICFILTERS_Sharpen(c.bits(), 2, 0, 0, 24, c.stride(), left, top, width, height); }},
      {"EdgeEnhance 64 bpp", 64, inner(8),
       [&](Canvas& c) { return TOVANICFILTERS_EdgeEnhance(c.bits(), 1, 0, 0, 64, c.stride(), left, top, width, height); }},
      {"UnsharpMask 24 bpp", 24, region(3),
       [&](Canvas& c) {
         return TOVANICFILTERS_UnsharpMask(c.bits(), 4, 2, 17, 11, 24, c.stride(), left, top,
                                           width, height, 1.5);
       }},
      {"UnsharpMask 8 bpp", 8, region(1),
       [&](Canvas& c) {
         return TOVANICFILTERS_UnsharpMask(c.bits(), 4, 2, 17, 11, 8, c.stride(), left, top,
                                           width, height, 1.5);
       }},
      {"UnsharpMask 32 bpp", 32, region(4),
       [&](Canvas& c) {
         return TOVANICFILTERS_UnsharpMask(c.bits(), 4, 2, 17, 11, 32, c.stride(), left, top,
                                           width, height, 1.5);
       }},
      {"EdgeDetector 8 bpp", 8, region(1),
       [&](Canvas& c) { return TOVANICFILTERS_EdgeDetector(c.bits(), 0, 0, 0, 8, c.stride(), left, top, width, height); }},
      {"EdgeDetector 32 bpp", 32, region(4),
       [&](Canvas& c) { return TOVANICFILTERS_EdgeDetector(c.bits(), 1, 0, 0, 32, c.stride(), left, top, width, height); }},
      {"EdgeDetector 48 bpp", 48, region(6),
       [&](Canvas& c) { return TOVANICFILTERS_EdgeDetector(c.bits(), 0, 0, 0, 48, c.stride(), left, top, width, height); }},
  };
  // Each case runs in both row orders, because an address computed with the wrong sign of the
  // stride can only show up in one of them.
  for (int sign : {1, -1})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (sign > 0 ? " top-down" : " bottom-up"));
      Canvas canvas(17, 11, c.bpp, sign, 31);
      // The copy has to be taken before the run, since the filters work in place and the two
      // checks below compare against it.
      const Canvas before = canvas;
      EXPECT_EQ(c.run(canvas), 0);
      EXPECT_EQ(guard_canvas::Trespass(before, canvas, c.allowed), 0);
      // A filter that did nothing would pass the trespass check, so at least one byte must differ.
      EXPECT_NE(canvas.memory, before.memory);
    }
}

}  // namespace
