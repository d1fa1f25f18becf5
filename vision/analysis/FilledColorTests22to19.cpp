// Contexts 22, 23, 24, 17 and 19: concentrated phase-2 levels inside the region's own colour
// (22), a bright background judged by the inner and outer luminosity (23), a very uniform light
// region (24), a thin strip or small coloured region (17), and a near-neutral dominant colour
// with one dense gray peak (19, a direct decision).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/FilledColorDecision.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/OuterBackground.h"
#include "vision/analysis/PeakRoutines.h"

namespace tn::analysis {
namespace {

// These tests turn measurements of the region and its surroundings into a context number, or 0 for
// no match. Four of them add points and history credit and compare the total with a fixed limit,
// while the last is a single conjunction with no score. They share the metrics in m_, the inputs
// in in_ and the history in s_, and two density checks go through PeakWindowShare. Test17 and
// Test19 require optionBit7, and Test19 also requires that no context has been set in the metrics,
// so it depends on running after that field is settled.
constexpr uint32_t kFlagBrightBackground = 1u << 17;

inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

// Sum of a level histogram within `radius` of the median of its densest `width`-level window,
// over `denominator` (double division, stored as float).
float PeakWindowShare(const int32_t* h, int width, int radius, int32_t denominator) {
  // The median is taken inside the densest window, so a distant second cluster does not pull it
  // away. The caller picks the denominator: a histogram holding 300 counts over a denominator of
  // 1000 can reach at most 0.3, however concentrated it is.
  const int32_t median = FindDenseWindow(h, width).median;
  const int64_t sum = RangeSum(h, 256, int64_t{median} - radius, int64_t{median} + radius);
  return static_cast<float>(static_cast<double>(sum) / denominator);
}


}  // namespace

// Eleven tests give 5 points each against 54.5, so without history all must hold. The tally share
// is added without a cap.
int FilledColorDecision::Test22() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!(m.dominantIsGray == 0 && s_.HistoryGate(22))) return 0;
  float score = in.strongColorPct > 40.0f ? 5.0f : 0.0f;
  if (in.strongHueShare > 0.95f) score += 5.0f;
  if (PeakWindowShare(m.hue1ValueHist, 11, 50, m.unmaskedCount) > 0.6f) score += 5.0f;
  if (PeakWindowShare(m.hue1SaturationHist, 11, 50, m.unmaskedCount) > 0.6f) score += 5.0f;
  const float uhp = m.unmaskedHuePeak, whp = m.wideHuePeak, bhp = m.broadHuePeak;
  if (uhp >= 0.0f && whp >= 0.0f && bhp >= 0.0f && HueDistance(uhp, whp) < 20.0f &&
      (HueDistance(uhp, bhp) < 20.0f || HueDistance(whp, bhp) < 15.0f))
    score += 5.0f;
  if (in.colorUniformityFlag) score += 5.0f;
  if (in.midGrayUniformityFlag || m.flatGrayCount == 0) score += 5.0f;
  if (in.darkUniformityFlag || darkNeutralWeak_) score += 5.0f;
  // Between 12 and 18 the band neither earns nor costs anything; below 12 the gap to a good band
  // is 10 points.
  if (m.bandHueUniformity >= 18.0f)
    score += 5.0f;
  else if (m.bandHueUniformity < 12.0f)
    score -= 5.0f;
  if (m.bandDistanceUniformity >= 18.0f) score += 5.0f;
  // The limit of 50 means all ten tests before it have passed, so the surround is examined only
  // when it can decide the result.
  if (score >= 50.0f && DominantColorSurrounds()) score += 5.0f;
  const float hp = m.huePeak, shp = m.secondHuePeak;
  if (in.scoreMarked && (hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) >= 20.0f)) {
    const int32_t c1 = m.huePeakCount, c2 = m.secondHuePeakCount;
    // A second peak with a tenth of the larger count is enough to cost 5 points: 100 against 900
    // gives 0.11. The zero checks keep the division defined.
    if (c1 != 0 && c2 != 0 &&
        static_cast<double>(std::min(c1, c2)) / std::max(c1, c2) >= 0.1) {
      score -= 5.0f;
    } else if ((hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) >= 40.0f) &&
               Share(HueWindowMass15(m.hueHist, m.achromaticCount, hp), m.hsvCount) > 0.1f) {
      score -= 5.0f;
    }
  }
  if (in.historyEnabled) score += s_.TallyShare(22);
  return score >= 54.5f ? 22 : 0;
}

