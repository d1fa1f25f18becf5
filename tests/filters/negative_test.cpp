// Negative, the black-and-white test and the compactness of the ink of a 1-bit page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter_test_util.h"
#include "filters/TovanicFilters.h"
#include "support/tn_test_support.h"

using tnfilters_test::Raw;

namespace {

// Checks three image functions on small in-memory pictures: inverting pixels, deciding whether a
// region is purely black and white, and scoring how much of a page's ink lies in solid areas. A
// test builds a Raw buffer, calls the exported function on its bits and compares the status, the
// output value or the bytes, often with the row padding included. For inversion, a second group
// has ImageMagick write pictures, reads them back as PNM, converts them to the same buffer layout
// and compares both results. The tests share no variables, so they can run in any order.
Raw RandomRaw(int w, int h, int bpp, int stride, uint64_t seed) {
  Raw r(w, h, bpp, stride);
  tntest::Rng rng(seed);
  // The loop runs over the whole buffer, so padding bytes are random as well and a change to one
  // of them shows up in a comparison of data.
  for (auto& b : r.data) b = static_cast<uint8_t>(rng.below(256));
  return r;
}

// ---- Negative

TEST(Negative, TwiceIsTheIdentity) {
  // A 30-pixel 1-bit row needs 4 bytes, so stride 4 leaves two spare bits while stride 8 leaves
  // four spare bytes as well. A negative stride stores the rows bottom-up.
  struct Case { int w, h, bpp, stride, left, top, rw, rh; const char* why; } cases[] = {
      {10, 6, 8, 12, 0, 0, 10, 6, "whole 8-bit buffer"},
      {10, 6, 8, -12, 0, 0, 10, 6, "whole 8-bit buffer, bottom-up"},
      {30, 5, 1, 4, 0, 0, 30, 5, "whole 1-bit, stride 4: region path"},
      {30, 5, 1, 8, 0, 0, 30, 5, "whole 1-bit, stride 8"},
      {30, 5, 1, -8, 3, 1, 17, 3, "1-bit region"},
      {9, 4, 24, 28, 2, 1, 5, 2, "24-bit region"},
      {9, 4, 32, -36, 0, 0, 9, 4, "whole 32-bit"},
      {5, 3, 48, 32, 1, 0, 3, 3, "48-bit region"},
      {5, 3, 64, 40, 0, 0, 5, 3, "whole 64-bit"},
  };
  for (const auto& c : cases) {
    Raw r = RandomRaw(c.w, c.h, c.bpp, c.stride, 5);
    const auto before = r.data;
    ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), c.w, c.h, c.bpp, c.stride, c.left, c.top, c.rw, c.rh), 0);
    // Without this check a function that does nothing would also pass the identity test below.
    EXPECT_NE(r.data, before) << c.why;
    ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), c.w, c.h, c.bpp, c.stride, c.left, c.top, c.rw, c.rh), 0);
    // Compares the full buffer, so padding that the first call inverted has to be inverted back by
    // the second.
    EXPECT_EQ(r.data, before) << c.why;
  }
}

TEST(Negative, WholeBufferPathInvertsPaddingToo) {
  // Ten 8-bit pixels in a stride of 12 leave two padding bytes per row; the loop over all 36 bytes
  // expects those to turn from 0x0F to 0xF0 too.
  Raw r(10, 3, 8, 12, 0x0F);
  ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), 10, 3, 8, 12, 0, 0, 10, 3), 0);
  for (uint8_t b : r.data) EXPECT_EQ(b, 0xF0);
  // A whole 16-bit image is inverted, a 16-bit region smaller than it is not.
  Raw s(4, 2, 16, 8, 0x01);
  ASSERT_EQ(TOVANICFILTERS_Negative(s.bits(), 4, 2, 16, 8, 0, 0, 4, 2), 0);
  for (uint8_t b : s.data) EXPECT_EQ(b, 0xFE);
  // The region is one column narrower than the image, so the call reports success but leaves the
  // bytes at 0xFE from the previous call.
  ASSERT_EQ(TOVANICFILTERS_Negative(s.bits(), 4, 2, 16, 8, 0, 0, 3, 2), 0);
  for (uint8_t b : s.data) EXPECT_EQ(b, 0xFE);
}

