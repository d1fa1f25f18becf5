// Conversions to standard depths: every path with the values that decide it, what results
// carry over, row converters, in-place alpha changes, DIB export and the colour counter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imageplug/convert/ConversionTables.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

namespace {

struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

// With the masks left at 0, a 16-bit bitmap is read as 555, which several tests rely on; 565 needs
// its three masks. The pixels are expected to start at zero and the palette as a grey ramp.
BitmapPtr Make(int bpp, int width, int height, int type = TOVANIC_IT_BITMAP,
               int alpha = TOVANIC_ALPHA_STRAIGHT, int topDown = 0, unsigned r = 0,
               unsigned g = 0, unsigned b = 0) {
  return BitmapPtr(TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(type), alpha, topDown,
                                        width, height, bpp, r, g, b, 0));
}

// Row 0 is the bottom row whichever way the bitmap is stored, so the tests can be written without
// regard to the storage order.
uint8_t* RowUp(TovanicBitmap* b, int y) { return TOVANIC_GetScanLineDownTop(b, y); }

// Writes the low byte first. It serves both for packed 16-bit pixels and for the samples of the
// 16-bit-per-channel types.
void Put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
unsigned Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The rounding that the conversions must reproduce, worked out apart from their table: M(128, 200)
// is 25727 / 255 = 100, and M(255, v) is v. Blends in the tests weight the background with 255 -
// alpha, so alpha 128 goes with M(127, ...).
uint8_t M(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// Returns the bytes as stored: blue, green, red and, at 32 bits, alpha. It suits whole-byte
// depths; y counts from the bottom.
std::vector<uint8_t> Pixel(TovanicBitmap* b, int x, int y) {
  const int n = TOVANIC_GetBPP(b) / 8;
  const uint8_t* p = RowUp(b, y) + x * n;
  return std::vector<uint8_t>(p, p + n);
}

// ---- 8 bits and grey -----------------------------------------------------------------------

TEST(ConvertTo8Bits, OneBitPalettes) {
  // Ten pixels reach into a second byte, so the row loop has to carry on past a full byte and stop
  // inside the next.
  BitmapPtr b = Make(1, 10, 2);
  b->palette[0] = RGBQUAD{0, 0, 255, 255};  // red
  b->palette[1] = RGBQUAD{0, 255, 0, 255};  // green
  RowUp(b.get(), 0)[0] = 0xA0;              // 1 0 1 0 0 ...
  RowUp(b.get(), 1)[1] = 0x40;              // pixel 9
  BitmapPtr r(TOVANIC_ConvertTo8Bits(b.get()));
  ASSERT_TRUE(r);
  EXPECT_EQ(TOVANIC_GetBPP(r.get()), 8);
  // The two colours move to the ends of the palette: bit 0 becomes index 0 and bit 1 becomes index
  // 255, not 1.
  EXPECT_EQ(r->palette[0].rgbRed, 255);
  EXPECT_EQ(r->palette[0].rgbGreen, 0);
  EXPECT_EQ(r->palette[255].rgbGreen, 255);
  EXPECT_EQ(r->palette[255].rgbRed, 0);
  EXPECT_EQ(r->palette[100].rgbRed, 100);  // the grey ramp between
  const uint8_t row0[10] = {255, 0, 255, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(RowUp(r.get(), 0), row0, 10));
  EXPECT_EQ(RowUp(r.get(), 1)[9], 255);
  EXPECT_EQ(r->top_down, b->top_down);

  // Min-is-white: the descending ramp keeps the look of every pixel.
  b->palette[0] = RGBQUAD{255, 255, 255, 255};
  b->palette[1] = RGBQUAD{0, 0, 0, 255};
  // The colour type follows from the palette, so rewriting the two entries is enough to switch the
  // conversion to its other branch.
  ASSERT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISWHITE);
  r.reset(TOVANIC_ConvertTo8Bits(b.get()));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r->palette[i].rgbBlue, 255 - i);
  // Pixel 0 has bit 1, which is black here. It is stored as 255, and entry 255 of the descending
  // ramp is 0.
  EXPECT_EQ(r->palette[RowUp(r.get(), 0)[0]].rgbRed, 0);    // black stays black
  EXPECT_EQ(r->palette[RowUp(r.get(), 0)[1]].rgbRed, 255);  // white stays white

  // Min-is-black: the ascending ramp.
  b->palette[0] = RGBQUAD{0, 0, 0, 255};
  b->palette[1] = RGBQUAD{255, 255, 255, 255};
  r.reset(TOVANIC_ConvertTo8Bits(b.get()));
  EXPECT_EQ(r->palette[0].rgbRed, 0);
  EXPECT_EQ(r->palette[255].rgbRed, 255);
}

TEST(ConvertTo8Bits, FourBitsAndDirectColours) {
  BitmapPtr b4 = Make(4, 5, 1);
  for (int i = 0; i < 16; ++i) b4->palette[i] = RGBQUAD{uint8_t(i * 16), 0, 0, 255};
  // The high half of a byte is the left pixel: 0x1F gives 1 and 15. The fifth pixel uses just the
  // high half of the third byte.
  const uint8_t nibbles[3] = {0x1F, 0xA3, 0x70};
  memcpy(RowUp(b4.get(), 0), nibbles, 3);
  BitmapPtr r(TOVANIC_ConvertTo8Bits(b4.get()));
  const uint8_t expected[5] = {1, 15, 10, 3, 7};
  EXPECT_EQ(0, memcmp(RowUp(r.get(), 0), expected, 5));
  EXPECT_EQ(r->palette[15].rgbBlue, 240);  // colour palette copied
  EXPECT_EQ(r->palette[16].rgbBlue, 16);   // the ramp stays after it

  // 24 and 32 bits: grey weights, the fourth byte ignored.
  struct Case {
    uint8_t b, g, r;
    uint8_t grey;
  };
  // For 10, 20, 30 the weighted terms are 6 for red, 14 for green and 1 for blue, which makes 21.
  // The pure colours show the weights themselves: 54, 182 and 19.
  const Case cases[] = {{10, 20, 30, 21}, {77, 77, 77, 77}, {255, 255, 255, 255},
                        {0, 0, 255, 54},  {0, 255, 0, 182}, {255, 0, 0, 19}, {0, 0, 0, 0}};
  for (int bpp : {24, 32}) {
    BitmapPtr b = Make(bpp, 7, 1, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 1);
    for (int i = 0; i < 7; ++i) {
      uint8_t* p = RowUp(b.get(), 0) + i * (bpp / 8);
      p[0] = cases[i].b;
      p[1] = cases[i].g;
      p[2] = cases[i].r;
      // The first pixel gets alpha 0 although the bitmap is marked as straight alpha; its grey
      // must still be 21.
      if (bpp == 32) p[3] = static_cast<uint8_t>(i * 40);
    }
    BitmapPtr g(TOVANIC_ConvertTo8Bits(b.get()));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->top_down, 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(RowUp(g.get(), 0)[i], cases[i].grey) << bpp << " " << i;
  }

  // 16 bits, 565 and 555: grey of the widened fields.
  BitmapPtr b565 = Make(16, 2, 1, TOVANIC_IT_BITMAP, 0, 0, 0xF800, 0x07E0, 0x001F);
  Put16(RowUp(b565.get(), 0), 0xF800);  // red 31 -> 255
  Put16(RowUp(b565.get(), 0) + 2, (20 << 11) | (40 << 5) | 10);
  r.reset(TOVANIC_ConvertTo8Bits(b565.get()));
  EXPECT_EQ(RowUp(r.get(), 0)[0], 54);
  // The fields widen to 164, 161 and 82 by value * 255 / maximum, cut down. Their weighted terms
  // are 35 + 115 + 6 = 156.
  EXPECT_EQ(RowUp(r.get(), 0)[1], M(54, 20 * 255 / 31) + M(182, 40 * 255 / 63) + M(19, 10 * 255 / 31));
  BitmapPtr b555 = Make(16, 1, 1);
  Put16(RowUp(b555.get(), 0), 0x8000 | (31 << 5));  // bit 15 ignored, green 31
  r.reset(TOVANIC_ConvertTo8Bits(b555.get()));
  EXPECT_EQ(RowUp(r.get(), 0)[0], 182);
}

