// Histogram shape tests and thresholding parameters by context: the shape helpers and the
// exported members of CThresholdingParameters and CUniqueColor, on records filled by hand
// (context 14 also reads pixels), and a sweep of random records through both dispatchers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_test_util.h"
#include "vision/analysis/CGrayThreshold.h"
#include "vision/analysis/CThresholdingParameters.h"
#include "vision/analysis/CUniqueColor.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/HistogramShape.h"

using namespace tnanalysis_test;
using namespace tn::analysis;
using TP = CThresholdingParameters;

namespace {

using M = ColorDetectionMetrics;
constexpr uint32_t kBand = 1u << 16, kLimit = 1u << 10;

std::vector<int> Hist(std::initializer_list<std::pair<int, int>> bins, int n = 256) {
  std::vector<int> h(n, 0);
  for (const auto& [level, count] : bins) h[level] = count;
  return h;
}

// A record of zero histograms with the outcome fields at recognisable values.
struct Hand {
  Record rec{4, 4};
  Hand() {
    rec.ZeroBuffers();
    rec.m.threshold = 160;
    rec.m.secondThreshold = -77;
    rec.m.saturationThreshold = -55;
    rec.m.resultFlags = 0;
    rec.m.pixelCount = rec.m.unmaskedCount = 1000;
  }
  M& m() { return rec.m; }
  void Luma(std::initializer_list<std::pair<int, int>> bins) {
    for (const auto& [level, count] : bins) rec.m.lumaHist[level] = count;
  }
  // The outcome fields, to tell whether a computation wrote anything.
  std::vector<int64_t> Outcome() const {
    return {rec.m.threshold, rec.m.secondThreshold, rec.m.saturationThreshold, rec.m.resultFlags,
            rec.m.grayPeakLevel};
  }
};

TEST(HistogramShape, DenseWindowSpreadCollapseAndShape) {
  EXPECT_EQ(DenseWindowMedian31(Hist({{240, 100}}).data()), 240);
  EXPECT_EQ(DenseWindowMedian31(Hist({{240, 1}}).data()), 210);  // half of 1 is 0
  EXPECT_EQ(DenseWindowMedian31(Hist({}).data()), 0);

  std::vector<int> out(256, -1);
  CollapsePeaks(out.data(), Hist({{50, 100}, {200, 300}}).data(), 100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[i], i == 50 ? 25 : i == 200 ? 75 : 0) << i;
  CollapsePeaks(out.data(), Hist({}).data(), 100);
  for (int v : out) ASSERT_EQ(v, 0);
  // A plateau rising and falling is one run; a huge scale does not overflow.
  std::vector<int> plateau(256, 0);
  for (int i = 40; i < 100; ++i) plateau[i] = 16;
  CollapsePeaks(out.data(), plateau.data(), 2000000000);
  int peaks = 0;
  for (int v : out) peaks += v != 0;
  EXPECT_EQ(peaks, 1);

  int below = -1, above = -1;
  float error = -1.0f;
  EXPECT_EQ(SpreadAroundMean(Hist({{99, 100}, {100, 100}, {101, 100}}).data(), 99, &below, &above, &error), 0.0f);
  EXPECT_EQ(below, 2);
  EXPECT_EQ(above, 2);
  EXPECT_EQ(error, 0.0f);
  EXPECT_EQ(SpreadAroundMean(Hist({}).data(), 99, &below, &above, &error), 0.0f);
  EXPECT_EQ(below + above, 0);
  // Two levels 0 and 200 (100 each): mean 100, deviation 100, each half 100 wide.
  EXPECT_EQ(SpreadAroundMean(Hist({{0, 100}, {200, 100}}).data(), 90, &below, &above, &error), 100.0f);
  EXPECT_EQ(below, 101);
  EXPECT_EQ(above, 101);
  EXPECT_FLOAT_EQ(error, 100.0f / std::sqrt(200.0f) * 2.0f);

  // 25 / 50 / 25 around 10: halves of 0.5, half the mass within one (zero) deviation.
  EXPECT_FLOAT_EQ(GaussianShapeDeviation(Hist({{9, 25}, {10, 50}, {11, 25}}).data(), 0, 255), 0.18f);
  EXPECT_EQ(GaussianShapeDeviation(Hist({{9, 25}}).data(), 20, 255), 0.0f);  // no counts
  EXPECT_EQ(GaussianShapeDeviation(Hist({{9, 25}}).data(), 30, 20), 0.0f);   // empty range
}

TEST(HistogramShape, SolidAndNormThresholds) {
  const std::vector<int> tight =
      Hist({{19, 25}, {20, 50}, {21, 25}, {219, 25}, {220, 50}, {221, 25}});
  EXPECT_TRUE(TP::IsSolidThreshold(21, tight.data(), 256, 20, 34));
  std::vector<int> wide(256, 5);
  EXPECT_FALSE(TP::IsSolidThreshold(128, wide.data(), 256, 20, 34));
  // Level n - 1: the upper class is empty (deviation 0); only the lower one counts.
  const std::vector<int> one = Hist({{100, 10}, {101, 10}, {102, 10}});
  EXPECT_TRUE(TP::IsSolidThreshold(255, one.data(), 256, 1, 1));
  EXPECT_FALSE(TP::IsSolidThreshold(255, wide.data(), 256, 20, 34));
  EXPECT_TRUE(TP::IsSolidThreshold(-1, one.data(), 256, 1, 1));  // lower class empty
  // Bell shapes: both classes near 0 shape deviation with a loose limit.
  EXPECT_TRUE(TP::IsNormThreshold(21, tight.data(), 256, 24, 20, 0.24f, 0.4f));
  EXPECT_FALSE(TP::IsNormThreshold(21, tight.data(), 256, 24, 20, 0.1f, 0.4f));
  EXPECT_FALSE(TP::IsNormThreshold(128, wide.data(), 256, 24, 20, 0.24f, 0.4f));
  EXPECT_TRUE(TP::IsNormThreshold(255, Hist({{9, 25}, {10, 50}, {11, 25}}).data(), 256, 24, 20, 0.24f, 0.4f));
}

TEST(HistogramShape, ThinHue) {
  EXPECT_EQ(CUniqueColor::c_iHueWidthMin, 30);
  EXPECT_EQ(CUniqueColor::c_iPeakDtctNeighbourSize, 3);
  EXPECT_EQ(CUniqueColor::c_iPeakDtctPeakWeight, 7);
  EXPECT_EQ(CUniqueColor::c_iPeakDtctScale, 100);
  EXPECT_FALSE(CUniqueColor::c_bStrict);
  const auto hues = [](std::initializer_list<std::pair<int, int>> ranges, int count = 5) {
    std::vector<int> h(360, 0);
    for (const auto& [a, b] : ranges)
      for (int i = a; i <= b; ++i) h[i] = count;
    return h;
  };
  struct Case {
    std::vector<int> hue;
    int width;
    bool prune, thin;
    const char* why;
  } cases[] = {
      {hues({{350, 359}, {0, 40}}), 60, false, true, "the arc crosses 0"},
      {hues({{0, 30}, {180, 180}}), 60, false, false, "two hues apart"},
      {hues({}), 60, false, true, "no hue"},
      {hues({{100, 159}}), 60, false, true, "59 wide"},
      {hues({{100, 160}}), 60, false, false, "60 wide"},
      {hues({{300, 359}, {0, 1}}), 60, false, false, "61 across 0"},
      {hues({{300, 359}, {0, 0}}), 60, false, true, "60 bins across 0 (width 60 from 300)"},
      {hues({{10, 20}}), 359, false, true, "narrow"},
      {hues({{0, 0}, {359, 359}}), 360, false, true, "maxWidth beyond the circle"},
  };
  for (const Case& c : cases) EXPECT_EQ(CUniqueColor::IsThinHue(c.hue.data(), c.width, c.prune), c.thin) << c.why;
  // Pruning: faint bins beside a strong hue (mean above 99) are ignored.
  std::vector<int> faint = hues({{10, 20}}, 5000);
  faint[200] = 40;
  EXPECT_FALSE(CUniqueColor::IsThinHue(faint.data(), 60, false));
  EXPECT_TRUE(CUniqueColor::IsThinHue(faint.data(), 60, true));
  // Few well-filled hues (mean under 100, more than 3000 in all): isolated single counts are
  // removed.
  std::vector<int> stray = hues({{10, 59}}, 90);
  stray[200] = 1;
  EXPECT_TRUE(CUniqueColor::IsThinHue(stray.data(), 60, true));
  EXPECT_FALSE(CUniqueColor::IsThinHue(stray.data(), 60, false));
}

TEST(HistogramShape, HasSingleGray) {
  int low = -5, high = -6;
  Hand few;
  few.m().pixelCount = 19;
  few.Luma({{100, 19}});
  EXPECT_FALSE(TP::HasSingleGray(few.m(), 100, 210, low, high));
  EXPECT_EQ(low, -5);
  EXPECT_EQ(high, -6);
  Hand narrow;  // within 10 levels
  narrow.Luma({{140, 300}, {150, 300}});
  EXPECT_TRUE(TP::HasSingleGray(narrow.m(), 100, 210, low, high));
  EXPECT_EQ(low, 140);
  EXPECT_EQ(high, 150);
  // A symmetric bell around 150 with the dominant colour there: the band covers 101..209.
  Hand bell;
  const int shape[] = {1, 3, 8, 16, 26, 34, 38, 34, 26, 16, 8, 3, 1};
  for (int k = 0; k < 13; ++k) bell.m().lumaHist[144 + k] = shape[k] * 100;
  bell.m().dominantColor = 0xFF969696u;  // gray 150
  ASSERT_EQ(LumaOfColor(bell.m().dominantColor), 150);
  EXPECT_TRUE(TP::HasSingleGray(bell.m(), 100, 210, low, high));
  EXPECT_EQ(low, 101);
  EXPECT_EQ(high, 209);
  // Lopsided: false, but the band is written.
  bell.m().lumaHist[144] = 2000;
  low = high = -1;
  EXPECT_FALSE(TP::HasSingleGray(bell.m(), 100, 210, low, high));
  EXPECT_EQ(high, 209);
  // The dominant colour outside the limits.
  bell.m().dominantColor = 0xFFFFFFFFu;
  low = -5;
  EXPECT_FALSE(TP::HasSingleGray(bell.m(), 100, 210, low, high));
}

TEST(ThresholdingParameters, ShortContexts) {
  {  // 24: the flat-gray median +- 30, no clamping.
    Hand h;
    h.m().context = 24;
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().secondThreshold, -30);
    EXPECT_EQ(h.m().threshold, 30);
    EXPECT_EQ(h.m().resultFlags, kBand);
  }
  struct C23 { int level; float masked, unmasked; int low; } c23[] = {
      {100, 230, 240, 192}, {100, 240, 230, 192}, {180, 230, 240, 180}, {100, 90, 240, 100},
      {100, 130, 240, 175}, {100, 150, 240, 180}};
  for (const C23& c : c23) {
    Hand h;
    h.m().context = 23;
    h.Luma({{c.level, 5}, {c.level + 1, 5}});
    h.m().grayMaskedMedian = c.masked;
    h.m().grayUnmaskedMedian = c.unmasked;
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().secondThreshold, c.low) << c.level << " " << c.masked;
    EXPECT_EQ(h.m().threshold, 255);
    EXPECT_EQ(h.m().resultFlags, kBand);
  }
  {  // 15: the plain level.
    Hand h;
    h.m().context = 15;
    h.Luma({{40, 5}, {200, 5}});
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().threshold, 40);
    EXPECT_EQ(h.m().secondThreshold, 0);
  }
  {  // 2 and 3: 250 for one tone, else the half-gap level; 3 keeps the lower end.
    Hand tone;
    tone.m().context = 2;
    tone.Luma({{120, 50}, {121, 50}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(tone.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(tone.m().threshold, 250);
    EXPECT_EQ(tone.m().secondThreshold, 0);
    Hand two;
    two.m().context = 3;
    two.Luma({{40, 50}, {200, 50}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(two.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(two.m().threshold, 40 + 159 / 2);
    EXPECT_EQ(two.m().secondThreshold, -77);
    EXPECT_EQ(two.m().saturationThreshold, 50);
    EXPECT_EQ(two.m().resultFlags, kBand | kLimit);
  }
}

TEST(ThresholdingParameters, DarkNeutralShares) {
  struct Case {
    int context;
    int32_t strongUnmasked, darkNeutral, darkNeutralUnmasked, unmasked;
    bool set;
    uint32_t flags;
    const char* why;
  } cases[] = {
      {4, 0, 1000, 940, 1880, true, kBand | kLimit, "half unmasked, 0.94 of the dark neutral"},
      {4, 0, 1000, 939, 1000, false, 0, "0.939"},
      {4, 1, 1000, 1000, 1000, false, 0, "strong colour"},
      {4, 0, 1000, 1000, 2001, false, 0, "under half"},
      {8, 5, 1000, 950, 1000, true, kBand, "0.95 and 0.95: third-gap band"},
      {8, 5, 1000, 950, 1400, true, kBand | kLimit, "r2 0.68: with the limit"},
      {8, 0, 1000, 100, 1000, true, kBand | kLimit, "no strong colour"},
      {8, 5, 1000, 949, 1000, false, 0, "r1 under 0.95 with strong colour"},
  };
  for (const Case& c : cases) {
    Hand h;
    h.m().context = c.context;
    h.m().strongColorUnmaskedCount = c.strongUnmasked;
    h.m().darkNeutralCount = c.darkNeutral;
    h.m().darkNeutralUnmaskedCount = c.darkNeutralUnmasked;
    h.m().unmaskedCount = c.unmasked;
    h.Luma({{30, 5}, {200, 5}});
    h.m().saturationHist[40] = h.m().saturationHist[90] = 3;
    const auto before = h.Outcome();
    EXPECT_EQ(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4), c.set) << c.why;
    if (!c.set) {
      EXPECT_EQ(h.Outcome(), before) << c.why;
      continue;
    }
    EXPECT_EQ(h.m().resultFlags, c.flags) << c.why;
    EXPECT_EQ(h.m().threshold, c.context == 4 ? 30 + 169 / 2 : 30 + 169 / 3) << c.why;
    if (c.flags & kLimit) {
      EXPECT_EQ(h.m().saturationThreshold, 41) << c.why;
    }
  }
}

TEST(ThresholdingParameters, FallbackAndColourLuminance) {
  // ColorShareFallback: the colour uniformity along the region ([0] when wider than high).
  struct Case { int w, h; float u0, u1; bool set; } cases[] = {
      {300, 200, 15, 0, true}, {300, 200, 14.9f, 20, false}, {200, 200, 0, 15, true},
      {200, 200, 15, 0, false}, {100, 200, 0, 15, true}};
  for (const Case& c : cases) {
    Hand h;
    h.m().context = 7;
    h.m().dominantIsGray = 1;
    h.m().colorPixelCount = 101;  // 10.1 %
    h.m().brightTailBackground = 1;
    h.m().colorUniformity[0] = c.u0;
    h.m().colorUniformity[1] = c.u1;
    h.Luma({{60, 5}, {190, 5}});
    EXPECT_EQ(TP::Compute(h.m(), c.w, c.h), c.set) << c.w << "x" << c.h;
    EXPECT_EQ(h.m().threshold, c.set ? 60 : 160);
    EXPECT_EQ(h.m().secondThreshold, c.set ? 0 : -77);
  }
  // Exactly 10 % colour, a colourful gray, no bright tail: no fallback.
  for (void (*edit)(M&) : {+[](M& m) { m.colorPixelCount = 100; }, +[](M& m) { m.dominantIsGray = 0; },
                           +[](M& m) { m.brightTailBackground = 0; }, +[](M& m) { m.pixelCount = 0; }}) {
    Hand h;
    h.m().dominantIsGray = 1, h.m().colorPixelCount = 101, h.m().brightTailBackground = 1;
    h.m().colorUniformity[0] = h.m().colorUniformity[1] = 20;
    edit(h.m());
    EXPECT_FALSE(TP::ColorShareFallback(h.m(), 10, 10));
    EXPECT_EQ(h.m().resultFlags, 0u);
  }
  // Contexts 9 and 21 compare the lumas of background and dominant colour.
  for (int context : {9, 21}) {
    for (uint32_t background : {0xFFC8C8C8u, 0xFF202020u, 0xFF787878u}) {
      Hand h;
      h.m().context = context;
      h.m().backgroundColor = background;
      h.m().dominantColor = 0xFF787878u;  // equal lumas for the third
      h.Luma({{60, 5}, {190, 5}});
      const bool lighter = background == 0xFFC8C8C8u;
      EXPECT_EQ(TP::Compute(h.m(), 10, 10), lighter) << context << " " << background;
      if (lighter)
        EXPECT_EQ(h.m().threshold, context == 9 ? 60 + 129 / 2 : 60 + 10);  // d = 80 >= 40
      else
        EXPECT_EQ(h.m().resultFlags, 0u);
    }
  }
  Hand close;
  close.m().context = 21;
  close.m().backgroundColor = 0xFF7A7A7Au;
  close.m().dominantColor = 0xFF787878u;
  close.Luma({{60, 5}, {190, 5}});
  ASSERT_TRUE(TP::Compute(close.m(), 10, 10));
  EXPECT_EQ(close.m().threshold, 60);  // d = 2: no +10
  // Contexts outside the table take the fallback; the colour-intent path answers false and
  // writes nothing.
  for (int context : {-3, 1, 5, 25, 1000}) {
    Hand h;
    h.m().context = context;
    const auto before = h.Outcome();
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10)) << context;
    EXPECT_FALSE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4)) << context;
    EXPECT_EQ(h.Outcome(), before);
  }
}