TEST(Negative, WholeColourImagesKeepAlpha) {
  // Stride 12 is exactly three 4-byte pixels, so there is no padding and i % 4 names the channel:
  // 3 is alpha and stays 0x30, the others become 0xCF.
  Raw r(3, 2, 32, 12, 0x30);
  ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), 3, 2, 32, 12, 0, 0, 3, 2), 0);
  for (size_t i = 0; i < r.data.size(); ++i) EXPECT_EQ(r.data[i], i % 4 == 3 ? 0x30 : 0xCF) << i;
  // At 64 bits a pixel has four 2-byte channels, so alpha takes bytes 6 and 7 of each group of
  // eight.
  Raw s(2, 2, 64, 16, 0x30);
  ASSERT_EQ(TOVANICFILTERS_Negative(s.bits(), 2, 2, 64, 16, 0, 0, 2, 2), 0);
  for (size_t i = 0; i < s.data.size(); ++i) EXPECT_EQ(s.data[i], i % 8 >= 6 ? 0x30 : 0xCF) << i;
}

TEST(Negative, OneBitRegionsInvertExactlyTheirBits) {
  // The leftmost pixel is the highest bit of a byte. For left 7 and width 10 the region is pixels
  // 7 to 16: the last bit of byte 0 (0x01), all of byte 1 (0xFF) and the first bit of byte 2
  // (0x80).
  struct Case { int left, width; uint8_t byte0, byte1, byte2; } cases[] = {
      {4, 12, 0x0F, 0xFF, 0x00},  // pixels 4..15
      {5, 2, 0x06, 0x00, 0x00},   // bits 2 and 1 of byte 0
      {0, 24, 0xFF, 0xFF, 0xFF},
      {7, 10, 0x01, 0xFF, 0x80},
  };
  for (const auto& c : cases) {
    Raw r(40, 3, 1, 5, 0x00);  // image 40 wide: stride 5 but region is not the image
    // Only row 1 is in the region; the loop below expects rows 0 and 2 to stay zero in all five
    // bytes.
    ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), 40, 3, 1, 5, c.left, 1, c.width, 1), 0);
    EXPECT_EQ(r.row(1)[0], c.byte0) << c.left;
    EXPECT_EQ(r.row(1)[1], c.byte1) << c.left;
    EXPECT_EQ(r.row(1)[2], c.byte2) << c.left;
    EXPECT_EQ(r.row(1)[3], 0);
    for (int y : {0, 2})
      for (int i = 0; i < 5; ++i) EXPECT_EQ(r.row(y)[i], 0);
  }
  // |stride| <= 4 always takes the region path: the two padding bits of a 30-pixel row stay.
  Raw p(30, 2, 1, 4, 0x00);
  ASSERT_EQ(TOVANICFILTERS_Negative(p.bits(), 30, 2, 1, 4, 0, 0, 30, 2), 0);
  // Byte 3 holds pixels 24 to 29 in its upper six bits, hence 0xFC rather than 0xFF.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(p.row(y)[3], 0xFC);
}

