// PCX reader: signature, header fields, palettes, run-length packets, every plane layout,
// files from Pillow, ImageMagick and ppmtopcx compared with their sources, hostile
// geometry (short planes, long lines, inverted windows) and a robustness sweep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::Codec;
using codectest::LastMessage;

Codec Pcx() { return Codec(InitPCX, TOVANIC_FORMAT_PCX); }

struct Header {
  int version = 5, encoding = 1, bits = 8, planes = 1;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int dpi = 72, bytesPerLine = 0, paletteInfo = 1;
  std::vector<uint8_t> ega;
};

std::vector<uint8_t> MakeHeader(const Header& h) {
  std::vector<uint8_t> b(128, 0);
  auto word = [&](size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  b[0] = 10;
  b[1] = static_cast<uint8_t>(h.version);
  b[2] = static_cast<uint8_t>(h.encoding);
  b[3] = static_cast<uint8_t>(h.bits);
  word(4, h.xMin);
  word(6, h.yMin);
  word(8, h.xMax);
  word(10, h.yMax);
  word(12, h.dpi);
  word(14, h.dpi);
  for (size_t i = 0; i < h.ega.size() && i < 48; ++i) b[16 + i] = h.ega[i];
  b[65] = static_cast<uint8_t>(h.planes);
  word(66, h.bytesPerLine);
  word(68, h.paletteInfo);
  return b;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The pixel at (x, y) from the top as red, green, blue.
void Rgb(TovanicBitmap* b, int x, int y, uint8_t out[3]) {
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
  const int bpp = TOVANIC_GetBPP(b);
  if (bpp == 24) {
    out[0] = row[3 * x + 2];
    out[1] = row[3 * x + 1];
    out[2] = row[3 * x];
    return;
  }
  int index = 0;
  if (bpp == 8) index = row[x];
  if (bpp == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
  if (bpp == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
  const RGBQUAD e = TOVANIC_GetPalette(b)[index];
  out[0] = e.rgbRed;
  out[1] = e.rgbGreen;
  out[2] = e.rgbBlue;
}

TEST(PcxLoad, SignatureHeaderAndPalettes) {
  const Codec pcx = Pcx();
  Header h;
  h.encoding = 0;
  h.bits = 8;
  h.xMax = 3;
  h.yMax = 1;
  h.bytesPerLine = 4;
  const std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> plain = Cat(MakeHeader(h), pixels);
  EXPECT_TRUE(pcx.Validate(plain));  // version 5, encoding 0
  for (auto [at, value] : {std::pair<int, int>{3, 2}, {0, 11}, {1, 6}, {2, 2}}) {
    std::vector<uint8_t> bad = plain;
    bad[at] = static_cast<uint8_t>(value);
    EXPECT_FALSE(pcx.Validate(bad)) << at;
    EXPECT_EQ(pcx.Load(bad), nullptr);
    EXPECT_EQ(LastMessage(), "Invalid magic number");
  }

  // No VGA marker: a grey ramp whatever the palette information says; 72 dpi is 2835/m.
  TovanicBitmap* b = pcx.Load(plain);
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(TOVANIC_GetBPP(b), 8);
  EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), 2835);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 1)[3], 7);
  EXPECT_EQ(TOVANIC_GetPalette(b)[200].rgbGreen, 200);
  TOVANIC_Unload(b);

  // With the marker 769 bytes from the end: the VGA palette, red green blue per entry.
  std::vector<uint8_t> vga(769, 0);
  vga[0] = 0x0C;
  for (int i = 0; i < 256; ++i) {
    vga[1 + 3 * i] = static_cast<uint8_t>(i);
    vga[2 + 3 * i] = static_cast<uint8_t>(255 - i);
    vga[3 + 3 * i] = 9;
  }
  b = pcx.Load(Cat(plain, vga));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetPalette(b)[3].rgbRed, 3);
  EXPECT_EQ(TOVANIC_GetPalette(b)[3].rgbGreen, 252);
  EXPECT_EQ(TOVANIC_GetPalette(b)[3].rgbBlue, 9);
  EXPECT_EQ(TOVANIC_GetPalette(b)[3].rgbReserved, 255);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[2], 2);
  TOVANIC_Unload(b);

  // Four planes of 8 bits: a 32-bit header, but no full load.
  Header h4 = h;
  h4.planes = 4;
  std::vector<uint8_t> four = Cat(MakeHeader(h4), std::vector<uint8_t>(32, 1));
  b = pcx.Load(four, TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetBPP(b), 32);
  EXPECT_FALSE(TOVANIC_HasPixels(b));
  TOVANIC_Unload(b);
  EXPECT_EQ(pcx.Load(four), nullptr);
  EXPECT_EQ(LastMessage(), "Unsupported format");

  // Windows whose maximum is below their minimum hold no image.
  Header inverted = h;
  inverted.xMin = 5;
  inverted.xMax = 4;
  EXPECT_EQ(pcx.Load(Cat(MakeHeader(inverted), pixels)), nullptr);
  EXPECT_EQ(LastMessage(), "Unsupported format");
  inverted = h;
  inverted.yMin = 9;
  EXPECT_EQ(pcx.Load(Cat(MakeHeader(inverted), pixels)), nullptr);
  EXPECT_EQ(LastMessage(), "Unsupported format");

  std::vector<uint8_t> shortHeader(plain.begin(), plain.begin() + 100);
  EXPECT_EQ(pcx.Load(shortHeader), nullptr);
  EXPECT_EQ(LastMessage(), "Parsing error");
}