TEST(ConvertTo8Bits, ClonesUnsupportedAndRefusals) {
  BitmapPtr b8 = Make(8, 3, 3);
  b8->palette[7] = RGBQUAD{1, 2, 3, 255};
  RowUp(b8.get(), 1)[1] = 7;
  BitmapPtr r(TOVANIC_ConvertTo8Bits(b8.get()));
  ASSERT_TRUE(r);
  // Even when nothing needs converting the caller gets a new bitmap, so source and result are
  // released separately.
  EXPECT_NE(r.get(), b8.get());
  EXPECT_EQ(r->palette[7].rgbRed, 3);  // the colour palette stays
  EXPECT_EQ(RowUp(r.get(), 1)[1], 7);

  BitmapPtr u16(TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 2, 1));
  Put16(RowUp(u16.get(), 0), 0x12FF);
  Put16(RowUp(u16.get(), 0) + 2, 0xFF00);
  r.reset(TOVANIC_ConvertTo8Bits(u16.get()));
  ASSERT_TRUE(r);
  // The high byte is kept without rounding: 0x12FF gives 0x12, not 0x13.
  EXPECT_EQ(RowUp(r.get(), 0)[0], 0x12);
  EXPECT_EQ(RowUp(r.get(), 0)[1], 0xFF);

  BitmapPtr b2 = Make(2, 3, 3);  // an odd depth: a clone
  r.reset(TOVANIC_ConvertTo8Bits(b2.get()));
  ASSERT_TRUE(r);
  EXPECT_EQ(TOVANIC_GetBPP(r.get()), 2);

  BitmapPtr rgbf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 2, 2));
  EXPECT_EQ(TOVANIC_ConvertTo8Bits(rgbf.get()), nullptr);
  EXPECT_EQ(TOVANIC_ConvertTo8Bits(nullptr), nullptr);
  // The first argument asks for a header without pixels. The conversions below have nothing to
  // read and must answer null.
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
  for (auto* f : {TOVANIC_ConvertTo8Bits, TOVANIC_ConvertToGreyscale, TOVANIC_ConvertTo16Bits555,
                  TOVANIC_ConvertTo16Bits565, TOVANIC_ConvertTo24Bits}) {
    EXPECT_EQ(f(header.get()), nullptr);
    EXPECT_EQ(f(nullptr), nullptr);
  }
  // Tested outside the loop because it takes an alpha type as well, so its signature does not fit
  // the list.
  EXPECT_EQ(TOVANIC_ConvertTo32Bits(header.get(), TOVANIC_ALPHA_STRAIGHT), nullptr);
  EXPECT_EQ(TOVANIC_CreateGdiDibFromBitmap(header.get()), nullptr);
}

TEST(ConvertToGreyscale, PalettesMapThroughTheirGrey) {
  BitmapPtr b = Make(4, 3, 1);
  b->palette[0] = RGBQUAD{10, 20, 30, 255};
  b->palette[1] = RGBQUAD{200, 200, 200, 255};
  b->palette[2] = RGBQUAD{0, 0, 255, 255};
  // Indices 0, 1 and 2. ConvertTo8Bits would keep them as they are and copy the palette; here they
  // are replaced by the grey of their entries, so that the result can have a plain ascending ramp.
  RowUp(b.get(), 0)[0] = 0x01;
  RowUp(b.get(), 0)[1] = 0x20;
  BitmapPtr g(TOVANIC_ConvertToGreyscale(b.get()));
  ASSERT_TRUE(g);
  const uint8_t expected[3] = {21, 200, 54};
  EXPECT_EQ(0, memcmp(RowUp(g.get(), 0), expected, 3));
  EXPECT_EQ(TOVANIC_GetColorType(g.get()), TOVANIC_CT_MINISBLACK);

  // Min-is-white 1 bit: black and white keep their look.
  BitmapPtr w = Make(1, 2, 1);
  w->palette[0] = RGBQUAD{255, 255, 255, 255};
  w->palette[1] = RGBQUAD{0, 0, 0, 255};
  RowUp(w.get(), 0)[0] = 0x40;
  g.reset(TOVANIC_ConvertToGreyscale(w.get()));
  // Bit 0 is white in this palette and gives the value 255. The look is kept in the pixels
  // themselves and not by a descending ramp as in ConvertTo8Bits.
  EXPECT_EQ(RowUp(g.get(), 0)[0], 255);
  EXPECT_EQ(RowUp(g.get(), 0)[1], 0);

  // Other colour types go through ConvertTo8Bits.
  BitmapPtr c = Make(24, 1, 1);
  RowUp(c.get(), 0)[2] = 255;
  g.reset(TOVANIC_ConvertToGreyscale(c.get()));
  EXPECT_EQ(RowUp(g.get(), 0)[0], 54);
}

// ---- 16 bits -------------------------------------------------------------------------------

