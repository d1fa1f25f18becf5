// PNG load: every colour type and bit depth against pngtopam, the chunks that become palette,
// transparency, background, resolution, ICC profile and tags, gamma, failures and the
// robustness sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/imageplug/codecs/plugin_harness.h"
#include "tests/imageplug/codecs/png/png_test_kit.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"

namespace {

using codectest::BitmapPtr;
using codectest::LoadBytes;
using codectest::MessageLog;
using pngtest::Fixture;
using pngtest::FixturePath;

// The local static is filled by InitPNG on the first call and kept for the whole run, so the tests
// in this file share one procedure table. It is handed out const because a change made by one test
// would reach the others.
const Plugin& Png() {
  static const Plugin plugin = codectest::MakePlugin(InitPNG, TOVANIC_FORMAT_PNG);
  return plugin;
}

// Stored byte c of pixel (x, y), y from the top, of a standard bitmap of 24 or 32 bits.
int Byte(TovanicBitmap* b, int x, int y, int c) {
  // The stride comes from the bitmap's own depth: at 32 bits, x = 2 and c = 3 give offset 2 * 4 +
  // 3 = 11, the alpha byte of the third pixel. Below 8 bits the integer division gives 0, so
  // packed bitmaps must not come here.
  return TOVANIC_GetScanLineTopDown(b, y)[x * (TOVANIC_GetBPP(b) / 8) + c];
}

// Reads a tag as text and folds both ways of finding nothing, a false answer and a null tag, into
// "<absent>", so a test compares one string in either case. The length is taken from the tag
// rather than from a terminator, so a wrong stored length shows up as a mismatch.
std::string TagText(TOVANIC_MDMODEL model, TovanicBitmap* b, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return "<absent>";
  return std::string(static_cast<const char*>(TOVANIC_GetTagValue(tag)), TOVANIC_GetTagLength(tag));
}

// One line of cases.txt, fields in file order. The name is also the fixture's name, and since it
// is read with >> it cannot contain spaces.
struct Case {
  std::string name;
  int colour, depth, interlace;
};

// Reads until an extraction fails, which covers the end of the file, a malformed line and a file
// that did not open. None of these is reported here; the caller detects them by the number of
// cases.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::ifstream in(pngtest::FixtureDir() + "/cases.txt");
  Case c;
  while (in >> c.name >> c.colour >> c.depth >> c.interlace) cases.push_back(c);
  return cases;
}

