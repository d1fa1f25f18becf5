// XPM codec: colour values (hex, None, X11 names), palette and 24-bit loads, the save
// format and its codes, other depths on save, files from ppmtoxpm and ImageMagick, our
// files read back by xpmtoppm and ImageMagick, and a robustness sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageplug/convert/ConvertStandard.h"
#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::Codec;
using codectest::LastMessage;

// Two functions share this name: without arguments it gives the codec, and the overload below with
// a size, colours and rows gives the text of an XPM file.
Codec Xpm() { return Codec(InitXPM, TOVANIC_FORMAT_XPM); }

// The members are int so that the tests can brace-initialise them from int expressions such as i %
// 256; with byte members that would be a narrowing error.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Lets gtest print both colours when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Handles 24-bit and 8-bit bitmaps, the two depths the loader returns in these tests. Other depths
// must be converted first, because anything but 24 is read as one palette index per byte. Row y
// counts from the top.
Rgb PixelRgb(TovanicBitmap* b, int x, int y) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
  // Bytes are stored blue, green, red, so the order is turned round: x = 2 takes red from byte 8
  // and blue from byte 6.
  if (TOVANIC_GetBPP(b) == 24) return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  const RGBQUAD e = TOVANIC_GetPalette(b)[row[x]];
  return Rgb{e.rgbRed, e.rgbGreen, e.rgbBlue};
}

std::string Xpm(int w, int h, const std::vector<std::string>& colours,
                const std::vector<std::string>& rows, int cpp = 1) {
  // The info string takes its colour count from the colours given, but nothing ties the rows to w
  // and h. The refusal and short-row cases use that to announce more pixels than they supply.
  std::string s = "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(w) + " " +
                  std::to_string(h) + " " + std::to_string(colours.size()) + " " +
                  std::to_string(cpp) + "\",\n";
  for (const std::string& c : colours) s += "\"" + c + "\",\n";
  // The comment ahead of each row makes the loader skip text between the quoted strings.
  for (const std::string& r : rows) s += "/* row */ \"" + r + "\",\n";
  return s + "};\n";
}

TEST(XpmLoad, ColourValues) {
  const Codec xpm = Xpm();
  EXPECT_TRUE(xpm.Validate(std::string("/* XPM */\n")));
  // The signature may stand after other text, but something must follow it: the bare nine
  // characters on the next line are refused.
  EXPECT_TRUE(xpm.Validate("static char *a;\n/* XPM */ x"));
  EXPECT_FALSE(xpm.Validate(std::string("/* XPM */")));
  EXPECT_FALSE(xpm.Validate(std::string("/* XBM */\nstatic")));

  // Hex digits split evenly over three channels and the top eight bits count: #ABCDEF012 is ABC,
  // DEF, 012 and gives AB, DE, 01, while the single digits of #F0A are doubled to FF, 00, AA. A
  // colour name may hold spaces and runs to the next visual key, so "light goldenrod m white"
  // stops before "m". The "c" value is taken even when "m" comes first.
  struct Case {
    std::string colour;
    Rgb rgb;
  } cases[] = {
      {"a c #F0A", {255, 0, 170}},
      {"a c #FFFF80800000", {255, 128, 0}},
      {"a c #123456", {0x12, 0x34, 0x56}},
      {"a c #ABCDEF012", {0xAB, 0xDE, 0x01}},
      {"a c None", {255, 255, 255}},
      {"a s mask c none", {255, 255, 255}},
      {"a c light goldenrod m white", {238, 221, 130}},
      {"a\tc\tred", {255, 0, 0}},
      {"a c gray50 g4 white", {127, 127, 127}},
      {"a m white c Navy Blue", {0, 0, 128}},
  };
  for (const Case& c : cases) {
    TovanicBitmap* b = xpm.Load(Xpm(1, 1, {c.colour}, {"a"}));
    ASSERT_NE(b, nullptr) << c.colour << " " << LastMessage();
    EXPECT_EQ(PixelRgb(b, 0, 0), c.rgb) << c.colour;
    EXPECT_EQ(TOVANIC_GetBPP(b), 8);
    // "None" keeps a white colour but is transparent through the palette's alpha.
    const bool none = c.colour.find("one") != std::string::npos;
    // The search is for "one" so that it finds both "None" and "none"; no other colour in the
    // table contains it.
    EXPECT_EQ(TOVANIC_IsTransparent(b), none) << c.colour;
    EXPECT_EQ(TOVANIC_GetPalette(b)[0].rgbReserved, none ? 0 : 255) << c.colour;
    TOVANIC_Unload(b);
  }

  const std::string longName(300, 'q');
  // The number of hex digits must divide by three, so #12345 fails on its length and #GGG on its
  // digits. A colour count of 0 or a width of 0 is already refused at the info string, before
  // colours or pixels are looked at. The last three files have no signature: Load gets as far as
  // their strings without it, unlike Validate.
  struct Bad {
    std::string file, message;
  } bads[] = {
      {Xpm(1, 1, {"a c #12345"}, {"a"}), "Improperly formed hex color value"},
      {Xpm(1, 1, {"a c #GGG"}, {"a"}), "Improperly formed hex color value"},
      {Xpm(1, 1, {"a m white"}, {"a"}), "Only color visuals are supported"},
      {Xpm(1, 1, {"a c xyz m white"}, {"a"}), "Unknown color name 'xyz'"},
      {Xpm(1, 1, {"a c " + longName}, {"a"}),
       "Unknown color name '" + longName.substr(0, 234) + "'"},
      {Xpm(1, 1, {"ab"}, {"abc"}, 3), "Error reading color strings"},
      {Xpm(1, 1, {}, {"a"}), "Improperly formed info string"},
      {Xpm(0, 1, {"a c red"}, {"a"}), "Improperly formed info string"},
      {Xpm(2, 2, {"a c red"}, {"aa"}), "Error reading pixel strings"},
      {Xpm(1, 1, {"a c red", "b c red"}, {}), "Error reading pixel strings"},
      {"/* XPM */ no brace", "Could not find starting brace"},
      {"{ no strings", "Error reading info string"},
      {"{ \"1 1 1\" }", "Improperly formed info string"},
      {"{ \"1 1 2 1\", \"a c red\" }", "Error reading color strings"},
  };
  for (const Bad& bad : bads) {
    EXPECT_EQ(xpm.Load(bad.file), nullptr) << bad.file;
    EXPECT_EQ(LastMessage(), bad.message);
  }
  // The message stays within 255 characters.
  EXPECT_EQ(bads[4].message.size(), 255u);
}