TEST(Negative, EmptyRegionsAndNullBitsChangeNothing) {
  Raw r = RandomRaw(6, 4, 24, 18, 9);
  const auto before = r.data;
  // A region with no width or no height, even a negative one, is a success that does nothing, not
  // an error.
  EXPECT_EQ(TOVANICFILTERS_Negative(r.bits(), 6, 4, 24, 18, 0, 0, 0, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_Negative(r.bits(), 6, 4, 24, 18, 0, 0, 6, -1), 0);
  EXPECT_EQ(TOVANICFILTERS_Negative(r.bits(), 6, 4, 24, 18, 1, 1, 2, 2 - 2), 0);
  EXPECT_EQ(TOVANICFILTERS_Negative(r.bits(), 6, 4, 12, 18, 1, 1, 2, 2), 0);  // unknown depth
  EXPECT_EQ(r.data, before);
  // The geometry is valid here, so the status 2 comes from the null buffer alone.
  EXPECT_EQ(TOVANICFILTERS_Negative(nullptr, 6, 4, 24, 18, 0, 0, 6, 4), 2);
}

// ImageMagick's -negate is the oracle: a random picture and its negation (whole image and
// one region of it) read as PNM, against ours on a padded buffer in both row orders.
struct MagickPair {
  // All three have the same size: the source picture, its full negation, and a copy negated only
  // in the 9x5 region at (3, 2).
  tntest::Pnm plain, negated, regionNegated;
};

// Returns false at the first command or read that fails, in which case out may be only partly
// filled. Both negations are made from the stored file a, not from a fresh plasma, so they differ
// from plain only by the negation.
bool MakeMagickPair(const std::string& name, const std::string& type, int depth, MagickPair* out) {
  const std::string a = tntest::TempPath(name + "." + type);
  const std::string b = tntest::TempPath(name + "-neg." + type);
  const std::string c = tntest::TempPath(name + "-reg." + type);
  const std::string conv = tntest::kConvert;
  // A pgm picture has one channel, so the colourful plasma is turned grey before it is written.
  const std::string grey = type == "pgm" ? " -colorspace gray" : "";
  if (tntest::Run(conv + " -seed 4 -size 23x11 plasma:red-blue" + grey + " -depth " +
                  std::to_string(depth) + " " + tntest::Quote(a)) != 0)
    return false;
  if (tntest::Run(conv + " " + tntest::Quote(a) + " -negate " + tntest::Quote(b)) != 0) return false;
  // The +region ends the restriction, so the whole 23x11 picture is written and not just the
  // changed part.
  if (tntest::Run(conv + " " + tntest::Quote(a) + " -region 9x5+3+2 -negate +region " +
                  tntest::Quote(c)) != 0)
    return false;
  return tntest::ReadPnm(a, &out->plain) && tntest::ReadPnm(b, &out->negated) &&
         tntest::ReadPnm(c, &out->regionNegated);
}

// Our layout of a PNM picture: grey bytes, BGR(A) bytes or BGR(A) 16-bit little-endian words.
Raw ToRaw(const tntest::Pnm& p, int bpp, int stride, uint8_t alpha) {
  // Padding gets the fixed value 0xA5, so two buffers made from different pictures still agree
  // there and can be compared byte for byte.
  Raw r(p.width, p.height, bpp, stride, 0xA5);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* q = r.px(x, y);
      switch (bpp) {
        case 8: q[0] = static_cast<uint8_t>(p.at(x, y)); break;
        case 24: case 32:
          // PNM channels run red, green, blue; 2 - c reverses them, so q[0] receives blue.
          for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(p.at(x, y, 2 - c));
          if (bpp == 32) q[3] = alpha;
          break;
        default:
          for (int c = 0; c < 3; ++c) {
            q[2 * c] = static_cast<uint8_t>(p.at(x, y, 2 - c));
            q[2 * c + 1] = static_cast<uint8_t>(p.at(x, y, 2 - c) >> 8);
          }
          // Both bytes of the 16-bit alpha get the same value, so their order does not matter.
          if (bpp == 64) q[6] = q[7] = alpha;
      }
    }
  }
  return r;
}

// Compares pixel bytes only and skips the padding, because inverting a whole buffer may change it.
// The depth must be at least 8: for a 1-bit picture bytes would be 0 and nothing would be
// compared.
void ExpectSamePixels(Raw& ours, Raw& theirs, const char* what) {
  const int bytes = ours.bpp / 8;
  for (int y = 0; y < ours.height; ++y)
    ASSERT_EQ(0, std::memcmp(ours.row(y), theirs.row(y), static_cast<size_t>(bytes) * ours.width))
        << what << " row " << y;
}

