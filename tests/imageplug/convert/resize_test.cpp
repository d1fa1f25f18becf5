/*
 * Checks resizing from the inside out: first the weight table and filter functions, then small
 * images whose results can be worked out by hand, then a generated picture compared with
 * ImageMagick. Further tests fix which depth comes out of each kind of source, how nearest
 * neighbour maps pixels, which arguments are refused and which attached data is carried over. A
 * random sweep at the end combines layouts, sizes and filters. Pixels are reached through Row,
 * which counts from the top, so expected values do not depend on the storage order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/convert/CResizeEngine.h"
#include "imageplug/convert/Resize.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "tests/support/tn_test_support.h"

namespace {

struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// Creates an owned bitmap, stored top row first unless told otherwise. Leaving the three colour
// masks at zero matters for 16-bit bitmaps, where the 565 test passes masks and the 555 test does
// not.
BitmapPtr Make(TOVANIC_IMAGE_TYPE type, int w, int h, int bpp, int topDown = 1, int alpha = 2,
               unsigned r = 0, unsigned g = 0, unsigned b = 0) {
  return BitmapPtr(TOVANIC_CreateBitmap(0, type, alpha, topDown, w, h, bpp, r, g, b, 0));
}

// Row y counted from the top, whatever the storage order.
uint8_t* Row(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineTopDown(b, y); }

uint16_t U16(const uint8_t* p, int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }
// Copies the four bytes instead of casting the pointer, which avoids any trouble with alignment or
// aliasing.
float F32(const uint8_t* p, int i) {
  float f;
  memcpy(&f, p + 4 * i, 4);
  return f;
}

// Nearest neighbour is left out because it keeps the source depth and copies pixels, so the depth
// and averaging checks that loop over this list would not apply to it.
const int kFilters[] = {TOVANIC_FILTER_BOX,        TOVANIC_FILTER_BICUBIC,
                        TOVANIC_FILTER_BILINEAR,   TOVANIC_FILTER_BSPLINE,
                        TOVANIC_FILTER_CATMULLROM, TOVANIC_FILTER_LANCZOS3};

// ---- Weights and the worked example ---------------------------------------------------

TEST(ResizeWeights, HalvingFourPixelsWithTheBox) {
  tovanic::CBoxFilter box;
  // The arguments are the destination size and then the source size. Each destination pixel covers
  // two source pixels: pixel 0 takes sources 0 and 1, pixel 1 takes 2 and 3, each with weight 0.5.
  // The third slot of the window holds a zero, at the end for pixel 0 and at the front for pixel
  // 1.
  tovanic::CWeightsTable table(&box, 2, 4);
  ASSERT_TRUE(table.IsValid());
  EXPECT_EQ(table.WindowSize(), 3u);
  EXPECT_EQ(table.First(0), 0);
  EXPECT_EQ(table.Last(0), 2);  // total exactly 1: the zero weight is not trimmed
  EXPECT_DOUBLE_EQ(table.Weights(0)[0], 0.5);
  EXPECT_DOUBLE_EQ(table.Weights(0)[1], 0.5);
  EXPECT_DOUBLE_EQ(table.Weights(0)[2], 0.0);
  EXPECT_EQ(table.First(1), 1);
  EXPECT_EQ(table.Last(1), 3);
  EXPECT_DOUBLE_EQ(table.Weights(1)[0], 0.0);
  EXPECT_DOUBLE_EQ(table.Weights(1)[1], 0.5);
  EXPECT_DOUBLE_EQ(table.Weights(1)[2], 0.5);
}

TEST(ResizeWeights, NormalisedWeightsSumToOneAndTrailingZerosAreTrimmed) {
  tovanic::CBilinearFilter bilinear;
  // Upscaling 3 -> 7: weights that do not sum to 1 are normalised; zero tails trimmed.
  tovanic::CWeightsTable table(&bilinear, 7, 3);
  ASSERT_TRUE(table.IsValid());
  for (unsigned u = 0; u < 7; ++u) {
    double total = 0;
    // First and Last are both inclusive source positions, while the weights are counted from 0
    // within the window, so Last - First + 1 of them are in use.
    for (int k = 0; k <= table.Last(u) - table.First(u); ++k) total += table.Weights(u)[k];
    EXPECT_NEAR(total, 1.0, 1e-12) << u;
    // With three source pixels the last valid position is 2. A window reaching beyond 0..2 would
    // make the resizer read outside the row.
    EXPECT_LE(table.Last(u), 2);
    EXPECT_GE(table.First(u), 0);
  }
}

TEST(ResizeFilters, WeightFunctions) {
  tovanic::CBicubicFilter bicubic;
  tovanic::CCatmullRomFilter catrom;
  tovanic::CBSplineFilter bspline;
  tovanic::CLanczos3Filter lanczos;
  tovanic::CBoxFilter box;
  tovanic::CBilinearFilter bilinear;
  EXPECT_DOUBLE_EQ(bicubic.Evaluate(0), 8.0 / 9.0);
  EXPECT_NEAR(bicubic.Evaluate(1.0), 1.0 / 18.0, 1e-15);
  // Evaluates the outer piece of the cubic at distance 1.5: 1.7778 - 5 + 4.5 - 1.3125 is about
  // -0.0347. The negative argument also shows that the sign of the distance does not matter.
  EXPECT_NEAR(bicubic.Evaluate(-1.5), 16.0 / 9 - 1.5 * 10 / 3 + 2.25 * 2 - 3.375 * 7 / 18, 1e-15);
  EXPECT_EQ(bicubic.Evaluate(2.0), 0.0);
  EXPECT_DOUBLE_EQ(catrom.Evaluate(0), 1.0);
  EXPECT_DOUBLE_EQ(catrom.Evaluate(1.0), 0.0);
  EXPECT_DOUBLE_EQ(catrom.Evaluate(-0.5), catrom.Evaluate(0.5));
  EXPECT_DOUBLE_EQ(catrom.Evaluate(0.5), 0.5625);
  EXPECT_DOUBLE_EQ(bspline.Evaluate(0), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(bspline.Evaluate(1), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(lanczos.Evaluate(0), 1.0);
  // The sine of a floating-point pi is not exactly zero, hence a tolerance here, whereas the end
  // of the support at 3.0 must give an exact zero.
  EXPECT_NEAR(lanczos.Evaluate(1.0), 0.0, 1e-15);
  EXPECT_EQ(lanczos.Evaluate(3.0), 0.0);
  EXPECT_EQ(box.Evaluate(0.5), 1.0);  // inclusive bound
  EXPECT_EQ(box.Evaluate(0.5000001), 0.0);
  EXPECT_DOUBLE_EQ(bilinear.Evaluate(0.25), 0.75);
  // Ordered comparisons with NaN are false, so a filter that only tested for being outside its
  // support would let NaN through. The result has to be zero for all six filters.
  for (tovanic::CGenericFilter* f :
       std::vector<tovanic::CGenericFilter*>{&bicubic, &catrom, &bspline, &lanczos, &box, &bilinear})
    EXPECT_EQ(f->Evaluate(std::nan("")), 0.0);
}

TEST(Resize, WorkedExampleBothDirections) {
  // Halving with the box averages pairs: (0 + 100) / 2 = 50, and (200 + 255) / 2 = 227.5, which
  // rounds up to 228.
  const uint8_t values[4] = {0, 100, 200, 255};
  BitmapPtr row = Make(TOVANIC_IT_BITMAP, 4, 1, 8);
  memcpy(Row(row.get(), 0), values, 4);
  BitmapPtr half(TOVANIC_Resize(row.get(), 2, 1, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(half);
  EXPECT_EQ(TOVANIC_GetBPP(half.get()), 8);
  EXPECT_EQ(Row(half.get(), 0)[0], 50);
  EXPECT_EQ(Row(half.get(), 0)[1], 228);

  // The same numbers in a single column exercise the vertical direction, in both storage orders.
  // The result must keep the orientation of its source, and row 0 from the top must be 50 in both.
  for (int topDown : {0, 1}) {
    BitmapPtr column = Make(TOVANIC_IT_BITMAP, 1, 4, 8, topDown);
    for (int y = 0; y < 4; ++y) Row(column.get(), y)[0] = values[y];
    BitmapPtr out(TOVANIC_Resize(column.get(), 1, 2, TOVANIC_FILTER_BOX));
    ASSERT_TRUE(out);
    EXPECT_EQ(TOVANIC_IsTopDown(out.get()), topDown != 0);
    EXPECT_EQ(Row(out.get(), 0)[0], 50);
    EXPECT_EQ(Row(out.get(), 1)[0], 228);
  }
}

// ---- Constant images ------------------------------------------------------------------

TEST(Resize, ConstantImagesStayConstant) {
  struct Case {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    int unit;  // bytes per sample
  } cases[] = {{TOVANIC_IT_BITMAP, 24, 1}, {TOVANIC_IT_BITMAP, 32, 1}, {TOVANIC_IT_BITMAP, 8, 1},
               {TOVANIC_IT_UINT16, 16, 2}, {TOVANIC_IT_RGB16, 48, 2},  {TOVANIC_IT_RGBA16, 64, 2},
               {TOVANIC_IT_RGBF, 96, 4},   {TOVANIC_IT_FLOAT, 32, 4}};
  // None of these is 11x9, the size of the source, because an equal size would return a clone
  // without any filtering. Two sizes shrink both directions and two enlarge both.
  const int sizes[][2] = {{5, 3}, {31, 17}, {13, 40}, {7, 7}};
  // Each channel gets a value of its own, so mixed-up channels are noticed: 40, 110, 180, 250 for
  // bytes and 1000 to 61000 for 16-bit samples. The float values, 0.375 to 0.75 in steps of 0.125,
  // are exact in binary.
  auto value = [](int unit, int channel) {
    return unit == 1 ? 40.0 + 70 * channel : unit == 2 ? 1000.0 + 20000 * channel
                                                       : 0.375 + 0.125 * channel;
  };
  auto read = [](const uint8_t* p, int unit, int i) -> double {
    return unit == 1 ? p[i] : unit == 2 ? U16(p, i) : F32(p, i);
  };
  for (const Case& c : cases) {
    // Bits to bytes to samples: a 96-bit pixel has 12 bytes, which at four bytes per sample makes
    // 3 channels.
    const int channels = c.bpp / 8 / c.unit;
    BitmapPtr src = Make(c.type, 11, 9, c.bpp);
    for (int y = 0; y < 9; ++y) {
      uint8_t* r = Row(src.get(), y);
      for (int i = 0; i < 11 * channels; ++i) {
        const double v = value(c.unit, i % channels);
        if (c.unit == 1) {
          r[i] = static_cast<uint8_t>(v);
        } else if (c.unit == 2) {
          r[2 * i] = static_cast<uint8_t>(static_cast<int>(v) & 0xFF);
          r[2 * i + 1] = static_cast<uint8_t>(static_cast<int>(v) >> 8);
        } else {
          const float f = static_cast<float>(v);
          memcpy(r + 4 * i, &f, 4);
        }
      }
    }
    for (int filter : kFilters) {
      for (const auto& size : sizes) {
        BitmapPtr out(TOVANIC_Resize(src.get(), size[0], size[1], filter));
        ASSERT_TRUE(out) << filter;
        ASSERT_EQ(TOVANIC_GetBPP(out.get()), c.bpp);
        // Integer samples must match exactly, with a tolerance of 0, since weights that sum to 1
        // and a rounded result give the constant back. Floats are stored unrounded and may be off
        // by 1e-6.
        for (int y = 0; y < size[1]; ++y)
          for (int i = 0; i < size[0] * channels; ++i)
            ASSERT_NEAR(read(Row(out.get(), y), c.unit, i), value(c.unit, i % channels),
                        c.unit == 4 ? 1e-6 : 0.0)
                << "type " << c.type << " filter " << filter << " " << size[0] << "x" << size[1];
      }
    }
  }
}

// ---- Agreement with ImageMagick on a photograph-like image ----------------------------

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // top row first, R G B
};

// Brings a PNM with one or three channels to the same RGB form. A grey file has its single channel
// repeated three times.
Rgb FromPnm(const tntest::Pnm& p) {
  Rgb out;
  out.w = p.width;
  out.h = p.height;
  out.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] =
            static_cast<uint8_t>(p.at(x, y, p.channels == 3 ? c : 0));
  return out;
}

// The picture is generated once, from a fixed seed, and kept for the whole process. If the script
// or the reading fails, the width stays 0, which the caller must check. The PPM file itself also
// stays in use, as ImageMagick's input.
const Rgb& Photo() {
  static Rgb photo = [] {
    const std::string path = tntest::TempPath("photo.ppm");
    const std::string script =
        "import numpy as np\n"
        "rng = np.random.default_rng(7)\n"
        "h, w = 72, 104\n"
        "y, x = np.mgrid[0:h, 0:w].astype(float)\n"
        "img = np.zeros((h, w, 3))\n"
        "for c in range(3):\n"
        "    for _ in range(6):\n"
        "        fx, fy, ph = rng.uniform(0.02, 0.35), rng.uniform(0.02, 0.35), rng.uniform(0, 6.3)\n"
        "        img[..., c] += rng.uniform(10, 40) * np.sin(fx * x + fy * y + ph)\n"
        "img += 128 + rng.normal(0, 6, img.shape)\n"
        "img[20:40, 30:60] = [250, 20, 10]\n"  // hard edges
        "img = np.clip(img, 0, 255).astype(np.uint8)\n"
        "open('" + path + "', 'wb').write(b'P6 %d %d 255\\n' % (w, h) + img.tobytes())\n";
    const std::string scriptPath = tntest::TempPath("photo.py");
    tntest::WriteFile(scriptPath, script);
    Rgb out;
    if (tntest::Run(std::string(tntest::kPython) + " " + scriptPath) != 0) return out;
    tntest::Pnm pnm;
    if (tntest::ReadPnm(path, &pnm)) out = FromPnm(pnm);
    return out;
  }();
  return photo;
}

// The photo is stored red first and a 24-bit bitmap blue first, so channel c is read from position
// 2 - c.
BitmapPtr ToBitmap24(const Rgb& img, int topDown) {
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, img.w, img.h, 24, topDown);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      for (int c = 0; c < 3; ++c)
        Row(b.get(), y)[x * 3 + c] = img.rgb[(static_cast<size_t>(y) * img.w + x) * 3 + 2 - c];
  return b;
}

TEST(Resize, AgreesWithImageMagickOnAPhotograph) {
  // This call must come before the path below is used, because it writes photo.ppm as a side
  // effect.
  const Rgb& photo = Photo();
  ASSERT_GT(photo.w, 0) << "numpy fixture";
  const std::string in = tntest::TempPath("photo.ppm");
  // Pairs each filter with ImageMagick's name for the same kernel. The bicubic filter corresponds
  // to Mitchell, whose value at distance 0 is the 8/9 checked in the weight test.
  struct Case {
    int filter;
    const char* name;
  } cases[] = {{TOVANIC_FILTER_BOX, "Box"},         {TOVANIC_FILTER_BICUBIC, "Mitchell"},
               {TOVANIC_FILTER_BILINEAR, "Triangle"}, {TOVANIC_FILTER_BSPLINE, "Spline"},
               {TOVANIC_FILTER_CATMULLROM, "Catrom"}, {TOVANIC_FILTER_LANCZOS3, "Lanczos"}};
  // From the 104x72 photo, the first size shrinks both directions, the second enlarges both, and
  // the third enlarges the width while it shrinks the height.
  const int sizes[][2] = {{41, 29}, {200, 150}, {150, 50}};
  BitmapPtr src = ToBitmap24(photo, 0);
  for (const Case& c : cases) {
    for (const auto& size : sizes) {
      const std::string out = tntest::TempPath(std::string("im_") + c.name + ".ppm");
      // The exclamation mark in the size makes ImageMagick ignore the aspect ratio; without it the
      // reference could have other dimensions than asked for.
      const std::string cmd = std::string(tntest::kConvert) + " " + in + " -filter " + c.name +
                              " -resize " + std::to_string(size[0]) + "x" +
                              std::to_string(size[1]) + "! " + out;
      ASSERT_EQ(tntest::Run(cmd), 0) << cmd;
      tntest::Pnm pnm;
      ASSERT_TRUE(tntest::ReadPnm(out, &pnm));
      const Rgb ref = FromPnm(pnm);
      BitmapPtr ours(TOVANIC_Resize(src.get(), size[0], size[1], c.filter));
      ASSERT_TRUE(ours);
      ASSERT_EQ(ref.w, size[0]);
      double sum = 0;
      int worst = 0, far = 0;
      for (int y = 0; y < size[1]; ++y)
        for (int x = 0; x < size[0]; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int a = Row(ours.get(), y)[x * 3 + 2 - ch];
            const int b = ref.rgb[(static_cast<size_t>(y) * ref.w + x) * 3 + ch];
            sum += std::abs(a - b);
            worst = std::max(worst, std::abs(a - b));
            // Counts the samples more than two levels away. At 200x150 there are 90000 samples, so
            // the limit of 0.002 allows fewer than 180 of them, and the box limit of 0.03 fewer
            // than 2700.
            if (std::abs(a - b) > 2) ++far;
          }
      const double mean = sum / (3.0 * size[0] * size[1]);
      const double farShare = far / (3.0 * size[0] * size[1]);
      // The two pass orders and ImageMagick's unrounded intermediate differ by a level or
      // two; only hard edges (and the box's ties on enlargement) may differ more.
      const bool box = c.filter == TOVANIC_FILTER_BOX;
      EXPECT_LT(mean, 0.4) << c.name << " " << size[0] << "x" << size[1];
      EXPECT_LT(farShare, box ? 0.03 : 0.002) << c.name << " " << size[0] << "x" << size[1];
      // When enlarging with the box, a tie may pick the neighbouring pixel, and across a hard edge
      // that is a large step. Only the number of such samples is limited for it, not their size.
      if (!box) {
        EXPECT_LE(worst, 10) << c.name << " " << size[0] << "x" << size[1];
      }
    }
  }
}

// ---- Depth rules ----------------------------------------------------------------------

TEST(Resize, OneBitBecomesGreyAndMinIsWhiteKeepsWhite) {
  for (bool minIsWhite : {false, true}) {
    BitmapPtr src = Make(TOVANIC_IT_BITMAP, 16, 4, 1);
    if (minIsWhite) {
      // Swapping the two entries makes a clear bit show white. The stored samples stay as they
      // are, and the meaning moves into the colour type and the palette of the result.
      src->palette[0] = RGBQUAD{255, 255, 255, 255};
      src->palette[1] = RGBQUAD{0, 0, 0, 255};
    }
    // Each output pixel covers four source columns, so outputs 0 and 1 come from set bits and 2
    // and 3 from clear ones. The checks use the outermost pixels, 0 and 3, which lie furthest from
    // the edge.
    for (int y = 0; y < 4; ++y) Row(src.get(), y)[0] = 0xFF;  // columns 0..7 set, 8..15 clear
    for (int filter : kFilters) {
      BitmapPtr out(TOVANIC_Resize(src.get(), 4, 2, filter));
      ASSERT_TRUE(out);
      EXPECT_EQ(TOVANIC_GetBPP(out.get()), 8);
      EXPECT_EQ(TOVANIC_GetColorType(out.get()),
                minIsWhite ? TOVANIC_CT_MINISWHITE : TOVANIC_CT_MINISBLACK);
      // Set bits give 255 (a little less where a wide filter reaches the edge); what they
      // show depends on the palette.
      EXPECT_GE(Row(out.get(), 0)[0], 250) << filter;
      EXPECT_LE(Row(out.get(), 1)[3], 5) << filter;
      // Looks the sample up in the result's own palette, because a value near 0 means black in one
      // case and white in the other.
      const RGBQUAD shown = out->palette[Row(out.get(), 0)[3]];
      EXPECT_NEAR(shown.rgbRed, minIsWhite ? 255 : 0, 5);  // clear pixel: white or black
    }
  }
}

TEST(Resize, PaletteImages) {
  // Opaque colour palette: 24 bits.
  BitmapPtr colour = Make(TOVANIC_IT_BITMAP, 6, 2, 8);
  // A single coloured entry is enough to leave the grey path, and the result then has 24 bits. All
  // pixels use this entry, so the filter must return its blue, green and red unchanged.
  colour->palette[1] = RGBQUAD{10, 20, 30, 255};
  for (int y = 0; y < 2; ++y) memset(Row(colour.get(), y), 1, 6);
  BitmapPtr out24(TOVANIC_Resize(colour.get(), 3, 1, TOVANIC_FILTER_BILINEAR));
  ASSERT_TRUE(out24);
  EXPECT_EQ(TOVANIC_GetBPP(out24.get()), 24);
  EXPECT_EQ(Row(out24.get(), 0)[0], 10);
  EXPECT_EQ(Row(out24.get(), 0)[1], 20);
  EXPECT_EQ(Row(out24.get(), 0)[2], 30);

  // One entry with alpha below 255: 32 bits, alpha filtered from the palette.
  BitmapPtr transparent = Make(TOVANIC_IT_BITMAP, 4, 1, 8);
  // Both entries have the same colour and differ only in alpha. Each output pixel averages two
  // equal neighbours, so alpha must be exactly 0 and then 255, with no colour shift caused by the
  // transparent half.
  transparent->palette[1] = RGBQUAD{200, 100, 50, 0};
  transparent->palette[2] = RGBQUAD{200, 100, 50, 255};
  const uint8_t px[4] = {1, 1, 2, 2};
  memcpy(Row(transparent.get(), 0), px, 4);
  BitmapPtr out32(TOVANIC_Resize(transparent.get(), 2, 1, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(out32);
  EXPECT_EQ(TOVANIC_GetBPP(out32.get()), 32);
  EXPECT_EQ(TOVANIC_GetAlphaType(out32.get()), TOVANIC_ALPHA_NONE);
  EXPECT_EQ(Row(out32.get(), 0)[3], 0);
  EXPECT_EQ(Row(out32.get(), 0)[7], 255);
  EXPECT_EQ(Row(out32.get(), 0)[4], 200);

  // A grey palette that is not a ramp keeps its grey levels (8 bits through the palette),
  // and one that mixes ascending and descending entries is read through its entries too.
  BitmapPtr grey = Make(TOVANIC_IT_BITMAP, 2, 1, 8);
  // Entries 127 and 128 trade places, so the palette is grey but no longer a ramp. Index 127 shows
  // level 128, and code that took the index for the level would return 127.
  grey->palette[127] = RGBQUAD{128, 128, 128, 255};
  grey->palette[128] = RGBQUAD{127, 127, 127, 255};
  Row(grey.get(), 0)[0] = 127;
  Row(grey.get(), 0)[1] = 10;
  BitmapPtr outGrey(TOVANIC_Resize(grey.get(), 4, 1, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(outGrey);
  EXPECT_EQ(TOVANIC_GetBPP(outGrey.get()), 8);
  // The check goes through the palette of the result, so it fixes the grey that is seen and not
  // the index used to store it.
  const RGBQUAD shown = outGrey->palette[Row(outGrey.get(), 0)[0]];
  EXPECT_EQ(shown.rgbRed, 128);
  EXPECT_EQ(outGrey->palette[Row(outGrey.get(), 0)[3]].rgbRed, 10);
}

TEST(Resize, FourBitImagesGoThroughTheirPalette) {
  BitmapPtr src = Make(TOVANIC_IT_BITMAP, 4, 1, 4);
  src->palette[1] = RGBQUAD{0, 0, 255, 255};
  src->palette[2] = RGBQUAD{0, 255, 0, 255};
  // Two pixels share a byte, so the row reads 1, 1, 2, 2. Each output pixel averages an equal
  // pair, giving pure red with its red byte at 2, and pure green with its green byte at 3 + 1 = 4.
  Row(src.get(), 0)[0] = 0x11;
  Row(src.get(), 0)[1] = 0x22;
  BitmapPtr out(TOVANIC_Resize(src.get(), 2, 1, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(out);
  EXPECT_EQ(TOVANIC_GetBPP(out.get()), 24);
  EXPECT_EQ(Row(out.get(), 0)[2], 255);  // red
  EXPECT_EQ(Row(out.get(), 0)[4], 255);  // green
  // A 4-bit grey ramp (0..15) keeps its real levels.
  BitmapPtr ramp = Make(TOVANIC_IT_BITMAP, 2, 1, 4);
  for (int i = 0; i < 16; ++i)
    ramp->palette[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 255};
  // One byte holds both pixels, each with index 15. The result must show level 15, not 255, so the
  // short ramp is not stretched to the full range.
  Row(ramp.get(), 0)[0] = 0xFF;
  BitmapPtr outRamp(TOVANIC_Resize(ramp.get(), 4, 1, TOVANIC_FILTER_BILINEAR));
  ASSERT_TRUE(outRamp);
  EXPECT_EQ(TOVANIC_GetBPP(outRamp.get()), 8);
  EXPECT_EQ(outRamp->palette[Row(outRamp.get(), 0)[0]].rgbRed, 15);
}

TEST(Resize, Sixteen565BecomesTwentyFour) {
  BitmapPtr src = Make(TOVANIC_IT_BITMAP, 4, 2, 16, 1, 2, 0xF800, 0x07E0, 0x001F);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // Packs red 31, green 32 and blue 1. Green has six bits here, so it is scaled by 63 while
      // the others are scaled by 31. All pixels are equal, which leaves only the widening to eight
      // bits to be tested.
      const uint16_t v = static_cast<uint16_t>((31 << 11) | (32 << 5) | 1);
      Row(src.get(), y)[2 * x] = static_cast<uint8_t>(v);
      Row(src.get(), y)[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
  BitmapPtr out(TOVANIC_Resize(src.get(), 2, 1, TOVANIC_FILTER_BICUBIC));
  ASSERT_TRUE(out);
  EXPECT_EQ(TOVANIC_GetBPP(out.get()), 24);
  EXPECT_EQ(Row(out.get(), 0)[0], 8);    // trunc(1*255/31 + .5)
  EXPECT_EQ(Row(out.get(), 0)[1], 130);  // trunc(32*255/63 + .5) = 130
  EXPECT_EQ(Row(out.get(), 0)[2], 255);
  // 555 fields.
  BitmapPtr src555 = Make(TOVANIC_IT_BITMAP, 2, 1, 16);
  const uint16_t v = static_cast<uint16_t>((16 << 10) | (31 << 5) | 0);
  for (int x = 0; x < 2; ++x) {
    Row(src555.get(), 0)[2 * x] = static_cast<uint8_t>(v);
    Row(src555.get(), 0)[2 * x + 1] = static_cast<uint8_t>(v >> 8);
  }
  BitmapPtr out555(TOVANIC_Resize(src555.get(), 1, 1, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(out555);
  EXPECT_EQ(Row(out555.get(), 0)[1], 255);
  EXPECT_EQ(Row(out555.get(), 0)[2], 132);  // trunc(16*255/31 + .5)
}

TEST(Resize, OvershootClampedExceptForFloats) {
  BitmapPtr src = Make(TOVANIC_IT_BITMAP, 8, 1, 8);
  BitmapPtr srcF = Make(TOVANIC_IT_FLOAT, 8, 1, 32);
  for (int x = 0; x < 8; ++x) {
    // A hard step is where the negative lobes of Lanczos show. The result swings below the dark
    // side and above the bright side before it settles.
    Row(src.get(), 0)[x] = x < 4 ? 0 : 255;
    const float f = x < 4 ? 0.0f : 1.0f;
    memcpy(Row(srcF.get(), 0) + 4 * x, &f, 4);
  }
  BitmapPtr out(TOVANIC_Resize(src.get(), 21, 1, TOVANIC_FILTER_LANCZOS3));
  BitmapPtr outF(TOVANIC_Resize(srcF.get(), 21, 1, TOVANIC_FILTER_LANCZOS3));
  ASSERT_TRUE(out && outF);
  float lo = 0, hi = 0;
  for (int x = 0; x < 21; ++x) {
    lo = std::min(lo, F32(Row(outF.get(), 0), x));
    hi = std::max(hi, F32(Row(outF.get(), 0), x));
  }
  // The float result must keep these swings, by more than 0.01 past either end. This also proves
  // that the integer cases below really had something to clamp.
  EXPECT_LT(lo, -0.01f);
  EXPECT_GT(hi, 1.01f);
  bool saw0 = false, saw255 = false;
  for (int x = 0; x < 21; ++x) {
    saw0 |= Row(out.get(), 0)[x] == 0;
    saw255 |= Row(out.get(), 0)[x] == 255;
  }
  EXPECT_TRUE(saw0 && saw255);
  // 16-bit samples clamp at 65535.
  BitmapPtr src16 = Make(TOVANIC_IT_UINT16, 8, 1, 16);
  // Both bytes set to 0xFF make 65535 in the right half, while the left half relies on a new
  // bitmap being filled with zeros.
  for (int x = 4; x < 8; ++x) Row(src16.get(), 0)[2 * x] = Row(src16.get(), 0)[2 * x + 1] = 0xFF;
  BitmapPtr out16(TOVANIC_Resize(src16.get(), 21, 1, TOVANIC_FILTER_LANCZOS3));
  ASSERT_TRUE(out16);
  EXPECT_EQ(U16(Row(out16.get(), 0), 20), 65535);
  EXPECT_EQ(U16(Row(out16.get(), 0), 0), 0);
}

TEST(Resize, UnhandledTypesGiveZeroBitmaps) {
  BitmapPtr cmyk = Make(TOVANIC_IT_CMYK, 5, 5, 32);
  // Filling the source with a nonzero byte makes sure that zeros in the result do not come from
  // copied or averaged pixels. The result still has the requested size and the source's type.
  memset(TOVANIC_GetBits(cmyk.get()), 0x7F, TOVANIC_GetStride(cmyk.get()) * 5);
  BitmapPtr out(TOVANIC_Resize(cmyk.get(), 3, 2, TOVANIC_FILTER_BICUBIC));
  ASSERT_TRUE(out);
  EXPECT_EQ(TOVANIC_GetImageType(out.get()), TOVANIC_IT_CMYK);
  EXPECT_EQ(TOVANIC_GetWidth(out.get()), 3);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Row(out.get(), y)[i], 0);
  BitmapPtr signed16 = Make(TOVANIC_IT_INT16, 5, 5, 16);
  memset(TOVANIC_GetBits(signed16.get()), 0x7F, TOVANIC_GetStride(signed16.get()) * 5);
  BitmapPtr out16(TOVANIC_Resize(signed16.get(), 7, 9, TOVANIC_FILTER_BOX));
  ASSERT_TRUE(out16);
  // Row 8 is the last one, and byte 13 is the high byte of its seventh and last 16-bit sample.
  EXPECT_EQ(Row(out16.get(), 8)[13], 0);
}

// ---- Nearest neighbour ----------------------------------------------------------------

TEST(Resize, NearestNeighbourMaps) {
  // 1 bit, 2 -> 4 columns: 0, 1, 1, 1 (rounded, capped).
  BitmapPtr bits = Make(TOVANIC_IT_BITMAP, 2, 1, 1);
  // For 1-bit images the source column is x * 2 / 4 rounded: 0, 0.5, 1 and 1.5 become 0, 1, 1 and
  // 2, and the 2 is capped at 1. Only the first output bit is set, so the upper four bits read
  // 0x80.
  Row(bits.get(), 0)[0] = 0x80;  // column 0 set, column 1 clear
  BitmapPtr out1(TOVANIC_Resize(bits.get(), 4, 1, TOVANIC_FILTER_NEAREST));
  ASSERT_TRUE(out1);
  EXPECT_EQ(TOVANIC_GetBPP(out1.get()), 1);
  EXPECT_EQ(Row(out1.get(), 0)[0] & 0xF0, 0x80);

  // 4 bits, 1 2 3 doubled: 1 1 2 2 3 3 (truncated).
  BitmapPtr nib = Make(TOVANIC_IT_BITMAP, 3, 1, 4);
  nib->palette[5] = RGBQUAD{1, 2, 3, 255};
  // The source pixels are 1, 2 and 3; the last half byte is unused. For 4-bit images x * 3 / 6 is
  // truncated, so 0, 0.5, 1, 1.5, 2, 2.5 select columns 0, 0, 1, 1, 2, 2.
  Row(nib.get(), 0)[0] = 0x12;
  Row(nib.get(), 0)[1] = 0x30;
  BitmapPtr out4(TOVANIC_Resize(nib.get(), 6, 1, TOVANIC_FILTER_NEAREST));
  ASSERT_TRUE(out4);
  EXPECT_EQ(Row(out4.get(), 0)[0], 0x11);
  EXPECT_EQ(Row(out4.get(), 0)[1], 0x22);
  EXPECT_EQ(Row(out4.get(), 0)[2], 0x33);
  EXPECT_EQ(out4->palette[5].rgbRed, 3);  // palette copied

  // Whole bytes, 2 -> 4: 0, 0, 1, 1.
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 2, 1, 24);
  const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  memcpy(Row(rgb.get(), 0), px, 6);
  BitmapPtr out24(TOVANIC_Resize(rgb.get(), 4, 1, TOVANIC_FILTER_NEAREST));
  ASSERT_TRUE(out24);
  const uint8_t expect[12] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
  EXPECT_EQ(memcmp(Row(out24.get(), 0), expect, 12), 0);

  // One pixel wide: every destination pixel of a row takes that row's pixel; rows repeat.
  for (int bpp : {1, 4}) {
    BitmapPtr narrow = Make(TOVANIC_IT_BITMAP, 1, 2, bpp);
    Row(narrow.get(), 0)[0] = 0x00;
    Row(narrow.get(), 1)[0] = bpp == 1 ? 0x80 : 0x70;
    BitmapPtr wide(TOVANIC_Resize(narrow.get(), 5, 4, TOVANIC_FILTER_NEAREST));
    ASSERT_TRUE(wide);
    for (int y = 0; y < 4; ++y) {
      const uint8_t* r = Row(wide.get(), y);
      // Two rows become four. The rounded 1-bit map gives rows 0, 1, 1, 1, and the truncated 4-bit
      // map gives 0, 0, 1, 1, so the second source row starts at y = 1 or at y = 2.
      const bool setRow = bpp == 1 ? y >= 1 : y >= 2;  // rounded or truncated row map
      if (bpp == 1)
        EXPECT_EQ(r[0] & 0xF8, setRow ? 0xF8 : 0x00) << y;
      else
        EXPECT_EQ(r[0], setRow ? 0x77 : 0x00) << y;
    }
  }
}

// ---- Arguments and what the result carries -------------------------------------------

TEST(Resize, ArgumentsAndCarriedData) {
  BitmapPtr src = Make(TOVANIC_IT_BITMAP, 6, 4, 24);
  EXPECT_EQ(TOVANIC_Resize(nullptr, 3, 3, 0), nullptr);
  // Accepted filter numbers run from -1 to 5. The values next to both ends are tried as well as
  // one far outside.
  for (int bad : {6, -2, 99}) EXPECT_EQ(TOVANIC_Resize(src.get(), 3, 3, bad), nullptr);
  for (auto size : {std::pair<int, int>{0, 3}, {3, 0}, {-1, 3}, {3, -5}})
    EXPECT_EQ(TOVANIC_Resize(src.get(), size.first, size.second, 1), nullptr);
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 2, 0, 6, 4, 24, 0, 0, 0, 0));
  EXPECT_EQ(TOVANIC_Resize(header.get(), 3, 3, 1), nullptr);
  BitmapPtr empty = Make(TOVANIC_IT_BITMAP, 0, 4, 24);
  EXPECT_EQ(TOVANIC_Resize(empty.get(), 3, 3, 1), nullptr);

  // Same size: a clone, whatever the filter (the ICC profile comes along with a clone).
  const char profile[] = "not really a profile";
  TOVANIC_CreateICCProfile(src.get(), "desc", profile, sizeof profile);
  TOVANIC_SetDotsPerMeterX(src.get(), 1234);
  TOVANIC_SetDotsPerMeterY(src.get(), 4321);
  BitmapPtr thumb = Make(TOVANIC_IT_BITMAP, 2, 2, 8);
  TOVANIC_SetThumbnail(src.get(), thumb.get());
  TovanicMetadata* tag = TOVANIC_CreateTag();
  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
  TOVANIC_SetTagCount(tag, 3);
  // The length counts the three letters without a terminating zero.
  TOVANIC_SetTagLength(tag, 3);
  TOVANIC_SetTagValue(tag, "abc");
  TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, src.get(), "Comment", tag);
  // The tag is deleted before any resizing, so the metadata count of 1 checked later cannot depend
  // on this object.
  TOVANIC_DeleteTag(tag);

  // Filter 99 was refused above, yet it is accepted here. The equal size is recognised before the
  // filter number is looked at, and a clone is returned.
  BitmapPtr same(TOVANIC_Resize(src.get(), 6, 4, 99));
  ASSERT_TRUE(same);
  EXPECT_TRUE(TOVANIC_HasICCProfile(same.get()));

  for (int filter : {-1, 0, 1, 2, 3, 4, 5}) {
    BitmapPtr out(TOVANIC_Resize(src.get(), 9, 2, filter));
    ASSERT_TRUE(out) << filter;
    // A real resize drops the ICC profile, unlike the clone above, but keeps resolution, thumbnail
    // and metadata.
    EXPECT_FALSE(TOVANIC_HasICCProfile(out.get()));
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(out.get()), 1234);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterY(out.get()), 4321);
    ASSERT_NE(TOVANIC_GetThumbnail(out.get()), nullptr);
    // The thumbnail must be a different object from the source's. Both bitmaps are unloaded
    // separately, so a shared pointer would be released twice.
    EXPECT_NE(TOVANIC_GetThumbnail(out.get()), TOVANIC_GetThumbnail(src.get()));
    EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, out.get()), 1u);
  }
}

}  // namespace

namespace {

// Random types, depths, palettes, orientations, sizes and filters: every result has the
// requested size and nothing reads or writes outside a buffer (checked by the sanitizers).
TEST(Resize, RandomSweep) {
  struct Layout {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
  } layouts[] = {{TOVANIC_IT_BITMAP, 1},  {TOVANIC_IT_BITMAP, 4},  {TOVANIC_IT_BITMAP, 8},
                 {TOVANIC_IT_BITMAP, 16}, {TOVANIC_IT_BITMAP, 24}, {TOVANIC_IT_BITMAP, 32},
                 {TOVANIC_IT_UINT16, 16}, {TOVANIC_IT_RGB16, 48},  {TOVANIC_IT_RGBA16, 64},
                 {TOVANIC_IT_FLOAT, 32},  {TOVANIC_IT_RGBF, 96},   {TOVANIC_IT_RGBAF, 128},
                 {TOVANIC_IT_CMYK, 32},   {TOVANIC_IT_INT32, 64},  {TOVANIC_IT_BITMAP, 2}};
  // The fixed seed makes the sweep repeatable, and the iteration number printed on failure
  // identifies the case.
  tntest::Rng rng(2024);
  for (int i = 0; i < 1500; ++i) {
    const Layout& l = layouts[rng.below(sizeof layouts / sizeof layouts[0])];
    // Most widths stay at 24 or less to keep the sweep quick. Every fiftieth round allows up to
    // 300, and every fortieth round widens the destination to as much as 400.
    const int w = 1 + static_cast<int>(rng.below(i % 50 == 0 ? 300 : 24));
    const int h = 1 + static_cast<int>(rng.below(24));
    // Alpha type, orientation and masks are drawn independently, so a 16-bit bitmap may also get a
    // red mask without a green one. Such a case has no expected pixels; it only has to finish with
    // the right size.
    BitmapPtr src(TOVANIC_CreateBitmap(0, l.type, static_cast<int>(rng.below(3)),
                                       static_cast<int>(rng.below(2)), w, h, l.bpp,
                                       rng.below(2) ? 0xF800 : 0, rng.below(2) ? 0x07E0 : 0,
                                       0x001F, 0));
    ASSERT_TRUE(src);
    uint8_t* bits = TOVANIC_GetBits(src.get());
    const size_t size = static_cast<size_t>(TOVANIC_GetStride(src.get())) * h;
    const bool isFloat = l.type == TOVANIC_IT_FLOAT || l.type == TOVANIC_IT_RGBF ||
                         l.type == TOVANIC_IT_RGBAF;
    for (size_t k = 0; k < size; ++k) bits[k] = static_cast<uint8_t>(rng.next() >> 40);
    if (isFloat)
      for (size_t k = 0; k + 4 <= size; k += 4) {
        // Random bytes could form NaN or infinity, so float layouts are overwritten with values
        // from -0.5 to about 1.5, which still includes samples outside the usual 0..1.
        const float f = static_cast<float>(rng.below(1000)) / 500.0f - 0.5f;
        memcpy(bits + k, &f, 4);
      }
    // Only layouts that have a palette enter here, and all 1 << bpp entries are filled, 256 for
    // eight bits.
    if (RGBQUAD* pal = TOVANIC_GetPalette(src.get()))
      for (int k = 0; k < (1 << l.bpp); ++k) {
        const uint8_t g = static_cast<uint8_t>(rng.next() >> 40);
        // One kind in three is grey and the others are coloured. The last kind also gives about a
        // quarter of its entries an alpha of 7, so small palettes can turn out all grey, opaque or
        // partly transparent.
        const int kind = static_cast<int>(rng.below(3));
        pal[k] = kind == 0 ? RGBQUAD{g, g, g, 255}
                           : RGBQUAD{g, uint8_t(g * 3), uint8_t(g ^ 0x5A),
                                     uint8_t(kind == 2 && rng.below(4) == 0 ? 7 : 255)};
      }
    const int dw = 1 + static_cast<int>(rng.below(i % 40 == 0 ? 400 : 40));
    const int dh = 1 + static_cast<int>(rng.below(40));
    // The draw covers -1 to 6, and 6 is not a valid filter. It must give null, except when the
    // size happens to equal the source's, where a clone is returned before the filter is checked.
    const int filter = static_cast<int>(rng.below(8)) - 1;
    BitmapPtr out(TOVANIC_Resize(src.get(), dw, dh, filter));
    if (filter > 5 && !(dw == w && dh == h)) {
      EXPECT_FALSE(out);
      continue;
    }
    ASSERT_TRUE(out) << i;
    EXPECT_EQ(TOVANIC_GetWidth(out.get()), dw);
    EXPECT_EQ(TOVANIC_GetHeight(out.get()), dh);
  }
}

}  // namespace
