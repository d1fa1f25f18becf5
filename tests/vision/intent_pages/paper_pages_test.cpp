// Scanned-looking A4 pages at 150 dpi drawn by paper_pages.py (Pillow, DejaVu text, scanner blur
// and noise per channel, fixed seeds) through DOCUMENTANALYZER_GetPixelIntents in quick mode
// (option word 0) and in full mode (0x800), each on a fresh record without history: black text
// on white, cream, light gray and pale blue paper, sharp and soft scans, in 24 bits and scanned
// in 8-bit gray, is bitonal; colour and gray photographs are colour and gray; a text page holding
// a colour photograph of 5, 15 or 50 % of its area is colour, one holding a gray photograph gray;
// white paper is blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/analysis_test_util.h"

using namespace tnanalysis_test;

namespace {

constexpr int kW = 1240, kH = 1754;
constexpr int kInkLuma = 27;  // the script's ink (28, 27, 30)

struct PageRow {
  const char* name;
  int intent;
  int paperLuma;  // of the paper the ink lies on (bitonal rows)
};

// Paper lumas from the script's paper colours: white (251, 251, 249), cream (250, 241, 212),
// light gray (214, 214, 212), pale blue (214, 230, 247).
const PageRow kRows[] = {
    {"text-white", 0, 250},          {"text-cream", 0, 240},
    {"text-lightgray", 0, 213},      {"text-paleblue", 0, 227},
    {"text-white-gray8", 0, 250},    {"text-cream-gray8", 0, 240},
    {"text-lightgray-gray8", 0, 213}, {"text-paleblue-gray8", 0, 227},
    {"text-white-soft", 0, 250},     {"text-cream-soft", 0, 240},
    {"text-lightgray-soft", 0, 213}, {"text-paleblue-soft", 0, 227},
    {"text-white-soft-gray8", 0, 250}, {"text-cream-soft-gray8", 0, 240},
    {"text-lightgray-soft-gray8", 0, 213}, {"text-paleblue-soft-gray8", 0, 227},
    {"photo-colour", 2, 0},          {"photo-gray", 1, 0},
    {"photo-gray-gray8", 1, 0},      {"photo5", 2, 0},
    {"photo15", 2, 0},               {"photo50", 2, 0},
    {"grayphoto15", 1, 0},           {"blank", 4, 0},
};

bool Gray8(const std::string& name) {
  return name.size() > 6 && name.compare(name.size() - 6, 6, "-gray8") == 0;
}

// The pages, drawn once per run.
const std::string& Pages() {
  static const std::string dir = [] {
    const std::string out = tntest::TempPath("paper-pages");
    std::string cmd = std::string(tntest::kPython) + " " +
                      tntest::Quote(std::string(TN_SOURCE_DIR) +
                                    "/tests/vision/intent_pages/paper_pages.py") +
                      " " + tntest::Quote(out) + " " + std::to_string(kW) + " " + std::to_string(kH);
    for (const PageRow& row : kRows) cmd += std::string(" ") + row.name;
    EXPECT_EQ(tntest::Run(cmd), 0) << cmd;
    return out;
  }();
  return dir;
}

Image LoadPage(const std::string& name) {
  const int bpp = Gray8(name) ? 8 : 24;
  const std::vector<uint8_t> raw = tntest::ReadFile(Pages() + "/" + name + (bpp == 8 ? ".gray" : ".bgr"));
  const size_t row = static_cast<size_t>(kW) * (bpp / 8);
  Image img(kW, kH, bpp);
  EXPECT_EQ(raw.size(), row * kH) << name;
  if (raw.size() != row * kH) return img;
  for (int y = 0; y < kH; ++y)
    std::copy(raw.begin() + static_cast<ptrdiff_t>(row * y),
              raw.begin() + static_cast<ptrdiff_t>(row * (y + 1)), img.px(0, y));
  return img;
}

TEST(PaperPages, IntentOfEachLabelledPage) {
  for (const PageRow& row : kRows) {
    Image img = LoadPage(row.name);
    for (uint64_t options : {uint64_t{0}, uint64_t{0x800}}) {
      Record rec(kW, kH);
      rec.m.optionFlags = options;
      ASSERT_EQ(DOCUMENTANALYZER_GetPixelIntents(img.data.data(), img.width, img.height, img.bpp,
                                                 img.stride, 0, 0, img.width, img.height, &rec.m),
                0);
      const ColorDetectionMetrics& m = rec.m;
      const std::string what = std::string(row.name) + " with option word 0x" +
                               (options ? "800" : "0") + ": context " +
                               std::to_string(m.context) + ", flags " + std::to_string(m.resultFlags);
      EXPECT_EQ(m.pixelIntent, row.intent) << what;
      // Binarized at its threshold, a bitonal page keeps the ink black and the paper white.
      if (row.intent == 0 && m.pixelIntent == 0) {
        EXPECT_GT(m.threshold, kInkLuma) << what;
        EXPECT_LT(m.threshold, row.paperLuma - 10) << what;
      }
    }
  }
}

}  // namespace
