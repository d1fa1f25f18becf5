// BMP plug-in: files written by ImageMagick, Pillow and netpbm load with the pixels those
// tools decode; files we write are read back identically by them; damaged files are refused
// or loaded partially with the plug-in's messages, never read or written out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/codecs/builtin/bmp/BmpCodec.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/TovanicIO.h"

namespace {

using bmptest::Image;

// Fixtures() writes into the same temporary folder, so a test can name a fixture file directly,
// but only after Fixtures() has run.
std::string Path(const std::string& name) { return tntest::TempPath(name); }

// Sources and the files the independent tools write from them, made once.
const std::string& Fixtures() {
  // Runs once per process, on the first call. An empty string means that a tool failed; that
  // result is kept too, so every test using the files asserts on it first.
  static const std::string dir = [] {
    const std::string d = tntest::TempDir();
    const std::string script = d + "/make_fixtures.py";
    // Width 13 makes 24-bit rows of 39 bytes that need padding to 40. full has 91 pixels and so at
    // most 91 colours, which fits an 8-bit palette without loss. p16 depends only on x % 4 and y %
    // 4, which gives 16 colours for the 4-bit files.
    tntest::WriteFile(script, std::string(R"PY(
import sys
from PIL import Image
d = sys.argv[1]
W, H = 13, 7
full = Image.new('RGB', (W, H))
full.putdata([((x * 19) % 256, (y * 37) % 256, (x * y * 11) % 256) for y in range(H) for x in range(W)])
full.save(d + '/full.ppm')
rgba = Image.new('RGBA', (W, H))
rgba.putdata([((x * 19) % 256, (y * 37) % 256, (x * y * 11) % 256, (x * 20 + y * 5) % 256)
              for y in range(H) for x in range(W)])
rgba.save(d + '/rgba.png')
p16 = Image.new('RGB', (W, H))
p16.putdata([((x % 4) * 60, (y % 4) * 80, (x + y) % 2 * 200) for y in range(H) for x in range(W)])
p16.save(d + '/p16.ppm')
bw = Image.new('1', (W, H))
bw.putdata([255 if (x * 3 + y) % 5 < 2 else 0 for y in range(H) for x in range(W)])
bw.save(d + '/bw.pbm')
bw.save(d + '/pil_1.bmp')
full.quantize(colors=200).save(d + '/pil_8.bmp')
full.save(d + '/pil_24.bmp', dpi=(300, 300))
rgba.save(d + '/pil_32.bmp')
)PY"));
    std::string cmds = std::string(tntest::kPython) + " " + tntest::Quote(script) + " " +
                       tntest::Quote(d);
    const std::string c = std::string(tntest::kConvert) + " ";
    const std::string q = tntest::Quote(d) + "/";
    // The BMP3 prefix yields the 40-byte headers that ToOs2V2 starts from, while the plain BMP
    // prefix used further down yields the V5 headers that ToV4 cuts. Changing a prefix here breaks
    // those helpers.
    cmds += " && " + c + q + "bw.pbm -type bilevel BMP3:" + q + "im_1.bmp";
    cmds += " && " + c + q + "p16.ppm -type palette -compress None BMP3:" + q + "im_4.bmp";
    cmds += " && " + c + q + "full.ppm -type palette -compress None BMP3:" + q + "im_8.bmp";
    cmds += " && " + c + q + "full.ppm -type palette -compress RLE BMP3:" + q + "im_rle8.bmp";
    // 40 pixels per centimetre are 4000 per metre, the value the resolution test expects.
    cmds += " && " + c + q + "full.ppm -units PixelsPerCentimeter -density 40 BMP3:" + q +
            "im_24.bmp";
    cmds += " && " + c + q + "full.ppm BMP:" + q + "im_v5_24.bmp";
    cmds += " && " + c + q + "full.ppm -define bmp:subtype=RGB565 BMP:" + q + "im_565.bmp";
    cmds += " && " + c + q + "full.ppm -define bmp:subtype=RGB555 BMP:" + q + "im_555.bmp";
    cmds += " && " + c + q + "rgba.png BMP:" + q + "im_32a.bmp";
    cmds += " && " + c + q + "full.ppm -type palette BMP2:" + q + "im_os2_8.bmp";
    cmds += " && ppmtobmp -os2 -bpp=24 " + q + "full.ppm > " + q + "nb_os2_24.bmp 2>/dev/null";
    cmds += " && ppmtobmp -os2 -bpp=4 " + q + "p16.ppm > " + q + "nb_os2_4.bmp 2>/dev/null";
    cmds += " && ppmtobmp -windows -bpp=1 " + q + "bw.pbm > " + q + "nb_1.bmp 2>/dev/null";
    // The commands are joined with &&, so one missing or failing tool stops the chain and makes
    // the whole fixture set count as failed.
    if (tntest::Run(cmds) != 0) return std::string();
    return d;
  }();
  return dir;
}

// The stream works on the caller's bytes, hence the cast, and is closed before the bitmap is
// handed out, so the bitmap has to stand on its own. A null result is passed on unchecked, which
// the tests of damaged files rely on; the caller unloads the bitmap.
TovanicBitmap* LoadBytes(const std::vector<uint8_t>& bytes, bool headerOnly = false) {
  TovanicMemory* stream =
      TOVANIC_OpenMemory(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  TovanicBitmap* b = TOVANIC_LoadFromMemory(TOVANIC_FORMAT_BMP, stream, headerOnly, false, false,
                                            false, false, nullptr, 1.0f);
  TOVANIC_CloseMemory(stream);
  return b;
}

TovanicBitmap* LoadPath(const std::string& path) {
  // Starts as unknown so that the check below proves the loader recognised the format from the
  // file. A failed load passes that check; callers assert on the pointer themselves.
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* b = TOVANIC_LoadU(&format, path.c_str(), false, false, false, false, false,
                                   nullptr, 1.0f);
  EXPECT_TRUE(b == nullptr || format == TOVANIC_FORMAT_BMP) << path;
  return b;
}

std::vector<uint8_t> SaveBytes(TovanicBitmap* b, int flags = 0) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  std::vector<uint8_t> out;
  if (TOVANIC_SaveToHandle(TOVANIC_FORMAT_BMP, b, nullptr, stream, flags, 0)) {
    const uint8_t* data = TOVANIC_GetMemoryData(stream);
    // The data belongs to the stream, so it is copied out before the stream is closed. A failed
    // save leaves the vector empty.
    out.assign(data, data + TOVANIC_GetMemoryLen(stream));
  }
  TOVANIC_CloseMemory(stream);
  return out;
}

// Crafted variants of tool-written files.
std::vector<uint8_t> TopDown(std::vector<uint8_t> f) {
  // Header fields used throughout: pixel offset at 10, width at 18, height at 22 and bits per
  // pixel at 28. The height must still be positive here, because it serves as the row count below.
  const int32_t height = static_cast<int32_t>(bmptest::Le32(f, 22));
  const uint32_t offset = bmptest::Le32(f, 10);
  // Rows are rounded up to whole 32-bit units: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32
  // = 10 units, so 40 bytes.
  const size_t row = (bmptest::Le16(f, 28) * bmptest::Le32(f, 18) + 31) / 32 * 4;
  // A separate copy of the rows is needed, since reversing them within f would overwrite rows that
  // are still to be read.
  std::vector<uint8_t> rows(f.begin() + offset, f.begin() + offset + row * height);
  for (int y = 0; y < height; ++y)
    std::copy(rows.begin() + (height - 1 - y) * row, rows.begin() + (height - y) * row,
              f.begin() + offset + y * row);
  // A negative height marks rows stored from the top. The rows were reversed as well, so the
  // picture itself is unchanged.
  bmptest::PutLe32(&f, 22, static_cast<uint32_t>(-height));
  return f;
}

// A V5 file cut down to a V4 (108-byte) header.
std::vector<uint8_t> ToV4(std::vector<uint8_t> f) {
  // Drops the last 16 bytes of the 124-byte header, file bytes 122 to 137. The pixels move up by
  // the same 16 bytes, so the pixel offset falls from 138 to 122, and the file size is taken after
  // the cut.
  f.erase(f.begin() + 14 + 108, f.begin() + 14 + 124);
  bmptest::PutLe32(&f, 14, 108);
  bmptest::PutLe32(&f, 10, bmptest::Le32(f, 10) - 16);
  bmptest::PutLe32(&f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

// A 40-byte-header file turned into an OS/2 2.x (64-byte) one, palette of entrySize bytes.
std::vector<uint8_t> ToOs2V2(const std::vector<uint8_t>& f, int entrySize) {
  const uint32_t offset = bmptest::Le32(f, 10);
  const int bits = bmptest::Le16(f, 28);
  // Above 8 bits there is no palette. A colour count of 0 stands for the full palette, so an 8-bit
  // file then has 1 << 8 = 256 entries.
  const uint32_t colours = bits > 8                      ? 0
                           : bmptest::Le32(f, 46) != 0 ? bmptest::Le32(f, 46)
                                                       : (1u << bits);
  std::vector<uint8_t> out(f.begin(), f.begin() + 54);
  // Pads the 40-byte header to 64 bytes, so the palette starts at 14 + 64 = 78. With entrySize 3
  // the fourth byte of each source entry is dropped.
  out.insert(out.end(), 24, 0);
  for (uint32_t i = 0; i < colours; ++i)
    out.insert(out.end(), f.begin() + 54 + i * 4, f.begin() + 54 + i * 4 + entrySize);
  // Taken after the palette and before the pixels, which makes it the pixel offset: 78 + 256 * 3 =
  // 846 for a full palette of 3-byte entries.
  const uint32_t newOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), f.begin() + offset, f.end());
  bmptest::PutLe32(&out, 14, 64);
  bmptest::PutLe32(&out, 10, newOffset);
  bmptest::PutLe32(&out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

// RLE4 data written by hand: runs, a literal, a delta and line ends on a 10 x 4 image.
std::vector<uint8_t> HandRle4() {
  std::vector<uint8_t> palette;
  for (int i = 0; i < 16; ++i) {
    // Entries are blue, green, red and a zero byte. All 16 differ, so a wrong index shows up as a
    // wrong colour.
    palette.insert(palette.end(), {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 8),
                                   static_cast<uint8_t>(i * 5), 0});
  }
  // A run repeats its two nibbles in turn, high one first, so 5, 0x12 gives 1 2 1 2 1. The literal
  // of 7 nibbles takes 4 bytes, which is already even, so no padding byte follows it.
  const std::vector<uint8_t> data = {
      5, 0x12, 5, 0x34, 0, 0,               // row 0: 1 2 1 2 1 3 4 3 4 3
      0, 7, 0x56, 0x78, 0x9A, 0xB0, 3, 0xCD, 0, 0,  // row 1: literal 5..B, run C D C
      0, 2, 4, 1,                          // delta: x + 4, next row
      6, 0xEF, 0, 0,                       // row 2 from x 4: E F E F E F
      10, 0x11, 0, 1};                     // row 3 all 1, end
  return bmptest::MakeBmp(10, 4, 4, tovanic::bmp::kRle4, palette, data);
}

// 16-bit 4-4-4 bit fields (a 40-byte header followed by three masks).
std::vector<uint8_t> Hand444() {
  std::vector<uint8_t> masks(12);
  bmptest::PutLe32(&masks, 0, 0xF00);
  bmptest::PutLe32(&masks, 4, 0xF0);
  bmptest::PutLe32(&masks, 8, 0xF);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Red, green and blue each get four bits that vary differently with x and y, so swapped
      // channels are noticed. At x 2, y 1 they are 6, 7 and 9, which makes 0x679, stored low byte
      // first.
      const uint16_t v = static_cast<uint16_t>(((x * 3) & 15) << 8 | ((y * 5 + x) & 15) << 4 |
                                               ((x + 7 * y) & 15));
      pixels.push_back(static_cast<uint8_t>(v));
      pixels.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Five 2-byte pixels make 10 bytes; two more fill the row to the 12 that the test reading this
    // file steps by.
    pixels.insert(pixels.end(), 2, 0);
  }
  return bmptest::MakeBmp(5, 3, 16, tovanic::bmp::kBitFields, {}, pixels, masks);
}

// The name is both the fixture file and, without its extension, the test name. Alpha is left out
// for pil_32.bmp, whose fourth byte the plug-in does not take as alpha. A tolerance of 1 leaves
// room for different rounding when 5 and 6-bit channels are widened to 8.
struct LoadCase {
  const char* name;
  bool alpha;  // compare alpha too
  int tolerance;
};

class BmpLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(BmpLoad, MatchesImageMagick) {
  ASSERT_FALSE(Fixtures().empty()) << "fixture tools failed";
  const LoadCase& c = GetParam();
  const std::string path = Path(c.name);
  Image expected;
  ASSERT_TRUE(bmptest::ImDecode(path, &expected)) << c.name;
  TovanicBitmap* b = LoadPath(path);
  ASSERT_NE(b, nullptr) << c.name;
  EXPECT_LE(bmptest::MaxDifference(bmptest::Rgba(b), expected, c.alpha), c.tolerance) << c.name;
  TOVANIC_Unload(b);
}

INSTANTIATE_TEST_SUITE_P(
    ToolFiles, BmpLoad,
    ::testing::Values(LoadCase{"im_1.bmp", true, 0}, LoadCase{"im_4.bmp", true, 0},
                      LoadCase{"im_8.bmp", true, 0}, LoadCase{"im_rle8.bmp", true, 0},
                      LoadCase{"im_24.bmp", true, 0}, LoadCase{"im_v5_24.bmp", true, 0},
                      LoadCase{"im_565.bmp", true, 1}, LoadCase{"im_555.bmp", true, 1},
                      LoadCase{"im_32a.bmp", true, 0}, LoadCase{"im_os2_8.bmp", true, 0},
                      LoadCase{"nb_os2_24.bmp", true, 0}, LoadCase{"nb_os2_4.bmp", true, 0},
                      LoadCase{"nb_1.bmp", true, 0}, LoadCase{"pil_1.bmp", true, 0},
                      LoadCase{"pil_8.bmp", true, 0}, LoadCase{"pil_24.bmp", true, 0},
                      LoadCase{"pil_32.bmp", false, 0}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
      // Test name suffixes may hold only letters, digits and underscores, so the name is cut at
      // the dot: im_rle8.bmp becomes im_rle8. The parts before the dot must therefore stay unique.
      std::string n = info.param.name;
      n = n.substr(0, n.find('.'));
      return n;
    });

// Crafted variants, checked against ImageMagick's decoding of the same bytes.
TEST(BmpLoadCrafted, TopDownV4Os2V2Rle4And444MatchImageMagick) {
  ASSERT_FALSE(Fixtures().empty());
  const std::vector<uint8_t> im24 = tntest::ReadFile(Path("im_24.bmp"));
  const std::vector<uint8_t> im8 = tntest::ReadFile(Path("im_8.bmp"));
  // Only the second signature byte changes, so the file has to decode to the same pixels as
  // im_24.bmp.
  std::vector<uint8_t> ba = im24;
  ba[1] = 'A';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool imReads;
    const char* sameAs;  // for files ImageMagick does not read: a file it reads
  } cases[] = {
      {"top_down.bmp", TopDown(im24), true, nullptr},
      {"top_down_8.bmp", TopDown(im8), true, nullptr},
      {"v4.bmp", ToV4(tntest::ReadFile(Path("im_v5_24.bmp"))), true, nullptr},
      {"v4_32a.bmp", ToV4(tntest::ReadFile(Path("im_32a.bmp"))), true, nullptr},
      {"rle4.bmp", HandRle4(), true, nullptr},
      {"ba.bmp", ba, false, "im_24.bmp"},
      {"os2v2_4.bmp", ToOs2V2(im8, 4), false, "im_8.bmp"},
      {"os2v2_3.bmp", ToOs2V2(im8, 3), false, "im_8.bmp"},
  };
  for (const auto& c : cases) {
    const std::string path = Path(c.name);
    tntest::WriteFile(path, c.bytes);
    Image expected;
    // Where ImageMagick cannot read the variant, the file it was made from supplies the expected
    // pixels, which works because the conversion changes only the headers and palette layout.
    ASSERT_TRUE(bmptest::ImDecode(c.imReads ? path : Path(c.sameAs), &expected)) << c.name;
    TovanicBitmap* b = LoadPath(path);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(b), expected), 0) << c.name;
    TOVANIC_Unload(b);
  }
}

