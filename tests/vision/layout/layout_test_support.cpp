/*
 * Builds raw 1-bit pages in which a set bit is white, moves them to and from PBM files, and gets
 * reference data and layout results for the tests. Fixture pages come from Python scripts and
 * reference boxes from the tesseract command line; both are kept in function-level statics, so the
 * slow commands run once per program or per input. PageLayout passes a page's buffer to the
 * analyser and copies the returned arrays into vectors. Failures in loading or rendering are
 * recorded as test failures, and the helpers still return a value.
 */
#include "layout_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace layouttest {

// Rows take whole bytes plus the padding: width 97 with one spare byte gives 13 + 1 = 14. Filling
// with 0xFF makes the padding bits white as well.
Bitmap::Bitmap(int w, int h, int padBytes)
    : width(w), height(h), stride((w + 7) / 8 + padBytes) {
  bits.assign(static_cast<size_t>(stride) * h, 0xFF);
}

// The leftmost pixel is the top bit: x = 10 is byte 1 with mask 0x20. There is no bounds check,
// and x may run past the width up to the end of the stride, which is how tests put noise into the
// padding.
void Bitmap::SetBlack(int x, int y, bool black) {
  uint8_t& byte = bits[static_cast<size_t>(y) * stride + x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x % 8));
  byte = black ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
}

void Bitmap::Fill(int left, int top, int right, int bottom, bool black) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) SetBlack(x, y, black);
}

// Only the bytes that hold pixels are written, so a padded stride never reaches the file. PBM uses
// 1 for black, hence the inversion.
void Bitmap::SavePbm(const std::string& path) const {
  std::string data = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  const int row = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < row; ++i) {
      uint8_t byte = static_cast<uint8_t>(~bits[static_cast<size_t>(y) * stride + i]);
      // Clears the bits after the last pixel, which may hold noise. At width 97 one bit is in use:
      // 0xFF00 >> 1 is 0x7F80, whose low byte 0x80 keeps just that bit.
      if (i == row - 1 && width % 8) byte &= static_cast<uint8_t>(0xFF00u >> (width % 8));
      data += static_cast<char>(byte);
    }
  tntest::WriteFile(path, data);
}

// An unreadable file or one that is not a bitmap records a failure and gives a 0 x 0 page. Three
// spare bytes per row keep the stride different from the packed width.
Bitmap LoadPbm(const std::string& path) {
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm) || !pnm.bitmap) {
    ADD_FAILURE() << "cannot read " << path;
    return Bitmap();
  }
  Bitmap page(pnm.width, pnm.height, 3);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (pnm.at(x, y) != 0) page.SetBlack(x, y);
  return page;
}

std::string FixtureScript() {
  return std::string(TN_SOURCE_DIR) + "/tests/vision/layout/layout_fixtures.py";
}

const std::string& Fixtures() {
  // The initialiser runs on the first call only. The second script starts only if the first
  // succeeds, and a failure is reported once, in the test that happened to call first.
  static const std::string dir = [] {
    const std::string d = tntest::TempDir();
    const std::string ocrPages = std::string(TN_SOURCE_DIR) + "/tests/vision/ocr/ocr_pages.py";
    const std::string command = std::string(tntest::kPython) + " " +
                                tntest::Quote(FixtureScript()) + " pages " + tntest::Quote(d) +
                                " && " + tntest::kPython + " " + tntest::Quote(ocrPages) + " " +
                                tntest::Quote(d) + " a4";
    if (tntest::Run(command) != 0) ADD_FAILURE() << "fixture generator failed: " << command;
    return d;
  }();
  return dir;
}

Engine NewEngine() { return Engine(LAYOUTANALYSIS_NewEngine()); }

std::vector<CliBox> CliBoxes(const std::string& image, int psm, int level) {
  // One run of the CLI per image and mode.
  static std::map<std::string, std::string> outputs;
  // The level is left out of the key because it only filters the rows below; one run serves
  // blocks, lines and words.
  const std::string key = image + "\n" + std::to_string(psm);
  auto it = outputs.find(key);
  if (it == outputs.end())
    it = outputs
             .emplace(key, tntest::RunOutput("OMP_THREAD_LIMIT=1 tesseract " +
                                             tntest::Quote(image) + " - --psm " +
                                             std::to_string(psm) + " -l eng tsv 2>/dev/null"))
             .first;
  const std::string& out = it->second;
  std::vector<CliBox> boxes;
  std::istringstream rows(out);
  std::string row;
  std::getline(rows, row);  // header
  while (std::getline(rows, row)) {
    std::vector<std::string> cells;
    std::istringstream fields(row);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    // The length is checked first, since columns up to 9 are read. Columns 6 to 9 are left, top,
    // width and height, turned into right and bottom sides below.
    if (cells.size() < 10 || std::stoi(cells[0]) != level) continue;
    const int left = std::stoi(cells[6]), top = std::stoi(cells[7]);
    boxes.push_back({level, left, top, left + std::stoi(cells[8]), top + std::stoi(cells[9])});
  }
  return boxes;
}

Layout PageLayout(TovanicLayoutAnalyser* engine, const Bitmap& page, bool includeDots, int dpi) {
  return PageLayout(engine, page, includeDots, dpi, Int32Rect{0, 0, page.width, page.height});
}

Layout PageLayout(TovanicLayoutAnalyser* engine, const Bitmap& page, bool includeDots, int dpi,
                  Int32Rect region) {
  Layout r;
  r.status = LAYOUTANALYSIS_DoLayoutAnalysis2(
      engine, includeDots, page.bits.data(), Int32Pair{page.width, page.height}, page.stride,
      Int32Pair{dpi, dpi}, region, &r.blockArray, &r.blockCount, &r.paragraphArray,
      &r.lineArray, &r.wordArray, &r.characterArray);
  // On failure the vectors stay empty and the arrays are not walked.
  if (r.status != 0) return r;
  // Each child array is flat for the whole page, and its length is the sum of the parents' counts:
  // blocks with 2 and 1 paragraphs mean 3 paragraph entries. The loops must therefore run from
  // blocks down to characters.
  size_t paragraphs = 0, lines = 0, words = 0, characters = 0;
  for (int32_t i = 0; i < r.blockCount; ++i) {
    r.blocks.push_back(r.blockArray[i]);
    paragraphs += static_cast<size_t>(r.blockArray[i].paragraphCount);
  }
  for (size_t i = 0; i < paragraphs; ++i)
    lines += static_cast<size_t>(r.paragraphArray[i].lineCount);
  for (size_t i = 0; i < lines; ++i) {
    r.lines.push_back(r.lineArray[i]);
    words += static_cast<size_t>(r.lineArray[i].wordCount);
  }
  for (size_t i = 0; i < words; ++i) {
    r.words.push_back(r.wordArray[i]);
    characters += static_cast<size_t>(r.wordArray[i].characterCount);
  }
  for (size_t i = 0; i < characters; ++i) r.characters.push_back(r.characterArray[i]);
  return r;
}

}  // namespace layouttest