TEST(ThresholdingParameters, ContextZero) {
  // A page covered by light, flat gray and dark pixels on white: from 10 rows the plain band,
  // at 9 rows only with a solid or bell-shaped split.
  const auto setup = [](Hand& h, int w, int hgt) {
    h.m().context = 0;
    h.m().whiteBackground = 1;
    h.m().outerLuminance = 210.0f;
    h.m().lightCount = w * hgt - 1;
    h.m().pixelCount = w * hgt;
  };
  std::vector<int> spread(256, 0);
  for (int i = 0; i < 256; i += 3) spread[i] = 10;
  for (int rows : {10, 9}) {
    Hand h;
    setup(h, 12, rows);
    std::copy(spread.begin(), spread.end(), h.m().lumaHist);
    const int t = OtsuLevel(h.m().lumaHist, 256, 0);
    EXPECT_EQ(TP::Compute(h.m(), 12, rows), rows == 10) << rows;
    if (rows == 10) {
      EXPECT_EQ(h.m().threshold, t + 10);
    }
  }
  Hand solid;
  setup(solid, 12, 9);
  solid.Luma({{20, 50}, {21, 50}, {240, 60}, {241, 50}});
  ASSERT_TRUE(TP::Compute(solid.m(), 12, 9));
  EXPECT_EQ(solid.m().threshold, 31);
  Hand bright;
  setup(bright, 12, 10);
  bright.Luma({{248, 50}, {255, 50}});
  ASSERT_TRUE(TP::Compute(bright.m(), 12, 10));
  EXPECT_EQ(bright.m().threshold, 255);  // plain level 248: not below 246
  Hand sparse;  // coverage 0.9 is not above 0.9
  setup(sparse, 12, 10);
  sparse.m().lightCount = 108;
  sparse.Luma({{20, 5}, {200, 5}});
  EXPECT_FALSE(TP::Compute(sparse.m(), 12, 10));
}