TEST(ConvertTo16Bits, LayoutsAndPacking) {
  BitmapPtr b = Make(24, 2, 1);
  uint8_t* p = RowUp(b.get(), 0);
  // Two pixels, blue first. Their values lie around the steps of 8 and 4 that packing cuts to.
  const uint8_t px[6] = {0xFF, 0x80, 0x08, 0x07, 0x04, 0xF8};
  memcpy(p, px, 6);
  BitmapPtr r555(TOVANIC_ConvertTo16Bits555(b.get()));
  BitmapPtr r565(TOVANIC_ConvertTo16Bits565(b.get()));
  ASSERT_TRUE(r555 && r565);
  EXPECT_EQ(r555->red_mask, 0x7C00u);
  EXPECT_EQ(r565->red_mask, 0xF800u);
  EXPECT_EQ(r565->green_mask, 0x07E0u);
  // The low bits are dropped: red 0x08 >> 3 = 1, green 0x80 >> 3 = 16, blue 0xFF >> 3 = 31. With
  // 565 green keeps six bits, 0x80 >> 2 = 32, and in the second pixel 0x04 survives as 1 where 555
  // loses it.
  EXPECT_EQ(Get16(RowUp(r555.get(), 0)), (1u << 10) | (16u << 5) | 31u);
  EXPECT_EQ(Get16(RowUp(r565.get(), 0)), (1u << 11) | (32u << 5) | 31u);
  EXPECT_EQ(Get16(RowUp(r555.get(), 0) + 2), (31u << 10) | (0u << 5) | 0u);
  EXPECT_EQ(Get16(RowUp(r565.get(), 0) + 2), (31u << 11) | (1u << 5) | 0u);

  // 565 -> 555 drops the lowest green bit; 555 -> 565 widens green.
  BitmapPtr back(TOVANIC_ConvertTo16Bits555(r565.get()));
  EXPECT_EQ(Get16(RowUp(back.get(), 0)), (1u << 10) | (16u << 5) | 31u);
  BitmapPtr wide(TOVANIC_ConvertTo16Bits565(r555.get()));
  // Green 16 is widened to 8 bits first, 16 * 255 / 31 = 131, and then cut to six bits: 131 >> 2 =
  // 32.
  EXPECT_EQ(Get16(RowUp(wide.get(), 0)), (1u << 11) | (((16u * 255 / 31) >> 2) << 5) | 31u);
  // Already in the target layout: a clone.
  BitmapPtr same(TOVANIC_ConvertTo16Bits565(r565.get()));
  EXPECT_EQ(Get16(RowUp(same.get(), 0)), Get16(RowUp(r565.get(), 0)));

  // Palette sources and 32 bits with alpha (through 24 bits, composed over black).
  BitmapPtr b8 = Make(8, 1, 1);
  b8->palette[0] = RGBQUAD{0, 0, 255, 255};
  r565.reset(TOVANIC_ConvertTo16Bits565(b8.get()));
  EXPECT_EQ(Get16(RowUp(r565.get(), 0)), 31u << 11);
  BitmapPtr b32 = Make(32, 1, 1);
  // Passing null removes the background, so the half-transparent pixel is composed over black.
  TOVANIC_SetBackgroundColor(b32.get(), nullptr);
  const uint8_t half[4] = {255, 255, 255, 128};
  memcpy(RowUp(b32.get(), 0), half, 4);
  r555.reset(TOVANIC_ConvertTo16Bits555(b32.get()));
  // White at alpha 128 gives M(128, 255) = 128 in each channel, and 128 >> 3 = 16.
  EXPECT_EQ(Get16(RowUp(r555.get(), 0)), (16u << 10) | (16u << 5) | 16u);
  BitmapPtr rgbaf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBAF, 1, 1));
  EXPECT_EQ(TOVANIC_ConvertTo16Bits555(rgbaf.get()), nullptr);
}

// ---- 24 bits -------------------------------------------------------------------------------

TEST(ConvertTo24Bits, HighTypesAndFloats) {
  BitmapPtr u16(TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 1, 1));
  Put16(RowUp(u16.get(), 0), 0xAB12);
  BitmapPtr r(TOVANIC_ConvertTo24Bits(u16.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB}));
  EXPECT_EQ(r->top_down, 1);

  BitmapPtr rgb16(TOVANIC_CreateBitmapType(TOVANIC_IT_RGB16, 1, 1));
  // This type stores red first while the 24-bit result stores blue first, so the channels have to
  // change places.
  Put16(RowUp(rgb16.get(), 0), 0x1100);      // red
  Put16(RowUp(rgb16.get(), 0) + 2, 0x22FF);  // green
  Put16(RowUp(rgb16.get(), 0) + 4, 0x3300);  // blue
  r.reset(TOVANIC_ConvertTo24Bits(rgb16.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11}));

  // RGBF -0.2, 0.5, 1.5 (and NaN) in every position of a row.
  BitmapPtr rgbf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 4, 1));
  // The range is clamped to 0..1 and then scaled with rounding, so 0.5 gives 128. NaN compares
  // false with everything and has to be brought to 0 explicitly or by the order of the
  // comparisons.
  const float values[4] = {-0.2f, 0.5f, 1.5f, NAN};
  const uint8_t expected[4] = {0, 128, 255, 0};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) {
      // Rotating the values by x + c sends all four through each of the three channel positions.
      const float v = values[(x + c) % 4];
      memcpy(RowUp(rgbf.get(), 0) + 12 * x + 4 * c, &v, 4);
    }
  r.reset(TOVANIC_ConvertTo24Bits(rgbf.get()));
  ASSERT_TRUE(r);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(Pixel(r.get(), x, 0)[2 - c], expected[(x + c) % 4]) << x << " " << c;

  BitmapPtr rgbaf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBAF, 2, 2));
  // Float colour with alpha is refused here although RGBF is accepted; ConvertTo32Bits takes it.
  EXPECT_EQ(TOVANIC_ConvertTo24Bits(rgbaf.get()), nullptr);
  BitmapPtr cmyk = Make(32, 2, 2, TOVANIC_IT_CMYK);
  EXPECT_EQ(TOVANIC_ConvertTo24Bits(cmyk.get()), nullptr);
}

TEST(ConvertTo24Bits, Rgba16AlphaAndBackground) {
  BitmapPtr b(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBA16, 4, 1));
  ASSERT_EQ(b->alpha_type, TOVANIC_ALPHA_STRAIGHT);
  // The high byte of the alpha counts: these are 0, 255, 128 and 255, so 0xFF10 is treated as
  // opaque.
  const unsigned alphas[4] = {0, 65535, 0x8000, 0xFF10};
  for (int x = 0; x < 4; ++x) {
    uint8_t* p = RowUp(b.get(), 0) + 8 * x;
    Put16(p, 0xC800);      // red 200
    Put16(p + 2, 0x6400);  // green 100
    Put16(p + 4, 0x0A00);  // blue 10
    Put16(p + 6, alphas[x]);
  }
  const RGBQUAD white{255, 255, 255, 0};
  TOVANIC_SetBackgroundColor(b.get(), &white);
  BitmapPtr r(TOVANIC_ConvertTo24Bits(b.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Pixel(r.get(), 1, 0), (std::vector<uint8_t>{10, 100, 200}));
  // With weights 128 and 127 the channels come to 5 + 127 = 132, 50 + 127 = 177 and 100 + 127 =
  // 227.
  EXPECT_EQ(Pixel(r.get(), 2, 0),
            (std::vector<uint8_t>{uint8_t(M(128, 10) + M(127, 255)), uint8_t(M(128, 100) + M(127, 255)),
                                  uint8_t(M(128, 200) + M(127, 255))}));
  EXPECT_EQ(Pixel(r.get(), 3, 0), (std::vector<uint8_t>{M(255, 10), M(255, 100), M(255, 200)}));
  // Without a background: composed over black.
  TOVANIC_SetBackgroundColor(b.get(), nullptr);
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Pixel(r.get(), 2, 0), (std::vector<uint8_t>{M(128, 10), M(128, 100), M(128, 200)}));
  // Premultiplied: the colour as stored.
  b->alpha_type = TOVANIC_ALPHA_PREMULTIPLIED;
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  // Alpha is 0 here, yet the stored colour comes out, because premultiplied colour over no
  // background needs no further weighting.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{10, 100, 200}));
}