TEST(BmpLoadDetails, ResolutionPaletteAlphaAndMasks) {
  ASSERT_FALSE(Fixtures().empty());
  // A dotsPerMetre of -1 means the resolution is not checked for that file. 300 dots per inch are
  // 300 / 0.0254 = 11811 per metre, and 4000 comes from the density of 40 per centimetre.
  struct {
    const char* name;
    int bpp;
    int dotsPerMetre;
    int alphaType;
  } cases[] = {
      {"im_24.bmp", 24, 4000, TOVANIC_ALPHA_NONE},
      {"pil_24.bmp", 24, 11811, TOVANIC_ALPHA_NONE},
      {"nb_os2_24.bmp", 24, 2835, TOVANIC_ALPHA_NONE},
      {"im_32a.bmp", 32, -1, TOVANIC_ALPHA_STRAIGHT},
      {"pil_32.bmp", 32, -1, TOVANIC_ALPHA_NONE},
      {"im_565.bmp", 16, -1, TOVANIC_ALPHA_NONE},
      {"im_4.bmp", 4, -1, TOVANIC_ALPHA_NONE},
  };
  for (const auto& c : cases) {
    TovanicBitmap* b = LoadPath(Path(c.name));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(TOVANIC_GetBPP(b), c.bpp) << c.name;
    EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_BITMAP);
    EXPECT_FALSE(TOVANIC_IsTopDown(b));
    if (c.dotsPerMetre > 0) {
      EXPECT_EQ(TOVANIC_GetDotsPerMeterX(b), c.dotsPerMetre) << c.name;
      EXPECT_EQ(TOVANIC_GetDotsPerMeterY(b), c.dotsPerMetre) << c.name;
    }
    EXPECT_EQ(TOVANIC_GetAlphaType(b), c.alphaType) << c.name;
    // The only 16-bit case is the 5-6-5 file; its masks must be kept as they are instead of being
    // turned into a 5-5-5 layout.
    if (c.bpp == 16) {
      EXPECT_EQ(TOVANIC_GetRedMask(b), 0xF800u);
      EXPECT_EQ(TOVANIC_GetGreenMask(b), 0x7E0u);
    }
    if (c.bpp <= 8) {
      for (unsigned i = 0; i < TOVANIC_GetColorsUsed(b); ++i)
        EXPECT_EQ(TOVANIC_GetPalette(b)[i].rgbReserved, 255);
    }
    if (std::string(c.name) == "pil_32.bmp") {
      // Compression 0: the fourth byte is no alpha, every pixel reads 255.
      for (int y = 0; y < TOVANIC_GetHeight(b); ++y)
        for (int x = 0; x < TOVANIC_GetWidth(b); ++x)
          EXPECT_EQ(TOVANIC_GetScanLineTopDown(b, y)[x * 4 + 3], 255);
    }
    TOVANIC_Unload(b);
  }
}

