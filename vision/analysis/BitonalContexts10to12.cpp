// Scored bitonal candidates 10 to 12: a colour bitonal candidate judged by its hues and the
// luminosity of its masked and unmasked parts (10, which also sets the saturation threshold),
// and two plain point sums (11, 12).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BitonalDecision.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/PeakRoutines.h"

namespace tn::analysis {
namespace {

constexpr uint32_t kFlagMarker = 1u << 4;
constexpr uint32_t kFlagSaturation = 1u << 10;
constexpr uint32_t kNoColor = 0xFFFFFFFFu;  // backgroundColor while not determined

inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

int64_t RangeSum(const int32_t* h, int64_t from, int64_t to) {
  int64_t sum = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i <= std::min<int64_t>(to, 255); ++i) sum += h[i];
  return sum;
}

// The saturation threshold of a context-10 region: the lowest strong-colour chroma level, or,
// when it lies below the dark pixels' highest chroma, the level holding the target share of the
// strong-colour pixels.
int32_t ColourSaturationLimit(const ColorDetectionMetrics& m) {
  // Without dark pixels this stays 0, so the first return below is taken.
  int32_t darkTop = 0;
  for (int k = 255; k >= 0; --k)
    if (m.darkChromaHist[k] != 0) {
      darkTop = k;
      break;
    }
  // One past the scale: with no strong-colour pixels 256 is returned, as it exceeds any dark
  // level.
  int32_t colorLow = 256;
  for (int k = 0; k < 256; ++k)
    if (m.strongColorChromaHist[k] != 0) {
      colorLow = k;
      break;
    }
  // No overlap: with colours from 80 up and dark pixels up to 60, the limit 80 separates them.
  // Below this line the two ranges overlap and some colour pixels must be given up.
  if (colorLow >= darkTop) return colorLow;
  const float unmaskedHue = FindDominantHue(m.hueUnmaskedHist, 1, 15, m.achromaticUnmaskedCount);
  // True when nearly all hues of the region lie around the hue of the unmasked pixels, which means
  // the ink is coloured too. Testing hsvCount first keeps the division from seeing 0.
  const bool hueWide =
      m.darkChromaMean > 20.0f && m.hsvCount >= 1 &&
      Share(HueWindowMass(m.hueHist, unmaskedHue, 15, m.achromaticCount), m.hsvCount) > 0.95f;
  const float share = m.darkNeutralCount == 0 ? 0.2f
                      : Share(m.darkCount, m.darkNeutralCount) > 1.2f ? 0.2f
                                                                     : 0.1f;
  // At least one pixel is wanted; a target of 0 would be met at level 0 before any colour is seen.
  // With hueWide the target is all strong-colour pixels, not a tenth or a fifth.
  const float target = hueWide ? std::max(static_cast<float>(m.strongColorCount), 1.0f)
                               : std::max(share * static_cast<float>(m.strongColorCount), 1.0f);
  const int64_t wanted = TruncToInt(target);
  int64_t running = 0;
  // With 250 strong-colour pixels and a share of 0.1 the target is 25: if level 30 holds 20 and
  // level 40 holds 10, the running sum passes it at 40. The search stops at 120, and 121 means the
  // target was not reached.
  for (int k = 0; k <= 120; ++k) {
    running += m.strongColorChromaHist[k];
    if (running >= wanted) return k;
  }
  return 121;
}

}  // namespace

