/*
 * Chooses the final threshold band or saturation limit for a region whose context has already been
 * decided, and stores it in the metrics. Compute and ComputeColorIntentBitonal are two entry
 * points that dispatch on the context; they treat context 0 differently, and only Compute ends in
 * ColorShareFallback. A handler returns true when it has set a result and false when its
 * conditions do not hold. The tests at the end judge histogram shape: the solid and norm tests vet
 * the level for very low regions, and HasSingleGray looks for one narrow or bell-shaped gray
 * population.
 */
#include "vision/analysis/CThresholdingParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/HistogramShape.h"
#include "vision/analysis/ThresholdingCommon.h"

using namespace tn::analysis;
using namespace tn::analysis::thresholding;

namespace {

// Spread of the luma histogram around its mean: more than 9 levels holding 99 % of it.
bool SpreadsOut(const ColorDetectionMetrics& m) {
  int below = 0, above = 0;
  float error = 0.0f;
  SpreadAroundMean(m.lumaHist, 99, &below, &above, &error);
  return below + above > 9;
}

}  // namespace

CThresholdingParameters::~CThresholdingParameters() = default;

bool CThresholdingParameters::ColorShareFallback(ColorDetectionMetrics& m, int regionWidth,
                                                 int regionHeight) {
  if (m.dominantIsGray == 0) return false;
  const double perPixel = m.pixelCount > 0 ? 100.0 / m.pixelCount : 0.0;
  if (!(static_cast<float>(m.colorPixelCount * perPixel) > 10.0f)) return false;
  // Picks the score of the blocks along the longer side: rows for a tall or square region, columns
  // for a wide one.
  const int along = regionWidth <= regionHeight ? 1 : 0;
  // The uniformity scores start at 20, so at most 5 points may have been lost to uneven colour.
  if (!(m.colorUniformity[along] >= 15.0f)) return false;
  if (m.brightTailBackground == 0) return false;
  SetBand(m, 0, PlainLevel(m));
  return true;
}

bool CThresholdingParameters::Compute(ColorDetectionMetrics& m, int regionWidth, int regionHeight) {
  switch (m.context) {
    case 0: return ComputeContext0(m, regionWidth, regionHeight);
    case 9: return ComputeContext9(m, regionWidth, regionHeight);
    case 15: return ComputeContext15(m, regionWidth, regionHeight);
    case 16: return ComputeContext16(m, regionWidth, regionHeight);
    case 18: return ComputeContext18(m, regionWidth, regionHeight);
    case 20: return ComputeContext20(m, regionWidth, regionHeight);
    case 21: return ComputeContext21(m, regionWidth, regionHeight);
    case 23: return ComputeContext23(m, regionWidth, regionHeight);
    case 24: return ComputeContext24(m, regionWidth, regionHeight);
    // Contexts without a handler here still get a threshold if the colour share conditions hold.
    default: return ColorShareFallback(m, regionWidth, regionHeight);
  }
}

bool CThresholdingParameters::ComputeColorIntentBitonal(ColorDetectionMetrics& m,
                                                        unsigned char* bits, int stride, int left,
                                                        int top, int regionWidth,
                                                        int regionHeight) {
  switch (m.context) {
    case 0: return ComputeColorIntentBitonalContext0(m, regionWidth, regionHeight);
    case 2: return ComputeContext2(m, regionWidth, regionHeight);
    case 3: return ComputeContext3(m, regionWidth, regionHeight);
    case 4: return ComputeContext4(m, regionWidth, regionHeight);
    case 8: return ComputeContext8(m, regionWidth, regionHeight);
    case 13: return ComputeContext13(m, regionWidth, regionHeight);
    // Context 14 is the one handler that is also given the pixels and the region's position.
    case 14: return ComputeContext14(m, bits, stride, left, top, regionWidth, regionHeight);
    default: return false;
  }
}