TEST(Negative, AgreesWithImageMagick) {
  struct Case { const char* type; int depth; int bpp; } cases[] = {
      {"pgm", 8, 8}, {"ppm", 8, 24}, {"ppm", 8, 32}, {"ppm", 16, 48}, {"ppm", 16, 64},
  };
  for (const auto& c : cases) {
    MagickPair m;
    ASSERT_TRUE(MakeMagickPair(std::string("neg") + std::to_string(c.bpp), c.type, c.depth, &m));
    // The calls below use 23 and 11 as literals, so the picture must really have the expected
    // width.
    ASSERT_EQ(m.plain.width, 23);
    // For example 23 pixels of 24 bits take 69 bytes; the strides used are then 74 and -74, with
    // five padding bytes per row.
    const int rowBytes = 23 * c.bpp / 8;
    for (int stride : {rowBytes + 5, -(rowBytes + 5)}) {
      Raw ours = ToRaw(m.plain, c.bpp, stride, 0x5C);
      ASSERT_EQ(TOVANICFILTERS_Negative(ours.bits(), 23, 11, c.bpp, stride, 0, 0, 23, 11), 0);
      Raw theirs = ToRaw(m.negated, c.bpp, stride, 0x5C);  // alpha kept as it was
      ExpectSamePixels(ours, theirs, c.type);

      Raw region = ToRaw(m.plain, c.bpp, stride, 0x5C);
      ASSERT_EQ(TOVANICFILTERS_Negative(region.bits(), 23, 11, c.bpp, stride, 3, 2, 9, 5), 0);
      Raw theirRegion = ToRaw(m.regionNegated, c.bpp, stride, 0x5C);
      ExpectSamePixels(region, theirRegion, "region");
      // The region call touches no padding, so here the complete buffers must match, unlike in the
      // whole-image case above.
      EXPECT_EQ(region.data, theirRegion.data) << "padding outside the region is kept";
    }
  }
}

TEST(Negative, AgreesWithImageMagickOnBitonalPages) {
  const std::string a = tntest::TempPath("bw.pbm");
  const std::string b = tntest::TempPath("bw-neg.pbm");
  const std::string conv = tntest::kConvert;
  // The fixed seed makes the plasma repeatable, and the 50% threshold leaves only black and white.
  ASSERT_EQ(tntest::Run(conv + " -seed 2 -size 45x7 plasma: -colorspace gray -threshold 50% " + tntest::Quote(a)), 0);
  ASSERT_EQ(tntest::Run(conv + " " + tntest::Quote(a) + " -negate " + tntest::Quote(b)), 0);
  tntest::Pnm pa, pb;
  ASSERT_TRUE(tntest::ReadPnm(a, &pa));
  ASSERT_TRUE(tntest::ReadPnm(b, &pb));
  ASSERT_TRUE(pa.bitmap);
  // 45 pixels fill five bytes and five bits, so the stride of 8 leaves three spare bits and two
  // spare bytes per row.
  for (int stride : {8, -8}) {
    Raw r(45, 7, 1, stride);
    // In a PBM a 1 means black, while a set bit in our buffer means white, so the value is flipped
    // on the way in and again when the result is compared.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 45; ++x) r.setBit(x, y, pa.at(x, y) == 0);
    ASSERT_EQ(TOVANICFILTERS_Negative(r.bits(), 45, 7, 1, stride, 0, 0, 45, 7), 0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 45; ++x) ASSERT_EQ(r.white(x, y), pb.at(x, y) == 0) << x << "," << y;
  }
}

// ---- IsBitonal

TEST(IsBitonal, ExactTest) {
  Raw r(5, 3, 8, 8, 0);
  for (int x = 0; x < 5; ++x) r.px(x, 1)[0] = 255;
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 8, 8, 0, 0, 5, 3), 1);
  // One pixel a single level away from white is enough to fail the test with tolerance 0.
  r.px(4, 2)[0] = 254;
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 8, 8, 0, 0, 5, 3), 0);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 8, 8, 0, 0, 4, 3), 1) << "outside the region";
  // Colour sums other than 0 and 765.
  Raw c(2, 1, 24, 6, 0);
  std::memset(c.px(1, 0), 255, 3);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(c.bits(), 0, 0, 0, 24, 6, 0, 0, 2, 1), 1);
  // The channel sum drops from 765 to 764, which is no longer white.
  c.px(1, 0)[1] = 254;
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(c.bits(), 0, 0, 0, 24, 6, 0, 0, 2, 1), 0);
  Raw a(2, 1, 32, 8, 0);
  a.px(0, 0)[3] = 77;  // alpha is not part of the sum
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(a.bits(), 0, 0, 0, 32, 8, 0, 0, 2, 1), 1);
}

