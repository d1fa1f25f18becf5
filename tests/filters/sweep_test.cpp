// Random arguments through every export of the thresholds, dithers, negative and bitonal
// measures on exactly sized buffers: nothing is read or written outside the image (the
// sanitizers watch), and the region operations leave every pixel outside their region alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// Bytes (or bits at 1 bpp) outside the region are unchanged.
void ExpectOutsideKept(Raw& after, Raw& before, int left, int top, int w, int h,
                       const std::string& what) {
  const int absStride = std::abs(after.stride);
  for (int y = 0; y < after.height; ++y) {
    // An empty or negative size makes no row a region row, so the whole image must then be
    // unchanged.
    const bool regionRow = w > 0 && h > 0 && y >= top && y < top + h;
    for (int i = 0; i < absStride; ++i) {
      uint8_t keep = 0xFF;  // bits that must be kept
      if (regionRow) {
        if (after.bpp == 1) {
          // The leftmost pixel is the high bit. With left 3 and width 2, byte 0 drops 0x10 and
          // 0x08 from the mask and keeps 0xE7.
          for (int b = 0; b < 8; ++b) {
            const int x = 8 * i + b;
            if (x >= left && x < left + w) keep &= static_cast<uint8_t>(~(0x80u >> b));
          }
        } else {
          const int bytes = after.bpp / 8;
          // At 24 bpp, left 2 and width 3 let bytes 6 to 14 change. Depth 0 gives 0 bytes a pixel,
          // so the whole row must stay as it was.
          if (i >= left * bytes && i < (left + w) * bytes) keep = 0;
        }
      }
      // A failed ASSERT leaves this helper but not the test that called it, which is why the sweep
      // asks HasFatalFailure after its switch. Padding bytes are compared too, as i runs over the
      // full stride.
      ASSERT_EQ(after.row(y)[i] & keep, before.row(y)[i] & keep) << what << " row " << y << " byte " << i;
    }
  }
}

TEST(Sweep, RegionOperationsStayInTheirRegion) {
  // Sizes, pixels and choices come from one seeded generator, so a draw added or removed changes
  // the cases that follow it.
  tntest::Rng rng(2024);
  const int depths[] = {1, 8, 16, 24, 32, 48, 64, 0, 12};
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int bpp = depths[rng.below(9)];
    const int w = 1 + static_cast<int>(rng.below(20));
    const int h = 1 + static_cast<int>(rng.below(10));
    const int rowBytes = bpp == 0 || bpp == 12 ? (w * 8 + 7) / 8 : tnfilters_test::PackedRow(w, bpp);
    int stride = rowBytes + static_cast<int>(rng.below(5));
    if (rng.below(2)) stride = -stride;
    Raw img(w, h, bpp, stride);
    // About a quarter of the bytes are 0 and 3/16 are 255, so flat black and white occur often
    // beside random values.
    for (auto& b : img.data) b = static_cast<uint8_t>(rng.below(4) == 0 ? 0 : rng.below(4) == 0 ? 255 : rng.below(256));
    const int left = static_cast<int>(rng.below(w));
    const int top = static_cast<int>(rng.below(h));
    int rw = static_cast<int>(rng.below(w - left + 1));
    int rh = static_cast<int>(rng.below(h - top + 1));
    if (rng.below(10) == 0) rw = -rw;
    // Comes after the negation and overrides it: about one case in four reaches the right and
    // bottom edges. With left and top 0 this is the whole image.
    if (rng.below(4) == 0) rw = w - left, rh = h - top;
    const int param = static_cast<int>(rng.next());
    // From -40 to 559, so the range takes in values below 0, within 0 to 255 and above 255.
    const int smallParam = static_cast<int>(rng.below(600)) - 40;
    const std::string what = "iteration " + std::to_string(iteration) + " bpp " + std::to_string(bpp);

    Raw before = img;
    switch (rng.below(8)) {
      case 0: {
        TOVANICFILTERS_Negative(img.bits(), w, h, bpp, stride, left, top, rw, rh);
        // For a whole image at depths other than 32 and 64, with rows of 5 bytes or more, Negative
        // is not held to keep the bytes past the pixels, so the check is left out.
        const bool whole = left == 0 && top == 0 && rw == w && rh == h && bpp != 32 && bpp != 64 &&
                           std::abs(stride) >= 5;
        if (!whole) ExpectOutsideKept(img, before, left, top, rw, rh, what + " Negative");
        break;
      }
      case 1: TOVANICFILTERS_FloydSteinbergBW(img.bits(), smallParam, 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " FloydSteinberg"); break;
      case 2: TOVANICFILTERS_BurkeBW(img.bits(), smallParam, 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " Burke"); break;
      case 3: TOVANICFILTERS_StuckiBW(img.bits(), smallParam, 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " Stucki"); break;
      case 4: TOVANICFILTERS_OrderedDitherBW(img.bits(), 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " OrderedDither"); break;
      case 5: TOVANICFILTERS_NearestColorBW(img.bits(), param, 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " NearestColorBW"); break;
      case 6: TOVANICFILTERS_NearestColorBWT(img.bits(), rng.below(2) ? param : smallParam, 0, 0, bpp, stride, left, top, rw, rh);
        ExpectOutsideKept(img, before, left, top, rw, rh, what + " NearestColorBWT"); break;
      default: {
        const int answer = TOVANICFILTERS_IsBitonal(img.bits(), rng.below(2) ? param : smallParam, 0, 0, bpp, stride, left, top, rw, rh);
        EXPECT_TRUE(answer == 0 || answer == 1);
        EXPECT_EQ(img.data, before.data) << what;
      }
    }
    if (HasFatalFailure()) return;
  }
}

