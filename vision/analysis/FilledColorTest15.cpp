// Context 15: a coloured region whose hues gather within 90 degrees of the dominant unmasked
// hue, judged with its dark and white balance, the agreement of the phase-1 hues, the column
// bands, the size measures and the history. Marks resultFlags bits 4 and 19 on its way, whether
// it passes or not.
#include <algorithm>
#include <cmath>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/FilledColorDecision.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/PeakRoutines.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {
namespace {

constexpr uint32_t kFlagMarker = 1u << 4;
constexpr uint32_t kFlagGrayPeakShare = 1u << 19;

// Has no check for a zero total. The hue shares are taken after hsvUnmaskedCount is known to be at
// least 1; elsewhere 0 / 0 gives NaN, which fails the comparison with 0.75.
inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

}  // namespace

// Scores the region from 0 or a negative start. Nine steps (11 to 19) can add 5 points, 45 in all,
// against a pass limit of 44.5. Without history points all nine must therefore succeed and no
// penalty may fall; history15 and the learned points of step 24 are what can make up for a miss.
int FilledColorDecision::Test15() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const bool seen = s_.Seen(15), last = s_.Last(15), predominant = s_.Predominant(15);
  const bool known = last || seen || predominant;
  // 1. Gate.
  if (!(m.dominantIsGray == 0 && (s_.anyForced || (!s_.large && known)))) return 0;

  // 2 .. 4.
  const int32_t tally = s_.Tally(15);
  // The share of earlier decisions that were 15, scaled to 10 points: 3 of 8 gives 3.75. It needs
  // at least two decisions, so that a single one cannot give the full 10, and optionBit15 switches
  // it off.
  const float history15 = !in.optionBit15 && m.decisionCount >= 2 && tally > 0
                              ? 10.0f * static_cast<float>(tally) / static_cast<float>(m.decisionCount)
                              : 0.0f;
  const bool solidWhite = in.strongColorPctOfNonLight > 99.0f && m.unmaskedCount == 0 &&
                          m.grayMean > 220.0f;
  // The three limits work in different directions: lo is a ceiling for strongHueShare, hi a
  // ceiling for hueConsistency and k a floor for broadHueShare_. Lowering k makes step 12 easier,
  // lowering lo or hi makes its step harder.
  float lo = small_ ? 0.88f : 0.8f;
  float hi = small_ ? 93.5f : 92.0f;
  float k = in.historyEnabled ? 0.8f : 0.9f;

  // 5, 6.
  const float hp = m.huePeak, shp = m.secondHuePeak, uhp = m.unmaskedHuePeak;
  // Both masses stay 0 when there is no HSV pixel, which also avoids the division by zero.
  double peakMass1 = 0.0, peakMass2 = 0.0;
  if (m.hsvCount >= 1) {
    peakMass1 = static_cast<double>(HueWindowMass15(m.hueHist, m.achromaticCount, hp)) / m.hsvCount;
    peakMass2 = static_cast<double>(HueWindowMass15(m.hueHist, m.achromaticCount, shp)) / m.hsvCount;
  }
  // A small marked region with few strongly coloured pixels and an earlier 15 in the tally. It
  // gets a lower hue threshold, the band hue points and a milder two-hue penalty.
  const bool fewSmall = in.strongColorPctOfNonLight < 80.0f && in.regionWidth < 100 &&
                        in.regionHeight < 100 && tally > 0 && in.scoreMarked &&
                        m.bandDistanceUniformity > 17.0f && m.strongColorCount < 100;

  // 7, 8. Limits for a region of many hues, and the band bonus.
  const float hc = m.hueConsistency;
  if (hc < 50.0f) {
    // A region already known as 15 keeps the higher ceiling; an unknown one must show a strong hue
    // share under 0.5.
    if (!known) lo = 0.5f;
    hi = in.historyEnabled ? 80.0f : 70.0f;
    k = 0.62f;
  } else if (in.historyEnabled) {
    hi = 100.0f;
  }
  // bonus is in degrees and widens the hue gaps of step 13. If all three cases below apply it
  // reaches 20, so the unmasked and wide hues may lie almost 40 degrees apart instead of 20, and k
  // drops from 0.62 to 0.56.
  float bonus = 0.0f;
  bool hueOK = true;
  if (in.colorUniformityFlag && m.hostHintB > 1 &&
      (m.brightTailBackground || m.maskedLightBackground) && hc < 50.0f) {
    hueOK = m.bandDistanceUniformity < 18.0f;
    bonus = hueOK ? 0.0f : 5.0f;
  }
  if (!hueOK && !in.optionBit15) k -= 0.02f;
  if (history15 > 5.0f && !in.optionBit15) {
    k -= 0.02f;
    bonus += 5.0f;
  }
  if (in.optionBit31 && in.optionBit26 && tally > 0) {
    k -= 0.02f;
    bonus += 10.0f;
  }

  // 9. Do the unmasked hues gather within 90 degrees of their peak?
  bool hueGood = false, manyHueShare = true;
  if (m.hsvUnmaskedCount >= 1) {
    manyHueShare = Share(m.unmaskedHuePeakCount, m.hsvUnmaskedCount) > 0.75f;
    const float cum = m.chromaUnmaskedMedian;
    // The paler the unmasked pixels, the smaller the share that must gather. Chroma 30 gives c =
    // 0.1 and t = 0.73; chroma 20 gives 0.2, clamped to 0.15, and t = 0.68. Earlier 15s lower t by
    // another 0.1. Above chroma 60 hueGood stays false.
    if (cum <= 60.0f) {
      double t;
      if (cum > (fewSmall ? 50.0f : 40.0f)) {
        t = 0.83;
      } else {
        const double c = std::clamp((40.0 - static_cast<double>(cum)) / 100.0, 0.1, 0.15);
        t = 0.83 - c;
      }
      if (m.outerUniformity > 95.0f && m.whiteQuietZoneResult == 4) t -= 0.05;
      if (fewSmall && history15 > 0.0f) t -= 0.1;
      if (tally > 0) t -= 0.1;
      // The hue is searched again with the 90 window instead of reusing unmaskedHuePeak, so that
      // the share below is measured around a peak found at the same width.
      const float h = FindDominantHue(m.hueUnmaskedHist, 1, 90, m.achromaticUnmaskedCount);
      hueGood = t < static_cast<double>(Share(
                        HueWindowMass(m.hueUnmaskedHist, h, 90, m.achromaticUnmaskedCount),
                        m.hsvUnmaskedCount));
    }
  }

  // 10. Start.
  float score;
  // A start of -100 outweighs the 45 points of the steps below. An unknown region can also collect
  // both deductions and start at -200.
  if (!(in.optionBit22 || in.optionBit17 || known)) {
    score = in.strongColorPct > 95.0f ? -100.0f : 0.0f;
    if ((in.flatGrayPctOfNonLight > 90.0f && in.whitePct < 5.0f && !hueGood &&
         std::fabs(m.chromaUnmaskedMedian - m.chromaMedian) > 10.0f) ||
        in.flatGrayPctOfNonLight == 100.0f)
      score -= 100.0f;
  } else {
    // A known or option-backed region starts low only if all of these signs of a light, purely
    // flat gray area come together.
    score = (highScore_ || bigArea_) && in.optionBit20 && m.hostHintB == 1 &&
                    in.flatGrayPctOfNonLight == 100.0f && m.grayUnmaskedMean > 180.0f
                ? -100.0f
                : 0.0f;
  }

  // 11, 12.
  if (hc <= hi || solidWhite) score += 5.0f;
  if (wideHueShare_ > 0.54f && broadHueShare_ >= k && in.strongHueShare < lo) score += 5.0f;

  // 13. Hue agreement.
  const float dA = HueGap(uhp, m.wideHuePeak);
  // The broad peak has a veto: with bonus 0, hues of 10 (unmasked), 25 (wide) and 45 (broad) pass
  // the first gap of 15, but the broad hue is 35 and 20 degrees from the others, so the first
  // branch is refused. The branches after it accept other evidence for the same 5 points.
  const bool broadApart = HueGap(uhp, m.broadHuePeak) >= bonus + 20.0f &&
                          HueGap(m.wideHuePeak, m.broadHuePeak) >= bonus + 15.0f;
  if (dA < bonus + 20.0f && !broadApart) {
    score += 5.0f;
  } else if (m.colorfulRegion && hueGood &&
             ((broadHueShare_ > 0.93f && m.maskedLightBackground) ||
              (broadHueShare_ > 0.92f && tally > 0))) {
    score += 5.0f;
  } else if ((wideHueShare_ > 0.95f && solidWhite) ||
             (m.brightTailBackground && broadHueShare_ > 0.99f &&
              HueGap(uhp, m.broadHuePeak) < 20.0f)) {
    score += 5.0f;
  } else if (m.maskedLightBackground) {
    if ((m.colorfulRegion && m.whiteBackground && manyHueShare && m.twoGrayPeaks &&
         m.grayMaskedMedian <= 220.0f) ||
        (m.brightSampleCount == 0 && m.colorfulRegion && m.outerUniformity > 95.0f &&
         broadHueShare_ >= 1.0f && std::fabs(m.grayUnmaskedMean - m.grayMaskedMean) > 80.0f &&
         m.bandHueUniformity + m.bandDistanceUniformity >= 36.0f &&
         std::fabs(m.outerLuminance - m.grayMaskedMean) < 20.0f))
      score += 5.0f;
  }

  // 14 .. 18. Uniformity.
  const float colorAlong = Along(m.colorUniformity);
  if (in.colorUniformityFlag || tally > 0 || (colorAlong > 11.0f && hc > 75.0f)) score += 5.0f;
  if (in.midGrayUniformityFlag || m.flatGrayCount == 0 || m.darkExceedsFlatGray ||
      ((predominant || seen || (last && in.flatGrayPct < in.strongColorPct)) &&
       Along(m.midGrayUniformity) > 10.0f))
    score += 5.0f;
  if (in.darkUniformityFlag || darkNeutralWeak_ ||
      (in.strongColorPct < 0.1f && in.colorUniformityFlag && m.darkCount < m.colorPixelCount))
    score += 5.0f;
  const float bandHue = m.bandHueUniformity, bandDistance = m.bandDistanceUniformity;
  // The order keeps the penalty for last: a band hue under 12 is punished only if neither distance
  // uniformity with a good hue nor fewSmall has rescued it. From 12 up to the limit, with no
  // rescue, the score is left alone.
  if (bandHue >= thr1_)
    score += 5.0f;
  else if (bandHue >= 17.0f && hueGood)
    score += 5.0f;
  else if (bandHue < 17.0f && bandDistance >= 19.0f && hueGood)
    score += 5.0f;
  else if (fewSmall)
    score += 5.0f;
  else if (bandHue < 12.0f && (!in.optionBit31 || !in.optionBit26) && history15 < 5.0f)
    score -= 5.0f;
  if (bandDistance >= thr2_) score += 5.0f;

  // 19. The surround, and the sticky case of a region without white.
  const float outerToGray = std::fabs(m.outerLuminance - m.grayMean);
  const float maskedToGray = std::fabs(m.grayMaskedMean - m.grayMean);
  bool sticky = false;
  bool stickyCase = true;
  if (m.brightTailBackground || m.maskedLightBackground ||
      (m.outerLuminance > 225.0f && m.outerUniformity > 90.0f) || (small_ && m.whiteBackground) ||
      (m.hostHintA > 1 && m.whiteBackground && m.colorfulRegion)) {
    // Dark neutral ink that outweighs both gray and colour withholds the 5 points but takes none
    // away.
    const bool darkInk = m.brightTailBackground && !darkNeutralWeak_ &&
                         in.darkPctOfNonLight > 2.0f * in.flatGrayPctOfNonLight &&
                         in.darkPctOfNonLight > in.strongColorPctOfNonLight &&
                         m.darkChromaMean <= 14.0f;
    if (!darkInk) score += 5.0f;
    // sticky is kept beyond this step: in step 24 it can also hold back the learned points of a
    // marked region.
    sticky = in.optionBit23 && in.whitePct == 0.0f;
  } else if (in.optionBit22 || in.optionBit17) {
    score += 5.0f;
    sticky = in.optionBit23 && in.whitePct == 0.0f;
  } else if (in.optionBit23) {
    score -= 5.0f;
    sticky = in.whitePct == 0.0f;
  } else {
    stickyCase = false;
    if (in.strongColorPctOfNonLight == 100.0f &&
        (m.outerUniformity <= 80.0f || std::fabs(m.outerLuminance - m.grayMaskedMean) >= 50.0f))
      score += 5.0f;
  }
  if (stickyCase && sticky && outerToGray < 20.0f && maskedToGray < 20.0f) score -= 5.0f;

  // 20. Size penalties.
  bool skipNext = false;
  if (bigArea_) {
    if (in.strongColorPct < in.darkPct && bandDistance < 18.5f &&
        in.strongColorPct < in.flatGrayPct && in.flatGrayPct > 10.0f && in.darkPct > 10.0f &&
        hc == 0.0f)
      score -= 5.0f;
    if (in.strongColorPct < in.darkPct && in.flatGrayPct > 0.0f && in.strongColorPct > 10.0f &&
        in.darkPct > 40.0f && hc < 30.0f && in.scoreMarked && !predominant && !seen && !last &&
        bandDistance < 18.5f) {
      if (unmaskedShare_ > 0.5f) score -= 10.0f;
      // Set even when unmaskedShare_ is 0.5 or less and nothing was deducted, so the next penalty
      // is passed over in both cases.
      skipNext = true;
    }
  }
  if (!skipNext && bandDistance < 18.0f && (in.optionBit20 || in.scoreMarked) &&
      (bigArea_ || s_.large || (highScore_ && hc == 0.0f && !m.twoGrayPeaks))) {
    const bool closeHues = hp >= 0.0f && shp >= 0.0f && HueDistance(hp, shp) <= 40.0f;
    if (!(peakMass1 >= 0.7) && !closeHues && in.whitePct < 50.0f && peakMass2 > 0.2 &&
        m.grayMaskedMedian > 250.0f)
      score -= 10.0f;
  }

  // 21, 22. Two separate hues.
  const float dH = HueGap(hp, shp);
  const float outerToMasked = std::fabs(m.outerLuminance - m.grayMaskedMean);
  // Sets the score instead of subtracting, which discards all points so far; after this only the
  // history points of step 24 can raise it.
  if (dH > 40.0f && in.optionBit9 && hc < 40.0f && m.hostHintE < 50.0f &&
      m.whiteQuietZoneResult < 4 && outerToMasked > 30.0f && m.outerUniformity < 80.0f &&
      m.outerSideAgreement < 40.0f)
    score = 0.0f;
  if (dH >= 20.0f) {
    const int32_t c1 = m.huePeakCount, c2 = m.secondHuePeakCount;
    // The smaller peak relative to the larger, 0 if either is empty. Counts of 30 and 100 give
    // 0.3, below 0.43: the second hue is minor and the milder branch applies.
    const float ratio = c1 == 0 || c2 == 0 ? 0.0f
                                           : static_cast<float>(std::min(c1, c2)) /
                                                 static_cast<float>(std::max(c1, c2));
    if (ratio < 0.43f || m.hostHintB > 1 || seen || in.optionBit7) {
      if ((history15 == 0.0f && in.optionBit23 && in.scoreMarked && m.whiteQuietZoneResult < 4 &&
           m.outerUniformity < 75.0f && !seen && !predominant) ||
          (ratio > 0.5f && in.optionBit15))
        score -= 5.0f;
    } else {
      // The exact comparison works because the score has moved only in steps of 5 up to here,
      // which a float holds exactly. 45 means that all nine steps succeeded without a deduction.
      if (m.brightTailBackground && score == 45.0f) {
        const int32_t p = FindHistogramPeak(m.grayUnmaskedHist, 50, 1);
        const int64_t around = RangeSum(m.grayUnmaskedHist, 256, int64_t{p} - 60, int64_t{p} + 60);
        if (Share(around, m.unmaskedCount) > 0.75f) m.resultFlags |= kFlagGrayPeakShare;
      }
      if (tally < 1)
        score -= std::max(dH - 20.0f, 5.0f);
      else if (!fewSmall)
        score -= 5.0f;
    }
    if (ratio > 0.1f) m.resultFlags |= kFlagMarker;
  }

  // 23, 24.
  if (in.scoreMarked && (in.flatGrayPctOfNonLight >= 98.0f || bigArea_) &&
      std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian) < 40.0f && m.whiteQuietZoneResult < 4)
    score -= 5.0f;
  // history15 is added without conditions, while the learned points need colour evidence, a region
  // that is not stuck and a light masked part or surround, or a clear step between them.
  if (in.historyEnabled) {
    score += history15;
    const bool evidence = (in.optionBit31 && in.optionBit26) || in.flatGrayPctOfNonLight >= 95.0f ||
                          hc > 0.0f || hueGood;
    const bool notStuck = !in.scoreMarked || !sticky || m.hueBackgroundFound ||
                          outerToGray >= 20.0f || maskedToGray >= 20.0f;
    const bool light = m.grayMaskedMean >= 200.0f || m.outerLuminance >= 220.0f ||
                       std::fabs(m.grayMean - m.outerLuminance) >= 70.0f;
    if (evidence && notStuck && light) score += s_.Learned(15);
  }

  // 25, 26.
  if (score >= 44.5f) {
    if (m.hostHintB == 1 && m.hueBackgroundFound && m.outerBottomUniformity > 70.0f &&
        m.outerLuminance < 160.0f && outerToMasked < 20.0f)
      score = 0.0f;
    if (static_cast<float>(in.regionWidth) > 10.0f * s_.scaleX &&
        static_cast<float>(in.regionHeight) > 10.0f * s_.scaleY && !m.maskedLightBackground &&
        in.strongHueShare < 0.4f && !m.brightTailBackground && !m.twoGrayPeaks &&
        m.histogramSparsityScore == 0.0f && in.optionBit12 && history15 < 5.0f && m.hostHintB <= 1)
      score -= 5.0f;
  }
  return score >= 44.5f ? 15 : 0;
}

}  // namespace tn::analysis
