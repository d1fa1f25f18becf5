// XBM reader: both array layouts, bit order, header rules and their messages, files from
// pbmtoxbm (X11 and X10 forms) against xbmtopbm, and a robustness sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::Codec;
using codectest::LastMessage;

Codec Xbm() { return Codec(InitXBM, TOVANIC_FORMAT_XBM); }

// Row y from the top as a string of 'X' (black) and '.' (white).
std::string Row(TovanicBitmap* b, int y) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
  std::string s;
  for (int x = 0; x < TOVANIC_GetWidth(b); ++x) {
    // The bitmap keeps its leftmost pixel in bit 7, so x = 9 reads byte 1 shifted right by 6. XBM
    // files run the other way, lowest bit first; turning the row into text lets the tests compare
    // by column.
    const int index = (row[x / 8] >> (7 - x % 8)) & 1;
    // Going through the palette checks the colour shown, so the tests hold whichever of the two
    // entries is black. Red alone decides, which is enough for a black and white palette.
    const RGBQUAD e = TOVANIC_GetPalette(b)[index];
    s.push_back(e.rgbRed == 0 ? 'X' : '.');
  }
  return s;
}

const char kSmall[] = "#define foo_width 8\n#define foo_height 2\n";

TEST(XbmLoad, LayoutsAndBitOrder) {
  const Codec xbm = Xbm();
  // In the char layout a value covers 8 pixels, lowest bit leftmost: 0x12 has bits 1 and 4 set and
  // gives ".X..X...". In the short layout it covers 16, so at width 8 the high byte of 0xff01 is
  // padding, and at width 20 bit 0 of the second value is column 16.
  struct Case {
    std::string file;
    std::vector<std::string> rows;
  } cases[] = {
      {std::string(kSmall) + "static char foo_bits[] = {\n 0x01, 0x80 };\n",
       {"X.......", ".......X"}},
      {std::string(kSmall) + "static unsigned char foo_bits[] = {\n0x01,0x80};\n",
       {"X.......", ".......X"}},
      {std::string(kSmall) + "static char foo_bits[] = {\n 12, 0X0f };\n",  // 12 is 0x12
       {".X..X...", "XXXX...."}},
      {std::string(kSmall) + "static short foo_bits[] = {\n 0xff01, 0x0080 };\n",
       {"X.......", ".......X"}},
      {"#define b_width 16\n#define b_height 1\nstatic short b_bits[] = {\n 0x8001 };\n",
       {"X..............X"}},
      {"#define b_width 20\n#define b_height 1\nstatic short b_bits[] = {\n 0x0003, 0x0001 };\n",
       {"XX..............X..."}},
      {"/* a comment first */\n#define a_width 3\n#define a_height 1\n#define a_x_hot 1\n"
       "static char a_bits[] = {\n 0x05 };\n",
       {"X.X"}},
  };
  for (const Case& c : cases) {
    TovanicBitmap* b = xbm.Load(c.file);
    ASSERT_NE(b, nullptr) << c.file << LastMessage();
    EXPECT_EQ(TOVANIC_GetBPP(b), 1);
    // Must hold before the row loop, which asks the bitmap for as many rows as the case lists.
    ASSERT_EQ(TOVANIC_GetHeight(b), static_cast<int>(c.rows.size()));
    for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Row(b, static_cast<int>(y)), c.rows[y]);
    TOVANIC_Unload(b);
  }
  // A header-only load still reads the pixels.
  TovanicBitmap* b = xbm.Load(cases[0].file, TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  // The XPM reader answers the same flag with a bitmap that has no pixels, so a caller cannot
  // assume one behaviour for both.
  EXPECT_TRUE(TOVANIC_HasPixels(b));
  EXPECT_EQ(Row(b, 1), ".......X");
  TOVANIC_Unload(b);

  EXPECT_TRUE(xbm.Validate(std::string(kSmall)));
  // Validate wants the width line first, though Load accepts a comment ahead of it, as the last
  // case above shows.
  EXPECT_FALSE(xbm.Validate("/* c */\n" + std::string(kSmall)));
  EXPECT_FALSE(xbm.Validate(std::string("#define foo_width 8\n")));
  EXPECT_FALSE(xbm.Validate(std::string("#define foo_depth 8\n#define foo_height 2\n")));
}

