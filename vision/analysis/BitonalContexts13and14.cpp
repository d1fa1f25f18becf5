// The last bitonal candidates: a bright region whose gray levels and dark pixels suggest a
// bitonal page (13, given up when the filled-colour decision claims a very bright page), and the
// final candidate (14).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BitonalDecision.h"
#include "vision/analysis/FilledColorContext.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {
namespace {

// Context14 sets this bit with OR, so flags already present in resultFlags survive.
constexpr uint32_t kFlagMarker = 1u << 4;

inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

}  // namespace

// Adds up evidence in steps of mostly 5 and accepts at 59.5. The start value and the eleven
// bonuses below reach 60 at most, so without help from history all twelve must be earned and no
// penalty may apply. Returns 13, or kNextCandidate to let the search go on.
int BitonalDecision::Context13() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a, b = s_.b;
  if (!s_.HistoryGate(13)) return kNextCandidate;
  const bool seen = s_.Seen(13), last = s_.Last(13), predominant = s_.Predominant(13);
  const float darkLimit = DarkLimit(13);
  const float learned = s_.Learned(13), share = s_.TallyShare(13);
  const double d = in.darkNeutralPerColor;
  const int32_t w = in.regionWidth, h = in.regionHeight;

  // 3 .. 6. The page, sparse and colourful cases.
  const int64_t meanLevel = TruncToInt(m.grayMean);
  // Gray mass within 50 levels of the truncated mean. A mean of 30 asks for levels -20 to 80, so
  // RangeSum is handed the histogram size along with bounds that can lie outside it.
  const int64_t grayMass = RangeSum(m.grayHist, 256, meanLevel - 50, meanLevel + 50);
  // Long side over short side, so orientation does not matter: 600 by 200 and 200 by 600 both give
  // 3. An empty region gets 0, which fails the 2 to 6 test below and avoids the division by zero.
  const float aspect = w == 0 || h == 0 ? 0.0f
                                        : static_cast<float>(std::max(w, h)) /
                                              static_cast<float>(std::min(w, h));
  // Earlier decisions in favour of 13 relax two limits further down: strong colour may reach 1.0
  // instead of 0.2, and the dark share needs 80 instead of 100.
  const bool vouched = last || predominant || (s_.Tally(13) > 0 && m.hostHintE > 80.0f && in.optionBit31);
  const float unmaskedShare = Share(m.unmaskedCount, m.pixelCount);
  bool doc = false, sparse = false, mark = false;
  bool colorful = in.strongColorPctOfNonLight > 10.0f;
  if (m.hostHintB == 1) {
    const IntentStatistics* stats = m.intentStatistics;
    // Without statistics the scale is 0, and a region with a positive short side then cannot
    // satisfy the size test in doc.
    const float scaleY = stats != nullptr ? stats->sizeScaleY : 0.0f;
    // A true doc grants the gray, chroma, neutral-count and background bonuses outright and skips
    // the penalties in the !doc block. It also gives the start value of 5 if the gray mean is at
    // most 160.
    doc = m.outerBottomUniformity > 99.0f && std::fabs(m.grayMean - m.outerLuminance) > 50.0f &&
          unmaskedShare > 0.8f && 2.0f < aspect && aspect < 6.0f &&
          4.0f * static_cast<float>(std::min(w, h)) <= scaleY && Share(grayMass, m.pixelCount) > 0.6f;
  } else {
    sparse = m.hostHintB >= 2;
    if (colorful && m.hostHintB >= 2 && m.colorUniformity[a] < 15.0f) {
      // Costs 5 points when strong colour is at most 20 percent of the non-light pixels and
      // dominantInk is false, and always keeps the learned value out of the score.
      mark = m.brightTailBackground != 0;
      sparse = true;
    }
  }
  // Excuses strong colour however large its share and lowers the bar for d from 10 to 2, but only
  // for a region already seen as 13.
  const bool dominantInk = in.darkPctOfNonLight > in.strongColorPctOfNonLight && seen && in.optionBit34;

  // 7. Start.
  float score = 0.0f;
  bool fullPage = false;
  // The first matching case sets the start value. Later cases therefore see only regions that are
  // not plainly dark enough, or whose dark share exceeds darkLimit.
  if ((in.darkPctOfNonLight > 98.0f || in.darkPct >= 1.75f) && in.darkPct <= darkLimit) {
    score = 5.0f;
  } else if (doc && m.grayMean <= 160.0f) {
    score = 5.0f;
  } else if (in.darkPctOfNonLight < 1.5f || in.strongColorPct > 1.0f) {
    // From -10 the eleven bonuses reach only 45, so history has to supply at least 14.5.
    score = -10.0f;
  } else if (!in.historyEnabled || in.darkPctOfNonLight <= 20.0f) {
    score = 0.0f;
  } else if (in.darkPctOfNonLight + in.flatGrayPctOfNonLight > 99.0f && m.strongColorCount == 0 &&
             0.03f < unmaskedShare && unmaskedShare < 0.2f && m.outerBottomUniformity > 99.0f &&
             std::fabs(m.outerLuminance - m.grayMaskedMean) < 5.0f &&
             int64_t{w} * h >= 2501) {
    // Reached only with history enabled and a dark share above 20. The product of the sides is
    // taken in 64 bits so that large regions do not overflow, and 50 by 50 is still too small.
    // fullPage later raises the dark chroma limit from 25 to 40.
    score = 5.0f;
    fullPage = true;
  }

  // 8 .. 15.
  const float colourLimit = vouched ? 1.0f : 0.2f;
  // Above 20 percent the penalty grows with the share: 30 percent costs 7.5 and 100 percent costs
  // 25. Between the limit and 20 the score stays put unless mark is set.
  if (in.strongColorPctOfNonLight <= colourLimit || dominantInk)
    score += 5.0f;
  else if (in.strongColorPctOfNonLight > 20.0f)
    score += -5.0f * in.strongColorPctOfNonLight / 20.0f;
  else if (mark)
    score -= 5.0f;
  if (d > 10 || (dominantInk && d > 2)) score += 5.0f;
  if (in.darkPctOfNonLight >= (vouched ? 80.0f : 100.0f) || in.flatGrayPct > 0.0f) score += 5.0f;
  if (m.darkGrayMean > 25.0f || doc) score += 5.0f;
  if (m.darkChromaMean < 25.0f || doc || (fullPage && m.darkChromaMean < 40.0f)) score += 5.0f;
  // Compares the smaller count with the larger, whichever that is: 60 against 100 passes with 0.6,
  // 50 against 100 fails. The zero tests come first to keep the division defined.
  if (doc || (m.darkNeutralCount != 0 && m.darkNeutralUnmaskedCount != 0 &&
              static_cast<float>(std::min(m.darkNeutralCount, m.darkNeutralUnmaskedCount)) /
                      static_cast<float>(std::max(m.darkNeutralCount, m.darkNeutralUnmaskedCount)) >
                  0.55f))
    score += 5.0f;
  const bool plainInk = in.strongColorPct < 1.0f && !m.whiteBackground && in.optionBit22;
  if (m.darkLevelUniformity[a] >= 18.0f) score += 5.0f;
  if (m.darkChromaUniformity[a] >= 18.0f) score += 5.0f;
  if (m.whiteBackground || doc || plainInk || (m.maskedLightBackground && !m.colorfulRegion))
    score += 5.0f;
  if (in.midGrayUniformityFlag) score += 5.0f;
  const float darkAlong = m.darkUniformity[a];
  if (in.darkUniformityFlag || in.optionBit22 || in.optionBit17 ||
      (std::max(darkAlong, m.darkUniformity[b]) >= 10.0f && in.darkPct < 10.0f && !s_.large &&
       in.midGrayUniformityFlag && !in.scoreMarked && m.hostHintA == 1 &&
       in.darkPct < in.flatGrayPct)) {
    score += 5.0f;
  } else if (darkAlong < 13.0f) {
    // The less uniform the dark pixels, the larger the loss: a uniformity of 5 costs 10. From 13
    // upward nothing is lost, but the bonus is missed too.
    score -= 15.0f - darkAlong;
    if (m.hostHintA >= 2) score -= 5.0f;
  }

  // 16 .. 23. Penalties of flat-gray, marked and large regions.
  if (in.optionBit23) {
    // These penalties overlap on purpose of the conditions, not as alternatives. With optionBit23
    // set, plainInk false, 0.5 percent white, 85 percent flat gray and 5 percent dark, the first
    // three take 15 together.
    if (in.whitePct < 1.0f) score -= 5.0f;
    if (in.flatGrayPct > 80.0f) score -= 5.0f;
  }
  if (in.whitePct < 1.0f && !plainInk && in.flatGrayPct > 60.0f && in.darkPct < 15.0f) score -= 5.0f;
  if (in.optionBit23 && in.whitePct < 10.0f && in.darkPct < 10.0f && in.flatGrayPct > 30.0f &&
      in.lightNonWhitePct > 20.0f && m.pixelCount >= 10001)
    score -= 5.0f;
  const float outerToMaskedMedian = std::fabs(m.outerLuminance - m.grayMaskedMedian);
  // Works as a veto: even the full 60 points drop to -40.
  if (in.flatGrayPct > 60.0f && in.whitePct < 10.0f && in.darkPct < 10.0f &&
      in.lightNonWhitePct > 10.0f && m.whiteQuietZoneResult == 0 && m.grayMaskedMedian < 160.0f &&
      outerToMaskedMedian < 20.0f && !m.maskedLightBackground)
    score -= 100.0f;
  if (in.optionBit20 && in.optionBit23 && m.outerUniformity < 80.0f &&
      m.outerSideAgreement < 90.0f && m.hostHintB == 1 && m.whiteQuietZoneResult <= 2 &&
      m.whiteBackground && darkAlong < 14.0f && outerToMaskedMedian < 20.0f)
    score -= 5.0f;
  if (!doc) {
    if (in.scoreMarked && in.optionBit20 && in.flatGrayPct > 3.0f * in.darkPct) score -= 5.0f;
    const IntentStatistics* stats = m.intentStatistics;
    if (in.strongColorPct == 0.0f && in.optionBit20 && in.flatGrayPct > 50.0f &&
        in.darkPct < 20.0f && stats != nullptr && stats->statisticsKind == 1 && !seen)
      score -= 10.0f;
    if (in.scoreMarked && m.pixelCount < 400 && m.outerLuminance < 160.0f && m.whiteCount == 0)
      score -= 5.0f;
  }
  if (s_.large && in.darkPct < 10.0f * in.flatGrayPct &&
      !(m.outerUniformity > 95.0f && m.outerLuminance >= 250.0f && m.brightTailBackground)) {
    // Compares the 31 levels around the stored gray peak with the 31 around a peak searched in the
    // unmasked histogram. If both peaks coincide the ratio is 1, below 2, and the second penalty
    // applies. The three tests together can take 15.
    const int64_t peak = m.grayPeakLevel;
    const float shareA = Share(RangeSum(m.grayUnmaskedHist, 256, peak - 15, peak + 15), m.unmaskedCount);
    const int64_t p = FindHistogramPeak(m.grayUnmaskedHist, 15, 2);
    const float shareB = Share(RangeSum(m.grayUnmaskedHist, 256, p - 15, p + 15), m.unmaskedCount);
    if (shareA < 0.5f) score -= 5.0f;
    if (shareA / shareB < 2.0f) score -= 5.0f;
    if (in.whitePct < 10.0f) score -= 5.0f;
  }
  if (s_.large && in.flatGrayPct > 70.0f && in.darkPct < 10.0f) score -= 5.0f;

  // 24. What earlier decisions taught.
  if (in.historyEnabled) {
    // Only the learned value is held back here; the tally share is added whenever history is
    // enabled.
    if (!(in.optionBit23 && m.whiteQuietZoneResult == 0)) {
      const bool skipLearned = mark || (unmaskedShare >= 0.6f && sparse && colorful &&
                                        !(m.hostHintE > 80.0f && s_.Tally(13) > 0));
      if (!skipLearned) score += learned;
    }
    score += share;
  }

  // 25. A very bright page may be a filled colour instead.
  if (score < 59.5f) return kNextCandidate;
  // Runs only after the score has passed, and only when no colour pixels were counted and all
  // three gray measures exceed 90. A nonzero answer from the filled-colour check gives up 13
  // despite the score.
  if (in.flatGrayPctOfNonLight > 90.0f && m.colorPixelCount == 0 && m.grayUnmaskedMean > 90.0f &&
      m.grayMaskedMean > 90.0f && m.outerLuminance > 90.0f) {
    if (IsFilledColorContext(ForFilledColorCheck(in)) != 0) return kNextCandidate;
  }
  return 13;
}