// 4-4-4 bit fields load as 24 bits, each 4-bit channel times 17 (ImageMagick scales by 16,
// Pillow refuses the layout, so the bytes are the reference).
TEST(BmpLoadDetails, BitFields444ExpandTo24Bits) {
  const std::vector<uint8_t> f = Hand444();
  TovanicBitmap* b = LoadBytes(f);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetBPP(b), 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // File rows run from the bottom up, as do the rows of GetScanLineDownTop, so the same y
      // addresses both. The pixel offset already lies past the three masks.
      const size_t at = bmptest::Le32(f, 10) + y * 12 + x * 2;
      const uint8_t lo = f[at], hi = f[at + 1];
      const uint8_t* p = TOVANIC_GetScanLineDownTop(b, y) + x * 3;
      // Times 17 maps 0..15 onto the full range, with 15 becoming 255. The pixel 0x679 has low
      // byte 0x79 and high byte 0x06, so blue is 153, green 119 and red 102.
      EXPECT_EQ(p[0], (lo & 15) * 17);
      EXPECT_EQ(p[1], (lo >> 4) * 17);
      EXPECT_EQ(p[2], (hi & 15) * 17);
    }
  TOVANIC_Unload(b);
}

TEST(BmpLoadDetails, HeaderOnlyKeepsPaletteWithoutPixels) {
  ASSERT_FALSE(Fixtures().empty());
  const std::vector<uint8_t> f = tntest::ReadFile(Path("im_4.bmp"));
  TovanicBitmap* full = LoadBytes(f);
  TovanicBitmap* head = LoadBytes(f, true);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(head));
  EXPECT_EQ(TOVANIC_GetWidth(head), 13);
  EXPECT_EQ(TOVANIC_GetHeight(head), 7);
  // Compares all 16 entries with those of the full load, so a header-only load has to read the
  // palette although it stops before the pixels.
  EXPECT_EQ(memcmp(TOVANIC_GetPalette(head), TOVANIC_GetPalette(full), 16 * 4), 0);
  TOVANIC_Unload(full);
  TOVANIC_Unload(head);
}

