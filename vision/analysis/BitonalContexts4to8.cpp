// Scored bitonal candidates 4 to 8: dark text on a light background (4), the same with colour
// present (5, 6), saturated measures without colour or white (7), dark content beside strong
// colour (8).
#include <algorithm>
#include <cmath>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BitonalDecision.h"

namespace tn::analysis {
namespace {

// Context4 sets these two bits in its final colour check, one on acceptance and the other on
// refusal.
constexpr uint32_t kFlagSaturation = 1u << 10;
constexpr uint32_t kFlagMixed = 1u << 13;

inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

}  // namespace

// Has three outcomes: 4 on acceptance, kNextCandidate on a low score, and 0 when the score passes
// but the mixed-colour veto strikes. Eleven bonuses of 5 make 55 against a limit of 54.5, so
// without history one missed bonus is enough to fail. Only the final check writes to the metrics.
int BitonalDecision::Context4() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const int a = s_.a, b = s_.b;
  const bool seen = s_.Seen(4), predominant = s_.Predominant(4), last = s_.Last(4);
  // 1. Examination: a region seen before is refused only when it is large and its inside and
  // outside luminosities disagree.
  const bool examined = ((predominant || seen || last) &&
                         (seen ? !(lumaAgree_ && s_.large) : !s_.large)) ||
                        s_.anyForced;
  // A region that is neither predominant, seen nor last gets past this point only through
  // anyForced.
  if (!examined) return kNextCandidate;

  // 2. Settings.
  const double d = in.darkNeutralPerColor;
  const float tallyShare = s_.TallyShare(4);
  const float darkLimit = DarkLimit(4);
  float flatLimit = in.optionBit20 ? 0.0f : in.fewDark ? 1.0f : 0.5f;
  // Plentiful neutral dark pixels per colour pixel bring the stricter limit of 35. The colour case
  // below may still add 5 to it.
  float darkGrayLimit = d > 10 ? 35.0f : 40.0f;
  // Lets the flat-gray step accept shares up to 3 percent that would miss flatLimit.
  const bool flagA = m.darkExceedsFlatGray && m.whiteQuietZoneResult == 4 &&
                     m.flatGrayCount > 0 && m.strongColorCount == 0;
  const bool s = in.strongColorPct > 3.0f && in.lightNonWhitePct > 10.0f &&
                 (d > 1 || m.pixelCount < 900) && in.colorUniformityFlag && in.otherUniformityFlag;

  // 3. Start value and the colour case.
  float score = 0.0f;
  // Records that colour is present but acceptable. It can earn the ratio bonus, spare the
  // flat-gray deduction and widen the dark chroma limit to 65.
  bool sFlag = false;
  if (s) {
    // Vivid colour needs at least five dark pixels for each colour pixel: 400 dark beside 100
    // coloured is too few. The start of -100 then leaves -45 at best before history. The factor is
    // 64-bit so the product cannot overflow an int.
    if (m.strongColorChromaMean > 150.0f && m.darkCount < int64_t{5} * m.colorPixelCount) {
      score = -100.0f;
    } else {
      sFlag = true;
      if (in.fewDark && in.midGrayUniformityFlag && tallyShare > 0.0f) {
        darkGrayLimit += 5.0f;
        flatLimit = 7.0f;
      }
    }
  } else if (in.optionMask404 && m.hostHintB == 1 && tallyShare == 0.0f && m.pixelCount < 400) {
    if (m.darkCount < int64_t{2} * m.colorPixelCount && m.chromaMean > 40.0f && m.grayMean > 100.0f)
      score = -100.0f;
  } else if (m.hostHintB >= 2 && in.darkUnmaskedPct > 10.0f &&
             in.darkUnmaskedPct > 5.0f * in.flatGrayUnmaskedPct &&
             in.darkNeutralPct == in.darkUnmaskedPct &&
             (m.maskedLightBackground || m.brightTailBackground)) {
    // Dark pixels must exceed five times the flat gray, such as 12 percent against 2, and the
    // neutral dark share must equal the unmasked dark share exactly.
    flatLimit = 7.0f;
  }

