// The bitonal context decision and the histogram peak routines: the frozen baseline records
// against a fresh measurement, the parameter block, the peak routines, the history helpers, the
// gray-peak stage (contexts 1 to 3) and the scored candidates 4 to 12, as tables of a baseline
// record plus a small change, with the walk through the score beside each row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "baseline_records.h"
#include "decision_rows.h"
#include "vision/analysis/BitonalContext.h"
#include "vision/analysis/ContextDecision.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/PeakRoutines.h"
#include "vision/analysis/PixelIntentDriver.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

// Measuring the labelled pages again gives the frozen baselines: a changed measurement shows
// here first. Run with TN_UPDATE_BASELINES=1 to write the fresh records over the frozen ones
// (and then check the walks of the rows that use them).
TEST(ContextBaselines, FrozenRecordsMatchAFreshMeasurement) {
  const bool update = std::getenv("TN_UPDATE_BASELINES") != nullptr;
  for (const std::string& page : BaselinePages()) {
    ModelCase c(Pages() + "/" + page);
    Record rec(c.width, c.height);
    ASSERT_EQ(MeasureFull(c.image, 0, 0, c.width, c.height, rec), 0) << page;
    const std::string fresh = RecordText(rec.m);
    if (update) tntest::WriteFile(BaselinePath(page), fresh);
    const std::vector<uint8_t> frozen = tntest::ReadFile(BaselinePath(page));
    EXPECT_TRUE(std::string(frozen.begin(), frozen.end()) == fresh)
        << page << ": the measurement differs from " << BaselinePath(page);
  }
}

}  // namespace

namespace {

TEST(ContextInputs, BuiltFromTheRecordTheSharesAndTheDriverFlags) {
  Decision d("colour");
  d.m().optionFlags = kFullMode | (uint64_t{1} << 2) | (uint64_t{1} << 10) | (uint64_t{1} << 12) |
                      (uint64_t{1} << 34) | (uint64_t{1} << 26);
  d.m().saturationHist[0] = 1440;  // hsvCount 61440 - 1440 = 60000
  d.flags = AxisFlags{true, false, true, false, true};
  d.history = true;
  d.width = 200, d.height = 100;
  const ContextInputs in = d.Inputs();
  const IntentShares s = ComputeIntentShares(d.m());
  EXPECT_EQ(in.metrics, &d.m());
  EXPECT_TRUE(in.historyEnabled);
  EXPECT_TRUE(in.fewDark);  // no dark pixel at all
  EXPECT_TRUE(in.veryFewDark);
  EXPECT_FLOAT_EQ(in.strongHueShare, 7680.0f / 60000.0f);
  EXPECT_EQ(in.strongColorPct, s.strongColorPct);
  EXPECT_EQ(in.lightNonWhitePct, s.lightNonWhitePct);
  EXPECT_EQ(in.darkNeutralPerColor, 0.0);  // no dark neutral pixel over 60920 strong ones
  EXPECT_TRUE(in.landscape);
  EXPECT_TRUE(in.darkUniformityFlag && !in.midGrayUniformityFlag && in.colorUniformityFlag);
  EXPECT_TRUE(!in.otherUniformityFlag && in.scoreMarked);
  EXPECT_TRUE(in.optionMask404 && in.optionBit12 && in.optionBit34 && in.optionBit26);
  EXPECT_FALSE(in.optionBit6 || in.optionBit7 || in.optionBit32);
  EXPECT_EQ(in.proposedContext, -1);
  // What the bitonal decision hands to the filled-colour check.
  const ContextInputs filled = ForFilledColorCheck(in);
  EXPECT_FALSE(filled.historyEnabled || filled.optionBit12 || filled.optionBit6);
  EXPECT_EQ(filled.strongHueShare, 0.0f);
  EXPECT_EQ(filled.proposedContext, -1);
  EXPECT_TRUE(filled.optionMask404 && filled.scoreMarked);
  // Without HSV-eligible pixels the hue share is 0.
  Decision t("text");
  EXPECT_EQ(t.Inputs().strongHueShare, 0.0f);
  EXPECT_FALSE(t.Inputs().fewDark);
  EXPECT_EQ(t.Inputs().darkNeutralPerColor, 9999999.0);
}

TEST(PeakRoutines, FindDominantHue) {
  std::vector<int32_t> h(360, 0);
  h[0] = 500;
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 500), -1.0f);  // bin 0 is all achromatic
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 499), 0.0f);
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 0.0f);      // no reduction
  h.assign(360, 0);
  h[359] = 7;
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 359.0f);
  // A peak over 355..5: the first centre with the largest window is 350 (window 335..5), whose
  // running sum reaches half (27 of 55) at bin 0.
  h.assign(360, 0);
  for (int k = -5; k <= 5; ++k) h[(k + 360) % 360] = 5;
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 0.0f);
  // n = 2 with one narrow peak: cleared around its median, nothing is left.
  h.assign(360, 0);
  h[100] = 40;
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 100.0f);
  EXPECT_EQ(FindDominantHue(h.data(), 2, 15, 0), -1.0f);
  // Two peaks: the second rank is the weaker one; bins within 15 of the first median are gone.
  h[200] = 30;
  h[110] = 35;  // inside the first peak's window: cleared with it
  // The first centre holding 75 is 95 (window 80..110); half 37 is reached at 100.
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 100.0f);
  EXPECT_EQ(FindDominantHue(h.data(), 2, 15, 0), 200.0f);
  // Window 90: the first centre holding all 105 is 110 (20..200); half 52 is reached at 110.
  EXPECT_EQ(FindDominantHue(h.data(), 1, 90, 0), 110.0f);
  EXPECT_EQ(FindDominantHue(h.data(), 0, 15, 0), -1.0f);
  EXPECT_EQ(FindDominantHue(h.data(), -3, 15, 0), -1.0f);
  // Half of a window sum of 1 is 1, not 0.
  h.assign(360, 0);
  h[50] = 1;
  EXPECT_EQ(FindDominantHue(h.data(), 1, 15, 0), 50.0f);
}