TEST(IsBitonal, TolerantShare) {
  // 100 pixels, tolerance 10 at 8 bits: 0..10 and 245..255 count; 96.08 % is needed.
  for (int offenders : {0, 3, 4, 5}) {
    // Levels 10 and 245 sit exactly on the limits of the tolerance, and the offenders at 11 and
    // 244 lie one level beyond. Three offenders leave 97 %, which is enough; four leave 96 %, just
    // under the 96.08 % that 100 - 10 / 255 * 100 asks for.
    Raw r(100, 1, 8, 100, 10);
    for (int x = 0; x < 100; x += 2) r.px(x, 0)[0] = 245;
    for (int i = 0; i < offenders; ++i) r.px(i, 0)[0] = i % 2 ? 11 : 244;
    EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 10, 0, 0, 8, 100, 0, 0, 100, 1), offenders <= 3 ? 1 : 0)
        << offenders;
  }
  // Tolerance 51 at 8 bits and 153 at 24 bits ask for 80 %.
  struct Case { int bpp, tolerance, nearCount; int expected; } cases[] = {
      {8, 51, 80, 1}, {8, 51, 79, 0}, {24, 153, 80, 1}, {24, 153, 79, 0}, {32, 153, 80, 1},
      {8, 1000, 0, 1},  // tolerance above 765 acts as 765: everything is near
  };
  for (const auto& c : cases) {
    const int bytes = c.bpp / 8;
    // The background of 128 is far from both ends. At 24 bits the near pixels have sums of 3 * 51
    // = 153 and 3 * 204 = 612, which is 765 - 153, so they lie exactly on the limits.
    Raw r(100, 1, c.bpp, 100 * bytes, 128);
    // Writes at most three bytes, so the alpha of a 32-bit pixel keeps 128.
    for (int x = 0; x < c.nearCount; ++x) std::memset(r.px(x, 0), x % 2 ? 204 : 51, 3 > bytes ? bytes : 3);
    EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), c.tolerance, 0, 0, c.bpp, r.stride, 0, 0, 100, 1), c.expected)
        << c.bpp << " " << c.tolerance << " " << c.nearCount;
  }
}

// Tolerances at the edges of an int: below 0 no pixel is near black or white and the share
// asked for is above 100 %; above 765 every pixel is near.
TEST(IsBitonal, TolerancesAtTheEdgesOfAnInt) {
  struct Case { int tolerance, expected; } cases[] = {
      {INT32_MIN, 0}, {INT32_MIN + 1, 0}, {-1, 0}, {INT32_MAX, 1},
  };
  for (int bpp : {8, 24, 32}) {
    Raw r(4, 4, bpp, 4 * bpp / 8 + 1, 0);
    // Rows alternate between white and black, so the pixels themselves would pass an exact test; a
    // 0 comes from the negative tolerance alone.
    for (int y = 0; y < 4; y += 2) std::memset(r.row(y), 255, 4 * bpp / 8);  // black and white only
    for (const auto& c : cases)
      EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), c.tolerance, 0, 0, bpp, r.stride, 0, 0, 4, 4), c.expected)
          << bpp << " bpp, tolerance " << c.tolerance;
  }
}

TEST(IsBitonal, UncheckedDepthsAndEmptyRegions) {
  Raw r(4, 4, 64, 32, 0x80);
  // Only a 1-bit page is black and white without looking; a 48/64-bit colour page is not.
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 1, 32, 0, 0, 4, 4), 1);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 48, 32, 0, 0, 4, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 64, 32, 0, 0, 4, 4), 0);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 5, 0, 0, 16, 32, 0, 0, 4, 4), 0);
  // A 1-bit depth is answered before the pixels matter, so even a null buffer gives 1; at 8 bits
  // the null buffer at the end gives 0.
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(nullptr, 0, 0, 0, 1, 32, 0, 0, 4, 4), 1);
  // Empty region: 1 for the exact test, 0 for a tolerance.
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 0, 0, 0, 8, 32, 0, 0, 0, 4), 1);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(r.bits(), 7, 0, 0, 8, 32, 0, 0, 4, 0), 0);
  EXPECT_EQ(TOVANICFILTERS_IsBitonal(nullptr, 0, 0, 0, 8, 32, 0, 0, 4, 4), 0);
}

