/*
 * Checks the conversions to 16-bit, float and CMYK layouts, and the in-place CMYK-to-RGB and
 * Lab-to-RGB ones, against worked values, the library's own pixel formulas, and references
 * computed by Python with Pillow and numpy. A typical test builds a small bitmap with Make, fills
 * it through Row or Set16, converts it, and reads samples back with U16 or F32. Conversions that
 * return a new bitmap hand it to a BitmapPtr, which unloads it; the in-place ones change the
 * bitmap they are given. Sample order differs by depth and runs through the checks: 8-bit colour
 * is stored blue, green, red, while 16-bit and float colour starts with red. The Python references
 * need a working interpreter, and their output size is checked before use.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/raster/raster_helpers.h"
#include "imageplug/convert/ConversionHighDepth.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "tests/imageplug/convert/icc_test_profiles.h"
#include "tests/support/tn_test_support.h"

namespace {

// Lets BitmapPtr own what the library creates. unique_ptr skips the deleter when it holds null, so
// a refused conversion can be wrapped like any other result and tested afterwards.
struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// Several tests write only a few samples and count on the rest of a new bitmap being zero, such as
// the pure red RGB16 pixel that sets sample 0 alone.
BitmapPtr Make(TOVANIC_IMAGE_TYPE type, int w, int h, int bpp, int alpha = 2, int topDown = 0) {
  return BitmapPtr(TOVANIC_CreateBitmap(0, type, alpha, topDown, w, h, bpp, 0, 0, 0, 0));
}
// Row 0 is the top row for either storage order, so the same loops serve bitmaps made with topDown
// 0 and 1.
uint8_t* Row(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineTopDown(b, y); }
// The index counts 16-bit samples, not bytes, and the low byte comes first. For pixel x of an
// RGB16 row the samples are 3x to 3x + 2.
uint16_t U16(const uint8_t* p, int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }
// Inverse of U16. Only the low 16 bits of v are kept.
void Set16(uint8_t* p, int i, unsigned v) {
  p[2 * i] = static_cast<uint8_t>(v);
  p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}
// Copying the bytes avoids reading a float through a byte pointer cast, which the aliasing rules
// forbid. The index counts floats.
float F32(const uint8_t* p, int i) {
  float f;
  memcpy(&f, p + 4 * i, 4);
  return f;
}

// ---- Worked values --------------------------------------------------------------------

TEST(HighDepth, GreyAndRgbWorkedValues) {
  // 8-bit grey 128: 32896 in UINT16.
  BitmapPtr grey = Make(TOVANIC_IT_BITMAP, 3, 2, 8);
  // Three pixels fill three bytes; the padding up to the end of the row is left alone.
  for (int y = 0; y < 2; ++y) memset(Row(grey.get(), y), 128, 3);
  BitmapPtr u16(TOVANIC_ConvertToUINT16(grey.get()));
  ASSERT_TRUE(u16);
  EXPECT_EQ(TOVANIC_GetImageType(u16.get()), TOVANIC_IT_UINT16);
  // Widening multiplies by 257, so 128 becomes 32896 and 255 would reach exactly 65535. Row 1,
  // sample 2 is the last pixel, which also shows that the row step is right.
  EXPECT_EQ(U16(Row(u16.get(), 1), 2), 32896);

  // The same grey as a 24-bit pixel: (32896 x 3) in RGB16 and 0.50196 in RGBF.
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 3, 2, 24);
  for (int y = 0; y < 2; ++y) memset(Row(rgb.get(), y), 128, 9);
  BitmapPtr r16(TOVANIC_ConvertToRGB16(rgb.get()));
  BitmapPtr rf(TOVANIC_ConvertToRGBF(rgb.get()));
  ASSERT_TRUE(r16 && rf);
  // Samples 6 to 8 are the third pixel, at three samples per pixel. The float value is 128 / 255.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(U16(Row(r16.get(), 0), 6 + c), 32896);
    EXPECT_NEAR(F32(Row(rf.get(), 0), 6 + c), 0.50196, 1e-5);
  }
  {
    BitmapPtr g16(TOVANIC_ConvertToRGB16(grey.get()));
    BitmapPtr gf(TOVANIC_ConvertToRGBF(grey.get()));
    ASSERT_TRUE(g16 && gf);
    EXPECT_EQ(U16(Row(g16.get(), 0), 0), 32896);
    EXPECT_NEAR(F32(Row(gf.get(), 0), 1), 0.50196, 1e-5);
  }

  // RGB16 (65535, 0, 0): UINT16 13932 (trunc of 65535 x 0.2126).
  BitmapPtr red = Make(TOVANIC_IT_RGB16, 1, 1, 48);
  // Sample 0 is red in RGB16. 65535 x 0.2126 is 13932.74, so rounding instead of truncating would
  // give 13933 and fail the check below.
  Set16(Row(red.get(), 0), 0, 65535);
  BitmapPtr redGrey(TOVANIC_ConvertToUINT16(red.get()));
  ASSERT_TRUE(redGrey);
  EXPECT_EQ(U16(Row(redGrey.get(), 0), 0), 13932);
  // The UINT16 to RGB16 and RGBF paths.
  BitmapPtr back(TOVANIC_ConvertToRGB16(redGrey.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(U16(Row(back.get(), 0), 2), 13932);
  BitmapPtr backF(TOVANIC_ConvertToRGBAF(redGrey.get()));
  ASSERT_TRUE(backF);
  // The grey is divided by 65535 and repeated in the colour channels; sample 3 is the added alpha,
  // which must be exactly 1.
  EXPECT_FLOAT_EQ(F32(Row(backF.get(), 0), 1), 13932.0f / 65535.0f);
  EXPECT_EQ(F32(Row(backF.get(), 0), 3), 1.0f);

  // Unsupported types give null; the same type gives a clone.
  BitmapPtr cmyk = Make(TOVANIC_IT_CMYK, 2, 2, 32);
  EXPECT_EQ(TOVANIC_ConvertToUINT16(cmyk.get()), nullptr);
  EXPECT_EQ(TOVANIC_ConvertToRGB16(cmyk.get()), nullptr);
  EXPECT_EQ(TOVANIC_ConvertToRGBF(cmyk.get()), nullptr);
  EXPECT_EQ(TOVANIC_ConvertToRGBA16(cmyk.get(), 0), nullptr);
  EXPECT_EQ(TOVANIC_ConvertToUINT16(nullptr), nullptr);
  // This one has a type that ToRGBF accepts, but is created with 1 as the first argument where
  // Make passes 0. It has no pixels to convert, so the result is null.
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_RGB16, 2, 0, 4, 4, 48, 0, 0, 0, 0));
  EXPECT_EQ(TOVANIC_ConvertToRGBF(header.get()), nullptr);
  // The result must be a bitmap of its own: u16 and same are both unloaded at the end of the test,
  // so returning the source would free it twice.
  BitmapPtr same(TOVANIC_ConvertToUINT16(u16.get()));
  ASSERT_TRUE(same);
  EXPECT_EQ(U16(Row(same.get(), 0), 0), 32896);
}

TEST(HighDepth, ThirtyTwoBitCompositionAndFloatAlpha) {
  // Straight alpha 0 over the white background every new bitmap has: the background x 257.
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 2, 1, 32, TOVANIC_ALPHA_STRAIGHT);
  // Bytes run blue, green, red, alpha: the first pixel is fully transparent, the second is opaque
  // with red 30.
  const uint8_t px[8] = {200, 100, 0, 0, 10, 20, 30, 255};
  memcpy(Row(b.get(), 0), px, 8);
  BitmapPtr withBg(TOVANIC_ConvertToRGB16(b.get()));
  ASSERT_TRUE(withBg);
  // The transparent pixel shows only the background, 255 x 257 = 65535, although its own red is 0.
  // The opaque one keeps its blue, 30 x 257 = 7710, now the last of its three samples.
  EXPECT_EQ(U16(Row(withBg.get(), 0), 0), 65535);
  EXPECT_EQ(U16(Row(withBg.get(), 0), 3), 30 * 257);
  // A null colour removes the background, and the transparent pixel is then composed over black.
  // The earlier result is a separate bitmap and is not affected.
  TOVANIC_SetBackgroundColor(b.get(), nullptr);
  BitmapPtr overBlack(TOVANIC_ConvertToRGB16(b.get()));
  ASSERT_TRUE(overBlack);
  EXPECT_EQ(U16(Row(overBlack.get(), 0), 0), 0);

  // RGBAF: alpha type none gives alpha 1 and unchanged colours; premultiplied colours are
  // divided by alpha.
  BitmapPtr none = Make(TOVANIC_IT_BITMAP, 1, 1, 32, TOVANIC_ALPHA_NONE);
  // The alpha byte is 0 on purpose: with alpha type none it must be ignored, not used as
  // transparency or as a divisor. Red 150 sits at byte 2 and comes out as the first float.
  const uint8_t p0[4] = {50, 100, 150, 0};
  memcpy(Row(none.get(), 0), p0, 4);
  BitmapPtr f0(TOVANIC_ConvertToRGBAF(none.get()));
  ASSERT_TRUE(f0);
  EXPECT_EQ(TOVANIC_GetAlphaType(f0.get()), TOVANIC_ALPHA_STRAIGHT);
  EXPECT_FLOAT_EQ(F32(Row(f0.get(), 0), 0), 150 / 255.0f);
  EXPECT_EQ(F32(Row(f0.get(), 0), 3), 1.0f);
  BitmapPtr pre = Make(TOVANIC_IT_BITMAP, 1, 1, 32, TOVANIC_ALPHA_PREMULTIPLIED);
  const uint8_t p1[4] = {50, 50, 50, 128};
  memcpy(Row(pre.get(), 0), p1, 4);
  BitmapPtr f1(TOVANIC_ConvertToRGBAF(pre.get()));
  ASSERT_TRUE(f1);
  // (50 / 255) / (128 / 255) = 50 / 128 = 0.390625. The alpha itself is only scaled to 128 / 255.
  EXPECT_NEAR(F32(Row(f1.get(), 0), 0), 0.3906, 1e-4);
  EXPECT_FLOAT_EQ(F32(Row(f1.get(), 0), 3), 128 / 255.0f);
}

TEST(HighDepth, Rgba16AlphaForms) {
  // Straight to premultiplied and back, through the factor tables.
  BitmapPtr s = Make(TOVANIC_IT_RGBA16, 3, 1, 64, TOVANIC_ALPHA_STRAIGHT);
  // One pixel each for the three cases of alpha: partial, zero and full.
  const unsigned pixels[3][4] = {{40000, 20000, 65535, 32768}, {1234, 5, 60000, 0},
                                 {100, 200, 300, 65535}};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 4; ++c) Set16(Row(s.get(), 0), 4 * x + c, pixels[x][c]);
  BitmapPtr pre(TOVANIC_ConvertToRGBA16(s.get(), TOVANIC_ALPHA_PREMULTIPLIED));
  ASSERT_TRUE(pre);
  EXPECT_EQ(TOVANIC_GetAlphaType(pre.get()), TOVANIC_ALPHA_PREMULTIPLIED);
  // The factor is about 0.5000076. 40000 x p = 20000.3 rounds to 20000, and 65535 x p gives 32768.
  const float p = 32768.0f / 65535.0f;
  EXPECT_EQ(U16(Row(pre.get(), 0), 0), static_cast<unsigned>(std::floor(double(40000 * p) + 0.5)));
  EXPECT_EQ(U16(Row(pre.get(), 0), 2), static_cast<unsigned>(std::floor(double(65535 * p) + 0.5)));
  EXPECT_EQ(U16(Row(pre.get(), 0), 4), 0);  // alpha 0: colour cleared
  EXPECT_EQ(U16(Row(pre.get(), 0), 8), 100);  // alpha 65535: unchanged
  BitmapPtr straight(TOVANIC_ConvertToRGBA16(pre.get(), TOVANIC_ALPHA_STRAIGHT));
  ASSERT_TRUE(straight);
  // Premultiplying rounds, and dividing by an alpha near one half doubles that error, so the trip
  // is not exact: 20000 x 65535 / 32768 = 39999.4 instead of 40000. The tolerance of 2 covers
  // this.
  EXPECT_NEAR(U16(Row(straight.get(), 0), 0), 40000, 2);
  EXPECT_NEAR(U16(Row(straight.get(), 0), 2), 65535, 2);

  // Premultiplied to none changes nothing but the field.
  BitmapPtr none(TOVANIC_ConvertToRGBA16(pre.get(), TOVANIC_ALPHA_NONE));
  ASSERT_TRUE(none);
  EXPECT_EQ(TOVANIC_GetAlphaType(none.get()), TOVANIC_ALPHA_NONE);
  // 24 bytes are the three pixels at four 16-bit samples each, alpha samples included.
  EXPECT_EQ(memcmp(Row(none.get(), 0), Row(pre.get(), 0), 24), 0);
  // Straight to none: premultiplied colours and opaque alpha.
  BitmapPtr flat(TOVANIC_ConvertToRGBA16(s.get(), TOVANIC_ALPHA_NONE));
  ASSERT_TRUE(flat);
  // Samples 3 and 7 are the alphas of the first two pixels, which were 32768 and 0 in the source.
  // Both must be replaced, while the colours equal those of the premultiplied result.
  EXPECT_EQ(U16(Row(flat.get(), 0), 3), 65535);
  EXPECT_EQ(U16(Row(flat.get(), 0), 7), 65535);
  EXPECT_EQ(U16(Row(flat.get(), 0), 0), U16(Row(pre.get(), 0), 0));
  // None to straight: alpha made opaque.
  BitmapPtr opaque(TOVANIC_ConvertToRGBA16(none.get(), TOVANIC_ALPHA_STRAIGHT));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(U16(Row(opaque.get(), 0), 3), 65535);

  // RGB16 and grey widen with opaque alpha.
  BitmapPtr rgb = Make(TOVANIC_IT_RGB16, 1, 1, 48);
  Set16(Row(rgb.get(), 0), 1, 777);
  BitmapPtr rgba(TOVANIC_ConvertToRGBA16(rgb.get(), TOVANIC_ALPHA_STRAIGHT));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(U16(Row(rgba.get(), 0), 1), 777);
  EXPECT_EQ(U16(Row(rgba.get(), 0), 3), 65535);

  // One row from premultiplied to straight, in place.
  uint16_t line[8] = {1000, 2000, 3000, 4000, 9, 8, 7, 0};
  ConvertLine64PremultTo64StdAlpha(line, line, 2);
  const float x = 65535.0f / 4000.0f;
  EXPECT_EQ(line[0], static_cast<uint16_t>(1000 * x));
  EXPECT_EQ(line[2], static_cast<uint16_t>(3000 * x));
  EXPECT_EQ(line[3], 4000);
  EXPECT_EQ(line[4], 9);

  // RGBA16 to RGBF: straight alpha composed over the record's background (x 256).
  BitmapPtr over = Make(TOVANIC_IT_RGBA16, 2, 1, 64, TOVANIC_ALPHA_STRAIGHT);
  Set16(Row(over.get(), 0), 0, 65535);
  Set16(Row(over.get(), 0), 3, 0);  // transparent: background
  Set16(Row(over.get(), 0), 4, 65535);
  Set16(Row(over.get(), 0), 7, 32768);
  // RGBQUAD lists blue, green, red, then the reserved byte, so the 100 is red.
  const RGBQUAD bg = {0, 0, 100, 255};  // red 100
  TOVANIC_SetBackgroundColor(over.get(), &bg);
  BitmapPtr f(TOVANIC_ConvertToRGBF(over.get()));
  ASSERT_TRUE(f);
  // A fully transparent pixel gives the background as exactly 100 / 255, which is also 100 x 257 /
  // 65535. The blended pixel below scales the same background by 256 instead.
  EXPECT_FLOAT_EQ(F32(Row(f.get(), 0), 0), 100 / 255.0f);
  EXPECT_EQ(F32(Row(f.get(), 0), 1), 0.0f);
  // Worked through: half is 32768 and u is about 0.49999, so u x 25600 is 12799.8. The sum 45567.8
  // rounds to 45568, or 0.69532 after division by 65535. The minimum caps the sum at full scale.
  const double half = std::floor(double(65535.0f * (32768.0f / 65535.0f)) + 0.5);
  const double u = (65535.0f - 32768.0f) / 65535.0f;
  EXPECT_NEAR(F32(Row(f.get(), 0), 3), std::min(65535.0, std::floor(u * 25600 + half + 0.5)) / 65535.0,
              1e-6);
}

// ---- CMYK -----------------------------------------------------------------------------

TEST(HighDepth, CmykFormula) {
  // The expected bytes run C, M, Y, K. Neutral colours go to K alone, and grey 128 gives 126, not
  // the plain complement 127, so K is not simply 255 minus the grey.
  struct Case {
    uint8_t r, g, b;
    uint8_t cmyk[4];
  } cases[] = {{0, 0, 0, {0, 0, 0, 255}},
               {255, 255, 255, {0, 0, 0, 0}},
               {255, 0, 0, {0, 255, 255, 0}},
               {128, 128, 128, {0, 0, 0, 126}}};
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 4, 1, 24);
  for (int i = 0; i < 4; ++i) {
    // The cases list red first, but a 24-bit row stores blue first.
    Row(b.get(), 0)[3 * i] = cases[i].b;
    Row(b.get(), 0)[3 * i + 1] = cases[i].g;
    Row(b.get(), 0)[3 * i + 2] = cases[i].r;
  }
  for (int useIcc : {0, 1}) {  // no embedded profile: the formula either way
    BitmapPtr out(TOVANIC_ConvertToCMYK(b.get(), useIcc));
    ASSERT_TRUE(out);
    EXPECT_EQ(TOVANIC_GetImageType(out.get()), TOVANIC_IT_CMYK);
    EXPECT_EQ(TOVANIC_GetBPP(out.get()), 32);
    EXPECT_FALSE(TOVANIC_HasICCProfile(out.get()));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(memcmp(Row(out.get(), 0) + 4 * i, cases[i].cmyk, 4), 0) << i;
  }

  // 32 bits: alpha bytes carried, whatever the alpha type (none included).
  for (int alpha : {TOVANIC_ALPHA_STRAIGHT, TOVANIC_ALPHA_NONE}) {
    BitmapPtr b32 = Make(TOVANIC_IT_BITMAP, 2, 1, 32, alpha);
    // A red pixel with alpha 77 and a white one with alpha 3, in blue, green, red, alpha order.
    const uint8_t px[8] = {0, 0, 255, 77, 255, 255, 255, 3};
    memcpy(Row(b32.get(), 0), px, 8);
    BitmapPtr out(TOVANIC_ConvertToCMYK(b32.get(), 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(TOVANIC_GetImageType(out.get()), TOVANIC_IT_CMYKA);
    EXPECT_EQ(TOVANIC_GetBPP(out.get()), 40);
    EXPECT_EQ(TOVANIC_GetAlphaType(out.get()), TOVANIC_ALPHA_STRAIGHT);
    // Five bytes a pixel, which makes the 40 bits: C, M, Y, K, then the alpha byte copied over.
    // Red is M and Y at 255.
    const uint8_t expect[10] = {0, 255, 255, 0, 77, 0, 0, 0, 0, 3};
    EXPECT_EQ(memcmp(Row(out.get(), 0), expect, 10), 0);
  }

  // 16 bits: full scale 65535.
  BitmapPtr b16 = Make(TOVANIC_IT_RGBA16, 2, 1, 64, TOVANIC_ALPHA_STRAIGHT);
  // Here the samples start with red: a cyan pixel with alpha 1234, then an opaque black one. Cyan
  // fills C alone and black fills K alone.
  const unsigned s16[8] = {0, 65535, 65535, 1234, 0, 0, 0, 65535};
  for (int i = 0; i < 8; ++i) Set16(Row(b16.get(), 0), i, s16[i]);
  BitmapPtr out16(TOVANIC_ConvertToCMYK(b16.get(), 0));
  ASSERT_TRUE(out16);
  EXPECT_EQ(TOVANIC_GetImageType(out16.get()), TOVANIC_IT_CMYKA16);
  const unsigned e16[10] = {65535, 0, 0, 0, 1234, 0, 0, 0, 65535, 65535};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(U16(Row(out16.get(), 0), i), e16[i]) << i;

  BitmapPtr f = Make(TOVANIC_IT_FLOAT, 2, 1, 32);
  EXPECT_EQ(TOVANIC_ConvertToCMYK(f.get(), 0), nullptr);  // no 24-bit form of a float grey
  EXPECT_EQ(TOVANIC_ConvertToCMYK(nullptr, 0), nullptr);
}

// Pillow's ImageCms between sRGB and a profile, perceptual intent, on raw pixels.
std::vector<uint8_t> Pillow(const std::vector<uint8_t>& profile, bool toProfile, int w, int h,
                            const std::vector<uint8_t>& raw) {
  // Runs Pillow as a separate process and returns its output pixels, packed without row padding.
  // raw is RGB when toProfile is set and CMYK otherwise. The counter gives each call its own data
  // files, so results of one call never stand in for another's; the script has the same text each
  // time and is just rewritten.
  static int serial = 0;
  const std::string tag = std::to_string(++serial);
  const std::string profilePath = tntest::TempPath("hd" + tag + ".icc");
  const std::string in = tntest::TempPath("hd_in" + tag), out = tntest::TempPath("hd_out" + tag);
  const std::string script = tntest::TempPath("hd.py");
  tntest::WriteFile(profilePath, profile);
  tntest::WriteFile(in, raw);
  tntest::WriteFile(script,
                    "import sys\n"
                    "from PIL import Image, ImageCms\n"
                    "p, direction, w, h, src, dst = sys.argv[1:]\n"
                    "prof, srgb = ImageCms.getOpenProfile(p), ImageCms.createProfile('sRGB')\n"
                    "if direction == 'to':\n"
                    "    im = Image.frombytes('RGB', (int(w), int(h)), open(src, 'rb').read())\n"
                    "    out = ImageCms.profileToProfile(im, srgb, prof, renderingIntent=0, outputMode='CMYK')\n"
                    "else:\n"
                    "    im = Image.frombytes('CMYK', (int(w), int(h)), open(src, 'rb').read())\n"
                    "    out = ImageCms.profileToProfile(im, prof, srgb, renderingIntent=0, outputMode='RGB')\n"
                    "open(dst, 'wb').write(out.tobytes())\n");
  // The order must match the sys.argv unpacking in the script. The script compares the direction
  // only with 'to' and takes anything else as from the profile.
  const std::string cmd = std::string(tntest::kPython) + " " + script + " " + profilePath +
                          (toProfile ? " to " : " from ") + std::to_string(w) + " " +
                          std::to_string(h) + " " + in + " " + out;
  // A failed run gives an empty vector, so callers must check the size before indexing.
  if (tntest::Run(cmd) != 0) return {};
  return tntest::ReadFile(out);
}

std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  // The generator is built anew from the seed on each call, so no state passes from one call to
  // the next. Each byte is taken from bits 24 to 31 of a draw.
  tntest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng.next() >> 24);
  return v;
}

TEST(HighDepth, CmykThroughTheEmbeddedProfileMatchesPillow) {
  const std::vector<uint8_t> profile = icctest::CmykProfile();
  ASSERT_FALSE(profile.empty());
  const int w = 10, h = 3;
  const std::vector<uint8_t> rgb = RandomBytes(w * h * 3, 11);
  const std::vector<uint8_t> expect = Pillow(profile, true, w, h, rgb);
  ASSERT_EQ(expect.size(), static_cast<size_t>(w * h * 4)) << "Pillow oracle";
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, w, h, 32, TOVANIC_ALPHA_STRAIGHT);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pillow got packed RGB, so the colours are swapped to blue, green, red here. The alpha
      // differs for every pixel and peaks at 9 x 20 + 2 = 182, so a mixed-up pixel or a lost alpha
      // shows.
      uint8_t* p = Row(b.get(), y) + 4 * x;
      p[0] = rgb[(y * w + x) * 3 + 2];
      p[1] = rgb[(y * w + x) * 3 + 1];
      p[2] = rgb[(y * w + x) * 3];
      p[3] = static_cast<uint8_t>(x * 20 + y);
    }
  // The bitmap holds RGB but carries a CMYK profile. It serves as the destination: the colours are
  // read as sRGB and converted into it, as in the script's 'to' branch.
  TOVANIC_CreateICCProfile(b.get(), "cmyk", profile.data(), static_cast<int>(profile.size()));
  BitmapPtr out(TOVANIC_ConvertToCMYK(b.get(), 1));
  ASSERT_TRUE(out);
  EXPECT_EQ(TOVANIC_GetImageType(out.get()), TOVANIC_IT_CMYKA);
  // The result keeps the profile because its CMYK values belong to it. The plain formula gives a
  // result without one.
  ASSERT_TRUE(TOVANIC_HasICCProfile(out.get()));
  EXPECT_EQ(TOVANIC_GetICCProfileLength(out.get()), profile.size());
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = Row(out.get(), y) + 5 * x;
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(p[c] - expect[(y * w + x) * 4 + c]));
      EXPECT_EQ(p[4], x * 20 + y) << "alpha";
    }
  // Each ink may differ by one level from Pillow, which leaves room for rounding.
  EXPECT_LE(worst, 1);

  // Back to RGB in place through the profile: within one level of Pillow, alpha kept,
  // the layout of a 32-bit bitmap, the profile dropped.
  const std::vector<uint8_t> cmyk = RandomBytes(w * h * 4, 12);
  const std::vector<uint8_t> expectRgb = Pillow(profile, false, w, h, cmyk);
  ASSERT_EQ(expectRgb.size(), static_cast<size_t>(w * h * 3));
  for (int topDown : {0, 1}) {
    // The profile is attached in both runs. With useIcc 0 it must be ignored for the colours,
    // which then follow the formula exactly, but it is dropped all the same.
    for (int useIcc : {1, 0}) {
      BitmapPtr c = Make(TOVANIC_IT_CMYKA, w, h, 40, TOVANIC_ALPHA_STRAIGHT, topDown);
      // 10 pixels x 5 bytes = 50, rounded up to a multiple of 4. After the conversion the row is
      // 10 x 4 = 40 bytes, so later rows move forward in the same buffer and Row must be asked
      // again.
      EXPECT_EQ(TOVANIC_GetStride(c.get()), 52u);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          memcpy(Row(c.get(), y) + 5 * x, &cmyk[(y * w + x) * 4], 4);
          Row(c.get(), y)[5 * x + 4] = static_cast<uint8_t>(255 - x - y);
        }
      TOVANIC_CreateICCProfile(c.get(), "cmyk", profile.data(), static_cast<int>(profile.size()));
      ASSERT_TRUE(TOVANIC_InlineCMYKtoRGB(c.get(), useIcc));
      EXPECT_EQ(TOVANIC_GetImageType(c.get()), TOVANIC_IT_BITMAP);
      EXPECT_EQ(TOVANIC_GetBPP(c.get()), 32);
      EXPECT_EQ(TOVANIC_GetStride(c.get()), 40u);
      EXPECT_EQ(TOVANIC_GetAlphaType(c.get()), TOVANIC_ALPHA_STRAIGHT);
      EXPECT_EQ(TOVANIC_IsTopDown(c.get()), topDown != 0);
      EXPECT_FALSE(TOVANIC_HasICCProfile(c.get()));
      int worstRgb = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = Row(c.get(), y) + 4 * x;
          const uint8_t* k = &cmyk[(y * w + x) * 4];
          EXPECT_EQ(p[3], 255 - x - y);
          if (useIcc) {
            // The bitmap holds blue first and Pillow's output red first, hence the index 2 - ch.
            for (int ch = 0; ch < 3; ++ch)
              worstRgb = std::max(worstRgb, std::abs(p[ch] - expectRgb[(y * w + x) * 3 + 2 - ch]));
          } else {
            unsigned char r, g, bl;
            CMYKToRGB8(k[0], k[1], k[2], k[3], r, g, bl);
            EXPECT_EQ(p[0], bl);
            EXPECT_EQ(p[1], g);
            EXPECT_EQ(p[2], r);
          }
        }
      EXPECT_LE(worstRgb, 1);
    }
  }
}

TEST(HighDepth, InlineCmykLayouts) {
  // The layouts not covered by the profile test. Each loses one sample a pixel: four become three,
  // and five with alpha become four.
  struct Case {
    TOVANIC_IMAGE_TYPE type;
    int bpp, newType, newBpp;
  } cases[] = {{TOVANIC_IT_CMYK, 32, TOVANIC_IT_BITMAP, 24},
               {TOVANIC_IT_CMYK16, 64, TOVANIC_IT_RGB16, 48},
               {TOVANIC_IT_CMYKA16, 80, TOVANIC_IT_RGBA16, 64}};
  const int w = 7, h = 3;
  for (const Case& c : cases) {
    BitmapPtr b = Make(c.type, w, h, c.bpp, TOVANIC_ALPHA_STRAIGHT, 1);
    // The random bytes fill the padding too. This copy is needed because the conversion overwrites
    // its source; the depth serves as the seed, so the layouts get different data.
    const std::vector<uint8_t> data = RandomBytes(TOVANIC_GetStride(b.get()) * h, c.bpp);
    memcpy(TOVANIC_GetBits(b.get()), data.data(), data.size());
    // Must be read before the conversion, which shortens the rows. The saved copy is still laid
    // out with the old stride.
    const uint32_t oldStride = TOVANIC_GetStride(b.get());
    ASSERT_TRUE(TOVANIC_InlineCMYKtoRGB(b.get(), 0));
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), c.newType);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.newBpp);
    // Bits are rounded up to bytes, then to a multiple of 4. Seven pixels at 24 bits take 21
    // bytes, so the stride is 24; at 48 bits, 42 bytes give 44.
    EXPECT_EQ(TOVANIC_GetStride(b.get()), ((w * c.newBpp + 7) / 8 + 3) / 4 * 4);
    const bool wide = c.type != TOVANIC_IT_CMYK;
    const int oldSamples = c.type == TOVANIC_IT_CMYKA16 ? 5 : 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* old = data.data() + oldStride * y;
        const uint8_t* now = TOVANIC_GetBits(b.get()) + TOVANIC_GetStride(b.get()) * y;
        if (!wide) {
          unsigned char r, g, bl;
          CMYKToRGB8(old[4 * x], old[4 * x + 1], old[4 * x + 2], old[4 * x + 3], r, g, bl);
          EXPECT_EQ(now[3 * x], bl);
          EXPECT_EQ(now[3 * x + 2], r);
        } else {
          // n and m are the first samples of pixel x before and after. With alpha, pixel 2 starts
          // at sample 10 in the old row and at 8 in the new one, and its alpha moves from the
          // fifth place to the fourth.
          const int n = oldSamples * x;
          unsigned short r, g, bl;
          CMYKToRGB16(U16(old, n), U16(old, n + 1), U16(old, n + 2), U16(old, n + 3), r, g, bl);
          const int m = (oldSamples == 5 ? 4 : 3) * x;
          EXPECT_EQ(U16(now, m), r);
          EXPECT_EQ(U16(now, m + 2), bl);
          if (oldSamples == 5) {
            EXPECT_EQ(U16(now, m + 3), U16(old, n + 4));
          }
        }
      }
  }
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 2, 2, 24);
  // A bitmap that is not CMYK is refused and left as it was.
  EXPECT_FALSE(TOVANIC_InlineCMYKtoRGB(rgb.get(), 0));
  EXPECT_EQ(TOVANIC_GetBPP(rgb.get()), 24);
  EXPECT_FALSE(TOVANIC_InlineCMYKtoRGB(nullptr, 0));
  // Empty bitmaps have nothing to convert.
  BitmapPtr empty = Make(TOVANIC_IT_CMYK, 0, 3, 32);
  EXPECT_TRUE(TOVANIC_InlineCMYKtoRGB(empty.get(), 0));
}

// ---- Lab ------------------------------------------------------------------------------

TEST(HighDepth, LabAgreesWithADoublePrecisionReference) {
  // numpy computes the same D65 conversion in double precision.
  const int n = 64;
  std::vector<uint8_t> lab8 = RandomBytes(n * 3, 21);
  lab8[0] = 255, lab8[1] = 128, lab8[2] = 128;  // L 100, a and b +0.502: not quite white
  lab8[3] = 0, lab8[4] = 0, lab8[5] = 255;      // far out of gamut: clamped channels
  std::vector<uint16_t> lab16(n * 3);
  // 257 is the 8-bit to 16-bit step, and the added 0 to 6 gives samples that no 8-bit value maps
  // to. A sum over 65535 wraps in the cast, but the reference is built from the stored value, so
  // both sides still see the same input.
  for (int i = 0; i < n * 3; ++i) lab16[i] = static_cast<uint16_t>(lab8[i] * 257 + (i % 7));
  std::string values;
  for (int i = 0; i < n * 3; ++i) values += std::to_string(lab8[i]) + ",";
  std::string values16;
  for (int i = 0; i < n * 3; ++i) values16 += std::to_string(lab16[i]) + ",";
  const std::string script = tntest::TempPath("lab.py");
  // L is scaled to 0 to 100. a and b are stretched by 256 / 255 (or 256 / 65535) before 128 is
  // taken off, so byte 128 means 128.502 - 128 = 0.502 and byte 255 means 128. The result is
  // truncated first and then clipped to full scale.
  tntest::WriteFile(script,
                    "import numpy as np\n"
                    "def conv(lab, full, sl, sab):\n"
                    "    L = lab[:,0]*sl; a = lab[:,1]*sab-128; b = lab[:,2]*sab-128\n"
                    "    fy = (L+16)/116; fx = a/500+fy; fz = fy-b/200\n"
                    "    t = lambda f: np.where(f**3 > 0.008856, f**3, (f-16/116)/7.787)\n"
                    "    X, Y, Z = t(fx)*0.95047, t(fy), t(fz)*1.08883\n"
                    "    M = np.array([[3.2406,-1.5372,-0.4986],[-0.9689,1.8758,0.0415],[0.0557,-0.2040,1.0570]])\n"
                    "    rgb = np.stack([X,Y,Z],1) @ M.T\n"
                    "    c = np.where(rgb > 0.0031308, 1.055*np.abs(rgb)**(1/2.4)-0.055, 12.92*rgb)\n"
                    "    return np.clip(np.trunc(c*full), 0, full).astype(int)\n"
                    "v8 = np.array([" + values + "], float).reshape(-1,3)\n"
                    "v16 = np.array([" + values16 + "], float).reshape(-1,3)\n"
                    "print(' '.join(map(str, conv(v8, 255, 100/255, 256/255).ravel())))\n"
                    "print(' '.join(map(str, conv(v16, 65535, 100/65535, 256/65535).ravel())))\n");
  int status = -1;
  const std::string text = tntest::RunOutput(std::string(tntest::kPython) + " " + script, &status);
  ASSERT_EQ(status, 0);
  std::vector<long> ref;
  {
    const char* p = text.c_str();
    char* end = nullptr;
    // strtol leaves end equal to its start when no number follows, which ends the loop after the
    // last value.
    for (long v = strtol(p, &end, 10); end != p; v = strtol(p, &end, 10)) {
      ref.push_back(v);
      p = end;
    }
  }
  // 64 pixels x 3 channels for each of the two depths, the 8-bit block first. Reading the 16-bit
  // block below therefore starts at n * 3.
  ASSERT_EQ(ref.size(), static_cast<size_t>(n * 6));

  BitmapPtr b8 = Make(TOVANIC_IT_BITMAP, n, 1, 32);
  BitmapPtr b16 = Make(TOVANIC_IT_RGB16, n, 1, 48);
  for (int x = 0; x < n; ++x) {
    for (int c = 0; c < 3; ++c) {
      // Lab input is stored in the order L, a, b at both depths, without the blue-first swap. Only
      // the RGB that replaces it follows the usual order.
      Row(b8.get(), 0)[4 * x + c] = lab8[3 * x + c];
      Set16(Row(b16.get(), 0), 3 * x + c, lab16[3 * x + c]);
    }
    Row(b8.get(), 0)[4 * x + 3] = 0x42;
  }
  ASSERT_TRUE(ConvertLABtoRGB(b8.get()));
  ASSERT_TRUE(ConvertLABtoRGB(b16.get()));
  for (int x = 0; x < n; ++x) {
    for (int c = 0; c < 3; ++c) {
      // The 8-bit result is blue first, hence 2 - c, and the 16-bit one is red first. The
      // tolerances are needed because the reference truncates: a tiny difference near a whole
      // number moves the result by a level.
      EXPECT_NEAR(Row(b8.get(), 0)[4 * x + 2 - c], ref[3 * x + c], 1) << x;
      EXPECT_NEAR(U16(Row(b16.get(), 0), 3 * x + c), ref[n * 3 + 3 * x + c], 2) << x;
    }
    EXPECT_EQ(Row(b8.get(), 0)[4 * x + 3], 0x42);  // fourth sample untouched
  }
  const uint8_t* white = Row(b8.get(), 0);
  EXPECT_FALSE(white[0] == 255 && white[1] == 255 && white[2] == 255);  // slightly tinted

  BitmapPtr grey = Make(TOVANIC_IT_BITMAP, 4, 4, 8);
  EXPECT_FALSE(ConvertLABtoRGB(grey.get()));
  EXPECT_FALSE(ConvertLABtoRGB(nullptr));
  BitmapPtr empty = Make(TOVANIC_IT_BITMAP, 0, 4, 24);
  EXPECT_TRUE(ConvertLABtoRGB(empty.get()));  // nothing to convert, no division by zero
}

// ---- What results carry ---------------------------------------------------------------

TEST(HighDepth, ResultsCarryMetadataButNoProfile) {
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 3, 2, 24);
  TOVANIC_SetDotsPerMeterX(b.get(), 777);
  const char fake[] = "profile bytes";
  TOVANIC_CreateICCProfile(b.get(), nullptr, fake, sizeof fake);
  BitmapPtr thumb = Make(TOVANIC_IT_BITMAP, 1, 1, 24);
  TOVANIC_SetThumbnail(b.get(), thumb.get());
  // The tag is deleted before the first conversion, so the comment found on the results cannot
  // depend on this object still existing.
  TovanicMetadata* tag = TOVANIC_CreateTag();
  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
  TOVANIC_SetTagCount(tag, 2);
  TOVANIC_SetTagLength(tag, 2);
  TOVANIC_SetTagValue(tag, "hi");
  TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Comment", tag);
  TOVANIC_DeleteTag(tag);
  // The vector owns the results. A refused conversion is stored as null and stopped by the ASSERT
  // in the loop, before any getter is called on it.
  std::vector<BitmapPtr> results;
  results.emplace_back(TOVANIC_ConvertToRGB16(b.get()));
  results.emplace_back(TOVANIC_ConvertToRGBF(b.get()));
  results.emplace_back(TOVANIC_ConvertToRGBAF(b.get()));
  results.emplace_back(TOVANIC_ConvertToCMYK(b.get(), 1));  // unreadable profile: formula
  for (const BitmapPtr& r : results) {
    ASSERT_TRUE(r);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(r.get()), 777);
    EXPECT_NE(TOVANIC_GetThumbnail(r.get()), nullptr);
    EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, r.get()), 1u);
    EXPECT_FALSE(TOVANIC_HasICCProfile(r.get()));
  }
}

}  // namespace

namespace {

// Random types, depths, alpha types, orientations and sizes through every conversion: results
// are null or well-formed, and nothing reads or writes outside a buffer.
TEST(HighDepth, RandomSweep) {
  // Every pair can be created except CMYK at 24 bits, which is there to check that creation fails.
  struct Layout {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
  } layouts[] = {{TOVANIC_IT_BITMAP, 1},  {TOVANIC_IT_BITMAP, 8},   {TOVANIC_IT_BITMAP, 24},
                 {TOVANIC_IT_BITMAP, 32}, {TOVANIC_IT_UINT16, 16},  {TOVANIC_IT_RGB16, 48},
                 {TOVANIC_IT_RGBA16, 64}, {TOVANIC_IT_RGBF, 96},    {TOVANIC_IT_RGBAF, 128},
                 {TOVANIC_IT_CMYK, 32},   {TOVANIC_IT_CMYKA, 40},   {TOVANIC_IT_CMYK16, 64},
                 {TOVANIC_IT_CMYKA16, 80}, {TOVANIC_IT_CMYK, 24},   {TOVANIC_IT_FLOAT, 32}};
  tntest::Rng rng(77);
  const std::vector<uint8_t> profile = icctest::CmykProfile();
  for (int i = 0; i < 400; ++i) {
    const Layout& l = layouts[rng.below(sizeof layouts / sizeof layouts[0])];
    // Widths run from 0 to 12 and heights from 0 to 8, so empty bitmaps turn up among the inputs.
    const int w = static_cast<int>(rng.below(13)), h = static_cast<int>(rng.below(9));
    BitmapPtr b(TOVANIC_CreateBitmap(0, l.type, static_cast<int>(rng.below(3)),
                                     static_cast<int>(rng.below(2)), w, h, l.bpp, 0, 0, 0, 0));
    if (l.type == TOVANIC_IT_CMYK && l.bpp == 24) {
      EXPECT_FALSE(b) << "CMYK is made at 32 bits only";
      continue;
    }
    ASSERT_TRUE(b);
    uint8_t* bits = TOVANIC_GetBits(b.get());
    // The whole buffer is filled, padding included, since a conversion must not depend on the
    // padding. An empty bitmap skips the loop.
    for (size_t k = 0; k < static_cast<size_t>(TOVANIC_GetStride(b.get())) * h; ++k)
      bits[k] = static_cast<uint8_t>(rng.next() >> 40);
    if (rng.below(6) == 0)
      TOVANIC_CreateICCProfile(b.get(), nullptr, profile.data(), static_cast<int>(profile.size()));
    const int useIcc = static_cast<int>(rng.below(2));
    // These are plain pointers, so each must be unloaded here, nulls included. EXPECT is used
    // because an ASSERT would leave the test and leak the results not yet reached.
    for (TovanicBitmap* r :
         {TOVANIC_ConvertToUINT16(b.get()), TOVANIC_ConvertToRGB16(b.get()),
          TOVANIC_ConvertToRGBA16(b.get(), static_cast<int>(rng.below(3))),
          TOVANIC_ConvertToRGBF(b.get()), TOVANIC_ConvertToRGBAF(b.get()),
          TOVANIC_ConvertToCMYK(b.get(), useIcc)}) {
      if (r != nullptr) {
        EXPECT_EQ(TOVANIC_GetWidth(r), w);
        EXPECT_EQ(TOVANIC_GetHeight(r), h);
      }
      TOVANIC_Unload(r);
    }
    // Runs after the other conversions because it changes b in place. Its answer depends on the
    // type and is not checked; the type stays as it was, so the CMYK check below still holds.
    ConvertLABtoRGB(b.get());
    // Relies on the CMYK types coming after all the other types of this list in the enumeration.
    // Empty CMYK bitmaps count as converted too.
    const bool cmyk = l.type >= TOVANIC_IT_CMYK && l.bpp != 24;
    EXPECT_EQ(TOVANIC_InlineCMYKtoRGB(b.get(), useIcc), cmyk) << i;
  }
}

}  // namespace

namespace {

// Palette and other standard inputs go through the standard conversions first.
TEST(HighDepth, StandardInputsGoThroughTheStandardConversions) {
  BitmapPtr pal = Make(TOVANIC_IT_BITMAP, 4, 1, 8);
  // The entries run blue, green, red, alpha. Entry 0 keeps its initial value, which has to be
  // black for the check on the third pixel.
  pal->palette[1] = RGBQUAD{0, 0, 255, 255};    // red
  pal->palette[2] = RGBQUAD{255, 255, 255, 0};  // transparent white
  const uint8_t px[4] = {1, 2, 0, 1};
  memcpy(Row(pal.get(), 0), px, 4);

  // Grey of red: the 8-bit grey rule, widened.
  BitmapPtr grey(TOVANIC_ConvertToUINT16(pal.get()));
  ASSERT_TRUE(grey);
  // 54 x 255 + 127 = 13897, divided by 255 gives 54, and 54 x 257 = 13878. The RGB16 path gives
  // 13932 for the same red, because it weighs the wide samples directly and is not limited to
  // 8-bit steps.
  EXPECT_EQ(U16(Row(grey.get(), 0), 0), (54 * 255 + 127) / 255 * 257);
  EXPECT_EQ(U16(Row(grey.get(), 0), 2), 0);

  // A transparent entry: CMYK with alpha; alpha kept.
  BitmapPtr cmyka(TOVANIC_ConvertToCMYK(pal.get(), 0));
  ASSERT_TRUE(cmyka);
  EXPECT_EQ(TOVANIC_GetImageType(cmyka.get()), TOVANIC_IT_CMYKA);
  // Red with alpha 255, then white with the alpha 0 of its palette entry. A transparent entry
  // decides the type of the whole result, not just of its pixels.
  const uint8_t expect[10] = {0, 255, 255, 0, 255, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(Row(cmyka.get(), 0), expect, 10), 0);
  // Opaque palette: plain CMYK.
  pal->palette[2].rgbReserved = 255;
  BitmapPtr cmyk(TOVANIC_ConvertToCMYK(pal.get(), 0));
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(TOVANIC_GetImageType(cmyk.get()), TOVANIC_IT_CMYK);
  // Byte 12 starts the fourth pixel, which is red again: neither C nor K is used.
  EXPECT_EQ(Row(cmyk.get(), 0)[12], 0);
  EXPECT_EQ(Row(cmyk.get(), 0)[15], 0);

  // 24 bits to RGBA16 through 32 bits: opaque.
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 2, 1, 24);
  // Byte 2 is the red of the first pixel, and red comes first in the result: 10 x 257 = 2570.
  Row(rgb.get(), 0)[2] = 10;
  BitmapPtr rgba(TOVANIC_ConvertToRGBA16(rgb.get(), TOVANIC_ALPHA_STRAIGHT));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(U16(Row(rgba.get(), 0), 0), 10 * 257);
  EXPECT_EQ(U16(Row(rgba.get(), 0), 3), 65535);
  // A 1-bit page to float RGB: black and white.
  BitmapPtr page = Make(TOVANIC_IT_BITMAP, 9, 2, 1);
  // The highest bit is the leftmost pixel, so only pixel 0 is white. Float 0 belongs to it and
  // float 3 to its black neighbour.
  Row(page.get(), 0)[0] = 0x80;
  BitmapPtr f(TOVANIC_ConvertToRGBF(page.get()));
  ASSERT_TRUE(f);
  EXPECT_EQ(F32(Row(f.get(), 0), 0), 1.0f);
  EXPECT_EQ(F32(Row(f.get(), 0), 3), 0.0f);
}

}  // namespace