TEST(ThresholdingParameters, ColourIntentContextZero) {
  const auto setup = [](Hand& h) {
    h.m().context = 0;
    h.m().threshold = 200;
    h.m().grayPeakLevel = 40;
    h.m().darkUnmaskedMeanLevel = 35;
    h.m().unmaskedCount = 100;
    h.Luma({{30, 100}, {220, 100}});  // the running sum reaches 100 at level 30
    h.m().saturationUnmaskedHist[3] = 9;
    h.m().saturationUnmaskedHist[77] = 1;
    h.m().saturationUnmaskedHist[255] = 4;
  };
  {  // |d - t| = |30 - (30 + 189 / 2)| = 94 > 40, x = 0: lowered by the dark neutral excess
    Hand h;
    setup(h);
    h.m().darkNeutralUnmaskedCount = 5;
    h.m().flatGrayUnmaskedCount = 4;
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(h.m().grayPeakLevel, 35);
    EXPECT_EQ(h.m().threshold, 165);
    EXPECT_EQ(h.m().saturationThreshold, 78);  // level 255 is never considered
    EXPECT_EQ(h.m().resultFlags, kLimit);
  }
  {  // the unmasked count reached near the level: threshold from it, +10 unless mode 1
    for (int mode : {0, 1}) {
      Hand h;
      setup(h);
      std::memset(h.m().lumaHist, 0, 256 * sizeof(int));
      h.Luma({{100, 100}, {160, 100}});  // d = 100, t = 100 + 59 / 2 = 129, x = 40
      h.rec.stats.statisticsMode = mode;
      const int t = OtsuLevel(h.m().lumaHist, 256, 2);
      int d = 0;
      for (int64_t run = 0; d < 256; ++d)
        if ((run += h.m().lumaHist[d]) >= h.m().unmaskedCount) break;
      ASSERT_EQ(d, 100);
      ASSERT_EQ(t, 129);
      ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
      EXPECT_EQ(h.m().threshold, t + (mode == 1 ? 0 : 10));
      EXPECT_EQ(h.m().resultFlags, kBand | kLimit);
      EXPECT_EQ(h.m().grayPeakLevel, 40);
    }
  }
  {  // an option variant: only the lowering rules; x = 25 > 20 lowers
    Hand h;
    setup(h);
    h.m().optionFlags = uint64_t{1} << 22;
    h.m().grayUnmaskedMean = 65.5f;
    std::memset(h.m().saturationUnmaskedHist, 0, 256 * sizeof(int));
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(h.m().threshold, 165);
    EXPECT_EQ(h.m().saturationThreshold, 10);
  }
  {  // colour pixels: the context-4 computation
    Hand h;
    setup(h);
    h.m().colorPixelCount = 3;
    h.m().strongColorUnmaskedCount = 1;
    const auto before = h.Outcome();
    EXPECT_FALSE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(h.Outcome(), before);
  }
}