// Collects evidence in steps of 5 points, with some penalties graded by the measured value, and
// accepts from 59.5. The record is written only after acceptance, so a rejected region reaches
// Context11 without changes from this body's own assignments.
int BitonalDecision::Context10() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const int a = s_.a, b = s_.b;
  const bool seen = s_.Seen(10), predominant = s_.Predominant(10), last = s_.Last(10);
  // 1. Examination.
  const IntentStatistics* stats = m.intentStatistics;
  // A history of this context opens the test only for regions that are not large; a forced context
  // or the flag in the statistics block opens it for any size.
  const bool examined = ((seen || predominant || last) && !s_.large) || s_.anyForced ||
                        (in.historyEnabled && stats != nullptr && stats->statisticsFlagA != 0);
  if (!examined) return kNextCandidate;
  const bool prior = seen || predominant;

  // 2 .. 4. Settings.
  const double d = in.darkNeutralPerColor;
  const float tallyShare = s_.TallyShare(10);
  const float darkLimit = in.optionBit20 && !prior ? 50.0f : 70.0f;
  const float learned = s_.Learned(10);
  // Any tally for this context doubles the tolerated flat gray, but optionBit20 overrides that and
  // tolerates none.
  const float flatLimit = in.optionBit20 ? 0.0f : tallyShare > 0.0f ? 1.0f : 0.5f;
  const InkSpread ink = Spread();
  // The first match wins, so optionBit7 keeps the limit at 70 even for chromatic ink.
  float darkChromaLimit = in.optionBit7            ? 70.0f
                          : ink.strong || ink.ln   ? 35.0f
                          : m.darkCount < 101      ? 55.0f
                                                   : 50.0f;
  const bool spread = ink.strong || ink.ln;
  const float neutralShare = in.darkNeutralPct / in.darkPct;
  // Neutral ink: over half of the dark pixels are neutral and their mean chroma is low. If both
  // percentages are 0 the quotient is NaN and the test fails.
  const bool inkPair = neutralShare > 0.5f && 0.0f <= m.darkNeutralChromaMean &&
                       m.darkNeutralChromaMean < 40.0f;

  // 5. How much of the hue histogram lies around the one or two phase-1 hues.
  const float hueA = m.huePeak, hueB = m.secondHuePeak;
  const int64_t massA = HueWindowMass(m.hueHist, hueA, 15, m.achromaticCount);
  const int64_t massB = HueWindowMass(m.hueHist, hueB, 15, m.achromaticCount);
  const double chromatic = static_cast<double>(m.hsvCount) - m.achromaticCount;
  float fracA = static_cast<float>(massA / chromatic);
  float fracB = static_cast<float>(massB / chromatic);
  bool merged = false;
  // Two hues less than 40 apart count as one. Shares of 0.6 and 0.3 become 0.9 and 0, which meets
  // a tolerance of 0.7 that 0.6 alone would miss.
  if (hueA >= 0.0f && hueB >= 0.0f && m.hostHintC <= 1 && massB != 0 && HueDistance(hueA, hueB) < 40.0f) {
    fracA += fracB;
    fracB = 0.0f;
    merged = true;
  }

  // 6 .. 11.
  const float flat = in.flatGrayPct, flatUnmasked = in.flatGrayUnmaskedPct;
  // Flat gray is present in similar amounts overall and among the unmasked pixels; 2.0 and 1.7
  // give 0.85 and pass. Testing for 0 first avoids dividing 0 by 0.
  const bool twinFlat = flat != 0.0f && flatUnmasked != 0.0f &&
                        std::min(flat, flatUnmasked) / std::max(flat, flatUnmasked) > 0.8f;
  const float hueTolerance = in.optionBit20 ? 0.95f : 0.7f;
  const bool lightBackground = m.brightTailBackground || m.maskedLightBackground;
  // A strict conjunction, because passing it spares the region the deduction for white pixels when
  // the score starts.
  const bool singleHue = fracA >= 1.0f && m.whiteQuietZoneResult == 4 && inkPair &&
                         neutralShare > 0.98f && lightBackground && in.darkUniformityFlag &&
                         in.midGrayUniformityFlag && in.colorUniformityFlag &&
                         in.otherUniformityFlag && m.darkChromaMean < 30.0f &&
                         m.darkExceedsColor != 0;
  // Lets a region with under 1% dark pixels earn the points for dark amount and dark uniformity,
  // provided that its background has a hue and lies far from the ink in level.
  const bool paleInk = 0.0f < in.darkPct && in.darkPct < 1.0f && 40.0f <= m.chromaUnmaskedMean &&
                       m.chromaUnmaskedMean < 70.0f && fracA > 0.99f && m.hueBackgroundFound &&
                       std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian) > 100.0f;
  // TruncToInt turns a NaN median into INT32_MIN; kept in 64 bits, the range around it cannot
  // overflow and sums to 0.
  const int64_t maskedCentre = TruncToInt(m.grayMaskedMedian);
  const int64_t maskedNear = RangeSum(maskedGray_, maskedCentre - 30, maskedCentre + 30);
  const int64_t unmaskedCentre = TruncToInt(m.grayUnmaskedMedian);
  const float lumaShare =
      Share(RangeSum(m.grayUnmaskedHist, unmaskedCentre - 30, unmaskedCentre + 30), m.unmaskedCount);
  // The surroundings match the masked area: either a hue background was found, or a uniform
  // surround lies within 20 levels of the masked median.
  const bool outerMatch =
      m.hueBackgroundFound ||
      (m.colorfulRegion && m.outerUniformity > 95.0f &&
       Share(maskedNear, int64_t{m.pixelCount} - m.unmaskedCount) > 0.75f &&
       std::fabs(m.outerLuminance - m.grayMaskedMedian) < 20.0f);
  // A fraction of the unmasked pixels, unlike the percentages in the inputs.
  const float colorRatio = Share(m.strongColorUnmaskedCount, m.unmaskedCount);
  // Each favourable sign below adds 5, so the limit ranges from 60 to 80.
  float darkGrayLimit = 60.0f;
  if (colorRatio < 0.01f) darkGrayLimit += 5.0f;
  if (learned > 0.0f || tallyShare > 0.0f) darkGrayLimit += 5.0f;
  if (lumaShare > 0.95f) darkGrayLimit += 5.0f;
  if (flatUnmasked == 0.0f && d < 6 && !spread && m.darkChromaUniformity[a] >= 19.0f &&
      meanDarkLevelUniformity_ >= 19.0f && m.darkUniformity[0] >= 15.0f && in.whitePct >= 25.0f &&
      lightBackground) {
    darkGrayLimit += 5.0f;
    // The less neutral ink there is per colour, the more chroma is allowed: d = 0.5 raises a limit
    // of 50 to 65, d = 1.2 to 60 and d = 1.5 to 55.
    darkChromaLimit += d < 1 ? 15.0f : d < 1.5 ? 10.0f : 5.0f;
  }
  const bool small = in.regionWidth < 11 && in.regionHeight < 11 && tallyShare > 0.0f;

  // 12 .. 22. Score.
  float score = singleHue ? 5.0f : -in.whitePct;
  if (m.colorfulRegion) score = 5.0f;
  if (singleHue || outerMatch || small)
    score += 5.0f;
  else if (!in.optionBit15 && m.colorfulRegion && s_.Tally(10) > 0 &&
           std::fabs(m.outerLuminance - m.grayMaskedMean) < 20.0f)
    score += 5.0f;
  const bool remembered = tallyShare > 0.0f && in.darkPct >= 1.0f;
  // Enough neutral ink, a good ratio to colour, pale ink or a remembered tally earns the same 5
  // points; only when none applies can a lack of unmasked dark neutral pixels cost 5.
  if ((inkPair && in.darkPct >= 2.0f) || d >= ink.ratioLimit || paleInk || remembered)
    score += 5.0f;
  else if (m.darkNeutralUnmaskedCount == 0)
    score -= 5.0f;
  if (in.darkPct >= 2.0f || paleInk || remembered)
    score += 5.0f;
  else if (in.darkPctOfNonLight < 10.0f &&
           !((in.regionWidth < 11 || in.regionHeight < 11) && prior))
    score -= 20.0f;
  if (in.darkPct <= darkLimit) score += 5.0f;
  if (in.strongColorPct > 0.0f) score += 5.0f;
  const bool mgFlag = in.midGrayUniformityFlag;
  // With uniform mid-gray, flat gray above the limit is still accepted when dark pixels outweigh
  // it: 0.9% unmasked flat gray needs more than 18% dark, or more than 7.2% if the two hues were
  // merged.
  if (flatUnmasked <= flatLimit || (mgFlag && in.darkPct > 20.0f * flatUnmasked) ||
      (mgFlag && merged && in.darkPct > 8.0f * flatUnmasked) ||
      (merged && twinFlat && in.darkPct > 5.0f * flatUnmasked) || (paleInk && mgFlag) ||
      tallyShare > 0.0f ||
      (mgFlag && lumaShare > 0.95f && m.grayUnmaskedMedian < 70.0f && colorRatio < 0.01f))
    score += 5.0f;
  if (m.darkGrayMean <= darkGrayLimit) score += 5.0f;
  if (inkPair)
    score += 5.0f;
  else if (darkChromaLimit >= m.darkChromaMean)
    score += 5.0f;
  else if (m.darkChromaMean > 65.0f)
    score -= 5.0f;
  const float darkChromaAlong = m.darkChromaUniformity[a];
  // From 401 dark pixels on, the uniformity must reach 30 instead of 26. The penalty grows as
  // uniformity drops: 4 along the lines costs 16 points.
  if (darkChromaAlong + meanDarkLevelUniformity_ >= (m.darkCount >= 401 ? 30.0f : 26.0f))
    score += 5.0f;
  else if (darkChromaAlong < 10.0f && m.hostHintA >= 2)
    score -= 20.0f - darkChromaAlong;
  const bool noWhite = in.whitePct < 1.0f && (in.otherUniformityFlag || in.lightNonWhitePct < 1.0f);
  // At most one branch of this chain pays 5 points. A strongly coloured region may show weaker
  // dark uniformity, and the more dark pixels it has, the more uniformity is asked for.
  if (in.darkUniformityFlag || (seen && !in.optionBit15 && !(m.hostHintC >= 2 && in.optionBit6))) {
    score += 5.0f;
  } else if (paleInk && in.darkPct < 1.0f) {
    score += 5.0f;
  } else if (in.colorUniformityFlag && in.strongColorPct > 70.0f && in.darkPct < 15.0f && noWhite &&
             m.darkUniformity[a] > 12.0f) {
    // With hostHintA of 2 or more the chain ends here without points.
    if (m.hostHintA < 2) score += 5.0f;
  } else if (in.colorUniformityFlag && in.strongColorPct > 70.0f && in.darkPct < 20.0f && noWhite &&
             m.darkUniformity[a] > 14.0f && m.darkUniformity[b] > 5.0f && m.hostHintA < 2) {
    score += 5.0f;
  }
  if (in.colorUniformityFlag) score += 5.0f;

  // 23 .. 27. Penalties of a chromatic or badly separated region.
  if (spread && m.darkChromaMean > 50.0f && m.chromaUnmaskedMean > 70.0f &&
      darkChromaAlong + meanDarkLevelUniformity_ < 40.0f)
    score -= 5.0f;
  const float lumaGap = std::fabs(m.grayMaskedMedian - m.grayUnmaskedMedian);
  // Ink and background that are close in level cost more the closer they are: a gap of 10 costs 20
  // points.
  if (m.grayUnmaskedMedian > 50.0f && lumaGap < 30.0f && m.darkUnmaskedMeanLevel >= 51)
    score -= 30.0f - lumaGap;
  if (in.whitePct > 4.0f && m.whiteUniformity[a] == 0.0f && m.hostHintE == 0.0f &&
      m.grayMaskedMean < 180.0f && m.outerLuminance < 180.0f && !prior && !last)
    score -= 5.0f;
  if (!prior && in.flatGrayPct > in.darkPct && !mgFlag && !last)
    score -= 5.0f;
  else if (m.grayMaskedMedian < 120.0f && lumaGap < 60.0f && in.flatGrayPct > in.darkPct &&
           !prior && !last && m.bandDistanceUniformity < 18.0f && m.hostHintB >= 2)
    score -= 5.0f;
  if (colorRatio >= 0.1f && m.intentScore > 3.0f * s_.scaleY &&
      std::fabs(m.unmaskedHuePeak - hueA) > 60.0f &&
      Share(m.unmaskedHuePeakCount, m.pixelCount) > 0.05f)
    score -= 5.0f;

  // 28. Hue spread outside a matching surround.
  if (!outerMatch && colorRatio > 0.01f) {
    // A surround that does not match must be offset by hues that gather around the main peak; a
    // known context gets by with a share above 0.8 if the second hue is nearly absent.
    if (!(small || fracA >= hueTolerance || m.lightHueBackground) &&
        !(fracA > 0.8f && fracB < 0.1f && seen))
      score -= 5.0f;
    if (in.strongColorPctOfNonLight > 10.0f) {
      if (hueA < 0.0f || hueB < 0.0f) {
        if (fracB > 0.15f) score -= 5.0f;
      } else {
        // The farther apart the hues, the less the second may hold: beyond 50 more than 15% is
        // penalised, between 40 and 50 only more than 25%.
        const float dist = HueDistance(hueA, hueB);
        if (dist > 50.0f && fracB > 0.15f)
          score -= 5.0f;
        else if (dist > 40.0f && fracB > 0.25f)
          score -= 5.0f;
      }
    }
  }

  // 29. Luminosity agreement.
  const float e1 = std::fabs(m.chromaMean - m.chromaUnmaskedMean);
  // Small distances mean that the ink hardly differs from the region as a whole, in chroma (e1) or
  // in level (e2).
  const float e2 = std::fabs(m.grayMean - m.darkGrayMean);
  // Set once e2 has been charged under optionBit23, so that the rule for large regions does not
  // charge it again.
  bool toLast = false;
  if (in.optionBit23 && e1 < 20.0f && m.chromaMean > 50.0f) {
    score -= 5.0f;
    if (e2 < 20.0f && m.chromaMean > 50.0f) {
      score -= 5.0f;
      toLast = true;
    }
  } else {
    if (s_.large && m.chromaMean > 40.0f && e1 < 10.0f) score -= 5.0f;
    if (in.optionBit23 && e2 < 20.0f && m.chromaMean > 50.0f) {
      score -= 5.0f;
      toLast = true;
    }
  }
  if (!toLast && s_.large && e2 < 20.0f && m.chromaMean > 40.0f) score -= 5.0f;
  if (e1 < 5.0f && (m.hostHintB >= 2 || s_.large) && m.darkGrayMean > 45.0f && m.darkChromaMean > 30.0f)
    score -= 5.0f;

  // 30, 31.
  if (!small && hueA >= 0.0f && m.unmaskedHuePeak >= 0.0f &&
      HueDistance(hueA, m.unmaskedHuePeak) < 20.0f && colorRatio > 0.3f &&
      Share(m.unmaskedHuePeakCount, m.unmaskedCount) > 0.25f) {
    // The ink shares the region's main hue, so its level is compared instead. GrayPeakStage may
    // have updated grayPeakLevel earlier in the same run.
    const int32_t p = FindHistogramPeak(maskedGray_, 60, 1);
    if (std::abs(int64_t{p} - m.grayPeakLevel) < 50 &&
        std::fabs(static_cast<float>(m.darkUnmaskedMeanLevel) - m.grayMean) < 50.0f)
      score -= 5.0f;
  }
  if (!seen && tallyShare == 0.0f && in.darkUnmaskedPct < in.strongColorUnmaskedPct && !predominant)
    score -= 5.0f;

  // 32. What earlier decisions taught.
  if (in.historyEnabled) {
    score += tallyShare;
    // The learned value is withheld when optionBit15 is set and the dark pixels are not uniform;
    // the tally share counts in either case.
    if (!(!in.darkUniformityFlag && in.optionBit15)) score += learned;
  }

  // 33. Decision: the saturation threshold and the background colour.
  if (score >= 59.5f) {
    m.saturationThreshold = ColourSaturationLimit(m);
    m.resultFlags |= kFlagMarker | kFlagSaturation;
    // A colour that is already determined, for instance by ComputeBackgroundDecision, is kept.
    if (m.backgroundColor == kNoColor) m.backgroundColor = GuessDominantColor(&m, 1);
    return 10;
  }
  return kNextCandidate;
}

