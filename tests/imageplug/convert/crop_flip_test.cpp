// Crop, flips and channels, checked against ImageMagick's -crop, -flop, -flip and -separate
// on the same pictures (written as BMP by our saver, whose files ImageMagick reads
// identically, see the BMP tests).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/convert/CropFlipChannels.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"

namespace {

// A bitmap of random pixels; palettes of 1 to 8 bits get distinct colours.
TovanicBitmap* RandomBitmap(int width, int height, int bpp, uint64_t seed,
                            int alphaType = TOVANIC_ALPHA_NONE) {
  // The masks stay zero except at 16 bits, where they lay out 5 red, 6 green and 5 blue bits. The
  // Crop test reads these same values back from its result.
  uint32_t r = 0, g = 0, b = 0;
  if (bpp == 16) r = 0xF800, g = 0x7E0, b = 0x1F;
  TovanicBitmap* bitmap = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, alphaType, 0, width, height,
                                               bpp, r, g, b, 0);
  tntest::Rng rng(seed);
  // 37 is odd, so i * 37 modulo 256 differs for each of up to 256 entries, and no two palette
  // colours can coincide. With repeated colours, a wrong index could still compare as equal after
  // expansion to RGBA.
  if (bpp <= 8)
    for (unsigned i = 0; i < (1u << bpp); ++i)
      bitmap->palette[i] = RGBQUAD{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 3),
                                   static_cast<uint8_t>(i * 91 + 5), 255};
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(bitmap, y);
    // The loop runs over the stride, not just the pixels, so the padding holds random bits too.
    // Code that lets padding leak into the picture then shows up as a difference.
    for (unsigned i = 0; i < TOVANIC_GetStride(bitmap); ++i) row[i] = static_cast<uint8_t>(rng.next());
  }
  return bitmap;
}

// A failed save is recorded without stopping, and the path is returned regardless. Callers put the
// depth (and width) into the name so that each case writes its own file.
std::string SaveForIm(TovanicBitmap* b, const std::string& name) {
  const std::string path = tntest::TempPath(name);
  EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_BMP, b, path.c_str(), 0, 0), 0);
  return path;
}

// ImageMagick applies each operation to the file (one run for all of them); the results as
// RGBA of the given sizes.
std::vector<bmptest::Image> ImResults(const std::string& path,
                                      const std::vector<std::string>& operations,
                                      const std::vector<std::pair<int, int>>& sizes) {
  std::string cmd = std::string(tntest::kConvert) + " " + tntest::Quote(path);
  std::vector<std::string> outputs;
  for (size_t i = 0; i < operations.size(); ++i) {
    outputs.push_back(path + ".result" + std::to_string(i) + ".rgba");
    // Inside the parentheses +clone copies the picture read at the start, and +delete drops that
    // copy once written, so each operation begins from the untouched picture rather than from the
    // previous result. +repage discards the canvas offset that a crop leaves behind.
    cmd += " \\( +clone " + operations[i] + " +repage -depth 8 -write rgba:" +
           tntest::Quote(outputs.back()) + " +delete \\)";
  }
  // After the last group the source picture is still in the list; null: discards it, since the
  // results were already written by -write.
  EXPECT_EQ(tntest::Run(cmd + " null:"), 0) << cmd;
  std::vector<bmptest::Image> images(operations.size());
  // Raw rgba files carry no header, so width and height must come from the caller. The sizes must
  // run parallel to the operations, at least one entry for each.
  for (size_t i = 0; i < operations.size(); ++i) {
    images[i].width = sizes[i].first;
    images[i].height = sizes[i].second;
    images[i].rgba = tntest::ReadFile(outputs[i]);
  }
  return images;
}