TEST(BmpLoadDetails, PaletteEntriesFollowColoursUsed) {
  std::vector<uint8_t> palette(256 * 4);
  // Blue counts down from 255, so each entry is recognisable: entry 3 holds 252 and entry 255
  // holds 0.
  for (int i = 0; i < 256; ++i) palette[i * 4] = static_cast<uint8_t>(255 - i);
  std::vector<uint8_t> pixels = {0, 1, 2, 3};
  // Colours used 0 reads 256 entries; 300 reads 256 too.
  for (uint32_t used : {0u, 300u}) {
    std::vector<uint8_t> f = bmptest::MakeBmp(4, 1, 8, 0, palette, pixels);
    // Overwrites the colour count in the finished file. 300 is more than 8-bit pixels can address
    // and must be cut to 256, or reading would run on into the pixel bytes.
    bmptest::PutLe32(&f, 46, used);
    TovanicBitmap* b = LoadBytes(f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TOVANIC_GetPalette(b)[255].rgbBlue, 0) << used;
    EXPECT_EQ(TOVANIC_GetPalette(b)[3].rgbBlue, 252) << used;
    TOVANIC_Unload(b);
  }
}

// ---- Files we write, read back by ImageMagick and Pillow ---------------------------------

TEST(BmpSave, ToolsReadOurFilesIdentically) {
  ASSERT_FALSE(Fixtures().empty());
  const struct {
    const char* source;
    int flags;
    int bits;
    bool alpha;
  } cases[] = {
      {"im_1.bmp", 0, 1, false},  {"im_4.bmp", 0, 4, false},   {"im_8.bmp", 0, 8, false},
      {"im_8.bmp", 1, 8, false},  {"im_24.bmp", 0, 24, false}, {"im_565.bmp", 0, 16, false},
      {"im_555.bmp", 0, 16, false}, {"im_32a.bmp", 0, 32, true},
  };
  for (const auto& c : cases) {
    TovanicBitmap* b = LoadPath(Path(c.source));
    ASSERT_NE(b, nullptr) << c.source;
    const std::vector<uint8_t> bytes = SaveBytes(b, c.flags);
    ASSERT_FALSE(bytes.empty()) << c.source;
    // The saved depth has to be the loaded one, so a 4-bit or 16-bit image must not be widened on
    // the way out.
    EXPECT_EQ(bmptest::Le16(bytes, 28), c.bits) << c.source;
    // The flags are part of the name because im_8.bmp is saved twice and the second file would
    // otherwise replace the first.
    const std::string out = Path(std::string("ours_") + std::to_string(c.flags) + "_" + c.source);
    tntest::WriteFile(out, bytes);
    // The reference is the bitmap as we loaded it, so this test judges the saver alone; the loader
    // is compared with ImageMagick elsewhere.
    const Image ours = bmptest::Rgba(b);
    Image im, pil;
    ASSERT_TRUE(bmptest::ImDecode(out, &im)) << out;
    ASSERT_TRUE(bmptest::PilDecode(out, &pil)) << out;
    // The tools may widen 5 and 6-bit channels with another rounding than we do. Our own reload
    // below gets no such allowance.
    const int tolerance = c.bits == 16 ? 1 : 0;
    EXPECT_LE(bmptest::MaxDifference(ours, im, c.alpha), tolerance) << out << " ImageMagick";
    EXPECT_LE(bmptest::MaxDifference(ours, pil, c.alpha), tolerance) << out << " Pillow";
    // And by us: the same record again.
    TovanicBitmap* again = LoadBytes(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(again), ours), 0) << out;
    TOVANIC_Unload(again);
    TOVANIC_Unload(b);
  }
}

