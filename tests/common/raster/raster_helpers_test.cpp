// Raster helper set: row lengths, region copies, 1-bit region writes, grey and colour
// conversions, single pixels, black pixel counts (cross-checked with Leptonica).
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/raster/luma_tables.h"
#include "common/raster/raster_helpers.h"
#include "support/tn_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(tntest::Rng& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<unsigned char>(rng.next());
  return b;
}

// Returns the stored bit without giving it a colour; column 0 is the top bit. Column 9 is byte 1
// shifted right by 6.
bool Bit(const unsigned char* row, long long x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Rows are rounded up to whole bytes, not to words: 9 pixels at 1 bit take 2. The depths 2, 4, 40
// and 56 get the 1-bit length as well, so 10 pixels at 4 bits give 2 and not 5.
TEST(GetStride, BytesOfWidthAtEachDepth) {
  struct Case {
    int width, bpp, bytes;
  } cases[] = {
      {10, 1, 2},  {10, 4, 2},  {10, 8, 10}, {10, 16, 20}, {10, 24, 30}, {10, 32, 40},
      {10, 40, 2}, {10, 48, 60}, {10, 56, 2}, {10, 64, 80}, {9, 1, 2},   {8, 1, 1},
      {0, 1, 0},   {1, 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetStride(c.width, c.bpp), c.bytes) << c.width << " px at " << c.bpp;
}

// With every ink at 0 or 255 one corner colour has the full weight, so the result is that corner
// times 255 with the fraction cut off: cyan's green is 0.6784 * 255 = 172.99, giving 172.
TEST(CMYKToRGB, CornersOfTheInkCube) {
  struct Case {
    unsigned char c, m, y, k, r, g, b;
  } cases[] = {
      {0, 0, 0, 0, 255, 255, 255},      // no ink
      {255, 0, 0, 0, 0, 172, 239},      // 0.6784 and 0.9373, truncated
      {0, 0, 0, 255, 35, 31, 32},       // black ink alone
      {255, 255, 255, 255, 0, 0, 0},    // every ink
      {0, 0, 255, 0, 255, 241, 0},      // 0.949 * 255 = 241.995
      {255, 255, 255, 0, 54, 54, 56},   // 0.2118 / 0.2119 / 0.2235
  };
  for (const Case& c : cases) {
    // None of the expected values is 1, so an output the call fails to write is noticed.
    unsigned char r = 1, g = 1, b = 1;
    CMYKToRGB8(c.c, c.m, c.y, c.k, r, g, b);
    EXPECT_EQ(r, c.r) << int(c.c) << "," << int(c.m) << "," << int(c.y) << "," << int(c.k);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  unsigned short r16, g16, b16;
  CMYKToRGB16(65535, 0, 0, 0, r16, g16, b16);
  EXPECT_EQ(r16, 0);
  EXPECT_EQ(g16, 44458);  // 0.6784 * 65535 = 44458.9
  // 0.9373 * 65535 = 61425.96, truncated like the 8-bit values.
  EXPECT_EQ(b16, 61425);
}

TEST(CMYKToRGB, MidInkMatchesInterpolationOfTheCorners) {
  // Half of every ink: each of the 16 corners weighs 1/16.
  const double corners[16][3] = {
      {1, 1, 1},           {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},   {0.1098, 0.102, 0},
      {0.9255, 0, 0.549},  {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412},
      {0.1333, 0, 0},      {0, 0.6784, 0.9373},      {0, 0.0588, 0.1412},
      {0, 0.651, 0.3137},  {0, 0.0745, 0},           {0.1804, 0.1922, 0.5725},
      {0, 0, 0.0078},      {0.2118, 0.2119, 0.2235}, {0, 0, 0}};
  // The corners are indexed by their inks, cyan 8, magenta 4, yellow 2 and black 1, so entry 8 is
  // pure cyan and entry 14 all but black. With equal weights the order does not affect the sum.
  double sum[3] = {0, 0, 0};
  for (auto& row : corners)
    for (int ch = 0; ch < 3; ++ch) sum[ch] += row[ch];
  unsigned char r, g, b;
  // 128/255 is not exactly a half; compare with a tolerance of one step.
  CMYKToRGB8(128, 128, 128, 128, r, g, b);
  // The red column adds up to 4.7687, and 255 * 4.7687 / 16 is about 76. The tolerance covers the
  // truncation and the slightly uneven weights of 128 and 127.
  EXPECT_NEAR(r, 255 * sum[0] / 16, 1.5);
  EXPECT_NEAR(g, 255 * sum[1] / 16, 1.5);
  EXPECT_NEAR(b, 255 * sum[2] / 16, 1.5);
}

TEST(HSLToRGB, HueSectorsAndGrey) {
  struct Case {
    double h, s, l;
    unsigned char r, g, b;
  } cases[] = {
      {0, 0, 0.5, 127, 127, 127},   // grey: 0.5 * 255 truncated
      {0, 1, 0.5, 255, 0, 0},       // red
      {-0.5, 1, 0.5, 255, 0, 127},  // negative hue: blue rises
      {2, 1, 0.5, 0, 255, 0},       // green
      {4, 1, 0.5, 0, 0, 255},       // blue
      {1, 1, 0.5, 255, 255, 0},     // yellow
      {0, 1, 0.75, 255, 127, 127},  // light: p = l - s (1 - l)
      {3, 0.5, 0.25, 31, 95, 95},   // p = 0.125, q = 0.375
  };
  for (const Case& c : cases) {
    unsigned char r = 1, g = 1, b = 1;
    HSLToRGB(c.h, c.s, c.l, r, g, b);
    EXPECT_EQ(r, c.r) << c.h << " " << c.s << " " << c.l;
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  unsigned short r16, g16, b16;
  HSLToRGBHDR(0, 0, 0.5, r16, g16, b16);
  // 0.5 * 65535 = 32767.5, truncated.
  EXPECT_EQ(r16, 32767);
  EXPECT_EQ(g16, 32767);
  EXPECT_EQ(b16, 32767);
}

TEST(CopyRegion, OneBitAtOddLeftPacksFromBitSeven) {
  tntest::Rng rng(11);
  const int width = 29, height = 5, stride = 8;  // 4 bytes of pixels, then pad
  Bytes image = RandomBytes(rng, stride * height);
  // The offsets within a byte are 1, 3, 7 and again 1, the last one starting in the second byte.
  // From column 7 the 13 pixels reach into a third source byte although they fit in two output
  // bytes.
  for (int left : {1, 3, 7, 9}) {
    const int top = 1, w = 13, h = 3;
    unsigned char* out = nullptr;
    // This overload allocates the output and hands it to the caller, who releases it with free.
    ASSERT_EQ(CopyRegion(&out, image.data(), 1, stride, left, top, w, h), 0);
    ASSERT_NE(out, nullptr);
    const int rowBytes = GetStride(w, 1);
    for (int i = 0; i < h; ++i) {
      const unsigned char* row = out + i * rowBytes;
      for (int j = 0; j < w; ++j)
        EXPECT_EQ(Bit(row, j), Bit(image.data() + (top + i) * stride, left + j))
            << "left " << left << " row " << i << " col " << j;
      // A row of 13 pixels leaves 3 bits in its second byte. They must be 0 and not carry the
      // random source pixels that follow the region.
      for (int j = w; j < rowBytes * 8; ++j) EXPECT_FALSE(Bit(row, j)) << "pad bit " << j;
    }
    free(out);
  }
  (void)width;
}

TEST(CopyRegion, WholeRowsKeepPadBits) {
  tntest::Rng rng(12);
  const int stride = 4, height = 6;
  Bytes image = RandomBytes(rng, stride * height);
  Bytes dst(stride * 4, 0xAA);
  // 27 pixels fill 4 bytes with 5 bits to spare. Starting at column 0 with equal strides, the
  // bytes arrive as they are, so unlike in the shifted copy the spare bits keep the source's
  // values.
  ASSERT_EQ(CopyRegion(dst.data(), stride, image.data(), 1, stride, 0, 2, 27, 4), 0);
  EXPECT_TRUE(std::equal(dst.begin(), dst.end(), image.begin() + 2 * stride));
  // Bottom-up addressing: a negative stride walks towards lower addresses.
  Bytes up(stride * 2, 0);
  // The source pointer is the last row, at 5 * 4 = 20, and row i is read at 20 - 4 * i. The copy
  // therefore receives row 5 first and then row 4.
  ASSERT_EQ(CopyRegion(up.data(), stride, image.data() + 5 * stride, 1, -stride, 0, 0, 27, 2), 0);
  EXPECT_TRUE(std::equal(up.begin(), up.begin() + stride, image.begin() + 5 * stride));
  EXPECT_TRUE(std::equal(up.begin() + stride, up.end(), image.begin() + 4 * stride));
}

TEST(CopyRegion, DepthsAndRefusals) {
  tntest::Rng rng(13);
  const int stride = 40, height = 4;
  Bytes image = RandomBytes(rng, stride * height);
  // 24 bits: rows of 3 * width bytes from 3 * left.
  unsigned char* out = nullptr;
  ASSERT_EQ(CopyRegion(&out, image.data(), 24, stride, 2, 1, 5, 2), 0);
  // Output rows follow one another at 5 * 3 = 15 bytes with no alignment. The source offset of 6
  // is column 2 times 3 bytes.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(memcmp(out + i * 15, image.data() + (1 + i) * stride + 6, 15), 0);
  free(out);
  // 16 bits (and other depths) are refused and nothing is allocated.
  for (int bpp : {16, 2, 4, 12, 0, 65}) {
    unsigned char* none = nullptr;
    // Code 2 is the refusal. The pointer must stay null, so a caller has nothing to free after it.
    // 16 bits is refused here even though GetStride knows that depth.
    EXPECT_EQ(CopyRegion(&none, image.data(), bpp, stride, 0, 0, 4, 2), 2) << bpp;
    EXPECT_EQ(none, nullptr);
    // The overload that writes to a caller's buffer has to refuse the same depths.
    Bytes dst(16);
    EXPECT_EQ(CopyRegion(dst.data(), 8, image.data(), bpp, stride, 0, 0, 4, 2), 2) << bpp;
  }
  // An empty region copies nothing.
  Bytes dst(8, 0x55);
  EXPECT_EQ(CopyRegion(dst.data(), 8, image.data(), 8, stride, 0, 0, 8, 0), 0);
  EXPECT_EQ(dst, Bytes(8, 0x55));
}

TEST(SetRegion, OneBitRegionWritesOnlyItsBits) {
  tntest::Rng rng(14);
  // The region covers columns 5 to 23: it begins inside a byte and ends exactly on a byte
  // boundary, so the first byte needs merging with the image.
  const int stride = 6, height = 5, left = 5, top = 1, w = 19, h = 3;
  const Bytes image = RandomBytes(rng, stride * height);
  const Bytes src = RandomBytes(rng, 3 * h);  // packed rows of 3 bytes
  Bytes out = image;
  SetRegion_1(out.data(), src.data(), 40, height, stride, left, top, 3, w, h);
  // The scan runs over all 48 bits of a row, beyond the image width of 40, to catch writes into
  // the padding.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < stride * 8; ++x) {
      const bool in = y >= top && y < top + h && x >= left && x < left + w;
      const bool expect = in ? Bit(src.data() + (y - top) * 3, x - left)
                             : Bit(image.data() + y * stride, x);
      ASSERT_EQ(Bit(out.data() + y * stride, x), expect) << x << "," << y;
    }
}

// The flags say which source pixels are copied. Copying white alone can only set bits, an OR;
// copying black alone can only clear them, an AND; with neither the destination stays as it was.
TEST(SetRegion_1Ex, FlagMatrix) {
  // Destination 1010..., source 1100...; the region starts at an odd column.
  const int stride = 4, left = 5, w = 17;
  const Bytes image(stride, 0xAA);
  // Shifted to column 5, this pattern meets the destination in all four combinations within
  // columns 5 to 8: (0,1), (1,1), (0,0) and (1,0), destination first. Copying black alone, for
  // example, clears column 8.
  const Bytes src = {0xCC, 0xCC, 0xCC};
  struct Case {
    bool copyBlack, copyWhite;
    const char* effect;
  } cases[] = {{true, true, "copy"}, {false, true, "set"}, {true, false, "clear"},
               {false, false, "none"}};
  for (const Case& c : cases) {
    Bytes out = image;
    SetRegion_1Ex(out.data(), src.data(), stride, left, 0, 3, w, 1, c.copyBlack, c.copyWhite);
    for (int x = 0; x < stride * 8; ++x) {
      const bool d = Bit(image.data(), x);
      bool expect = d;
      if (x >= left && x < left + w) {
        const bool s = Bit(src.data(), x - left);
        if (c.copyBlack && c.copyWhite) expect = s;
        else if (c.copyWhite) expect = d || s;
        else if (c.copyBlack) expect = d && s;
      }
      EXPECT_EQ(Bit(out.data(), x), expect) << c.effect << " column " << x;
    }
  }
  // Nothing happens for an empty region.
  Bytes out = image;
  SetRegion_1Ex(out.data(), src.data(), stride, left, 0, 3, 0, 1, true, true);
  EXPECT_EQ(out, image);
}

TEST(LumaTables, RoundedWeights) {
  for (int i = 0; i < 256; ++i) {
    // round(k i / 255) with halves up, in integers.
    EXPECT_EQ(tn::TR[i], (2 * 54 * i + 255) / 510) << i;
    // For example level 50: 182 * 50 / 255 = 35.7, and (18200 + 255) / 510 gives 36 in integer
    // division.
    EXPECT_EQ(tn::TG[i], (2 * 182 * i + 255) / 510) << i;
    EXPECT_EQ(tn::TB[i], (2 * 19 * i + 255) / 510) << i;
    EXPECT_EQ(tn::WeightRed(i), tn::TR[i]) << i;
    EXPECT_EQ(tn::WeightGreen(i), tn::TG[i]) << i;
    EXPECT_EQ(tn::WeightBlue(i), tn::TB[i]) << i;
  }
  // The three weights 54, 182 and 19 add up to 255, so a grey sum still fits a byte at full white.
  EXPECT_EQ(tn::TR[255] + tn::TG[255] + tn::TB[255], 255);  // white stays white
}

// Each channel is weighted and rounded by its table before the sum, so grey 10 comes out as 2 + 7
// + 1 = 10. Rounding once after adding could differ by a step for other colours.
TEST(CopyRegion2GrayScale, GreyWeights) {
  struct Case {
    unsigned char b, g, r, grey;
  } cases[] = {{0, 0, 255, 54},   {0, 255, 0, 182}, {255, 0, 0, 19},
               {255, 255, 255, 255}, {10, 10, 10, 10}, {0, 0, 0, 0},
               {100, 50, 200, 85}};  // TR 42 + TG 36 + TB 7
  Bytes px24, px32;
  for (const Case& c : cases) {
    // The same colours at both depths. The fourth byte, 0x77, must have no influence on the 32-bit
    // result.
    px24.insert(px24.end(), {c.b, c.g, c.r});
    px32.insert(px32.end(), {c.b, c.g, c.r, 0x77});
  }
  const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
  unsigned char* g24 = CopyRegion2GrayScale(px24.data(), 24, 3 * n, 0, 0, n, 1, false);
  unsigned char* g32 = CopyRegion2GrayScale(px32.data(), 32, 4 * n, 0, 0, n, 1, false);
  // With the last flag true the pixels are taken as grey already and the blue byte is copied
  // without weighting.
  unsigned char* blue = CopyRegion2GrayScale(px32.data(), 32, 4 * n, 0, 0, n, 1, true);
  ASSERT_TRUE(g24 && g32 && blue);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(g24[i], cases[i].grey) << i;
    EXPECT_EQ(g32[i], cases[i].grey) << i;
    EXPECT_EQ(blue[i], cases[i].b) << i;
  }
  free(g24);
  free(g32);
  free(blue);
  // 1 bit: 0xFF for white, 0 for black; depths other than 1, 8, 24, 32 give null.
  const unsigned char bits[] = {0xA5};
  unsigned char* g1 = CopyRegion2GrayScale(bits, 1, 1, 1, 0, 6, 1, false);
  ASSERT_NE(g1, nullptr);
  const unsigned char expect1[] = {0, 255, 0, 0, 255, 0};
  EXPECT_EQ(memcmp(g1, expect1, 6), 0);
  free(g1);
  EXPECT_EQ(CopyRegion2GrayScale(bits, 16, 2, 0, 0, 1, 1, false), nullptr);
  EXPECT_EQ(CopyRegion2RGB(bits, 16, 2, 0, 0, 1, 1), nullptr);
}

TEST(CopyRegion2RGB, EachDepthToBlueGreenRed) {
  const unsigned char bits1[] = {0x5F, 0x00};  // 0101 1111
  // Columns 1 to 3 of 0101 1111 are 1, 0, 1, so white, black, white with three equal bytes per
  // pixel.
  unsigned char* rgb = CopyRegion2RGB(bits1, 1, 1, 1, 0, 3, 1);
  ASSERT_NE(rgb, nullptr);
  const unsigned char expect1[] = {255, 255, 255, 0, 0, 0, 255, 255, 255};
  EXPECT_EQ(memcmp(rgb, expect1, 9), 0);
  free(rgb);
  const unsigned char grey[] = {1, 2, 3, 4, 5, 6};
  rgb = CopyRegion2RGB(grey, 8, 3, 1, 1, 2, 1);  // row 1, columns 1 and 2
  ASSERT_NE(rgb, nullptr);
  const unsigned char expect8[] = {5, 5, 5, 6, 6, 6};
  EXPECT_EQ(memcmp(rgb, expect8, 6), 0);
  free(rgb);
  const unsigned char bgr[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Two rows of 6 bytes, one pixel from column 1 of each. The output rows are packed to 3 bytes,
  // and the byte order is kept.
  rgb = CopyRegion2RGB(bgr, 24, 6, 1, 0, 1, 2);
  ASSERT_NE(rgb, nullptr);
  const unsigned char expect24[] = {4, 5, 6, 10, 11, 12};
  EXPECT_EQ(memcmp(rgb, expect24, 6), 0);
  free(rgb);
}

TEST(SetGreyAndRGBRegion, WriteBackPaths) {
  // Grey into 24 bits: all three bytes; into 1 bit: white from 128 up.
  Bytes bgr(6, 0);
  const Bytes greys = {127, 128};
  SetGrayScaleRegion(bgr.data(), greys.data(), 24, 6, 0, 0, 2, 1);
  EXPECT_EQ(bgr, (Bytes{127, 127, 127, 128, 128, 128}));
  Bytes bits = {0x00, 0xFF};
  // The region begins in row 1, so the first byte stays 0x00. Grey 127 is below the limit and
  // clears column 3, mask 0x10, which turns 0xFF into 0xEF; 128 counts as white.
  SetGrayScaleRegion(bits.data(), greys.data(), 1, 1, 3, 1, 2, 1);
  EXPECT_EQ(bits, (Bytes{0x00, 0xEF}));  // column 3 cleared, column 4 set
  // Colour into 8 bits: grey weights, or the blue byte with is grey; into 1 bit by that grey.
  const Bytes colour = {0, 0, 255, 200, 0, 0};  // red (54), blue 200 (15)
  Bytes grey8(2, 0);
  SetRGBRegion(grey8.data(), colour.data(), 8, 2, 0, 0, 2, 1, false);
  EXPECT_EQ(grey8, (Bytes{54, 15}));
  SetRGBRegion(grey8.data(), colour.data(), 8, 2, 0, 0, 2, 1, true);
  EXPECT_EQ(grey8, (Bytes{0, 200}));
  Bytes bit = {0x80};
  // Taken as grey, the blue bytes 0 and 200 give black and white, so 0x80 becomes 0x40. The
  // weighted greys 54 and 15 would both be black, which makes the flag's effect visible.
  SetRGBRegion(bit.data(), colour.data(), 1, 1, 0, 0, 2, 1, true);
  EXPECT_EQ(bit, (Bytes{0x40}));
}

TEST(SetGreyAndRGBRegion, UnsupportedDepthsWriteNothing) {
  Bytes image(12, 0x42);
  const Bytes grey(4, 0x99), rgb(12, 0x99);
  // 8-bit destinations are not handled by the grey writer, nor 24-bit ones by the colour writer on
  // the next line. Both return nothing to say so; the image simply keeps its bytes.
  SetGrayScaleRegion(image.data(), grey.data(), 8, 4, 0, 0, 4, 1);
  SetRGBRegion(image.data(), rgb.data(), 24, 12, 0, 0, 4, 1, false);
  EXPECT_EQ(image, Bytes(12, 0x42));
  // 32 bits keep the alpha byte.
  Bytes argb = {1, 2, 3, 4};
  const Bytes one = {9, 8, 7};
  SetRGBRegion(argb.data(), one.data(), 32, 4, 0, 0, 1, 1, false);
  EXPECT_EQ(argb, (Bytes{9, 8, 7, 4}));
}

TEST(Pixels, GetAndSet) {
  Bytes b1 = {0x80, 0x00};
  // A 1-bit pixel is read as 255 or 0, not as 1 or 0, although SetPixel takes 1 for white.
  EXPECT_EQ(getPixel(b1.data(), 0, 0, 1, 2), 255u);
  EXPECT_EQ(getPixel(b1.data(), 1, 0, 1, 2), 0u);
  // Column 9 is the second bit of byte 1, mask 0x40.
  EXPECT_EQ(SetPixel(b1.data(), 9, 0, 1, 1, 2), 0);
  EXPECT_EQ(b1[1], 0x40);
  EXPECT_EQ(SetPixel(b1.data(), 0, 0, 0, 1, 2), 0);
  EXPECT_EQ(b1[0], 0x00);

  Bytes b24 = {0, 0, 0, 0x11, 0x22, 0x33};
  // The first byte in memory is the lowest of the result: 0x11, 0x22, 0x33 read as 0x332211.
  // Writing follows the same order, so 0xABCDEF puts 0xEF first.
  EXPECT_EQ(getPixel(b24.data(), 1, 0, 24, 6), 0x332211u);
  EXPECT_EQ(SetPixel(b24.data(), 0, 0, 0xABCDEF, 24, 6), 0);
  EXPECT_EQ(b24[0], 0xEF);
  EXPECT_EQ(b24[2], 0xAB);
  Bytes b32 = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(getPixel(b32.data(), 0, 1, 32, 4), 0x08070605u);
  Bytes b8 = {0, 0, 0, 7};
  EXPECT_EQ(getPixel(b8.data(), 1, 1, 8, 2), 7u);

  // Refusals: negative coordinates or no buffer; other depths write nothing.
  EXPECT_EQ(SetPixel(b8.data(), -1, 0, 1, 8, 2), 2);
  EXPECT_EQ(SetPixel(b8.data(), 0, -1, 1, 8, 2), 2);
  EXPECT_EQ(SetPixel(nullptr, 0, 0, 1, 8, 2), 2);
  // An unsupported depth returns 0 just as a success does, so the return value does not tell
  // whether a pixel was written. Only bad coordinates and a missing buffer give 2.
  EXPECT_EQ(SetPixel(b8.data(), 0, 0, 0xFFFF, 16, 2), 0);
  EXPECT_EQ(b8, (Bytes{0, 0, 0, 7}));
  EXPECT_EQ(getPixel(b8.data(), 0, 0, 16, 2), 0u);
}

// Alpha is the top byte, then red, green and blue. ToARGB takes alpha as its last argument, so the
// order of the parameters differs from the order in the packed value.
TEST(Pixels, PackedColours) {
  unsigned char r, g, b, a;
  GetARGB(0x80112233u, r, g, b, a);
  EXPECT_EQ(a, 0x80);
  EXPECT_EQ(r, 0x11);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x33);
  EXPECT_EQ(ToARGB(0x11, 0x22, 0x33, 0x80), 0x80112233u);
}

// BubbleSort puts the largest value first for both int and double; ascendingBubbleSort is the one
// that goes upwards. Equal values, the two nines here, are both kept.
TEST(Sorts, BubbleSortDirections) {
  int ints[] = {3, 9, -1, 9, 0};
  BubbleSort(ints, 5);
  EXPECT_EQ(std::vector<int>(ints, ints + 5), (std::vector<int>{9, 9, 3, 0, -1}));
  double up[] = {2.5, -1, 7};
  ascendingBubbleSort(up, 3);
  EXPECT_EQ(std::vector<double>(up, up + 3), (std::vector<double>{-1, 2.5, 7}));
  double down[] = {2.5, -1, 7};
  BubbleSort(down, 3);
  EXPECT_EQ(std::vector<double>(down, down + 3), (std::vector<double>{7, 2.5, -1}));
}

TEST(Write1BppLine0, CopiesOnlyTheRun) {
  tntest::Rng rng(15);
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes src = RandomBytes(rng, 6);
    const Bytes image = RandomBytes(rng, 12);
    // count is at most 47 - x, so the run ends before column 47 and leaves at least one pixel
    // after it that must not change.
    const int x = static_cast<int>(rng.below(30)), count = 1 + static_cast<int>(rng.below(48 - x - 1));
    Bytes out = image;
    Write1BppLine0(out.data(), src.data(), 1, count, 6, x);
    for (int c = 0; c < 48; ++c) {
      const bool in = c >= x && c < x + count;
      // The source is read at the same column c as the destination, not from its start: column x
      // of the line goes to column x of row 1.
      ASSERT_EQ(Bit(out.data() + 6, c), in ? Bit(src.data(), c) : Bit(image.data() + 6, c))
          << "x " << x << " count " << count << " column " << c;
    }
    // Row 1 is written, so the 6 bytes of row 0 before it have to stay intact.
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + 6, image.begin()));
  }
}

