// Adaptive thresholds: the Leptonica-based ones against Leptonica called directly on the
// same grey values, Bradley, Wan and the Otsu level against numpy implementations of their
// rules, and the edge cases of each.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "filters/cleanup/AdaptiveThreshold.h"
#include "page_fixtures.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// A scanned-looking grey page: text lines under uneven lighting with noise, a dark box with
// light letters and a flat band.
const std::string kGreyPage =
    "w, h = 230, 170\n"
    "img = Image.new('L', (w, h), 255)\n"
    "d = ImageDraw.Draw(img)\n"
    "for i, y in enumerate(range(8, 120, 16)):\n"
    "    d.text((6 + i, y), 'Quick brown fox %d jumps over' % i, fill=30)\n"
    "d.rectangle([20, 125, 150, 150], fill=70)\n"
    "d.text((26, 132), 'INVERTED 42', fill=235)\n"
    "d.rectangle([170, 120, 229, 169], fill=128)\n"
    "a = np.asarray(img, dtype=np.float64)\n"
    "yy, xx = np.mgrid[0:h, 0:w]\n"
    "a = a * (0.65 + 0.35 * xx / w) + np.random.RandomState(3).normal(0, 5, a.shape)\n"
    "img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), 'L')\n";

// Built on the first call and then shared by the tests below, and the cached numpy results
// describe the same page. Treat it as read-only, although the reference is not const: a test that
// changed a pixel would spoil the comparisons that run after it.
Raw& GreyPage() {
  static Raw page = tnfilters_test::PyPage(kGreyPage, 5, 0xAB);  // padded rows
  return page;
}

// Copies through pixSetPixel because Leptonica keeps its pixels in 32-bit words; on a
// little-endian machine a plain row copy would reverse each group of four pixels. The caller owns
// the result and releases it with pixDestroy.
Pix* GreyPix(Raw& r) {
  Pix* pix = pixCreate(r.width, r.height, 8);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) pixSetPixel(pix, x, y, r.row(y)[x]);
  return pix;
}

// Every pixel of the destination is white exactly where Leptonica's result is 0.
void ExpectInverse(Raw& dst, Pix* pix, const std::string& why) {
  // A fatal assertion in a helper returns from the helper alone, so this keeps the loop off a null
  // picture while the calling test carries on.
  ASSERT_NE(pix, nullptr) << why;
  // Counting first gives one failure per picture instead of up to 39,100 for the 230 x 170 page.
  // The polarities are opposite: a set bit is black in Leptonica's 1 bpp result and white in the
  // destination.
  long long differ = 0;
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(pix, x, y, &v);
      differ += dst.white(x, y) != (v == 0);
    }
  EXPECT_EQ(differ, 0) << why;
}

// Rows are two bytes longer than the pixels need: 230 pixels take 29 bytes, so the stride is 31.
// The default fill mixes ones and zeros, so pixels that a filter fails to write tend to show up as
// mismatches in either colour.
Raw Destination(Raw& src, uint8_t fill = 0x5A) { return Raw(src.width, src.height, 1, (src.width + 7) / 8 + 2, fill); }