// Every colour type and depth: layout by the table, samples equal to pngtopam's (16-bit
// samples exact, in host order; grey with alpha at 16 bits keeps the high bytes).
TEST(PngLoad, EveryColourTypeAndDepthEqualsPngtopam) {
  const std::vector<Case> cases = Cases();
  // Without this count an absent or shortened cases.txt would let the loop run few or no times and
  // the test pass. The number has to change together with the list.
  ASSERT_EQ(cases.size(), 19u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPtr b = LoadBytes(Png(), Fixture(c.name));
    ASSERT_TRUE(b);
    tntest::Pnm colour, alpha;
    ASSERT_TRUE(pngtest::Pngtopam(FixturePath(c.name), false, &colour));
    // In PNG, colour types 4 (grey) and 6 (RGB) carry an alpha channel. pngtopam delivers it as a
    // separate picture, hence the second run with true.
    const bool hasAlpha = c.colour == 4 || c.colour == 6;
    if (hasAlpha) {
      ASSERT_TRUE(pngtest::Pngtopam(FixturePath(c.name), true, &alpha));
    }
    ASSERT_EQ(TOVANIC_GetWidth(b.get()), colour.width);
    ASSERT_EQ(TOVANIC_GetHeight(b.get()), colour.height);

    // These start as the values for a plain bitmap without alpha, and the switch overrides what
    // differs. bpp starts at 0, which no loaded bitmap should match, so a colour type outside the
    // switch fails the depth check.
    int type = TOVANIC_IT_BITMAP, bpp = 0, alphaType = TOVANIC_ALPHA_NONE;
    switch (c.colour) {
      case 0:
        type = c.depth == 16 ? TOVANIC_IT_UINT16 : TOVANIC_IT_BITMAP;
        // There is no 2-bit layout on the bitmap side, so 2-bit files are expected at 8 bits;
        // depths 1, 4, 8 and 16 stay as they are.
        bpp = c.depth == 2 ? 8 : c.depth;
        break;
      case 2:
        type = c.depth == 16 ? TOVANIC_IT_RGB16 : TOVANIC_IT_BITMAP;
        bpp = c.depth == 16 ? 48 : 24;
        break;
      case 3:
        bpp = c.depth == 2 ? 8 : c.depth;
        break;
      case 4:
        // Grey with alpha has no type of its own here: at either depth it is expected as a
        // standard 32-bit bitmap, which is why only this case reduces 16-bit samples to 8.
        bpp = 32;
        alphaType = TOVANIC_ALPHA_STRAIGHT;
        break;
      case 6:
        type = c.depth == 16 ? TOVANIC_IT_RGBA16 : TOVANIC_IT_BITMAP;
        bpp = c.depth == 16 ? 64 : 32;
        alphaType = TOVANIC_ALPHA_STRAIGHT;
        break;
    }
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), type);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), bpp);
    EXPECT_EQ(TOVANIC_GetAlphaType(b.get()), alphaType);

    // Mismatches are counted and checked once per file, so a broken decoder gives one failure per
    // case instead of one per pixel.
    int bad = 0;
    for (int y = 0; y < colour.height; ++y) {
      for (int x = 0; x < colour.width; ++x) {
        // pngtopam's samples scaled to what the bitmap holds.
        auto ref = [&](int ch) -> int {
          // A grey reference has a single channel, which is compared with red, green and blue
          // alike.
          const int v = colour.at(x, y, colour.channels == 1 ? 0 : ch);
          // In a PNM bitmap a set bit means black, the reverse of a grey level.
          if (colour.bitmap) return v ? 0 : 255;
          // Has to come before the general 16-bit line, which would return the full sample: 0x1234
          // is stored as 0x12 here.
          if (c.depth == 16 && c.colour == 4) return v >> 8;
          if (c.depth == 16) return v;
          // Widens to 0..255 by the reference's maximum: a 2-bit level 2 gives 2 * 255 / 3 = 170,
          // a 4-bit level 5 gives 5 * 255 / 15 = 85, and 8-bit samples are unchanged.
          return v * 255 / colour.maxval;
        };
        if (type == TOVANIC_IT_UINT16) {
          bad += codectest::Sample16(b.get(), x, y, 0, 1) != ref(0);
        } else if (type == TOVANIC_IT_RGB16 || type == TOVANIC_IT_RGBA16) {
          // Samples per pixel, used as the stride by Sample16. The 16-bit layouts keep red, green,
          // blue order, so ch is used directly, while PixelRgb has to reverse the bytes of 24- and
          // 32-bit pixels.
          const int n = type == TOVANIC_IT_RGB16 ? 3 : 4;
          for (int ch = 0; ch < 3; ++ch) bad += codectest::Sample16(b.get(), x, y, ch, n) != ref(ch);
          if (n == 4) bad += codectest::Sample16(b.get(), x, y, 3, 4) != alpha.at(x, y);
        } else {
          const codectest::Rgb got = codectest::PixelRgb(b.get(), x, y);
          bad += got.r != ref(0) || got.g != ref(1) || got.b != ref(2);
          if (hasAlpha) {
            // Alpha needs no scaling by a maximum, because PNG allows an alpha channel only at 8
            // or 16 bits; the 16-bit one is cut to its high byte like the grey beside it.
            const int a = c.depth == 16 ? alpha.at(x, y) >> 8 : alpha.at(x, y);
            bad += Byte(b.get(), x, y, 3) != a;
          }
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(PngLoad, GreyPalettes) {
  const RGBQUAD* p = nullptr;
  BitmapPtr one = LoadBytes(Png(), Fixture("grey1"));
  ASSERT_TRUE(one);
  p = TOVANIC_GetPalette(one.get());
  EXPECT_EQ(TOVANIC_GetColorsUsed(one.get()), 2u);
  EXPECT_EQ(p[0].rgbRed, 0);
  EXPECT_EQ(p[1].rgbRed, 255);
  EXPECT_EQ(TOVANIC_GetColorType(one.get()), TOVANIC_CT_MINISBLACK);

  BitmapPtr four = LoadBytes(Png(), Fixture("grey4"));
  ASSERT_TRUE(four);
  p = TOVANIC_GetPalette(four.get());
  // Sixteen levels spread evenly over 0..255 are 255 / 15 = 17 apart, so entry 5 is 85 and entry
  // 15 is 255.
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(p[k].rgbRed, 17 * k);
    EXPECT_EQ(p[k].rgbGreen, 17 * k);
    EXPECT_EQ(p[k].rgbBlue, 17 * k);
    EXPECT_EQ(p[k].rgbReserved, 255);
  }
}

TEST(PngLoad, TwoBitPaletteOfThreeEntries) {
  BitmapPtr b = LoadBytes(Png(), Fixture("pal2_three"));
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
  const RGBQUAD* p = TOVANIC_GetPalette(b.get());
  const int colours[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  const int alphas[3] = {0, 128, 255};  // tRNS of 2 entries; the third keeps 255
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].rgbRed, colours[i][0]);
    EXPECT_EQ(p[i].rgbGreen, colours[i][1]);
    EXPECT_EQ(p[i].rgbBlue, colours[i][2]);
    EXPECT_EQ(p[i].rgbReserved, alphas[i]);
  }
  // Row 0 holds indices 0 1 2 0 1 (packed 00 01 10 00 | 01 ...), one byte each now.
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), 0);
  EXPECT_EQ(std::vector<int>(row, row + 5), (std::vector<int>{0, 1, 2, 0, 2}));
}