TEST(ThresholdingParameters, ContextThirteen) {
  {  // gray dominant, counts at 20 and 220: t = 20, next level 220 -> [0, 120]
    Hand h;
    h.m().context = 13;
    h.m().dominantIsGray = 1;
    h.Luma({{20, 40}, {220, 60}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(h.m().secondThreshold, 0);
    EXPECT_EQ(h.m().threshold, 120);
    EXPECT_EQ(h.m().resultFlags, kBand);
  }
  struct Case { int32_t colour, dark; bool maskedDark, set; const char* why; } cases[] = {
      {2, 100, false, false, "exactly 2 % of the dark pixels"},
      {19, 1000, false, true, "1.9 %"},
      {1, 0, false, false, "no dark pixel"},
      {19, 1000, true, false, "a dark pixel under the mask"},
  };
  for (const Case& c : cases) {
    Hand h;
    h.m().context = 13;
    h.m().colorPixelCount = c.colour;
    h.m().darkCount = c.dark;
    h.Luma({{20, 40}, {220, 60}});
    std::memcpy(h.m().lumaUnmaskedHist, h.m().lumaHist, 256 * sizeof(int));
    if (c.maskedDark) h.m().lumaUnmaskedHist[20] = 39;
    h.m().saturationHist[100] = 1;
    const auto before = h.Outcome();
    EXPECT_EQ(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4), c.set) << c.why;
    if (c.set) {
      EXPECT_EQ(h.m().threshold, 20 + 199 / 2) << c.why;
      EXPECT_EQ(h.m().resultFlags, kBand | kLimit) << c.why;
      EXPECT_EQ(h.m().saturationThreshold, 30) << c.why;
      EXPECT_EQ(h.m().secondThreshold, -77) << c.why;
    } else {
      EXPECT_EQ(h.Outcome(), before) << c.why;
    }
  }
  {  // no colour, intent 0, nothing above the plain level: [0, 255]
    Hand h;
    h.m().context = 13;
    h.Luma({{0, 40}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, 0, 0, 4, 4));
    EXPECT_EQ(h.m().threshold, 255);
    EXPECT_EQ(h.m().secondThreshold, 0);
  }
}

TEST(ThresholdingParameters, ContextFourteen) {
  {  // a single luma level: [0, 250] without reading a pixel (no pixels given)
    Hand h;
    h.m().context = 14;
    h.Luma({{90, 400}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 12, 3, 3, 20, 20));
    EXPECT_EQ(h.m().secondThreshold, 0);
    EXPECT_EQ(h.m().threshold, 250);
    EXPECT_EQ(h.m().resultFlags, kBand);
  }
  // No local test (left 0, a 4 x 6 region, or no pixels): the half-gap band with the limit.
  struct Case { int left, top, w, h; } refused[] = {{0, 3, 20, 20}, {3, 3, 4, 6}, {3, 0, 20, 20}, {3, 3, 501, 20}};
  for (const Case& c : refused) {
    Hand h;
    h.m().context = 14;
    h.Luma({{20, 100}, {220, 300}});
    ASSERT_TRUE(TP::ComputeColorIntentBitonal(h.m(), nullptr, 0, c.left, c.top, c.w, c.h));
    EXPECT_EQ(h.m().threshold, 20 + 199 / 2);
    EXPECT_EQ(h.m().resultFlags, kBand | kLimit);
    EXPECT_EQ(h.m().saturationThreshold, 30);
    EXPECT_EQ(h.m().secondThreshold, -77);
  }
  // The local test on pixels: the region's luma histogram against the region grown by a row
  // and a column. Dark text on white inside and outside: score (G / area) / 6 + (G / C) / 3.
  Image img(40, 30, 24, 255);
  for (int y = 5; y < 25; y += 3) img.Fill(6, y, 25, 1, 0, 0, 0);
  const int left = 5, top = 4, w = 30, hh = 22;
  std::vector<int> region(256, 0);
  CGrayThreshold::GetGrayHisto(region.data(), img.data.data(), img.stride, left, top, w, hh);
  std::vector<int> grown(256, 0);
  CGrayThreshold::GetGrayHisto(grown.data(), img.data.data(), img.stride, left - 1, top - 1, w + 1, hh + 1);
  const float g = static_cast<float>(region[0]);
  const float score = (g / static_cast<float>(w * hh)) / 6.0f + (g / static_cast<float>(grown[0])) / 3.0f;
  ASSERT_LT(score, 0.5f);  // text: the Otsu band
  Hand text;
  text.m().context = 14;
  std::copy(region.begin(), region.end(), text.m().lumaHist);
  ASSERT_TRUE(TP::ComputeColorIntentBitonal(text.m(), img.data.data(), img.stride, left, top, w, hh));
  EXPECT_EQ(text.m().resultFlags, kBand | kLimit);
  // A region of two dark levels framed by white: all of it at or below the local Otsu level
  // (1/6 + 1/3) plus the bonus of a histogram that differs only at white.
  img.FillAll(255, 255, 255);
  for (int y = top; y < top + hh; ++y) img.Fill(left, y, w, 1, y % 2 ? 10 : 20, y % 2 ? 10 : 20, y % 2 ? 10 : 20);
  CGrayThreshold::GetGrayHisto(region.data(), img.data.data(), img.stride, left, top, w, hh);
  Hand dark;
  dark.m().context = 14;
  std::copy(region.begin(), region.end(), dark.m().lumaHist);
  ASSERT_TRUE(TP::ComputeColorIntentBitonal(dark.m(), img.data.data(), img.stride, left, top, w, hh));
  EXPECT_EQ(dark.m().threshold, 250);
  EXPECT_EQ(dark.m().resultFlags, kBand);
}

TEST(ThresholdingParameters, ContextSixteen) {
  const auto single = [](Hand& h) {
    h.m().context = 16;
    h.m().brightTailBackground = 1;
    h.m().pixelIntent = 3;
    h.m().whiteCount = 500;
    h.m().paleTintCount = 250;
    h.Luma({{60, 5}, {200, 5}});
  };
  {  // hues 40..55: spread 15
    Hand h;
    single(h);
    for (int i = 40; i <= 55; ++i) h.m().hueHist[i] = 10;
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().threshold, 60 + 139 / 2);
    EXPECT_EQ(h.m().resultFlags, kBand);
  }
  {  // 500 at 10 and 3 at 200: bins below 5 are pruned, spread 0
    Hand h;
    single(h);
    h.m().hueHist[10] = 500;
    h.m().hueHist[200] = 3;
    EXPECT_TRUE(TP::Compute(h.m(), 10, 10));
    h.m().hueHist[10] = 50;  // under 100: no pruning, spread 190
    h.m().resultFlags = 0;
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().resultFlags, 0u);
  }
  for (void (*edit)(M&) : {+[](M& m) { m.whiteCount = 499; }, +[](M& m) { m.paleTintCount = 251; }}) {
    Hand h;
    single(h);
    h.m().hueHist[10] = 5;
    edit(h.m());
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
  }
  {  // thin-hue case: nearly all strong unmasked colour on a thin arc, or next to no colour
    const auto thin = [](Hand& h) {
      h.m().context = 16;
      h.m().pixelIntent = 3;
      h.m().whiteBackground = h.m().maskedLightBackground = 1;
      h.m().unmaskedCount = 950, h.m().strongColorUnmaskedCount = 900, h.m().colorPixelCount = 940;
      h.Luma({{60, 5}, {200, 5}});
      for (int i = 100; i < 130; ++i) h.m().hueHist[i] = 200;
    };
    Hand a;
    thin(a);
    ASSERT_TRUE(TP::Compute(a.m(), 10, 10));
    EXPECT_EQ(a.m().threshold, 60);
    Hand b;
    thin(b);
    b.m().hueHist[300] = 200;
    EXPECT_FALSE(TP::Compute(b.m(), 10, 10));
    Hand c;
    thin(c);
    c.m().colorPixelCount = 100;
    ASSERT_TRUE(TP::Compute(c.m(), 10, 10));
    EXPECT_EQ(c.m().threshold, 60 + 139 / 2);
  }
}