TEST(ThresholdAT, EqualsLeptonicaOnTheNormalisedBackground) {
  Raw& grey = GreyPage();
  ASSERT_GT(grey.width, 0);
  // The colour page: grey + offsets whose rounded channel mean is the grey value again.
  struct Case { int smoothing, fg, target, minCount; double score; } cases[] = {
      {-1, 100, 200, 50, 0.1}, {3, 120, 220, 30, 0.0}, {6, 90, 180, 100, 0.3},
  };
  for (const auto& c : cases) {
    // Anything below 3 is expected to act as 2, so the first case, with -1, is compared with
    // Leptonica smoothing by 2, while 3 and 6 pass unchanged.
    const int smooth = c.smoothing >= 3 ? c.smoothing : 2;
    Pix* pix = GreyPix(grey);
    // Leptonica takes the minimum count before the target, whereas the filter takes the target
    // first. Swapping them here would still compile, as both are integers. The tiles are 10 x 15
    // pixels.
    Pix* expected = pixOtsuThreshOnBackgroundNorm(pix, nullptr, 10, 15, c.fg, c.minCount, c.target, smooth, smooth,
                                                  static_cast<float>(c.score), nullptr);
    Raw dst = Destination(grey);
    ASSERT_EQ(TOVANICFILTERS_ThresholdAT(grey.bits(), 8, grey.stride, dst.bits(), dst.stride, grey.width, grey.height,
                                         c.smoothing, c.fg, c.target, c.minCount, c.score), 0);
    ExpectInverse(dst, expected, "8 bpp, smoothing " + std::to_string(c.smoothing));
    for (int bpp : {24, 32}) {
      // The stride is negative, -693 bytes at 24 bpp and -923 at 32, so these runs also cover rows
      // that step backwards in memory. The same expected picture serves all three depths.
      Raw colour(grey.width, grey.height, bpp, -(grey.width * bpp / 8 + 3));
      tntest::Rng rng(bpp);
      for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) {
          const int g = grey.row(y)[x];
          // Channels summing to 3 g - 1, 3 g or 3 g + 1: (s + 1) / 3 gives g back.
          const int sum = std::clamp(3 * g + static_cast<int>(rng.below(3)) - 1, 0, 765);
          // Fills blue first, then green, and leaves the rest to red. A grey of 100 with a sum of
          // 301 becomes 255, 46, 0, and (301 + 1) / 3 is 100 again. Such lopsided channels would
          // expose a weighted grey conversion, which equal channels would let through. The clamp
          // to 765 keeps the red remainder within a byte.
          const int b = std::min(255, sum), gr = std::min(255, sum - b), r = sum - b - gr;
          uint8_t* p = colour.px(x, y);
          p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(gr), p[2] = static_cast<uint8_t>(r);
          // The fourth byte is random, so a result that depended on it would differ from the
          // expected picture.
          if (bpp == 32) p[3] = static_cast<uint8_t>(rng.below(256));
          // Checks the fixture itself: if the rounded mean missed the grey value, the comparison
          // with the 8 bpp result would mean nothing.
          ASSERT_EQ((b + gr + r + 1) / 3, g);
        }
      Raw cdst = Destination(grey);
      ASSERT_EQ(TOVANICFILTERS_ThresholdAT(colour.bits(), bpp, colour.stride, cdst.bits(), cdst.stride, grey.width,
                                           grey.height, c.smoothing, c.fg, c.target, c.minCount, c.score), 0);
      ExpectInverse(cdst, expected, std::to_string(bpp) + " bpp");
    }
    pixDestroy(&expected);
    pixDestroy(&pix);
  }
}

