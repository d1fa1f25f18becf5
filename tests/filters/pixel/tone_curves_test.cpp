// Tone curves: the worked table values, the depths each export takes, AdjustCurve's
// one-byte-per-pixel walk at 16, 48 and 64 bpp, and agreement with ImageMagick's -gamma and
// with OpenCV's LUT on tables from the usual formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "filters/TovanicFilters.h"
#include "pixel_test_util.h"

using namespace pixel_test;

namespace {

using Builder = int32_t (*)(unsigned char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, double);

// A one-row image holding the given 8-bit values in every colour sample (alpha 0x5A).
Raw Row8(const std::vector<int>& values, int bpp) {
  // Each row carries three bytes of 0xEE beyond its pixels, so a caller can tell when a filter
  // writes past the last pixel.
  Raw img(static_cast<int>(values.size()), 1, bpp, static_cast<int>(values.size()) * bpp / 8 + 3, 0xEE);
  for (size_t x = 0; x < values.size(); ++x) {
    uint8_t* p = img.px(static_cast<int>(x), 0);
    // Every byte of the pixel gets the value, the fourth at 32 bpp included; the next line then
    // overwrites that one, so alpha differs from the colour samples and a curve applied to it
    // would show.
    for (int c = 0; c < bpp / 8; ++c) p[c] = static_cast<uint8_t>(values[x]);
    if (bpp == 32) p[3] = 0x5A;
  }
  return img;
}

// Runs each builder on one-row images at 8, 24 and 32 bpp and compares with values worked out by
// hand. Colour samples must follow the curve, while alpha and row padding must stay as they were.
TEST(ToneCurves, WorkedValuesAt8BitsOnEveryByteDepth) {
  // Halves round up and results are held to 0..255. Brightness 10 adds 25.5, so 0 gives 26 and 229
  // gives 254.5, hence 255; with -10, 25 gives -0.5 and ends at 0. Contrast scales the distance
  // from 128: at 100, 100 becomes 128 - 56 = 72 and 192 becomes 256, held to 255; at -50, 127
  // gives 127.5, hence 128. Gamma uses the exponent 100 / value: at 200, 64 gives 255 * sqrt(64 /
  // 255) = 127.7, hence 128; at 50, 64 * 64 / 255 = 16.06 gives 16.
  struct Case {
    const char* name;
    Builder build;
    double value;
    std::vector<int> in, out;
  } cases[] = {
      {"brightness 10", TOVANICFILTERS_Brightness, 10, {0, 1, 228, 229, 255}, {26, 27, 254, 255, 255}},
      {"brightness -10", TOVANICFILTERS_Brightness, -10, {0, 25, 26, 255}, {0, 0, 1, 230}},
      {"brightness -100", TOVANICFILTERS_Brightness, -100, {0, 128, 255}, {0, 0, 0}},
      {"brightness 100", TOVANICFILTERS_Brightness, 100, {0, 128, 255}, {255, 255, 255}},
      {"contrast 100", TOVANICFILTERS_Contrast, 100, {0, 64, 100, 128, 191, 192, 255}, {0, 0, 72, 128, 254, 255, 255}},
      {"contrast -50", TOVANICFILTERS_Contrast, -50, {0, 127, 128, 255}, {64, 128, 128, 192}},
      {"contrast -100", TOVANICFILTERS_Contrast, -100, {0, 77, 255}, {128, 128, 128}},
      {"gamma 200", TOVANICFILTERS_Gamma, 200, {0, 1, 64, 128, 255}, {0, 16, 128, 181, 255}},
      {"gamma 50", TOVANICFILTERS_Gamma, 50, {64, 128}, {16, 64}},
  };
  for (const Case& c : cases) {
    // One set of expected values serves all three depths, because the curve works on single 8-bit
    // samples whatever the pixel size.
    for (int bpp : {8, 24, 32}) {
      Raw img = Row8(c.in, bpp);
      ASSERT_EQ(c.build(img.bits(), img.width, 1, bpp, img.stride, 0, 0, img.width, 1, c.value), 0);
      for (size_t x = 0; x < c.in.size(); ++x) {
        const uint8_t* p = img.px(static_cast<int>(x), 0);
        // The limit of three leaves out the alpha byte at 32 bpp and still gives one sample at 8
        // bpp.
        for (int s = 0; s < std::min(bpp / 8, 3); ++s)
          EXPECT_EQ(p[s], c.out[x]) << c.name << " bpp " << bpp << " input " << c.in[x];
        if (bpp == 32) {
          EXPECT_EQ(p[3], 0x5A) << c.name;
        }
      }
      // With a single row, everything from the end of the last pixel to the end of the buffer is
      // padding and must still hold 0xEE.
      for (size_t i = img.width * bpp / 8; i < img.data.size(); ++i) EXPECT_EQ(img.data[i], 0xEE);
    }
  }
}

// The parameters that mean "no change" must give back each sample exactly; a table that rounded or
// scaled slightly off would shift some values by one.
TEST(ToneCurves, IdentityParametersKeepEverySample) {
  // Every 8-bit value, and every 16-bit value in a 48-bit row (red, green, blue words).
  std::vector<int> all(256);
  for (int i = 0; i < 256; ++i) all[i] = i;
  // 65536 values at three words a pixel need 21845.33 pixels, so the width is 21846. That makes
  // 65538 words, and the last two wrap round to the values 0 and 1.
  const int w48 = 65536 / 3 + 1;
  Raw deep(w48, 1, 48, w48 * 6);
  for (int i = 0; i < 3 * w48; ++i) {
    const int v = i % 65536;
    // Samples are stored low byte first.
    deep.data[2 * i] = static_cast<uint8_t>(v), deep.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Gamma is a percentage, so its neutral value is 100 (exponent 1) and not 0.
  const std::pair<Builder, double> identities[] = {
      {TOVANICFILTERS_Brightness, 0}, {TOVANICFILTERS_Contrast, 0}, {TOVANICFILTERS_Gamma, 100}};
  for (const auto& id : identities) {
    Raw img = Row8(all, 24);
    // The copy covers the whole buffer, so the comparison also catches a change in the row
    // padding.
    const auto before = img.data;
    ASSERT_EQ(id.first(img.bits(), 256, 1, 24, img.stride, 0, 0, 256, 1, id.second), 0);
    EXPECT_EQ(img.data, before);
    // The builders work in place; a fresh copy for each keeps a failure in one from spoiling the
    // next comparison.
    Raw d = deep;
    ASSERT_EQ(id.first(d.bits(), w48, 1, 48, d.stride, 0, 0, w48, 1, id.second), 0);
    EXPECT_EQ(d.data, deep.data);
  }
}

// The 16-bit curve is worked out on the full 65535 range and not stretched from the 8-bit table:
// 10 % of 65535 is 6553.5, which rounds up to 6554 for input 0.
TEST(ToneCurves, SixteenBitSamplesAndAlphaWords) {
  // Brightness 10: 0 -> 6554, 1000 -> 7554 at 48 and 64 bpp; the 64-bit alpha word stays.
  for (int bpp : {48, 64}) {
    Raw img(2, 1, bpp, 2 * bpp / 8);
    const int values[2] = {0, 1000};
    for (int x = 0; x < 2; ++x) {
      // Three words at 48 bpp and four at 64. The alpha word gets the same value as the colours,
      // so it would also move by 6554 if the curve reached it.
      for (int c = 0; c < bpp / 16; ++c) {
        img.px(x, 0)[2 * c] = static_cast<uint8_t>(values[x]);
        img.px(x, 0)[2 * c + 1] = static_cast<uint8_t>(values[x] >> 8);
      }
    }
    ASSERT_EQ(TOVANICFILTERS_Brightness(img.bits(), 2, 1, bpp, img.stride, 0, 0, 2, 1, 10), 0);
    for (int x = 0; x < 2; ++x) {
      // Both inputs are whole numbers, so the sum always ends in .5 and rounds up; one added
      // constant therefore fits both.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(Word(img.px(x, 0), c), values[x] + 6554) << bpp;
      if (bpp == 64) {
        EXPECT_EQ(Word(img.px(x, 0), 3), values[x]);
      }
    }
  }
}

// Unsupported depths and gamma values without a usable exponent are not errors: the builders
// return 0 and leave the image alone. A caller cannot tell from the result that nothing was done.
TEST(ToneCurves, DepthsTheBuildersDoNotTakeAndGammaWithoutExponent) {
  tntest::Rng rng(7);
  // Gamma divides by its parameter, so 0, negative values and NaN give no usable curve. They are
  // tried at 24, 48 and 8 bpp, depths that Gamma does accept, so the value alone must stop it.
  struct Case { Builder build; double value; int bpp; const char* why; } cases[] = {
      {TOVANICFILTERS_Brightness, 30, 16, "16 bpp"},
      {TOVANICFILTERS_Contrast, 30, 16, "16 bpp"},
      {TOVANICFILTERS_Gamma, 150, 16, "16 bpp"},
      {TOVANICFILTERS_Brightness, 30, 1, "1 bpp"},
      {TOVANICFILTERS_Gamma, 150, 1, "1 bpp"},
      {TOVANICFILTERS_Gamma, 0, 24, "gamma 0"},
      {TOVANICFILTERS_Gamma, -50, 48, "negative gamma"},
      {TOVANICFILTERS_Gamma, std::numeric_limits<double>::quiet_NaN(), 8, "gamma NaN"},
  };
  for (const Case& c : cases) {
    Raw img = MakeImage(9, 4, c.bpp, 2, true, rng);
    const auto before = img.data;
    // The region starts at (1, 1) and lies inside the 9 x 4 image, so the coordinates give no
    // reason to skip the work.
    EXPECT_EQ(c.build(img.bits(), 9, 4, c.bpp, img.stride, 1, 1, 7, 3, c.value), 0) << c.why;
    EXPECT_EQ(img.data, before) << c.why;
  }
}

// The left edge is scaled to bytes by the pixel size, but the walk then covers only as many bytes
// as the region has pixels. With left 1 and width 3, the changed bytes are 2..4 at 16 bpp, 6..8 at
// 48 and 8..10 at 64. Changing the walk to whole samples would alter this pinned result.
TEST(ToneCurves, AdjustCurveWalksOneBytePerPixelAtSixteenAndDeeper) {
  uint8_t table[256];
  // An inverting table turns 0x10 into 0xEF, and a second pass over the same byte would turn it
  // back, so a byte visited twice shows up as unchanged.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  for (int bpp : {16, 48, 64}) {
    // 40 bytes hold five pixels of 64 bpp exactly; the shallower depths leave a tail that must
    // stay 0x10. The negative stride runs the same check bottom-up.
    for (int stride : {40, -40}) {
      Raw img(5, 3, bpp, stride, 0x10);
      TOVANICFILTERS_AdjustCurve(img.bits(), 5, 3, bpp, stride, 1, 1, 3, 2, table);
      const int left = bpp / 8;  // the region's left byte offset
      for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 40; ++i) {
          const bool changed = y >= 1 && i >= left && i < left + 3;
          EXPECT_EQ(img.row(y)[i], changed ? 0xEF : 0x10) << bpp << " row " << y << " byte " << i;
        }
    }
  }
}