bool CThresholdingParameters::ComputeContext0(ColorDetectionMetrics& m, int regionWidth,
                                              int regionHeight) {
  const bool gate = m.whiteBackground != 0 && regionWidth >= 10 && m.outerLuminance > 200.0f;
  const int64_t area = static_cast<int64_t>(regionWidth) * regionHeight;
  // The sum is widened to 64 bits before adding. An empty region counts as uncovered and so falls
  // through to the fallback.
  const float covered =
      area > 0 ? static_cast<float>(static_cast<int64_t>(m.lightCount) + m.flatGrayCount + m.darkCount) /
                     static_cast<float>(area)
               : 0.0f;
  const bool mostlyCovered = static_cast<double>(covered) > 0.9;
  // The upper end sits 10 levels above the chosen one, capped at 255: 120 gives 130, while 245 and
  // anything higher give 255.
  const auto band = [&m](int t) { SetBand(m, 0, t < 246 ? t + 10 : 255); };
  if (gate && regionHeight >= 10 && mostlyCovered) {
    band(PlainLevel(m));
    return true;
  }
  // At exactly 9 rows the level must also split the histogram into two compact or bell-shaped
  // halves, and passing either test is enough. Lower regions go straight to the fallback.
  if (gate && regionHeight == 9 && mostlyCovered) {
    const int t = PlainLevel(m);
    if (IsSolidThreshold(t, m.lumaHist, 256, 20, 34) ||
        IsNormThreshold(t, m.lumaHist, 256, 24, 20, 0.24f, 0.4f)) {
      band(t);
      return true;
    }
  }
  return ColorShareFallback(m, regionWidth, regionHeight);
}

bool CThresholdingParameters::ComputeContext2(ColorDetectionMetrics& m, int, int) {
  // A histogram packed tightly around its mean offers no useful gap to split at, so a fixed high
  // level is used instead.
  SetBand(m, 0, SpreadsOut(m) ? HalfGapLevel(m) : 250);
  return true;
}

bool CThresholdingParameters::ComputeContext3(ColorDetectionMetrics& m, int, int) {
  SetUpperAndLimit(m, SpreadsOut(m) ? HalfGapLevel(m) : 250, 50);
  return true;
}

bool CThresholdingParameters::ComputeContext4(ColorDetectionMetrics& m, int, int) {
  const int saturation = SaturationLimit(m);
  // Without strong colour left unmasked, dark neutral pixels must make up half of the unmasked
  // ones and be almost entirely unmasked themselves. With 6000 unmasked, 3200 of them dark neutral
  // out of 3300 in all, the shares are about 0.53 and 0.97 and the test passes.
  if (m.strongColorUnmaskedCount == 0 &&
      Share(m.darkNeutralUnmaskedCount, m.unmaskedCount) >= 0.5f &&
      Share(m.darkNeutralUnmaskedCount, m.darkNeutralCount) >= 0.94f) {
    SetUpperAndLimit(m, HalfGapLevel(m), saturation);
    return true;
  }
  return false;
}

bool CThresholdingParameters::ComputeContext8(ColorDetectionMetrics& m, int, int) {
  const float r1 = Share(m.darkNeutralUnmaskedCount, m.darkNeutralCount);
  const float r2 = Share(m.darkNeutralUnmaskedCount, m.unmaskedCount);
  const int saturation = SaturationLimit(m);
  // When nearly all unmasked pixels are dark neutral, a luma band alone is enough. The weaker case
  // below adds a saturation limit: r1 = 0.96 with r2 = 0.70 fails here but passes there.
  if (r1 >= 0.95f && r2 >= 0.93f) {
    SetBand(m, 0, ThirdGapLevel(m));
    return true;
  }
  // Having no unmasked strong colour is sufficient by itself, whatever the two shares are.
  if ((r2 >= 0.65f && r1 >= 0.95f) || m.strongColorUnmaskedCount == 0) {
    SetUpperAndLimit(m, ThirdGapLevel(m), saturation);
    return true;
  }
  return false;
}

bool CThresholdingParameters::ComputeContext9(ColorDetectionMetrics& m, int regionWidth,
                                              int regionHeight) {
  // The band starts at 0 and so selects dark levels, which suits only a dominant colour darker
  // than its background. Equal lumas go to the fallback.
  if (LumaOfColor(m.backgroundColor) > LumaOfColor(m.dominantColor)) {
    SetBand(m, 0, HalfGapLevel(m));
    return true;
  }
  return ColorShareFallback(m, regionWidth, regionHeight);
}

bool CThresholdingParameters::ComputeContext15(ColorDetectionMetrics& m, int, int) {
  SetBand(m, 0, PlainLevel(m));
  return true;
}

bool CThresholdingParameters::ComputeContext21(ColorDetectionMetrics& m, int regionWidth,
                                               int regionHeight) {
  const int d = LumaOfColor(m.backgroundColor) - LumaOfColor(m.dominantColor);
  if (d >= 1) {
    // A clear contrast allows a wider band: background 230 against dominant 180 differs by 50 and
    // adds 10 levels, whereas a difference of 39 adds none.
    SetBand(m, 0, PlainLevel(m) + (d >= 40 ? 10 : 0));
    return true;
  }
  return ColorShareFallback(m, regionWidth, regionHeight);
}