TEST(XbmLoad, RefusedFiles) {
  const Codec xbm = Xbm();
  const std::string data = "static char a[] = {\n 0x01, 0x80 };\n";
  const std::string noDeclaration =
      "Unable to find a line in the file containing the start of C array declaration "
      "(\"static char\" or whatever)";
  // 0x123 is too long for a char value and 0x01 too short for a short one. Values on the
  // declaration's own line are refused, and so is an array with fewer values than the size needs:
  // 8 x 2 takes two chars.
  struct Bad {
    std::string file, message;
  } bads[] = {
      {"#define a_height 2\n" + data, "Invalid width"},
      {"#define a_width 0\n#define a_height 2\n" + data, "Invalid width"},
      {"#define a_width -8\n#define a_height 2\n" + data, "Invalid width"},
      {"#define a_width 8\n" + data, "Invalid height"},
      {"#define a_width 8\n#define a_height -2\n" + data, "Invalid height"},
      {std::string(kSmall) + "static char a[] = {\n 0xGG, 0x80 };\n", "Syntax error"},
      {std::string(kSmall) + "static char a[] = {\n 0x1x, 0x80 };\n", "Syntax error"},
      {std::string(kSmall) + "static char a[] = {\n 0x123 };\n", "Syntax error"},
      {std::string(kSmall) + "static char a[] = {\n 0x01 };\n", "Syntax error"},
      {std::string(kSmall) + "static char a[] = { 0x01, 0x80 };\n", "Syntax error"},
      {std::string(kSmall) + "static short a[] = {\n 0x01, 0x80 };\n", "Syntax error"},
      {std::string(kSmall), noDeclaration},
      {std::string(kSmall) + "static char a[] = {", noDeclaration},
      {std::string(510, 'a') + "\n" + std::string(kSmall) + data, "Line too long"},
      {"#define a_width 2000000000\n#define a_height 2000000000\n" + data, "Out of memory"},
      {"#define a_width 2147483647\n#define a_height 2147483647\n" + data, "Out of memory"},
  };
  for (const Bad& bad : bads) {
    EXPECT_EQ(xbm.Load(bad.file), nullptr) << bad.file;
    EXPECT_EQ(LastMessage(), bad.message) << bad.file;
  }
  TovanicBitmap* b = nullptr;
  // A name as long as a line may be is read whole (its last part decides).
  b = xbm.Load("#define " + std::string(480, 'n') + "_width 8\n#define a_height 2\n" + data);
  // The define line is 8 + 480 + 8 = 496 characters long, within the limit tested below.
  EXPECT_NE(b, nullptr) << LastMessage();
  TOVANIC_Unload(b);
  // 509 characters before the newline still make a line.
  b = xbm.Load(std::string(509, 'a') + "\n" + std::string(kSmall) + data);
  // One character fewer than the 510 refused in the table, so the two cases together pin the
  // limit.
  EXPECT_NE(b, nullptr) << LastMessage();
  TOVANIC_Unload(b);
}

TEST(XbmOracle, PbmtoxbmBothFormsEqualXbmtopbm) {
  const Codec xbm = Xbm();
  // Widths 8 and 16 end on a byte boundary, the others part way through a byte. In 16-bit values
  // width 8 leaves half a value as padding.
  for (int width : {1, 8, 9, 16, 21, 33}) {
    std::string pbm = "P1\n" + std::to_string(width) + " 5\n";
    for (int y = 0; y < 5; ++y) {
      // Row 0 starts 1 0 0 1 0 0 1 1. The period of 7 does not line up with bytes, so reversed
      // bits or swapped bytes change the picture.
      for (int x = 0; x < width; ++x) pbm += ((x * 5 + y * 3) % 7 < 3) ? "1 " : "0 ";
      pbm += "\n";
    }
    const std::string src = tntest::TempPath("src" + std::to_string(width) + ".pbm");
    tntest::WriteFile(src, pbm);
    for (const char* form : {"", "-x10"}) {
      const std::string path = tntest::TempPath("w" + std::to_string(width) + form + ".xbm");
      const std::string back = path + ".pbm";
      codectest::MustRun(std::string("pbmtoxbm ") + form + " " + src + " > " + path);
      codectest::MustRun("xbmtopbm " + path + " > " + back);
      tntest::Pnm ref;
      ASSERT_TRUE(tntest::ReadPnm(back, &ref));
      const std::vector<uint8_t> file = tntest::ReadFile(path);
      EXPECT_TRUE(xbm.Validate(file)) << path;
      TovanicBitmap* b = xbm.Load(file);
      ASSERT_NE(b, nullptr) << path << " " << LastMessage();
      ASSERT_EQ(TOVANIC_GetWidth(b), ref.width);
      ASSERT_EQ(TOVANIC_GetHeight(b), ref.height);
      for (int y = 0; y < ref.height; ++y) {
        std::string expect;
        for (int x = 0; x < ref.width; ++x) expect.push_back(ref.at(x, y) ? 'X' : '.');
        EXPECT_EQ(Row(b, y), expect) << path << " row " << y;
      }
      TOVANIC_Unload(b);
      // Width 21 leaves padding bits in both layouts. The last argument is 22 for the X11 form and
      // 23 for the X10 form.
      if (width == 21) xbm.Sweep(file, 700, 22 + (form[0] != '\0'));
    }
  }
}

}  // namespace