TEST(PngLoad, TransparencyBackgroundResolutionProfile) {
  BitmapPtr grey = LoadBytes(Png(), Fixture("trns_grey0"));
  ASSERT_TRUE(grey);
  const RGBQUAD* p = TOVANIC_GetPalette(grey.get());
  EXPECT_EQ(p[0].rgbReserved, 0);
  int opaque = 0;
  // Counting the opaque entries checks all 255 others in one expectation: only level 0 may be
  // transparent.
  for (int i = 1; i < 256; ++i) opaque += p[i].rgbReserved == 255;
  EXPECT_EQ(opaque, 255);
  // A 2-bit file is widened to 8 bits: the transparent level goes with it.
  BitmapPtr two = LoadBytes(Png(), Fixture("trns_grey2"));
  ASSERT_TRUE(two);
  p = TOVANIC_GetPalette(two.get());
  // Level 2 of 0..3 becomes 2 * 255 / 3 = 170 when widened. Entry 2 must stay opaque, since a
  // transparent entry there would mean the tRNS level was applied without scaling.
  EXPECT_EQ(p[170].rgbReserved, 0);
  EXPECT_EQ(p[2].rgbReserved, 255);
  EXPECT_EQ(codectest::PixelRgb(two.get(), 2, 0).r, 170);

  // tRNS of an RGB file is ignored: no alpha, 24 bits; its bKGD low bytes are kept.
  BitmapPtr rgb = LoadBytes(Png(), Fixture("rgb_trns_bkgd"));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(TOVANIC_GetBPP(rgb.get()), 24);
  EXPECT_FALSE(TOVANIC_IsTransparent(rgb.get()));
  // Reused by the later background checks. Each of them asserts the call's answer first, so a
  // value left by an earlier file cannot pass for a new one.
  RGBQUAD bg{};
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(rgb.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 0x10);
  EXPECT_EQ(bg.rgbGreen, 0x20);
  EXPECT_EQ(bg.rgbBlue, 0x30);

  BitmapPtr phys = LoadBytes(Png(), Fixture("bkgd_phys"));
  ASSERT_TRUE(phys);
  // The two axes differ on purpose of the check: a loader that swapped them or copied one to both
  // would fail.
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(phys.get()), 3780);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(phys.get()), 2000);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(phys.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 0x34);  // grey: the level in every channel
  EXPECT_EQ(bg.rgbBlue, 0x34);
  BitmapPtr deep = LoadBytes(Png(), Fixture("rgb16_bkgd"));
  ASSERT_TRUE(deep);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(deep.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 0x10);  // the low bytes of 16-bit values
  EXPECT_EQ(bg.rgbGreen, 0x20);
  EXPECT_EQ(bg.rgbBlue, 0x30);

  BitmapPtr unit0 = LoadBytes(Png(), Fixture("phys_unit0"));
  ASSERT_TRUE(unit0);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(unit0.get()), 2835);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterY(unit0.get()), 2835);

  BitmapPtr palBg = LoadBytes(Png(), Fixture("pal_bkgd"));
  ASSERT_TRUE(palBg);
  ASSERT_TRUE(TOVANIC_GetBackgroundColor(palBg.get(), &bg));
  EXPECT_EQ(bg.rgbRed, 70);  // entry 2 of the palette
  EXPECT_EQ(bg.rgbGreen, 80);
  EXPECT_EQ(bg.rgbBlue, 90);

  BitmapPtr icc = LoadBytes(Png(), Fixture("iccp"));
  ASSERT_TRUE(icc);
  const std::vector<uint8_t> profile = tntest::ReadFile(pngtest::FixtureDir() + "/icc.icc");
  // Must stop the test on a mismatch, because std::equal below reads profile.size() bytes from the
  // bitmap's profile whatever its real length.
  ASSERT_EQ(TOVANIC_GetICCProfileLength(icc.get()), profile.size());
  const uint8_t* data = static_cast<const uint8_t*>(TOVANIC_GetICCProfileData(icc.get()));
  EXPECT_TRUE(std::equal(profile.begin(), profile.end(), data));
  ASSERT_NE(TOVANIC_GetICCProfileDescription(icc.get()), nullptr);
  EXPECT_STREQ(TOVANIC_GetICCProfileDescription(icc.get()), "Test Profile");
}