TEST(BmpSave, ThirtyTwoBitsUseV5HeaderAndByteMasks) {
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_STRAIGHT, 0, 3, 2,
                                          32, 0, 0, 0, 0);
  uint8_t* p = TOVANIC_GetScanLineDownTop(b, 0);
  p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;  // blue, green, red, alpha
  const std::vector<uint8_t> f = SaveBytes(b);
  // File header 14, info header 124 and two rows of 3 * 4 = 12 bytes make 162. The pixels begin at
  // 14 + 124 = 138.
  ASSERT_EQ(f.size(), 14u + 124u + 2 * 12u);
  EXPECT_EQ(bmptest::Le32(f, 10), 138u);
  EXPECT_EQ(bmptest::Le32(f, 14), 124u);
  EXPECT_EQ(bmptest::Le32(f, 30), 3u);
  // The masks for red, green, blue and alpha put red in the highest byte and alpha in the lowest.
  // Stored low byte first, a pixel is therefore alpha, blue, green, red, and 10, 20, 30, 40 in
  // memory becomes 40, 10, 20, 30 in the file.
  EXPECT_EQ(bmptest::Le32(f, 54), 0xFF000000u);
  EXPECT_EQ(bmptest::Le32(f, 58), 0x00FF0000u);
  EXPECT_EQ(bmptest::Le32(f, 62), 0x0000FF00u);
  EXPECT_EQ(bmptest::Le32(f, 66), 0x000000FFu);
  EXPECT_EQ(bmptest::Le32(f, 70), 0x73524742u);
  EXPECT_EQ(bmptest::Le32(f, 122), 2u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 138, f.begin() + 142),
            (std::vector<uint8_t>{40, 10, 20, 30}));
  TOVANIC_Unload(b);
}

