// Rotation: quarter turns against ImageMagick, shear-stage sizes and values, depth rules,
// fill, orientation and the refusals (NaN/infinite angles, zero sizes, 16-bit shears).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imageplug/convert/Rotation.h"
#include "imageplug/core/Bitmap.h"
#include "support/tn_test_support.h"

namespace {

// Lets a unique_ptr give bitmaps back through the library, so a failed ASSERT that leaves a test
// early still releases them. unique_ptr skips the deleter for null, so a refused rotation can be
// held in one too.
struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

int W(TovanicBitmap* b) { return TOVANIC_GetWidth(b); }
int H(TovanicBitmap* b) { return TOVANIC_GetHeight(b); }
// Row y counted from the top of the picture.
uint8_t* Top(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineDownTop(b, H(b) - 1 - y); }
// Bytes that hold pixels, rounded up to a whole byte: 45 pixels of 1 bit give (45 + 7) / 8 = 6, 33
// pixels of 4 bits give 17. Any padding after them is not counted.
int RowBytes(TovanicBitmap* b) { return (W(b) * TOVANIC_GetBPP(b) + 7) / 8; }

// Rows are filled in picture order, not storage order, so topDown changes only where a row lies in
// memory. Spare bits in the last byte of 1-bit and 4-bit rows get random values too, which is why
// comparisons must skip them.
BitmapPtr Random(TOVANIC_IMAGE_TYPE type, int bpp, int w, int h, bool topDown, uint64_t seed) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, type, TOVANIC_ALPHA_STRAIGHT, topDown, w, h, bpp, 0, 0, 0, 0));
  tntest::Rng rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = Top(b.get(), y);
    for (int i = 0; i < RowBytes(b.get()); ++i) row[i] = static_cast<uint8_t>(rng.next() >> 24);
  }
  return b;
}

// Same picture, other storage orientation.
BitmapPtr Reoriented(TovanicBitmap* src) {
  // The colour masks are passed as 0, so a 16-bit source with its own masks would lose them here.
  // Rows are then copied by their place in the picture, which makes the result equal under
  // SamePicture although the storage order is reversed.
  BitmapPtr b(TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(src->image_type),
                                   src->alpha_type, !src->top_down, W(src), H(src),
                                   TOVANIC_GetBPP(src), 0, 0, 0, 0));
  for (int y = 0; y < H(src); ++y) std::memcpy(Top(b.get(), y), Top(src, y), RowBytes(src));
  if (src->palette) std::memcpy(b->palette, src->palette, TOVANIC_GetColorsUsed(src) * 4);
  return b;
}

// Compares size, depth and pixel values only; palette, image type, masks and storage order are
// ignored. Depths below 8 go pixel by pixel because the spare bits at a row's end may differ
// between equal pictures.
bool SamePicture(TovanicBitmap* a, TovanicBitmap* b) {
  if (W(a) != W(b) || H(a) != H(b) || TOVANIC_GetBPP(a) != TOVANIC_GetBPP(b)) return false;
  const int bytes = RowBytes(a), bpp = TOVANIC_GetBPP(a);
  for (int y = 0; y < H(a); ++y) {
    const uint8_t* ra = Top(a, y);
    const uint8_t* rb = Top(b, y);
    for (int x = 0; x < W(a); ++x) {
      if (bpp == 1) {
        // The XOR leaves a 1 where the two bits differ. The leftmost pixel is the highest bit: x =
        // 10 reads byte 1 shifted right by 5.
        if (((ra[x / 8] ^ rb[x / 8]) >> (7 - x % 8)) & 1) return false;
      } else if (bpp == 4) {
        // Even x sits in the high four bits, odd x in the low four.
        if (((ra[x / 2] ^ rb[x / 2]) >> (x % 2 ? 0 : 4)) & 0xF) return false;
      }
    }
    // From 8 bits up a row has no spare bits, so the pixel bytes can be compared in one go,
    // without the padding.
    if (bpp >= 8 && std::memcmp(ra, rb, bytes) != 0) return false;
  }
  return true;
}