TEST(ToneCurves, AdjustCurveBelowEightBitsChangesNothing) {
  // A walk of `width` bytes from ceil(left / 8) would run past the row: nothing is done.
  uint8_t table[256];
  // No byte maps to itself under this table, so any byte that was touched would differ from 0x33.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i ^ 0xFF);
  // Starts on and off a byte boundary, each with the region reaching the right edge of the
  // 40-pixel, 5-byte row.
  for (int left : {0, 3, 8, 13}) {
    Raw img(40, 2, 1, 5, 0x33);
    TOVANICFILTERS_AdjustCurve(img.bits(), 40, 2, 1, 5, left, 0, 40 - left, 2, table);
    for (uint8_t b : img.data) EXPECT_EQ(b, 0x33) << left;
  }
}

TEST(ToneCurves, AdjustCurveHDRKeepsTheAlphaWord) {
  std::vector<uint16_t> table(65536);
  // The table has an entry for each 16-bit value and, like the 8-bit one above, maps none to
  // itself.
  for (int i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(65535 - i);
  Raw img(2, 1, 64, 16);
  // The four words are 256, 266, 276 and 286, low byte first. The high byte is non-zero so that a
  // lookup by the low byte alone would give a wrong result.
  for (int c = 0; c < 4; ++c) img.data[2 * c] = static_cast<uint8_t>(10 * c), img.data[2 * c + 1] = 0x01;
  TOVANICFILTERS_AdjustCurveHDR(img.bits(), 2, 1, 64, 16, 0, 0, 1, 1, table.data());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Word(img.data.data(), c), 65535 - (256 + 10 * c));
  EXPECT_EQ(Word(img.data.data(), 3), 256 + 30);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(img.data[i], 0);  // second pixel outside the region
}