  // 4. Ratio terms.
  const float colorAlong = m.colorUniformity[a], darkAlong = m.darkUniformity[a];
  // Chooses which test applies next. When it holds, the colour must satisfy the tint conditions
  // and sFlag is not consulted.
  const bool inkOnTint = in.strongColorPct < 2.0f && in.lightNonWhitePct > 6.0f && d > 10 &&
                         m.otherUniformity[a] > 16.0f;
  if (d > 30 || (d > 20 && colorAlong >= 15.0f)) {
    score += 5.0f;
  } else if (inkOnTint ? (!in.optionBit15 || in.colorUniformityFlag ||
                          in.strongColorPctOfNonLight <= 5.0f)
                       : sFlag) {
    score += 5.0f;
  } else if (in.colorUniformityFlag && d > 5) {
    // nothing
  } else {
    // Reached when the ratio earned no bonus and the colour is either not uniform or d is at most
    // 5. The deductions add up, and the first equals the shortfall from 15: 9 percent dark costs
    // 6.
    if (in.darkPct < 15.0f)
      score += in.darkPct - 15.0f;
    else if (d < 0.5)
      score -= 5.0f;
    if (in.strongColorPct > 30.0f) score -= 5.0f;
    if (!in.darkUniformityFlag) score -= 5.0f;
    // Drops the fraction, so 12.7 percent of uneven strong colour costs 12.
    if (!in.colorUniformityFlag) score -= static_cast<float>(TruncToInt(in.strongColorPct));
    // Either branch of the test puts the smaller uniformity below 10, so this can only lower the
    // score. With 4 and 12 it costs 6.
    if (d <= 5 && (colorAlong < 10.0f || (!in.darkUniformityFlag && darkAlong < 10.0f)))
      score -= 10.0f - std::min(colorAlong, darkAlong);
    if (colorAlong < 5.0f && in.strongColorPct > 1.0f) score -= 20.0f;
  }

  // 5, 6. Dark share.
  if (in.darkPct >= 5.0f || in.darkPctOfNonLight > 50.0f)
    score += 5.0f;
  else if (in.darkPctOfNonLight < 10.0f)
    score -= 20.0f;
  if (in.darkPct <= darkLimit) score += 5.0f;

  // 7. Flat gray, first match.
  const float flat = in.flatGrayUnmaskedPct;
  // At most one case applies, so flat gray earns 5 only once. Shares above 5 percent that match no
  // earlier case lose their own value, 8 percent costing 8, unless dark pixels at least equal them
  // in an acceptable uniform colour case.
  if (flat <= flatLimit) {
    score += 5.0f;
  } else if (in.midGrayUniformityFlag && seen && !m.darkExceedsFlatGray && in.colorPct < 0.1f &&
             in.darkPct > 2.0f * flat && in.lightPct > 30.0f) {
    score += 5.0f;
  } else if (in.midGrayUniformityFlag && !in.fewDark && flat < 0.25f && in.darkPctOfNonLight > 80.0f) {
    score += 5.0f;
  } else if (in.midGrayUniformityFlag && flagA && flat < 3.0f && in.darkPctOfNonLight > 60.0f) {
    score += 5.0f;
  } else if (flat > 5.0f && !(in.darkPct >= flat && sFlag && in.midGrayUniformityFlag)) {
    score -= flat;
  }

  // 8 .. 10. Dark ink.
  if (m.darkGrayMean <= darkGrayLimit) score += 5.0f;
  // Chroma below 25 passes alone. From 25 to 35 the chromatic share must also stay within t_, and
  // with sFlag the range extends to 65 if both uniformities reach 15.
  if ((m.darkChromaMean <= 35.0f && (m.darkChromaMean < 25.0f || t_ >= m.darkChromaticShare)) ||
      (sFlag && m.darkChromaMean <= 65.0f && t_ >= m.darkChromaticShare &&
       m.darkChromaUniformity[a] >= 15.0f && meanDarkLevelUniformity_ >= 15.0f))
    score += 5.0f;
  if (m.darkChromaUniformity[a] >= 10.0f) score += 5.0f;
  if (meanDarkLevelUniformity_ >= 10.0f) score += 5.0f;
  if (in.darkUniformityFlag) score += 5.0f;
  if (in.lightNonWhitePct < 5.0f || in.otherUniformityFlag) score += 5.0f;
  if (m.whiteBackground || m.maskedLightBackground) score += 5.0f;