TEST(PeakRoutines, HasTwoGrayPeaks) {
  struct Case {
    std::vector<std::pair<int, int>> bins;
    int pixels;
    float minShare;
    bool result, overlap;
    int distance;
  } cases[] = {
      {{{50, 500}, {150, 500}}, 1000, 0.92f, true, false, 100},   // two equal peaks, halves each
      {{{50, 500}, {150, 400}}, 1000, 0.92f, false, false, 100},  // shares 0.5 + 0.4 = 0.9
      {{{50, 500}, {150, 400}}, 1000, 0.85f, true, false, 100},
      {{{50, 900}, {150, 100}}, 1000, 0.85f, false, false, 100},  // second share 0.1
      // Two narrow peaks 20 apart share the first 36-level window (median 50); clearing it
      // leaves nothing, the second median is the empty window's start 0 with no share.
      {{{50, 500}, {70, 500}}, 1000, 0.85f, false, false, 50},
      // Two well-filled peaks 28 apart: 10 at each of 64..99, 200 at 100, 10 at 135. The
      // densest window is 65..100 (median 92); clearing it leaves 64 as the second median;
      // shares 480 and 210 of 570 overlap: false for the distance alone.
      {{{64, 10}, {65, 10}, {66, 10}, {67, 10}, {68, 10}, {69, 10}, {70, 10}, {71, 10}, {72, 10},
        {73, 10}, {74, 10}, {75, 10}, {76, 10}, {77, 10}, {78, 10}, {79, 10}, {80, 10}, {81, 10},
        {82, 10}, {83, 10}, {84, 10}, {85, 10}, {86, 10}, {87, 10}, {88, 10}, {89, 10}, {90, 10},
        {91, 10}, {92, 10}, {93, 10}, {94, 10}, {95, 10}, {96, 10}, {97, 10}, {98, 10}, {99, 10},
        {100, 200}, {135, 10}},
       570, 0.85f, false, true, 28},
      {{}, 1000, 0.85f, false, false, 0},  // empty: both medians at 0
  };
  for (const Case& c : cases) {
    Record rec(4, 4);
    rec.ZeroBuffers();
    rec.m.pixelCount = c.pixels;
    for (const auto& [level, n] : c.bins) rec.m.grayHist[level] = n;
    bool overlap = !c.overlap;
    int32_t distance = -1;
    EXPECT_EQ(HasTwoGrayPeaks(&rec.m, &overlap, &distance, c.minShare), c.result) << c.distance;
    EXPECT_EQ(overlap, c.overlap);
    EXPECT_EQ(distance, c.distance);
  }
}

TEST(PeakRoutines, HueDistanceWindowMassAndLevelPeakShare) {
  EXPECT_EQ(HueDistance(10.0f, 350.0f), 20.0f);
  EXPECT_EQ(HueDistance(0.0f, 180.0f), 180.0f);
  EXPECT_EQ(HueDistance(90.5f, 270.0f), 179.5f);
  std::vector<int32_t> h(360, 1);
  h[0] = 100;
  EXPECT_EQ(HueWindowMass(h.data(), -1.0f, 15, 0), 0);
  EXPECT_EQ(HueWindowMass(h.data(), std::nanf(""), 15, 0), 0);
  EXPECT_EQ(HueWindowMass(h.data(), 100.0f, 15, 0), 31);
  EXPECT_EQ(HueWindowMass(h.data(), 5.49f, 5, 0), 110);    // rounds to 5: bins 0..10
  EXPECT_EQ(HueWindowMass(h.data(), 5.5f, 5, 0), 11);      // halves away from zero: 1..11
  EXPECT_EQ(HueWindowMass(h.data(), 355.0f, 5, 60), 50);   // bin 0 counts 100 - 60
  EXPECT_EQ(HueWindowMass(h.data(), 355.0f, 5, 200), 10);  // but never below 0
  EXPECT_EQ(HueWindowMass(h.data(), 355.0f, 5, -7), 110);  // no reduction
  EXPECT_EQ(HueWindowMass(h.data(), 359.6f, 90, 0), 280);  // rounds to 360: bins 270..359, 0..90
  EXPECT_EQ(HueWindowMass15(h.data(), 99, 10.0f), HueWindowMass(h.data(), 10.0f, 15, 99));

  std::vector<int32_t> levels(256, 0);
  levels[100] = 60, levels[108] = 20, levels[125] = 20;
  // Densest 11-level window: starts 98..100 hold 80 (first: 98); half 40 is reached at 100;
  // median 100 +- 10 holds 80 of 100.
  EXPECT_FLOAT_EQ(LevelPeakShare(levels.data(), 100), 0.8f);
  EXPECT_FLOAT_EQ(LevelPeakShare(levels.data(), 160), 0.5f);
  levels.assign(256, 0);
  EXPECT_EQ(LevelPeakShare(levels.data(), 100), 0.0f);
}