// Unlike the scored candidates before it, this one refuses with 0 instead of kNextCandidate. The
// start value, the ratio bonus and the five terms give 35 at most against a limit of 34.5, so
// without history all of them are needed.
int BitonalDecision::Context14() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const int a = s_.a;
  if (!s_.HistoryGate(14)) return 0;
  // A dark share below 10 starts at -20 and reaches only 10 with all bonuses, leaving 24.5 for
  // history to supply.
  float score = in.darkPct < 10.0f ? -20.0f : 5.0f;
  // The two shares must nearly coincide: 49.5 against 50 gives 0.99 and passes, 48 against 50
  // gives 0.96 and fails. Testing for zero first avoids 0 divided by 0.
  if (in.darkPct != 0.0f && in.darkNeutralPct != 0.0f &&
      static_cast<double>(std::min(in.darkPct, in.darkNeutralPct)) /
              static_cast<double>(std::max(in.darkPct, in.darkNeutralPct)) >
          0.98)
    score += 5.0f;
  const bool terms[] = {m.darkNeutralChromaMean < 2.0f, in.strongColorPct == 0.0f,
                        m.darkGrayMean <= 15.0f, m.darkChromaUniformity[a] >= 19.0f,
                        meanDarkLevelUniformity_ >= 19.0f};
  for (bool term : terms)
    if (term) score += 5.0f;
  const float tallyShare = s_.TallyShare(14);
  if (in.optionBit23 && in.whitePct < 3.0f && tallyShare == 0.0f &&
      m.histogramSparsityScore == 0.0f && in.darkPctOfNonLight < 75.0f)
    score -= 5.0f;
  // History counts only when dark pixels outweigh strong colour more than twofold.
  if (in.historyEnabled && in.darkPct > 2.0f * in.strongColorPct)
    score += s_.Learned(14) + tallyShare;
  if (score < 34.5f) return 0;
  // A last check when white, flat gray and other light pixels are all present. Both directions of
  // mid-gray must then be uniform, and the three lowest chroma bins must hold every dark neutral
  // pixel. The first bin is widened so the sum is made in 64 bits.
  if (in.whitePct > 0.0f && in.flatGrayPct > 0.0f && in.lightNonWhitePct > 0.0f &&
      !(m.midGrayUniformity[0] > 15.0f && m.midGrayUniformity[1] > 15.0f &&
        int64_t{m.darkNeutralChromaHist[0]} + m.darkNeutralChromaHist[1] + m.darkNeutralChromaHist[2] ==
            m.darkNeutralCount))
    return 0;
  // Marks an accepted result for which neither background test nor optionBit7 spoke; the return
  // value stays 14.
  if (!m.brightTailBackground && !m.maskedLightBackground && !in.optionBit7)
    m.resultFlags |= kFlagMarker;
  return 14;
}

}  // namespace tn::analysis
