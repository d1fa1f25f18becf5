// The pixel-intent rules and their helpers: the first accuracy estimate and its penalties, the
// fallback thresholds, and the rule chain on frozen baseline records (the steps it visits and
// the decisions it asks for counted through a probe), one row per option bit where it changes
// the outcome; the refinement stage without phase-2 buffers; a sweep of hostile records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "baseline_records.h"
#include "decision_rows.h"
#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DocumentAnalyzer.h"
#include "vision/analysis/IntentAccuracy.h"
#include "vision/analysis/IntentRules.h"

using namespace tnanalysis_test;
using namespace tn::analysis;

namespace {

uint64_t Opt(std::initializer_list<int> bits) {
  uint64_t o = 0;
  for (int b : bits) o |= uint64_t{1} << b;
  return o;
}

// A record of hand-set fields: every buffer 0, counts of a 100 x 100 region.
struct Hand {
  Record rec{4, 4};
  IntentShares shares{};
  RefinementMeasures r{};
  Hand() {
    rec.ZeroBuffers();
    for (auto& v : rec.phase2Levels) std::fill(v.begin(), v.end(), 0);
    for (auto& v : rec.bands) std::fill(v.begin(), v.end(), 0);
    rec.m.pixelCount = 10000;
    rec.m.hsvCount = 10000;
    rec.m.unmaskedHuePeak = rec.m.huePeak = rec.m.secondHuePeak = -1.0f;
  }
  M& m() { return rec.m; }
};

// ---- Intent accuracy ------------------------------------------------------------------------

TEST(IntentAccuracy, DominantHueBinAndWindowSum) {
  std::vector<int32_t> h(360, 0);
  EXPECT_EQ(DominantHueBin(h.data()), -1.0f);  // every window empty
  h[100] = 1;
  // One count: half of 1 is 0, plus 1 below 2: the bin itself, not the window's start (85).
  EXPECT_EQ(DominantHueBin(h.data()), 100.0f);
  h.assign(360, 0);
  h[355] = 10, h[5] = 10;  // one window over 0: centre 0 is the first to hold 20
  // From 345 upwards the running sum reaches 10 at 355.
  EXPECT_EQ(DominantHueBin(h.data()), 355.0f);
  h.assign(360, 0);
  h[40] = 6, h[200] = 6;  // two equal windows: the first centre (25, window 10..40) wins
  EXPECT_EQ(DominantHueBin(h.data()), 40.0f);

  h.assign(360, 0);
  h[0] = 50, h[15] = 1, h[16] = 100, h[345] = 2;
  EXPECT_EQ(HueWindowSum15(h.data(), 0.0f), 53);     // bin 0 whole, no reduction
  EXPECT_EQ(HueWindowSum15(h.data(), 0.5f), 151);    // rounds to 1: 346 .. 16
  EXPECT_EQ(HueWindowSum15(h.data(), 0.49f), 53);
  EXPECT_EQ(HueWindowSum15(h.data(), -1.0f), 0);
  EXPECT_EQ(HueWindowSum15(h.data(), nanf("")), 0);
}

struct AccuracyRow {
  const char* walk;
  std::function<void(Hand&)> setup;
  float accuracy;
  bool refineNeeded, accuracyFixed;
};

TEST(IntentAccuracy, ComputeAccuracy) {
  const AccuracyRow rows[] = {
      {"dark samples 0.002 (> 0.001): the colour consistency unchanged",
       [](Hand& t) { t.m().colorConsistency = 77.0f, t.m().hueConsistency = 99.0f, t.r.darkSampleRatio = 0.002f; },
       77.0f, true, false},
      {"a gray dominant colour: the same",
       [](Hand& t) { t.m().colorConsistency = 64.0f, t.m().hueConsistency = 99.0f, t.m().dominantIsGray = 1; },
       64.0f, true, false},
      {"95 and 95, no rule (bright samples keep step 5 out): the blend, max = 95",
       [](Hand& t) {
         t.m().colorConsistency = t.m().hueConsistency = 95.0f, t.r.brightSampleRatio = 0.1f;
       },
       95.0f, true, false},
      {"hue 80, colour 95: (2 x 95 + 80) / 3 = 90",
       [](Hand& t) { t.m().colorConsistency = 95.0f, t.m().hueConsistency = 80.0f; }, 90.0f, true,
       false},
      {"one hue (99): strict, the hue consistency 99 >= 80, no refinement",
       [](Hand& t) { t.m().colorConsistency = 80.0f, t.m().hueConsistency = 99.0f; }, 99.0f, false,
       false},
      {"strict with 0.3 % flat gray: (1 > flat) still strict",
       [](Hand& t) {
         t.m().colorConsistency = 80.0f, t.m().hueConsistency = 99.0f, t.shares.flatGrayPct = 0.3f;
       },
       99.0f, false, false},
      {"strict 90..99 needs the peak at the wide peak and 99 % in it: 94 with a wide share of "
       "0.99 exactly is not strict; step 5 (k 60): blend (120 + 94) / 3",
       [](Hand& t) {
         t.m().colorConsistency = 60.0f, t.m().hueConsistency = 94.0f;
         t.m().huePeak = t.m().wideHuePeak = 30.0f, t.m().wideHuePeakCount = 9900;
       },
       (2.0f * 60.0f + 94.0f) / 3.0f, true, false},
      {"... and strict with 9901 in it: 94, no refinement",
       [](Hand& t) {
         t.m().colorConsistency = 60.0f, t.m().hueConsistency = 94.0f;
         t.m().huePeak = t.m().wideHuePeak = 30.0f, t.m().wideHuePeakCount = 9901;
       },
       94.0f, false, false},
      {"strict but pale tints of the same hue in a light region: the blend, refinement needed "
       "(1.05 x 40 pale pixels at the peak <= 50)",
       [](Hand& t) {
         t.m().colorConsistency = 80.0f, t.m().hueConsistency = 100.0f, t.m().huePeak = 30.0f;
         t.shares.lightNonWhitePct = 5.0f, t.m().otherUniformity[1] = 10.0f;
         t.m().paleTintCount = 50, t.rec.paleTint[30] = 40;
       },
       (2.0f * 80.0f + 100.0f) / 3.0f, true, false},
      {"... 48 at the peak (50.4 > 50): strict",
       [](Hand& t) {
         t.m().colorConsistency = 80.0f, t.m().hueConsistency = 100.0f, t.m().huePeak = 30.0f;
         t.shares.lightNonWhitePct = 5.0f, t.m().otherUniformity[1] = 10.0f;
         t.m().paleTintCount = 50, t.rec.paleTint[30] = 48;
       },
       100.0f, false, false},
      {"one strong hue (0.96) with half its pale tints 30 degrees away: the hue consistency",
       [](Hand& t) {
         t.m().colorConsistency = 80.0f, t.m().hueConsistency = 95.0f, t.r.unmaskedHuePeakShare = 0.96f;
         t.shares.strongColorPct = 40.0f, t.m().unmaskedHuePeak = 100.0f;
         t.m().paleTintCount = 20, t.rec.paleTint[130] = 10;
       },
       95.0f, true, false},
      {"... 31 degrees away: the blend",
       [](Hand& t) {
         t.m().colorConsistency = 80.0f, t.m().hueConsistency = 95.0f, t.r.unmaskedHuePeakShare = 0.96f;
         t.shares.strongColorPct = 40.0f, t.m().unmaskedHuePeak = 100.0f;
         t.m().paleTintCount = 20, t.rec.paleTint[131] = 10;
       },
       (2.0f * 80.0f + 95.0f) / 3.0f, true, false},
      {"a hue holding 96 % of the samples within 10 degrees, no pale tint: fixed at 92",
       [](Hand& t) {
         t.m().colorConsistency = 60.0f, t.m().hueConsistency = 92.0f, t.r.unmaskedHuePeakShare = 0.8f;
         t.m().unmaskedHuePeak = 100.0f, t.rec.hues[0][110] = 9600;
       },
       92.0f, true, true},
      {"... with pale tints counted but none in the histogram: the best window is -1, the blend",
       [](Hand& t) {
         t.m().colorConsistency = 60.0f, t.m().hueConsistency = 92.0f, t.r.unmaskedHuePeakShare = 0.8f;
         t.m().unmaskedHuePeak = 100.0f, t.rec.hues[0][110] = 9600, t.m().paleTintCount = 5;
       },
       (2.0f * 60.0f + 92.0f) / 3.0f, true, false},
  };
  for (const AccuracyRow& row : rows) {
    Hand t;
    row.setup(t);
    bool fixed = false, refine = true;
    float accuracy = -1.0f;
    ComputeAccuracy(t.m(), 1, t.shares, t.r, fixed, refine, accuracy);
    EXPECT_FLOAT_EQ(accuracy, row.accuracy) << row.walk;
    EXPECT_EQ(refine, row.refineNeeded) << row.walk;
    EXPECT_EQ(fixed, row.accuracyFixed) << row.walk;
  }
}

struct RefineRow {
  const char* walk;
  std::function<void(Hand&)> setup;
  uint64_t options;
  float accuracy;
};

// On a colour background with a white share of 0.2 and an incoming accuracy of 90 (100 x 100).
TEST(IntentAccuracy, RefineAccuracy) {
  const RefineRow rows[] = {
      {"nothing applies: 90", [](Hand&) {}, 0, 90.0f},
      {"no dark, no colour, light 99.95 %, gray mean 230: 0",
       [](Hand& t) { t.shares.lightPct = 99.95f, t.m().grayMean = 230.0f; }, 0, 0.0f},
      {"the same at light 99.9: kept", [](Hand& t) { t.shares.lightPct = 99.9f, t.m().grayMean = 230.0f; },
       0, 90.0f},
      {"no white pixel: 0", [](Hand& t) { t.r.whiteRatio = 0.0f; }, 0, 0.0f},
      {"no white pixel with option bit 1: kept through the white-share step",
       [](Hand& t) { t.r.whiteRatio = 0.0f; }, Opt({1}), 90.0f},
      {"white 0.06 of a large region: below 0.1, 0", [](Hand& t) { t.r.whiteRatio = 0.06f; }, 0, 0.0f},
      {"white 0.06 of a region under 3600 pixels: kept",
       [](Hand& t) { t.r.whiteRatio = 0.06f, t.m().pixelCount = 3599; }, 0, 90.0f},
      {"white 0.06 with host count B 1: kept (limit 0.05)",
       [](Hand& t) { t.r.whiteRatio = 0.06f, t.m().hostHintB = 1; }, 0, 90.0f},
      {"gray background (bit 24), colour 0.1 %, 10 % of the samples saturated, colour "
       "uniformity 10: 90 - 20 - 300",
       [](Hand& t) {
         t.shares.strongColorPct = 0.1f, t.rec.levels[31][100] = 1000, t.m().colorUniformity[1] = 10.0f;
       },
       Opt({24}), 90.0f - 20.0f - 300.0f},
      {"dark samples 0.15 on a light colour (sum 363): -400 x 0.10",
       [](Hand& t) { t.r.darkSampleRatio = 0.15f, t.m().dominantColor = PackColor(121, 121, 121); },
       0, 90.0f - 400.0f * (0.15f - 0.05f)},
      {"... on a sum of 362: -400 x 0.05",
       [](Hand& t) { t.r.darkSampleRatio = 0.15f, t.m().dominantColor = PackColor(120, 121, 121); },
       0, 90.0f - 400.0f * (0.15f - 0.1f)},
      {"... on a sum of 152: kept",
       [](Hand& t) { t.r.darkSampleRatio = 0.15f, t.m().dominantColor = PackColor(50, 51, 51); },
       0, 90.0f},
      {"low hue consistency with colour: 0",
       [](Hand& t) { t.shares.strongColorPct = 1.0f, t.m().hueConsistency = 10.0f, t.r.brightSampleRatio = 0.5f; },
       0, 0.0f},
      {"banding: bright samples 0.3, white uniformity 10 both ways: 90 - 3 x 10",
       [](Hand& t) {
         t.r.brightSampleRatio = 0.3f, t.m().whiteUniformity[0] = t.m().whiteUniformity[1] = 10.0f;
       },
       0, 60.0f},
      {"the same in a marked region: kept",
       [](Hand& t) {
         t.r.brightSampleRatio = 0.3f, t.m().whiteUniformity[0] = t.m().whiteUniformity[1] = 10.0f;
       },
       Opt({8}), 90.0f},
  };
  for (const RefineRow& row : rows) {
    Hand t;
    t.r.whiteRatio = 0.2f, t.r.brightSampleRatio = 0.2f;
    t.m().colorConsistency = t.m().hueConsistency = 90.0f;
    row.setup(t);
    float accuracy = 90.0f;
    RefineAccuracy(t.m(), 100, 100, t.shares, t.r, false, true, false, row.options, accuracy);
    EXPECT_FLOAT_EQ(accuracy, row.accuracy) << row.walk;
  }
}

// ---- Fallback thresholds --------------------------------------------------------------------

TEST(ThresholdingSetup, SecondGrayPeak) {
  std::vector<int32_t> h(256, 0);
  h[50] = 100, h[150] = 40;
  EXPECT_EQ(SecondGrayPeak(h.data()), 150);
  h[55] = 100;  // inside the first window (45 .. 55): cleared with it
  EXPECT_EQ(SecondGrayPeak(h.data()), 150);
  EXPECT_EQ(h[50], 100);  // works on a copy
}

TEST(ThresholdingSetup, Rows) {
  {
    // Masked pixels (900 of 1000) around luma 80, the unmasked ones at 200: d = 120.
    Hand t;
    M& m = t.m();
    m.pixelCount = 1000, m.unmaskedCount = 100;
    t.rec.levels[12][80] = 900, t.rec.levels[12][200] = 100, t.rec.levels[13][200] = 100;
    SetupThresholdingParameters(m, 100, 100, t.shares, t.r, false);
    EXPECT_EQ(m.resultFlags, 1u << 16);
    EXPECT_EQ(m.secondThreshold, 90);  // max(200 - 120, -10) + 10
    EXPECT_EQ(m.threshold, 254);       // min(200 + 120, 264) - 10
  }
  {
    // 96 unmasked pixels at 200 of 100: not tight enough for the band (0.96 > 0.95 passes,
    // 0.95 does not).
    Hand t;
    M& m = t.m();
    m.pixelCount = 1000, m.unmaskedCount = 100;
    t.rec.levels[12][80] = 900, t.rec.levels[12][200] = 95, t.rec.levels[13][200] = 95;
    m.dominantIsGray = 1, m.dominantColor = PackColor(100, 100, 100);
    SetupThresholdingParameters(m, 100, 100, t.shares, t.r, false);
    EXPECT_EQ(m.resultFlags, 1u << 12);
  }
  for (const auto& [sum, threshold, second] :
       {std::tuple{700, 100, 60}, std::tuple{300, 60, 100}, std::tuple{599, 30, 100}}) {
    // A gray dominant colour of channel sum S (no mask): 100 / 60 from 600 on, else 60 / 100;
    // at S = 599 (gray 199) 60 + 199 >= 245 below 660: the threshold drops to 30.
    Hand t;
    M& m = t.m();
    m.dominantIsGray = 1, m.dominantColor = PackColor(sum / 3, sum / 3, sum - 2 * (sum / 3));
    SetupThresholdingParameters(m, 100, 100, t.shares, t.r, false);
    EXPECT_EQ(m.threshold, threshold) << sum;
    EXPECT_EQ(m.secondThreshold, second) << sum;
    EXPECT_EQ(m.resultFlags, 1u << 12);
  }
  {
    // One hue at full consistency, unmarked, few value and saturation levels: threshold 255,
    // bits 4 and 5, (5, tv, ts) with ts 0 for a saturation share of exactly 1 (its histogram
    // has a second peak 30 away that would count otherwise) and tv from the value peak 200
    // and its second peak 170: |200 - 170| - 1 = 29.
    Hand t;
    M& m = t.m();
    m.hueConsistency = 100.0f, m.colorConsistency = 90.0f, m.chromaMean = 60.0f;
    t.r.unmaskedHuePeakShare = 1.0f;
    m.hue1SaturationPeak = 120, m.hue1SaturationPeakShare = 1.0f;
    t.rec.phase2Levels[1][120] = 100, t.rec.phase2Levels[1][150] = 5;
    m.hue1ValuePeak = 200, m.hue1ValuePeakShare = 0.9f;
    t.rec.phase2Levels[0][200] = 90, t.rec.phase2Levels[0][170] = 10;
    t.rec.levels[29][200] = 10, t.rec.levels[31][120] = 10;  // value and saturation: 2 levels
    m.dominantColor = PackColor(20, 40, 200);
    SetupThresholdingParameters(m, 100, 100, t.shares, t.r, false);
    EXPECT_EQ(m.threshold, 255);
    EXPECT_EQ(m.resultFlags, (1u << 4) | (1u << 5));
    EXPECT_EQ(m.secondThreshold & 0xFF, 5);
    EXPECT_EQ((m.secondThreshold >> 8) & 0xFF, 29);
    EXPECT_EQ(m.secondThreshold >> 16, 0);
    // Marked: the tight band (10, 128, 128) instead only when q > 0.98 and k < 98.
    Hand u;
    u.m().hueConsistency = 100.0f, u.m().colorConsistency = 90.0f, u.m().chromaMean = 60.0f;
    u.r.unmaskedHuePeakShare = 1.0f;
    u.m().hue1SaturationPeakShare = u.m().hue1ValuePeakShare = 1.0f;
    SetupThresholdingParameters(u.m(), 100, 100, u.shares, u.r, true);
    EXPECT_EQ(u.m().threshold, 255);
    EXPECT_EQ(u.m().secondThreshold, 10 | 128 << 8 | 128 << 16);
    EXPECT_EQ(u.m().resultFlags, (1u << 3) | (1u << 5));
  }
  {
    // Two distinct hues 90 apart, the first holding 60 %: (90 - 15, 255, 255), bit 5; then the
    // last adjustment (no value or saturation peak): the ink limit of (200, 40, 20) is
    // 215 + 235 - 200 + 195 = 445, above 160: unchanged.
    Hand t;
    M& m = t.m();
    m.hueConsistency = 60.0f, m.colorConsistency = 60.0f, m.chromaMean = 60.0f;
    t.r.unmaskedHuePeakShare = 0.6f, t.r.strongHueShare = 0.7f, t.r.secondHueShare = 0.3f;
    m.unmaskedHuePeak = 10.0f, m.secondHuePeak = 100.0f;
    m.dominantColor = PackColor(200, 40, 20), m.threshold = 160;
    SetupThresholdingParameters(m, 100, 100, t.shares, t.r, false);
    EXPECT_EQ(m.secondThreshold, 75 | 255 << 8 | 255 << 16);
    EXPECT_EQ(m.resultFlags, 1u << 5);
    EXPECT_EQ(m.threshold, 160);
  }
}

// ---- The rule chain -------------------------------------------------------------------------

// The chain on a frozen baseline record, entered as the driver enters it.
struct Rules {
  explicit Rules(const std::string& page, uint64_t options) : page_(page) {
    LoadBaseline(page, rec);
    rec.m.optionFlags = options;
    rec.m.cacheWord = options & kFullMode ? 1u : 0u;
    rec.m.filledColorAccuracy = 77;
    rec.m.backgroundColor = 0xFFFFFFFFu;
  }
  M& m() { return rec.m; }
  void Run() {
    const Image& image = page.width > 0 ? page : PageImage(page_);
    M& m = rec.m;
    m.secondThreshold = 0, m.resultFlags = 0, m.threshold = 160, m.pixelIntent = -1, m.context = 0;
    IntentCall call{};
    call.bits = image.data.data();
    call.width = image.width, call.height = image.height, call.stride = image.stride;
    call.regionWidth = image.width, call.regionHeight = image.height;
    call.metrics = &m;
    call.options = m.optionFlags;
    call.cacheWord = m.cacheWord;
    call.cachedPhases = (m.cacheWord & 1) && !(m.optionFlags & 8);
    call.cachedAccuracy = (m.cacheWord & 2) && !(m.optionFlags & 8);
    call.markedOrUnscored = !(m.optionFlags & (1u << 12));
    call.shares = ComputeIntentShares(m);
    call.along = 1, call.across = 0;
    call.probe = &probe;
    RunIntentRules(call);
  }
  bool Visited(IntentStep s) const {
    return std::find(probe.steps.begin(), probe.steps.end(), static_cast<int>(s)) != probe.steps.end();
  }
  // The page's pixels, to paint on before Run (the record stays as it was measured).
  Image& Pixels() {
    if (page.width == 0) page = PageImage(page_);
    return page;
  }
  Record rec{4, 4};
  DecisionProbe probe;