TEST(ThresholdingParameters, ContextEighteen) {
  {  // every test failing on an all-unmasked region: no masked layer, false
    Hand h;
    h.m().context = 18;
    h.m().colorPixelCount = 5;
    h.Luma({{30, 500}, {240, 500}});
    std::memcpy(h.m().lumaUnmaskedHist, h.m().lumaHist, 256 * sizeof(int));
    const auto before = h.Outcome();
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.Outcome(), before);
  }
  {  // a white masked layer apart from dark unmasked content: bit 8 alone
    Hand h;
    h.m().context = 18;
    h.m().colorPixelCount = 5;
    h.m().pixelCount = 1000, h.m().unmaskedCount = 400;
    h.Luma({{30, 400}, {253, 600}});
    h.m().lumaUnmaskedHist[30] = 400;
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().resultFlags, 1u << 8);
    EXPECT_EQ(h.m().threshold, 160);
    h.m().lumaUnmaskedHist[30] = 0, h.m().lumaUnmaskedHist[200] = 400;  // content too close
    h.m().resultFlags = 0;
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
  }
  {  // white background without a bright tail, eligible, not classified, not made of colours
    Hand h;
    h.m().context = 18;
    h.m().whiteBackground = 1;
    h.Luma({{50, 5}, {210, 5}});
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().threshold, 50 + 159 / 2);
    h.m().neutralMaskedBackground = 1;  // classified: the later steps decide (false here)
    h.m().resultFlags = 0;
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
    // With a bright tail: the plain level + 10 when the split is bell-shaped.
    Hand b;
    b.m().context = 18;
    b.m().whiteBackground = b.m().brightTailBackground = 1;
    b.Luma({{49, 25}, {50, 50}, {51, 25}, {209, 25}, {210, 50}, {211, 25}});
    ASSERT_TRUE(TP::Compute(b.m(), 10, 10));
    EXPECT_EQ(b.m().threshold, OtsuLevel(b.m().lumaHist, 256, 0) + 10);
  }
}