  // 11 .. 15. Penalties.
  if ((in.optionBit23 && (m.otherUniformity[a] < 13.0f || m.midGrayUniformity[a] < 13.0f ||
                          colorAlong < 13.0f)) ||
      (!in.midGrayUniformityFlag && in.optionBit15 && in.flatGrayPctOfNonLight > 10.0f &&
       m.hostHintB >= 2))
    score -= 5.0f;
  // Both directions must be uneven here, whereas the neighbouring tests look at direction a alone.
  if (colorAlong < 7.0f && in.strongColorPctOfNonLight > 1.0f && m.colorUniformity[b] < 7.0f)
    score -= 5.0f;
  if (in.optionBit32 && colorAlong < 5.0f && in.strongColorPctOfNonLight > 2.0f) score -= 5.0f;
  if (m.hostHintB < 5 && in.flatGrayPct > 10.0f && in.strongColorPct > 5.0f &&
      in.lightNonWhitePct > 5.0f && in.whitePct < 10.0f && m.chromaMean > 10.0f &&
      m.grayMean > 60.0f && in.darkPctOfNonLight < 75.0f && m.strongColorUnmaskedCount == 0)
    score -= 5.0f;
  if (!in.colorUniformityFlag && in.strongColorPctOfNonLight > 2.0f && in.optionBit20 &&
      in.optionBit15 && m.hostHintD > 4.0f * m.intentScore)
    score -= 5.0f;
  // Set by the next two penalties, which can both strike. Besides their 5 points each, they shut
  // the learned value out of the score.
  bool penalised = false;
  if (colorAlong < 10.0f && in.strongColorPctOfNonLight > 15.0f && d < 10 && m.hostHintB >= 2 &&
      !in.colorUniformityFlag) {
    score -= 5.0f;
    penalised = true;
  }
  if (!in.darkUniformityFlag && in.strongColorPctOfNonLight > 15.0f && in.darkPct < 15.0f &&
      in.optionBit15) {
    score -= 5.0f;
    penalised = true;
  }

  // 16. What earlier decisions taught.
  if (in.historyEnabled) {
    if (m.midGrayUniformity[a] < 10.0f && in.flatGrayPctOfNonLight > 10.0f &&
        m.midGrayUniformity[b] < 10.0f)
      score -= 5.0f;
    // The tally share is added even when penalised is set; only the learned value depends on it.
    score += tallyShare;
    if (!penalised && in.strongColorPctOfNonLight < 50.0f && (!in.optionBit23 || m.whiteBackground)) {
      // The cap runs from 6 to 15: 9 as a base, 3 more without optionBit20, 3 more for uniform
      // colour, 3 less with optionBit15. It limits support only, so a negative learned value
      // counts in full.
      const float cap = 9.0f + (in.optionBit20 ? 0.0f : 3.0f) +
                        (in.colorUniformityFlag ? 3.0f : 0.0f) - (in.optionBit15 ? 3.0f : 0.0f);
      score += std::min(s_.Learned(4), cap);
    }
  }

  // 17. Decision, with the mixed-colour veto.
  if (score >= 54.5f) {
    // The score has passed, but uneven strong colour is still present. A hostHintA below 2 keeps 4
    // and records a saturation threshold; otherwise the intent is set to -1 and the return of 0
    // replaces the usual kNextCandidate.
    if (in.strongColorPctOfNonLight > 0.5f && colorAlong < 15.0f) {
      if (m.hostHintA < 2) {
        m.resultFlags |= kFlagSaturation;
        m.saturationThreshold = 50;
        return 4;
      }
      m.pixelIntent = -1;
      m.resultFlags |= kFlagMixed;
      return 0;
    }
    return 4;
  }
  return kNextCandidate;
}