TEST(Crop, CornersInEitherOrderAndBounds) {
  TovanicBitmap* b = RandomBitmap(20, 10, 24, 1);
  // 5000 is set so that it differs from the 2835 expected on the crop; a copied resolution would
  // be noticed.
  TOVANIC_SetDotsPerMeterX(b, 5000);
  TovanicBitmap* ref = TOVANIC_Crop(b, 3, 2, 11, 9);
  ASSERT_NE(ref, nullptr);
  // Right and bottom are exclusive: 11 - 3 = 8 columns and 9 - 2 = 7 rows.
  EXPECT_EQ(TOVANIC_GetWidth(ref), 8);
  EXPECT_EQ(TOVANIC_GetHeight(ref), 7);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(ref), 2835);  // resolution is not carried
  for (auto c : {std::vector<int>{11, 9, 3, 2}, {3, 9, 11, 2}, {11, 2, 3, 9}}) {
    TovanicBitmap* other = TOVANIC_Crop(b, c[0], c[1], c[2], c[3]);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(other), bmptest::Rgba(ref)), 0);
    TOVANIC_Unload(other);
  }
  TovanicBitmap* whole = TOVANIC_Crop(b, 0, 0, 20, 10);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(whole), bmptest::Rgba(b)), 0);
  // The far edges may equal the size but not pass it: 20 by 10 gave the whole picture above, while
  // 21 or 11 gives null instead of a clipped result.
  EXPECT_EQ(TOVANIC_Crop(b, 0, 0, 21, 10), nullptr);
  EXPECT_EQ(TOVANIC_Crop(b, 0, 0, 20, 11), nullptr);
  EXPECT_EQ(TOVANIC_Crop(b, -1, 0, 5, 5), nullptr);
  // Equal left and right edges are not an error. The result is a real bitmap, 0 wide and 6 - 1 = 5
  // high, which has to be unloaded like the others.
  TovanicBitmap* empty = TOVANIC_Crop(b, 4, 1, 4, 6);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(empty), 0);
  EXPECT_EQ(TOVANIC_GetHeight(empty), 5);
  EXPECT_EQ(TOVANIC_Crop(nullptr, 0, 0, 1, 1), nullptr);
  // Created with 1 as the first argument, where the other bitmaps pass 0. Crop refuses it although
  // the rectangle lies well within 4 by 4.
  TovanicBitmap* head = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  EXPECT_EQ(TOVANIC_Crop(head, 0, 0, 1, 1), nullptr);
  for (TovanicBitmap* x : {b, ref, whole, empty, head}) TOVANIC_Unload(x);

  // Masks and palette survive.
  TovanicBitmap* b16 = RandomBitmap(9, 4, 16, 2);
  TovanicBitmap* c16 = TOVANIC_Crop(b16, 1, 1, 4, 3);
  ASSERT_NE(c16, nullptr);
  EXPECT_EQ(TOVANIC_GetGreenMask(c16), 0x7E0u);
  EXPECT_EQ(TOVANIC_GetRedMask(c16), 0xF800u);
  TOVANIC_Unload(b16);
  TOVANIC_Unload(c16);
}

TEST(Crop, OddLeftEdgesMatchImageMagick) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    TovanicBitmap* b = RandomBitmap(37, 9, bpp, 10 + bpp);
    const std::string path = SaveForIm(b, "crop_" + std::to_string(bpp) + ".bmp");
    // At 1 bit the left edges 1, 3, 7 and 5 fall inside a byte, and at 4 bits they start on the
    // second nibble, so pixels must be shifted rather than copied bytewise. The third rectangle is
    // a single column, the fourth a single row reaching the right edge, and the last is the whole
    // picture.
    const int rects[][4] = {{1, 0, 36, 9}, {3, 2, 20, 7}, {7, 1, 8, 8}, {5, 3, 37, 4}, {0, 0, 37, 9}};
    std::vector<std::string> operations;
    std::vector<std::pair<int, int>> sizes;
    for (const auto& r : rects) {
      // The geometry is WxH+X+Y, so {3, 2, 20, 7} becomes "17x5+3+2".
      operations.push_back("-crop " + std::to_string(r[2] - r[0]) + "x" +
                           std::to_string(r[3] - r[1]) + "+" + std::to_string(r[0]) + "+" +
                           std::to_string(r[1]));
      sizes.emplace_back(r[2] - r[0], r[3] - r[1]);
    }
    const std::vector<bmptest::Image> expected = ImResults(path, operations, sizes);
    for (size_t i = 0; i < operations.size(); ++i) {
      const auto& r = rects[i];
      TovanicBitmap* c = TOVANIC_Crop(b, r[0], r[1], r[2], r[3]);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(TOVANIC_GetBPP(c), bpp);
      // 16-bit channels: ImageMagick widens 5 and 6 bits with its own rounding.
      EXPECT_LE(bmptest::MaxDifference(bmptest::Rgba(c), expected[i]), bpp == 16 ? 1 : 0)
          << bpp << " bpp " << operations[i];
      TOVANIC_Unload(c);
    }
    TOVANIC_Unload(b);
  }
}