TEST(ThresholdingParameters, ContextTwenty) {
  {  // within 10 levels: the single-gray band
    Hand h;
    h.m().context = 20;
    h.Luma({{120, 300}, {125, 300}, {130, 300}});
    ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.m().secondThreshold, 120);
    EXPECT_EQ(h.m().threshold, 130);
  }
  {  // five separated peaks: false
    Hand h;
    h.m().context = 20;
    h.Luma({{10, 500}, {60, 500}, {110, 500}, {160, 500}, {230, 500}});
    h.m().dominantColor = 0xFF969696u;
    const auto before = h.Outcome();
    EXPECT_FALSE(TP::Compute(h.m(), 10, 10));
    EXPECT_EQ(h.Outcome(), before);
  }
  // Dominant luma 150, two peaks (a flat dark run and the dominant level), a third of the
  // mass at the ends, b2 / b1 under 0.38: [0, 1 + Otsu level of levels 0..150].
  Hand h;
  h.m().context = 20;
  h.m().pixelCount = 2960;
  for (int i = 40; i < 100; ++i) h.m().lumaHist[i] = 16;
  h.m().lumaHist[150] = 2000;
  uint32_t colour = 0;
  for (int v = 148; v <= 153 && colour == 0; ++v)
    if (Luma(v, v, v) == 150) colour = 0xFF000000u | (v << 16) | (v << 8) | v;
  ASSERT_NE(colour, 0u);
  h.m().dominantColor = colour;
  int b1 = 0, b2 = 0;
  float e = 0;
  SpreadAroundMean(h.m().lumaHist, 90, &b1, &b2, &e);
  ASSERT_LT(static_cast<float>(b2) / static_cast<float>(b1), 0.38f);
  ASSERT_TRUE(TP::Compute(h.m(), 10, 10));
  EXPECT_EQ(h.m().secondThreshold, 0);
  EXPECT_EQ(h.m().threshold, 1 + OtsuLevel(h.m().lumaHist, 151, 0));
  EXPECT_NE(h.m().threshold, OtsuLevel(h.m().lumaHist, 256, 0));
  // With the dark run moved up under the dominant level, b2 / b1 grows: the plain level.
  Hand p;
  p.m().context = 20;
  p.m().pixelCount = 2960;
  for (int i = 40; i < 100; ++i) p.m().lumaHist[i + 140 > 255 ? 255 : i + 140] += 16;
  p.m().lumaHist[150] = 2000;
  p.m().dominantColor = colour;
  SpreadAroundMean(p.m().lumaHist, 90, &b1, &b2, &e);
  ASSERT_GE(static_cast<float>(b2) / static_cast<float>(b1), 0.38f);
  ASSERT_TRUE(TP::Compute(p.m(), 10, 10));
  EXPECT_EQ(p.m().threshold, OtsuLevel(p.m().lumaHist, 256, 0));
}