// Twelve bonuses of 5 make 60 against a limit of 59.5, so without history each one is needed,
// including a strong-colour share between 0.25 and 10 percent. A region without strong colour
// therefore depends on learned support.
int BitonalDecision::Context5() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a;
  if (!s_.HistoryGate(5)) return kNextCandidate;
  const double d = in.darkNeutralPerColor;
  const float darkLimit = DarkLimit(5);
  const float flatLimit = MidGrayFlatLimit();
  // Stays 0 without history, which also closes the learned shortcut in the colour uniformity
  // bonus.
  const float learned = in.historyEnabled ? s_.Learned(5) + s_.TallyShare(5) : 0.0f;

  // The required ratio falls from 20 to 5 when fewDark is set.
  float score = d >= (in.fewDark ? 5 : 20) ? 5.0f : 0.0f;
  if (in.darkPct >= 4.0f || in.darkPctOfNonLight > 40.0f) {
    score += 5.0f;
  } else if (in.darkPctOfNonLight < 10.0f) {
    // Uniformity in all four flags spares only this deduction. The two that follow are tested
    // separately, so a region with little dark can lose up to 30.
    if (!(in.darkUniformityFlag && in.midGrayUniformityFlag && in.colorUniformityFlag &&
          in.otherUniformityFlag))
      score -= 10.0f;
    if (in.darkPctOfNonLight + in.flatGrayPctOfNonLight < 10.0f) score -= 10.0f;
    if (m.chromaUnmaskedMean > 100.0f) score -= 10.0f;
  }
  if (in.darkPct <= darkLimit) score += 5.0f;
  if (in.flatGrayUnmaskedPct <= flatLimit) score += 5.0f;
  if (m.darkGrayMean <= 65.0f) score += 5.0f;
  if (m.darkChromaMean < 27.0f) score += 5.0f;
  if (m.darkChromaUniformity[a] >= (in.fewDark ? 16.0f : 18.0f)) score += 5.0f;
  if (meanDarkLevelUniformity_ >= 18.0f) score += 5.0f;
  if (in.darkUniformityFlag) score += 5.0f;
  if (0.25f < in.strongColorPctOfNonLight && in.strongColorPctOfNonLight < 10.0f) score += 5.0f;
  // Uneven colour still earns the bonus if it is under 0.5 percent and history backs 5. Otherwise
  // more than 1 percent of it costs the shortfall from 10, so a uniformity of 4 loses 6.
  if (in.colorUniformityFlag || (in.strongColorPct < 0.5f && learned > 0.0f && s_.Tally(5) > 0))
    score += 5.0f;
  else if (in.strongColorPct > 1.0f && m.colorUniformity[a] < 10.0f)
    score -= 10.0f - m.colorUniformity[a];
  if (m.whiteBackground) score += 5.0f;
  if (in.whitePct < 10.0f && m.hostHintB >= 2 && in.darkPct < in.lightNonWhitePct &&
      in.strongColorPct > 0.0f && in.darkPct < in.flatGrayPct)
    score -= 5.0f;
  return score + learned >= 59.5f ? 5 : kNextCandidate;
}

// Eleven additions of 5 make 55 against a limit of 54.5. Compared with Context5 it asks for a far
// higher ratio, above 75, and for strong colour between 1 and 10 percent of the non-light pixels.
int BitonalDecision::Context6() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a;
  if (!s_.HistoryGate(6)) return kNextCandidate;
  const double d = in.darkNeutralPerColor;
  const float darkLimit = DarkLimit(6);
  const float flatLimit = MidGrayFlatLimit();
  const float learned = in.historyEnabled ? s_.Learned(6) + s_.TallyShare(6) : 0.0f;

  float score = d > 75 ? 5.0f : 0.0f;
  if (in.darkPct >= 5.0f || in.darkPctOfNonLight > 50.0f)
    score += 5.0f;
  else if (in.darkPctOfNonLight < 10.0f)
    score -= 20.0f;
  // Flat gray and dark share are joined in one bonus here, so breaking either limit loses it.
  if (in.flatGrayUnmaskedPct <= flatLimit && in.darkPct <= darkLimit) score += 5.0f;
  if (m.darkGrayMean <= 65.0f) score += 5.0f;
  if (m.darkChromaMean < 25.0f || (m.darkChromaMean <= 35.0f && t_ >= m.darkChromaticShare))
    score += 5.0f;
  // Added unconditionally, so the remaining terms and history need to supply 49.5. Changing this
  // value shifts the effective limit.
  score += 5.0f;
  if (meanDarkLevelUniformity_ >= 18.0f) score += 5.0f;
  if (in.darkUniformityFlag) score += 5.0f;
  if (in.colorUniformityFlag)
    score += 5.0f;
  else if (m.colorUniformity[a] < 10.0f)
    score += m.colorUniformity[a] - 10.0f;
  if (1.0f < in.strongColorPctOfNonLight && in.strongColorPctOfNonLight < 10.0f) score += 5.0f;
  if (m.whiteBackground) score += 5.0f;
  if (in.whitePct < 10.0f && m.hostHintB >= 2 && in.darkPct < in.lightNonWhitePct &&
      in.strongColorPct > 0.0f && in.darkPct < in.flatGrayPct)
    score -= 5.0f;
  return score + learned >= 54.5f ? 6 : kNextCandidate;
}