TEST(Flip, SmallRowsAndPaddingBits) {
  // 4 bits, width 3: 1 2 3 becomes 3 2 1; the nibble past the last pixel keeps its value.
  TovanicBitmap* b4 = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 3, 1, 4, 0, 0, 0, 0);
  uint8_t* row = TOVANIC_GetBits(b4);
  // Pixels 1, 2, 3 and a spare nibble F. FlipX works in place, so row shows the result: 3, 2, 1
  // and the same F, that is 0x32 0x1F.
  row[0] = 0x12, row[1] = 0x3F;
  EXPECT_EQ(TOVANIC_FlipX(b4), 1);
  EXPECT_EQ(row[0], 0x32);
  EXPECT_EQ(row[1], 0x1F);
  // 1 bit: 1 0 0 becomes 0 0 1; the bits past the row stay.
  TovanicBitmap* b1 = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 3, 1, 1, 0, 0, 0, 0);
  // 0x95 is 100 for the three pixels followed by 10101 past the row. Only the first three bits are
  // mirrored, giving 001 10101, or 0x35.
  TOVANIC_GetBits(b1)[0] = 0x80 | 0x15;
  EXPECT_EQ(TOVANIC_FlipX(b1), 1);
  EXPECT_EQ(TOVANIC_GetBits(b1)[0], 0x20 | 0x15);
  // A depth without a pixel layout: done, unchanged.
  TovanicBitmap* b40 = TOVANIC_CreateBitmap(0, TOVANIC_IT_CMYKA, 0, 0, 3, 2, 40, 0, 0, 0, 0);
  // Three pixels of 5 bytes fill 15 bytes; the sixteenth lies past them and is not checked below.
  // Ascending values would reveal any swap of pixels or of bytes within one.
  for (int i = 0; i < 16; ++i) TOVANIC_GetBits(b40)[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(TOVANIC_FlipX(b40), 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(TOVANIC_GetBits(b40)[i], i);
  EXPECT_EQ(TOVANIC_FlipX(nullptr), 0);
  EXPECT_EQ(TOVANIC_FlipY(nullptr), 0);
  TovanicBitmap* head = TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  EXPECT_EQ(TOVANIC_FlipX(head), 0);
  EXPECT_EQ(TOVANIC_FlipY(head), 0);
  for (TovanicBitmap* x : {b4, b1, b40, head}) TOVANIC_Unload(x);
}

TEST(Flip, MatchImageMagickFlopAndFlip) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    // One odd and one even width. At 1 bit, 13 pixels spill into a second byte while 6 fit in one;
    // at 4 bits, 13 leaves a spare nibble while 6 fills whole bytes.
    for (int width : {13, 6}) {
      TovanicBitmap* b = RandomBitmap(width, 5, bpp, 100 + bpp + width);
      const std::string path =
          SaveForIm(b, "flip_" + std::to_string(bpp) + "_" + std::to_string(width) + ".bmp");
      // -flop mirrors left to right and answers to FlipX; -flip turns top to bottom and answers to
      // FlipY. Neither changes the size.
      const std::vector<bmptest::Image> expected =
          ImResults(path, {"-flop", "-flip"}, {{width, 5}, {width, 5}});
      // The flips change their argument, so they run on clones and b remains as the reference for
      // the double flip.
      TovanicBitmap* x = TOVANIC_Clone(b);
      ASSERT_EQ(TOVANIC_FlipX(x), 1);
      EXPECT_LE(bmptest::MaxDifference(bmptest::Rgba(x), expected[0]), bpp == 16 ? 1 : 0)
          << bpp << " bpp, width " << width;
      TovanicBitmap* y = TOVANIC_Clone(b);
      ASSERT_EQ(TOVANIC_FlipY(y), 1);
      EXPECT_LE(bmptest::MaxDifference(bmptest::Rgba(y), expected[1]), bpp == 16 ? 1 : 0)
          << bpp << " bpp, width " << width;
      // Twice gives the picture back (odd height: the middle row stays).
      ASSERT_EQ(TOVANIC_FlipY(y), 1);
      ASSERT_EQ(TOVANIC_FlipX(x), 1);
      // No tolerance is needed even at 16 bits, because both sides are widened by the same helper.
      EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(y), bmptest::Rgba(b)), 0);
      EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(x), bmptest::Rgba(b)), 0);
      for (TovanicBitmap* t : {b, x, y}) TOVANIC_Unload(t);
    }
  }
}