TEST(PngLoad, TextChunksBecomeTags) {
  BitmapPtr b = LoadBytes(Png(), Fixture("text"));
  ASSERT_TRUE(b);
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, b.get(), "Author"), "Jane Doe");
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, b.get(), "Comment"), "packed words");
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, b.get(), "Title"), "second");  // the later one
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, b.get(), "Late"), "after the image");
  EXPECT_EQ(TagText(TOVANIC_MD_XMP, b.get(), "XMLPacket"),
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
  // The XMP text belongs to the XMP model alone; it must not also appear as a comment under its
  // PNG keyword.
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, b.get(), "XML:com.adobe.xmp"), "<absent>");
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Author", &tag));
  EXPECT_EQ(TOVANIC_GetTagType(tag), TOVANIC_MDT_ASCII);
  // The count is the 8 characters of "Jane Doe" without a terminator, yet the byte after them must
  // be zero so the value can be used as a C string.
  EXPECT_EQ(TOVANIC_GetTagCount(tag), 8u);
  EXPECT_EQ(static_cast<const char*>(TOVANIC_GetTagValue(tag))[8], '\0');

  // Header only: no pixels, the chunks before the image data, not those after it.
  BitmapPtr head = LoadBytes(Png(), Fixture("text"), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(head);
  EXPECT_FALSE(TOVANIC_HasPixels(head.get()));
  EXPECT_EQ(TOVANIC_GetWidth(head.get()), 16);
  // The full load above gives "second" for the same key. Stopping at the image data leaves the
  // earlier value in place, so this also shows that the header-only load did not read on.
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, head.get(), "Title"), "first");
  EXPECT_EQ(TagText(TOVANIC_MD_COMMENTS, head.get(), "Late"), "<absent>");
}