TEST(ConvertTo24Bits, ThirtyTwoBitsByAlphaTypeAndBackground) {
  BitmapPtr b = Make(32, 3, 1);
  // The same colour three times with alpha 0, 255 and 128, so differences in the results come from
  // alpha alone.
  const uint8_t px[12] = {200, 100, 0, 0, 200, 100, 0, 255, 200, 100, 0, 128};
  memcpy(RowUp(b.get(), 0), px, 12);
  ASSERT_TRUE(TOVANIC_HasBackgroundColor(b.get()));  // white by default
  BitmapPtr r(TOVANIC_ConvertTo24Bits(b.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Pixel(r.get(), 1, 0), (std::vector<uint8_t>{200, 100, 0}));
  EXPECT_EQ(Pixel(r.get(), 2, 0), (std::vector<uint8_t>{uint8_t(M(128, 200) + M(127, 255)),
                                                        uint8_t(M(128, 100) + M(127, 255)),
                                                        M(127, 255)}));
  TOVANIC_SetBackgroundColor(b.get(), nullptr);
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Pixel(r.get(), 2, 0), (std::vector<uint8_t>{M(128, 200), M(128, 100), 0}));
  b->alpha_type = TOVANIC_ALPHA_NONE;
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  // The bytes are the same as before; just the alpha type says that the fourth byte is to be
  // ignored, so alpha 0 no longer hides the pixel.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{200, 100, 0}));
  // Premultiplied over a background: colour plus the background's share.
  b->alpha_type = TOVANIC_ALPHA_PREMULTIPLIED;
  const RGBQUAD grey{100, 100, 100, 0};
  TOVANIC_SetBackgroundColor(b.get(), &grey);
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  // At alpha 0 the whole background is added: 200 + 100 is held at 255 and must not wrap to 44.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 200, 100}));
  EXPECT_EQ(Pixel(r.get(), 2, 0), (std::vector<uint8_t>{uint8_t(200 + M(127, 100)),
                                                        uint8_t(100 + M(127, 100)), M(127, 100)}));
}

TEST(ConvertTo24Bits, PaletteTransparencyShowsTheRecordBackground) {
  BitmapPtr b = Make(8, 6, 1);
  b->palette[5] = RGBQUAD{255, 0, 255, 0};  // magenta, fully transparent
  // Over white this gives red 200 + 127 = 327, held at 255, because the background's share is
  // added to the full colour.
  b->palette[6] = RGBQUAD{0, 0, 200, 128};  // half-transparent red
  RowUp(b.get(), 0)[0] = 5;
  RowUp(b.get(), 0)[1] = 6;
  // Entry 7 is untouched and opaque, so it has to pass through as the ramp's grey 7 whatever the
  // background is.
  RowUp(b.get(), 0)[2] = 7;
  const RGBQUAD white{255, 255, 255, 0};
  TOVANIC_SetBackgroundColor(b.get(), &white);
  BitmapPtr r(TOVANIC_ConvertTo24Bits(b.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  // The entry's own colour is not weighted by its alpha.
  EXPECT_EQ(Pixel(r.get(), 1, 0), (std::vector<uint8_t>{M(127, 255), M(127, 255), 255}));
  EXPECT_EQ(Pixel(r.get(), 2, 0), (std::vector<uint8_t>{7, 7, 7}));
  const RGBQUAD black{0, 0, 0, 0};
  TOVANIC_SetBackgroundColor(b.get(), &black);
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  // Black adds nothing, so the fully transparent entry shows its own magenta. The white seen
  // before was magenta plus white, clamped.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 0, 255}));
  // The record's bytes count even when the background is not marked set.
  b->background = RGBQUAD{0, 255, 0, 0};
  ASSERT_FALSE(TOVANIC_HasBackgroundColor(b.get()));
  r.reset(TOVANIC_ConvertTo24Bits(b.get()));
  // The green of the record is added to the magenta, which gives white.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  // The source palette is untouched.
  EXPECT_EQ(b->palette[5].rgbReserved, 0);

  // 1 and 4 bits; 16 bits 555 and 565.
  BitmapPtr b1 = Make(1, 9, 1);
  // Pixel 8 is the top bit of the second byte; pixel 7, the last of the first byte, must stay
  // black.
  RowUp(b1.get(), 0)[1] = 0x80;
  r.reset(TOVANIC_ConvertTo24Bits(b1.get()));
  EXPECT_EQ(Pixel(r.get(), 8, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Pixel(r.get(), 7, 0), (std::vector<uint8_t>{0, 0, 0}));
  BitmapPtr b16 = Make(16, 1, 1, TOVANIC_IT_BITMAP, 0, 0, 0xF800, 0x07E0, 0x001F);
  // The widest green and values next to the ends of the range: 1 * 255 / 31 gives 8 and 30 * 255 /
  // 31 gives 246.
  Put16(RowUp(b16.get(), 0), (1u << 11) | (63u << 5) | 30u);
  r.reset(TOVANIC_ConvertTo24Bits(b16.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{uint8_t(30 * 255 / 31), 255, uint8_t(255 / 31)}));
  BitmapPtr b555 = Make(16, 1, 1);
  // Green 31 is the maximum of five bits and must widen to 255. Read as a six-bit field, the same
  // value would give 125.
  Put16(RowUp(b555.get(), 0), (1u << 10) | (31u << 5) | 30u);
  r.reset(TOVANIC_ConvertTo24Bits(b555.get()));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{uint8_t(30 * 255 / 31), 255, uint8_t(255 / 31)}));
}

TEST(ConvertTo24Bits, RowsPairFromTheBottomAndExtrasCarryOver) {
  for (int topDown : {0, 1}) {
    BitmapPtr b = Make(8, 2, 3, TOVANIC_IT_BITMAP, 0, topDown);
    for (int i = 0; i < 256; ++i) b->palette[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), 9, 255};
    // The rows hold 10, 20 and 30 from the bottom up, so a conversion that paired rows by their
    // place in memory would return them upside down.
    for (int y = 0; y < 3; ++y) RowUp(b.get(), y)[0] = static_cast<uint8_t>(10 * (y + 1));
    TOVANIC_SetDotsPerMeterX(b.get(), 1000);
    TOVANIC_SetDotsPerMeterY(b.get(), 2000);
    const uint8_t icc[4] = {1, 2, 3, 4};
    TOVANIC_CreateICCProfile(b.get(), "p", icc, 4);
    const RGBQUAD bg{1, 2, 3, 0};
    TOVANIC_SetBackgroundColor(b.get(), &bg);
    TovanicMetadata* tag = TOVANIC_CreateTag();
    TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
    TOVANIC_SetTagCount(tag, 3);
    TOVANIC_SetTagLength(tag, 3);
    TOVANIC_SetTagValue(tag, "abc");
    TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Comment", tag);
    // The caller's tag is gone before the conversion starts, so the bitmap cannot lean on it.
    TOVANIC_DeleteTag(tag);
    BitmapPtr thumb = Make(24, 2, 2);
    TOVANIC_SetThumbnail(b.get(), thumb.get());

    BitmapPtr r(TOVANIC_ConvertTo24Bits(b.get()));
    ASSERT_TRUE(r);
    // The 24-bit result is stored top-down whichever way the source was, so callers must not copy
    // rows between the two by memory position.
    EXPECT_EQ(r->top_down, 1);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(Pixel(r.get(), 0, y), (std::vector<uint8_t>{uint8_t(10 * (y + 1)),
                                                            uint8_t(255 - 10 * (y + 1)), 9}));
    EXPECT_EQ(TOVANIC_GetDotsPerMeterX(r.get()), 1000);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterY(r.get()), 2000);
    EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, r.get()), 1u);
    EXPECT_NE(TOVANIC_GetThumbnail(r.get()), nullptr);
    // The profile is the one extra set above that is dropped with the conversion, along with the
    // background; resolution, metadata and thumbnail stay.
    EXPECT_FALSE(TOVANIC_HasICCProfile(r.get()));
    RGBQUAD got;
    ASSERT_TRUE(TOVANIC_GetBackgroundColor(r.get(), &got));
    // The source's red was 3, so the 255 shows that its background was not copied.
    EXPECT_EQ(got.rgbRed, 255);  // the result keeps its own white background

    // Conversions that build through an intermediate carry the same extras.
    BitmapPtr r16(TOVANIC_ConvertTo16Bits565(b.get()));
    EXPECT_EQ(TOVANIC_GetMetadataCount(TOVANIC_MD_COMMENTS, r16.get()), 1u);
    EXPECT_EQ(TOVANIC_GetDotsPerMeterY(r16.get()), 2000);
    // Although this path goes through a top-down 24-bit bitmap, the result has the storage order
    // of the source.
    EXPECT_EQ(r16->top_down, topDown);
  }
}

