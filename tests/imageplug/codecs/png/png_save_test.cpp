// PNG save: every bitmap layout read back by pngtopam, un-premultiplied pixels, zlib level and
// strategy, Adam7, metadata chunks (listed by png_probe.py) and the size-optimised mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "tests/imageplug/codecs/plugin_harness.h"
#include "tests/imageplug/codecs/png/png_test_kit.h"

namespace {

using codectest::BitmapPtr;
using codectest::MessageLog;

// Saves bitmaps through the PNG plug-in into a memory stream and judges the bytes with independent
// readers: pngtopam for the pixels and png_probe.py for the chunks. A typical test builds a
// bitmap, fills it with a pattern, saves it, and then compares header facts as text and the pixels
// against what the bitmap itself holds. The save's quality argument carries the zlib level, while
// 666 and 667 choose the size-optimised mode, in which the flags argument is the merge level. The
// plug-in is set up once, on first use, and shared by the tests that save through it.
const Plugin& Png() {
  static const Plugin plugin = codectest::MakePlugin(InitPNG, TOVANIC_FORMAT_PNG);
  return plugin;
}

// Runs one save at page 0 into a growing memory stream. The answer of the save goes to ok, which
// is overwritten on each call, and the bytes written so far come back even when the save fails, so
// callers check ok before they read the result.
std::vector<uint8_t> Save(TovanicBitmap* b, int flags, double quality, bool* ok) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  *ok = Png().save_proc(&io, b, stream, 0, flags, nullptr, quality);
  // The bytes are copied out before the stream is closed, since data belongs to the stream.
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  return out;
}

// Alpha is straight unless the caller says otherwise, and the colour masks are left at 0. The
// caller gets ownership through BitmapPtr.
BitmapPtr Make(TOVANIC_IMAGE_TYPE type, int bpp, int w, int h,
               int alphaType = TOVANIC_ALPHA_STRAIGHT) {
  return BitmapPtr(TOVANIC_CreateBitmap(0, type, alphaType, 0, w, h, bpp, 0, 0, 0, 0));
}

// Fills every stored byte with a pattern of the pixel position.
void FillPattern(TovanicBitmap* b, int seed) {
  const unsigned stride = TOVANIC_GetStride(b);
  for (int y = 0; y < TOVANIC_GetHeight(b); ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    // The loop runs over the whole stride, so padding bytes at the end of a row get non-zero
    // values too. The product is formed before the shift and then cut to 8 bits: with seed 1, byte
    // 0 of row 0 is 1 * 29 >> 2 = 7 and byte 1 is 8 * 29 >> 2 = 58.
    for (unsigned i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>((i * 7 + y * 13 + seed) * 29 >> 2);
  }
}

// Attaches one tag built from the text. A type other than ASCII is treated as two-byte elements,
// so "ab" with its closing zero gives n = 3, which becomes a count of 1 and a length of 2.
void SetAscii(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key, const std::string& text,
              uint16_t type = TOVANIC_MDT_ASCII) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  // The closing zero counts as part of the value.
  const uint32_t n = static_cast<uint32_t>(text.size() + 1);
  // A failed ASSERT leaves only this helper: the calling test carries on without the tag.
  ASSERT_TRUE(TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagType(tag, type) &&
              TOVANIC_SetTagCount(tag, type == TOVANIC_MDT_ASCII ? n : n / 2) &&
              TOVANIC_SetTagLength(tag, type == TOVANIC_MDT_ASCII ? n : n / 2 * 2) &&
              TOVANIC_SetTagValue(tag, text.c_str()));
  ASSERT_TRUE(TOVANIC_SetMetadata(model, b, key, tag));
  TOVANIC_DeleteTag(tag);
}

// What a pixel holds, in the bitmap's own sample scale: red, green, blue, alpha.
struct Px {
  int r, g, b, a;
};

