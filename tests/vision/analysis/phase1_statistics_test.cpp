// Phase-1 histogram statistics, dense windows, hue peaks and level measures: the documented
// rows, and the numpy model compared field by field on random histograms and generated pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "analysis_test_util.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/HuePeaks.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

// Bins not named stay 0, and a level named twice keeps its last count. Levels are not checked, so
// they must lie below size: 256 for gray or chroma, 360 for hues.
std::vector<int32_t> Hist(std::initializer_list<std::pair<int, int32_t>> bins, int size = 256) {
  std::vector<int32_t> h(size, 0);
  for (const auto& [level, count] : bins) h[level] = count;
  return h;
}

TEST(HistogramStatistics, MeanAndMedian) {
  // The median is the first level whose running sum exceeds half the count. For {10, 20} half is
  // 1: the sum at 10 is only 1, at 20 it is 2, so the median is 20. The white page sums 255 x
  // 8700000 = 2218500000, more than a signed 32-bit integer holds.
  struct Case {
    std::vector<int32_t> h;
    float mean, median;
    const char* why;
  } cases[] = {
      {Hist({{17, 5000}}), 17, 17, "all pixels in one bin"},
      {Hist({{255, 8700000}}), 255, 255, "a white A4 page: the weighted sum passes 2^31"},
      {Hist({{0, 40}}), 0, 0, "all at 0: weighted sum 0 gives mean 0"},
      {Hist({{200, 1}}), 200, 200, "one pixel: the rounded mean"},
      {Hist({}), 0, 0, "empty"},
      {Hist({{10, 1}, {20, 1}}), 15, 20, "count 2, half 1: first running sum above 1"},
      {Hist({{10, 3}, {20, 1}}), 12.5f, 10, "running sum 3 > 2 at once"},
      {Hist({{100, 1}, {101, 1}}), 100.5f, 101, "half of 2 is 1"},
      {Hist({{5, -3}, {10, 3}, {12, 3}}), 11, 11,
       "negative bins: out of the mean, in the running sum (which never passes 3)"},
  };
  for (const Case& c : cases) {
    // In the row with negative bins the mean is (30 + 36) / 6 = 11, while the running sum goes -3,
    // 0, 3 and never exceeds half of 6. The median then falls back on the mean.
    const MeanMedian r = HistogramMeanMedian(c.h.data());
    EXPECT_EQ(r.mean, c.mean) << c.why;
    EXPECT_EQ(r.median, c.median) << c.why;
  }
}

TEST(HistogramStatistics, DenseWindowMedian) {
  std::vector<int32_t> alternating(256);
  // Every window of two sums to -1. Only a strictly larger sum replaces the first window, so the
  // one at level 0 stays; its running sum goes -5, -1 and never reaches the half.
  for (int i = 0; i < 256; ++i) alternating[i] = i % 2 == 0 ? -5 : 4;
  // The window with the largest sum is chosen first, then the first level in it where the running
  // sum reaches half. Unlike in HistogramMeanMedian, reaching is enough: with 60 counts over
  // levels 0 to 5, the sum is exactly 30 at level 2.
  struct Case {
    std::vector<int32_t> h;
    int width, expected;
    const char* why;
  } cases[] = {
      {Hist({}), 16, 0, "all zero: the first window, half 0 reached at once"},
      {Hist({{240, 100}}), 31, 240, "first window holding it starts at 210"},
      {Hist({{240, 1}}), 31, 210, "one count: half 0, reached at the window start"},
      {Hist({{50, 30}, {150, 30}}), 16, 50, "two equal peaks: the lower window"},
      {Hist({{50, 30}, {150, 31}}), 16, 150, "a strictly larger window wins"},
      {Hist({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}}), 6, 2, "half 30: third level"},
      {Hist({{250, 9}, {255, 9}}), 6, 250, "last start 250 holds both: half 9 reached at once"},
      {alternating, 2, -1, "negative window: half never reached"},
  };
  for (const Case& c : cases) EXPECT_EQ(DenseWindowMedian(c.h.data(), c.width), c.expected) << c.why;
}

// A record whose histograms are zero, filled in by each row.
struct Hand {
  // The tests using this record set histograms and counts directly, so the size of the region
  // plays no part.
  Record rec{1, 1};
  Hand() { rec.ZeroBuffers(); }
  ColorDetectionMetrics& m() { return rec.m; }
};