// ---- 32 bits -------------------------------------------------------------------------------

TEST(ConvertTo32Bits, SourcesAndAlphaTypes) {
  BitmapPtr rgbf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 2, 2));
  EXPECT_EQ(TOVANIC_ConvertTo32Bits(rgbf.get(), TOVANIC_ALPHA_STRAIGHT), nullptr);

  BitmapPtr b24 = Make(24, 1, 1);
  memcpy(RowUp(b24.get(), 0), "\x01\x02\x03", 3);
  BitmapPtr r(TOVANIC_ConvertTo32Bits(b24.get(), TOVANIC_ALPHA_STRAIGHT));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(r->top_down, 1);
  EXPECT_EQ(r->alpha_type, TOVANIC_ALPHA_STRAIGHT);

  // RGBA16 straight to premultiplied.
  BitmapPtr b64(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBA16, 1, 1));
  uint8_t* p = RowUp(b64.get(), 0);
  // The low byte is full and the high byte 0: rounding would give red 1, cutting gives 0.
  Put16(p, 0x00FF);       // red 0
  Put16(p + 2, 0x6400);   // green 100
  Put16(p + 4, 0xC800);   // blue 200
  Put16(p + 6, 0x8000);   // alpha 128
  r.reset(TOVANIC_ConvertTo32Bits(b64.get(), TOVANIC_ALPHA_PREMULTIPLIED));
  // Premultiplying happens after the cut to 8 bits: M(128, 200) = 100 and M(128, 100) = 50.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{100, 50, 0, 128}));
  EXPECT_EQ(r->alpha_type, TOVANIC_ALPHA_PREMULTIPLIED);

  // RGBAF with each channel through the float rule.
  BitmapPtr bf(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBAF, 1, 1));
  const float v[4] = {1.5f, 0.5f, -1.0f, 1.0f};
  memcpy(RowUp(bf.get(), 0), v, 16);
  r.reset(TOVANIC_ConvertTo32Bits(bf.get(), TOVANIC_ALPHA_STRAIGHT));
  // The floats are stored red first, so 1.5 ends up in the third byte as 255 and -1.0 in the first
  // as 0.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0, 128, 255, 255}));

  // Palettes: straight keeps the entries; none composes transparent ones over the background.
  BitmapPtr b8 = Make(8, 2, 1);
  b8->palette[1] = RGBQUAD{255, 0, 255, 0};
  RowUp(b8.get(), 0)[0] = 1;
  r.reset(TOVANIC_ConvertTo32Bits(b8.get(), TOVANIC_ALPHA_STRAIGHT));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 0, 255, 0}));
  EXPECT_EQ(Pixel(r.get(), 1, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  r.reset(TOVANIC_ConvertTo32Bits(b8.get(), TOVANIC_ALPHA_NONE));
  // The transparent magenta is composed with the default white background and then marked opaque.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
  r.reset(TOVANIC_ConvertTo32Bits(b8.get(), TOVANIC_ALPHA_PREMULTIPLIED));
  // For premultiplied output the colour is the composed white and the alpha stays 0, so
  // transparent palette pixels do not come out as four zeros.
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255, 0}));

  // 32-bit sources: a clone, changed to the requested alpha type.
  BitmapPtr b32 = Make(32, 1, 1);
  const uint8_t px[4] = {200, 100, 0, 128};
  memcpy(RowUp(b32.get(), 0), px, 4);
  r.reset(TOVANIC_ConvertTo32Bits(b32.get(), TOVANIC_ALPHA_PREMULTIPLIED));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{100, 50, 0, 128}));
  // The in-place alpha change runs on a clone, so the source must still hold its straight values.
  EXPECT_EQ(0, memcmp(RowUp(b32.get(), 0), px, 4));

  // 16 bits 565 and 555; grey samples.
  BitmapPtr b16 = Make(16, 1, 1, TOVANIC_IT_BITMAP, 0, 0, 0xF800, 0x07E0, 0x001F);
  Put16(RowUp(b16.get(), 0), 0xFFFF);
  r.reset(TOVANIC_ConvertTo32Bits(b16.get(), TOVANIC_ALPHA_STRAIGHT));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
  BitmapPtr u16(TOVANIC_CreateBitmapType(TOVANIC_IT_UINT16, 1, 1));
  Put16(RowUp(u16.get(), 0), 0x7F00);
  r.reset(TOVANIC_ConvertTo32Bits(u16.get(), TOVANIC_ALPHA_STRAIGHT));
  EXPECT_EQ(Pixel(r.get(), 0, 0), (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 255}));
}