TEST(Channels, MatchImageMagickSeparate) {
  TovanicBitmap* b = RandomBitmap(11, 6, 32, 7, TOVANIC_ALPHA_STRAIGHT);
  const std::string path = SaveForIm(b, "channels.bmp");
  const struct {
    TOVANIC_COLOR_CHANNEL channel;
    const char* operation;
  } cases[] = {{TOVANIC_CC_RED, "-channel R -separate"},
               {TOVANIC_CC_GREEN, "-channel G -separate"},
               {TOVANIC_CC_BLUE, "-channel B -separate"},
               {TOVANIC_CC_ALPHA, "-alpha extract"}};
  std::vector<std::string> operations;
  for (const auto& c : cases) operations.push_back(c.operation);
  const std::vector<bmptest::Image> expected =
      ImResults(path, operations, std::vector<std::pair<int, int>>(4, {11, 6}));
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = cases[i];
    TovanicBitmap* grey = TOVANIC_GetChannel(b, c.channel);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(TOVANIC_GetBPP(grey), 8);
    EXPECT_EQ(TOVANIC_GetColorType(grey), TOVANIC_CT_MINISBLACK);
    EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(grey), expected[i], false), 0)
        << c.operation;
    TOVANIC_Unload(grey);
  }
  TOVANIC_Unload(b);
}

TEST(Channels, GetThenSetLeavesTheImageUnchanged) {
  const struct {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    bool alpha;
  } families[] = {{TOVANIC_IT_BITMAP, 24, false}, {TOVANIC_IT_BITMAP, 32, true},
                  {TOVANIC_IT_RGB16, 48, false},  {TOVANIC_IT_RGBA16, 64, true},
                  {TOVANIC_IT_RGBF, 96, false},   {TOVANIC_IT_RGBAF, 128, true}};
  for (const auto& f : families) {
    // RandomBitmap only makes standard bitmaps, so the wider types are created directly. All of
    // them are then filled by the loop below.
    TovanicBitmap* b = f.type == TOVANIC_IT_BITMAP
                           ? RandomBitmap(7, 5, f.bpp, f.bpp, TOVANIC_ALPHA_STRAIGHT)
                           : TOVANIC_CreateBitmapType(f.type, 7, 5);
    ASSERT_NE(b, nullptr);
    tntest::Rng rng(f.bpp);
    for (int y = 0; y < 5; ++y)
      for (unsigned i = 0; i < TOVANIC_GetLine(b); ++i)
        TOVANIC_GetScanLineTopDown(b, y)[i] = static_cast<uint8_t>(rng.next());
    TovanicBitmap* copy = TOVANIC_Clone(b);
    // Each channel is written back into the bitmap it came from, so an error in any step stays in
    // b until the final comparison.
    for (TOVANIC_COLOR_CHANNEL c : {TOVANIC_CC_RED, TOVANIC_CC_GREEN, TOVANIC_CC_BLUE, TOVANIC_CC_ALPHA}) {
      TovanicBitmap* grey = TOVANIC_GetChannel(b, c);
      if (c == TOVANIC_CC_ALPHA && !f.alpha) {
        EXPECT_EQ(grey, nullptr) << f.bpp;
        continue;
      }
      ASSERT_NE(grey, nullptr) << f.bpp << " " << c;
      EXPECT_TRUE(TOVANIC_SetChannel(b, grey, c)) << f.bpp << " " << c;
      // SetChannel does not take over the grey image; the caller still unloads it.
      TOVANIC_Unload(grey);
    }
    // Random bytes in the float types can form NaN, which never equals itself, so rows are
    // compared as bytes. GetLine limits the comparison to the bytes that were filled.
    for (int y = 0; y < 5; ++y)
      EXPECT_EQ(memcmp(TOVANIC_GetScanLineTopDown(b, y), TOVANIC_GetScanLineTopDown(copy, y),
                       TOVANIC_GetLine(b)),
                0)
          << f.bpp;
    TOVANIC_Unload(copy);
    TOVANIC_Unload(b);
  }
}