TEST(BmpSave, PremultipliedPixelsAreWrittenStraight) {
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_PREMULTIPLIED, 0, 1,
                                          1, 32, 0, 0, 0, 0);
  uint8_t* p = TOVANIC_GetScanLineDownTop(b, 0);
  p[0] = 5, p[1] = 7, p[2] = 0, p[3] = 25;
  const std::vector<uint8_t> f = SaveBytes(b);
  ASSERT_GE(f.size(), 142u);
  // The order is alpha, blue, green, red. Green is 7 * 255 / 25 = 71.4 and ends as 71. Blue is
  // exactly 51 on paper and expected as 50, so the test fixes the saver's arithmetic to the last
  // digit, and rounding to nearest would fail it.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 138, f.begin() + 142),
            (std::vector<uint8_t>{25, 50, 71, 0}));
  TOVANIC_Unload(b);
}

TEST(BmpSave, Rle8RunsLiteralsAndEnd) {
  // A width of 300 exceeds the 255 pixels one run can hold, so long runs have to be split.
  TovanicBitmap* b = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 300, 2, 8, 0, 0, 0, 0);
  memset(TOVANIC_GetScanLineDownTop(b, 0), 9, 300);
  uint8_t* top = TOVANIC_GetScanLineDownTop(b, 1);
  const uint8_t mixed[] = {1, 2, 3, 3, 3, 3, 3, 4, 5};
  memcpy(top, mixed, sizeof mixed);  // then 291 zeros
  const std::vector<uint8_t> f = SaveBytes(b, tovanic::bmp::kSaveRle);
  const uint32_t offset = bmptest::Le32(f, 10);
  EXPECT_EQ(bmptest::Le32(f, 30), 1u);
  // The sizes in the headers are those of the data written, so that readers accept the file.
  EXPECT_EQ(bmptest::Le32(f, 2), f.size());
  EXPECT_EQ(bmptest::Le32(f, 34), f.size() - offset);
  const std::vector<uint8_t> data(f.begin() + offset, f.end());
  // A count byte of 0 starts a command, and its second bytes 0, 1 and 2 mean row end, end of
  // bitmap and delta. A literal block therefore cannot be shorter than 3, and single values are
  // written as runs of one.
  const std::vector<uint8_t> expected = {
      255, 9, 45, 9, 0, 0,          // bottom row: runs of 255 and 45
      1, 1, 1, 2, 5, 3, 1, 4, 1, 5,  // two literals as pairs, a run of 5, two more
      255, 0, 36, 0, 0, 0, 0, 1};   // 291 zeros, row end, end of bitmap
  EXPECT_EQ(data, expected);
  // Three or more literals in a block, padded to an even length; 254 make a block of their own.
  for (int x = 0; x < 300; ++x) top[x] = static_cast<uint8_t>(x % 2);
  const std::vector<uint8_t> g = SaveBytes(b, tovanic::bmp::kSaveRle);
  const std::vector<uint8_t> d2(g.begin() + bmptest::Le32(g, 10), g.end());
  // The bottom row again takes 6 bytes, so the top row starts at index 6 with a 2-byte block head
  // and 254 literals. The next block holds the remaining 300 - 254 = 46. As 254 is even, no
  // padding byte stands between them.
  ASSERT_GT(d2.size(), 6u + 2 + 254 + 2);
  EXPECT_EQ(d2[6], 0);
  EXPECT_EQ(d2[7], 254);
  EXPECT_EQ(d2[6 + 2 + 254], 0);
  EXPECT_EQ(d2[6 + 2 + 254 + 1], 46);
  TovanicBitmap* back = LoadBytes(g);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(back), bmptest::Rgba(b)), 0);
  TOVANIC_Unload(back);
  TOVANIC_Unload(b);
}

// ---- Damaged files -----------------------------------------------------------------------