TEST(Sweep, ThresholdsWriteOnlyTheirRows) {
  // The output is not compared here. A stray access shows through the sanitizers, which is why the
  // buffers hold no more than the strides and heights ask for.
  tntest::Rng rng(77);
  const int depths[] = {8, 24, 32, 1, 16};
  for (int iteration = 0; iteration < 800; ++iteration) {
    const int bpp = depths[rng.below(5)];
    const int w = static_cast<int>(rng.below(30));
    const int h = 1 + static_cast<int>(rng.below(6));
    int stride = tnfilters_test::PackedRow(std::max(w, 1), std::max(bpp, 8)) + static_cast<int>(rng.below(3));
    if (rng.below(2)) stride = -stride;
    Raw src(w, h, bpp, stride);
    for (auto& b : src.data) b = static_cast<uint8_t>(rng.below(256));
    int dstStride = (w + 7) / 8 + static_cast<int>(rng.below(3));
    if (rng.below(2)) dstStride = -dstStride;
    Raw dst(w, h, 1, dstStride, 0x5A);
    const int level = static_cast<int>(rng.next());
    switch (rng.below(4)) {
      case 0: TOVANICFILTERS_Threshold(src.bits(), bpp, stride, dst.bits(), dstStride, w, h, level); break;
      case 1: TOVANICFILTERS_Threshold2(src.bits(), bpp, stride, dst.bits(), dstStride, w, h, level, level >> 8); break;
      case 2: TOVANICFILTERS_ThresholdFast(src.bits(), bpp, stride, dst.bits(), dstStride, w, h); break;
      default: {
        // 8-bit region of a wider source.
        Raw grey(w + 3, h + 2, 8, w + 3);
        for (auto& b : grey.data) b = static_cast<uint8_t>(rng.below(256));
        // The region starts at column 3 and row 2 of a source 3 wider and 2 higher, so it ends on
        // the last byte and a row too far leaves the buffer.
        TOVANICFILTERS_ThresholdLum8(grey.bits(), grey.stride, dst.bits(), dstStride, 3, 2, w, h, level,
                                     level >> 8, level >> 16, static_cast<int>(rng.below(3)));
      }
    }
  }
}

TEST(Sweep, CompactnessOnRandomPages) {
  tntest::Rng rng(5);
  for (int iteration = 0; iteration < 300; ++iteration) {
    const int w = static_cast<int>(rng.below(70));
    const int h = static_cast<int>(rng.below(70));
    int stride = (std::max(w, 1) + 7) / 8 + static_cast<int>(rng.below(2));
    if (rng.below(2)) stride = -stride;
    // Height 0 still gets a buffer of one row, while the call is told the true height.
    Raw page(w, std::max(h, 1), 1, stride);
    const int density = 1 + static_cast<int>(rng.below(8));
    // below(density) is 0 about once in density draws: density 1 makes the page random throughout,
    // density 8 leaves at least about 7 bytes in 8 white.
    for (auto& b : page.data) b = static_cast<uint8_t>(rng.below(density) ? 0xFF : rng.below(256));
    float result = -1;
    ASSERT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(page.bits(), stride, w, h, &result), 0);
    EXPECT_TRUE(result == -1 || (result >= 0 && result <= 100)) << result;
  }
}

}  // namespace