TEST(Channels, OrderAndRefusals) {
  // Red is byte 2 of a standard pixel but sample 0 of RGB16.
  TovanicBitmap* b24 = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 1, 1, 24, 0, 0, 0, 0);
  TOVANIC_GetBits(b24)[0] = 10, TOVANIC_GetBits(b24)[2] = 30;
  TovanicBitmap* red = TOVANIC_GetChannel(b24, TOVANIC_CC_RED);
  EXPECT_EQ(TOVANIC_GetBits(red)[0], 30);
  TovanicBitmap* rgb16 = TOVANIC_CreateBitmapType(TOVANIC_IT_RGB16, 1, 1);
  // The samples exceed 255, so a result cut down to 8 bits could not pass as 1000.
  const uint16_t samples[3] = {1000, 2000, 3000};
  memcpy(TOVANIC_GetBits(rgb16), samples, sizeof samples);
  TovanicBitmap* red16 = TOVANIC_GetChannel(rgb16, TOVANIC_CC_RED);
  ASSERT_NE(red16, nullptr);
  EXPECT_EQ(TOVANIC_GetImageType(red16), TOVANIC_IT_UINT16);
  uint16_t v = 0;
  memcpy(&v, TOVANIC_GetBits(red16), 2);
  EXPECT_EQ(v, 1000);
  EXPECT_EQ(TOVANIC_GetChannel(b24, TOVANIC_CC_ALPHA), nullptr);
  EXPECT_EQ(TOVANIC_GetChannel(rgb16, TOVANIC_CC_ALPHA), nullptr);
  EXPECT_EQ(TOVANIC_GetChannel(b24, static_cast<TOVANIC_COLOR_CHANNEL>(5)), nullptr);
  TovanicBitmap* b8 = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 1, 1, 8, 0, 0, 0, 0);
  EXPECT_EQ(TOVANIC_GetChannel(b8, TOVANIC_CC_RED), nullptr);

  // Set: an inverted grey palette, a size mismatch, a wrong family or channel are refused.
  TovanicBitmap* inverted = TOVANIC_Clone(red);
  // Under this palette index 30 shows as grey 225, so the stored bytes no longer equal the grey
  // they display.
  for (int i = 0; i < 256; ++i) {
    const uint8_t g = static_cast<uint8_t>(255 - i);
    TOVANIC_GetPalette(inverted)[i] = RGBQUAD{g, g, g, 255};
  }
  EXPECT_FALSE(TOVANIC_SetChannel(b24, inverted, TOVANIC_CC_RED));
  TovanicBitmap* wide = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 2, 1, 8, 0, 0, 0, 0);
  EXPECT_FALSE(TOVANIC_SetChannel(b24, wide, TOVANIC_CC_RED));
  // The sample depth has to match in both directions: 8-bit grey is refused for RGB16, and 16-bit
  // grey for the 24-bit bitmap.
  EXPECT_FALSE(TOVANIC_SetChannel(rgb16, red, TOVANIC_CC_RED));
  EXPECT_FALSE(TOVANIC_SetChannel(b24, red16, TOVANIC_CC_RED));
  EXPECT_FALSE(TOVANIC_SetChannel(b24, red, TOVANIC_CC_ALPHA));
  EXPECT_FALSE(TOVANIC_SetChannel(b8, red, TOVANIC_CC_RED));
  // The same grey image is accepted for a channel the bitmap has, here one other than its source.
  // Blue is byte 0, which goes from 10 to 30.
  EXPECT_TRUE(TOVANIC_SetChannel(b24, red, TOVANIC_CC_BLUE));
  EXPECT_EQ(TOVANIC_GetBits(b24)[0], 30);
  EXPECT_FALSE(TOVANIC_JPEGTransformU());
  EXPECT_FALSE(TOVANIC_JPEGCropU());
  for (TovanicBitmap* x : {b24, red, rgb16, red16, b8, inverted, wide}) TOVANIC_Unload(x);
}

}  // namespace