// An icon with transparent pixels written by ImageMagick ("None"): alpha 0 exactly on those
// pixels once widened to 32 bits; above 256 colours the picture has no palette and None is
// plain white.
TEST(XpmLoad, NoneIsTransparentInPalettePictures) {
  const Codec xpm = Xpm();
  const std::string png = tntest::TempPath("icon.png");
  const std::string file = tntest::TempPath("icon.xpm");
  // Pixels where (x * 3 + y) % 4 is 0, such as (0,0), (1,1) and (4,0), are written as transparent
  // black. The loop further down repeats this formula, so the two must change together.
  codectest::MustRun(std::string(tntest::kPython) +
                     " -c \"import sys; from PIL import Image\n"
                     "im = Image.new('RGBA', (9, 5), (255, 0, 0, 255))\n"
                     "for x in range(9):\n"
                     "  for y in range(5):\n"
                     "    if (x * 3 + y) % 4 == 0: im.putpixel((x, y), (0, 0, 0, 0))\n"
                     "    elif x == y: im.putpixel((x, y), (0, 0, 255, 255))\n"
                     "im.save(sys.argv[1])\" " +
                     png + " && " + tntest::kConvert + " " + png + " " + file);
  const std::vector<uint8_t> data = tntest::ReadFile(file);
  // Checks the premise: unless ImageMagick wrote a None entry, the alpha checks below would have
  // nothing to find.
  ASSERT_NE(std::string(data.begin(), data.end()).find("None"), std::string::npos);
  TovanicBitmap* b = xpm.Load(data);
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(TOVANIC_GetBPP(b), 8);
  EXPECT_TRUE(TOVANIC_IsTransparent(b));
  // Widening with straight alpha copies the palette entry's alpha into the fourth byte, where it
  // can be checked pixel by pixel.
  TovanicBitmap* wide = TOVANIC_ConvertTo32Bits(b, TOVANIC_ALPHA_STRAIGHT);
  ASSERT_NE(wide, nullptr);
  for (int y = 0; y < 5; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(wide, y);
    for (int x = 0; x < 9; ++x) {
      const bool clear = (x * 3 + y) % 4 == 0;
      EXPECT_EQ(row[4 * x + 3], clear ? 0 : 255) << x << "," << y;
      // Callers that ignore alpha still see white there.
      if (clear) {
        // The PNG held black in these pixels, so the white comes from the loader's treatment of
        // None and not from the source picture.
        EXPECT_EQ(PixelRgb(b, x, y), (Rgb{255, 255, 255})) << x << "," << y;
      }
    }
  }
  TOVANIC_Unload(wide);
  TOVANIC_Unload(b);

  // This key begins with a space, so the loader has to take keys by their fixed length of two
  // characters and not split the string at blanks.
  std::vector<std::string> colours = {" a c None"};
  std::string row = " a";
  for (int i = 1; i < 257; ++i) {
    // Two letters count in base 26: i = 1 gives "Ab" and i = 256 gives "Jw". With the None entry
    // that makes 257 colours, one too many for an 8-bit palette.
    const std::string key = {static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)};
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%02X0000", i % 256);
    colours.push_back(key + " c " + hex);
    row += key;
  }
  b = xpm.Load(Xpm(257, 1, colours, {row}, 2));
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(TOVANIC_GetBPP(b), 24);
  EXPECT_EQ(PixelRgb(b, 0, 0), (Rgb{255, 255, 255}));
  TOVANIC_Unload(b);
}