// Writes the picture as a netpbm file for ImageMagick: 1 bit (P4), 8-bit grey (P5),
// 24-bit BGR (P6), 48-bit RGB16 (P6, 16-bit samples).
std::string WritePnm(TovanicBitmap* b, const std::string& name) {
  const int bpp = TOVANIC_GetBPP(b);
  const bool rgb16 = TOVANIC_GetImageType(b) == TOVANIC_IT_RGB16;
  std::string head = bpp == 1 ? "P4" : bpp == 8 ? "P5" : "P6";
  head += "\n" + std::to_string(W(b)) + " " + std::to_string(H(b)) + "\n";
  // P4 has no maximum-value line; writing one would be read as pixel data.
  if (bpp != 1) head += rgb16 ? "65535\n" : "255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (int y = 0; y < H(b); ++y) {
    const uint8_t* r = Top(b, y);
    for (int x = 0; x < W(b); ++x) {
      if (bpp == 1) {
        // A new byte starts at every eighth pixel and so at every row start, as P4 wants: 53
        // pixels take 7 bytes, with the last three bits left at 0.
        if (x % 8 == 0) out.push_back(0);
        // In P4 a set bit is black, while here bit 1 is taken as white, so the bit is inverted on
        // the way out. Sample inverts in the same way on the way back.
        if (!((r[x / 8] >> (7 - x % 8)) & 1)) out.back() |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (bpp == 8) {
        out.push_back(r[x]);
      } else if (bpp == 24) {
        out.insert(out.end(), {r[3 * x + 2], r[3 * x + 1], r[3 * x]});
      } else {  // RGB16: red first, native 16-bit samples
        const uint16_t* s = reinterpret_cast<const uint16_t*>(r) + 3 * x;
        // Samples above 255 are stored high byte first in PNM, whatever the byte order of the
        // machine.
        for (int c = 0; c < 3; ++c) out.insert(out.end(), {uint8_t(s[c] >> 8), uint8_t(s[c])});
      }
    }
  }
  const std::string path = tntest::TempPath(name);
  tntest::WriteFile(path, out);
  return path;
}