// ImageMagick's -gamma on ramps (8-bit and 16-bit PGM), against Gamma(100 g) within one.
TEST(ToneCurves, GammaAgreesWithImageMagick) {
  const std::string ramp8 = tntest::TempPath("ramp8.pgm");
  const std::string ramp16 = tntest::TempPath("ramp16.pgm");
  {
    std::string pgm = "P5\n256 1\n255\n";
    for (int i = 0; i < 256; ++i) pgm += static_cast<char>(i);
    tntest::WriteFile(ramp8, pgm);
    std::string deep = "P5\n256 256\n65535\n";
    // PGM stores 16-bit samples high byte first, the reverse of the order in the image buffers
    // here.
    for (int i = 0; i < 65536; ++i) deep += static_cast<char>(i >> 8), deep += static_cast<char>(i & 255);
    tntest::WriteFile(ramp16, deep);
  }
  // Exponents on both sides of 1, so the curve is checked both darkening and brightening.
  for (double g : {0.45, 0.8, 1.5, 2.2}) {
    const std::string out8 = tntest::TempPath("g8.pgm"), out16 = tntest::TempPath("g16.pgm");
    // The explicit depth fixes the sample size of the output file, so it can be compared value for
    // value with the ramp.
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " -limit thread 1 " + ramp8 + " -gamma " +
                          std::to_string(g) + " -depth 8 " + out8),
              0);
    ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " -limit thread 1 " + ramp16 + " -gamma " +
                          std::to_string(g) + " -depth 16 " + out16),
              0);
    tntest::Pnm magick8, magick16;
    ASSERT_TRUE(tntest::ReadPnm(out8, &magick8));
    ASSERT_TRUE(tntest::ReadPnm(out16, &magick16));

    std::vector<int> all(256);
    for (int i = 0; i < 256; ++i) all[i] = i;
    Raw img = Row8(all, 8);
    TOVANICFILTERS_Gamma(img.bits(), 256, 1, 8, img.stride, 0, 0, 256, 1, g * 100);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(img.px(i, 0)[0], magick8.at(i, 0), 1) << g << " " << i;

    // 16-bit: the ramp in the red, green and blue words of a 48-bit image.
    Raw deep(256, 256, 48, 256 * 6);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c) {
          // Column as low byte and row as high byte give the value 256 * y + x, the same one the
          // 16-bit ramp file holds at (x, y).
          deep.px(x, y)[2 * c] = static_cast<uint8_t>(x);
          deep.px(x, y)[2 * c + 1] = static_cast<uint8_t>(y);
        }
    TOVANICFILTERS_Gamma(deep.bits(), 256, 256, 48, deep.stride, 0, 0, 256, 256, g * 100);
    // Only the largest difference is kept, so a bad curve reports one failure instead of up to
    // 196608.
    int worst = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(Word(deep.px(x, y), c) - magick16.at(x, y)));
    EXPECT_LE(worst, 1) << g;
  }
}