// Works out from the raw row what a correct file must show at (x, y), without going through the
// plug-in. Samples of 16 bits stay in 0 to 65535 and the rest in 0 to 255, so Mismatches has to
// bring pngtopam's values to the same scale.
Px Expected(TovanicBitmap* b, int x, int y) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
  const int bpp = TOVANIC_GetBPP(b);
  switch (TOVANIC_GetImageType(b)) {
    case TOVANIC_IT_UINT16: {
      const int v = reinterpret_cast<const uint16_t*>(row)[x];
      return {v, v, v, 65535};
    }
    case TOVANIC_IT_RGB16:
    case TOVANIC_IT_RGBA16: {
      // bpp / 16 is the number of samples per pixel, 3 for 48 bits and 4 for 64. These layouts
      // store red first, unlike the 24- and 32-bit ones below, which store blue first.
      const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x * (bpp / 16);
      return {p[0], p[1], p[2], bpp == 64 ? p[3] : 65535};
    }
    default:
      break;
  }
  if (bpp <= 8) {
    // Packed pixels start at the high end of the byte. At 4 bits, x = 3 is the low half of byte 1;
    // at 1 bit, x = 10 is bit 5 of byte 1.
    const int index = bpp == 8 ? row[x]
                      : bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                 : (row[x >> 3] >> (7 - (x & 7))) & 1;
    const RGBQUAD& e = TOVANIC_GetPalette(b)[index];
    // Alpha comes from the palette entry's fourth byte, which is how the tRNS cases get their
    // transparent and half-transparent pixels.
    return {e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved};
  }
  const uint8_t* p = row + x * (bpp / 8);
  // With the alpha type NONE the stored fourth byte is ignored and the pixel counts as opaque,
  // whatever the fill pattern left there.
  const int a = bpp == 32 && TOVANIC_GetAlphaType(b) != TOVANIC_ALPHA_NONE ? p[3] : 255;
  return {p[2], p[1], p[0], a};
}

// Mismatches between the bitmap and pngtopam's reading of the file.
int Mismatches(TovanicBitmap* b, const std::vector<uint8_t>& png) {
  // Returns the number of differing pixels, -1 when pngtopam could not read the file and -2 when
  // the size differs. Tests compare with 0, so a reading failure can't pass for a match. Colour
  // and alpha need two runs because pngtopam gives them separately.
  tntest::Pnm colour, alpha;
  if (!pngtest::PngtopamBytes(png, false, &colour) || !pngtest::PngtopamBytes(png, true, &alpha))
    return -1;
  if (colour.width != TOVANIC_GetWidth(b) || colour.height != TOVANIC_GetHeight(b)) return -2;
  int bad = 0;
  for (int y = 0; y < colour.height; ++y)
    for (int x = 0; x < colour.width; ++x) {
      const Px e = Expected(b, x, y);
      // Brings one channel to the scale of Expected. A one-channel image gives its grey for red,
      // green and blue alike. In a bitmap-type PNM a 1 means black, hence the swap to 0 and 255.
      // Lower maxvals are stretched, so 5 of 15 becomes 5 * 255 / 15 = 85, while 16-bit samples
      // stay as they are.
      auto c = [&](int ch) {
        const int v = colour.at(x, y, colour.channels == 1 ? 0 : ch);
        if (colour.bitmap) return v ? 0 : 255;
        return colour.maxval == 65535 ? v : v * 255 / colour.maxval;
      };
      const int a = alpha.bitmap            ? (alpha.at(x, y) ? 0 : 255)
                    : alpha.maxval == 65535 ? alpha.at(x, y)
                                            : alpha.at(x, y) * 255 / alpha.maxval;
      // The whole condition adds 0 or 1, so a pixel wrong in several channels counts once.
      bad += c(0) != e.r || c(1) != e.g || c(2) != e.b || a != e.a;
    }
  return bad;
}

// ---- Layouts ---------------------------------------------------------------------------------