// Pixel (x, y) from the top, channel c, as ImageMagick's PNM output holds it.
unsigned Sample(TovanicBitmap* b, int x, int y, int c) {
  const uint8_t* r = Top(b, y);
  switch (TOVANIC_GetBPP(b)) {
    case 1: return ((r[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;  // PBM: 1 is black
    case 8: return r[x];
    // Channel 0 is red, but the bytes lie blue, green, red, so red is at offset 2.
    case 24: return r[3 * x + 2 - c];
    // Reached only with 48-bit RGB16 in this suite; another depth would need its own case here and
    // in WritePnm.
    default: return reinterpret_cast<const uint16_t*>(r)[3 * x + c];
  }
}

// One turn given twice: angle goes to TOVANIC_Rotate, imAngle to the convert command. They may be
// written differently if they mean the same turn, as -90 with "270" or 450 with "90".
struct QuarterCase {
  TOVANIC_IMAGE_TYPE type;
  int bpp;
  int w, h;
  double angle;
  const char* imAngle;
  bool topDown;
};

class QuarterTurnVsImageMagick : public ::testing::TestWithParam<QuarterCase> {};

TEST_P(QuarterTurnVsImageMagick, SamePixels) {
  const QuarterCase& c = GetParam();
  BitmapPtr src = Random(c.type, c.bpp, c.w, c.h, c.topDown, 7 + c.bpp + c.w);
  // The tag keeps the files of the cases apart: the first two differ only in orientation and
  // become 8_37_90b and 8_37_90t. A new case that repeats depth, width, angle and orientation
  // would overwrite another's files.
  const std::string tag = std::to_string(c.bpp) + "_" + std::to_string(c.w) + "_" +
                          std::to_string(static_cast<int>(c.angle)) + (c.topDown ? "t" : "b");
  const std::string in = WritePnm(src.get(), "q_in_" + tag + ".pnm");
  const std::string out = tntest::TempPath("q_out_" + tag + ".pnm");
  ASSERT_EQ(0, tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(in) + " -rotate " +
                           c.imAngle + " " + tntest::Quote(out)));
  tntest::Pnm im;
  ASSERT_TRUE(tntest::ReadPnm(out, &im));

  BitmapPtr r(TOVANIC_Rotate(src.get(), c.angle, nullptr));
  ASSERT_NE(r, nullptr);
  // Quarter turns give a bottom-up bitmap even from a top-down source; only whole turns keep the
  // source's order.
  EXPECT_FALSE(TOVANIC_IsTopDown(r.get()));
  ASSERT_EQ(W(r.get()), im.width);
  ASSERT_EQ(H(r.get()), im.height);
  const int channels = c.bpp == 24 || c.type == TOVANIC_IT_RGB16 ? 3 : 1;
  // Differences are counted and checked once, so a wrong turn gives one failure line instead of
  // one per sample.
  int mismatches = 0;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      for (int ch = 0; ch < channels; ++ch)
        if (Sample(r.get(), x, y, ch) != im.at(x, y, ch)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rotation, QuarterTurnVsImageMagick,
    ::testing::Values(QuarterCase{TOVANIC_IT_BITMAP, 8, 37, 23, 90, "90", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 8, 37, 23, 90, "90", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 8, 70, 131, 270, "270", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 8, 70, 131, -90, "270", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 24, 130, 67, 90, "90", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 24, 130, 67, 180, "180", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 24, 45, 66, 450, "90", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 24, 45, 66, 270, "270", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 24, 45, 66, 180, "180", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 1, 53, 29, 90, "90", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 1, 53, 29, 270, "270", true},
                      QuarterCase{TOVANIC_IT_BITMAP, 1, 53, 29, 180, "180", false},
                      QuarterCase{TOVANIC_IT_BITMAP, 1, 53, 29, -180, "180", true},
                      QuarterCase{TOVANIC_IT_RGB16, 48, 21, 34, 90, "90", false},
                      QuarterCase{TOVANIC_IT_RGB16, 48, 21, 34, 270, "270", true},
                      QuarterCase{TOVANIC_IT_RGB16, 48, 21, 34, 180, "180", false}));

TEST(Rotation, DirectionOfQuarterTurns) {
  // 100 x 50: the source's right column becomes the bottom row at 90 and the top row at -90.
  BitmapPtr src = Random(TOVANIC_IT_BITMAP, 8, 100, 50, false, 3);
  // The sides are unequal, so a missing swap of width and height shows at once. The random content
  // tells a turn from a mirrored picture, which sizes alone could not.
  BitmapPtr r90(TOVANIC_Rotate(src.get(), 90, nullptr));
  BitmapPtr r270(TOVANIC_Rotate(src.get(), -90, nullptr));
  ASSERT_TRUE(r90 && r270);
  EXPECT_EQ(W(r90.get()), 50);
  EXPECT_EQ(H(r90.get()), 100);
  for (int y = 0; y < 50; ++y) {
    // bottom row of the result, left to right, is the right column from the bottom up
    EXPECT_EQ(Top(r90.get(), 99)[y], Top(src.get(), 49 - y)[99]);
    // top row of the -90 result, left to right, is the right column from the top down
    EXPECT_EQ(Top(r270.get(), 0)[y], Top(src.get(), y)[99]);
  }
}

TEST(Rotation, ZeroAndWholeTurnsClone) {
  for (bool topDown : {false, true}) {
    BitmapPtr src = Random(TOVANIC_IT_BITMAP, 24, 31, 17, topDown, 11);
    for (double a : {0.0, 360.0, -720.0}) {
      BitmapPtr r(TOVANIC_Rotate(src.get(), a, nullptr));
      ASSERT_NE(r, nullptr);
      // A whole turn returns a copy in the source's own storage order, unlike the other angles,
      // which come back bottom-up.
      EXPECT_EQ(TOVANIC_IsTopDown(r.get()), topDown);
      EXPECT_TRUE(SamePicture(r.get(), src.get())) << a;
    }
  }
}

struct SizeCase {
  int w, h;
  double angle;
  int rw, rh;
};

// The sizes follow floor(w * |cos| + h * |sin| + 0.5) + 1, and the same with sin and cos swapped
// for the height. For 100 x 50 at 30 degrees the width is floor(86.6 + 25 + 0.5) + 1 = 113 and the
// height floor(50 + 43.3 + 0.5) + 1 = 94.
TEST(Rotation, OutputSizes) {
  const SizeCase cases[] = {
      {100, 50, 30, 113, 94}, {100, 50, -30, 113, 94}, {100, 50, 100, 68, 108},
      {100, 100, 45, 142, 142}, {100, 50, 1, 102, 53},
  };
  for (const SizeCase& c : cases) {
    BitmapPtr src = Random(TOVANIC_IT_BITMAP, 8, c.w, c.h, false, 5);
    BitmapPtr r(TOVANIC_Rotate(src.get(), c.angle, nullptr));
    ASSERT_NE(r, nullptr) << c.angle;
    EXPECT_EQ(W(r.get()), c.rw) << c.angle;
    EXPECT_EQ(H(r.get()), c.rh) << c.angle;
    EXPECT_FALSE(TOVANIC_IsTopDown(r.get()));
  }
}

TEST(Rotation, EquivalentAnglesAndOrientations) {
  BitmapPtr src = Random(TOVANIC_IT_BITMAP, 24, 40, 27, false, 19);
  BitmapPtr other = Reoriented(src.get());
  // Each pair differs by whole turns, up to three for 33 and 1113, so both angles must give
  // identical pixels and not merely similar ones.
  const double pairs[][2] = {{10, 370}, {350, -10}, {90, 450}, {200, -160}, {33, 1113}};
  for (const auto& p : pairs) {
    BitmapPtr a(TOVANIC_Rotate(src.get(), p[0], nullptr));
    BitmapPtr b(TOVANIC_Rotate(src.get(), p[1], nullptr));
    BitmapPtr t(TOVANIC_Rotate(other.get(), p[0], nullptr));
    ASSERT_TRUE(a && b && t);
    EXPECT_TRUE(SamePicture(a.get(), b.get())) << p[0] << " vs " << p[1];
    EXPECT_TRUE(SamePicture(a.get(), t.get())) << "top-down source at " << p[0];
  }
}

// A small bright square lands where a clockwise turn about the centre puts it.
TEST(Rotation, GeometryOfArbitraryAngles) {
  for (double angle : {7.0, 30.0, -23.0, 100.0, 200.0, 300.0}) {
    // Only the square is written below, so the centroid and mass checks rely on the new bitmap
    // starting at 0.
    BitmapPtr src(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 100, 60, 8, 0, 0, 0, 0));
    for (int y = 10; y < 14; ++y)
      for (int x = 75; x < 79; ++x) Top(src.get(), y)[x] = 255;
    BitmapPtr r(TOVANIC_Rotate(src.get(), angle, nullptr));
    ASSERT_NE(r, nullptr);
    // Brightness-weighted centroid of the result. The 0.5 moves each coordinate to the pixel's
    // centre, to match the expected point, which is measured from the picture's edges.
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < H(r.get()); ++y)
      for (int x = 0; x < W(r.get()); ++x) {
        const double v = Top(r.get(), y)[x];
        sum += v;
        sx += v * (x + 0.5);
        sy += v * (y + 0.5);
      }
    // Stops before the divisions by sum if the square has vanished.
    ASSERT_GT(sum, 0);
    const double a = angle * M_PI / 180;
    // The square covers columns 75 to 78 and rows 10 to 13, so its edges are 75..79 and 10..14 and
    // its centre is (77, 12), an offset of (27, -18) from the middle.
    const double px = 77 - 50, py = 12 - 30;  // square centre relative to the picture centre
    // With y growing downwards this matrix turns clockwise on screen: at 90 degrees the offset
    // (27, -18) would become (18, 27). Adding half the result's size assumes that the picture's
    // centre stays in the middle of the result.
    const double ex = W(r.get()) / 2.0 + px * std::cos(a) - py * std::sin(a);
    const double ey = H(r.get()) / 2.0 + px * std::sin(a) + py * std::cos(a);
    EXPECT_NEAR(sx / sum, ex, 1.6) << angle;
    EXPECT_NEAR(sy / sum, ey, 1.6) << angle;
    EXPECT_NEAR(sum, 16 * 255.0, 16 * 255.0 * 0.03) << angle;  // interpolation keeps the mass
  }
}

// One pixel layout: bpp must equal samples * sampleBytes * 8, since pixel addresses are computed
// from the last two and the bitmap is created from bpp.
struct TypeCase {
  TOVANIC_IMAGE_TYPE type;
  int bpp;
  int samples;
  int sampleBytes;  // 1, 2 (integer) or 4 (float)
};

// Goes through memcpy because the target may be a plain byte array, such as the fill pixel, with
// no alignment promised for 16-bit or float access.
void SetSample(uint8_t* p, const TypeCase& c, double v) {
  if (c.sampleBytes == 1) *p = static_cast<uint8_t>(v);
  if (c.sampleBytes == 2) { uint16_t s = static_cast<uint16_t>(v); std::memcpy(p, &s, 2); }
  if (c.sampleBytes == 4) { float f = static_cast<float>(v); std::memcpy(p, &f, 4); }
}
double GetSample(const uint8_t* p, const TypeCase& c) {
  if (c.sampleBytes == 1) return *p;
  if (c.sampleBytes == 2) { uint16_t s; std::memcpy(&s, p, 2); return s; }
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Every shear sample type: a uniform picture stays exactly uniform inside, the corners take
// the fill pixel (or 0 without one).
TEST(Rotation, ShearOfEverySampleType) {
  const TypeCase cases[] = {
      {TOVANIC_IT_BITMAP, 8, 1, 1},   {TOVANIC_IT_BITMAP, 24, 3, 1}, {TOVANIC_IT_BITMAP, 32, 4, 1},
      {TOVANIC_IT_UINT16, 16, 1, 2},  {TOVANIC_IT_RGB16, 48, 3, 2},  {TOVANIC_IT_RGBA16, 64, 4, 2},
      {TOVANIC_IT_FLOAT, 32, 1, 4},   {TOVANIC_IT_RGBF, 96, 3, 4},   {TOVANIC_IT_RGBAF, 128, 4, 4},
  };
  for (const TypeCase& c : cases) {
    BitmapPtr src(TOVANIC_CreateBitmap(0, c.type, 0, 1, 60, 40, c.bpp, 0, 0, 0, 0));
    ASSERT_NE(src, nullptr);
    // The float values are sums of powers of two and so exact in a float, which lets the checks
    // below use equality. The integer values fit in a byte and serve both 8-bit and 16-bit
    // samples.
    const double value[4] = {c.sampleBytes == 4 ? 0.75 : 200, c.sampleBytes == 4 ? 0.5 : 100,
                             c.sampleBytes == 4 ? 0.25 : 50, c.sampleBytes == 4 ? 1.0 : 255};
    // The third fill value is 3 for the float types too, above 1.0, so the corner check also fails
    // if fill samples are clamped to 0..1.
    const double fillv[4] = {c.sampleBytes == 4 ? 0.125 : 7, c.sampleBytes == 4 ? 0.0625 : 9, 3,
                             c.sampleBytes == 4 ? 0.5 : 1};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        for (int s = 0; s < c.samples; ++s)
          SetSample(Top(src.get(), y) + (x * c.samples + s) * c.sampleBytes, c, value[s]);
    // Room for the largest pixel, four floats.
    uint8_t fill[16];
    for (int s = 0; s < c.samples; ++s) SetSample(fill + s * c.sampleBytes, c, fillv[s]);

    for (const void* f : {static_cast<const void*>(nullptr), static_cast<const void*>(fill)}) {
      BitmapPtr r(TOVANIC_Rotate(src.get(), 30, f));
      ASSERT_NE(r, nullptr) << c.type << "/" << c.bpp;
      EXPECT_EQ(TOVANIC_GetImageType(r.get()), c.type);
      EXPECT_EQ(TOVANIC_GetBPP(r.get()), c.bpp);
      // At 30 degrees the middle pixel lies well inside the turned picture and the top-left one
      // outside it, so the first must hold the source value and the second the fill.
      const uint8_t* centre = Top(r.get(), H(r.get()) / 2) + (W(r.get()) / 2) * c.samples * c.sampleBytes;
      const uint8_t* corner = Top(r.get(), 0);
      for (int s = 0; s < c.samples; ++s) {
        EXPECT_EQ(GetSample(centre + s * c.sampleBytes, c), value[s]) << c.type << "/" << c.bpp;
        EXPECT_EQ(GetSample(corner + s * c.sampleBytes, c), f ? fillv[s] : 0.0)
            << c.type << "/" << c.bpp;
      }
    }
  }
}

// One row shear by hand: weight 0.25, offset 2, fill 10, source 100 20 200.
TEST(Rotation, RowShearBlend) {
  BitmapPtr src(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 3, 1, 8, 0, 0, 0, 0));
  BitmapPtr dst(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 1, 8, 0, 0, 0, 0));
  const uint8_t in[3] = {100, 20, 200};
  // With a single row the storage order makes no difference, so the bits can be written directly.
  std::memcpy(src->bits, in, 3);
  const uint8_t fill = 10;
  tovanic::HorizontalSkew8(src.get(), dst.get(), 0, 2, &fill, 0.25);
  // left_i = trunc(10 + (src - 10) * 0.25 + 0.5): 33, 13, 58; pixel = src - (left - old)
  const uint8_t expect[8] = {10, 10, 77, 40, 155, 58, 10, 10};
  EXPECT_EQ(0, std::memcmp(dst->bits, expect, 8));
}