TEST(DecisionHistory, PredominantAndLearnedScores) {
  Record rec(4, 4);
  rec.ZeroBuffers();
  M& m = rec.m;
  m.decisionCount = 7;
  rec.tally[4] = 5, rec.tally[9] = 1;
  EXPECT_TRUE(IsPredominantContext(4, &m));  // 5 >= 6 - 1
  rec.tally[9] = 2;
  EXPECT_FALSE(IsPredominantContext(4, &m));  // 5 < 7 - 1
  rec.tally[9] = 1;
  m.decisionCount = 1;
  EXPECT_FALSE(IsPredominantContext(4, &m));
  m.decisionCount = 7;
  EXPECT_FALSE(IsPredominantContext(5, &m));   // no decision for 5
  EXPECT_FALSE(IsPredominantContext(25, &m));  // no such context

  m.intentScore = 0.0f;
  rec.contextTables[0][4] = 20;
  EXPECT_EQ(LearnedContextScore(4, &m), 0.0f);  // statistics disabled
  m.intentScore = 6.0f;                          // first bucket
  rec.contextTables[0][4] = 10;
  EXPECT_EQ(LearnedContextScore(4, &m), 0.0f);  // fewer than 11 decisions
  rec.contextTables[0][7] = 1;
  EXPECT_FLOAT_EQ(LearnedContextScore(4, &m), 20.0f * 10 / 11);
  EXPECT_EQ(LearnedContextScore(5, &m), 0.0f);  // none for 5
  const std::pair<float, int> buckets[] = {{40.0f, 1}, {80.0f, 2}, {80.5f, 3}, {std::nanf(""), 3}};
  for (const auto& [score, bucket] : buckets) {
    m.intentScore = score;
    for (auto& t : rec.contextTables) std::fill(t.begin(), t.end(), 0);
    rec.contextTables[bucket][12] = 11;
    EXPECT_EQ(LearnedContextScore(12, &m), 20.0f) << score;
  }
}

// The gray-peak stage. Text page: neutral levels 0 (12972 dark pixels) and 255 (52564 white),
// all 65536 unmasked; P (mid-gray uniformity 20) and Q (dark chroma uniformity 20, dark blocks
// 19) hold, no colour, other uniformity 20: a gray document, not plain (sparsity score 100).
TEST(BitonalContext, GrayPeakStage) {
  auto neutral = [](Decision& d, std::initializer_list<std::pair<int, int>> bins) {
    std::fill(d.m().neutralGrayHist, d.m().neutralGrayHist + 256, 0);
    for (const auto& [level, n] : bins) d.m().neutralGrayHist[level] = n;
  };
  const std::vector<Row> rows = {
      {"bit 7 clear, no history, no forcing option: no stage runs, no candidate is examined", "text",
       [](Decision& d) { d.m().grayPeakLevel = 77; }, 0,
       [](const M& m) {
         EXPECT_EQ(m.grayPeakLevel, 77);
         EXPECT_EQ(m.threshold, 160);
         EXPECT_EQ(m.resultFlags, 0u);
       }},
      {"bit 7: peak 1 at 255 holds 80 % (> 55 %): grayPeakLevel 255; a gray document with a "
       "sparse histogram is context 2; white 80 % > 10: no radius 50..159 around the dark mean "
       "level 0 reaches level 255, so threshold 160",
       "text", [](Decision& d) { d.Option(7), d.m().grayPeakLevel = 77, d.m().threshold = 99; }, 2,
       [](const M& m) {
         EXPECT_EQ(m.grayPeakLevel, 255);
         EXPECT_EQ(m.threshold, 160);
         EXPECT_EQ(m.resultFlags, 0u);
       }},
      {"context 2 with the dark mean level at 128: radius 128 holds levels 0 and 255", "text",
       [](Decision& d) { d.Option(7), d.m().darkUnmaskedMeanLevel = 128; }, 2,
       [](const M& m) { EXPECT_EQ(m.threshold, 128); }},
      {"context 2 with a masked light background 100 levels off: threshold min(1.2 x 200, 240, "
       "0.8 x 100) = 80 and bit 11",
       "text",
       [](Decision& d) {
         d.Option(7), d.m().maskedLightBackground = 1;
         d.m().grayUnmaskedMean = 200.0f, d.m().grayMaskedMean = 100.0f;
       },
       2,
       [](const M& m) {
         EXPECT_EQ(m.threshold, 80);
         EXPECT_EQ(m.resultFlags, kBit11);
       }},
      {"context 1: plain (sparsity 0, one colour pixel, no dark, light > white): bit 11 and "
       "threshold trunc(min(1.2 x 150, 240)) = 180",
       "text",
       [](Decision& d) {
         d.Option(7);
         M& m = d.m();
         m.histogramSparsityScore = 0.0f, m.darkCount = 0, m.colorPixelCount = 1;
         m.lightCount = m.whiteCount + 1, m.grayUnmaskedMean = 150.0f;
       },
       1,
       [](const M& m) {
         EXPECT_EQ(m.threshold, 180);
         EXPECT_EQ(m.resultFlags, kBit11);
       }},
      {"one peak over 55 % (60 % at 100): grayPeakLevel 100", "text",
       [&](Decision& d) { d.Option(7), neutral(d, {{100, 39322}, {200, 26214}}); }, 2,
       [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 100); }},
      {"two peaks over 40 % (48 % at 180 first, 42 % at 60): the darker median 60", "text",
       [&](Decision& d) { d.Option(7), neutral(d, {{60, 27525}, {180, 31457}, {250, 6554}}); }, 2,
       [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 60); }},
      {"peaks of 45 % and 38 %: neither rule, grayPeakLevel stays", "text",
       [&](Decision& d) { d.Option(7), neutral(d, {{60, 24904}, {180, 29491}}); }, 2,
       [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 255); }},
      {"not a gray document (other uniformity 10): peaks 50 % at 100 and 30 % at 150, 50 apart, "
       "short side 256 >= 20: uniform tone 100, result 0",
       "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 32768}, {150, 19661}});
         d.m().otherUniformity[0] = d.m().otherUniformity[1] = 10.0f;
       },
       0, [](const M& m) { EXPECT_EQ(m.pixelIntent, 100); }},
      {"the same on a 19-pixel short side: context 3 with threshold 50 - 10 = 40", "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 32768}, {150, 19661}});
         d.m().otherUniformity[0] = d.m().otherUniformity[1] = 10.0f;
         d.height = 19;
       },
       3,
       [](const M& m) {
         EXPECT_EQ(m.pixelIntent, -1);
         EXPECT_EQ(m.threshold, 40);
       }},
      {"peaks 12 apart with shares 0.5 + 0.3: threshold 5", "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 32768}, {112, 19661}});
         d.m().otherUniformity[0] = d.m().otherUniformity[1] = 10.0f;
       },
       3, [](const M& m) { EXPECT_EQ(m.threshold, 5); }},
      {"peaks 12 apart holding 0.5 + 0.48 (> 0.95, < 20 apart): threshold kept; 11 strong "
       "pixels with colour uniformity 9: bit 10 and saturation 50",
       "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 32768}, {112, 31457}});
         d.m().otherUniformity[0] = d.m().otherUniformity[1] = 10.0f;
         d.m().strongColorCount = 11, d.m().colorUniformity[0] = 9.0f;
       },
       3,
       [](const M& m) {
         EXPECT_EQ(m.threshold, 160);
         EXPECT_EQ(m.resultFlags, kBit10);
         EXPECT_EQ(m.saturationThreshold, 50);
       }},
      {"one weak peak (40 %) in a region without gray uniformity (P false): uniform tone", "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 26214}, {200, 13107}});
         d.m().midGrayUniformity[0] = d.m().midGrayUniformity[1] = 5.0f;
       },
       0, [](const M& m) { EXPECT_EQ(m.pixelIntent, 100); }},
      {"the same with 20 % strong colour over 19.8 % dark: on to the candidates (none "
       "examined), 0 with the intent undecided",
       "text",
       [&](Decision& d) {
         d.Option(7), neutral(d, {{100, 26214}, {200, 13107}});
         d.m().midGrayUniformity[0] = d.m().midGrayUniformity[1] = 5.0f;
         d.m().strongColorCount = 13107;
       },
       0, [](const M& m) { EXPECT_EQ(m.pixelIntent, -1); }},
  };
  RunBitonalRows(rows);
}