// OpenCV's LUT with tables from the textbook formulas on a random colour image, against our
// builders within one (the builders' own rounding and limits differ only at halves).
TEST(ToneCurves, BuildersAgreeWithOpenCvLut) {
  tntest::Rng rng(3);
  // The script reshapes the raw file to 48 x 64 x 3, so the buffer must be exactly 9216 bytes with
  // no row padding.
  Raw img = MakeImage(64, 48, 24, 0, false, rng);
  const std::string in = tntest::TempPath("lut_in.raw");
  tntest::WriteFile(in, img.data);
  // Each formula is Python text in terms of the input i and must match the percentage beside it:
  // contrast -60 is the factor 0.4, gamma 180 the exponent 1 / 1.8.
  struct Case { const char* name; Builder build; double value; const char* formula; } cases[] = {
      {"brightness", TOVANICFILTERS_Brightness, 23.5, "i + 0.235 * 255"},
      {"brightness", TOVANICFILTERS_Brightness, -40, "i - 0.4 * 255"},
      {"contrast", TOVANICFILTERS_Contrast, 35, "(i - 128) * 1.35 + 128"},
      {"contrast", TOVANICFILTERS_Contrast, -60, "(i - 128) * 0.4 + 128"},
      {"gamma", TOVANICFILTERS_Gamma, 180, "255 * (i / 255) ** (1 / 1.8)"},
      {"gamma", TOVANICFILTERS_Gamma, 40, "255 * (i / 255) ** (1 / 0.4)"},
  };
  // One python run computes every case (importing OpenCV takes a while).
  std::string script = "import numpy as np, cv2\ncv2.setNumThreads(1)\n"
                       "i = np.arange(256, dtype=np.float64)\n"
                       "img = np.fromfile('" + in + "', dtype=np.uint8).reshape(48, 64, 3)\n";
  // Clipping comes before the cast to uint8, which would otherwise wrap values outside 0..255.
  // np.rint rounds halves to the even number while the builders round them up, which is one reason
  // for the tolerance of one. Each case writes its own numbered file.
  for (size_t k = 0; k < std::size(cases); ++k)
    script += std::string("t = np.clip(np.rint(") + cases[k].formula +
              "), 0, 255).astype(np.uint8)\ncv2.LUT(img, t).tofile('" +
              tntest::TempPath("lut" + std::to_string(k) + ".raw") + "')\n";
  const std::string py = tntest::TempPath("lut.py");
  tntest::WriteFile(py, script);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + py), 0) << "python3-opencv";
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const auto theirs = tntest::ReadFile(tntest::TempPath("lut" + std::to_string(k) + ".raw"));
    Raw ours = img;
    ASSERT_EQ(c.build(ours.bits(), 64, 48, 24, ours.stride, 0, 0, 64, 48, c.value), 0);
    // Equal sizes must be established before the loop, which indexes both buffers by the same byte
    // number.
    ASSERT_EQ(theirs.size(), ours.data.size());
    for (size_t b = 0; b < theirs.size(); ++b)
      ASSERT_NEAR(ours.data[b], theirs[b], 1) << c.name << " " << c.value << " byte " << b;
  }
}

}  // namespace
