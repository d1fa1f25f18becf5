// Labelled synthetic pages through DOCUMENTANALYZER_GetPixelIntents, host hints 0 and no
// history: black text on white, a neutral gray photograph, a colour photograph-like page, a
// saturated flat colour fill and a white page at 1240 x 1754 (the text page also at
// 2480 x 3508), in 24 bits, in 32 bits and (the neutral pages) in 8 bits as ImageMagick writes
// them, in quick and in full mode; and a cached record asked again with other options.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/analysis_test_util.h"

using namespace tnanalysis_test;

namespace {

constexpr uint64_t kFull = uint64_t{1} << 11, kRefine = uint64_t{1};
constexpr uint32_t kMarker = 1u << 4;

std::string PageScript() {
  return std::string(TN_SOURCE_DIR) + "/tests/vision/intent_pages/intent_pages.py";
}

// The pages of one size, generated once per run (intent_pages.py: numpy/PIL, ImageMagick for
// the 32- and 8-bit files).
std::string PageDir(int w, int h, const std::string& names) {
  const std::string dir = tntest::TempPath("intent-pages-" + std::to_string(w));
  const std::string cmd = std::string(tntest::kPython) + " " + tntest::Quote(PageScript()) + " " +
                          tntest::Quote(dir) + " " + std::to_string(w) + " " + std::to_string(h) +
                          " " + names;
  EXPECT_EQ(tntest::Run(cmd), 0) << cmd;
  return dir;
}

constexpr int kW = 1240, kH = 1754;
const std::string& A4() {
  static const std::string dir = PageDir(kW, kH, "text gray colour fill white");
  return dir;
}

// A page file as an image of the given depth (rows padded to 4 bytes).
Image LoadPage(const std::string& dir, const std::string& name, int w, int h, int bpp) {
  const char* ext = bpp == 24 ? ".bgr" : bpp == 32 ? ".bgra" : ".gray";
  const std::vector<uint8_t> raw = tntest::ReadFile(dir + "/" + name + ext);
  const size_t row = static_cast<size_t>(w) * (bpp / 8);
  EXPECT_EQ(raw.size(), row * h) << name << ext;
  Image img(w, h, bpp);
  if (raw.size() != row * h) return img;
  for (int y = 0; y < h; ++y)
    std::copy(raw.begin() + static_cast<ptrdiff_t>(row * y),
              raw.begin() + static_cast<ptrdiff_t>(row * (y + 1)), img.px(0, y));
  return img;
}

// What the host reads after a call.
struct Outcome {
  int32_t intent, context, threshold, secondThreshold, saturationThreshold, accuracy;
  uint32_t flags;
  bool operator==(const Outcome& o) const {
    return intent == o.intent && context == o.context && threshold == o.threshold &&
           secondThreshold == o.secondThreshold && saturationThreshold == o.saturationThreshold &&
           accuracy == o.accuracy && flags == o.flags;
  }
};
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "intent " << o.intent << ", context " << o.context << ", threshold "
             << o.threshold << ", second " << o.secondThreshold << ", saturation "
             << o.saturationThreshold << ", accuracy " << o.accuracy << ", flags 0x" << std::hex
             << o.flags << std::dec;
}

Outcome Analyse(Image& img, uint64_t options, Record& rec) {
  rec.m.optionFlags = options;
  EXPECT_EQ(DOCUMENTANALYZER_GetPixelIntents(img.data.data(), img.width, img.height, img.bpp,
                                             img.stride, 0, 0, img.width, img.height, &rec.m),
            0);
  const ColorDetectionMetrics& m = rec.m;
  return {m.pixelIntent, m.context, m.threshold, m.secondThreshold, m.saturationThreshold,
          m.filledColorAccuracy, m.resultFlags};
}

// A fresh record: buffers at 0, no history, host hints 0.
Outcome AnalyseFresh(Image& img, uint64_t options) {
  Record rec(img.width, img.height);
  rec.ZeroBuffers();
  for (auto& v : rec.phase2Levels) std::fill(v.begin(), v.end(), 0);
  for (auto& v : rec.bands) std::fill(v.begin(), v.end(), 0);
  std::fill(rec.bandSums.begin(), rec.bandSums.end(), 0);
  return Analyse(img, options, rec);
}

