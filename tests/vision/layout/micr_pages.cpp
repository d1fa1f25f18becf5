/*
 * Draws magnetic-ink test lines into a bitmap and runs the layout analyser on a bitmap. Both draw
 * methods go through DrawText, which finds a template for each character, blackens page pixels and
 * records the glyph's box. Ink stays on the page between calls while glyphs is replaced, so boxes
 * must be taken before the next line is drawn. ReadLine copies out the analyser's boxes, and
 * Read::Text turns them into a string to compare.
 */
#include "micr_pages.h"

#include <cmath>

#include "support/tn_test_support.h"
#include "vision/ocr/MicrGlyphs.h"

namespace micrtest {

namespace {

// Returns null for a code the table lacks, which DrawText treats as a blank. A pixel value of 0 is
// ink.
const unsigned char* E13bPixels(char code) {
  for (const E13BGlyph& g : E13BGlyphTable)
    if (g.code == code) return g.raster.pixels;
  return nullptr;
}
const unsigned char* Cmc7Pixels(char code) {
  for (const CMC7Glyph& g : CMC7GlyphTable)
    if (g.code == code) return g.raster.pixels;
  return nullptr;
}

void DrawText(Cheque& c, const std::string& text, int x0, int top, double pitch,
              const std::function<int(int)>& dy, bool cmc7) {
  const int w = cmc7 ? kCMC7Width : kE13BWidth, h = cmc7 ? kCMC7Height : kE13BHeight;
  c.glyphs.clear();
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char* pixels = cmc7 ? Cmc7Pixels(text[k]) : E13bPixels(text[k]);
    if (pixels == nullptr) continue;  // a blank
    // Computed from k each time so that rounding does not build up: at pitch 37.5, symbols 1, 2
    // and 3 start 37, 75 and 112 pixels after x0. A blank uses up its k but adds no entry to
    // glyphs.
    const int x = x0 + static_cast<int>(std::trunc(static_cast<double>(k) * pitch));
    const int y = top + (dy ? dy(static_cast<int>(k)) : 0);
    // The printed glyph is the template with its stroke runs taken off (a pixel is inked when
    // the template is inked from 2 columns left of it to 1 (E-13B) or 2 (CMC-7) right of it):
    // the analyser's stroke normalisation grows it back into the template.
    const int reach = cmc7 ? 2 : 1;
    // A template run over columns 10 to 15 prints as 12 to 14 in E-13B and 12 to 13 in CMC-7; runs
    // of 3 or fewer columns vanish.
    const auto ink = [&](int r, int col) {
      if (col - 2 < 0 || col + reach >= w) return false;
      for (int d = col - 2; d <= col + reach; ++d)
        if (pixels[r * w + d] != 0) return false;
      return true;
    };
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        if (c.asTemplates ? pixels[r * w + col] == 0 : ink(r, col)) c.page.SetBlack(x + col, y + r);
    // The box by the template's sides as the analyser measures them: the columns holding more
    // than 5 ink pixels over the ink's rows, then the rows holding more than 5 over those
    // columns.
    const auto inked = [&](int r, int col) { return pixels[r * w + col] == 0; };
    int r0 = h, r1 = -1;
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        if (inked(r, col)) r0 = std::min(r0, r), r1 = std::max(r1, r);
    int c0 = w, c1 = -1;
    for (int col = 0; col < w; ++col) {
      int n = 0;
      for (int r = r0; r <= r1; ++r) n += inked(r, col);
      if (n > 5) c0 = std::min(c0, col), c1 = std::max(c1, col);
    }
    int t0 = h, t1 = -1;
    for (int r = 0; r < h; ++r) {
      int n = 0;
      for (int col = c0; col <= c1; ++col) n += inked(r, col);
      if (n > 5) t0 = std::min(t0, r), t1 = std::max(t1, r);
    }
    // c1 and t1 are inclusive, so the added 1 makes right and bottom exclusive.
    const Glyph g{x + c0, y + t0, x + c1 + 1, y + t1 + 1, text[k]};
    c.glyphs.push_back(g);
  }
}

}  // namespace

void Cheque::DrawE13b(const std::string& text, int x0, int top, double pitch,
                      const std::function<int(int)>& dy) {
  DrawText(*this, text, x0, top, pitch, dy, false);
}
void Cheque::DrawCmc7(const std::string& text, int x0, int top, double pitch,
                      const std::function<int(int)>& dy) {
  DrawText(*this, text, x0, top, pitch, dy, true);
}

void Cheque::Speckle(double rate, uint64_t seed) {
  tntest::Rng rng(seed);
  // Parts per million: a rate of 0.001 gives 1000. Each pixel takes one draw in row order, so the
  // noise depends on the page size as well as the seed.
  const uint32_t threshold = static_cast<uint32_t>(rate * 1000000.0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (rng.below(1000000) < threshold) page.SetBlack(x, y);
}

std::string E13bText(int n, uint64_t seed) {
  tntest::Rng rng(seed);
  std::string s;
  for (int k = 0; k < n; ++k) s += static_cast<char>(k % 9 == 4 ? 'A' + rng.below(4) : '0' + rng.below(10));
  return s;
}
std::string Cmc7Text(int n, uint64_t seed) {
  static const char kSpecial[] = "/<#>^";
  tntest::Rng rng(seed);
  std::string s;
  // Symbols 3, 11, 19 and so on are special; below(5) keeps the string's closing zero out.
  for (int k = 0; k < n; ++k)
    s += static_cast<char>(k % 8 == 3 ? kSpecial[rng.below(5)] : '0' + rng.below(10));
  return s;
}

std::string Read::Text() const {
  std::string s;
  // One character for each box, so string positions match positions in boxes.
  for (const TovanicBox& b : boxes) s += b.bestCode > 0 && b.bestCode < 128 ? static_cast<char>(b.bestCode) : '?';
  return s;
}

Read ReadLine(const layouttest::Bitmap& page, LayoutAnalysisContext context, int expectedCount,
              const char* expected, const Int32Rect* region, TovanicLayoutAnalyser* engine,
              int dpi) {
  // Declared outside the if so that a locally made engine lasts through the analysis call.
  layouttest::Engine owned;
  if (engine == nullptr) {
    owned = layouttest::NewEngine();
    engine = owned.get();
  }
  std::vector<uint16_t> chars;
  if (expected != nullptr) {
    for (const char* c = expected; *c; ++c) chars.push_back(static_cast<uint16_t>(*c));
    chars.push_back(0);
  }
  const Int32Rect whole{0, 0, page.width, page.height};
  TovanicBox* boxes = nullptr;
  int32_t count = -1;
  Read r;
  r.status = LAYOUTANALYSIS_DoLayoutAnalysis(
      engine, page.bits.data(), Int32Pair{page.width, page.height}, page.stride,
      Int32Pair{dpi, dpi}, context, expectedCount, expected ? chars.data() : nullptr,
      region ? *region : whole, &boxes, &count);
  // Copied here so that the result does not depend on the engine's lifetime; a count of 0 or less
  // leaves the boxes empty.
  if (boxes != nullptr && count > 0) r.boxes.assign(boxes, boxes + count);
  return r;
}

}  // namespace micrtest