// Early exits and the neutral-peak test (option bit 32, which also forces the candidates).
TEST(BitonalContext, EarlyExitsAndNeutralPeakTest) {
  auto split = [](Decision& d, int32_t unmasked, int32_t pixels) {
    d.Option(32), d.Option(7);
    M& m = d.m();
    std::fill(m.neutralGrayHist, m.neutralGrayHist + 256, 0);
    m.neutralGrayHist[0] = 30000, m.neutralGrayHist[255] = 20000;
    m.unmaskedCount = unmasked, m.pixelCount = pixels;
  };
  const std::vector<Row> rows = {
      {"unmasked share 58982/65536 < 0.9: the densest 31 levels start at 0 (30000 > 20000), "
       "median 0; 30000 within 25 levels of it is 0.51 of the unmasked, below 0.75: exit 0",
       "text", [&](Decision& d) { split(d, 58982, 65536); }, 0,
       [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 255); }},
      {"unmasked share 58983/65536 > 0.9: no test; the gray stage decides context 2", "text",
       [&](Decision& d) { split(d, 58983, 65536); }, 2, nullptr},
      {"9/10 as a float quotient is 0.89999998, below 0.9 in double: the test runs", "text",
       [&](Decision& d) { split(d, 58986, 65540); }, 0, nullptr},
      {"the float quotient 0.90000004 (58987/65540) is not below 0.9: no test", "text",
       [&](Decision& d) { split(d, 58987, 65540); }, 2, nullptr},
      {"the same split without bit 32: no test, context 2", "text",
       [&](Decision& d) {
         split(d, 58982, 65536);
         d.m().optionFlags &= ~(uint64_t{1} << 32);
       },
       2, nullptr},
      {"early exit B: colour uniformity 9.9 across, strong colour 0.6 % of the non-light part, "
       "host count C 2",
       "text",
       [](Decision& d) {
         d.Option(7), d.m().colorUniformity[0] = 9.9f, d.m().strongColorCount = 78;
         d.m().hostHintC = 2;
       },
       0, [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 255); }},
      {"host count C 1: no exit B, context 2", "text",
       [](Decision& d) {
         d.Option(7), d.m().colorUniformity[0] = 9.9f, d.m().strongColorCount = 78;
         d.m().hostHintC = 1;
       },
       2, nullptr},
      {"early exit A: bits 27, 6, 23 with a large marked region holding every kind of pixel",
       "colour",
       [](Decision& d) {
         d.Option(27), d.Option(6), d.Option(23), d.Option(7);
         d.flags.scoreMarked = true;
         d.m().flatGrayCount = d.m().flatGrayUnmaskedCount = 100;
         d.m().grayPeakLevel = 77;
       },
       0, [](const M& m) { EXPECT_EQ(m.grayPeakLevel, 77); }},
  };
  RunBitonalRows(rows);
}