TEST(XpmLoad, PaletteTrueColourUnknownKeysAndShortRows) {
  const Codec xpm = Xpm();
  // 256 colours: an 8-bit palette; 257: 24 bits. Two characters per pixel.
  for (int count : {256, 257}) {
    std::vector<std::string> colours;
    std::string row;
    for (int i = 0; i < count; ++i) {
      const std::string key = {static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)};
      char hex[16];
      // The blue digits tell colour 256 (#000001) from colour 0 (#000000), since red and green
      // have both wrapped round to 0 by then.
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", i % 256, (i * 3) % 256, i / 256);
      colours.push_back(key + " c " + hex);
      row += key;
    }
    TovanicBitmap* b = xpm.Load(Xpm(count, 1, colours, {row}, 2));
    ASSERT_NE(b, nullptr) << LastMessage();
    EXPECT_EQ(TOVANIC_GetBPP(b), count <= 256 ? 8 : 24);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(PixelRgb(b, i, 0), (Rgb{i % 256, (i * 3) % 256, i / 256})) << i;
    }
    if (count == 256) {
      // Palette indices follow the order of the colour strings, so pixel 77 holds index 77, and
      // its green is 77 * 3 = 231.
      EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[77], 77);
      EXPECT_EQ(TOVANIC_GetPalette(b)[77].rgbGreen, 231);
    }
    TOVANIC_Unload(b);
  }
  // Header only: the palette without pixels.
  TovanicBitmap* b = xpm.Load(Xpm(2, 1, {"a c red", "b c blue"}, {"ab"}), TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(b));
  EXPECT_EQ(TOVANIC_GetPalette(b)[1].rgbBlue, 255);
  TOVANIC_Unload(b);

  // Keys nobody defined, and pixels past a short row string, get colour 0 (black at 24 bits).
  b = xpm.Load(Xpm(4, 2, {"a c red", "b c blue"}, {"bzab", "bb"}));
  ASSERT_NE(b, nullptr) << LastMessage();
  // The expected strings are built with an explicit length because they contain zero bytes, which
  // would otherwise end them. "z" has no colour string, so "bzab" becomes 1 0 0 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(TOVANIC_GetScanLineTopDown(b, 0)), 4),
            std::string("\1\0\0\1", 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(TOVANIC_GetScanLineTopDown(b, 1)), 4),
            std::string("\1\1\0\0", 4));
  TOVANIC_Unload(b);
  std::vector<std::string> many;
  // The keys are "A100" to "A399". All 300 colours are white, yet the picture must come out at 24
  // bits: the depth depends on the number of colour strings, not of distinct colours.
  for (int i = 0; i < 300; ++i) many.push_back(std::string(1, 'A') + std::to_string(100 + i) + " c white");
  b = xpm.Load(Xpm(3, 1, many, {"A100"}, 4));
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(PixelRgb(b, 0, 0), (Rgb{255, 255, 255}));
  // The row string holds one pixel of three. The other two are black although the first colour is
  // white, which shows that the filler at 24 bits is zero bytes and not a look-up of colour 0.
  EXPECT_EQ(PixelRgb(b, 1, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelRgb(b, 2, 0), (Rgb{0, 0, 0}));
  TOVANIC_Unload(b);
}

// No channel masks are passed, so the 16-bit case below makes its own bitmap. The save tests count
// on the pixels starting at zero and on palette entry 0 being black.
TovanicBitmap* MakeBitmap(int bpp, int width, int height) {
  return TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, width, height, bpp, 0,
                              0, 0, 0);
}