TEST(ThresholdAT, SmallPagesDepthsAndTheFixedFallback) {
  Raw& grey = GreyPage();
  // Below 11 x 16: the fixed threshold at 128, status included.
  for (auto [w, h] : {std::pair{10, 40}, std::pair{40, 15}, std::pair{10, 15}}) {
    // 16 bpp is included so that the small-page path is compared on a second depth, whatever
    // status the plain threshold gives for it. The larger page above the fallback size gets status
    // 2 for that depth further down.
    for (int bpp : {8, 16}) {
      // Both destinations start with the same pattern and span the full page, so comparing the
      // whole buffers also covers the padding and the rows outside the small area.
      Raw a = Destination(grey), b = Destination(grey);
      const int sa = TOVANICFILTERS_ThresholdAT(grey.bits(), bpp, grey.stride, a.bits(), a.stride, w, h, 3, 100, 200, 50, 0.1);
      const int sb = TOVANICFILTERS_Threshold(grey.bits(), bpp, grey.stride, b.bits(), b.stride, w, h, 128);
      EXPECT_EQ(sa, sb) << w << "x" << h << " at " << bpp;
      EXPECT_EQ(a.data, b.data) << w << "x" << h << " at " << bpp;
    }
  }
  Raw dst = Destination(grey);
  // One snapshot serves the four refused calls below: the buffer is compared after the last of
  // them, so a write by any one would show.
  const Raw before = dst;
  EXPECT_EQ(TOVANICFILTERS_ThresholdAT(grey.bits(), 16, grey.stride, dst.bits(), dst.stride, 40, 40, 3, 100, 200, 50, 0.1), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdAT(grey.bits(), 1, grey.stride, dst.bits(), dst.stride, 40, 40, 3, 100, 200, 50, 0.1), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdAT(nullptr, 8, grey.stride, dst.bits(), dst.stride, 40, 40, 3, 100, 200, 50, 0.1), 2);
  // 40 pixels need 5 bytes a row, and a stride of 2 holds 16 pixels.
  EXPECT_EQ(TOVANICFILTERS_ThresholdAT(grey.bits(), 8, grey.stride, dst.bits(), 2, 40, 40, 3, 100, 200, 50, 0.1), 2)
      << "destination rows shorter than the width";
  EXPECT_EQ(dst.data, before.data);

  // Pages 11 to 15 pixels wide are too narrow for Leptonica's adaptive Otsu (tiles of at
  // least 16): the fixed threshold at 128 on the grey values takes over. Values vary along
  // the rows, so a grey buffer left in Leptonica's byte order would misplace the black pixels.
  const int w = 14, h = 40;
  // Row 0 begins 0, 53, 106, 159, so at a threshold of 128 the fourth pixel is the one white pixel
  // of its group of four. With the bytes of that group reversed, the white pixel would come first.
  Raw greyNarrow(w, h, 8, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) greyNarrow.row(y)[x] = static_cast<uint8_t>((x * 53 + y * 17) % 256);
  Pix* pix = GreyPix(greyNarrow);
  // Confirms the precondition of this section. If Leptonica did produce a picture for this page,
  // the comparisons below would no longer exercise the fallback.
  Pix* none = pixOtsuThreshOnBackgroundNorm(pix, nullptr, 10, 15, 100, 40, 200, 2, 2, 0.1f, nullptr);
  EXPECT_EQ(none, nullptr) << "the fixture must leave Leptonica without a result";
  if (none) pixDestroy(&none);
  pixDestroy(&pix);
  Raw want(w, h, 1, 3, 0);
  ASSERT_EQ(TOVANICFILTERS_Threshold(greyNarrow.bits(), 8, w, want.bits(), 3, w, h, 128), 0);
  for (int bpp : {8, 24, 32}) {
    // Strides of 15, 43 and 57 bytes are one more than the pixels need. Each colour pixel repeats
    // the grey value v in its three channels, and (3v + 1) / 3 is v, so all depths must match the
    // 8 bpp threshold.
    Raw src(w, h, bpp, w * bpp / 8 + 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memset(src.px(x, y), greyNarrow.row(y)[x], bpp == 32 ? 3 : bpp / 8);
    Raw got(w, h, 1, 3, 0);
    ASSERT_EQ(TOVANICFILTERS_ThresholdAT(src.bits(), bpp, src.stride, got.bits(), 3, w, h, 2, 100, 200, 40, 0.1), 0);
    EXPECT_EQ(got.data, want.data) << bpp << " bpp";
  }
}

// Arguments at the edges of their types on a small page whose left tiles are all ink: values
// Leptonica cannot take (no minimum background count, a target that overflows its scaling)
// give the fixed threshold at 128; the others give what Leptonica itself makes of them.
TEST(ThresholdAT, ArgumentsAtTheEdgesOfTheirTypes) {
  // The map size comes from tiles of 10 x 15 pixels: 64 / 10 and 76 / 15, both rounded up.
  const int w = 64, h = 76;  // a background map of 7 x 6 tiles, which is smoothed
  Raw grey(w, h, 8, w + 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey.row(y)[x] = x < 30 ? 0 : static_cast<uint8_t>((x * 7919 + y * 31) >> 3);
  // Starts as all ones, and the loop then sets the 64 pixels of each row. The fallback cases
  // compare whole buffers, so the ninth, padding byte of each row must come back as 0xFF too,
  // although their destination starts as 0x5A.
  Raw fixed(w, h, 1, 9, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fixed.setBit(x, y, grey.row(y)[x] >= 128);
  const double inf = HUGE_VAL;
  // The first five fields go to the filter. The fallback flag chooses which picture is expected,
  // and the last two fields are the smoothing and score handed to Leptonica for the reference;
  // they go unused when the flag is set. A score of 1e300 does not fit a float, so its reference
  // uses infinity.
  struct Case { int smoothing, fg, target, minCount; double score; bool fallback; int lepSmooth; float lepScore; } cases[] = {
      {3, 100, 200, 0, 0.1, true, 3, 0.1f},
      {3, 100, 200, -1, 0.1, true, 3, 0.1f},
      {3, 100, 200, INT32_MIN, 0.1, true, 3, 0.1f},
      {3, 100, INT32_MAX, 40, 0.1, true, 3, 0.1f},
      {3, 100, INT32_MIN, 40, 0.1, true, 3, 0.1f},
      {INT32_MAX, 100, 200, 40, 0.1, false, 1000, 0.1f},  // Leptonica narrows 1000 itself
      {3, -1, 200, 40, 0.1, false, 3, 0.1f},
      {3, 257, 200, 40, 0.1, false, 3, 0.1f},
      {3, INT32_MIN, 200, 40, 0.1, false, 3, 0.1f},
      {3, INT32_MAX, 200, 40, 0.1, false, 3, 0.1f},
      {3, 100, 200, INT32_MAX, 0.1, false, 3, 0.1f},
      {3, 100, -255, 40, 0.1, false, 3, 0.1f},
      {3, 100, 200, 40, 1e300, false, 3, static_cast<float>(inf)},
      {3, 100, 200, 40, -1e300, false, 3, -static_cast<float>(inf)},
  };
  for (const auto& c : cases) {
    const std::string why = "smoothing " + std::to_string(c.smoothing) + " fg " + std::to_string(c.fg) + " target " +
                            std::to_string(c.target) + " count " + std::to_string(c.minCount) + " score " +
                            std::to_string(c.score);
    for (int bpp : {8, 24}) {
      Raw src(w, h, bpp, w * bpp / 8 + 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memset(src.px(x, y), grey.row(y)[x], bpp / 8);
      Raw dst(w, h, 1, 9, 0x5A);
      ASSERT_EQ(TOVANICFILTERS_ThresholdAT(src.bits(), bpp, src.stride, dst.bits(), dst.stride, w, h, c.smoothing,
                                           c.fg, c.target, c.minCount, c.score), 0) << why;
      // Fallback cases are compared byte by byte with the fixed threshold and need no Leptonica
      // call. The others compare pixels, which leaves their padding unchecked.
      if (c.fallback) {
        EXPECT_EQ(dst.data, fixed.data) << why << " at " << bpp;
        continue;
      }
      Pix* pix = GreyPix(grey);
      Pix* expected = pixOtsuThreshOnBackgroundNorm(pix, nullptr, 10, 15, c.fg, c.minCount, c.target, c.lepSmooth,
                                                    c.lepSmooth, c.lepScore, nullptr);
      ExpectInverse(dst, expected, why + " at " + std::to_string(bpp));
      pixDestroy(&expected);
      pixDestroy(&pix);
    }
  }
  // A fraction that is not a number still answers.
  Raw dst(w, h, 1, 9);
  // Checks the status alone; no picture is expected for this value.
  EXPECT_EQ(TOVANICFILTERS_ThresholdAT(grey.bits(), 8, grey.stride, dst.bits(), dst.stride, w, h, 3, 100, 200, 40,
                                       std::nan("")), 0);
}

TEST(ThresholdSauvolaContrastNorm, EqualsLeptonica) {
  Raw& grey = GreyPage();
  // The first four fields go to the filter, and the fields starting with l hold what Leptonica
  // should receive after limiting. In the last row one negative smoothing value, -1 beside a 3, is
  // enough to skip the normalisation.
  struct Case { int sx, sy, minDiff; double factor; int lsx, lsy, lminDiff; float lfactor; bool norm; const char* why; } cases[] = {
      {2, 2, 50, 0.35, 2, 2, 50, 0.35f, true, "plain"},
      {9, 7, 0, 0.2, 5, 5, 1, 0.2f, true, "smoothing capped at 5, difference at least 1"},
      {0, 1, 300, 1.5, 0, 1, 254, 1.0f, true, "difference at most 254, factor at most 1"},
      {-1, 3, 50, -0.3, 0, 0, 0, 0.0f, false, "negative smoothing skips the normalisation; factor at least 0"},
  };
  for (const auto& c : cases) {
    Pix* pix = GreyPix(grey);
    if (c.norm) {
      // With a null destination Leptonica returns a new picture, so the grey one is released and
      // replaced. From here on the Sauvola step and the cleanup work the same with or without
      // normalisation.
      Pix* n = pixContrastNorm(nullptr, pix, 20, 20, c.lminDiff, c.lsx, c.lsy);
      pixDestroy(&pix);
      pix = n;
    }
    Pix* expected = nullptr;
    // The 8 is the half-width of the window. A single tile matches this page of 39,100 pixels, as
    // the table below still expects one tile for 4,000,000.
    ASSERT_EQ(pixSauvolaBinarizeTiled(pix, 8, c.lfactor, 1, 1, nullptr, &expected), 0) << c.why;
    Raw dst = Destination(grey);
    ASSERT_EQ(TOVANICFILTERS_ThresholdSauvolaContrastNorm(grey.bits(), grey.stride, dst.bits(), dst.stride, grey.width,
                                                          grey.height, c.sx, c.sy, c.minDiff, c.factor), 0) << c.why;
    ExpectInverse(dst, expected, c.why);
    pixDestroy(&expected);
    pixDestroy(&pix);
  }
  // Tiles across and down.
  struct Tiles { int w, h, n; } tiles[] = {{2000, 2000, 1}, {4000001, 1, 1}, {5743, 1393, 1}, {4000, 2000, 2},
                                           {4000, 3000, 3}, {2999, 4000, 2}, {0, 5, 1}};
  // The expected counts equal the pixel count divided by 4,000,000, rounded down, with a minimum
  // of 1. So 5743 x 1393, which is 7,999,999 pixels, stays at 1, 4000 x 2000 gives 2, and 2999 x
  // 4000, just under 12,000,000, still gives 2. An empty page gives 1.
  for (const auto& t : tiles) EXPECT_EQ(tn::filters::SauvolaTiles(t.w, t.h), t.n) << t.w << "x" << t.h;
  // Too small for Sauvola's window: Leptonica has no result, status 1.
  Raw dst = Destination(grey);
  // A half-width of 8 spans 17 pixels, more than the 12 available. The negative smoothing leaves
  // out the normalisation, so the failure comes from the Sauvola step.
  EXPECT_EQ(TOVANICFILTERS_ThresholdSauvolaContrastNorm(grey.bits(), grey.stride, dst.bits(), dst.stride, 12, 12, -1,
                                                        -1, 50, 0.3), 1);
  EXPECT_EQ(TOVANICFILTERS_ThresholdSauvolaContrastNorm(nullptr, grey.stride, dst.bits(), dst.stride, 40, 40, -1, -1,
                                                        50, 0.3), 2);
}

// numpy's view of the local thresholds and the Otsu level on the grey page.
struct NumpyResults {
  std::vector<std::vector<uint8_t>> bradley;  // sensitivity 0, 60, 255: 1 white, per pixel
  std::vector<std::vector<uint8_t>> wan;      // (window, k) cases below
  // Stays -1 when the script gives no result, because 0 is a valid level.
  int otsu = -1;
};

// The script runs once per process, on first use, and its outcome is kept, including a failure. On
// failure the lists stay empty and the level stays -1, so callers must check those before
// indexing.
const NumpyResults& Numpy() {
  static const NumpyResults results = [] {
    NumpyResults r;
    Raw& grey = GreyPage();
    const std::string base = tntest::TempPath("adaptive");
    std::vector<uint8_t> packed;
    // Drops the row padding, because the script reshapes the file to exactly h x w bytes.
    for (int y = 0; y < grey.height; ++y) packed.insert(packed.end(), grey.row(y), grey.row(y) + grey.width);
    tntest::WriteFile(base + ".raw", packed);
    const std::string script =
        "import sys, numpy as np\n"
        "w, h = " + std::to_string(grey.width) + ", " + std::to_string(grey.height) + "\n"
        "a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w).astype(np.int64)\n"
        "out = open(sys.argv[2], 'wb')\n"
        "I = np.zeros((h + 1, w), dtype=np.int64)\n"
        "I[1:] = np.cumsum(np.cumsum(a, axis=1), axis=0)\n"
        "Y = np.arange(h)[:, None] + np.zeros((1, w), dtype=np.int64); X = np.arange(w)[None, :] + np.zeros((h, 1), dtype=np.int64)\n"
        "s = w // 16\n"
        "y1 = np.maximum(Y - s, 0); y2 = np.where(Y + s >= h, h - 1, Y + s)\n"
        "x1 = np.maximum(X - s, 0); x2 = np.where(X + s >= w, w - 1, X + s)\n"
        "n = (x2 - x1) * (y2 - y1)\n"
        "sm = I[y2, x2] - I[y1, x2] - I[y2, x1] + I[y1, x1]\n"
        "for sens in (0, 60, 255):\n"
        "    f = np.float32(1.0 - min(max(sens / 255.0, 0.0), 1.0))\n"
        "    res = (a > 10) & (a.astype(np.float32) * n.astype(np.float32) >= sm.astype(np.float32) * f)\n"
        "    out.write(res.astype(np.uint8).tobytes())\n"
        "S = np.zeros((h + 1, w + 1), dtype=np.int64); S[1:, 1:] = np.cumsum(np.cumsum(a, axis=1), axis=0)\n"
        "Q = np.zeros((h + 1, w + 1), dtype=np.int64); Q[1:, 1:] = np.cumsum(np.cumsum(a * a, axis=1), axis=0)\n"
        "np.seterr(all='ignore')\n"
        "for W, k in ((15, 0.2), (1, 0.5), (40, 0.2), (7, 0.9)):\n"
        "    k = float(np.float32(k))\n"
        "    c = (W + 1) // 2; h2 = W - c\n"
        "    r0 = np.maximum(Y - c + 1, 0); r1 = np.minimum(Y + h2, h - 1)\n"
        "    c0 = np.maximum(X - c + 1, 0); c1 = np.minimum(X + h2, w - 1)\n"
        "    tot = S[r1 + 1, c1 + 1] - S[r0, c1 + 1] - S[r1 + 1, c0] + S[r0, c0]\n"
        "    sq = Q[r1 + 1, c1 + 1] - Q[r0, c1 + 1] - Q[r1 + 1, c0] + Q[r0, c0]\n"
        "    cnt = ((r1 - r0 + 1) * (c1 - c0 + 1)).astype(np.float64)\n"
        "    mean = tot.astype(np.float64) / cnt\n"
        "    var = sq.astype(np.float64) / cnt - mean * mean\n"
        "    t = ((np.sqrt(var) * 0.0078125 - 1) * k + 1) * (mean + a) * 0.5\n"
        "    res = (a > 10) & (~(var > 0) | (a > t))\n"
        "    out.write(res.astype(np.uint8).tobytes())\n"
        "hist = np.bincount(a.ravel(), minlength=256).astype(np.float64)\n"
        "best, bt = -1.0, -1\n"
        "for t in range(255):\n"
        "    w0 = hist[:t + 1].sum(); w1 = hist[t + 1:].sum()\n"
        "    if w0 == 0 or w1 == 0: continue\n"
        "    m0 = (hist[:t + 1] * np.arange(t + 1)).sum() / w0; m1 = (hist[t + 1:] * np.arange(t + 1, 256)).sum() / w1\n"
        "    sb = w0 * w1 * (m1 - m0) ** 2\n"
        "    if sb > best: best, bt = sb, t\n"
        "out.write(bytes([bt]))\n";
    tntest::WriteFile(base + ".py", script);
    if (tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw " + base + ".out") != 0) return r;
    const auto bytes = tntest::ReadFile(base + ".out");
    const size_t n = static_cast<size_t>(grey.width) * grey.height;
    // Seven planes of 39,100 bytes and the level make 273,701. Checking the size first keeps the
    // slices below inside the buffer if the output is cut short.
    if (bytes.size() != 7 * n + 1) return r;
    for (int i = 0; i < 3; ++i) r.bradley.emplace_back(bytes.begin() + i * n, bytes.begin() + (i + 1) * n);
    for (int i = 3; i < 7; ++i) r.wan.emplace_back(bytes.begin() + i * n, bytes.begin() + (i + 1) * n);
    r.otsu = bytes.back();
    return r;
  }();
  return results;
}

// The reference is packed with the width as its row length, while dst keeps its own stride, so
// each side is indexed in its own way.
long long Mismatches(Raw& dst, const std::vector<uint8_t>& white) {
  long long n = 0;
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) n += dst.white(x, y) != (white[static_cast<size_t>(y) * dst.width + x] != 0);
  return n;
}

TEST(ThresholdBradley, EqualsNumpysIntegralImageRule) {
  Raw& grey = GreyPage();
  const auto& ref = Numpy();
  ASSERT_EQ(ref.bradley.size(), 3u) << "numpy did not run";
  // 511 keeps 255 in its low 8 bits and is compared with the third plane. There the factor is 1 -
  // 255 / 255 = 0, so every pixel above 10 is white. Sensitivity 0 gives a factor of 1, which asks
  // a pixel to reach the window mean.
  const int sensitivities[] = {0, 60, 255 + 256};  // only the low 8 bits count
  for (int i = 0; i < 3; ++i) {
    // Starts from zeros because this filter leaves bits that are already set, as the edge cases
    // below show; another fill would leave white pixels behind.
    Raw dst = Destination(grey, 0);
    ASSERT_EQ(TOVANICFILTERS_ThresholdBradley(grey.bits(), grey.stride, dst.bits(), dst.stride, grey.width,
                                              grey.height, sensitivities[i]), 0);
    EXPECT_EQ(Mismatches(dst, ref.bradley[i]), 0) << "sensitivity " << sensitivities[i];
  }
}

TEST(ThresholdBradley, EdgeCases) {
  // Only 0 and 255: a copy.
  Raw two(40, 6, 8, 41);
  tntest::Rng rng(5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) two.row(y)[x] = rng.below(2) ? 255 : 0;
  Raw dst(40, 6, 1, 5, 0);
  // The rule itself leads to a copy: 0 fails the test for above 10, and 255 is at least as large
  // as any window mean.
  ASSERT_EQ(TOVANICFILTERS_ThresholdBradley(two.bits(), two.stride, dst.bits(), 5, 40, 6, 100), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(dst.white(x, y), two.row(y)[x] == 255);
  // Narrower than 16: the window is empty and every pixel above 10 is white.
  Raw narrow(15, 4, 8, 15);
  // Values run from 0 to 236 in steps of 4, so 8 and 12 fall on either side of the limit of 10.
  // The stride equals the width, which lets a single index cover the page.
  for (int i = 0; i < 60; ++i) narrow.data[i] = static_cast<uint8_t>(i * 4);
  Raw nd(15, 4, 1, 2, 0);
  // 15 / 16 is 0 in integers, so the window's count and sum are both 0 and the comparison becomes
  // 0 >= 0, which holds for every pixel.
  ASSERT_EQ(TOVANICFILTERS_ThresholdBradley(narrow.bits(), 15, nd.bits(), 2, 15, 4, 0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(nd.white(x, y), narrow.row(y)[x] > 10) << x << "," << y;
  // Bits already set stay set: a destination of all ones comes back as it was.
  Raw& grey = GreyPage();
  Raw ones = Destination(grey, 0xFF);
  const Raw before = ones;
  ASSERT_EQ(TOVANICFILTERS_ThresholdBradley(grey.bits(), grey.stride, ones.bits(), ones.stride, grey.width,
                                            grey.height, 30), 0);
  EXPECT_EQ(ones.data, before.data);
  // Empty pages write nothing; missing buffers are refused.
  EXPECT_EQ(TOVANICFILTERS_ThresholdBradley(grey.bits(), grey.stride, ones.bits(), ones.stride, 0, 5, 30), 0);
  EXPECT_EQ(TOVANICFILTERS_ThresholdBradley(nullptr, grey.stride, ones.bits(), ones.stride, 10, 5, 30), 2);
  EXPECT_EQ(ones.data, before.data);
}

TEST(ThresholdBradley, PagesWiderThanThirtyTwoThousandPixels) {
  // 33,000 columns: windows of up to 2 x 2062 columns, summed in 64 bits. Two rows of a
  // ramp: the rule by hand (each window spans one row, rows 0..0).
  const int w = 33000, h = 2;
  Raw src(w, h, 8, w);
  // The ramp stays between 20 and 249, so the separate limit of 10 plays no part and the window
  // comparison decides each pixel.
  for (int x = 0; x < w; ++x) src.row(0)[x] = src.row(1)[x] = static_cast<uint8_t>(20 + (x * 7) % 230);
  Raw dst(w, h, 1, (w + 7) / 8, 0);
  ASSERT_EQ(TOVANICFILTERS_ThresholdBradley(src.bits(), w, dst.bits(), dst.stride, w, h, 0), 0);
  std::vector<long long> prefix(w + 1, 0);
  for (int x = 0; x < w; ++x) prefix[x + 1] = prefix[x] + src.row(0)[x];
  const long long s = w / 16;
  // A step of 97 samples 341 columns per row, and being odd it passes through all eight bit
  // positions of a destination byte.
  for (int y = 0; y < h; ++y)
    for (long long x = 0; x < w; x += 97) {
      // With s = 2062, column 5000 gives x1 = 2938 and x2 = 7062. The left column is excluded from
      // both the sum and the count, which leaves columns 2939 to 7062, or 4,124 pixels.
      const long long x1 = std::max(x - s, 0LL), x2 = x + s >= w ? w - 1 : x + s;
      // s is far larger than the height, so both rows get y1 = 0 and y2 = 1.
      const long long y1 = std::max(y - s, 0LL), y2 = y + s >= h ? h - 1 : y + s;
      const long long rows = y2 - y1;  // 1: the window holds row 0 only
      const long long sum = rows * (prefix[x2 + 1] - prefix[x1 + 1]);
      const long long n = (x2 - x1) * rows;
      const float v = src.row(y)[x];
      // Multiplying by the count avoids a division. The products stay below 249 x 4,124, about a
      // million, which a float holds exactly, so rounding cannot blur the comparison.
      EXPECT_EQ(dst.white(static_cast<int>(x), y), v * static_cast<float>(n) >= static_cast<float>(sum)) << x;
    }
}

TEST(ThresholdWan, EqualsNumpysWindowRule) {
  Raw& grey = GreyPage();
  const auto& ref = Numpy();
  ASSERT_EQ(ref.wan.size(), 4u) << "numpy did not run";
  // These must stay in the order of the script's list. The third k is 1.5 here but 0.2 there,
  // because a k above 1 is replaced by 0.2. A window of 15 reaches 7 pixels each way; 40 reaches
  // 19 left and 20 right, and is clipped at the borders. In the script's rule, deviation 64, k
  // 0.2, mean 200 and value 100 give 0.9 x 300 / 2 = 135, so that pixel is black.
  struct Case { int window; float k; } cases[] = {{15, 0.2f}, {1, 0.5f}, {40, 1.5f}, {7, 0.9f}};
  for (int i = 0; i < 4; ++i) {
    // Starts all white, so black pixels have to be written by the filter, unlike Bradley's, which
    // just adds white ones.
    Raw dst = Destination(grey, 0xFF);
    ASSERT_EQ(TOVANICFILTERS_ThresholdWan(grey.bits(), grey.stride, dst.bits(), dst.stride, grey.width, grey.height,
                                          cases[i].window, cases[i].k), 0);
    EXPECT_EQ(Mismatches(dst, ref.wan[i]), 0) << "window " << cases[i].window;
  }
}

TEST(ThresholdWan, ArgumentsAndFlatRegions) {
  Raw& grey = GreyPage();
  // Returns the whole buffer from a fixed starting pattern, so two argument sets that should act
  // alike can be compared byte for byte, padding included.
  auto run = [&](int window, float k) {
    Raw dst = Destination(grey, 0x33);
    EXPECT_EQ(TOVANICFILTERS_ThresholdWan(grey.bits(), grey.stride, dst.bits(), dst.stride, grey.width, grey.height,
                                          window, k), 0);
    return dst.data;
  };
  // 170 on this page, the shorter side, is the expected cap for the window.
  const int small = std::min(grey.width, grey.height);
  EXPECT_EQ(run(0, 0.3f), run(100, 0.3f)) << "window 0 takes 100";
  EXPECT_EQ(run(-5, 0.3f), run(100, 0.3f));
  EXPECT_EQ(run(5000, 0.3f), run(small, 0.3f)) << "at most the page size";
  EXPECT_EQ(run(21, 1.5f), run(21, 0.2f)) << "k above 1 takes 0.2";
  EXPECT_EQ(run(21, -0.1f), run(21, 0.2f)) << "negative k takes 0.2";
  EXPECT_EQ(run(21, std::nanf("")), run(21, 0.2f));
  // Shows that k does change this page at window 21; without that, the equalities above could hold
  // for a filter that ignored k.
  EXPECT_NE(run(21, 0.5f), run(21, 0.2f));
  // Flat regions have no variance: white above 10, black at 10 and below.
  for (int level : {0, 10, 11, 128, 255}) {
    // 10 and 11 sit on either side of the limit. In a flat area the variance test cannot pass, so
    // the level alone decides.
    Raw flat(30, 20, 8, 30, static_cast<uint8_t>(level));
    Raw dst(30, 20, 1, 4, 0xAA);
    ASSERT_EQ(TOVANICFILTERS_ThresholdWan(flat.bits(), 30, dst.bits(), 4, 30, 20, 9, 0.3f), 0);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) EXPECT_EQ(dst.white(x, y), level > 10);
      // 30 pixels fill three bytes and six bits of the fourth, which leaves its two low bits as
      // padding. The 0xAA fill has one of them set, so the filter must clear it.
      EXPECT_EQ(dst.row(y)[3] & 0x3, 0) << "padding bits of a row start black";
    }
  }
  Raw dst = Destination(grey);
  EXPECT_EQ(TOVANICFILTERS_ThresholdWan(nullptr, grey.stride, dst.bits(), dst.stride, 20, 20, 9, 0.3f), 2);
  EXPECT_EQ(TOVANICFILTERS_ThresholdWan(grey.bits(), grey.stride, dst.bits(), dst.stride, 20, 0, 9, 0.3f), 0);
}

TEST(ThresholdOtsu, LevelOfTheBetweenClassVarianceRule) {
  Raw& grey = GreyPage();
  const auto& ref = Numpy();
  ASSERT_GE(ref.otsu, 0) << "numpy did not run";
  // Dark is ink: black exactly at or below numpy's level. (Where two levels tie for the
  // largest between-class variance numpy and the library both keep the lowest; this page has
  // no tie.)
  Raw dst = Destination(grey);
  // The level belongs to the dark class. With ten pixels of 50 and ten of 200, each split from 50
  // to 199 scores 10 x 10 x 150 squared; the lowest, 50, is kept, so 50 turns black and 200 white.
  ASSERT_EQ(TOVANICFILTERS_ThresholdOtsu(grey.bits(), 8, grey.stride, dst.bits(), dst.stride, grey.width, grey.height, 1), 0);
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) ASSERT_EQ(dst.white(x, y), grey.row(y)[x] > ref.otsu) << x << "," << y;
  // Depths it does not take leave the destination alone.
  for (int bpp : {1, 16, 48}) {
    Raw keep = Destination(grey);
    const Raw before = keep;
    EXPECT_EQ(TOVANICFILTERS_ThresholdOtsu(grey.bits(), bpp, grey.stride, keep.bits(), keep.stride, 20, 20, 1), 2);
    EXPECT_EQ(keep.data, before.data);
  }
  EXPECT_EQ(TOVANICFILTERS_ThresholdOtsu(grey.bits(), 8, grey.stride, nullptr, 4, 20, 20, 1), 2);
}

}  // namespace
