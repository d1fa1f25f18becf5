// Helpers of the layout analyser tests: fixture pages (PIL, rendered once per program) as raw
// 1-bit buffers, small pages drawn in the test, engine handles, and the tesseract CLI's TSV
// boxes as the oracle of the page layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

namespace layouttest {

// A raw 1-bit page: rows `stride` bytes apart, most significant bit first, 0 black.
struct Bitmap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;

  Bitmap() = default;
  Bitmap(int w, int h, int padBytes = 0);  // white
  bool Black(int x, int y) const {
    return !(bits[static_cast<size_t>(y) * stride + x / 8] & (0x80u >> (x % 8)));
  }
  void SetBlack(int x, int y, bool black = true);
  // Fills the rectangle [left, right) x [top, bottom).
  void Fill(int left, int top, int right, int bottom, bool black = true);
  // Writes a P4 file (1 = black).
  void SavePbm(const std::string& path) const;
};
Bitmap LoadPbm(const std::string& path);

// The folder holding the fixtures of layout_fixtures.py ("pages") and the OCR tests' A4 page
// (page_a4.png/.pbm); rendered on first use.
const std::string& Fixtures();
std::string FixtureScript();

struct EngineDeleter {
  void operator()(TovanicLayoutAnalyser* engine) const { LAYOUTANALYSIS_DeleteEngine(engine); }
};
using Engine = std::unique_ptr<TovanicLayoutAnalyser, EngineDeleter>;
Engine NewEngine();

// One box of the tesseract CLI's TSV output: level (2 block, 4 line, 5 word) and box.
struct CliBox {
  int level, left, top, right, bottom;
};
std::vector<CliBox> CliBoxes(const std::string& image, int psm, int level);

// Result of one DoLayoutAnalysis2 with copies of the arrays (walked by the child counts).
struct Layout {
  int status = -1;
  int32_t blockCount = -7;
  TESSERACT_BLOCK* blockArray = nullptr;
  TESSERACT_PARAGRAPH* paragraphArray = nullptr;
  TESSERACT_TEXT_LINE* lineArray = nullptr;
  TESSERACT_WORD* wordArray = nullptr;
  TESSERACT_CHARACTER* characterArray = nullptr;
  std::vector<TESSERACT_BLOCK> blocks;
  std::vector<TESSERACT_TEXT_LINE> lines;
  std::vector<TESSERACT_WORD> words;
  std::vector<TESSERACT_CHARACTER> characters;
};
Layout PageLayout(TovanicLayoutAnalyser* engine, const Bitmap& page, bool includeDots,
                  int dpi = 300);
Layout PageLayout(TovanicLayoutAnalyser* engine, const Bitmap& page, bool includeDots, int dpi,
                  Int32Rect region);

}  // namespace layouttest