TEST(XpmSave, FormatCodesAndDepths) {
  const Codec xpm = Xpm();
  std::vector<uint8_t> out;
  EXPECT_FALSE(xpm.Save(nullptr, &out));

  // Palette entries 0 and 5: two colours, codes " " and ".".
  TovanicBitmap* b = MakeBitmap(8, 3, 2);
  // RGBQUAD lists blue first, so this is the colour #112233 in the expected text.
  TOVANIC_GetPalette(b)[5] = RGBQUAD{0x33, 0x22, 0x11, 255};
  TOVANIC_GetScanLineTopDown(b, 0)[1] = 5;
  TOVANIC_GetScanLineTopDown(b, 1)[2] = 5;
  ASSERT_TRUE(xpm.Save(b, &out));
  // Unused palette entries are left out: the header says 2 colours, not 256. Codes are handed out
  // afresh, so index 5 is written as "." and not as the sixth code.
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "/* XPM */\nstatic char *tovanic[] = {\n"
            "/* width height num_colors chars_per_pixel */\n\"3 2 2 1\",\n"
            "/* colors */\n\"  c #000000\",\n\". c #112233\",\n"
            "/* pixels */\n\" . \",\n\"  .\"\n};\n");
  TOVANIC_Unload(b);

  // 93 colours: two characters per pixel, colour 92 coded ". ".
  b = MakeBitmap(24, 93, 1);
  uint8_t* row = TOVANIC_GetScanLineTopDown(b, 0);
  // Setting just the blue byte gives 93 distinct colours, one more than the 92 single-character
  // codes.
  for (int x = 0; x < 93; ++x) row[3 * x] = static_cast<uint8_t>(x);
  ASSERT_TRUE(xpm.Save(b, &out));
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("\"93 1 93 2\""), std::string::npos);
  // Codes count in base 92 with the high digit first, from space through "." up to "|". Colour 91
  // is " |" and colour 92 is ". ", which is why the row ends in " |. ".
  EXPECT_NE(text.find("\".  c #00005c\""), std::string::npos);
  EXPECT_NE(text.find("\"   c #000000\""), std::string::npos);
  EXPECT_NE(text.find(" |. \"\n};\n"), std::string::npos);
  TovanicBitmap* back = xpm.Load(out);
  ASSERT_NE(back, nullptr) << LastMessage();
  for (int x = 0; x < 93; ++x) EXPECT_EQ(PixelRgb(back, x, 0), (Rgb{0, 0, x}));
  TOVANIC_Unload(back);
  TOVANIC_Unload(b);

  // Other depths are converted first: 1, 4, 16 and 32 bits read back with their colours.
  for (int bpp : {1, 4, 16, 32}) {
    b = MakeBitmap(bpp, 13, 3);
    if (bpp == 16) {
      TOVANIC_Unload(b);
      // A 16-bit bitmap with 565 masks replaces the one made without them.
      b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 13, 3, 16, 0xF800,
                               0x07E0, 0x001F, 0);
    }
    if (bpp == 4) {
      for (int i = 0; i < 16; ++i) {
        TOVANIC_GetPalette(b)[i] = RGBQUAD{static_cast<uint8_t>(i * 16), 7, 9, 255};
      }
    }
    for (int y = 0; y < 3; ++y) {
      uint8_t* r = TOVANIC_GetScanLineTopDown(b, y);
      // Fills whole strides, padding included. At 32 bits the fourth byte varies as well, but the
      // bitmap has no alpha, so it must not affect the saved colours.
      for (unsigned i = 0; i < TOVANIC_GetStride(b); ++i) r[i] = static_cast<uint8_t>(i * 37 + y * 101);
    }
    ASSERT_TRUE(xpm.Save(b, &out)) << bpp;
    back = xpm.Load(out);
    ASSERT_NE(back, nullptr) << bpp << LastMessage();
    // PixelRgb cannot read the source depths, so the expected colours come from a 24-bit copy.
    TovanicBitmap* expect = TOVANIC_ConvertTo24Bits(b);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 13; ++x) {
        ASSERT_EQ(PixelRgb(back, x, y), PixelRgb(expect, x, y)) << bpp << " " << x << "," << y;
      }
    }
    TOVANIC_Unload(expect);
    TOVANIC_Unload(back);
    TOVANIC_Unload(b);
  }
  // Types without a standard form are refused.
  b = TOVANIC_CreateBitmapType(TOVANIC_IT_COMPLEX, 2, 2);
  EXPECT_FALSE(xpm.Save(b, &out));
  TOVANIC_Unload(b);

  // A write that falls short answers false.
  b = MakeBitmap(8, 4, 4);
  ASSERT_TRUE(xpm.Save(b, &out));
  // The room runs out at different stages: at once, after 90 bytes inside the size string, after
  // 140 inside the first pixel row, and one byte before the end. Success with exactly out.size()
  // bytes below shows that no spare room is needed.
  for (size_t room : {size_t{0}, size_t{90}, size_t{140}, out.size() - 1}) {
    EXPECT_FALSE(xpm.SaveWithRoom(b, room)) << room;
  }
  EXPECT_TRUE(xpm.SaveWithRoom(b, out.size()));
  TOVANIC_Unload(b);
}