// The background start, ten terms and a double bonus for dark uniformity reach 65 against a limit
// of 64.5. Without history everything must hold, including the exact comparisons with 0 and 20, so
// rounding in those measures matters.
int BitonalDecision::Context7() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a;
  if (!s_.HistoryGate(7)) return kNextCandidate;
  const double d = in.darkNeutralPerColor;

  float score = m.brightTailBackground || m.maskedLightBackground ? 5.0f : 0.0f;
  // Flat gray must be present, yet stay below a sixth of the dark share: 12 percent dark with 1.5
  // percent flat gray passes, with 2 percent it does not.
  const bool terms[] = {
      d > 75,
      in.darkPct >= 5.0f || in.darkPctOfNonLight > 50.0f,
      in.darkPct <= 60.0f,
      in.flatGrayUnmaskedPct > 0.0f,
      in.darkPct > 6.0f * in.flatGrayUnmaskedPct,
      in.strongColorPct == 0.0f,
      m.darkGrayMean == 0.0f,
      m.darkChromaMean == 0.0f,
      m.darkChromaUniformity[a] == 20.0f,
      meanDarkLevelUniformity_ == 20.0f,
  };
  for (bool term : terms)
    if (term) score += 5.0f;
  if (m.darkUniformity[a] >= 18.0f) score += 10.0f;
  if (in.historyEnabled) score += s_.Learned(7) + s_.TallyShare(7);
  return score >= 64.5f ? 7 : kNextCandidate;
}