// ---- In place ------------------------------------------------------------------------------

TEST(Change32BitPixelFormat, EveryPair) {
  BitmapPtr b = Make(32, 4, 1);
  // A half-transparent pixel, a fully transparent one that still has colour bytes, an opaque one,
  // and the first pixel again in premultiplied form.
  const uint8_t px[16] = {200, 100, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 100, 50, 0, 128};
  // The function under test works in place, so both the bytes and the alpha type have to be
  // restored before the next pair.
  auto reset = [&](int alphaType) {
    memcpy(RowUp(b.get(), 0), px, 16);
    b->alpha_type = alphaType;
  };
  reset(TOVANIC_ALPHA_NONE);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_NONE, TOVANIC_ALPHA_STRAIGHT);
  EXPECT_EQ(b->alpha_type, TOVANIC_ALPHA_STRAIGHT);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(b.get(), x, 0)[3], 255);

  reset(TOVANIC_ALPHA_STRAIGHT);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_STRAIGHT, TOVANIC_ALPHA_PREMULTIPLIED);
  EXPECT_EQ(Pixel(b.get(), 0, 0), (std::vector<uint8_t>{100, 50, 0, 128}));
  // Colour under alpha 0 is lost when premultiplying; going back to straight cannot recover it.
  EXPECT_EQ(Pixel(b.get(), 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(b.get(), 2, 0), (std::vector<uint8_t>{1, 2, 3, 255}));

  reset(TOVANIC_ALPHA_PREMULTIPLIED);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_PREMULTIPLIED, TOVANIC_ALPHA_STRAIGHT);
  // 100 * 255 / 128 is 199.2 and 50 * 255 / 128 is 99.6; both are cut down, so the round trip from
  // 200 and 100 ends one lower.
  EXPECT_EQ(Pixel(b.get(), 3, 0), (std::vector<uint8_t>{199, 99, 0, 128}));
  // The un-premultiply table has 0 for alpha 0, so these pixels must be skipped and not looked up
  // if their bytes are to survive.
  EXPECT_EQ(Pixel(b.get(), 1, 0), (std::vector<uint8_t>{10, 20, 30, 0}));  // alpha 0 unchanged

  const RGBQUAD bg{50, 60, 70, 0};
  TOVANIC_SetBackgroundColor(b.get(), &bg);
  reset(TOVANIC_ALPHA_PREMULTIPLIED);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_PREMULTIPLIED, TOVANIC_ALPHA_NONE);
  // The background's shares at weight 127 are 25, 30 and 35, which gives 225, 130 and 35.
  EXPECT_EQ(Pixel(b.get(), 0, 0), (std::vector<uint8_t>{uint8_t(200 + M(127, 50)),
                                                        uint8_t(100 + M(127, 60)), M(127, 70), 255}));
  // A fully transparent pixel takes exactly the background; its stored 10, 20, 30 are not added.
  // ConvertLine32To24Blended does add them and gives 60, 80, 100 for the same pixel.
  EXPECT_EQ(Pixel(b.get(), 1, 0), (std::vector<uint8_t>{50, 60, 70, 255}));
  reset(TOVANIC_ALPHA_STRAIGHT);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_STRAIGHT, TOVANIC_ALPHA_NONE);
  EXPECT_EQ(Pixel(b.get(), 0, 0), (std::vector<uint8_t>{uint8_t(M(128, 200) + M(127, 50)),
                                                        uint8_t(M(128, 100) + M(127, 60)),
                                                        M(127, 70), 255}));
  EXPECT_EQ(Pixel(b.get(), 1, 0), (std::vector<uint8_t>{50, 60, 70, 255}));

  TOVANIC_SetBackgroundColor(b.get(), nullptr);
  reset(TOVANIC_ALPHA_PREMULTIPLIED);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_PREMULTIPLIED, TOVANIC_ALPHA_NONE);
  // Not even the alpha bytes are set to 255 in this case; just the recorded alpha type changes.
  EXPECT_EQ(0, memcmp(RowUp(b.get(), 0), px, 16));  // no background: unchanged
  EXPECT_EQ(b->alpha_type, TOVANIC_ALPHA_NONE);
  reset(TOVANIC_ALPHA_STRAIGHT);
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_STRAIGHT, TOVANIC_ALPHA_NONE);
  // Unlike the premultiplied case, straight colours are weighted as over black, and their alpha
  // becomes 255.
  EXPECT_EQ(Pixel(b.get(), 0, 0), (std::vector<uint8_t>{M(128, 200), M(128, 100), 0, 255}));
  EXPECT_EQ(Pixel(b.get(), 1, 0), (std::vector<uint8_t>{0, 0, 0, 255}));

  reset(TOVANIC_ALPHA_STRAIGHT);
  // An alpha type outside the known values is recorded as given, while the pixels are left alone.
  TOVANIC_Change32BitPixelFormat(b.get(), TOVANIC_ALPHA_STRAIGHT, static_cast<TOVANIC_ALPHA_TYPE>(7));
  EXPECT_EQ(b->alpha_type, 7);
  EXPECT_EQ(0, memcmp(RowUp(b.get(), 0), px, 16));
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 32, 0, 0, 0, 0));
  // There are no pixels to walk through, so the call has to stop at changing the type.
  TOVANIC_Change32BitPixelFormat(header.get(), TOVANIC_ALPHA_STRAIGHT, TOVANIC_ALPHA_NONE);
  EXPECT_EQ(header->alpha_type, TOVANIC_ALPHA_NONE);
}