// Loads the same file twice, with flag 0x1 for the stored samples and without it for the corrected
// ones, and compares both with values computed here.
TEST(PngLoad, GammaOneBrightensUnlessIgnored) {
  BitmapPtr plain = LoadBytes(Png(), Fixture("gamma1"), 0x1);
  BitmapPtr corrected = LoadBytes(Png(), Fixture("gamma1"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(corrected);
  int changed = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      // Over 16 columns and 4 rows this takes each value from 0 to 63 once.
      const int v = (x * 4 + y) % 256;
      EXPECT_EQ(codectest::PixelRgb(plain.get(), x, y).r, v);
      // The correction is the power 1 / 2.2 on the 0..1 scale: 63 becomes 255 * (63 / 255)^(1 /
      // 2.2), about 135. The check below allows a difference of 1 for rounding.
      const int want = static_cast<int>(std::lround(255.0 * std::pow(v / 255.0, 1 / 2.2)));
      const int got = codectest::PixelRgb(corrected.get(), x, y).r;
      EXPECT_NEAR(got, want, 1) << "v=" << v;
      changed += got != v;
    }
  // Level 0 maps to itself, so at most 63 of the 64 pixels are expected to change.
  EXPECT_GT(changed, 50);
}

TEST(PngLoad, Failures) {
  MessageLog log;
  EXPECT_FALSE(LoadBytes(Png(), Fixture("not_png")));
  // A file that is not PNG is turned down silently; the messages checked further down come from
  // files recognised as PNG and then found damaged.
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_FALSE(Png().validate_proc == nullptr);
  EXPECT_TRUE(codectest::ValidateBytes(Png(), Fixture("rgb8")));
  EXPECT_FALSE(codectest::ValidateBytes(Png(), Fixture("not_png")));
  TovanicIO io;
  SetMemoryIO(&io);
  EXPECT_EQ(Png().load_proc(&io, nullptr, 0, 0, nullptr, nullptr), nullptr);

  // Cut inside the image data: the rows read are kept, the rest is zero (the library reads
  // the image data 8 KiB at a time).
  codectest::Messages().clear();
  BitmapPtr cut = LoadBytes(Png(), Fixture("cut_idat"));
  ASSERT_TRUE(cut);
  // The log reads the shared message list, so clearing that list before each load makes this an
  // exact check: one message, and nothing left from earlier loads.
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Read error: invalid or corrupted PNG file"});
  tntest::Pnm full;
  ASSERT_TRUE(pngtest::Pngtopam(FixturePath("noise"), false, &full));
  int same = 0, zero = 0;
  for (int y = 0; y < 96; ++y) {
    bool rowSame = true, rowZero = true;
    for (int x = 0; x < 128; ++x) {
      const codectest::Rgb p = codectest::PixelRgb(cut.get(), x, y);
      rowSame &= p.r == full.at(x, y, 0) && p.g == full.at(x, y, 1) && p.b == full.at(x, y, 2);
      rowZero &= p.r == 0 && p.g == 0 && p.b == 0;
    }
    // Matching rows count only until the first zero row. A sum of 96 therefore proves a single
    // clean boundary: 40 good rows then 56 zero ones pass, while a half-filled row counts in
    // neither and a good row after a zero one is not counted, leaving the sum at 95 or less.
    if (rowSame && zero == 0) ++same;
    if (rowZero) ++zero;
  }
  EXPECT_GE(same, 20);
  EXPECT_GE(zero, 20);
  EXPECT_EQ(same + zero, 96);

  // Cut before any row is whole, or inside the last pass of an interlaced file (no row has
  // its final pixels): no picture, the message, null. pngcheck finds both files damaged.
  for (const char* name : {"cut_first_row", "cut_adam7"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(tntest::Run("pngcheck -q " + tntest::Quote(FixturePath(name)) + " >/dev/null"), 0);
    codectest::Messages().clear();
    EXPECT_FALSE(LoadBytes(Png(), Fixture(name)));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Read error: invalid or corrupted PNG file"});
  }
  // The whole interlaced file loads as the plain one.
  BitmapPtr plain = LoadBytes(Png(), Fixture("noise"));
  BitmapPtr adam7 = LoadBytes(Png(), Fixture("noise_adam7"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(adam7);
  // Compares the 128 * 3 = 384 pixel bytes of each 24-bit row and stops at the first row that
  // differs, naming it.
  for (int y = 0; y < 96; ++y)
    ASSERT_EQ(memcmp(TOVANIC_GetScanLineTopDown(plain.get(), y),
                     TOVANIC_GetScanLineTopDown(adam7.get(), y), 128 * 3), 0) << y;

  // A damaged header: libpng's text and null.
  const struct {
    const char* name;
    const char* text;
  } damaged[] = {{"ihdr_crc", "IHDR: CRC error"}, {"ihdr_depth", "Invalid IHDR data"}};
  // libpng's own text must arrive unchanged, not replaced by the general read error expected for
  // cut image data.
  for (const auto& d : damaged) {
    codectest::Messages().clear();
    EXPECT_FALSE(LoadBytes(Png(), Fixture(d.name))) << d.name;
    EXPECT_EQ(log.Texts(), std::vector<std::string>{d.text}) << d.name;
  }
}

// Through the registry: the routing finds the format and loads the file.
TEST(PngLoad, ThroughTheRouting) {
  std::vector<uint8_t> bytes = Fixture("rgba8");
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  BitmapPtr b(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_PNG, stream, false, false, false, false,
                                     false, nullptr, 1.0f));
  // Closed before the assertion, which would otherwise leave the function with the stream still
  // open. The stream reads from bytes, so that vector has to live until here.
  TOVANIC_CloseMemory(stream);
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 32);
}

// Expects nothing of the results: most damaged files may load or fail, and the test passes by
// running to the end. The seeds are fixed, so a failing run repeats with the same damage.
TEST(PngLoad, RobustnessSweep) {
  for (const char* name : {"pal4_adam7", "rgba16", "pal2_three", "text"})
    codectest::Sweep(Png(), Fixture(name), 300, 17);
  // Header-only loads of damaged files.
  const std::vector<uint8_t> base = Fixture("rgb8_adam7");
  tntest::Rng rng(5);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> damaged(base);
    // Changes one byte among the first 200, or fewer in a shorter file, so the damage falls on the
    // signature and the early chunks, which a header-only load does read.
    damaged[rng.below(static_cast<uint32_t>(std::min<size_t>(damaged.size(), 200)))] =
        static_cast<uint8_t>(rng.below(256));
    LoadBytes(Png(), damaged, TOVANIC_LOAD_HEADER_ONLY);
    // The same damaged copy is then loaded in full, with flag 0x1 on odd rounds, so both gamma
    // paths meet damaged input.
    LoadBytes(Png(), damaged, i % 2 ? 0x1 : 0);
  }
  // With a step of 7 only the prefixes of 0, 7, 14 and so on bytes are tried, which shortens the
  // pass over this file; the 100 damaged copies are still full length.
  codectest::Sweep(Png(), base, 100, 23, 7);
}

}  // namespace