TEST(PngSave, EveryLayoutReadsBackInPngtopam) {
  struct Case {
    const char* name;
    std::function<BitmapPtr()> make;
    // Bit depth and PNG colour type expected in IHDR: 0 grey, 2 RGB, 3 palette, 6 RGB with alpha.
    int depth, colour;
  };
  auto palette = [](int bpp, bool grey) {
    // The width of 19 fills no whole number of bytes at 1 or 4 bits, so the last byte of each
    // packed row is only partly used.
    BitmapPtr b = Make(TOVANIC_IT_BITMAP, bpp, 19, 7);
    RGBQUAD* p = TOVANIC_GetPalette(b.get());
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
      p[i] = grey ? RGBQUAD{v, v, v, 255}
                  : RGBQUAD{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(200 - i), v, 255};
    }
    // The last entry becomes fully transparent and the middle one gets alpha 100. At 1 bit both
    // are entry 1, and the later line wins: its alpha ends as 100. At 4 bits they are entries 15
    // and 8.
    p[n - 1].rgbReserved = 0;
    p[n / 2].rgbReserved = 100;
    FillPattern(b.get(), bpp);
    return b;
  };
  const std::vector<Case> cases = {
      {"grey 8", [] { BitmapPtr b = Make(TOVANIC_IT_BITMAP, 8, 19, 7); FillPattern(b.get(), 1); return b; }, 8, 0},
      {"min-is-white 8",
       [] {
         // The palette runs from white to black, yet plain grey output is expected. The stored
         // indices therefore can't be written unchanged: index 0 stands for 255, and the pixel
         // comparison goes through the palette.
         BitmapPtr b = Make(TOVANIC_IT_BITMAP, 8, 19, 7);
         for (int i = 0; i < 256; ++i) {
           const uint8_t v = static_cast<uint8_t>(255 - i);
           TOVANIC_GetPalette(b.get())[i] = RGBQUAD{v, v, v, 255};
         }
         FillPattern(b.get(), 2);
         return b;
       },
       8, 0},
      {"min-is-white 1",
       [] {
         BitmapPtr b = Make(TOVANIC_IT_BITMAP, 1, 19, 7);
         TOVANIC_GetPalette(b.get())[0] = RGBQUAD{255, 255, 255, 255};
         TOVANIC_GetPalette(b.get())[1] = RGBQUAD{0, 0, 0, 255};
         FillPattern(b.get(), 3);
         return b;
       },
       1, 0},
      {"palette 1 with tRNS", [&] { return palette(1, false); }, 1, 3},
      {"palette 4 with tRNS", [&] { return palette(4, false); }, 4, 3},
      {"palette 8 with tRNS", [&] { return palette(8, false); }, 8, 3},
      {"grey palette with tRNS", [&] { return palette(8, true); }, 8, 3},
      {"24", [] { BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24, 19, 7); FillPattern(b.get(), 4); return b; }, 8, 2},
      {"32 straight", [] { BitmapPtr b = Make(TOVANIC_IT_BITMAP, 32, 19, 7); FillPattern(b.get(), 5); return b; }, 8, 6},
      {"32 without alpha",
       [] {
         BitmapPtr b = Make(TOVANIC_IT_BITMAP, 32, 19, 7, TOVANIC_ALPHA_NONE);
         FillPattern(b.get(), 6);
         return b;
       },
       8, 6},
      {"grey 16", [] { BitmapPtr b = Make(TOVANIC_IT_UINT16, 16, 19, 7); FillPattern(b.get(), 7); return b; }, 16, 0},
      {"48", [] { BitmapPtr b = Make(TOVANIC_IT_RGB16, 48, 19, 7); FillPattern(b.get(), 8); return b; }, 16, 2},
      {"64", [] { BitmapPtr b = Make(TOVANIC_IT_RGBA16, 64, 19, 7); FillPattern(b.get(), 9); return b; }, 16, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPtr b = c.make();
    ASSERT_TRUE(b);
    bool ok = false;
    const std::vector<uint8_t> png = Save(b.get(), 0, 6, &ok);
    ASSERT_TRUE(ok);
    const pngtest::Probe probe = pngtest::ProbeBytes(png);
    // The listing reads width, height, depth, colour type and interlace method, so the closing 0
    // means not interlaced.
    EXPECT_EQ(probe.First("ihdr"), "19 7 " + std::to_string(c.depth) + " " +
                                       std::to_string(c.colour) + " 0");
    EXPECT_EQ(Mismatches(b.get(), png), 0);
    if (c.colour == 3) {
      EXPECT_TRUE(probe.Has("tRNS"));
    }
  }
}