// Context 4 on the text page, examined because it was seen (the luminosities inside and
// outside disagree: unmasked mean 204.5, masked mean 0, outer uniformity 100, so `lumaAgree` is
// false and only a large region would be refused). Walk of the baseline: dark-neutral per
// colour 9999999 > 30: +5; dark 19.8 % >= 5: +5; <= 70: +5; flat gray 0 <= 0.5: +5; dark gray
// mean 0 <= 35: +5; dark chroma mean 0 < 25: +5; dark chroma and level uniformity 20 >= 10: +10;
// dark flag: +5; light non-white 0 < 5: +5; white background: +5. Score 55 >= 54.5.
TEST(BitonalContext, Context4) {
  auto seen = [](Decision& d) { d.Recent({4}); };
  auto weaker = [](Decision& d) {  // -15: dark chroma uniformity 5, dark chroma 40, dark gray 50
    d.Recent({4});
    M& m = d.m();
    m.darkChromaUniformity[1] = 5.0f, m.darkChromaMean = 40.0f, m.darkGrayMean = 50.0f;
    d.history = true;
    d.LearnedTable({{4, 11}});  // learned score 20
  };
  const std::vector<Row> rows = {
      {"seen: 55", "text", seen, 4, [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"seen in a large region (bit 23, side 256 > 10 x scale 1) whose luminosities disagree: "
       "examined (only a seen large region that agrees is refused): 55",
       "text", [&](Decision& d) { seen(d), d.Option(23); }, 4, nullptr},
      {"seen in a large region whose luminosities agree (masked mean = unmasked mean): refused",
       "text", [&](Decision& d) { seen(d), d.Option(23), d.m().grayMaskedMean = d.m().grayUnmaskedMean; },
       0, nullptr},
      {"last (not seen) in a large region: refused", "text",
       [](Decision& d) { d.Recent({0, 0, 0, 0, 4}), d.Option(23); }, 0, nullptr},
      {"forced (bit 22) in a large region: examined, 55 (bit 23 costs nothing with every "
       "uniformity at 18 or more)",
       "text", [](Decision& d) { d.Option(22), d.Option(23); }, 4, nullptr},
      {"strong colour 0.6 % of the non-light part (78 of 12972) with colour uniformity 14 "
       "along: 55 wins, host count A 2: mixed, intent -1, bit 13, result 0",
       "text",
       [&](Decision& d) {
         seen(d), d.m().strongColorCount = 78, d.m().colorUniformity[1] = 14.0f;
         d.m().hostHintA = 2, d.m().pixelIntent = 7;
       },
       0,
       [](const M& m) {
         EXPECT_EQ(m.pixelIntent, -1);
         EXPECT_EQ(m.resultFlags, kBit13);
         EXPECT_EQ(m.saturationThreshold, kUntouched);
       }},
      {"the same with host count A 1: context 4 with saturation 50 and bit 10", "text",
       [&](Decision& d) {
         seen(d), d.m().strongColorCount = 78, d.m().colorUniformity[1] = 14.0f;
         d.m().hostHintA = 1;
       },
       4,
       [](const M& m) {
         EXPECT_EQ(m.saturationThreshold, 50);
         EXPECT_EQ(m.resultFlags, kBit10);
       }},
      {"colour uniformity 15 along: no veto", "text",
       [&](Decision& d) {
         seen(d), d.m().strongColorCount = 78, d.m().colorUniformity[1] = 15.0f;
         d.m().hostHintA = 2;
       },
       4, [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"40 before history, learned 20 capped at 9 + 3 + 3 = 15: 55", "text", weaker, 4, nullptr},
      {"bit 15 lowers the cap to 12: 52", "text", [&](Decision& d) { weaker(d), d.Option(15); }, 0,
       nullptr},
      {"bit 20 lowers the cap to 12 (its dark limit 50 and flat limit 0 still pass): 52", "text",
       [&](Decision& d) { weaker(d), d.Option(20); }, 0, nullptr},
      {"without the colour flag the cap is 12: 52", "text",
       [&](Decision& d) { weaker(d), d.flags.colorUniformityFlag = false; }, 0, nullptr},
      {"history off: the learned score is not added, 40", "text",
       [&](Decision& d) { weaker(d), d.history = false; }, 0, nullptr},
      {"dark gray mean 36 > 35 (limit 35 with a dark-neutral ratio above 10): 50", "text",
       [&](Decision& d) { seen(d), d.m().darkGrayMean = 36.0f; }, 0, nullptr},
  };
  RunBitonalRows(rows);
}

// Contexts 5 to 8 on the text page, each examined through its own recent entry.
TEST(BitonalContext, Contexts5To8) {
  const std::vector<Row> rows = {
      // Context 5: ratio 9999999 >= 20: 5; dark 19.8 >= 4: 10; dark <= 70, flat 0 <= 15 (mid-gray
      // 20/20), dark gray 0 <= 65, dark chroma 0 < 27, dark chroma uniformity 20 >= 18, level
      // uniformity 20 >= 18, dark flag: 45; colour flag: 50; white background: 55 < 59.5.
      {"context 5 at 55 without history: not decided", "text", [](Decision& d) { d.Recent({5}); },
       0, nullptr},
      {"context 5 at 40 (dark gray 70, dark chroma 30, no white background) plus the whole "
       "learned score 20 (no cap): 60",
       "text",
       [](Decision& d) {
         d.Recent({5}), d.history = true, d.LearnedTable({{5, 11}});
         d.m().darkGrayMean = 70.0f, d.m().darkChromaMean = 30.0f, d.m().whiteBackground = 0;
       },
       5, nullptr},
      {"the same with a learned score of 19 (19 of 20): 59", "text",
       [](Decision& d) {
         d.Recent({5}), d.history = true, d.LearnedTable({{5, 19}, {7, 1}});
         d.m().darkGrayMean = 70.0f, d.m().darkChromaMean = 30.0f, d.m().whiteBackground = 0;
       },
       0, nullptr},
      // Context 6: ratio > 75: 5; dark >= 5: 10; flat and dark within limits: 15; dark gray: 20;
      // dark chroma < 25: 25; always: 30; level uniformity: 35; dark flag: 40; colour flag: 45;
      // white background: 50.
      {"context 6 at 50: not decided", "text", [](Decision& d) { d.Recent({6}); }, 0, nullptr},
      {"context 6 with strong colour 3.9 % of the non-light part (1 < 3.9 < 10): 55", "text",
       [](Decision& d) { d.Recent({6}), d.m().strongColorCount = 500; }, 6, nullptr},
      // Context 7: bright tail: 5; ratio > 75, dark >= 5, dark <= 60, dark > 6 x flat, no strong
      // colour, dark gray 0, dark chroma 0, dark chroma uniformity 20, level uniformity 20: 50;
      // dark uniformity 19 >= 18: 60; one unmasked flat-gray pixel (> 0): 65.
      {"context 7 at 60: not decided", "text", [](Decision& d) { d.Recent({7}); }, 0, nullptr},
      {"context 7 with one flat-gray pixel: 65", "text",
       [](Decision& d) { d.Recent({7}), d.m().flatGrayUnmaskedCount = 1; }, 7, nullptr},
      {"context 7's dark chroma uniformity 19.9 is not 20: 60", "text",
       [](Decision& d) {
         d.Recent({7}), d.m().flatGrayUnmaskedCount = 1, d.m().darkChromaUniformity[1] = 19.9f;
       },
       0, nullptr},
      // Context 8: ratio 9999999 >= 1: 5; 2 <= dark <= 70: 10; flat 0 <= 0.5, dark gray 0 <= 35,
      // chroma + level uniformity 40 >= 30, dark chromatic share 0 <= 0.85, colour flag, dark
      // flag, not colourful: 45 (no strong colour; the neutral ink's chroma 0 is not in 6..26).
      {"context 8 at 45 plus learned 20 capped at 10: 55", "text",
       [](Decision& d) { d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}}); }, 8,
       nullptr},
      {"context 8 at 40 (dark gray 40) plus learned capped at 10: 50", "text",
       [](Decision& d) {
         d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}});
         d.m().darkGrayMean = 40.0f;
       },
       0, nullptr},
      {"dark neutral chroma 10 (inside 6..26) makes the ink-pair term pass: 50 + learned 10",
       "text",
       [](Decision& d) {
         d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}});
         d.m().darkNeutralChromaMean = 10.0f;
       },
       8, nullptr},
      {"the same with the dark share 0 in the parameters: 2 <= dark fails (-5) but neutral 19.8 "
       "/ 0 is infinite, above 0.5: 55",
       "text",
       [](Decision& d) {
         d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}});
         d.m().darkNeutralChromaMean = 10.0f;
         d.tweak = [](ContextInputs& in) { in.darkPct = 0; };
       },
       8, nullptr},
      {"the same with the neutral share 0 as well: 0 / 0 is not a number, the term fails: 50",
       "text",
       [](Decision& d) {
         d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}});
         d.m().darkNeutralChromaMean = 10.0f;
         d.tweak = [](ContextInputs& in) { in.darkPct = 0, in.darkNeutralPct = 0; };
       },
       0, nullptr},
      {"context 8 at 65 (45, strong colour > 0: +5, dark chroma 31 within 15..50: +5, learned "
       "10) refused: strong colour above white (40 % > 30 %, > dark 19.8 %), its chroma 120 > "
       "100 and dark chroma 31 > 30",
       "text",
       [](Decision& d) {
         d.Recent({8}), d.history = true, d.LearnedTable({{8, 11}});
         M& m = d.m();
         m.strongColorCount = 26214, m.whiteCount = 19660, m.lightCount = 19660;
         m.strongColorChromaMean = 120.0f, m.darkChromaMean = 31.0f;
       },
       0, nullptr},
  };
  RunBitonalRows(rows);
}