bool CThresholdingParameters::ComputeContext23(ColorDetectionMetrics& m, int, int) {
  int t = ThirdGapLevel(m);
  if (t <= 174) {
    const float lo = std::min(m.grayMaskedMedian, m.grayUnmaskedMedian);
    const float hi = std::max(m.grayMaskedMedian, m.grayUnmaskedMedian);
    // The level is raised only when both gray medians lie above it. The target is 1.2 times the
    // lower median but at least 175, then held to 0.8 times the upper one, and it never drops
    // below t. With t = 120 and lo = 140, hi = 240 gives 175 and hi = 200 gives 160.
    if (lo > static_cast<float>(t)) {
      const double raised = std::max(std::min(std::max(1.2 * lo, 175.0), 0.8 * hi),
                                     static_cast<double>(t));
      t = TruncToInt(raised);
    }
  }
  // Unlike the handlers whose band starts at 0, this one covers the bright end from t upward.
  SetBand(m, t, 255);
  return true;
}

bool CThresholdingParameters::ComputeContext24(ColorDetectionMetrics& m, int, int) {
  const int v = DenseWindowMedian31(m.flatGrayHist);
  // The band is centred on the flat gray level: v = 128 gives 98 to 158.
  SetBand(m, v - 30, v + 30);
  return true;
}

bool CThresholdingParameters::ComputeColorIntentBitonalContext0(ColorDetectionMetrics& m, int,
                                                                int) {
  // Any colour pixel hands the decision to the context 4 rules, which ignore the region size, so
  // zeros can be passed.
  if (m.colorPixelCount != 0) return ComputeContext4(m, 0, 0);
  const int x = TruncToInt(std::fabs(m.grayUnmaskedMean - static_cast<float>(m.grayPeakLevel)));
  // Subtracts from the threshold already stored in the metrics, so the outcome depends on its
  // earlier value and a second run would lower it again.
  const auto lower = [&m]() {
    m.grayPeakLevel = m.darkUnmaskedMeanLevel;
    m.threshold = WrappingDifference(m.threshold, m.darkUnmaskedMeanLevel);
  };
  // Acts when the unmasked mean is more than 20 levels from the gray peak or dark neutral pixels
  // outnumber flat gray ones; otherwise peak and threshold stay as they were.
  const auto lowerWhenNeeded = [&]() {
    if (x > 20)
      lower();
    else if (m.darkNeutralUnmaskedCount > m.flatGrayUnmaskedCount)
      lower();
  };
  constexpr uint64_t kVariants = (1u << 2) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 12) |
                                 (1u << 13) | (1u << 22) | (1u << 23) | (1u << 24) | (1u << 27);
  // Any of these option bits bypasses the level search and leaves just the adjustment of the
  // stored threshold.
  if ((m.optionFlags & kVariants) == 0) {
    int d = 255;
    int64_t running = 0;
    // Finds the level d at which the darkest pixels add up to unmaskedCount. With 300 unmasked,
    // 100 pixels at level 10 and 250 at level 40 give d = 40; if the sum falls short, d stays 255.
    for (int i = 0; i < 256; ++i) {
      running += m.lumaHist[i];
      if (running >= m.unmaskedCount) {
        d = i;
        break;
      }
    }
    const int t = HalfGapLevel(m);
    // The gap level is accepted only near d and with a moderate distance x: d = 40 and t = 75
    // differ by 35, so the threshold becomes 85, or 75 in statistics mode 1.
    if (std::abs(d - t) <= 40 && x <= 80) {
      const bool modeOne = m.intentStatistics != nullptr && m.intentStatistics->statisticsMode == 1;
      m.threshold = t + (modeOne ? 0 : 10);
      m.resultFlags |= kBandBit;
    } else {
      lowerWhenNeeded();
    }
  } else {
    lowerWhenNeeded();
  }
  int limit = 10;
  // The limit lies one above the highest occupied saturation level from 10 to 254, so 60 gives 61.
  // If those levels are all empty it stays 10.
  for (int i = 254; i >= 10; --i)
    if (m.saturationUnmaskedHist[i] != 0) {
      limit = i + 1;
      break;
    }
  m.resultFlags |= kLimitBit;
  m.saturationThreshold = limit;
  return true;
}