TEST(HistogramStatistics, LevelMeasures) {
  {  // An empty masked histogram: masked pairs 0, masked peak level 0.
    Hand h;
    // The masked histogram is the full one less the unmasked one. With equal entries nothing is
    // left, and the masked measures have to give 0 instead of dividing by zero.
    h.m().grayHist[80] = h.m().grayUnmaskedHist[80] = 50;
    h.m().chromaHist[3] = h.m().chromaUnmaskedHist[3] = 50;
    h.m().pixelCount = 50;
    ComputeHistogramStatistics(&h.m());
    EXPECT_EQ(h.m().grayMaskedMean, 0.0f);
    EXPECT_EQ(h.m().grayMaskedMedian, 0.0f);
    EXPECT_EQ(h.m().grayMaskedPeakLevel, 0);
    EXPECT_EQ(h.m().chromaMaskedMean, 0.0f);
    EXPECT_EQ(h.m().grayUnmaskedPeakLevel, 80);
    EXPECT_EQ(h.m().grayMean, 80.0f);
  }
  {  // Chroma all at 255: interior mean 1 (integer fallback); gray at 0 and 255: share of 255.
    Hand h;
    h.m().pixelCount = 400;
    // Pixels at 255 are not interior, so 400 - 400 leaves nothing to divide by and the fallback is
    // used.
    h.m().chromaHist[255] = 400;
    h.m().grayHist[0] = 100;
    h.m().grayHist[255] = 300;
    ComputeLevelMeasures(&h.m());
    EXPECT_EQ(h.m().chromaInteriorMean, 1.0f);
    EXPECT_EQ(h.m().grayInteriorMean, 0.75f);
    EXPECT_EQ(h.m().brightPeakLevel, 255);
    EXPECT_EQ(h.m().brightCount, 300);
    // Levels 220 to 255 are 36 levels, and only 255 is filled.
    EXPECT_EQ(h.m().brightEmptyLevels, 35);
    EXPECT_EQ(h.m().brightMeanLevel, 255.0f);
    EXPECT_EQ(h.m().darkHalfLevel, 0);
  }
  {  // Nothing at 220..255; interior means weigh each level one more than its value.
    Hand h;
    h.m().pixelCount = 30;
    h.m().grayHist[10] = 10;
    h.m().grayHist[60] = 20;
    h.m().chromaHist[0] = 10;
    h.m().chromaHist[4] = 20;
    h.m().darkCount = 8;
    h.m().darkChromaHist[20] = 6;
    h.m().darkChromaHist[21] = 2;
    h.m().darkGrayUnmaskedHist[33] = 3;
    // Same order as in the phase: statistics first, then the level measures.
    ComputeHistogramStatistics(&h.m());
    ComputeLevelMeasures(&h.m());
    // With no bright pixels the peak stays at the first level of the range, so 220 alone does not
    // prove a peak; brightCount tells the two apart.
    EXPECT_EQ(h.m().brightPeakLevel, 220);
    EXPECT_EQ(h.m().brightEmptyLevels, 36);
    EXPECT_EQ(h.m().brightCount, 0);
    EXPECT_EQ(h.m().brightMeanLevel, 0.0f);
    EXPECT_EQ(h.m().chromaInteriorMean, 5.0f);       // 20 x 5 / (30 - 10)
    EXPECT_FLOAT_EQ(h.m().grayInteriorMean, 1330.0f / 30.0f);  // (10 x 11 + 20 x 61) / 30
    EXPECT_EQ(h.m().darkHalfLevel, 60);              // half of 30 is 15: reached at 60
    EXPECT_EQ(h.m().darkChromaticShare, 0.25f);      // chroma 21 and more: 2 of 8
    EXPECT_EQ(h.m().darkUnmaskedMeanLevel, 33);
    // No colour count is set, so the 8 dark pixels are more than the colour.
    EXPECT_EQ(h.m().darkExceedsColor, 1);
  }
}

TEST(HistogramStatistics, TwoGrayPeaks) {
  // A flat cluster at 40..60 (15 a level: median 50, 315 pixels), a second peak of 300 and a
  // small third bump that survives the clearing of both windows.
  struct Case {
    // second and bump are gray levels, not counts; the counts are 300 and 10 in every row.
    int second, bump;
    int32_t pixels;
    uint8_t expected;
    const char* why;
  } cases[] = {
      {200, 65, 1000, 1, "bump 15 levels from the first median"},
      {200, 120, 1000, 0, "bump between the peaks"},
      {200, 65, 1200, 0, "shares 0.2625 + 0.25 not above 0.55"},
      {105, 65, 1000, 0, "peaks 55 levels apart"},
  };
  for (const Case& c : cases) {
    Hand h;
    // 21 levels of 15 make the 315 pixels. With 1000 pixels the shares are 0.315 + 0.3 = 0.615,
    // above 0.55; with 1200 they fall to 0.5125.
    for (int level = 40; level <= 60; ++level) h.m().grayHist[level] = 15;
    h.m().grayHist[c.second] = 300;
    h.m().grayHist[c.bump] = 10;
    h.m().pixelCount = c.pixels;
    ComputeLevelMeasures(&h.m());
    EXPECT_EQ(h.m().twoGrayPeaks, c.expected) << c.why;
  }
}