TEST(Rotation, OneBitAndFourBitDepths) {
  BitmapPtr one = Random(TOVANIC_IT_BITMAP, 1, 45, 20, false, 23);
  one->palette[0] = RGBQUAD{0, 0, 255, 255};
  one->palette[1] = RGBQUAD{255, 0, 0, 255};
  EXPECT_EQ(TOVANIC_Rotate(one.get(), 30, nullptr), nullptr);
  // Half a degree past a quarter turn still needs a shear, so 1-bit pictures are refused there as
  // well.
  EXPECT_EQ(TOVANIC_Rotate(one.get(), 90.5, nullptr), nullptr);
  BitmapPtr r(TOVANIC_Rotate(one.get(), 270, nullptr));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TOVANIC_GetBPP(r.get()), 1);
  // Two palette entries of four bytes; they are set to unusual colours above so that a default
  // palette would not pass.
  EXPECT_EQ(0, std::memcmp(r->palette, one->palette, 8));

  // 4 bits: worked on as 8-bit indexes and packed back, with the 16 palette entries.
  BitmapPtr four = Random(TOVANIC_IT_BITMAP, 4, 33, 21, true, 29);
  for (int i = 0; i < 16; ++i) four->palette[i] = RGBQUAD{uint8_t(i * 3), uint8_t(i * 5), 1, 255};
  // An 8-bit twin holding the same indexes, one per byte, serves as the reference for the 4-bit
  // path.
  BitmapPtr eight(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 33, 21, 8, 0, 0, 0, 0));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x)
      Top(eight.get(), y)[x] = (Top(four.get(), y)[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
  const uint8_t fill = 0x1B;  // only the low four bits survive
  for (double angle : {30.0, 90.0, 135.0, 222.0}) {
    BitmapPtr r4(TOVANIC_Rotate(four.get(), angle, &fill));
    // The twin gets the whole fill byte, 27, and is cut to four bits only when compared. Blends at
    // the picture's edge must therefore be worked out with 27 and then cut; starting from 11 could
    // give other low bits.
    BitmapPtr r8(TOVANIC_Rotate(eight.get(), angle, &fill));
    ASSERT_TRUE(r4 && r8);
    EXPECT_EQ(TOVANIC_GetBPP(r4.get()), 4);
    EXPECT_EQ(0, std::memcmp(r4->palette, four->palette, 16 * 4));
    ASSERT_EQ(W(r4.get()), W(r8.get()));
    ASSERT_EQ(H(r4.get()), H(r8.get()));
    int bad = 0;
    for (int y = 0; y < H(r8.get()); ++y)
      for (int x = 0; x < W(r8.get()); ++x)
        if (((Top(r4.get(), y)[x / 2] >> (x % 2 ? 0 : 4)) & 0xF) != (Top(r8.get(), y)[x] & 0xF))
          ++bad;
    EXPECT_EQ(bad, 0) << angle;
  }
}

TEST(Rotation, RefusedBitmapsAndAngles) {
  BitmapPtr grey = Random(TOVANIC_IT_BITMAP, 8, 20, 10, false, 31);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(TOVANIC_Rotate(nullptr, 90, nullptr), nullptr);
  EXPECT_EQ(TOVANIC_Rotate(grey.get(), nan, nullptr), nullptr);
  EXPECT_EQ(TOVANIC_Rotate(grey.get(), inf, nullptr), nullptr);
  EXPECT_EQ(TOVANIC_Rotate(grey.get(), -inf, nullptr), nullptr);

  // Huge angles turn as their remainder of a full turn (a loop taking 360 off would never end
  // for 1e300, where the subtraction changes nothing, and run for hours for 3.6e17).
  for (double angle : {1e300, 3.6e17 + 90, -1e300}) {
    BitmapPtr huge(TOVANIC_Rotate(grey.get(), angle, nullptr));
    // fmod is exact, so it yields the true remainder even at these sizes. Doubles near 3.6e17 lie
    // 64 apart, so 3.6e17 + 90 is stored as 3.6e17 + 64 and turns by 64 degrees, which takes the
    // shear path and not the quarter-turn one.
    BitmapPtr same(TOVANIC_Rotate(grey.get(), std::fmod(angle, 360.0), nullptr));
    ASSERT_NE(huge, nullptr) << angle;
    ASSERT_NE(same, nullptr) << angle;
    EXPECT_TRUE(SamePicture(huge.get(), same.get())) << angle;
  }

  // These types are refused even at 90 degrees, where pixels would only have to be moved.
  for (TOVANIC_IMAGE_TYPE t : {TOVANIC_IT_INT16, TOVANIC_IT_DOUBLE, TOVANIC_IT_CMYK}) {
    const int bpp = t == TOVANIC_IT_INT16 ? 16 : t == TOVANIC_IT_DOUBLE ? 64 : 32;
    BitmapPtr b(TOVANIC_CreateBitmap(0, t, 0, 0, 8, 8, bpp, 0, 0, 0, 0));
    EXPECT_EQ(TOVANIC_Rotate(b.get(), 90, nullptr), nullptr) << t;
  }
  BitmapPtr headerOnly(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 8, 0, 0, 0, 0));
  EXPECT_EQ(TOVANIC_Rotate(headerOnly.get(), 90, nullptr), nullptr);
  for (auto wh : {std::make_pair(0, 8), std::make_pair(8, 0)}) {
    BitmapPtr empty(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, wh.first, wh.second, 8, 0, 0, 0, 0));
    // Creating a bitmap with a zero side succeeds, so the refusal has to come from the rotation,
    // on both the shear and the quarter-turn path.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(TOVANIC_Rotate(empty.get(), 30, nullptr), nullptr);
    EXPECT_EQ(TOVANIC_Rotate(empty.get(), 90, nullptr), nullptr);
  }

  // 16-bit 5-5-5 words: quarter turns move them, other angles are refused.
  BitmapPtr w16(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 9, 5, 16, 0x7C00, 0x3E0, 0x1F, 0));
  // Marks pixel i of row i with i + 1, a diagonal of distinct values, so a misplaced word shows up
  // after the turn there and back.
  for (int i = 0; i < 5; ++i) Top(w16.get(), i)[2 * i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(TOVANIC_Rotate(w16.get(), 30, nullptr), nullptr);
  EXPECT_EQ(TOVANIC_Rotate(w16.get(), 90.25, nullptr), nullptr);
  BitmapPtr w90(TOVANIC_Rotate(w16.get(), 90, nullptr));
  ASSERT_NE(w90, nullptr);
  EXPECT_EQ(W(w90.get()), 5);
  EXPECT_EQ(H(w90.get()), 9);
  // The masks have to travel with the words, or the turned pixels would be read as other colours.
  EXPECT_EQ(TOVANIC_GetRedMask(w90.get()), 0x7C00u);
  BitmapPtr back(TOVANIC_Rotate(w90.get(), -90, nullptr));
  EXPECT_TRUE(SamePicture(back.get(), w16.get()));
}