TEST(ThresholdingParameters, RandomRecordsAreHandledWithoutFault) {
  // Random histograms, counts (zero and negative among them), flags and colours through both
  // dispatchers for every context; context 14 reads a small image around its region. A false
  // answer leaves the outcome fields as they were.
  tntest::Rng rng(59);
  Image img(64, 48, 24);
  for (auto& b : img.data) b = static_cast<uint8_t>(rng.next());
  for (int round = 0; round < 400; ++round) {
    Hand h;
    M& m = h.m();
    const int kind = static_cast<int>(rng.below(4));
    for (int k = 0; k < 33; ++k)
      for (int i = 0; i < 256; ++i)
        h.rec.levels[k][i] = kind == 0 ? 0 : kind == 1 ? static_cast<int>(rng.below(3)) * static_cast<int>(rng.below(1000))
                                         : kind == 2 ? static_cast<int>(rng.next() % 2000000) - 1000
                                                     : (rng.below(40) == 0 ? static_cast<int>(rng.below(5000000)) : 0);
    for (int i = 0; i < 360; ++i) m.hueHist[i] = rng.below(5) == 0 ? static_cast<int>(rng.below(3000)) : 0;
    int32_t* counts[] = {&m.pixelCount, &m.unmaskedCount, &m.strongColorUnmaskedCount, &m.colorPixelCount,
                         &m.flatGrayCount, &m.flatGrayUnmaskedCount, &m.darkCount, &m.darkNeutralCount,
                         &m.darkNeutralUnmaskedCount, &m.lightCount, &m.whiteCount, &m.paleTintCount,
                         &m.grayPeakLevel, &m.darkUnmaskedMeanLevel, &m.pixelIntent};
    for (int32_t* c : counts) *c = static_cast<int32_t>(rng.next() % 4000) - (rng.below(8) == 0 ? 2000 : 0);
    uint8_t* flags[] = {&m.whiteBackground, &m.brightTailBackground, &m.maskedLightBackground,
                        &m.hueBackgroundFound, &m.lightHueBackground, &m.neutralMaskedBackground,
                        &m.paleMaskedSaturation, &m.darkMaskedRegion};
    for (uint8_t* f : flags) *f = static_cast<uint8_t>(rng.below(2));
    m.dominantIsGray = static_cast<int32_t>(rng.below(2));
    m.dominantColor = static_cast<uint32_t>(rng.next());
    m.backgroundColor = static_cast<uint32_t>(rng.next());
    m.optionFlags = rng.next();
    m.grayUnmaskedMean = static_cast<float>(rng.below(256));
    m.grayMaskedMedian = static_cast<float>(rng.below(300)) - 20.0f;
    m.grayUnmaskedMedian = static_cast<float>(rng.below(256));
    m.outerLuminance = static_cast<float>(rng.below(256));
    m.colorUniformity[0] = static_cast<float>(rng.below(21));
    m.colorUniformity[1] = static_cast<float>(rng.below(21));
    if (rng.below(10) == 0) m.intentStatistics = nullptr;
    m.context = static_cast<int32_t>(rng.below(28)) - 1;
    const int w = 1 + static_cast<int>(rng.below(40)), hgt = 1 + static_cast<int>(rng.below(30));
    const int left = static_cast<int>(rng.below(static_cast<uint32_t>(64 - w + 1)));
    const int top = static_cast<int>(rng.below(static_cast<uint32_t>(48 - hgt + 1)));
    const auto before = h.Outcome();
    if (!TP::Compute(m, w, hgt)) {
      EXPECT_EQ(h.Outcome(), before) << "Compute, context " << m.context;
    }
    const auto middle = h.Outcome();
    if (!TP::ComputeColorIntentBitonal(m, img.data.data(), img.stride, left, top, w, hgt)) {
      EXPECT_EQ(h.Outcome(), middle) << "colour intent, context " << m.context;
    }
    int low = 0, high = 0;
    CGrayThreshold::ComputeGrayClusters(m.lumaHist, 256, low, high);
    CGrayThreshold::IsGrayMadeWithColors(m.unmaskedCount, m.strongColorUnmaskedCount, m.flatGrayUnmaskedCount,
                                         m.hueHist, 360, m.hsvRedUnmaskedHist, 256, m.hsvGreenUnmaskedHist,
                                         256, m.hsvBlueUnmaskedHist, 256, m.chromaUnmaskedHist, 256);
  }
}

}  // namespace