TEST(HuePeaks, FindHuePeakAndWindowCount) {
  // A peak is the half-mass bin of the fullest window, and rank 2 looks again after clearing the
  // bins around the first. With bins 100 and 110 a half width of 15 clears both, while 5 clears
  // only 95 to 105 and leaves 110.
  struct PeakCase {
    std::vector<std::pair<int, int32_t>> bins;
    int rank, halfWidth;
    int32_t gray;
    float expected;
    const char* why;
  } peaks[] = {
      {{{0, 500}}, 1, 15, 500, -1, "gray only, taken out of bin 0"},
      {{{0, 500}}, 1, 15, 0, 0, "no gray count: bin 0 is a hue"},
      {{{358, 100}}, 1, 15, 0, 358, "the window wraps; the half-mass bin"},
      {{{2, 100}}, 1, 15, 0, 2, "the window of centre 0 reaches back to 345"},
      {{{100, 50}, {200, 50}}, 1, 15, 0, 100, "equal hues: the lower first"},
      {{{100, 50}, {200, 50}}, 2, 15, 0, 200, "the other after clearing"},
      {{{120, 80}}, 2, 15, 0, -1, "one hue: nothing at rank 2"},
      {{{100, 50}, {110, 30}}, 2, 15, 0, -1, "10 degrees apart: cleared together"},
      {{{100, 50}, {110, 30}}, 2, 5, 0, 110, "a narrower window keeps the second"},
      {{{100, 1}}, 1, 5, 0, 100, "half is at least 1"},
      {{{0, 30}, {1, 10}}, 1, 5, -20, 0, "a negative gray count raises bin 0"},
  };
  for (const PeakCase& c : peaks) {
    const std::vector<int32_t> h = Hist({}, 360);
    // A fresh histogram of 360 bins for each row, since the rows name only the bins they fill.
    std::vector<int32_t> hist = h;
    for (const auto& [bin, count] : c.bins) hist[bin] = count;
    EXPECT_EQ(FindHuePeak(hist.data(), c.rank, c.halfWidth, c.gray), c.expected) << c.why;
  }
  // Centre 358 with half width 5 takes bins 353 to 363, wrapped past 359 to 3. Bin 4 with its 9
  // counts lies just outside. A gray count of 20 would turn the 11 in bin 0 into -9, which is held
  // at 0.
  struct CountCase {
    int centre, halfWidth;
    int32_t gray, expected;
    const char* why;
  } counts[] = {
      {358, 5, 0, 100 + 7 + 11, "353..359 and 0..3"},
      {358, 5, 11, 100 + 7, "bin 0 lowered by the gray count"},
      {358, 5, 20, 100 + 7, "not below 0"},
      {358, 5, -5, 100 + 7 + 11, "a negative gray count is not used"},
      {-1, 5, 0, 0, "no peak"},
      {4, 0, 0, 9, "half width 0: the bin alone"},
  };
  std::vector<int32_t> hist = Hist({{358, 100}, {2, 7}, {0, 11}, {4, 9}}, 360);
  for (const CountCase& c : counts)
    EXPECT_EQ(HueWindowCount(hist.data(), c.centre, c.halfWidth, c.gray), c.expected) << c.why;
}