TEST(BmpDamaged, MessagesOfThePlugin) {
  std::vector<uint8_t> palette(4 * 4, 0);
  const std::vector<uint8_t> rows(8, 0);
  std::vector<uint8_t> badMagic = bmptest::MakeBmp(4, 2, 8, 0, palette, rows);
  badMagic[0] = 'X';
  std::vector<uint8_t> badSize = bmptest::MakeBmp(4, 2, 8, 0, palette, rows);
  // Offset 14 holds the info header size, which selects the header layout. 20 matches none that is
  // known and must appear in the message.
  bmptest::PutLe32(&badSize, 14, 20);
  std::vector<uint8_t> masks(12);
  // These masks are a 5-5-5 layout with red in the low bits and blue in the high ones, which must
  // be refused, not loaded with swapped colours.
  bmptest::PutLe32(&masks, 0, 0x1F);
  bmptest::PutLe32(&masks, 4, 0x3E0);
  bmptest::PutLe32(&masks, 8, 0x7C00);
  const std::vector<uint8_t> oddMasks = bmptest::MakeBmp(2, 1, 16, 3, {}, {0, 0, 0, 0}, masks);
  const std::vector<uint8_t> compression5 = bmptest::MakeBmp(4, 2, 8, 5, palette, rows);
  // The run fills the bottom row and the row end follows, but the data stops before the second row
  // and the end marker. The RLE4 file below breaks off inside a command, after its leading 0.
  const std::vector<uint8_t> rle8NoEnd = bmptest::MakeBmp(4, 2, 8, 1, palette, {4, 1, 0, 0});
  const std::vector<uint8_t> rle4Cut = bmptest::MakeBmp(4, 2, 4, 2, palette, {4, 0x12, 0});
  const std::vector<uint8_t> rle8OnOneBit = bmptest::MakeBmp(64, 2, 1, 1, palette, {64, 1, 0, 1});
  const std::vector<uint8_t> twoBits = bmptest::MakeBmp(4, 2, 2, 0, palette, rows);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // null: refused without a message
  } cases[] = {
      {"magic", badMagic, "Invalid magic number"},
      {"subtype", badSize, "unknown bmp subtype with id 20"},
      {"masks", oddMasks, "Unsupported format"},
      {"compression", compression5, "Unsupported compression type"},
      {"rle8 on 1 bit", rle8OnOneBit, "Unsupported compression type"},
      {"rle8 end", rle8NoEnd, "Error encountered while decoding RLE8 BMP data"},
      {"rle4 end", rle4Cut, "Error encountered while decoding RLE4 BMP data"},
      {"2 bits", twoBits, nullptr},
  };
  for (const auto& c : cases) {
    // A new recorder for each case has to start empty: the last case expects no message at all,
    // although the cases before it produced some.
    bmptest::MessageRecorder recorder;
    TovanicBitmap* b = LoadBytes(c.bytes);
    EXPECT_EQ(b, nullptr) << c.name;
    TOVANIC_Unload(b);
    if (c.message != nullptr) {
      EXPECT_TRUE(recorder.Saw(c.message)) << c.name;
      ASSERT_FALSE(bmptest::MessageRecorder::Formats().empty());
      EXPECT_EQ(bmptest::MessageRecorder::Formats().back(), TOVANIC_FORMAT_BMP);
    } else {
      EXPECT_TRUE(bmptest::MessageRecorder::Messages().empty()) << c.name;
    }
  }
}

TEST(BmpDamaged, TruncatedRowsStayBlack) {
  ASSERT_FALSE(Fixtures().empty());
  std::vector<uint8_t> f = tntest::ReadFile(Path("im_24.bmp"));
  const uint32_t offset = bmptest::Le32(f, 10);
  const size_t row = (13 * 3 + 3) / 4 * 4;
  // Leaves 125 bytes of pixels, that is rows 0 to 2 and the first 5 bytes of row 3.
  f.resize(offset + 3 * row + 5);  // three whole rows (the bottom ones) and a piece
  TovanicBitmap* b = LoadBytes(f);
  ASSERT_NE(b, nullptr);
  TovanicBitmap* whole = LoadPath(Path("im_24.bmp"));
  for (int y = 0; y < 7; ++y) {
    const uint8_t* got = TOVANIC_GetScanLineDownTop(b, y);
    const uint8_t* want = TOVANIC_GetScanLineDownTop(whole, y);
    // Row 3 has to be black throughout, so the 5 bytes that were there must not appear. Only 39
    // bytes are compared, without the padding.
    for (int i = 0; i < 39; ++i) EXPECT_EQ(got[i], y < 3 ? want[i] : 0) << y;
  }
  TOVANIC_Unload(whole);
  TOVANIC_Unload(b);
}

// A delta past the last row followed by a literal, and a literal after a delta beyond the
// row's end: nothing is written outside the rows, the image decodes with what came before.
TEST(BmpDamaged, RleCommandsPastTheImageWriteNothing) {
  std::vector<uint8_t> palette(4 * 4, 0);
  // The run fills the bottom row with 7, the row end moves to row 1, and the delta then adds 9
  // rows, far past the height of 2. The literal of 5 that follows has to be skipped along with its
  // padding byte.
  const std::vector<uint8_t> pastLastRow = {4, 7, 0, 0, 0, 2, 0, 9, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1};
  // The delta moves to x 9 in a row of 4 pixels, so both the literal and the run 2, 5 fall
  // outside. The row end then resets x to 0, and the last run fills the top row with 5.
  const std::vector<uint8_t> pastRowEnd = {0, 2, 9, 0, 0, 3, 1, 2, 3, 0, 2, 5,
                                           0, 0, 4, 5, 0, 1};
  for (const auto& data : {pastLastRow, pastRowEnd}) {
    TovanicBitmap* b = LoadBytes(bmptest::MakeBmp(4, 2, 8, 1, palette, data));
    ASSERT_NE(b, nullptr);
    const uint8_t* bottom = TOVANIC_GetScanLineDownTop(b, 0);
    const uint8_t* top = TOVANIC_GetScanLineDownTop(b, 1);
    const uint8_t expectedBottom = data == pastLastRow ? 7 : 0;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bottom[x], expectedBottom);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(top[x], data == pastLastRow ? 0 : 5);
    TOVANIC_Unload(b);
  }
  // RLE4 the same way.
  const std::vector<uint8_t> rle4 = {4, 0x77, 0, 2, 0, 9, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 1};
  TovanicBitmap* b = LoadBytes(bmptest::MakeBmp(4, 2, 4, 2, palette, rle4));
  ASSERT_NE(b, nullptr);
  // One byte holds two pixels, so 0x77 covers the first two of the bottom row. The top row is past
  // the delta's start and must still be 0.
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 0)[0], 0x77);
  EXPECT_EQ(TOVANIC_GetScanLineDownTop(b, 1)[0], 0);
  TOVANIC_Unload(b);
}