// Twenty conditions of 5 points, the background bonus included, give at most 100, so without
// history every one must hold. A single miss leaves 95, and history has to add at least 4.5.
int BitonalDecision::Context11() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!s_.HistoryGate(11)) return kNextCandidate;
  // For a marked score, strong overall colour or mostly chromatic dark pixels rule this context
  // out before any points are counted.
  if (in.scoreMarked &&
      ((in.colorPct > 30.0f && m.chromaMean > 40.0f) || m.darkChromaticShare > 0.6f))
    return kNextCandidate;
  float score = m.brightTailBackground || m.maskedLightBackground ? 5.0f : 0.0f;
  const bool terms[] = {
      in.whitePct > 30.0f,
      in.strongColorPctOfNonLight > 15.0f,
      in.darkPctOfNonLight > 40.0f,
      in.darkPct < 20.0f,
      in.darkPct < in.lightNonWhitePct,
      in.lightPct >= 80.0f,
      1.1 * static_cast<double>(in.darkPctOfNonLight) > static_cast<double>(in.strongColorPctOfNonLight),
      in.lightNonWhitePct > 10.0f,
      in.darkNeutralPct / in.darkPct > 0.3f,
      in.flatGrayUnmaskedPct == 0.0f,
      m.darkNeutralChromaMean >= 5.0f,
      m.darkNeutralChromaMean <= 40.0f,
      m.darkChromaMean > 30.0f,
      m.darkChromaticShare < 0.9f,
      m.strongColorChromaMean > 80.0f,
      m.chromaMean > 20.0f,
      in.colorUniformityFlag,
      in.otherUniformityFlag,
      in.darkUniformityFlag,
  };
  for (bool term : terms)
    if (term) score += 5.0f;
  if (in.historyEnabled) score += s_.Learned(11) + s_.TallyShare(11);
  return score >= 99.5f ? 11 : kNextCandidate;
}