// Context 10. The winner: the text page made colourful (colourful region, hue background found:
// the outer match) with 100 strong-colour pixels. Walk: colourful: 5; outer match: 10; ink pair
// (neutral 100 % of the dark, chroma 0) with dark >= 2: 15; dark >= 2: 20; dark <= 70: 25; strong
// colour > 0: 30; flat 0 <= 0.5: 35; dark gray 0 <= 65: 40; ink pair: 45; chroma + level
// uniformity 40 >= 30: 50; dark flag: 55; colour flag: 60 >= 59.5.
TEST(BitonalContext, Context10) {
  auto winner = [](Decision& d) {
    d.Recent({10});
    M& m = d.m();
    m.colorfulRegion = 1, m.hueBackgroundFound = 1;
    m.strongColorCount = m.strongColorUnmaskedCount = 100;
    std::fill(m.strongColorChromaHist, m.strongColorChromaHist + 256, 0);
    m.strongColorChromaHist[60] = 100;
  };
  // Without the outer match, with 2000 strong pixels (colour ratio 0.03, 15.4 % of the
  // non-light part) and two hues at 100 and 100 + gap (1000 pixels each): the tally bonus of
  // step 13 (tally 1 for 10, masked mean 250 within 20 of the outer 255) makes up for the outer
  // match; 60 when the hue terms of step 28 cost nothing.
  auto hues = [](Decision& d, int gap) {
    d.Recent({10});
    M& m = d.m();
    m.colorfulRegion = 1;
    m.strongColorCount = m.strongColorUnmaskedCount = 2000;
    m.grayMaskedMean = 250.0f;
    d.rec.tally[10] = 1;
    m.hsvCount = 2000;
    std::fill(m.hueHist, m.hueHist + 360, 0);
    m.hueHist[100] = 1000, m.hueHist[100 + gap] = 1000;
    m.huePeak = 100.0f, m.secondHuePeak = static_cast<float>(100 + gap);
  };
  const std::vector<Row> rows = {
      {"60: context 10; dark chroma tops at 0 below the lowest strong level 60: saturation 60; "
       "bits 4 and 10; the undetermined background becomes the masked dominant colour",
       "text", winner, 10,
       [](const M& m) {
         EXPECT_EQ(m.saturationThreshold, 60);
         EXPECT_EQ(m.resultFlags, kBit4 | kBit10);
         EXPECT_EQ(m.backgroundColor, GuessDominantColor(&m, 1));
       }},
      {"a set background colour is kept", "text",
       [&](Decision& d) { winner(d), d.m().backgroundColor = 0xFF123456u; }, 10,
       [](const M& m) { EXPECT_EQ(m.backgroundColor, 0xFF123456u); }},
      {"dark chroma up to 90 above the lowest strong level: the target 0.1 x 100 = 10 is reached "
       "at 80 (5 at 60, 95 at 80)",
       "text",
       [&](Decision& d) {
         winner(d);
         d.m().darkChromaHist[90] = 5;
         d.m().strongColorChromaHist[60] = 5, d.m().strongColorChromaHist[80] = 95;
       },
       10, [](const M& m) { EXPECT_EQ(m.saturationThreshold, 80); }},
      {"the same with 95 at 200: never reached by level 120, saturation 121", "text",
       [&](Decision& d) {
         winner(d);
         d.m().darkChromaHist[90] = 5;
         d.m().strongColorChromaHist[60] = 5, d.m().strongColorChromaHist[200] = 95;
       },
       10, [](const M& m) { EXPECT_EQ(m.saturationThreshold, 121); }},
      {"dark pixels twice as many as the neutral ones: target 0.2 x 100 = 20, reached at 80",
       "text",
       [&](Decision& d) {
         winner(d);
         d.m().darkNeutralCount = 6000;
         d.m().darkChromaHist[90] = 5;
         d.m().strongColorChromaHist[60] = 15, d.m().strongColorChromaHist[80] = 85;
       },
       10, [](const M& m) { EXPECT_EQ(m.saturationThreshold, 80); }},
      {"no colourful region: the score starts at -80.2 (white share)", "text",
       [&](Decision& d) { winner(d), d.m().colorfulRegion = 0; }, 0,
       [](const M& m) { EXPECT_EQ(m.saturationThreshold, kUntouched); }},
      {"not seen, not forced: not examined", "text",
       [&](Decision& d) { winner(d), d.Recent({0}); }, 0, nullptr},
      {"not seen but the statistics flag A with history: examined; without a prior decision no "
       "penalty applies here (no flat gray, dark unmasked 19.8 % above strong 0.15 %): 60",
       "text",
       [&](Decision& d) {
         winner(d), d.Recent({0}), d.history = true, d.rec.stats.statisticsFlagA = 1;
       },
       10, nullptr},
      {"hues 30 apart are merged: fraction A 1, B 0, no hue penalty: 60", "text",
       [&](Decision& d) { hues(d, 30); }, 10, nullptr},
      {"host count C 2 keeps them apart: fraction A 0.5 < 0.7: -5, 55", "text",
       [&](Decision& d) { hues(d, 30), d.m().hostHintC = 2; }, 0, nullptr},
      {"hues 50 apart: not merged; 0.5 < 0.7: -5; 50 > 40 with fraction B 0.5 > 0.25: -5", "text",
       [&](Decision& d) { hues(d, 50); }, 0, nullptr},
      {"merged hues with bit 20 (hue tolerance 0.95, flat limit 0): fraction A 1: 60", "text",
       [&](Decision& d) { hues(d, 30), d.Option(20); }, 10, nullptr},
  };
  RunBitonalRows(rows);
}