TEST(InPlace, FastPackSwapAndTransparency) {
  BitmapPtr b = Make(32, 3, 2);
  // Byte i of row y is y * 100 + i. Pixel 1 of row 1 is therefore 104, 105, 106 with alpha 107,
  // and any misplaced byte can be traced.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) RowUp(b.get(), y)[i] = static_cast<uint8_t>(y * 100 + i);
  EXPECT_TRUE(HasTransparency32(b.get()));
  // The swap runs on a copy because the packing checks below need the original byte order.
  BitmapPtr copy(TOVANIC_Clone(b.get()));
  ASSERT_TRUE(SwapRedBlue32(copy.get()));
  // Bytes 0 and 2 change places; green and alpha stay where they are.
  EXPECT_EQ(Pixel(copy.get(), 1, 1), (std::vector<uint8_t>{106, 105, 104, 107}));

  ASSERT_TRUE(TOVANIC_FastConvert32To24BitsInline(b.get()));
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);
  // Code that walks the packed bitmap must go on using the stride and not work it out from the
  // width.
  EXPECT_EQ(TOVANIC_GetStride(b.get()), 12u);  // kept while the packed row needs 9
  EXPECT_EQ(b->alpha_type, TOVANIC_ALPHA_NONE);
  const uint8_t packed[9] = {100, 101, 102, 104, 105, 106, 108, 109, 110};
  // The alpha bytes 103, 107 and 111 have been squeezed out. Row 1 is checked because it also
  // shows that the row did not move.
  EXPECT_EQ(0, memcmp(RowUp(b.get(), 1), packed, 9));
  // The bitmap now has 24 bits, so a second call finds nothing to pack and refuses.
  EXPECT_FALSE(TOVANIC_FastConvert32To24BitsInline(b.get()));
  // Despite its name the swap takes 24-bit bitmaps too; the 8-bit one further down is refused.
  EXPECT_TRUE(SwapRedBlue32(b.get()));
  EXPECT_EQ(Pixel(b.get(), 2, 1), (std::vector<uint8_t>{110, 109, 108}));

  BitmapPtr opaque = Make(32, 2, 2);
  memset(TOVANIC_GetBits(opaque.get()), 255, TOVANIC_GetSize(opaque.get()));
  EXPECT_FALSE(HasTransparency32(opaque.get()));
  BitmapPtr b8 = Make(8, 2, 2);
  EXPECT_FALSE(HasTransparency32(b8.get()));
  EXPECT_FALSE(SwapRedBlue32(b8.get()));
  EXPECT_FALSE(SwapRedBlue32(nullptr));
  BitmapPtr empty = Make(24, 3, 0);
  // A bitmap without rows counts as done, not as a failure.
  EXPECT_TRUE(SwapRedBlue32(empty.get()));
}

TEST(RowConverters, AlphaLayouts) {
  // Alpha 128, 0, 255 and 7. The last pixel has colour equal to its alpha, which as premultiplied
  // colour means nearly full intensity.
  const uint8_t src[16] = {200, 100, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 7, 7, 7, 7};
  uint8_t dst[16];
  ConvertLine32PremultTo32StdAlpha(dst, src, 4);
  // 200 at alpha 128 would be 398 and is held at 255. 7 at alpha 7 gives 254 and not 255, because
  // the table cuts down a factor stored in single precision.
  const uint8_t unpremult[16] = {255, 199, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 254, 254, 254, 7};
  EXPECT_EQ(0, memcmp(dst, unpremult, 16));
  ConvertLine32To32NoAlpha(dst, src, 4);
  const uint8_t noAlpha[16] = {200, 100, 0, 255, 10, 20, 30, 255, 1, 2, 3, 255, 7, 7, 7, 255};
  EXPECT_EQ(0, memcmp(dst, noAlpha, 16));
  ConvertLine32PremultToToBmpV532StdAlpha(dst, src, 4);
  // Same values as the first conversion, but alpha comes first in each pixel, ahead of blue, green
  // and red.
  const uint8_t v5[16] = {128, 255, 199, 0, 0, 10, 20, 30, 255, 1, 2, 3, 7, 254, 254, 254};
  EXPECT_EQ(0, memcmp(dst, v5, 16));
  ConvertLine32StdAlphaTo32Premult(dst, src, 4);
  // 7 * 7 + 127 is below 255, so colour 7 at alpha 7 vanishes while the alpha itself is kept.
  const uint8_t premult[16] = {100, 50, 0, 128, 0, 0, 0, 0, 1, 2, 3, 255, 0, 0, 0, 7};
  EXPECT_EQ(0, memcmp(dst, premult, 16));
  ConvertLine32StdAlphaToBmpV532(dst, src, 4);
  // Straight input needs no arithmetic here, just the move of alpha to the front.
  const uint8_t v5s[16] = {128, 200, 100, 0, 0, 10, 20, 30, 255, 1, 2, 3, 7, 7, 7, 7};
  EXPECT_EQ(0, memcmp(dst, v5s, 16));

  RGBQUAD palette[256] = {};
  // Alpha 0 in the entry is ignored by the row converter. Composing palette transparency belongs
  // to ConvertTo24Bits.
  palette[9] = RGBQUAD{1, 2, 3, 0};
  const uint8_t idx[2] = {9, 0};
  uint8_t out[6];
  ConvertLine8To24(out, idx, 2, palette);
  const uint8_t expected[6] = {1, 2, 3, 0, 0, 0};
  EXPECT_EQ(0, memcmp(out, expected, 6));

  // Low byte first these are 0xFFFF, white, and 0x001F, pure blue.
  const uint8_t w565[4] = {0xFF, 0xFF, 0x1F, 0x00};
  uint8_t o24[6], o32[8];
  ConvertLine16To24_565(o24, w565, 2);
  ConvertLine16To32_565(o32, w565, 2);
  const uint8_t e24[6] = {255, 255, 255, 255, 0, 0};
  const uint8_t e32[8] = {255, 255, 255, 255, 255, 0, 0, 255};
  EXPECT_EQ(0, memcmp(o24, e24, 6));
  EXPECT_EQ(0, memcmp(o32, e32, 8));

  // Blended: straight and premultiplied over a background.
  const RGBQUAD bg{50, 60, 70, 0};
  // A width of 2 fills the six bytes of out exactly.
  ConvertLine32To24Blended(out, src, 2, TOVANIC_ALPHA_STRAIGHT, &bg);
  const uint8_t blendS[6] = {uint8_t(M(128, 200) + M(127, 50)), uint8_t(M(128, 100) + M(127, 60)),
                             M(127, 70), 50, 60, 70};
  EXPECT_EQ(0, memcmp(out, blendS, 6));
  ConvertLine32To24Blended(out, src, 2, TOVANIC_ALPHA_PREMULTIPLIED, &bg);
  const uint8_t blendP[6] = {uint8_t(200 + M(127, 50)), uint8_t(100 + M(127, 60)), M(127, 70),
                             60, 80, 100};
  EXPECT_EQ(0, memcmp(out, blendP, 6));

  // ConvertLine32To24 reads rows from the bottom.
  BitmapPtr b = Make(32, 1, 2, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 1);
  TOVANIC_SetBackgroundColor(b.get(), nullptr);
  memcpy(RowUp(b.get(), 0), src, 4);
  memcpy(RowUp(b.get(), 1), src + 8, 4);
  // This converter is given the bitmap and a row number, not a row pointer, so it can take the
  // alpha type and the background from the bitmap.
  ConvertLine32To24(b.get(), 0, out);
  EXPECT_EQ(0, memcmp(out, std::vector<uint8_t>{M(128, 200), M(128, 100), 0}.data(), 3));
  ConvertLine32To24(b.get(), 1, out);
  EXPECT_EQ(0, memcmp(out, src + 8, 3));
}