TEST(PcxLoad, RunLengthPacketsAndPlaneLayouts) {
  const Codec pcx = Pcx();
  // 0xC5 0x7F: five 0x7F; 0x3F: one value; 0xC0 v: 256 repetitions cut at the row end,
  // the rest of the run dropped; packets carry over from row to row.
  Header h;
  h.xMax = 9;
  h.yMax = 2;
  h.bytesPerLine = 10;
  const std::vector<uint8_t> data = {0xC5, 0x7F, 0x3F, 0xC0, 0x11,  // row 0
                                     0xC2, 0x22, 0xC0, 0x33,        // row 1
                                     0x01, 0x02, 0xC8, 0x44};       // row 2
  TovanicBitmap* b = pcx.Load(Cat(MakeHeader(h), data));
  ASSERT_NE(b, nullptr) << LastMessage();
  const std::vector<uint8_t> rows[3] = {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x11, 0x11, 0x11, 0x11},
                                        {0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33},
                                        {0x01, 0x02, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 10), rows[y]) << y;
  }
  TOVANIC_Unload(b);

  // Four 1-bit planes, 3 pixels wide: two row bytes, the third pixel in a high nibble.
  Header h4;
  h4.encoding = 0;
  h4.bits = 1;
  h4.planes = 4;
  h4.xMax = 2;
  h4.bytesPerLine = 1;
  for (int i = 0; i < 16; ++i) {
    h4.ega.push_back(static_cast<uint8_t>(i * 16));
    h4.ega.push_back(static_cast<uint8_t>(i));
    h4.ega.push_back(static_cast<uint8_t>(255 - i));
  }
  // Pixel values 0b0101 (5), 0b1010 (10), 0b1111 (15).
  b = pcx.Load(Cat(MakeHeader(h4), {0xA0, 0x60, 0xA0, 0x60}));
  ASSERT_NE(b, nullptr) << LastMessage();
  EXPECT_EQ(TOVANIC_GetBPP(b), 4);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[0], 0x5A);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[1], 0xF0);
  EXPECT_EQ(TOVANIC_GetPalette(b)[10].rgbRed, 160);
  EXPECT_EQ(TOVANIC_GetPalette(b)[10].rgbBlue, 245);
  TOVANIC_Unload(b);

  // Planes narrower than the width are read only inside the line; the rest stays 0.
  h4.xMax = 19;  // 20 pixels from 1 byte per plane
  b = pcx.Load(Cat(MakeHeader(h4), {0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[3], 0xFF);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[4], 0x00);
  TOVANIC_Unload(b);
  Header h24;
  h24.encoding = 0;
  h24.planes = 3;
  h24.xMax = 9;
  h24.bytesPerLine = 2;
  b = pcx.Load(Cat(MakeHeader(h24), {1, 2, 3, 4, 5, 6}));
  ASSERT_NE(b, nullptr);
  const uint8_t* row = TOVANIC_GetScanLineTopDown(b, 0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{5, 3, 1, 6, 4, 2, 0, 0, 0}));
  TOVANIC_Unload(b);

  // A line longer than the row: only the row's own bytes are written.
  Header wide;
  wide.encoding = 0;
  wide.xMax = 1;
  wide.yMax = 1;
  wide.bytesPerLine = 600;
  std::vector<uint8_t> lines(1200, 0xEE);
  b = pcx.Load(Cat(MakeHeader(wide), lines));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, 0)[1], 0xEE);
  TOVANIC_Unload(b);
}

// Writes the sources and each tool's PCX; the test checks the layouts and the pixels.
const char kFixtureScript[] = R"PY(
import sys
from PIL import Image
d = sys.argv[1]
def save(im, name):
    im.save(d + '/' + name + '.ppm') if im.mode == 'RGB' else im.convert('RGB').save(d + '/' + name + '.ppm')
bw = Image.new('1', (13, 5))
bw.putdata([((x * 7 + y * 3) % 5) < 2 for y in range(5) for x in range(13)])
save(bw, 'bw'); bw.save(d + '/pil_bw.pcx')
c16 = Image.new('P', (13, 6))
c16.putpalette(sum([[i * 16, 255 - i * 9, (i * 77) % 256] for i in range(16)], []))
c16.putdata([(x + 3 * y) % 16 for y in range(6) for x in range(13)])
save(c16, 'c16')
c200 = Image.new('P', (21, 7))
c200.putpalette(sum([[i, (i * 7) % 256, 255 - i] for i in range(200)] + [[0, 0, 0]] * 56, []))
c200.putdata([(x * 11 + y * 29) % 200 for y in range(7) for x in range(21)])
save(c200, 'c200'); c200.save(d + '/pil_c200.pcx')
rgb = Image.new('RGB', (11, 6))
rgb.putdata([((x * 23) % 256, (y * 41) % 256, (x * y * 13) % 256) for y in range(6) for x in range(11)])
save(rgb, 'rgb'); rgb.save(d + '/pil_rgb.pcx')
)PY";