TEST(HuePeaks, Stage) {
  struct Case {
    // Both lists are equal in every row, so no masked pixel is left and the masked peak is -1
    // throughout.
    std::vector<std::pair<int, int32_t>> all, unmasked;
    int32_t achromatic, achromaticUnmasked;
    // In the row with 40, 52 and 200 the wide window first picks 40, because 30 + 30 beats 50.
    // Within 5 degrees, 200 has 50 against 30, so the two are exchanged. The unmasked peak is not
    // exchanged and stays at 40.
    float huePeak, secondHuePeak, unmaskedHuePeak, maskedHuePeak;
    int32_t huePeakCount, secondCount, unmaskedCount;
    const char* why;
  } cases[] = {
      {{{0, 500}}, {{0, 500}}, 500, 500, -1, -1, -1, -1, 0, 0, 0, "gray only: every peak -1"},
      {{{120, 80}}, {{120, 80}}, 0, 0, 120, 120, 120, -1, 80, 0, 80,
       "one hue: second = first, unmasked count over +-15"},
      {{{100, 50}, {110, 30}}, {{100, 50}, {110, 30}}, 0, 0, 100, 110, 100, -1, 50, 30, 50,
       "the rank-2 retry at half width 5 finds a hue 10 degrees away"},
      {{{40, 30}, {52, 30}, {200, 50}}, {{40, 30}, {52, 30}, {200, 50}}, 0, 0, 200, 40, 40, -1, 50,
       30, 30, "the second hue holds more within 5 degrees: exchanged"},
      {{{358, 40}}, {{358, 40}}, 0, 0, 358, 358, 358, -1, 40, 0, 40, "wrapping single hue"},
  };
  for (const Case& c : cases) {
    Hand h;
    int32_t total = 0, totalUnmasked = 0;
    // The totals are summed along the way, so that the hue counts set below agree with the
    // histograms.
    for (const auto& [bin, count] : c.all) h.m().hueHist[bin] = count, total += count;
    for (const auto& [bin, count] : c.unmasked) h.m().hueUnmaskedHist[bin] = count, totalUnmasked += count;
    h.m().hsvCount = total;
    h.m().hsvUnmaskedCount = totalUnmasked;
    // Pixels without a hue sit in bin 0 together with real red. This count is what separates them:
    // 500 in the bin less 500 achromatic leaves no hue.
    h.m().achromaticCount = c.achromatic;
    h.m().achromaticUnmaskedCount = c.achromaticUnmasked;
    ComputeHuePeaks(&h.m());
    const ColorDetectionMetrics& m = h.m();
    EXPECT_EQ(m.huePeak, c.huePeak) << c.why;
    EXPECT_EQ(m.secondHuePeak, c.secondHuePeak) << c.why;
    EXPECT_EQ(m.unmaskedHuePeak, c.unmaskedHuePeak) << c.why;
    EXPECT_EQ(m.maskedHuePeak, c.maskedHuePeak) << c.why;
    EXPECT_EQ(m.huePeakCount, c.huePeakCount) << c.why;
    EXPECT_EQ(m.secondHuePeakCount, c.secondCount) << c.why;
    EXPECT_EQ(m.unmaskedHuePeakCount, c.unmaskedCount) << c.why;
  }
}

// ---- numpy model ----

using Field = std::function<double(const ColorDetectionMetrics&)>;

// Maps the names used in the model's files to readers of the record. Every value is read as a
// double, which holds int32, float and 32-bit colour values exactly, so one comparison serves all
// types. The map is built once, on first use.
const std::map<std::string, Field>& ModelFields() {
  static const std::map<std::string, Field> fields = [] {
    std::map<std::string, Field> f;
// The key is made from the member's own name, so the two cannot drift apart; a renamed field needs
// the same name in the model's files.
#define TN_X(name) f[#name] = [](const ColorDetectionMetrics& m) { return static_cast<double>(m.name); };
    TN_X(darkChromaMean) TN_X(darkChromaMedian) TN_X(darkNeutralChromaMean)
    TN_X(darkNeutralChromaMedian) TN_X(strongColorChromaMean) TN_X(strongColorChromaMedian)
    TN_X(darkGrayMean) TN_X(darkGrayMedian) TN_X(darkGrayUnmaskedMean)
    TN_X(darkGrayUnmaskedMedian) TN_X(grayUnmaskedMean) TN_X(grayUnmaskedMedian)
    TN_X(chromaUnmaskedMean) TN_X(chromaUnmaskedMedian) TN_X(chromaMaskedMean)
    TN_X(chromaMaskedMedian) TN_X(chromaMean) TN_X(chromaMedian) TN_X(grayMean) TN_X(grayMedian)
    TN_X(grayMaskedMean) TN_X(grayMaskedMedian) TN_X(grayUnmaskedPeakLevel)
    TN_X(grayMaskedPeakLevel) TN_X(unmaskedHuePeak) TN_X(unmaskedHuePeakCount)
    TN_X(maskedHuePeak) TN_X(maskedHuePeakCount) TN_X(maskedWideHuePeak)
    TN_X(maskedWideHuePeakCount) TN_X(huePeak) TN_X(huePeakCount) TN_X(secondHuePeak)
    TN_X(secondHuePeakCount) TN_X(wideHuePeak) TN_X(wideHuePeakCount) TN_X(broadHuePeak)
    TN_X(broadHuePeakCount) TN_X(darkUnmaskedMeanLevel) TN_X(grayPeakLevel) TN_X(twoGrayPeaks)
    TN_X(darkChromaticShare) TN_X(chromaInteriorMean) TN_X(grayInteriorMean) TN_X(brightCount)
    TN_X(brightEmptyLevels) TN_X(brightPeakLevel) TN_X(darkHalfLevel) TN_X(darkExceedsColor)
    TN_X(darkExceedsFlatGray) TN_X(brightMeanLevel)
#undef TN_X
    f["dominant0"] = [](const ColorDetectionMetrics& m) { return double(GuessDominantColor(&m, 0)); };
    // The colours are not fields of the record but are computed when asked for, so each mode gets
    // a key of its own.
    f["dominant1"] = [](const ColorDetectionMetrics& m) { return double(GuessDominantColor(&m, 1)); };
    f["average0"] = [](const ColorDetectionMetrics& m) { return double(ComputeAverageColor(&m, 0)); };
    f["average1"] = [](const ColorDetectionMetrics& m) { return double(ComputeAverageColor(&m, 1)); };
    f["average2"] = [](const ColorDetectionMetrics& m) { return double(ComputeAverageColor(&m, 2)); };
    return f;
  }();
  return fields;
}