bool CThresholdingParameters::IsSolidThreshold(int level, const int* hist, int n,
                                               int maxDeviation, int maxDeviationSum) {
  // The level itself belongs to the lower part. Clamping allows levels outside the histogram, and
  // a part without levels counts as deviation 0.
  const int top = std::min(level, n - 1);
  const int low = top < 0 ? 0 : MeanDeviation(hist, 0, top).deviation;
  if (low > maxDeviation) return false;
  const int high = level >= n - 1 ? 0 : MeanDeviation(hist, std::max(level + 1, 0), n - 1).deviation;
  // Both parts must be narrow singly and together: with limits 20 and 34, deviations 18 and 16
  // pass, but 18 and 17 do not.
  return static_cast<int64_t>(low) + high <= maxDeviationSum && high <= maxDeviation;
}

bool CThresholdingParameters::IsNormThreshold(int level, const int* hist, int n,
                                              int maxDeviationLow, int maxDeviationHigh,
                                              float maxShapeLow, float maxShapeHigh) {
  // Here the two parts have separate limits and no joint one, and their shape is compared only
  // after both deviations pass.
  const int top = std::min(level, n - 1);
  if (top >= 0 && MeanDeviation(hist, 0, top).deviation > maxDeviationLow) return false;
  if (level < n - 1 && MeanDeviation(hist, std::max(level + 1, 0), n - 1).deviation > maxDeviationHigh)
    return false;
  if (GaussianShapeDeviation(hist, 0, top) > maxShapeLow) return false;
  return !(GaussianShapeDeviation(hist, level + 1, n - 1) > maxShapeHigh);
}

bool CThresholdingParameters::HasSingleGray(ColorDetectionMetrics& m, int lowLimit, int highLimit,
                                            int& low, int& high) {
  if (m.pixelCount < 20) return false;
  const int* h = m.lumaHist;
  int first = 0, last = 255;
  while (first < 256 && h[first] == 0) ++first;
  if (first == 256) return false;  // no luma at all
  while (h[last] == 0) --last;
  // From here on low and high are overwritten even if a later test returns false.
  low = first;
  high = last;
  // An occupied range of at most 11 levels, such as 100 to 110, counts as one gray without further
  // tests.
  if (high - low < 11) return true;
  const int f = LumaOfColor(m.dominantColor);
  if (f <= lowLimit || f >= highLimit) return false;
  const RangeStatistics s = MeanDeviation(h, 0, 255);
  const int c = static_cast<int>(std::clamp<int64_t>(s.mean, 0, 255));
  // The dominant colour has to lie near the mean, otherwise the mean falls between populations or
  // is pulled by a tail.
  if (std::abs(f - c) > 10) return false;
  int b1 = 0, b2 = 0;
  float error = 0.0f;
  SpreadAroundMean(h, 99, &b1, &b2, &error);
  if (b1 + b2 > 80) return false;
  // Shares of the halves and of one deviation on either side of the mean.
  int64_t lower = h[c] / 2, upper = h[c] / 2 + h[c] % 2, belowOne = 0, aboveOne = 0;
  // The pixels at the mean level are split between the halves, with an odd one going to the upper
  // half.
  for (int i = 0; i < c; ++i) lower += h[i];
  for (int i = c + 1; i < 256; ++i) upper += h[i];
  for (int i = std::max(c - s.deviation, 0); i < c; ++i) belowOne += h[i];
  for (int i = c + 1; i <= std::min(c + s.deviation, 255); ++i) aboveOne += h[i];
  const int64_t total = lower + upper;
  float a = 0.0f, b = 0.0f, u = 0.0f, v = 0.0f;
  if (total != 0) {
    const float n = static_cast<float>(total);
    a = static_cast<float>(upper) / n - 0.5f;
    b = static_cast<float>(lower) / n - 0.5f;
    // In a normal distribution about 34 % of the values lie within one deviation on one side of
    // the mean. Half of the mean level's pixels are added because the sums above leave that level
    // out.
    v = static_cast<float>(aboveOne + h[c] / 2 + h[c] % 2) / n - 0.34f;
    u = static_cast<float>(belowOne + h[c] / 2) / n - 0.34f;
  }
  // The range covers the span between the limits and grows where the spread reaches further: c =
  // 128, b1 = 30 and lowLimit = 100 give low = 98.
  low = std::min(c - b1, lowLimit + 1);
  high = std::max(c + b2, highLimit - 1);
  // Accepts halves of 48 to 52 % and one-deviation shares of 30 to 38 %, so a lopsided or
  // two-peaked histogram tends to fail.
  return std::fabs(a) <= 0.02f && std::fabs(b) <= 0.02f && std::fabs(u) <= 0.04f &&
         std::fabs(v) <= 0.04f;
}