// Contexts 11 and 12. Context 11's twenty conditions on a text page made tinted: white 35000
// (53.4 %), light 55000 (83.9 %), dark 6000 (9.2 %, 56.9 % of the non-light part), strong colour
// 3000 (28.5 %), dark neutral 3000, dark neutral chroma 10, dark chroma 40 (share 0.5), strong
// chroma 100, chroma 30: 5 (bright tail) + 19 x 5 = 100.
TEST(BitonalContext, Contexts11And12) {
  auto tinted = [](Decision& d) {
    d.Recent({11});
    M& m = d.m();
    m.whiteCount = 35000, m.lightCount = 55000, m.darkCount = 6000, m.strongColorCount = 3000;
    m.darkNeutralCount = 3000, m.darkNeutralChromaMean = 10.0f, m.darkChromaMean = 40.0f;
    m.darkChromaticShare = 0.5f, m.strongColorChromaMean = 100.0f, m.chromaMean = 30.0f;
  };
  const std::vector<Row> rows = {
      {"all twenty: 100", "text", tinted, 11, nullptr},
      {"dark neutral chroma 4 < 5: 95", "text",
       [&](Decision& d) { tinted(d), d.m().darkNeutralChromaMean = 4.0f; }, 0, nullptr},
      {"no bright tail or masked light background: 95", "text",
       [&](Decision& d) { tinted(d), d.m().brightTailBackground = 0; }, 0, nullptr},
      {"the other flag false: 95", "text",
       [&](Decision& d) { tinted(d), d.flags.otherUniformityFlag = false; }, 0, nullptr},
      {"dark share 0 in the parameters: neutral 4.6 / 0 is infinite, above 0.3: still 100",
       "text", [&](Decision& d) { tinted(d), d.tweak = [](ContextInputs& in) { in.darkPct = 0; }; },
       11, nullptr},
      {"dark and neutral shares 0: 0 / 0 is not a number, the comparison fails: 95", "text",
       [&](Decision& d) {
         tinted(d), d.tweak = [](ContextInputs& in) { in.darkPct = 0, in.darkNeutralPct = 0; };
       },
       0, nullptr},
      // Context 12 on the text page: ratio > 10, dark >= 10, <= 60, flat <= 5, dark gray <= 30,
      // dark chroma <= 30 and < 20, chroma and level uniformity >= 18, the three flags, white
      // background: 60 (dark gray 0 is below 15).
      {"context 12 with dark gray 20 and statistics level 300: 70", "text",
       [](Decision& d) {
         d.Recent({12}), d.m().darkGrayMean = 20.0f, d.rec.stats.statisticsLevel = 300.0f;
       },
       12, nullptr},
      {"context 12 with statistics level 299: 65", "text",
       [](Decision& d) {
         d.Recent({12}), d.m().darkGrayMean = 20.0f, d.rec.stats.statisticsLevel = 299.0f;
       },
       0, nullptr},
  };
  RunBitonalRows(rows);
}