// Premultiplied pixels are written with straight alpha: 32 bits through the un-premultiply
// table (colour x 255 / alpha, at most 255), 64 bits as c x (65535 / a) in single precision.
TEST(PngSave, PremultipliedPixelsAreUnpremultiplied) {
  // Stored colour, alpha, and the straight colour expected in the file.
  struct Pixel {
    int c, a, want;
  };
  // 64 at alpha 128 is 64 * 255 / 128 = 127.5, cut to 127. 100 at alpha 50 would be 510 and is
  // held at 255. At alpha 0 there is nothing to divide by, and the colour 33 passes through
  // unchanged.
  const std::vector<Pixel> eight = {{64, 128, 127}, {50, 100, 127}, {1, 1, 255},
                                    {254, 254, 254}, {200, 255, 200}, {33, 0, 33},
                                    {10, 20, 127}, {100, 50, 255}};
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 32, static_cast<int>(eight.size()), 1,
                     TOVANIC_ALPHA_PREMULTIPLIED);
  uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), 0);
  for (size_t i = 0; i < eight.size(); ++i) {
    row[i * 4] = row[i * 4 + 1] = row[i * 4 + 2] = static_cast<uint8_t>(eight[i].c);
    row[i * 4 + 3] = static_cast<uint8_t>(eight[i].a);
  }
  bool ok = false;
  std::vector<uint8_t> png = Save(b.get(), 0, 6, &ok);
  ASSERT_TRUE(ok);
  tntest::Pnm colour, alpha;
  ASSERT_TRUE(pngtest::PngtopamBytes(png, false, &colour));
  ASSERT_TRUE(pngtest::PngtopamBytes(png, true, &alpha));
  for (size_t i = 0; i < eight.size(); ++i) {
    EXPECT_EQ(colour.at(static_cast<int>(i), 0, 0), eight[i].want) << i;
    EXPECT_EQ(alpha.at(static_cast<int>(i), 0), eight[i].a) << i;
  }
  EXPECT_EQ(row[0], 64);  // the bitmap is left as it was

  // The same idea in 16 bits: 500 * 65535 / 1000 = 32767.5 is cut to 32767, and alpha 0 again
  // leaves the 7 alone.
  const std::vector<Pixel> sixteen = {{16384, 32768, 32767}, {500, 1000, 32767},
                                      {65535, 65535, 65535}, {7, 0, 7}, {1, 1, 65535}};
  BitmapPtr d = Make(TOVANIC_IT_RGBA16, 64, static_cast<int>(sixteen.size()), 1,
                     TOVANIC_ALPHA_PREMULTIPLIED);
  uint16_t* p = reinterpret_cast<uint16_t*>(TOVANIC_GetScanLineTopDown(d.get(), 0));
  for (size_t i = 0; i < sixteen.size(); ++i) {
    p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = static_cast<uint16_t>(sixteen[i].c);
    p[i * 4 + 3] = static_cast<uint16_t>(sixteen[i].a);
  }
  png = Save(d.get(), 0, 6, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(pngtest::PngtopamBytes(png, false, &colour));
  for (size_t i = 0; i < sixteen.size(); ++i)
    EXPECT_EQ(colour.at(static_cast<int>(i), 0, 1), sixteen[i].want) << i;
}