TEST(PcxOracle, PillowImageMagickAndNetpbmFiles) {
  const Codec pcx = Pcx();
  const std::string dir = tntest::TempDir();
  const std::string script = tntest::TempPath("pcx_fixtures.py");
  tntest::WriteFile(script, std::string(kFixtureScript));
  codectest::MustRun(std::string(tntest::kPython) + " " + script + " " + dir);
  const std::string im = tntest::kConvert;
  struct Fixture {
    std::string command;  // empty: written by the script
    std::string file, source;
    int planes, bits;
  } fixtures[] = {
      {"", "pil_bw.pcx", "bw", 1, 1},
      {"", "pil_c200.pcx", "c200", 1, 8},
      {"", "pil_rgb.pcx", "rgb", 3, 8},
      {im + " rgb.ppm pcx:im_rgb.pcx", "im_rgb.pcx", "rgb", 3, 8},
      {im + " c200.ppm -type Palette pcx:im_c200.pcx", "im_c200.pcx", "c200", 1, 8},
      // A two-colour palette image is written with one bit per pixel, its bits inverted
      // against the source; netpbm's reader of that file is the reference.
      {im + " bw.ppm -type Palette bmp3:bw.bmp && " + im +
           " bw.bmp pcx:im_bw.pcx && pcxtoppm im_bw.pcx > im_bw.ppm",
       "im_bw.pcx", "im_bw", 1, 1},
      {"ppmtopcx c16.ppm > np_c16.pcx", "np_c16.pcx", "c16", 4, 1},
      {"ppmtopcx -packed c16.ppm > np_c16p.pcx", "np_c16p.pcx", "c16", 1, 4},
      {"ppmtopcx -8bit c200.ppm > np_c200.pcx", "np_c200.pcx", "c200", 1, 8},
      {"ppmtopcx -24bit rgb.ppm > np_rgb.pcx", "np_rgb.pcx", "rgb", 3, 8},
      {"ppmtopcx bw.ppm > np_bw.pcx", "np_bw.pcx", "bw", 1, 1},
  };
  for (const Fixture& f : fixtures) {
    if (!f.command.empty()) {
      codectest::MustRun("cd " + tntest::Quote(dir) + " && " + f.command + " 2>/dev/null");
    }
    const std::vector<uint8_t> file = tntest::ReadFile(dir + "/" + f.file);
    ASSERT_GE(file.size(), 128u) << f.file;
    EXPECT_EQ(file[65], f.planes) << f.file;
    EXPECT_EQ(file[3], f.bits) << f.file;
    tntest::Pnm ref;
    ASSERT_TRUE(tntest::ReadPnm(dir + "/" + f.source + ".ppm", &ref));
    EXPECT_TRUE(pcx.Validate(file));
    TovanicBitmap* b = pcx.Load(file);
    ASSERT_NE(b, nullptr) << f.file << " " << LastMessage();
    ASSERT_EQ(TOVANIC_GetWidth(b), ref.width);
    ASSERT_EQ(TOVANIC_GetHeight(b), ref.height);
    EXPECT_EQ(TOVANIC_GetBPP(b), f.planes * f.bits);
    for (int y = 0; y < ref.height; ++y) {
      for (int x = 0; x < ref.width; ++x) {
        uint8_t rgb[3];
        Rgb(b, x, y, rgb);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(rgb[c], ref.at(x, y, c)) << f.file << " " << x << "," << y << " c" << c;
        }
      }
    }
    TOVANIC_Unload(b);
  }
  // A file stream: the VGA palette found from the end, pixels read after seeking back.
  FILE* f = std::fopen((dir + "/np_c200.pcx").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  TovanicIO fileIo;
  SetFileIO(&fileIo);
  TovanicBitmap* fromFile = pcx.procs().load_proc(&fileIo, f, -1, 0, nullptr, nullptr);
  std::fclose(f);
  TovanicBitmap* fromMemory = pcx.Load(tntest::ReadFile(dir + "/np_c200.pcx"));
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(fromMemory, nullptr);
  for (int y = 0; y < TOVANIC_GetHeight(fromFile); ++y) {
    for (int x = 0; x < TOVANIC_GetWidth(fromFile); ++x) {
      uint8_t a[3], b[3];
      Rgb(fromFile, x, y, a);
      Rgb(fromMemory, x, y, b);
      ASSERT_EQ(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));
    }
  }
  TOVANIC_Unload(fromFile);
  TOVANIC_Unload(fromMemory);

  pcx.Sweep(tntest::ReadFile(dir + "/np_c16.pcx"), 800, 10);
  pcx.Sweep(tntest::ReadFile(dir + "/pil_rgb.pcx"), 800, 11);
  std::vector<uint8_t> vga = tntest::ReadFile(dir + "/np_c200.pcx");
  vga.resize(600);  // pixel data without the palette tail: prefixes stay fast
  pcx.Sweep(vga, 800, 12);
}

}  // namespace