// The candidates in order: with a forcing option every candidate is examined and the first
// whose score reaches its threshold wins.
TEST(BitonalContext, CandidateOrder) {
  const std::vector<Row> rows = {
      {"bit 22 forces all: context 4 (55) comes first", "text",
       [](Decision& d) { d.Option(22); }, 4, nullptr},
      {"bit 22 without a white background: 4 (50), 5 (50), 6 (45), 7 (60), 8 (45), 10 (-80), "
       "11 (65), 12 (55) and 13 (55) fail; 14: dark 19.8 >= 10: 5; dark neutral / dark 1 > "
       "0.98, neutral chroma 0 < 2, no strong colour, dark gray 0 <= 15, chroma and level "
       "uniformity 20 >= 19: 35 (bright tail: no bit 4)",
       "text", [](Decision& d) { d.Option(22), d.m().whiteBackground = 0; }, 14,
       [](const M& m) { EXPECT_EQ(m.resultFlags, 0u); }},
      {"recent 7 and 4 with context 7 passing (one flat-gray pixel): 4 is tried first and wins",
       "text", [](Decision& d) { d.Recent({7, 4}), d.m().flatGrayUnmaskedCount = 1; }, 4, nullptr},
      {"the same without a white background (context 4 at 50; 7 does not read it): 7", "text",
       [](Decision& d) {
         d.Recent({7, 4}), d.m().flatGrayUnmaskedCount = 1, d.m().whiteBackground = 0;
       },
       7, nullptr},
  };
  RunBitonalRows(rows);
}

}  // namespace

namespace {

// Hostile records (random counts, bins, history, floats that are infinite or not a number) and
// random parameter blocks: every call returns a bitonal context or 0 and touches no memory
// beyond the record (checked by the sanitizers).
TEST(BitonalContext, HostileRecordsSweep) {
  tntest::Rng rng(60);
  for (int round = 0; round < 400; ++round) {
    Decision d("text");
    ScrambleRecord(d.rec, rng);
    d.width = static_cast<int>(rng.below(300)), d.height = static_cast<int>(rng.below(300));
    d.history = rng.below(2) != 0;
    d.flags = AxisFlags{rng.below(2) != 0, rng.below(2) != 0, rng.below(2) != 0,
                        rng.below(2) != 0, rng.below(2) != 0};
    const int result = IsBitonalContext(d.Inputs());
    EXPECT_TRUE(result >= 0 && result <= 14 && result != 9) << round << ": " << result;
  }
}

}  // namespace