// ---- MeasureBlackPixelsCompactness

Raw PageWithSquare(int w, int h, int left, int top, int side) {
  // Starts all white with rows rounded up to whole bytes, then clears the bits of the square. The
  // square must fit in the page.
  Raw r(w, h, 1, (w + 7) / 8, 0xFF);
  for (int y = top; y < top + side; ++y)
    for (int x = left; x < left + side; ++x) r.setBit(x, y, false);
  return r;
}

TEST(Compactness, SolidSquares) {
  // The step lies between 50 and 51: a square of side 50 counts as not compact at all, one of 51
  // as fully compact.
  struct Case { int side; float expected; } cases[] = {{100, 100.0f}, {51, 100.0f}, {50, 0.0f}, {8, 0.0f}};
  for (const auto& c : cases) {
    Raw r = PageWithSquare(200, 180, 40, 30, c.side);
    float result = -1.0f;
    ASSERT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(r.bits(), r.stride, 200, 180, &result), 0);
    EXPECT_EQ(result, c.expected) << c.side;
  }
  // A square beside a thin stroke of the same ink count: half of the ink is compact.
  Raw r = PageWithSquare(300, 200, 20, 20, 60);
  // Lays 3600 pixels, as many as the 60x60 square has, in 20 lines of 180 pixels. The lines are
  // one pixel high on every second row from 150 to 188, so none of them forms a solid area.
  for (int x = 100; x < 100 + 60 * 60; ++x) r.setBit(100 + (x - 100) % 180, 150 + (x - 100) / 180 * 2, false);
  float result = 0;
  ASSERT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(r.bits(), r.stride, 300, 200, &result), 0);
  EXPECT_FLOAT_EQ(result, 50.0f);
}

TEST(Compactness, ThinTextStrokesAreNotCompact) {
  Raw r(200, 100, 1, -25, 0xFF);
  // Draws dashes three pixels long and one pixel high on every sixth row; the page itself is
  // stored bottom-up.
  for (int y = 10; y < 90; y += 6)
    for (int x = 5; x < 195; ++x)
      if ((x / 3) % 2 == 0) r.setBit(x, y, false);
  float result = -1;
  ASSERT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(r.bits(), r.stride, 200, 100, &result), 0);
  EXPECT_LT(result, 1.0f);
  EXPECT_GE(result, 0.0f);
}

TEST(Compactness, UndefinedMeasureLeavesTheResult) {
  // The value 42 marks the result as unwritten. A page with no ink to measure returns status 0 and
  // still leaves it alone, so a caller has to preset the variable.
  float result = 42.0f;
  Raw white(64, 64, 1, 8, 0xFF);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(white.bits(), 8, 64, 64, &result), 0);
  // Ink only outside the counting area (the last two rows and columns).
  white.setBit(63, 10, false);
  white.setBit(10, 62, false);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(white.bits(), 8, 64, 64, &result), 0);
  // Fully black pages only three pixels wide or high have no defined measure either, and behave
  // like the white page.
  Raw black(3, 60, 1, 1, 0x00);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(black.bits(), 1, 3, 60, &result), 0);
  Raw flat(60, 3, 1, 8, 0x00);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(flat.bits(), 8, 60, 3, &result), 0);
  EXPECT_EQ(result, 42.0f);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(nullptr, 8, 64, 64, &result), 2);
  EXPECT_EQ(TOVANICFILTERS_MeasureBlackPixelsCompactness(white.bits(), 8, 64, 64, nullptr), 2);
  EXPECT_EQ(result, 42.0f);
}

}  // namespace
