// Magnetic-ink glyph rasters and box recognition: the exported arrays and run-time tables,
// the committed data against its generator, the calibration of the drawn shapes (every glyph
// read as itself, also with strokes a pixel thicker or thinner and with salt and pepper), and
// the rules of RecognizeBox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "vision/ocr/AnchorTemplate.h"
#include "vision/ocr/MicrGlyphs.h"

namespace {

using layouttest::Bitmap;

// One font under test: the context given to init and the glyph table read through it. codes lists
// the expected character of each table index, so index 11 of E-13B is 'B' and index 12 of CMC-7 is
// '#'.
struct Font {
  const char* name;
  LayoutAnalysisContext context;
  int count, width, height;
  std::string codes;
  // Any context but LayoutContextE13bSymbols reads the CMC-7 table. The index is not checked and
  // must stay below count.
  const unsigned char* Pixels(int i) const {
    return context == LayoutContextE13bSymbols ? E13BGlyphTable[i].raster.pixels
                                               : CMC7GlyphTable[i].raster.pixels;
  }
  int32_t Code(int i) const {
    return context == LayoutContextE13bSymbols ? E13BGlyphTable[i].code : CMC7GlyphTable[i].code;
  }
};

const Font kE13B{"E-13B", LayoutContextE13bSymbols, kE13BGlyphCount, kE13BWidth, kE13BHeight,
                 "0123456789ABCD"};
const Font kCMC7{"CMC-7", LayoutContextCmc7Symbols, kCMC7GlyphCount, kCMC7Width, kCMC7Height,
                 "0123456789/<#>^ABCDEFGHIJKLMNOPQRSTUVWXYZ"};

// FNV-1a: XOR the byte, then multiply. The running hash goes in and comes out, so chained calls
// equal one pass over the joined data, and their order matters.
uint64_t Fnv(const void* data, size_t n, uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

TEST(MicrGlyphs, DataExportsOfTheLibrary) {
  const std::string lib = std::string(TN_BINARY_DIR) + "/lib/libtnvision.so";
  const std::string out = tntest::RunOutput("nm -D -S --defined-only " + tntest::Quote(lib));
  std::map<std::string, unsigned long> sizes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string address, size, kind, name;
    // nm -S prints address, size, kind and name, the first two in hexadecimal. A symbol without a
    // size has one field less, so the fourth read fails and the line is skipped.
    if (!(f >> address >> size >> kind >> name)) continue;
    if (name.rfind("E13B_", 0) == 0 || name.rfind("CMC7_", 0) == 0)
      sizes[name] = std::stoul(size, nullptr, 16);
  }
  // 14 E-13B and 41 CMC-7 glyphs make 55. The count comes before the lookups below, because
  // sizes[n] inserts a zero entry for an absent name.
  EXPECT_EQ(sizes.size(), 55u);
  // Two int32 header fields plus 38 x 44 pixels: 8 + 1672 = 1680 bytes.
  for (const char* n : {"E13B_0", "E13B_9", "E13B__A", "E13B__D"}) EXPECT_EQ(sizes[n], 1680u) << n;
  for (const char* n : {"CMC7_0", "CMC7_a", "CMC7_z", "CMC7__s1", "CMC7__s5"})
    EXPECT_EQ(sizes[n], 1978u) << n;
  // The E-13B arrays start with the int32 width and height.
  int32_t header[2];
  std::memcpy(header, &E13B__C, sizeof header);
  EXPECT_EQ(header[0], 38);
  EXPECT_EQ(header[1], 44);
}

TEST(MicrGlyphs, TablesFollowTheExportedArraysInTheirOrder) {
  for (const Font* font : {&kE13B, &kCMC7}) {
    std::string codes;
    for (int i = 0; i < font->count; ++i) codes += static_cast<char>(font->Code(i));
    EXPECT_EQ(codes, font->codes) << font->name;
  }
  EXPECT_EQ(std::memcmp(&E13BGlyphTable[0].raster, &E13B_0, 1680), 0);
  EXPECT_EQ(std::memcmp(&E13BGlyphTable[11].raster, &E13B__B, 1680), 0);
  // The CMC-7 arrays have no header, so pixels alone cover all 1978 bytes. Index 12 is the third
  // symbol after the ten digits, hence CMC7__s3.
  EXPECT_EQ(std::memcmp(CMC7GlyphTable[12].raster.pixels, CMC7__s3.pixels, 1978), 0);
  EXPECT_EQ(std::memcmp(CMC7GlyphTable[40].raster.pixels, CMC7_z.pixels, 1978), 0);
  // Pixels are ink or background only.
  for (int i = 0; i < kCMC7GlyphCount; ++i)
    for (unsigned char v : CMC7GlyphTable[i].raster.pixels) ASSERT_TRUE(v == 0 || v == 255);
}

// The committed arrays never drift: their checksum is the generator's, and the generator still
// writes exactly the committed file.
TEST(MicrGlyphs, DataEqualsItsGenerator) {
  // One hash runs through both tables in index order, E-13B first, so a glyph moved to another
  // index shows as well as a changed pixel.
  uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < kE13BGlyphCount; ++i) h = Fnv(&E13BGlyphTable[i].raster, 1680, h);
  for (int i = 0; i < kCMC7GlyphCount; ++i) h = Fnv(&CMC7GlyphTable[i].raster, 1978, h);
  EXPECT_EQ(h, kMicrGlyphChecksum);
  // The literal pins the value a second time: new data with a matching new kMicrGlyphChecksum
  // still fails here.
  EXPECT_EQ(h, 0x9e05e8c04997b6a5ull);
  const std::string fresh = tntest::TempPath("MicrGlyphData.cpp");
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + TN_SOURCE_DIR +
                        "/scripts/generate_micr_glyphs.py " + tntest::Quote(fresh)),
            0);
  EXPECT_EQ(tntest::ReadFile(fresh),
            tntest::ReadFile(std::string(TN_SOURCE_DIR) + "/vision/ocr/MicrGlyphData.cpp"));
}

