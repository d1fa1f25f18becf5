/*
 * Checks the colour conversion calls against other programs: Pillow supplies the expected 8-bit
 * results and tificc the 16-bit ones, from the same pixels and profile bytes. The helpers pass
 * data through temporary files and return an empty vector when a command fails, so callers compare
 * sizes before they look at samples. Small hand-worked cases cover refusals, return codes, strides
 * and palettes. The two test profiles are built once per process. Expected pixels are kept top row
 * first and red first, and the tests reorder them for blue-first layouts.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/convert/ICC.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "tests/imageplug/convert/icc_test_profiles.h"
#include "tests/support/tn_test_support.h"

namespace {

struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

uint8_t* Row(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineTopDown(b, y); }

// The static is built on the first call and lives until the process ends, so tests may keep
// pointers into the bytes while a profile or bitmap call runs.
const std::vector<uint8_t>& WideRgb() {
  static const std::vector<uint8_t> bytes = icctest::WideRgbProfile();
  return bytes;
}
const std::vector<uint8_t>& Cmyk() {
  static const std::vector<uint8_t> bytes = icctest::CmykProfile();
  return bytes;
}

// Pillow's ImageCms (over the same Little CMS) brings raw pixels of `mode` from a profile
// to sRGB, perceptual intent; the RGB result is returned top row first.
std::vector<uint8_t> PillowToSrgb(const std::vector<uint8_t>& profile, const char* mode, int w,
                                  int h, const std::vector<uint8_t>& raw) {
  // The counter gives each call its own profile, input and output files, so a failed run cannot
  // pick up the output of an earlier one. The script has one fixed name and is rewritten with the
  // same text.
  static int serial = 0;
  const std::string tag = std::to_string(++serial);
  const std::string profilePath = tntest::TempPath("p" + tag + ".icc");
  const std::string rawPath = tntest::TempPath("in" + tag + ".raw");
  const std::string outPath = tntest::TempPath("out" + tag + ".raw");
  const std::string script = tntest::TempPath("cms.py");
  tntest::WriteFile(profilePath, profile);
  tntest::WriteFile(rawPath, raw);
  tntest::WriteFile(script,
                    "import sys\n"
                    "from PIL import Image, ImageCms\n"
                    "p, mode, w, h, src, dst = sys.argv[1:]\n"
                    "im = Image.frombytes(mode, (int(w), int(h)), open(src, 'rb').read())\n"
                    "out = ImageCms.profileToProfile(im, ImageCms.getOpenProfile(p),\n"
                    "    ImageCms.createProfile('sRGB'), renderingIntent=0, outputMode='RGB')\n"
                    "open(dst, 'wb').write(out.tobytes())\n");
  // The order of the arguments must match the unpacking of sys.argv in the script. They are joined
  // by plain spaces without quoting, so no path may contain a space.
  const std::string cmd = std::string(tntest::kPython) + " " + script + " " + profilePath + " " +
                          mode + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                          rawPath + " " + outPath;
  if (tntest::Run(cmd) != 0) return {};
  return tntest::ReadFile(outPath);
}

// tificc (Little CMS's TIFF applier, 16-bit transforms for 16-bit files): a 16-bit RGB
// TIFF made by ImageMagick with the profile embedded, brought to sRGB (perceptual) and read
// back as 16-bit samples, red first, top row first.
std::vector<uint16_t> TificcToSrgb16(const std::vector<uint8_t>& profile, int w, int h,
                                     const std::vector<uint16_t>& rgb) {
  const std::string profilePath = tntest::TempPath("tificc.icc");
  const std::string rawPath = tntest::TempPath("tificc_in.raw");
  const std::string tifPath = tntest::TempPath("tificc_in.tif");
  const std::string outTif = tntest::TempPath("tificc_out.tif");
  const std::string outRaw = tntest::TempPath("tificc_out.raw");
  tntest::WriteFile(profilePath, profile);
  // Samples are written low byte first to agree with the "-endian LSB" given to ImageMagick,
  // whatever the byte order of the host: 0x1234 becomes 34 12.
  std::vector<uint8_t> bytes(rgb.size() * 2);
  for (size_t i = 0; i < rgb.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(rgb[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(rgb[i] >> 8);
  }
  tntest::WriteFile(rawPath, bytes);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string im = tntest::kConvert;
  // The three steps wrap the raw samples in a TIFF with the profile, convert it, and unwrap it
  // again. The || chain stops at the first command that fails, and the empty result then fails the
  // size check in the test.
  if (tntest::Run(im + " -size " + size + " -depth 16 -endian LSB rgb:" + rawPath +
                  " -profile " + profilePath + " -compress none " + tifPath) != 0 ||
      tntest::Run("tificc -t 0 " + tifPath + " " + outTif + " >/dev/null 2>&1") != 0 ||
      tntest::Run(im + " " + outTif + " -depth 16 -endian LSB rgb:" + outRaw) != 0)
    return {};
  const std::vector<uint8_t> out = tntest::ReadFile(outRaw);
  std::vector<uint16_t> values(out.size() / 2);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8));
  return values;
}

// The same seed gives the same bytes on every run, so a failing comparison can be repeated. Each
// byte is taken from bits 24 to 31 of one draw.
std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng.next() >> 24);
  return v;
}

// A row of 23 pixels at 24 bits is 69 bytes, not a multiple of four, so any row alignment shows up
// as padding that a wrong stride would run into.
constexpr int kW = 23, kH = 9;

// ---- Profiles and engines -------------------------------------------------------------

TEST(Icc, ProfilesOpenAndClose) {
  const char junk[] = "this is not an ICC profile at all, just some bytes";
  EXPECT_EQ(TOVANIC_OpenICCProfile(junk, sizeof junk), nullptr);
  EXPECT_EQ(TOVANIC_OpenICCProfile(nullptr, 100), nullptr);
  EXPECT_FALSE(TOVANIC_CloseICCProfile(nullptr));
  TovanicICCHandle wide = TOVANIC_OpenICCProfile(WideRgb().data(), WideRgb().size());
  ASSERT_NE(wide, nullptr);
  EXPECT_TRUE(TOVANIC_CloseICCProfile(wide));

  TovanicICCHandle grey = TOVANIC_CreateGrayProfileTHR();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(cmsGetColorSpace(grey), cmsSigGrayData);
  // Gamma 2.2 (given in single precision): mid grey of a linear grey profile comes out near
  // 255 * 0.5^(1/2.2).
  cmsHPROFILE linear = nullptr;
  {
    // The curve can be freed as soon as the profile exists, because Little CMS stores its own copy
    // in the profile's tag.
    cmsToneCurve* one = cmsBuildGamma(nullptr, 1.0);
    linear = cmsCreateGrayProfile(cmsD50_xyY(), one);
    cmsFreeToneCurve(one);
  }
  TovanicICCHandle engine = TOVANIC_CreateGraytoGrayEngine(linear, grey);
  ASSERT_NE(engine, nullptr);
  uint8_t px[4] = {0, 128, 255, 64};
  // Four pixels in one row with a stride of 4 are converted in place; 0 means success. For the
  // second pixel 128/255 is about 0.502, its 1/2.2 power about 0.731, and so about 186 is
  // expected. Black and white must stay exact.
  ASSERT_EQ(TOVANIC_ApplyICCProfile(px, 4, 1, 4, engine, 0), 0);
  EXPECT_EQ(px[0], 0);
  EXPECT_NEAR(px[1], 255 * std::pow(128 / 255.0, 1 / 2.2), 2);
  EXPECT_EQ(px[2], 255);
  TOVANIC_CloseICCEngine(engine);
  cmsCloseProfile(linear);
  EXPECT_TRUE(TOVANIC_CloseICCProfile(grey));

  TovanicICCHandle srgb = TOVANIC_CreatesRGBProfileTHR();
  ASSERT_NE(srgb, nullptr);
  // A missing input profile gives no engine, even though the output profile is valid. Closing a
  // null engine on the next line must simply return.
  EXPECT_EQ(TOVANIC_CreateRGBtoBGREngine(nullptr, srgb), nullptr);
  TOVANIC_CloseICCEngine(nullptr);
  EXPECT_TRUE(TOVANIC_CloseICCProfile(srgb));
}

// ---- Bitmaps to sRGB ------------------------------------------------------------------

TEST(Icc, NotAProfileGivesNullAndLeavesTheBitmap) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, kW, kH, 24, 0, 0, 0, 0));
  // The stride times the height includes any row padding, so the later memcmp also proves that the
  // padding was left alone.
  const std::vector<uint8_t> pixels = RandomBytes(TOVANIC_GetStride(b.get()) * kH, 1);
  memcpy(TOVANIC_GetBits(b.get()), pixels.data(), pixels.size());
  // The array is padded with zeros to 200 bytes, longer than the 128-byte ICC header, and the
  // "acsp" signature stands at offset 0 instead of 36. The refusal therefore has to come from the
  // content and not from a missing header.
  const char junk[200] = "acsp but not really";
  EXPECT_EQ(TOVANIC_ApplyICCProfileRGB(b.get(), junk, sizeof junk), nullptr);
  EXPECT_EQ(TOVANIC_ApplyICCProfileRGB(b.get(), nullptr, 10), nullptr);
  EXPECT_EQ(TOVANIC_ApplyICCProfileRGB(nullptr, WideRgb().data(), WideRgb().size()), nullptr);
  EXPECT_EQ(memcmp(TOVANIC_GetBits(b.get()), pixels.data(), pixels.size()), 0);
  // A CMYK bitmap cannot be brought to RGB here.
  BitmapPtr cmyk(TOVANIC_CreateBitmap(0, TOVANIC_IT_CMYK, 2, 0, 4, 4, 32, 0, 0, 0, 0));
  EXPECT_EQ(TOVANIC_ApplyICCProfileRGB(cmyk.get(), WideRgb().data(), WideRgb().size()), nullptr);
}

TEST(Icc, RgbLayoutsMatchPillowAndKeepAlpha) {
  const std::vector<uint8_t> rgb = RandomBytes(kW * kH * 3, 2);  // top row first, R G B
  const std::vector<uint8_t> expect = PillowToSrgb(WideRgb(), "RGB", kW, kH, rgb);
  ASSERT_EQ(expect.size(), rgb.size()) << "Pillow oracle";
  std::vector<uint16_t> rgb16(rgb.size());
  // Multiplying by 257 repeats the byte in both halves, so 0 to 255 covers 0 to 65535 exactly: 255
  // * 257 = 65535. Dividing by 257 later brings 16-bit results back to 8-bit levels.
  for (size_t i = 0; i < rgb.size(); ++i) rgb16[i] = static_cast<uint16_t>(rgb[i] * 257);
  const std::vector<uint16_t> expect16 = TificcToSrgb16(WideRgb(), kW, kH, rgb16);
  ASSERT_EQ(expect16.size(), rgb.size()) << "tificc oracle";

  struct Case {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    int alphaType;
  } cases[] = {{TOVANIC_IT_BITMAP, 24, 2},
               {TOVANIC_IT_BITMAP, 32, 0},
               {TOVANIC_IT_RGB16, 48, 2},
               {TOVANIC_IT_RGBA16, 64, 0}};
  for (const Case& c : cases) {
    // Both storage orders use the same expected arrays, since Row counts from the top in either
    // case. A conversion that mixed up the row order would fail one of the two passes.
    for (int topDown : {0, 1}) {
      BitmapPtr b(TOVANIC_CreateBitmap(0, c.type, c.alphaType, topDown, kW, kH, c.bpp, 0, 0, 0, 0));
      const bool wide = c.type != TOVANIC_IT_BITMAP;
      const int channels = c.bpp / (wide ? 16 : 8);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int ch = 0; ch < channels; ++ch) {
            // 8-bit layouts are blue first, 16-bit ones red first; alpha varies per pixel.
            const int src = ch == 3 ? (x * 11 + y * 7) & 0xFF
                                    : rgb[(y * kW + x) * 3 + (wide ? ch : 2 - ch)];
            // The offset is counted in samples and then scaled to bytes: in the 48-bit layout,
            // pixel 2, channel 1 is sample 7 and starts at byte 14.
            uint8_t* p = Row(b.get(), y) + (x * channels + ch) * (wide ? 2 : 1);
            if (wide) {
              // The 16-bit alpha is deliberately not a repeated byte. Alpha 11 is stored as 2817,
              // while a detour through eight bits would bring back 11 * 257 = 2827 and fail the
              // exact check below.
              const uint16_t v = static_cast<uint16_t>(ch == 3 ? src * 256 + 1 : src * 257);
              p[0] = static_cast<uint8_t>(v);
              p[1] = static_cast<uint8_t>(v >> 8);
            } else {
              p[0] = static_cast<uint8_t>(src);
            }
          }
      BitmapPtr out(TOVANIC_ApplyICCProfileRGB(b.get(), WideRgb().data(), WideRgb().size()));
      ASSERT_TRUE(out) << c.type << "/" << c.bpp;
      EXPECT_EQ(TOVANIC_GetImageType(out.get()), c.type);
      EXPECT_EQ(TOVANIC_GetBPP(out.get()), c.bpp);
      double worst = 0;
      int changed = 0, compared = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int ch = 0; ch < channels; ++ch) {
            const uint8_t* p = Row(out.get(), y) + (x * channels + ch) * (wide ? 2 : 1);
            const int v = wide ? (p[0] | (p[1] << 8)) : p[0];
            if (ch == 3) {
              const int alpha = (x * 11 + y * 7) & 0xFF;
              ASSERT_EQ(v, wide ? alpha * 256 + 1 : alpha) << "alpha kept";
              continue;
            }
            const int i = (y * kW + x) * 3 + (wide ? ch : 2 - ch);
            // 8-bit layouts against Pillow's 8-bit transform, 16-bit ones against tificc's
            // 16-bit transform (within one 8-bit level).
            const double e = wide ? expect16[i] / 257.0 : expect[i];
            compared += 1;
            // The largest error is kept in 8-bit levels for both depths, so one limit of 1.0
            // serves all four layouts.
            worst = std::max(worst, std::fabs((wide ? v / 257.0 : v) - e));
            // This compares the source with the reference, not with our output. It guards the test
            // itself: with a profile that moved nothing, code that merely copied the pixels would
            // pass.
            changed += rgb[i] != expect[i];
          }
      EXPECT_LE(worst, 1.0) << c.type << "/" << c.bpp;
      EXPECT_GT(compared, kW * kH);
      EXPECT_GT(changed, kW * kH) << "the profile is not sRGB: colours must move";
    }
  }
}

TEST(Icc, PaletteBitmapsComeBackAsTrueColour) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, 8, 2, 8, 0, 0, 0, 0));
  // RGBQUAD lists blue, green, red and then the reserved byte, which serves as alpha here. With
  // 255 in all 256 entries the palette is opaque and the result has 24 bits.
  for (int i = 0; i < 256; ++i) b->palette[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), 40, 255};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) Row(b.get(), y)[x] = static_cast<uint8_t>(x * 30);
  BitmapPtr opaque(TOVANIC_ApplyICCProfileRGB(b.get(), WideRgb().data(), WideRgb().size()));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(TOVANIC_GetBPP(opaque.get()), 24);
  // One entry below 255 is enough to turn the result into 32 bits. Pixel 2 uses entry 60, which
  // was not touched, so its alpha must still be 255.
  b->palette[30].rgbReserved = 0;
  BitmapPtr transparent(TOVANIC_ApplyICCProfileRGB(b.get(), WideRgb().data(), WideRgb().size()));
  ASSERT_TRUE(transparent);
  EXPECT_EQ(TOVANIC_GetBPP(transparent.get()), 32);
  EXPECT_EQ(Row(transparent.get(), 0)[4 * 1 + 3], 0);  // pixel 1 is entry 30
  EXPECT_EQ(Row(transparent.get(), 0)[4 * 2 + 3], 255);
}

// ---- Row transforms over caller buffers -----------------------------------------------

TEST(Icc, CmykEngineMatchesPillowAndSetsOpaque) {
  ASSERT_FALSE(Cmyk().empty());
  const std::vector<uint8_t> cmyk = RandomBytes(kW * kH * 4, 3);
  const std::vector<uint8_t> expect = PillowToSrgb(Cmyk(), "CMYK", kW, kH, cmyk);
  ASSERT_EQ(expect.size(), static_cast<size_t>(kW * kH * 3)) << "Pillow oracle";
  TovanicICCHandle in = TOVANIC_OpenICCProfile(Cmyk().data(), Cmyk().size());
  TovanicICCHandle out = TOVANIC_CreatesRGBProfileTHR();
  TovanicICCHandle engine = TOVANIC_CreateCMYKtoBGRAEngine(in, out);
  ASSERT_NE(engine, nullptr);
  TOVANIC_CloseICCProfile(in);  // an engine does not need its profiles once made
  TOVANIC_CloseICCProfile(out);
  // The stride is 96 bytes for 92 bytes of pixels. The four spare bytes hold 0x5A, and the loop
  // below checks that they survive the conversion.
  const int stride = kW * 4 + 4;
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * kH, 0x5A);
  for (int y = 0; y < kH; ++y) memcpy(&buffer[y * stride], &cmyk[y * kW * 4], kW * 4);
  // CMYK and BGRA both take four bytes per pixel, which is what lets the rows be converted in
  // place. The last argument, 1, goes with the check that the fourth byte is 255 afterwards
  // instead of a leftover ink value.
  ASSERT_EQ(TOVANIC_ApplyICCProfile(buffer.data(), kW, kH, stride, engine, 1), 0);
  int worst = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &buffer[y * stride + 4 * x];
      EXPECT_EQ(p[3], 255);
      // The buffer is blue first and Pillow's result red first, so channel c is compared with
      // channel 2 - c.
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(p[c] - expect[(y * kW + x) * 3 + 2 - c]));
    }
    for (int i = kW * 4; i < stride; ++i) EXPECT_EQ(buffer[y * stride + i], 0x5A) << "padding";
  }
  EXPECT_LE(worst, 1);
  // Rows too short for the engine's pixels are refused.
  EXPECT_EQ(TOVANIC_ApplyICCProfile(buffer.data(), kW, kH, kW * 3, engine, 0), 2);
  EXPECT_EQ(TOVANIC_ApplyICCProfile(nullptr, kW, kH, stride, engine, 0), 2);
  EXPECT_EQ(TOVANIC_ApplyICCProfile(buffer.data(), kW, 0, stride, engine, 0), 0);
  TOVANIC_CloseICCEngine(engine);
}

TEST(Icc, NegativeStrideAndThe32BitForm) {
  TovanicICCHandle srgb = TOVANIC_CreatesRGBProfileTHR();
  TovanicICCHandle engine = TOVANIC_CreateRGBtoBGREngine(srgb, srgb);  // swaps red and blue
  ASSERT_NE(engine, nullptr);
  // One handle served as both input and output, so it is closed only once.
  TOVANIC_CloseICCProfile(srgb);
  const int w = 5, h = 4, stride = 16;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> up = rows;
  // With a negative stride the pointer names the row handled first, here the last one at byte 48.
  // The call then visits bytes 48, 32, 16 and 0; starting at the front of the buffer would step
  // outside it.
  ASSERT_EQ(TOVANIC_ApplyICCProfile(&up[stride * (h - 1)], w, h, -stride, engine, 0), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(up[y * stride + 3 * x], rows[y * stride + 3 * x + 2]) << y;
      EXPECT_EQ(up[y * stride + 3 * x + 2], rows[y * stride + 3 * x]) << y;
    }

  std::vector<uint8_t> quad(static_cast<size_t>(w) * 4 * h);
  for (size_t i = 0; i < quad.size(); ++i) quad[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> done = quad;
  // The rows hold four bytes per pixel although the engine works on three. The fourth byte must
  // come through unchanged while the first and third are swapped.
  ASSERT_EQ(TOVANIC_ApplyICCProfile32(done.data(), w, h, w * 4, engine), 0);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(done[4 * i + 3], quad[4 * i + 3]);
    EXPECT_EQ(done[4 * i], quad[4 * i + 2]);
    EXPECT_EQ(done[4 * i + 2], quad[4 * i]);
  }
  TOVANIC_CloseICCEngine(engine);

  // The 32-bit form needs an engine of 3 bytes per pixel.
  TovanicICCHandle a = TOVANIC_OpenICCProfile(Cmyk().data(), Cmyk().size());
  TovanicICCHandle b = TOVANIC_CreatesRGBProfileTHR();
  TovanicICCHandle cmykEngine = TOVANIC_CreateCMYKtoBGRAEngine(a, b);
  // The CMYK engine reads four bytes per pixel, so the 32-bit form refuses it with 2.
  EXPECT_EQ(TOVANIC_ApplyICCProfile32(done.data(), w, h, w * 4, cmykEngine), 2);
  TOVANIC_CloseICCEngine(cmykEngine);
  TOVANIC_CloseICCProfile(a);
  TOVANIC_CloseICCProfile(b);
}

}  // namespace