// The three stages that need only histograms and counts, in the phase's order. Outer background,
// uniformity and the background decision are left out.
void RunStatistics(ColorDetectionMetrics* m) {
  ComputeHistogramStatistics(m);
  ComputeHuePeaks(m);
  ComputeLevelMeasures(m);
}

void ExpectFieldsMatchModel(const ColorDetectionMetrics& m, const ModelValues& want,
                            const std::string& label) {
  int compared = 0;
  for (const auto& [key, values] : want) {
    // A model file mixes inputs and expected values; rfind with position 0 tests whether the key
    // starts with the prefix.
    if (key.rfind("out:", 0) != 0) continue;
    const std::string name = key.substr(4);
    auto it = ModelFields().find(name);
    ASSERT_NE(it, ModelFields().end()) << name;
    // Compared exactly, without tolerance, so the model has to reproduce the float rounding as
    // well.
    EXPECT_EQ(it->second(m), values.at(0)) << label << " " << name;
    ++compared;
  }
  // Unknown names fail above; this count catches the opposite case, a field the model file does
  // not mention.
  EXPECT_EQ(compared, static_cast<int>(ModelFields().size())) << label;
}

TEST(Phase1Statistics, MatchesNumpyModelOnRandomHistogramsAndPages) {
  const std::string dir = ModelOutput("phase1-cases");
  const int records = ReadCount(dir + "/hists.txt");
  // Without this check a missing or empty list would let the test pass with nothing compared.
  ASSERT_GT(records, 10);
  for (int i = 0; i < records; ++i) {
    const std::string label = "hist" + std::to_string(i);
    const ModelValues in = ReadModelFile(dir + "/" + label + ".txt");
    Hand h;
    for (const auto& [key, values] : in) {
      if (key.rfind("in:", 0) != 0) continue;
      const std::string name = key.substr(3);
      // A name is looked up among the histograms first and then among the single counts. Both maps
      // hold pointers to members, so the value goes straight into this record.
      if (auto hf = HistogramFields().find(name); hf != HistogramFields().end()) {
        for (size_t k = 0; k < values.size(); ++k) (h.m().*(hf->second))[k] = static_cast<int32_t>(values[k]);
      } else if (auto cf = CountFields().find(name); cf != CountFields().end()) {
        h.m().*(cf->second) = static_cast<int32_t>(values.at(0));
      } else {
        // An input the maps do not know would otherwise leave its field at zero and show up only
        // as a puzzling mismatch later.
        ADD_FAILURE() << "unknown input " << name;
      }
    }
    RunStatistics(&h.m());
    // The same file holds inputs and expected values, so the map read above serves for both.
    ExpectFieldsMatchModel(h.m(), in, label);
  }
  const int cases = ReadCount(dir + "/cases.txt");
  for (int i = 0; i < cases; ++i) {
    ModelCase c(dir + "/case" + std::to_string(i));
    // An empty region has no pixels to measure, so it is passed over before a record is made for
    // it.
    if (c.width * c.height == 0) continue;
    Record rec(c.width, c.height);
    // Here the histograms come from the pixel pass over a generated page, so a mismatch may lie in
    // the pass as well as in the statistics.
    ASSERT_EQ(c.Run(rec), 0);
    RunStatistics(&rec.m);
    ExpectFieldsMatchModel(rec.m, c.want, "case" + std::to_string(i));
  }
}

}  // namespace