// Eleven bonuses of 5 make 55 against a limit of 54.5. Limits for the dark ink are settled first
// because the term list reads them, and a passing score can still be overturned by three colour
// vetoes.
int BitonalDecision::Context8() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  const int a = s_.a, b = s_.b;
  if (!s_.HistoryGate(8)) return kNextCandidate;
  const bool seen = s_.Seen(8), predominant = s_.Predominant(8), last = s_.Last(8);
  const double d = in.darkNeutralPerColor;
  // Capped at 10 from above only. The same value also decides on wider limits for dark chroma and
  // chromatic share, before it is added to the score.
  const float learned = std::min(s_.Learned(8), 10.0f);
  const float darkLimit = DarkLimit(8);
  const float flatLimit = in.optionBit20 ? 0.0f : 0.5f;

  // 2, 3. Limits of the dark ink, widened for a clean page.
  const InkSpread spread = Spread();
  float darkGrayLimit = m.darkCount > 100 ? 35.0f : 45.0f;
  float darkChromaLimit;
  bool tryBonus;
  if (spread.strong || in.optionBit7 || spread.ln) {
    darkChromaLimit = in.optionBit7 ? 70.0f : 35.0f;
    // When the spread put us here, the bonus is open only to a region already seen; optionBit7
    // alone needs no such support.
    tryBonus = d < 10 && (spread.strong || spread.ln ? seen : true);
  } else {
    darkChromaLimit = m.darkCount <= 100 ? 55.0f : 50.0f;
    tryBonus = d < 10;
  }
  if (tryBonus) {
    if (in.flatGrayUnmaskedPct == 0.0f && m.darkChromaUniformity[a] >= 19.0f &&
        meanDarkLevelUniformity_ >= 19.0f && m.darkUniformity[0] >= 15.0f &&
        in.whitePct >= 25.0f && (m.brightTailBackground || m.maskedLightBackground)) {
      // The lower the ratio, the wider the limit: d of 0.5 adds 15, 1.2 adds 10 and 5 adds 5. From
      // 55 with few dark pixels, a d of 0.5 gives 70, and a seen region with learned support gets
      // 80.
      darkChromaLimit += d < 1 ? 15.0f : d < 1.5 ? 10.0f : 5.0f;
      if (seen && learned > 0.0f) darkChromaLimit += 10.0f;
      darkGrayLimit += 5.0f;
    }
    if (seen) darkGrayLimit += 5.0f;
  }

  // 4, 5. Score.
  float score = d >= spread.ratioLimit ? 5.0f : 0.0f;
  // A dark share outside the range costs 20 only if dark pixels are also under 10 percent of the
  // non-light ones.
  if (2.0f <= in.darkPct && in.darkPct <= darkLimit)
    score += 5.0f;
  else if (in.darkPctOfNonLight < 10.0f)
    score -= 20.0f;
  // The allowed chromatic share is 0.8 or 0.9, plus 0.05 for a seen region, so never above about
  // 0.95.
  float u = learned > 0.0f ? 0.9f : 0.8f;
  if (seen) u = static_cast<float>(static_cast<double>(u) + 0.05);
  // Dark ink must carry some tint: a mean chroma of 5 with a neutral chroma of 3 fails both
  // alternatives. The uniformity sum is stricter from 401 dark pixels, so 16 plus 11 passes at 400
  // and fails at 401.
  const bool terms[] = {
      in.flatGrayUnmaskedPct <= flatLimit,
      in.strongColorPct > 0.0f,
      m.darkGrayMean <= darkGrayLimit,
      (in.darkNeutralPct / in.darkPct > 0.5f && 6.0f < m.darkNeutralChromaMean &&
       m.darkNeutralChromaMean < 26.0f) ||
          (m.darkChromaMean >= 15.0f && m.darkChromaMean <= darkChromaLimit),
      m.darkChromaUniformity[a] + meanDarkLevelUniformity_ >= (m.darkCount >= 401 ? 30.0f : 26.0f),
      m.darkChromaticShare <= u,
      in.colorUniformityFlag,
      in.darkUniformityFlag,
      !m.colorfulRegion,
  };
  for (bool term : terms)
    if (term) score += 5.0f;

  // 6, 7. Colour beside the ink.
  if (!in.fewDark && !in.midGrayUniformityFlag) {
    // Strong colour measured against dark: 12 percent beside 6 gives 2 and always costs 10.
    // Between 0.5 and 1.5 it costs 10 only without a white background and with a sparsity score of
    // 0.
    const float r = in.strongColorPct / in.darkPct;
    if (r > 1.5f)
      score -= 10.0f;
    else if (r > 0.5f && !m.whiteBackground && m.histogramSparsityScore == 0.0f)
      score -= 10.0f;
  }
  // Hits only regions that history does not know as 8 and that exceed ten scale units in at least
  // one direction.
  if (in.scoreMarked && !seen && !predominant && !last &&
      (static_cast<float>(in.regionWidth) > 10.0f * s_.scaleX ||
       static_cast<float>(in.regionHeight) > 10.0f * s_.scaleY) &&
      Share(m.unmaskedCount, m.pixelCount) > 0.5f && in.strongColorPct > 5.0f &&
      m.hueConsistency < 10.0f)
    score -= 10.0f;
  if (in.historyEnabled) score += learned + s_.TallyShare(8);

  // 9. Decision, unless the colour is too strong for ink.
  if (score >= 54.5f) {
    // A seen region may hold up to 30 percent strong colour instead of 10, and a predominant one
    // escapes this veto, though not the two after it.
    const bool strongColour =
        !predominant && in.strongColorPctOfNonLight >= (seen ? 30.0f : 10.0f) &&
        m.darkChromaticShare > 0.75f && m.strongColorChromaMean > 65.0f && m.darkChromaMean > 20.0f;
    const bool colourPage = in.strongColorPct > in.whitePct && in.strongColorPct > 30.0f &&
                            in.strongColorPct > in.darkPct && m.strongColorChromaMean > 100.0f &&
                            m.darkChromaMean > 30.0f;
    // The smaller of the two white uniformities decides, so unevenness in a single direction is
    // enough.
    const bool colourBlocks =
        in.strongColorPct > in.whitePct && in.optionBit32 && m.hostHintB == 0 &&
        m.strongColorChromaMean > 80.0f &&
        std::min(m.whiteUniformity[a], m.whiteUniformity[b]) < 5.0f;
    if (!strongColour && !colourPage && !colourBlocks) return 8;
  }
  return kNextCandidate;
}

}  // namespace tn::analysis