// Black pixels of a region, counted by Leptonica over an image built pixel by pixel.
TEST(CountBlackPixels, AgreesWithLeptonica) {
  tntest::Rng rng(16);
  for (int trial = 0; trial < 60; ++trial) {
    const int width = 1 + static_cast<int>(rng.below(150));
    const int height = 1 + static_cast<int>(rng.below(20));
    // Up to 4 spare bytes per row, filled with random bits like the rest, so counting past the
    // region's right edge would give a wrong sum.
    const int stride = GetStride(width, 1) + static_cast<int>(rng.below(5));
    Bytes image = RandomBytes(rng, static_cast<size_t>(stride) * height);
    if (trial % 3 == 0)
      for (auto& v : image) v |= static_cast<unsigned char>(rng.next());  // mostly white
    Pix* pix = pixCreate(width, height, 1);
    ASSERT_NE(pix, nullptr);
    // pixCreate starts with all pixels 0, so only black ones need setting. Raw black is a clear
    // bit and Leptonica's is 1, which is why the test is negated.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!Bit(image.data() + y * stride, x)) pixSetPixel(pix, x, y, 1);
    for (int r = 0; r < 8; ++r) {
      // The size is drawn from what remains to the right and below, so the region has at least one
      // pixel and stays inside the image. Leptonica then counts the same rectangle without
      // clipping it.
      const int left = static_cast<int>(rng.below(width));
      const int top = static_cast<int>(rng.below(height));
      const int w = 1 + static_cast<int>(rng.below(width - left));
      const int h = 1 + static_cast<int>(rng.below(height - top));
      Box* box = boxCreate(left, top, w, h);
      l_int32 expect = -1;
      ASSERT_EQ(pixCountPixelsInRect(pix, box, &expect, nullptr), 0);
      boxDestroy(&box);
      EXPECT_EQ(CountBlackPixels(image.data(), stride, left, top, w, h), expect)
          << width << "x" << height << " region " << left << "," << top << " " << w << "x" << h;
    }
    // A zero width or a negative height is an empty region and counts 0.
    EXPECT_EQ(CountBlackPixels(image.data(), stride, 0, 0, 0, height), 0);
    EXPECT_EQ(CountBlackPixels(image.data(), stride, 0, 0, width, -1), 0);
    pixDestroy(&pix);
  }
}