 private:
  std::string page_;
  Image page;
};

TEST(IntentRules, OptionBitZeroSkipsTheBitonalDecisionAndRefines) {
  for (const char* page : {"gray", "colour", "blue"}) {
    Rules r(page, kFullMode | 1u);
    r.Run();
    EXPECT_EQ(r.probe.bitonalDecisions, 0) << page;
    EXPECT_TRUE(r.Visited(IntentStep::kRefinement)) << page;
    EXPECT_EQ(r.m().cacheWord & 2u, 2u) << page;  // the stage ran
    EXPECT_EQ(r.probe.filledDecisions, 1) << page;
  }
  // Without bit 0 the bitonal decision is asked, and nothing refines.
  Rules r("gray", kFullMode);
  r.Run();
  EXPECT_EQ(r.probe.bitonalDecisions, 1);
  EXPECT_EQ(r.probe.filledDecisions, 0);
  EXPECT_EQ(r.m().cacheWord, 1u);
  EXPECT_EQ(r.m().filledColorAccuracy, 77);
}

TEST(IntentRules, BitonalRegionNeverRefines) {
  // Text in full mode: dark neutral ink, no colour; the colour split sends it to the gray
  // check (colour 0 % <= dark), not gray-bearing, the dark rule makes it bitonal: the
  // post-bitonal stage, and the refinement stage passes it by (the accuracy stays 77).
  Rules r("text", kFullMode);
  r.Run();
  EXPECT_EQ(r.m().pixelIntent, 0);
  EXPECT_TRUE(r.Visited(IntentStep::kPostBitonal));
  EXPECT_EQ(r.m().filledColorAccuracy, 77);
  EXPECT_EQ(r.m().cacheWord & 2u, 0u);
}

struct SplitRow {
  const char* walk;
  uint64_t options;
  std::function<void(M&)> change;
  int intent;
  bool flag9;
};

// The colour split of step 10 on the colour page (the bitonal decision finds nothing): the dark
// neutral pixels per unmasked strong-colour pixel and the option bits decide.
TEST(IntentRules, ColourSplit) {
  auto darkNeutral = [](int32_t perColour) {
    return [=](M& m) {
      m.strongColorUnmaskedCount = 100, m.darkNeutralUnmaskedCount = 100 * perColour;
      m.darkCount = m.darkNeutralCount = 3000;  // 4.6 %
    };
  };
  const SplitRow rows[] = {
      {"no unmasked strong colour: 9999999 dark neutral per colour, dark-dominated: bitonal",
       kFullMode, [](M& m) { m.strongColorUnmaskedCount = 0, m.darkNeutralUnmaskedCount = 10; }, 0,
       false},
      {"21 per colour: bitonal", kFullMode, darkNeutral(21), 0, false},
      {"20 per colour: colour", kFullMode, darkNeutral(20), 2, false},
      {"bit 6: colour, bit 9 set (dark 4.6 % > 2)", kFullMode | Opt({6}), darkNeutral(21), 2, true},
      {"bit 9 without bit 18: colour, no bit 9", kFullMode | Opt({9}), darkNeutral(21), 2, false},
      {"bit 9 with bit 18: colour, bit 9", kFullMode | Opt({9, 18}), darkNeutral(21), 2, true},
      {"bit 2 with bit 18 (dark 4.6 % <= 5): colour", kFullMode | Opt({2, 18}), darkNeutral(21), 2,
       false},
      {"bits 20 and 23, no white, 21 <= 200 per colour, but both uniformity flags: bitonal",
       kFullMode | Opt({20, 23}), darkNeutral(21), 0, false},
      {"the same with colour uniformity 5 (flag cleared): colour", kFullMode | Opt({20, 23}),
       [=](M& m) { darkNeutral(21)(m), m.colorUniformity[0] = m.colorUniformity[1] = 5.0f; }, 2,
       false},
      {"bit 7: bitonal, whatever the vetoes", kFullMode | Opt({7, 20, 23}),
       [=](M& m) { darkNeutral(21)(m), m.colorUniformity[0] = m.colorUniformity[1] = 5.0f; }, 0,
       false},
  };
  for (const SplitRow& row : rows) {
    Rules r("colour", row.options);
    row.change(r.m());
    r.Run();
    EXPECT_EQ(r.probe.bitonalDecisions, 1) << row.walk;
    EXPECT_EQ(r.m().pixelIntent, row.intent) << row.walk;
    EXPECT_EQ((r.m().resultFlags & (1u << 9)) != 0, row.flag9) << row.walk;
  }
}

// Ink on plain paper: the text page (black ink on white, 80 % of it at level 255) made
// gray-bearing by 5 % of flat gray, or with its paper moved to a light gray level, in quick and
// full mode. The flat gray and the light level of plain paper under ink are the paper's and the
// soft edges of the ink: bitonal. Each condition of plain paper taken away gives the gray the
// rules find without it.
TEST(IntentRules, InkOnPlainPaper) {
  struct Row {
    const char* walk;
    std::function<void(M&)> change;
    std::function<void(Image&)> paint;
    int intent;
  };
  auto flatGray = [](M& m) { m.flatGrayCount = m.flatGrayUnmaskedCount = m.pixelCount / 20; };
  auto paperAt = [](int level) {
    return [=](M& m) {
      m.grayHist[level] = m.grayHist[255];
      if (level != 255) m.grayHist[255] = 0;
      m.brightPeakLevel = level;
    };
  };
  auto none = [](Image&) {};
  // A square of side s (pixels) of one colour in the page's middle.
  auto square = [](int side, int blue, int green, int red) {
    return [=](Image& img) { img.Fill(100, 100, side, side, blue, green, red); };
  };
  const Row rows[] = {
      {"5 % flat gray spread like the edges of the text: bitonal", flatGray, none, 0},
      {"the same mid-gray gathered across the region (uniformity 12): gray",
       [=](M& m) { flatGray(m), m.midGrayUniformity[0] = 12.0f; }, none, 1},
      {"a brown square of 0.4 % of the page, off the line from ink to white: gray", flatGray,
       square(16, 60, 120, 200), 1},
      {"a 0.15 % square of the same brown: still plain paper, bitonal", flatGray,
       square(10, 60, 120, 200), 0},
      {"a flat mid-gray square of 5.5 % (level 128): gray", flatGray, square(60, 128, 128, 128), 1},
      {"a flat mid-gray square of 2 %: the edges of soft ink may be that wide, bitonal", flatGray,
       square(37, 128, 128, 128), 0},
      {"the paper over 55 % of the region only: gray",
       [=](M& m) {
         flatGray(m), m.grayHist[200] = m.pixelCount / 4, m.grayHist[255] -= m.pixelCount / 4;
       },
       none, 1},
      {"2 % lighter than a paper at 230: gray",
       [=](M& m) {
         flatGray(m), paperAt(230)(m), m.grayHist[255] = m.pixelCount / 50,
             m.grayHist[230] -= m.pixelCount / 50;
       },
       none, 1},
      {"paper at 150, too dark to be plain paper: gray",
       [=](M& m) { flatGray(m), paperAt(150)(m); }, none, 1},
      {"no flat gray, paper at 235: the strong light level is the paper, bitonal", paperAt(235),
       none, 0},
  };
  for (uint64_t mode : {uint64_t{0}, kFullMode}) {
    for (const Row& row : rows) {
      Rules r("text", mode);
      row.change(r.m());
      row.paint(r.Pixels());
      r.Run();
      EXPECT_EQ(r.m().pixelIntent, row.intent) << row.walk << (mode ? " (full)" : " (quick)");
    }
  }
  // Without plain paper the light level alone makes the page gray.
  Rules r("text", 0);
  paperAt(235)(r.m());
  r.m().midGrayUniformity[1] = 12.0f;
  r.Run();
  EXPECT_EQ(r.m().pixelIntent, 1);
}

// The colour split of step 10 on a text page with 21 dark neutral pixels per strong colour
// pixel: bitonal, unless a colour area of 1 % of the region or more, off the line from the ink
// to the paper, is gathered in a part of it (a picture's muted colours make few strong pixels;
// colour fringes follow the text over the whole page).
TEST(IntentRules, ColourAreaInTheColourSplit) {
  struct Row {
    const char* walk;
    int side;         // of a square of muted colour, in pixels (256 x 256 page)
    float uniformity;  // colour uniformity across the region
    int intent;
  };
  const Row rows[] = {
      {"a 2 % square, colour gathered (uniformity 10): colour", 37, 10.0f, 2},
      {"the same colour spread as evenly as the text (uniformity 20): bitonal", 37, 20.0f, 0},
      {"a 0.8 % square gathered: bitonal", 23, 10.0f, 0},
  };
  for (const Row& row : rows) {
    Rules r("text", kFullMode);
    M& m = r.m();
    m.strongColorCount = m.strongColorUnmaskedCount = 100;
    m.darkNeutralUnmaskedCount = 2100;
    m.colorUniformity[0] = row.uniformity;
    r.Pixels().Fill(40, 40, row.side, row.side, 120, 150, 170);  // a muted brown: chroma 50
    r.Run();
    EXPECT_EQ(r.probe.bitonalDecisions, 1) << row.walk;
    EXPECT_EQ(m.pixelIntent, row.intent) << row.walk;
  }
}

// The dark uniformity flag's variants (bits 26 and 32) seen through the veto of bits 20 and 23
// in the colour split: 21 dark neutral pixels per colour, no white; with the flag clear the
// veto makes colour, with it set the region is bitonal.
TEST(IntentRules, DarkUniformityVariants) {
  struct Case {
    const char* walk;
    uint64_t bits;
    float along, across;
    int intent;
  } cases[] = {
      {"12 and 12, no variant: s1 24 < 30, flag clear: colour", 0, 12.0f, 12.0f, 2},
      {"bit 26: along 12 >= 12: bitonal", Opt({26}), 12.0f, 12.0f, 0},
      {"bit 26 with 11 and 13: s1 24 < 25: colour", Opt({26}), 11.0f, 13.0f, 2},
      {"19 along, 9 across, no variant: s1 28 < 30: colour", 0, 19.0f, 9.0f, 2},
      {"bit 32: along 19 > 18 and across 9 >= 9: bitonal", Opt({32}), 19.0f, 9.0f, 0},
  };
  for (const Case& c : cases) {
    Rules r("colour", kFullMode | Opt({20, 23}) | c.bits);
    M& m = r.m();
    m.strongColorUnmaskedCount = 100, m.darkNeutralUnmaskedCount = 2100;
    m.darkCount = m.darkNeutralCount = 3000;
    m.darkUniformity[1] = c.along, m.darkUniformity[0] = c.across;  // a = 1 on the square page
    r.Run();
    EXPECT_EQ(m.pixelIntent, c.intent) << c.walk;
  }
}

// Bit 3 keeps the cached results out of the axis score's tally term: the text page with its
// dark chroma and level uniformities lowered scores 30 from its uniformities, plus 5 when 3 of
// 3 earlier decisions are in the tally (at most 1.2 x the tally): marked at 35.
TEST(IntentRules, CachedTallyInTheAxisScore) {
  for (bool bit3 : {false, true}) {
    Rules r("text", kFullMode | Opt({12}) | (bit3 ? Opt({3}) : 0));
    M& m = r.m();
    m.darkChromaUniformity[0] = 10.0f;
    m.decisionCount = 3, r.rec.tally[4] = 3;
    r.Run();
    EXPECT_EQ((m.resultFlags & (1u << 14)) != 0, !bit3) << bit3;
  }
}

// Bit 5 relaxes the gray check: a region of 0.3 % flat gray (below both plain limits) whose
// flat gray is 67 % of the non-light part is gray-bearing only with it (quick mode, no hue
// sample: gray); without it the dark rule makes it bitonal. Its mid-gray is gathered in a part of
// the region (uniformity 10 along it), so it is not taken for the soft edges of ink on plain
// paper, whose flat gray never makes a region gray-bearing.
TEST(IntentRules, RelaxedGrayCheck) {
  for (bool bit5 : {false, true}) {
    Rules r("text", bit5 ? Opt({5}) : 0);
    M& m = r.m();
    m.flatGrayCount = 200, m.darkCount = m.darkNeutralCount = 100, m.lightCount = 65236;
    m.midGrayUniformity[1] = 10.0f;
    r.Run();
    EXPECT_EQ(m.pixelIntent, bit5 ? 1 : 0) << bit5;
  }
}

// Bits 17 and 22 (mask 0x420000) take the firm branch of the refinement stage's confirmation
// of a gray dominant colour: the gray photograph with 1.5 % dark pixels and a mid-gray
// uniformity of 5 along it is found (bit 1 keeps its accuracy through the white share), but
// the plain branch zeroes the accuracy of such a region; the firm branch keeps it.
TEST(IntentRules, FirmConfirmationOfAGrayRegion) {
  for (uint64_t firm : {uint64_t{0}, Opt({17}), Opt({22})}) {
    Rules r("gray", kFullMode | Opt({0, 1}) | firm);
    M& m = r.m();
    m.darkCount = m.darkNeutralCount = 1000, m.midGrayUniformity[1] = 5.0f;
    r.Run();
    EXPECT_EQ(m.pixelIntent, 3) << firm;
    if (firm == 0)
      EXPECT_EQ(m.filledColorAccuracy, 0);
    else
      EXPECT_GT(m.filledColorAccuracy, 0) << firm;
  }
}

TEST(IntentRules, ColourLikelyWithUnmeasuredAxes) {
  Hand t;
  t.m().strongColorChromaMean = 150.0f;
  // Both axis values 20 (unmeasured) and 99 % dark over the non-light part: not colour.
  EXPECT_FALSE(IsColorLikely(&t.m(), 20.0f, 20.0f, 0.5f, 99.0f, 0.0f));
  EXPECT_TRUE(IsColorLikely(&t.m(), 20.0f, 19.0f, 0.5f, 99.0f, 0.0f));
  EXPECT_TRUE(IsColorLikely(&t.m(), 20.0f, 20.0f, 0.0f, 99.0f, 0.0f));  // no colour at all
}

TEST(IntentRules, AxisScoreMarks) {
  // The text page (uniformities 18..20 everywhere) with bit 12: dark, mid-gray (no flat gray),
  // colour, and the four dark chroma and level values: 35, marked: bit 14.
  Rules r("text", kFullMode | Opt({12}));
  r.Run();
  EXPECT_EQ(r.m().resultFlags & (1u << 14), 1u << 14);
  // Bit 7 disables the score; without bit 12 nothing is scored.
  for (uint64_t options : {kFullMode | Opt({12, 7}), kFullMode}) {
    Rules u("text", options);
    u.Run();
    EXPECT_EQ(u.m().resultFlags & (1u << 14), 0u) << options;
  }
  // Bit 23 with a dark uniformity under 18 in a region of 10000 pixels or more: the score
  // alone does not mark.
  Rules v("text", kFullMode | Opt({12, 23}));
  v.m().darkUniformity[0] = 17.0f;
  v.Run();
  EXPECT_EQ(v.m().resultFlags & (1u << 14), 0u);
}

TEST(IntentRules, BrightBackgroundProposal) {
  // Bit 9 with host count A 2 and 6 empty row blocks: the bright-background proposal, which
  // skips the bitonal decision and proposes context 23 to the filled-colour one; bit 21 turns
  // the proposal off.
  for (bool off : {false, true}) {
    Rules r("blue", kFullMode | Opt({9, 0}) | (off ? Opt({21}) : 0));
    r.m().hostHintA = 2, r.m().emptyRowBlocks = 6;
    r.Run();
    EXPECT_EQ(r.probe.filledDecisions, 1) << off;
    EXPECT_EQ(r.m().context, 0) << off;
  }
  Rules r("blue", kFullMode | Opt({9}));
  r.m().hostHintA = 2, r.m().emptyRowBlocks = 6;
  r.Run();
  EXPECT_EQ(r.probe.bitonalDecisions, 0);
  Rules s("blue", kFullMode | Opt({9, 21}));
  s.m().hostHintA = 2, s.m().emptyRowBlocks = 6;
  s.Run();
  EXPECT_EQ(s.probe.bitonalDecisions, 1);
}

TEST(IntentRules, EarlyVerdicts) {
  // Dark over 95 % with host count B 2: a uniform tone (100), straight to the end.
  Rules r("text", kFullMode);
  r.m().darkCount = 63000, r.m().hostHintB = 2, r.m().darkUniformity[0] = 1.0f;
  r.Run();
  EXPECT_EQ(r.m().pixelIntent, 100);
  EXPECT_EQ(r.probe.bitonalDecisions, 0);
  // Host count B 2 without uniform dark across: undecided, nothing else runs.
  Rules u("text", kFullMode);
  u.m().hostHintB = 2, u.m().darkUniformity[0] = 0.0f;
  u.Run();
  EXPECT_EQ(u.m().pixelIntent, -1);
  EXPECT_EQ(u.probe.steps.back(), static_cast<int>(IntentStep::kEnd));
  EXPECT_FALSE(u.Visited(IntentStep::kBitonal));
  // ... unless bit 7 (mask 0x420080) keeps the statistics verdicts out.
  Rules v("text", kFullMode | Opt({7}));
  v.m().hostHintB = 2, v.m().darkUniformity[0] = 0.0f;
  v.Run();
  EXPECT_TRUE(v.Visited(IntentStep::kBitonal));
  // Empty blocks along the region with host count A 2 and no uniform dark: rejected, bit 13,
  // no refinement even with bit 0.
  Rules w("text", kFullMode | Opt({0, 7}));
  w.m().hostHintA = 2, w.m().emptyRowBlocks = 3, w.m().darkUniformity[1] = 5.0f;
  w.Run();
  EXPECT_EQ(w.m().pixelIntent, -1);
  EXPECT_EQ(w.m().resultFlags & (1u << 13), 1u << 13);
  EXPECT_EQ(w.m().cacheWord & 2u, 0u);
}

TEST(IntentRules, QuickMode) {
  // Quick mode on the gray photograph: the bitonal decision is never asked; the gray check
  // finds it gray-bearing (flat gray 100 %) with one saturation peak at 0 (p1 < 6): gray.
  Rules r("gray", 0);
  r.Run();
  EXPECT_EQ(r.m().pixelIntent, 1);
  EXPECT_EQ(r.probe.bitonalDecisions, 0);
  EXPECT_TRUE(r.Visited(IntentStep::kGrayCheck));
  // Bit 6 answers gray at once; bits 2 and 10 take the 0/1 test (no white: 1).
  for (uint64_t o : {Opt({6}), Opt({2, 10})}) {
    Rules u("gray", o);
    u.Run();
    EXPECT_EQ(u.m().pixelIntent, 1) << o;
  }
  // The blue fill in quick mode: its colour uniformities are both 20 (read as unmeasured), so
  // the colour is not likely and the gray check looks at it; not gray-bearing, it reaches the
  // colour rule of the gray rules (chroma 255, k >= -1): colour.
  Rules b("blue", 0);
  b.Run();
  EXPECT_EQ(b.m().pixelIntent, 2);
  EXPECT_TRUE(b.Visited(IntentStep::kGrayCheck));
  EXPECT_TRUE(b.Visited(IntentStep::kGrayRules));
}

// The refinement stage reads phase-2 buffers that a quick-mode host need not give: without
// them the stage is passed by, with them it runs on what the host left there.
TEST(IntentRules, RefinementWithoutPhaseTwoBuffers) {
  Image img(64, 64);
  img.FillAll(255, 0, 0);
  for (bool present : {true, false}) {
    Record rec(64, 64);
    rec.ZeroBuffers();
    for (auto& v : rec.phase2Levels) std::fill(v.begin(), v.end(), 0);
    for (auto& v : rec.bands) std::fill(v.begin(), v.end(), 0);
    if (!present) rec.m.paleTintHueHist = nullptr, rec.m.bandOffHueCounts = nullptr;
    rec.m.optionFlags = 1;
    ASSERT_EQ(DOCUMENTANALYZER_GetPixelIntents(img.data.data(), 64, 64, 24, img.stride, 0, 0, 64,
                                               64, &rec.m),
              0);
    EXPECT_EQ(rec.m.cacheWord, present ? 2u : 0u);
  }
}

// Hostile records through the chain in every mode: no crash, no access outside the record, its
// buffers and the page (the sanitizers check).
TEST(IntentRules, HostileRecordsSweep) {
  tntest::Rng rng(62);
  const Image& image = PageImage("colour");
  for (int round = 0; round < 300; ++round) {
    Record rec(4, 4);
    ScrambleRecord(rec, rng);
    M& m = rec.m;
    if (rng.below(2)) m.optionFlags &= ~uint64_t{1};
    m.secondThreshold = 0, m.resultFlags = 0, m.threshold = 160, m.pixelIntent = -1, m.context = 0;
    IntentCall call{};
    call.bits = image.data.data();
    call.width = image.width, call.height = image.height, call.stride = image.stride;
    call.left = static_cast<int>(rng.below(200)), call.top = static_cast<int>(rng.below(200));
    call.regionWidth = static_cast<int>(rng.below(static_cast<uint32_t>(image.width - call.left) + 1));
    call.regionHeight = static_cast<int>(rng.below(static_cast<uint32_t>(image.height - call.top) + 1));
    call.metrics = &m;
    call.options = m.optionFlags;
    call.cacheWord = m.cacheWord;
    call.cachedPhases = (m.cacheWord & 1) && !(m.optionFlags & 8);
    call.cachedAccuracy = (m.cacheWord & 2) && !(m.optionFlags & 8);
    call.markedOrUnscored = rng.below(2) != 0;
    call.shares = ComputeIntentShares(m);
    call.along = call.regionWidth <= call.regionHeight ? 1 : 0, call.across = 1 - call.along;
    RunIntentRules(call);
    const int intent = m.pixelIntent;
    EXPECT_TRUE(intent == -1 || (intent >= 0 && intent <= 3) || intent == 100) << round << " " << intent;
  }
}

}  // namespace