// The whole-bitmap column pass gives what the per-column shear gives: the three shears
// rebuilt here from the row and column routines.
BitmapPtr ThreeShears(TovanicBitmap* src, double residual, const void* fill) {
  // Rows are sheared by tan(a / 2), columns by sin(a), then rows again. There is no quarter turn
  // here, so the result matches TOVANIC_Rotate only for angles that need none, such as those
  // within 45 degrees used below. The local W and H hide the helper functions of the same names.
  const int W = TOVANIC_GetWidth(src), H = TOVANIC_GetHeight(src), bpp = TOVANIC_GetBPP(src);
  const auto type = static_cast<TOVANIC_IMAGE_TYPE>(TOVANIC_GetImageType(src));
  const double a = residual * M_PI / 180, s = std::sin(a), c = std::cos(a), t = std::tan(a / 2);
  // Width after the first shear: 61 x 37 at 44.5 degrees gives 61 + floor(37 * 0.409 + 0.5) = 76.
  // The height and final width below both come to 70 for that case.
  const int W1 = W + static_cast<int>(std::floor(H * std::fabs(t) + 0.5));
  const int H2 = static_cast<int>(std::floor(W * std::fabs(s) + H * c + 0.5)) + 1;
  const int W3 = static_cast<int>(std::floor(W * c + H * std::fabs(s) + 0.5)) + 1;
  auto row = [&](TovanicBitmap* from, TovanicBitmap* to, int y, double off) {
    // floor, unlike a cast, keeps the weight in 0..1 for negative offsets: -1.25 becomes offset -2
    // with weight 0.75.
    const double f = std::floor(off);
    if (type == TOVANIC_IT_BITMAP) tovanic::HorizontalSkew8(from, to, y, int(f), fill, off - f);
    else if (type == TOVANIC_IT_RGB16) tovanic::HorizontalSkew16(from, to, y, int(f), fill, off - f);
    else tovanic::HorizontalSkewFloat(from, to, y, int(f), fill, off - f);
  };
  BitmapPtr first(TOVANIC_CreateBitmap(0, type, 0, 0, W1, H, bpp, 0, 0, 0, 0));
  // For a negative t, H is taken off first, so both factors are negative and the offset stays
  // positive. Rows thus move right for either sign; the bottom row moves furthest for t > 0, the
  // top row for t < 0.
  for (int y = 0; y < H; ++y) row(src, first.get(), y, (y + 0.5 - (t < 0 ? H : 0)) * t);
  BitmapPtr second(TOVANIC_CreateBitmap(0, type, 0, 0, W1, H2, bpp, 0, 0, 0, 0));
  for (int x = 0; x < W1; ++x) {
    // For s > 0 the zero point is column W - 1: at 44.5 degrees column 0 moves down by 60 * 0.701
    // = 42, and columns past W - 1 move up. For s < 0 the zero point is column W1 - W, and the
    // columns left of it move up.
    const double off = s > 0 ? (W - 1.0 - x) * s : (double(x) - (W1 - W)) * -s;
    const double f = std::floor(off);
    tovanic::VerticalSkew(first.get(), second.get(), x, int(f), fill, off - f);
  }
  BitmapPtr third(TOVANIC_CreateBitmap(0, type, 0, 0, W3, H2, bpp, 0, 0, 0, 0));
  // Brings the slanted rows back into the narrower final width. At 44.5 degrees row 0 moves left
  // by 0.409 * 42.05 = 17.2, while row 69 moves right by about 11.
  for (int y = 0; y < H2; ++y)
    row(second.get(), third.get(), y, s > 0 ? t * (y - (W - 1) * s) : t * (y + 1 - H2 - (W - 1) * s));
  return third;
}