// The evidence adds up to 35 against 34.5 on both paths, so without history nothing may be
// missing. The bright-background bit is set in m.resultFlags only on acceptance.
int FilledColorDecision::Test23() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  if (!s_.HistoryGate(23)) return 0;
  const bool wideOption = ((m.optionFlags >> 37) & 1u) != 0;
  // The brighter part's median, chroma and peak.
  float g, x;
  int32_t gi;
  // Equal means select the unmasked part. All three values come from the same part, so they must
  // be switched together.
  if (m.grayMaskedMean <= m.grayUnmaskedMean)
    g = m.grayUnmaskedMedian, x = m.chromaUnmaskedMedian, gi = m.grayUnmaskedPeakLevel;
  else
    g = m.grayMaskedMedian, x = m.chromaMaskedMedian, gi = m.grayMaskedPeakLevel;
  // Takes the larger of median and peak: median 160 with a peak at 180 becomes 180 and passes the
  // 170 limit used with this option.
  if (wideOption && g <= static_cast<float>(gi)) g = static_cast<float>(gi);
  // The && binds before the ?:, so either the option with a high hint, or a tally or optionBit17,
  // sets this. It relaxes three limits below: 70 to 55, 11 to 16 and 20 to 30.
  const bool k23 = in.optionBit9 && m.hostHintE > 90.0f ? true : s_.Tally(23) > 0 || in.optionBit17;

  // Hue consistency is used when strong colour is at least light minus white plus flat gray: 30 -
  // 20 + 25 = 35 against 40 picks hue.
  const float v = in.lightPct - in.whitePct + in.flatGrayPct <= in.strongColorPct
                      ? m.hueConsistency
                      : m.colorConsistency;
  float score = v > (k23 ? 55.0f : 70.0f) ? 5.0f : 0.0f;
  if (g > (wideOption ? 170.0f : 200.0f)) score += 5.0f;
  if (x < (k23 ? 16.0f : 11.0f))
    score += 5.0f;
  else if ((wideOption || x < 66.0f) &&
           std::fabs(m.maskedHuePeak - m.huePeak) < (k23 ? 30.0f : 20.0f))
    score += 5.0f;
  if (m.chromaMean > 11.0f) score += 5.0f;
  const float dd = std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian);
  if (dd > 60.0f) score += 5.0f;
  if (wideOption) {
    // Replaces the median test above when that one failed, so the two never both score.
    if (dd <= 60.0f && std::abs(int64_t{m.grayUnmaskedPeakLevel} - m.grayMaskedPeakLevel) > 60)
      score += 5.0f;
    score += 10.0f;
  } else {
    // The darker part's mean is the reference that the surroundings are compared with.
    const float luminosity = std::min(m.grayMaskedMean, m.grayUnmaskedMean);
    if (in.probe != nullptr) ++in.probe->luminosityChecks;
    // Edges are summed in 64 bits, and the range check runs before the narrowing casts. A region
    // whose edge exceeds INT32_MAX skips the validation and falls to the two weaker tests.
    const int64_t right = int64_t{in.regionLeft} + in.regionWidth;
    const int64_t bottom = int64_t{in.regionTop} + in.regionHeight;
    const bool outside =
        right <= INT32_MAX && bottom <= INT32_MAX &&
        ValidateInOutBackgroundLuminosity(&m, in.bits, in.width, in.height, in.bpp, in.stride,
                                          in.regionLeft, in.regionTop, static_cast<int32_t>(right),
                                          static_cast<int32_t>(bottom), luminosity, 50.0f);
    if (outside) {
      score += 10.0f;
    } else {
      // Both fallback tests together give the same 10 points as a successful validation.
      if (m.outerUniformity > 95.0f) score += 5.0f;
      if (std::fabs(luminosity - m.outerLuminance) < 50.0f) score += 5.0f;
    }
  }
  if (in.historyEnabled) score += s_.TallyShare(23) + s_.Learned(23);
  if (score < 34.5f) return 0;
  m.resultFlags |= kFlagBrightBackground;
  return 23;
}

// Eight tests give 5 points each against 39.5; a single miss needs at least 4.5 from the tally
// share.
int FilledColorDecision::Test24() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!s_.HistoryGate(24)) return 0;
  // A narrow range of 25 levels either side, so the 0.99 limit below asks for almost a single luma
  // level across the unmasked part.
  const float lumaShare = PeakWindowShare(m.lumaUnmaskedHist, 21, 25, m.unmaskedCount);
  float score = in.flatGrayPct >= 89.0f ? 5.0f : 0.0f;
  if (in.flatGrayPctOfNonLight > 99.0f) score += 5.0f;
  if (unmaskedShare_ > 0.88f) score += 5.0f;
  if (lumaShare > 0.99f) score += 5.0f;
  if (in.colorUniformityFlag || m.strongColorCount == 0) score += 5.0f;
  if (in.midGrayUniformityFlag || m.flatGrayCount == 0) score += 5.0f;
  if (in.darkUniformityFlag || darkNeutralWeak_) score += 5.0f;
  // Reached only when all seven earlier tests passed, as 35 is their maximum.
  if (score >= 35.0f && DominantColorSurrounds()) score += 5.0f;
  if (in.historyEnabled) score += s_.TallyShare(24);
  return score >= 39.5f ? 24 : 0;
}