// Row offsets beyond 2^31 bytes must not wrap. A sparse mapping gives the address space
// without the memory.
TEST(LargeImages, OffsetsAre64Bit) {
  // 2 GiB plus 64 MiB, which leaves room for the row at 2049 MiB and for the pixel just above 2^31
  // bytes.
  const size_t size = (size_t{1} << 31) + (size_t{1} << 26);
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "no address space for a 2 GiB mapping";
  auto* bits = static_cast<unsigned char*>(map);
  const int stride = 1 << 20;
  const int row = 2049;  // 2049 MiB into the mapping
  // The product is formed in size_t. In int, 2049 * 2^20 = 2148532224 would exceed the maximum of
  // 2147483647.
  unsigned char* p = bits + static_cast<size_t>(row) * stride;
  const unsigned char px[] = {10, 20, 30, 0, 40, 50, 60, 0};
  memcpy(p + 4 * 5, px, sizeof(px));

  unsigned char* rgb = CopyRegion2RGB(bits, 32, stride, 5, row, 2, 1);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb[0], 10);
  // Index 5 is the third byte of the second pixel: the zero fourth bytes of the source are dropped
  // in the conversion.
  EXPECT_EQ(rgb[5], 60);
  free(rgb);
  unsigned char* grey = CopyRegion2GrayScale(bits, 32, stride, 5, row, 2, 1, true);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey[1], 40);
  free(grey);
  EXPECT_EQ(getPixel(bits, 5, row, 32, stride), 0x001E140Au);
  // A pixel whose column offset alone exceeds 2^31 bytes (x * bpp beyond 32 bits).
  const int x = (1 << 29) + 3;
  // The byte offset is x * 4 = 2^31 + 12 and the bit offset 2^34 + 96. The stride of 0 does no
  // harm because the row is 0, so the column alone decides the address.
  EXPECT_EQ(SetPixel(bits, x, 0, 0x01020304u, 32, 0), 0);
  EXPECT_EQ(getPixel(bits, x, 0, 32, 0), 0x01020304u);
  // Reads the address directly, since a set and a get that wrapped in the same way would still
  // agree with each other.
  EXPECT_EQ(bits[static_cast<size_t>(x) * 4], 0x04);
  const Bytes grey2 = {77, 88};
  SetGrayScaleRegion(bits, grey2.data(), 32, stride, 5, row, 2, 1);
  EXPECT_EQ(p[20], 77);
  // Byte 26 is the third byte of pixel 6, which starts at 24, so the second grey value must have
  // been spread over the colour bytes.
  EXPECT_EQ(p[26], 88);
  munmap(map, size);
}

}  // namespace