TEST(Rotation, ColumnPassMatchesColumnShear) {
  const struct {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
  } kinds[] = {{TOVANIC_IT_BITMAP, 24}, {TOVANIC_IT_BITMAP, 8}, {TOVANIC_IT_RGB16, 48}, {TOVANIC_IT_RGBF, 96}};
  for (const auto& k : kinds) {
    BitmapPtr src = Random(k.type, k.bpp, 61, 37, false, 41 + k.bpp);
    // Random bytes could form NaNs or infinities when read as floats, so these pixels are
    // overwritten with multiples of 1/97 below 1.
    if (k.type == TOVANIC_IT_RGBF)  // finite floats between 0 and 1
      for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 61 * 3; ++x) reinterpret_cast<float*>(Top(src.get(), y))[x] = float((x * 7 + y) % 97) / 97.0f;
    // Each type reads just one pixel's worth from the front: 1 byte for 8 bits, 3 for 24 and 6 for
    // RGB16.
    const uint8_t fill[12] = {3, 200, 17, 99, 5, 6, 7, 8, 9, 10, 11, 12};
    for (double angle : {7.0, -23.0, 44.5, -44.9}) {
      for (const void* f : {static_cast<const void*>(nullptr), static_cast<const void*>(fill)}) {
        // Read as floats these bytes would be arbitrary numbers, so RGBF runs without a fill.
        if (k.type == TOVANIC_IT_RGBF && f) continue;
        BitmapPtr r(TOVANIC_Rotate(src.get(), angle, f));
        BitmapPtr ref = ThreeShears(src.get(), angle, f);
        ASSERT_TRUE(r && ref);
        // The rows are compared byte by byte, RGBF included, so the reference must round exactly
        // as the library does; rearranging a formula in ThreeShears can break this check.
        EXPECT_TRUE(SamePicture(r.get(), ref.get())) << k.bpp << " at " << angle << (f ? " with fill" : "");
      }
    }
  }
}

TEST(Rotation, SourceIsNeverChanged) {
  BitmapPtr src = Random(TOVANIC_IT_BITMAP, 32, 50, 30, true, 37);
  BitmapPtr copy(TOVANIC_Clone(src.get()));
  // Covers a pure shear, a quarter turn, a half turn and a large angle just past 270. Each result
  // is a temporary and is released at once.
  for (double a : {17.0, 90.0, 180.0, 271.0}) BitmapPtr(TOVANIC_Rotate(src.get(), a, nullptr));
  EXPECT_TRUE(SamePicture(src.get(), copy.get()));
}

}  // namespace