// Seven tests give 5 points each against 34.5. There is no history gate or tally here, only the
// learned value, capped at 10, which can cover two misses.
int FilledColorDecision::Test17() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!in.optionBit7 || m.dominantIsGray != 0) return 0;
  const bool seen = s_.Seen(17);
  // For example, 6 by 240 fits the size limits, while 9 by 400 is too thick. A strip replaces the
  // hue consistency test and lowers the wide hue limit from 0.7 to 0.5.
  const bool thinStrip = std::min(in.regionWidth, in.regionHeight) <= 8 &&
                         std::max(in.regionWidth, in.regionHeight) >= 201 &&
                         m.whiteQuietZoneResult == 4 && m.outerUniformity > 95.0f &&
                         std::fabs(m.outerLuminance - m.grayUnmaskedMean) > 50.0f &&
                         in.strongColorPctOfNonLight > 98.0f;
  const float hp = m.huePeak, shp = m.secondHuePeak;
  float score = 0.0f;
  if (m.hueConsistency > 10.0f || thinStrip) {
    score = 5.0f;
  } else if (in.darkPct + in.flatGrayPct < in.strongColorPct) {
    const bool closeHues = hp >= 0.0f && shp >= 0.0f && HueDistance(hp, shp) <= 50.0f;
    const float secondShare =
        Share(HueWindowMass15(m.hueHist, m.achromaticCount, shp),
              int64_t{m.hsvCount} - m.achromaticCount);
    // The points are lost only if the second hue is distant or missing, holds over 15% of the
    // chromatic pixels and has a peak count of at least 11.
    if (closeHues || secondShare <= 0.15f || m.secondHuePeakCount < 11) score = 5.0f;
  }
  if (in.strongHueShare > 0.1f) score += 5.0f;
  if (wideHueShare_ >= 0.7f || (wideHueShare_ >= 0.6f && seen) || (wideHueShare_ >= 0.5f && thinStrip))
    score += 5.0f;
  if (m.unmaskedHuePeak >= 0.0f && m.wideHuePeak >= 0.0f &&
      HueDistance(m.unmaskedHuePeak, m.wideHuePeak) < 20.0f)
    score += 5.0f;
  const float colorAlong = Along(m.colorUniformity);
  // An earlier sighting of this context lowers this limit and the two after it, for example from
  // 18 to 16 here.
  if (colorAlong >= 18.0f || (colorAlong >= 16.0f && seen)) score += 5.0f;
  if (m.bandHueUniformity >= 18.0f || (m.bandHueUniformity >= 16.0f && seen)) score += 5.0f;
  if (m.bandDistanceUniformity > 15.0f || (m.bandDistanceUniformity > 10.0f && seen)) score += 5.0f;
  if (in.historyEnabled) score += std::min(s_.Learned(17), 10.0f);
  return score >= 34.5f ? 17 : 0;
}

// Every condition must hold; neither history nor a surplus elsewhere can make up for a failed one.
int FilledColorDecision::Test19() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!in.optionBit7 || m.context != 0) return 0;
  const int32_t m0 = Window50Median(m.grayUnmaskedHist);
  const int64_t c = RangeSum(m.grayUnmaskedHist, 256, int64_t{m0} - 50, int64_t{m0} + 50);
  const uint32_t dominant = m.dominantColor;
  const int32_t blue = BlueOf(dominant), green = GreenOf(dominant), red = RedOf(dominant);
  const int32_t mean = (blue + green + red) / 3;
  // Sums each channel's distance from their mean. Blue 100, green 104 and red 111 have mean 105
  // and give 5 + 1 + 6 = 12, below the limit of 21.
  const int32_t chroma = std::abs(blue - mean) + std::abs(green - mean) + std::abs(red - mean);
  const bool near = chroma < 21 && m.colorConsistency > 40.0f &&
                    m.flatGrayCount == m.flatGrayUnmaskedCount && in.darkPct < in.flatGrayPct &&
                    Along(m.midGrayUniformity) >= 18.0f && Along(m.darkUniformity) >= 18.0f &&
                    m.strongColorCount < 5 && std::abs(int64_t{m0} - m.grayPeakLevel) <= 24 &&
                    Share(c, m.unmaskedCount) > 0.5f;
  return near ? 19 : 0;
}

}  // namespace tn::analysis