// ---- DIB export and colour counting ------------------------------------------------------

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

TEST(GdiDib, HeaderPaletteMasksAndRowOrder) {
  BitmapPtr b = Make(24, 3, 2, TOVANIC_IT_BITMAP, 0, 1);  // top-down
  // Marks the rows 1 and 2 from the bottom, so the export order can be read from the first byte of
  // each row.
  for (int y = 0; y < 2; ++y) RowUp(b.get(), y)[0] = static_cast<uint8_t>(y + 1);
  uint8_t* dib = TOVANIC_CreateGdiDibFromBitmap(b.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(Le32(dib), 40u);
  EXPECT_EQ(Le32(dib + 4), 3u);
  EXPECT_EQ(Le32(dib + 8), 2u);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(Le32(dib + 20), 24u);  // stride 12 x 2 rows
  EXPECT_EQ(dib[40], 1);           // bottom row first
  // The second row starts one stride of 12 bytes after the 40-byte header.
  EXPECT_EQ(dib[52], 2);
  free(dib);

  BitmapPtr p = Make(32, 1, 1, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_PREMULTIPLIED);
  memcpy(RowUp(p.get(), 0), "\x64\x32\x00\x80", 4);
  dib = TOVANIC_CreateGdiDibFromBitmap(p.get());
  // A DIB is written with straight alpha, so 100 and 50 at alpha 128 become 199 (0xC7) and 99
  // (0x63).
  EXPECT_EQ(0, memcmp(dib + 40, "\xC7\x63\x00\x80", 4));
  free(dib);

  BitmapPtr m = Make(16, 2, 1, TOVANIC_IT_BITMAP, 0, 0, 0xF800, 0x07E0, 0x001F);
  dib = TOVANIC_CreateGdiDibFromBitmap(m.get());
  // Compression 3 is BI_BITFIELDS: three 4-byte masks follow the header, ahead of the pixels.
  EXPECT_EQ(Le32(dib + 16), 3u);
  EXPECT_EQ(Le32(dib + 40), 0xF800u);
  EXPECT_EQ(Le32(dib + 44), 0x07E0u);
  EXPECT_EQ(Le32(dib + 48), 0x001Fu);
  free(dib);

  // A colours-used count beyond the palette's entries: the extra entries are zeros.
  BitmapPtr q = Make(1, 8, 1);
  // A 1-bit bitmap has two palette entries, but the header count decides how much room the DIB's
  // palette takes.
  q->header.biClrUsed = 4;
  RowUp(q.get(), 0)[0] = 0x5A;
  dib = TOVANIC_CreateGdiDibFromBitmap(q.get());
  EXPECT_EQ(Le32(dib + 32), 4u);
  EXPECT_EQ(Le32(dib + 44), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(dib + 48), 0u);
  // Four entries of 4 bytes after the header put the pixels at 40 + 16 = 56.
  EXPECT_EQ(dib[56], 0x5A);
  free(dib);

  q->header.biClrUsed = 0xFFFFFFFFu;  // no such palette: refused, never a 16 GiB block
  EXPECT_EQ(TOVANIC_CreateGdiDibFromBitmap(q.get()), nullptr);

  BitmapPtr f(TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 1, 1));
  EXPECT_EQ(TOVANIC_CreateGdiDibFromBitmap(f.get()), nullptr);
  EXPECT_EQ(TOVANIC_CreateGdiDibFromBitmap(nullptr), nullptr);
}

TEST(ColorCount, StopsAtTheTwoHundredFiftySeventhColour) {
  CColorCount counter;
  // Two rows of 300 pixels with the same 300 colours in both. The stride stays 900 bytes while the
  // calls below vary the width.
  std::vector<uint8_t> pixels(3 * 300 * 2, 0);
  for (int i = 0; i < 600; ++i) {
    const int colour = i % 300;
    // Blue and green carry the number, low byte and high byte, so colours 0 and 256 differ in
    // green alone.
    pixels[3 * i] = static_cast<uint8_t>(colour);
    pixels[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
    pixels[3 * i + 2] = 7;
  }
  RGBQUAD palette[256];
  int count = -1;
  // 256 distinct colours in one row of 256 pixels (stride of 300 pixels), then 2 rows.
  EXPECT_EQ(counter.Has257Colors(pixels.data(), 256, 1, 900, count, palette), 0);
  EXPECT_EQ(count, 256);
  // The last entry is the 256th colour met, number 255, and the counter marks it opaque.
  EXPECT_EQ(palette[255].rgbBlue, 255);
  EXPECT_EQ(palette[255].rgbRed, 7);
  EXPECT_EQ(palette[255].rgbReserved, 255);
  EXPECT_EQ(counter.Has257Colors(pixels.data(), 257, 1, 900, count, palette), 1);
  // Counting ends at 257, which tells the caller that no palette of 256 can hold the picture.
  EXPECT_EQ(count, 257);
  EXPECT_EQ(counter.Has257Colors(pixels.data(), 100, 2, 900, count, palette), 0);
  EXPECT_EQ(count, 100);  // the second row repeats the first's colours
  EXPECT_EQ(counter.Has257Colors(pixels.data(), 0, 2, 900, count, palette), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(counter.ResetFlags(), 0);
}

// ---- Tables and whole-range checks -------------------------------------------------------

TEST(ConversionTables, UnpremultiplyRoundTripsPremultipliedColours) {
  // Un-premultiplying a premultiplied colour comes back at most one step off for
  // alpha >= 128; alpha 0 gives 0.
  for (unsigned a = 1; a < 256; ++a) {
    for (unsigned c = 0; c < 256; ++c) {
      // Both tables are indexed by alpha first and colour second. The colour index of the second
      // table is the premultiplied result p.
      const unsigned p = tovanic::MulDiv255Table[a][c];
      const unsigned back = tovanic::UnpremultiplyTable[a][p];
      if (a >= 128) {
        // Colour 200 at alpha 128 gives 100 and comes back as 199. Below 128 too few steps are
        // left for such a bound: colour 7 at alpha 7 becomes 0 and stays 0, seven off.
        ASSERT_LE(back > c ? back - c : c - back, 1u) << a << " " << c;
      }
    }
  }
  for (unsigned c = 0; c < 256; ++c) EXPECT_EQ(tovanic::UnpremultiplyTable[0][c], 0);
}

}  // namespace