// OS/2 2.x files without a palette (24 bits): the entry size is not looked for.
TEST(BmpDamaged, Os2V2WithoutPalette) {
  ASSERT_FALSE(Fixtures().empty());
  // At 24 bits ToOs2V2 copies no palette, so the pixels follow the header directly at offset 78
  // and the entry size of 4 has no effect.
  const std::vector<uint8_t> f = ToOs2V2(tntest::ReadFile(Path("im_24.bmp")), 4);
  TovanicBitmap* b = LoadBytes(f);
  ASSERT_NE(b, nullptr);
  TovanicBitmap* whole = LoadPath(Path("im_24.bmp"));
  EXPECT_EQ(bmptest::MaxDifference(bmptest::Rgba(b), bmptest::Rgba(whole)), 0);
  TOVANIC_Unload(whole);
  TOVANIC_Unload(b);
}

// Pixels a header declares (OS/2 1.x: 16-bit sizes; others 32-bit).
uint64_t DeclaredPixels(const std::vector<uint8_t>& f) {
  // 26 bytes is the least that reaches through the height at offset 22. A shorter file counts as 0
  // pixels and is therefore still passed to the loader, not skipped.
  if (f.size() < 26) return 0;
  if (bmptest::Le32(f, 14) == 12) return uint64_t{bmptest::Le16(f, 18)} * bmptest::Le16(f, 20);
  // Goes through int32_t to keep the sign, then widens, so negating the lowest 32-bit value cannot
  // overflow. The largest product, 2^31 * 2^31, still fits in 64 bits.
  const int64_t w = static_cast<int32_t>(bmptest::Le32(f, 18));
  const int64_t h = static_cast<int32_t>(bmptest::Le32(f, 22));
  return static_cast<uint64_t>(w < 0 ? -w : w) * static_cast<uint64_t>(h < 0 ? -h : h);
}

// Every prefix and random byte changes of a few files: null or a bitmap, nothing else.
TEST(BmpDamaged, PrefixesAndByteFlips) {
  ASSERT_FALSE(Fixtures().empty());
  std::vector<std::vector<uint8_t>> files = {
      tntest::ReadFile(Path("im_rle8.bmp")), tntest::ReadFile(Path("im_32a.bmp")),
      tntest::ReadFile(Path("im_565.bmp")),  tntest::ReadFile(Path("nb_os2_4.bmp")),
      tntest::ReadFile(Path("im_4.bmp")),    HandRle4(),
      Hand444(),
      ToOs2V2(tntest::ReadFile(Path("im_8.bmp")), 3)};
  bmptest::MessageRecorder quiet;
  int loaded = 0;
  for (const auto& f : files) {
    ASSERT_FALSE(f.empty());
    // Runs from the empty prefix up to one byte short of the whole file, so each n is a real
    // truncation. The counter makes sure that some of them still load; otherwise the loop would
    // exercise nothing but early refusals.
    for (size_t n = 0; n < f.size(); ++n) {
      std::vector<uint8_t> prefix(f.begin(), f.begin() + n);
      TovanicBitmap* b = LoadBytes(prefix);
      loaded += b != nullptr;
      TOVANIC_Unload(b);
    }
  }
  tntest::Rng rng(2024);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> f = files[rng.below(static_cast<uint32_t>(files.size()))];
    const int flips = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < flips; ++k) {
      // Mostly the headers, where the sizes and offsets are.
      const size_t at = rng.below(2) ? rng.below(std::min<uint32_t>(70, f.size()))
                                     : rng.below(static_cast<uint32_t>(f.size()));
      f[at] = static_cast<uint8_t>(rng.next());
    }
    // Headers changed into huge sizes only cost time (a zero-filled image of that size): skip.
    if (DeclaredPixels(f) > (uint64_t{1} << 22)) continue;
    // Nothing is asserted about the result, since a changed file may load or be refused. The check
    // is that loading and unloading get through at all.
    TovanicBitmap* b = LoadBytes(f);
    TOVANIC_Unload(b);
  }
  EXPECT_GT(loaded, 0);
}

TEST(BmpValidate, Signatures) {
  TovanicIO io;
  SetMemoryIO(&io);
  for (const char* text : {"BM", "BA", "BX", "B", "MB"}) {
    std::vector<uint8_t> bytes(text, text + strlen(text));
    // Adds one byte behind the text, while the length given to the stream stays that of the text.
    // For "B" the signature check therefore has only one byte to read and must answer false.
    bytes.resize(bytes.size() + 1);
    TovanicMemory* s = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(strlen(text)));
    // Falls back to an empty stream if opening fails, so Validate always receives a handle.
    if (s == nullptr) s = TOVANIC_OpenMemory(nullptr, 0);
    const bool expected = std::string(text) == "BM" || std::string(text) == "BA";
    EXPECT_EQ(tovanic::bmp::Validate(&io, s), expected) << text;
    TOVANIC_CloseMemory(s);
  }
}

}  // namespace