// A colour PPM with the given number of distinct colours, some of them X11-named.
std::string MakePpm(int width, int height, int colours, std::vector<Rgb>* pixels) {
  const Rgb named[] = {{255, 0, 0}, {0, 0, 128}, {190, 190, 190}, {255, 255, 255}, {0, 0, 0}};
  std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  pixels->clear();
  for (int i = 0; i < width * height; ++i) {
    // 7919 is prime and shares no factor with 40 or 300, so the 29 * 17 = 493 pixels go through
    // all values of k in scattered order.
    const int k = (i * 7919) % colours;
    // The generated colours have blue 5 or 6, which none of the named ones has. 37 is odd, so red
    // differs for any two k below 256, and blue separates the k from 256 on. The picture therefore
    // holds exactly the number of colours asked for.
    Rgb c = k < 5 ? named[k] : Rgb{(k * 37) % 256, (k * 11) % 256, 5 + k / 256};
    pixels->push_back(c);
    s.push_back(static_cast<char>(c.r));
    s.push_back(static_cast<char>(c.g));
    s.push_back(static_cast<char>(c.b));
  }
  return s;
}

TEST(XpmOracle, ToolFilesLoadAndOurFilesReadBack) {
  const Codec xpm = Xpm();
  // 40 colours fit a palette; 300 force the 24-bit path both on loading and on saving.
  for (int colours : {40, 300}) {
    const int w = 29, h = 17;
    std::vector<Rgb> pixels;
    const std::string src = tntest::TempPath("src" + std::to_string(colours) + ".ppm");
    tntest::WriteFile(src, MakePpm(w, h, colours, &pixels));
    const std::string base = tntest::TempPath("c" + std::to_string(colours));
    codectest::MustRun("ppmtoxpm " + src + " > " + base + "_np.xpm 2>/dev/null");
    // ImageMagick reduces more than 256 colours before it writes XPM.
    std::vector<std::string> paths = {base + "_np.xpm"};
    if (colours <= 256) {
      codectest::MustRun(std::string(tntest::kConvert) + " " + src + " " + base + "_im.xpm");
      paths.push_back(base + "_im.xpm");
    }
    for (const std::string& path : paths) {
      const std::vector<uint8_t> file = tntest::ReadFile(path);
      if (colours == 40 && path == base + "_np.xpm") {
        // ppmtoxpm names the colours it finds in the colour database.
        const std::string text(file.begin(), file.end());
        // The pixel comparison below then also proves that the loader knows these names, not just
        // hex values.
        EXPECT_NE(text.find(" c Navy"), std::string::npos);
        EXPECT_NE(text.find(" c Black"), std::string::npos);
        xpm.Sweep(file, 800, 23);
      }
      EXPECT_TRUE(xpm.Validate(file)) << path;
      TovanicBitmap* b = xpm.Load(file);
      ASSERT_NE(b, nullptr) << path << " " << LastMessage();
      EXPECT_EQ(TOVANIC_GetBPP(b), colours <= 256 ? 8 : 24);
      for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(PixelRgb(b, i % w, i / w), pixels[i]) << path << " pixel " << i;
      }

      // Our file, read back by xpmtoppm and by ImageMagick.
      std::vector<uint8_t> ours;
      ASSERT_TRUE(xpm.Save(b, &ours));
      TOVANIC_Unload(b);
      const std::string oursPath = path + ".ours.xpm";
      tntest::WriteFile(oursPath, ours);
      for (const std::string& reader :
           {"xpmtoppm " + oursPath, std::string(tntest::kConvert) + " " + oursPath + " ppm:-"}) {
        // Both readers write to the same path in turn, so one result must be checked before the
        // next command replaces it.
        const std::string ppm = oursPath + ".ppm";
        codectest::MustRun(reader + " > " + ppm);
        tntest::Pnm back;
        ASSERT_TRUE(tntest::ReadPnm(ppm, &back)) << reader;
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        for (int i = 0; i < w * h; ++i) {
          const Rgb got{back.at(i % w, i / w, 0), back.at(i % w, i / w, 1), back.at(i % w, i / w, 2)};
          ASSERT_EQ(got, pixels[i]) << reader << " pixel " << i;
        }
      }
    }
  }
}

}  // namespace
