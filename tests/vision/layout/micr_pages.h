// Magnetic-ink pages for the driver tests: lines drawn from the exported glyph rasters at the
// fonts' 0.125-inch pitch (300 dpi), noise, and one run of LAYOUTANALYSIS_DoLayoutAnalysis.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout_test_support.h"

namespace micrtest {

// A drawn glyph: its code and box (the sides of its template that hold more than 5 ink
// pixels, as the analyser fits boxes).
struct Glyph {
  int left, top, right, bottom;
  char code;
};

struct Cheque {
  layouttest::Bitmap page;
  std::vector<Glyph> glyphs;  // of the last line drawn
  // Draws the templates themselves (as the analyser sees glyphs after its stroke
  // normalisation), for tests that run the analyser's steps on the page directly.
  bool asTemplates = false;

  Cheque(int width, int height, int padBytes = 1) : page(width, height, padBytes) {}
  // Draws the text (E-13B: '0'-'9', 'A'-'D'; CMC-7: '0'-'9', 'A'-'Z', '/', '<', '#', '>', '^')
  // with the raster's top-left corner of symbol k at (x0 + trunc(k * pitch), top + dy(k)).
  void DrawE13b(const std::string& text, int x0, int top, double pitch = 37.5,
                const std::function<int(int)>& dy = nullptr);
  void DrawCmc7(const std::string& text, int x0, int top, double pitch = 37.5,
                const std::function<int(int)>& dy = nullptr);
  // Turns each pixel black with the given probability (deterministic).
  void Speckle(double rate, uint64_t seed);
};

// Deterministic texts: E-13B digits with the special symbols among them; CMC-7 digits with
// its special symbols.
std::string E13bText(int n, uint64_t seed);
std::string Cmc7Text(int n, uint64_t seed);

struct Read {
  int status = -1;
  std::vector<TovanicBox> boxes;
  std::string Text() const;
};
// One run on the whole page (or the region) at 300 dpi unless told; the boxes copied out.
Read ReadLine(const layouttest::Bitmap& page, LayoutAnalysisContext context, int expectedCount,
              const char* expected = nullptr, const Int32Rect* region = nullptr,
              TovanicLayoutAnalyser* engine = nullptr, int dpi = 300);

}  // namespace micrtest