TEST(PngSave, RefusedBitmaps) {
  MessageLog log;
  BitmapPtr cmyk = Make(TOVANIC_IT_CMYK, 32, 4, 4, TOVANIC_ALPHA_NONE);
  // Starting from true shows that the false below came from the save.
  bool ok = true;
  Save(cmyk.get(), 0, 6, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Invalid IHDR data"});

  // No table row for float pixels either.
  BitmapPtr rgbf = Make(TOVANIC_IT_RGBF, 96, 4, 4, TOVANIC_ALPHA_NONE);
  Save(rgbf.get(), 0, 6, &ok);
  EXPECT_FALSE(ok);

  BitmapPtr head(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
  Save(head.get(), 0, 6, &ok);
  EXPECT_FALSE(ok);
  Save(nullptr, 0, 6, &ok);
  EXPECT_FALSE(ok);

  // A write that fails: the library's text.
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24, 40, 40);
  FillPattern(b.get(), 3);
  // The message list is shared and keeps growing, so the refusals above must be gone before the
  // single write error is compared.
  codectest::Messages().clear();
  codectest::Codec codec(InitPNG, TOVANIC_FORMAT_PNG);
  MessageLog again;
  EXPECT_FALSE(codec.SaveWithRoom(b.get(), 100));
  EXPECT_EQ(again.Texts(), std::vector<std::string>{"Write Error"});
}

// ---- Compression and interlacing -------------------------------------------------------------

TEST(PngSave, ZlibLevelFollowsTheQuality) {
  BitmapPtr grey = Make(TOVANIC_IT_BITMAP, 8, 64, 64);
  FillPattern(grey.get(), 11);
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 24, 64, 64);
  FillPattern(rgb.get(), 12);
  // A quality of 6.9 must read as level 6: rounding up to 7 would show 3. -1 gives the same class
  // as level 6, and 75 lands in the top class. zlib also writes 0 for its Huffman-only, run-length
  // and fixed strategies at any level, so a 0 at quality 9 does not by itself mean a low level.
  const struct {
    TovanicBitmap* bitmap;
    double quality;
    const char* flevel;  // FLEVEL of the zlib header: 1 levels 2-5, 2 level 6, 3 levels 7-9
  } cases[] = {{grey.get(), 5, "1"},  {grey.get(), 75, "3"}, {grey.get(), -1, "2"},
               {grey.get(), 6.9, "2"}, {grey.get(), 8, "3"}, {rgb.get(), 9, "0"}};
  for (const auto& c : cases) {
    bool ok = false;
    const pngtest::Probe probe = pngtest::ProbeBytes(Save(c.bitmap, 0, c.quality, &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(probe.First("flevel"), c.flevel) << c.quality;
  }
}

TEST(PngSave, InterlaceFlag) {
  // Neither 23 nor 17 is a multiple of 8, so the Adam7 passes meet incomplete 8 x 8 tiles at the
  // right and bottom edges.
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 32, 23, 17);
  FillPattern(b.get(), 13);
  bool ok = false;
  const std::vector<uint8_t> png = Save(b.get(), 0x200, 6, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(pngtest::ProbeBytes(png).First("ihdr"), "23 17 8 6 1");
  EXPECT_EQ(Mismatches(b.get(), png), 0);
}

// ---- Metadata --------------------------------------------------------------------------------

TEST(PngSave, TextChunks) {
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24, 8, 8);
  FillPattern(b.get(), 1);
  SetAscii(b.get(), TOVANIC_MD_EXIF_MAIN, "Make", "Maker");
  SetAscii(b.get(), TOVANIC_MD_XMP, "XMLPacket", "<x:xmpmeta/>");
  bool ok = false;
  // Without comments: the ASCII EXIF tags become tEXt; other types are left out.
  SetAscii(b.get(), TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal", "2020:01:02 03:04:05");
  // Two bytes of text stored as one SHORT, to show that the type and not the content decides
  // whether a tag is written.
  SetAscii(b.get(), TOVANIC_MD_EXIF_EXIF, "ISOSpeedRatings", "ab", TOVANIC_MDT_SHORT);
  pngtest::Probe probe = pngtest::ProbeBytes(Save(b.get(), 0, 6, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.Text("tEXt", "Make"), "Maker");
  EXPECT_EQ(probe.Text("tEXt", "DateTimeOriginal"), "2020:01:02 03:04:05");
  EXPECT_EQ(probe.Text("tEXt", "ISOSpeedRatings"), "<absent>");
  EXPECT_EQ(probe.Text("tEXt", "XML:com.adobe.xmp"), "<x:xmpmeta/>");

  // With comments: one iTXt each, and no EXIF text.
  SetAscii(b.get(), TOVANIC_MD_COMMENTS, "Author", "J\xc3\xa9r\xc3\xb4me");
  SetAscii(b.get(), TOVANIC_MD_COMMENTS, "Title", "Two words");
  probe = pngtest::ProbeBytes(Save(b.get(), 0, 6, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.Text("iTXt", "Author"), "J\xc3\xa9r\xc3\xb4me");
  EXPECT_EQ(probe.Text("iTXt", "Title"), "Two words");
  // The Make tag is still on the bitmap here; the presence of comments alone keeps it out. The XMP
  // packet is written in both situations.
  EXPECT_EQ(probe.Text("tEXt", "Make"), "<absent>");
  EXPECT_EQ(probe.Text("tEXt", "XML:com.adobe.xmp"), "<x:xmpmeta/>");

  // exiftool reads the text chunks of our file.
  const std::string path = tntest::TempPath("text.png");
  tntest::WriteFile(path, Save(b.get(), 0, 6, &ok));
  // Three -s options make exiftool print the bare value, without the tag name.
  const std::string title = tntest::RunOutput("exiftool -s -s -s -PNG:Title " + tntest::Quote(path));
  EXPECT_EQ(title, "Two words\n");
}

TEST(PngSave, ResolutionBackgroundAndProfile) {
  MessageLog log;
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 8, 8, 8);
  RGBQUAD* p = TOVANIC_GetPalette(b.get());
  for (int i = 0; i < 256; ++i)
    p[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 255};
  FillPattern(b.get(), 2);
  TOVANIC_SetDotsPerMeterX(b.get(), 3780);
  TOVANIC_SetDotsPerMeterY(b.get(), 1181);
  // RGBQUAD lists blue, green, red. Entry 40 of the palette above is {40, 215, 7, 255}, so the
  // background must be found by colour although its fourth byte differs.
  const RGBQUAD bg{40, 215, 7, 0};  // entry 40
  TOVANIC_SetBackgroundColor(b.get(), &bg);
  const std::vector<uint8_t> profile = tntest::ReadFile(pngtest::FixtureDir() + "/icc.icc");
  TOVANIC_CreateICCProfile(b.get(), "", profile.data(), static_cast<int>(profile.size()));
  bool ok = false;
  pngtest::Probe probe = pngtest::ProbeBytes(Save(b.get(), 0, 6, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.First("phys"), "3780 1181 1");
  // The probe shows the chunk's bytes in hex: 0x28 is 40.
  EXPECT_EQ(probe.First("bkgd"), "28");  // the palette index, 40
  EXPECT_EQ(probe.First("iccp"), "Embedded_Profile " + std::to_string(profile.size()));
  EXPECT_TRUE(log.Texts().empty());

  // A grey ramp: grey output, bKGD as a level of 0.
  BitmapPtr grey = Make(TOVANIC_IT_BITMAP, 8, 8, 8);
  FillPattern(grey.get(), 2);
  TOVANIC_SetBackgroundColor(grey.get(), &bg);
  TOVANIC_CreateICCProfile(grey.get(), "Named", profile.data(), static_cast<int>(profile.size()));
  probe = pngtest::ProbeBytes(Save(grey.get(), 0, 6, &ok));
  ASSERT_TRUE(ok);
  // bKGD in a grey file is a two-byte level, hence four hex digits where the palette file has two.
  EXPECT_EQ(probe.First("bkgd"), "0000");
  // libpng refuses an RGB profile in a grey file: reported, and the file is written without it.
  EXPECT_FALSE(probe.Has("iCCP"));
  // The first save left the list empty, so this one message belongs to the grey save.
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_NE(log.Texts()[0].find("Named"), std::string::npos) << log.Texts()[0];

  // A profile that is no profile at all.
  codectest::Messages().clear();
  BitmapPtr rgb = Make(TOVANIC_IT_BITMAP, 24, 8, 8);
  FillPattern(rgb.get(), 4);
  const std::vector<uint8_t> junk(300, 0x41);
  TOVANIC_CreateICCProfile(rgb.get(), "Junk", junk.data(), static_cast<int>(junk.size()));
  const std::vector<uint8_t> png = Save(rgb.get(), 0, 6, &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(pngtest::ProbeBytes(png).Has("iCCP"));
  EXPECT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(Mismatches(rgb.get(), png), 0);
}

// ---- Size-optimised mode ----------------------------------------------------------------------

// A 24-bit image of the given colours (B, G, R), each in a band of columns.
BitmapPtr Bands(const std::vector<RGBQUAD>& colours, int w = 24, int h = 5) {
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 24, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < w; ++x) {
      // Spreads the colours evenly from left to right: 3 colours over 24 columns get 8 each, 5 get
      // four bands of 5 and a last one of 4. The list must not be empty, and with more colours
      // than columns some never appear.
      const RGBQUAD& c = colours[(x * colours.size()) / w];
      row[x * 3] = c.rgbBlue;
      row[x * 3 + 1] = c.rgbGreen;
      row[x * 3 + 2] = c.rgbRed;
    }
  }
  return b;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

TEST(PngSaveOptimised, PaletteReductionAndMerging) {
  const RGBQUAD dark{10, 20, 30, 0}, mid{100, 100, 100, 0}, bright{250, 240, 230, 0};
  const RGBQUAD a{150, 150, 150, 0}, b10{140, 150, 150, 0}, c20{130, 150, 150, 0};
  const RGBQUAD b5{145, 150, 150, 0}, d{148, 147, 152, 0};
  // Sources are written B, G, R but plte is R, G, B, so dark {10, 20, 30} appears as 30,20,10. In
  // the last case a, d and b5 have channel sums of 450, 447 and 445, which puts d in the middle,
  // and d is the colour that stays.
  const struct {
    const char* name;
    std::vector<RGBQUAD> colours;
    int level;
    std::string plte;  // R,G,B of each entry, brightest first
  } cases[] = {
      {"three colours", {dark, bright, mid}, 0, "230,240,250 100,100,100 30,20,10"},
      {"A and B 10 apart merge at L 0; the last entry stays alone", {c20, a, b10}, 0,
       "150,150,150 150,150,130"},
      {"and stay apart at L 10", {c20, a, b10}, 10, "150,150,150 150,150,140 150,150,130"},
      {"a later group keeps its middle entry", {bright, a, d, b5, dark}, 0,
       "230,240,250 152,147,148 30,20,10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPtr b = Bands(c.colours);
    bool ok = false;
    const std::vector<uint8_t> png = Save(b.get(), c.level, 666, &ok);
    ASSERT_TRUE(ok);
    const pngtest::Probe probe = pngtest::ProbeBytes(png);
    // The depth stays 8 even for two entries, which would fit in one bit.
    EXPECT_EQ(probe.First("ihdr"), "24 5 8 3 0");
    EXPECT_EQ(probe.First("plte"), c.plte);
    // Every pixel shows its group's colour.
    tntest::Pnm back;
    ASSERT_TRUE(pngtest::PngtopamBytes(png, false, &back));
    std::vector<std::string> entries = Words(c.plte);
    std::set<std::string> shown;
    // The bands are vertical, so one row shows each colour. Comparing sets catches both a palette
    // entry that no pixel uses and a pixel whose colour is not in the palette.
    for (int x = 0; x < 24; ++x)
      shown.insert(std::to_string(back.at(x, 2, 0)) + "," + std::to_string(back.at(x, 2, 1)) +
                   "," + std::to_string(back.at(x, 2, 2)));
    EXPECT_EQ(shown, std::set<std::string>(entries.begin(), entries.end()));
  }
  // Unmerged, every pixel is exactly its colour.
  BitmapPtr three = Bands({dark, bright, mid});
  bool ok = false;
  EXPECT_EQ(Mismatches(three.get(), Save(three.get(), 0, 667, &ok)), 0);
}

// 256 grey levels, each equally often: windows of 44 values at L 0 keep 0, 255 and one level
// per window (the lowest of two medians); windows of 4 at L 10 keep 66 levels.
TEST(PngSaveOptimised, GreyLevelsMerge) {
  // 64 x 16 is 1024 pixels, so each of the 256 levels occurs 4 times.
  BitmapPtr b = Make(TOVANIC_IT_BITMAP, 8, 64, 16);
  for (int y = 0; y < 16; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < 64; ++x) row[x] = static_cast<uint8_t>((y * 64 + x) % 256);
  }
  // ASSERT inside the lambda returns only from the lambda; the set then stays empty and the
  // comparisons below fail.
  auto levels = [&](int level, std::set<int>* out) {
    bool ok = false;
    const std::vector<uint8_t> png = Save(b.get(), level, 666, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(pngtest::ProbeBytes(png).First("ihdr"), "64 16 8 0 0");
    tntest::Pnm back;
    ASSERT_TRUE(pngtest::PngtopamBytes(png, false, &back));
    for (uint16_t v : back.samples) out->insert(v);
  };
  std::set<int> l0, l10;
  levels(0, &l0);
  levels(10, &l10);
  // 1 to 44 keeps 22, 45 to 88 keeps 66, and so on in steps of 44. The last window is short, 221
  // to 254, and the lower of its two medians is 237.
  EXPECT_EQ(l0, (std::set<int>{0, 22, 66, 110, 154, 198, 237, 255}));
  // The 254 levels between 0 and 255 make 63 windows of 4 and one of 2, which with both ends is 63
  // + 1 + 2 = 66. Windows 1 to 4, 249 to 252 and 253 to 254 keep 2, 250 and 253.
  EXPECT_EQ(l10.size(), 66u);
  EXPECT_EQ(l10.count(2) + l10.count(250) + l10.count(253), 3u);

  // L 11 leaves no window: false, no message.
  MessageLog log;
  // Window sizes of 44 at L 0 and 4 at L 10 fit 44 - 4 * L, which reaches 0 at L 11.
  bool ok = true;
  Save(b.get(), 11, 666, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Texts().empty());
  // Fewer than 129 values need no map: L 11 saves.
  BitmapPtr few = Make(TOVANIC_IT_BITMAP, 8, 8, 8);
  Save(few.get(), 11, 666, &ok);
  EXPECT_TRUE(ok);
}

TEST(PngSaveOptimised, RowFiltersAndLevel) {
  // Over 256 colours in a narrow range (spread below 60): Paeth on every row; 667: None.
  BitmapPtr narrow = Make(TOVANIC_IT_BITMAP, 24, 40, 30);
  BitmapPtr wide = Make(TOVANIC_IT_BITMAP, 24, 40, 30);
  // The fixed seed makes both images the same on each run. Their draws alternate, so adding or
  // moving a draw changes both.
  tntest::Rng rng(9);
  for (int y = 0; y < 30; ++y) {
    uint8_t* n = TOVANIC_GetScanLineTopDown(narrow.get(), y);
    uint8_t* w = TOVANIC_GetScanLineTopDown(wide.get(), y);
    for (int i = 0; i < 120; ++i) {
      // Values lie from 100 to 139, a spread of at most 39.
      n[i] = static_cast<uint8_t>(100 + rng.below(40));
      w[i] = static_cast<uint8_t>(rng.below(256));
    }
  }
  // One number per row, using PNG's filter codes: 4 is Paeth and 0 is None.
  const std::string paeth = "4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4";
  const std::string none = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  bool ok = false;
  pngtest::Probe probe = pngtest::ProbeBytes(Save(narrow.get(), 0, 666, &ok));
  EXPECT_EQ(probe.First("filters"), paeth);
  EXPECT_EQ(probe.First("ihdr"), "40 30 8 2 0");
  EXPECT_EQ(probe.First("flevel"), "2");  // level 6 for small images
  probe = pngtest::ProbeBytes(Save(narrow.get(), 0, 667, &ok));
  EXPECT_EQ(probe.First("filters"), none);
  probe = pngtest::ProbeBytes(Save(wide.get(), 0, 666, &ok));
  EXPECT_NE(probe.First("filters"), paeth);
  probe = pngtest::ProbeBytes(Save(wide.get(), 0, 667, &ok));
  EXPECT_EQ(probe.First("filters"), none);

  // 300 x 300 x 3 bytes: above 250,000, level 5.
  BitmapPtr large = Make(TOVANIC_IT_BITMAP, 24, 300, 300);
  FillPattern(large.get(), 5);
  probe = pngtest::ProbeBytes(Save(large.get(), 0, 666, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.First("flevel"), "1");

  // 1-bit and 16-bit bitmaps: no map, filter None.
  BitmapPtr bits = Make(TOVANIC_IT_BITMAP, 1, 30, 4);
  FillPattern(bits.get(), 1);
  probe = pngtest::ProbeBytes(Save(bits.get(), 0, 666, &ok));
  EXPECT_EQ(probe.First("filters"), "0 0 0 0");
}

// The palette-reduced file keeps the source's text, XMP, EXIF text, background and resolution.
TEST(PngSaveOptimised, ReducedFileKeepsMetadata) {
  BitmapPtr b = Bands({RGBQUAD{10, 20, 30, 0}, RGBQUAD{200, 100, 50, 0}});
  SetAscii(b.get(), TOVANIC_MD_COMMENTS, "Comment", "kept");
  SetAscii(b.get(), TOVANIC_MD_XMP, "XMLPacket", "<x:xmpmeta/>");
  SetAscii(b.get(), TOVANIC_MD_EXIF_MAIN, "Make", "Maker");
  // The background equals the second band, the brighter of the two (channel sum 350 against 60),
  // and the palette runs brightest first, so its index is 0.
  const RGBQUAD bg{200, 100, 50, 0};
  TOVANIC_SetBackgroundColor(b.get(), &bg);
  TOVANIC_SetDotsPerMeterX(b.get(), 3780);
  TOVANIC_SetDotsPerMeterY(b.get(), 3780);
  bool ok = false;
  pngtest::Probe probe = pngtest::ProbeBytes(Save(b.get(), 0, 666, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.First("ihdr"), "24 5 8 3 0");
  EXPECT_EQ(probe.Text("iTXt", "Comment"), "kept");
  EXPECT_EQ(probe.Text("tEXt", "XML:com.adobe.xmp"), "<x:xmpmeta/>");
  EXPECT_EQ(probe.First("bkgd"), "00");  // the brightest entry, index 0
  EXPECT_EQ(probe.First("phys"), "3780 3780 1");

  // Without comments the EXIF text is written.
  BitmapPtr c = Bands({RGBQUAD{10, 20, 30, 0}, RGBQUAD{200, 100, 50, 0}});
  SetAscii(c.get(), TOVANIC_MD_EXIF_MAIN, "Make", "Maker");
  probe = pngtest::ProbeBytes(Save(c.get(), 0, 667, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(probe.Text("tEXt", "Make"), "Maker");
  EXPECT_EQ(TOVANIC_GetBPP(c.get()), 24);  // the source is left as it was
}

}  // namespace