// A glyph raster drawn into a page at (x, y), with its ink box.
struct Drawn {
  // right and bottom lie one past the last ink pixel.
  int left, top, right, bottom;
};
Drawn Draw(Bitmap& page, const Font& font, int glyph, int x, int y) {
  // The box starts inverted so that the first ink pixel sets all four edges; a glyph without ink
  // would return these start values. Ink is pixel value 0.
  Drawn d{1 << 30, 1 << 30, -1, -1};
  const unsigned char* p = font.Pixels(glyph);
  for (int r = 0; r < font.height; ++r)
    for (int c = 0; c < font.width; ++c)
      if (p[r * font.width + c] == 0) {
        page.SetBlack(x + c, y + r);
        d.left = std::min(d.left, x + c);
        d.top = std::min(d.top, y + r);
        d.right = std::max(d.right, x + c + 1);
        d.bottom = std::max(d.bottom, y + r + 1);
      }
  return d;
}

TovanicBox BoxOf(const Drawn& d) {
  TovanicBox b{};
  b.line = 7;
  b.left = d.left;
  b.top = d.top;
  b.right = d.right;
  b.bottom = d.bottom;
  return b;
}

// Every glyph of both fonts drawn into a page, boxed by its ink and read.
TEST(MicrGlyphs, CalibrationEveryGlyphReadsAsItself) {
  for (const Font* font : {&kE13B, &kCMC7}) {
    // Rasters stand 8 pixels apart and at least 8 from the page edges, so no ink box touches a
    // neighbour. With 38-pixel E-13B rasters, glyph i starts at 8 + 46 i.
    const int pitch = font->width + 8;
    Bitmap page(pitch * font->count + 16, font->height + 16, 2);
    std::vector<Drawn> drawn;
    for (int i = 0; i < font->count; ++i) drawn.push_back(Draw(page, *font, i, 8 + pitch * i, 8));
    TovanicLayoutAnalyser a;
    ASSERT_EQ(a.init(font->context, page.width, page.height, page.bits.data(), page.stride, 300,
                     300),
              0);
    // The pairwise scores: row = drawn glyph, column = template raster.
    std::printf("%s scores (row: glyph drawn, column: raster; self 100)\n    ", font->name);
    for (int j = 0; j < font->count; ++j) std::printf("%4c", static_cast<char>(font->Code(j)));
    std::printf("\n");
    for (int i = 0; i < font->count; ++i) {
      const Drawn& d = drawn[static_cast<size_t>(i)];
      // The template is cut from the drawn page and must be deleted by this loop after its row of
      // scores. The matrix is only printed; the assertions rest on RecognizeBox.
      tagAnchorTemplate* t = tn::ocr::NewAnchorTemplate1ROI(
          page.bits.data(), page.stride, d.left, d.top, std::min(d.right - d.left, font->width),
          std::min(d.bottom - d.top, font->height));
      std::printf("  %c ", static_cast<char>(font->Code(i)));
      for (int j = 0; j < font->count; ++j) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        float s = 0;
        tn::ocr::Anchor(t, font->Pixels(j), 8, font->width, font->height, font->width, 0, 0,
                        font->width, font->height, x, y, w, h, s, 1, 1, -1, -1);
        std::printf("%4.0f", s);
      }
      std::printf("\n");
      tn::ocr::DeleteAnchorTemplate(t);

      TovanicBox box = BoxOf(d);
      ASSERT_EQ(a.RecognizeBox(&box, nullptr, -1, -1), 0);
      EXPECT_EQ(box.bestCode, font->Code(i)) << font->name << " glyph " << i;
      EXPECT_GE(box.bestScore, 95.0f) << static_cast<char>(font->Code(i));
      // A high score alone is not enough: 96 with a runner-up at 92 would fail.
      EXPECT_GE(box.bestScore - box.secondScore, 5.0f)
          << static_cast<char>(font->Code(i)) << " second " << static_cast<char>(box.secondCode);
      EXPECT_EQ(box.line, 7) << "symbol contexts keep the line";
    }
  }
}