struct PageCase {
  const char* name;
  int intent;  // in quick and in full mode
  bool neutral;
};
const PageCase kPages[] = {
    {"text", 0, true}, {"gray", 1, true}, {"colour", 2, false}, {"fill", 2, false},
    {"white", 4, true},
};

// Each page in quick and full mode; the 32-bit file and (neutral pages) the 8-bit one give the
// 24-bit outcome field for field (in full mode, which measures everything quick mode does).
TEST(IntentPages, LabelledPagesInEveryDepth) {
  for (const PageCase& page : kPages) {
    Image rgb = LoadPage(A4(), page.name, kW, kH, 24);
    const Outcome quick = AnalyseFresh(rgb, 0);
    EXPECT_EQ(quick.intent, page.intent) << page.name << " quick: " << quick;
    const Outcome want = AnalyseFresh(rgb, kFull);
    EXPECT_EQ(want.intent, page.intent) << page.name << " full: " << want;
    Image rgba = LoadPage(A4(), page.name, kW, kH, 32);
    EXPECT_EQ(AnalyseFresh(rgba, kFull), want) << page.name << " 32 bits";
    if (page.neutral) {
      Image gray = LoadPage(A4(), page.name, kW, kH, 8);
      EXPECT_EQ(AnalyseFresh(gray, kFull), want) << page.name << " 8 bits";
    }
  }
}

// Only the refinement stage (option bit 0) decides a filled colour: the fill becomes intent 3
// with its accuracy; the other pages keep their intents or stay undecided, the white page is
// blank in every mode.
TEST(IntentPages, RefinementDecidesTheFill) {
  Image fill = LoadPage(A4(), "fill", kW, kH, 24);
  const Outcome o = AnalyseFresh(fill, kRefine | kFull);
  EXPECT_EQ(o.intent, 3) << o;
  EXPECT_EQ(o.accuracy, 100) << o;
  Image white = LoadPage(A4(), "white", kW, kH, 24);
  for (uint64_t options : {kRefine, kRefine | kFull, kRefine | kFull | (uint64_t{1} << 7)}) {
    const Outcome w = AnalyseFresh(white, options);
    EXPECT_EQ(w.intent, 4) << options;
    EXPECT_EQ(w.flags, 0u) << options;
  }
  for (const char* name : {"text", "gray", "colour"}) {
    Image img = LoadPage(A4(), name, kW, kH, 24);
    EXPECT_NE(AnalyseFresh(img, kRefine | kFull).intent, 3) << name;
  }
}

// In full mode the second call on the same record re-decides from the cached measurements: the
// page's pixels are wiped between the calls, and the fill is still found (a measurement of the
// wiped page would find it blank).
TEST(IntentPages, CachedRecordIsDecidedAgainWithoutMeasuring) {
  Image fill = LoadPage(A4(), "fill", kW, kH, 24);
  Record rec(kW, kH);
  const Outcome first = Analyse(fill, kFull, rec);
  EXPECT_EQ(first.intent, 2);
  EXPECT_EQ(rec.m.cacheWord, 1u);
  std::fill(fill.data.begin(), fill.data.end(), 255);
  const Outcome second = Analyse(fill, kFull | kRefine, rec);
  EXPECT_EQ(second.intent, 3) << second;
  EXPECT_EQ(rec.m.cacheWord, 3u);  // the refinement stage ran
  EXPECT_EQ(Analyse(fill, kFull, rec).intent, first.intent);
  // Quick mode always measures: now the page is white.
  Record quick(kW, kH);
  EXPECT_EQ(Analyse(fill, 0, quick).intent, 4);
}

// A 600-dpi A4 text page.
TEST(IntentPages, LargeTextPage) {
  const std::string dir = PageDir(2480, 3508, "text");
  Image text = LoadPage(dir, "text", 2480, 3508, 24);
  const Outcome o = AnalyseFresh(text, kFull);
  EXPECT_EQ(o.intent, 0) << o;
}

}  // namespace