// Fourteen conditions of 5 points reach 70 against a limit of 69.5. Without a statistics block
// whose level is at least 300 the sum ends at 65, and only history can close the gap.
int BitonalDecision::Context12() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a;
  if (!s_.HistoryGate(12)) return kNextCandidate;
  // An almost entirely dark non-light part, with history enabled, widens three limits: dark share
  // from 60 to 80, dark chroma from 30 to 35, and the chromatic share to 0.99.
  const bool high = in.darkPctOfNonLight >= 99.0f && in.historyEnabled;
  const double d = in.darkNeutralPerColor;
  const IntentStatistics* stats = m.intentStatistics;
  float score = stats != nullptr && stats->statisticsLevel >= 300.0f ? 5.0f : 0.0f;
  // Matters only from a dark chroma mean of 20 up; below that the chromatic share is not checked.
  const double chromaTolerance = high ? 0.99 : static_cast<double>(t_);
  const bool terms[] = {
      d > 10,
      in.darkPct >= 10.0f,
      in.darkPct <= (high ? 80.0f : 60.0f),
      in.flatGrayUnmaskedPct <= 5.0f,
      m.darkGrayMean >= 15.0f,
      m.darkGrayMean <= 30.0f,
      m.darkChromaMean <= (high ? 35.0f : 30.0f) &&
          (m.darkChromaMean < 20.0f || chromaTolerance >= static_cast<double>(m.darkChromaticShare)),
      m.darkChromaUniformity[a] >= 18.0f,
      meanDarkLevelUniformity_ >= 18.0f,
      in.darkUniformityFlag,
      in.midGrayUniformityFlag,
      in.colorUniformityFlag,
      m.whiteBackground != 0,
  };
  for (bool term : terms)
    if (term) score += 5.0f;
  // History may also be what tips the balance here: one failed condition needs at least 4.5 points
  // from it.
  if (in.historyEnabled) score += s_.Learned(12) + s_.TallyShare(12);
  return score >= 69.5f ? 12 : kNextCandidate;
}

}  // namespace tn::analysis