// The same pages with strokes a pixel thicker and thinner (3 x 3 dilation and erosion) and with
// 1 % salt and pepper inside the box: at least 97 % stay correct.
TEST(MicrGlyphs, CalibrationUnderDegradation) {
  for (const Font* font : {&kE13B, &kCMC7}) {
    int total = 0, correct = 0;
    std::string wrong;
    // Variant 0 thickens, 1 thins, and 2 to 4 add noise with seeds 13, 14 and 15. That makes 5 x
    // 14 = 70 readings for E-13B and 5 x 41 = 205 for CMC-7.
    for (int variant = 0; variant < 5; ++variant) {
      const int pitch = font->width + 8;
      Bitmap clean(pitch * font->count + 16, font->height + 16, 2);
      std::vector<Drawn> drawn;
      for (int i = 0; i < font->count; ++i)
        drawn.push_back(Draw(clean, *font, i, 8 + pitch * i, 8));
      Bitmap page = clean;
      tntest::Rng rng(static_cast<uint64_t>(variant) + 11);
      // Neighbours are read from clean and the result goes to page, so a changed pixel does not
      // spread to the next one. The page border is left out because the 3 x 3 window would reach
      // outside.
      for (int y = 1; y + 1 < page.height; ++y)
        for (int x = 1; x + 1 < page.width; ++x) {
          bool any = false, all = true;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              any |= clean.Black(x + dx, y + dy);
              all &= clean.Black(x + dx, y + dy);
            }
          if (variant == 0) page.SetBlack(x, y, any);
          if (variant == 1) page.SetBlack(x, y, all);
        }
      TovanicLayoutAnalyser a;
      ASSERT_EQ(a.init(font->context, page.width, page.height, page.bits.data(), page.stride, 300,
                       300),
                0);
      for (int i = 0; i < font->count; ++i) {
        Drawn d = drawn[static_cast<size_t>(i)];
        // The box follows the strokes: dilation pushes the ink edges out by one pixel, erosion
        // pulls them in.
        if (variant == 0) d = {d.left - 1, d.top - 1, d.right + 1, d.bottom + 1};
        if (variant == 1) d = {d.left + 1, d.top + 1, d.right - 1, d.bottom - 1};
        if (variant >= 2)
          for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x)
              if (rng.below(100) == 0) page.SetBlack(x, y, !page.Black(x, y));
        TovanicBox box = BoxOf(d);
        ASSERT_EQ(a.RecognizeBox(&box, nullptr, -1, -1), 0);
        ++total;
        if (box.bestCode == font->Code(i)) {
          ++correct;
        } else {
          wrong += " ";
          wrong += static_cast<char>(font->Code(i));
          wrong += "->";
          wrong += static_cast<char>(box.bestCode);
          wrong += "(" + std::to_string(variant) + ")";
        }
      }
    }
    std::printf("%s: %d of %d read right under degradation;%s\n", font->name, correct, total,
                wrong.c_str());
    // Cross-multiplied to stay in integers: E-13B needs 68 of 70 right (6800 against 6790), CMC-7
    // 199 of 205 (19900 against 19885).
    EXPECT_GE(correct * 100, total * 97) << font->name << wrong;
  }
}

}  // namespace
