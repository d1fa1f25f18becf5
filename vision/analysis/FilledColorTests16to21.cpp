// Contexts 16, 18, 21 and 20: a region of one very dominant hue family (16), a light region with
// one dense unmasked gray peak near the record's gray peak (18), a gray histogram with two
// separated peaks (21), and a coloured region surrounded by its own colour whose hues agree (20,
// which may re-check context 9 once).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/FilledColorContext.h"
#include "vision/analysis/FilledColorDecision.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/PeakRoutines.h"

namespace tn::analysis {
namespace {

// Each test here judges one context by adding up evidence in steps of mostly five points from the
// region inputs in in_, the measured metrics in m_ and the history in s_, then returns its context
// number, or 0 for no match. Cheap gates come first and history credit is added near the end, so
// the record can make up for a few failed tests. Thresholds sit half a point below a multiple of
// five, so a total of exactly 40 or 50 passes. The members thr1_, thr2_, wideHueShare_,
// broadHueShare_, unmaskedShare_ and darkNeutralWeak_ are only read here and must be filled in
// before a test runs.
constexpr uint32_t kFlagTwoPeaks = 1u << 18;

inline float Share(int64_t count, int64_t total) {
  // Converting before dividing keeps the fraction. Zero over zero becomes NaN, which fails every
  // ordered comparison and so earns no points.
  return static_cast<float>(count) / static_cast<float>(total);
}

// (blue + green + red) / 3 of a packed colour.
inline int32_t GrayOfColor(uint32_t c) { return (BlueOf(c) + GreenOf(c) + RedOf(c)) / 3; }

// min / max of two counts as a float, for two non-zero counts.
inline float CountRatio(int64_t a, int64_t b) {
  return static_cast<float>(std::min(a, b)) / static_cast<float>(std::max(a, b));
}


}  // namespace

// Eight tests give 5 points each, so without history all eight must hold (40 against 39.5).
// History adds at most 10, which can replace two failed tests.
int FilledColorDecision::Test16() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  if (!(m.dominantIsGray == 0 && s_.HistoryGate(16))) return 0;
  const bool seen = s_.Seen(16);
  const float hc = m.hueConsistency;
  // The -15 start works as a veto: 40 points plus the full 10 of history still ends at 35, below
  // 39.5.
  float score = m.maskedLightBackground && Share(m.huePeakCount, m.pixelCount) > 0.98f &&
                        !m.maskedPeaksDistinct && m.hueBackgroundFound &&
                        m.colorConsistency >= 90.0f
                    ? -15.0f
                    : 0.0f;
  // Stands in for gray uniformity when there is no flat gray, or, with optionBit34 and an earlier
  // sighting of this context, less than 1% of it.
  const bool flatCase =
      (in.optionBit34 && in.flatGrayPctOfNonLight < 1.0f && seen) || m.flatGrayCount == 0;
  if (hc > 50.0f) score += 5.0f;
  if ((wideHueShare_ > 0.8f && in.strongHueShare > 0.5f && broadHueShare_ > 0.95f) ||
      (in.strongHueShare > 0.3f && hc > 75.0f && wideHueShare_ > 0.95f))
    score += 5.0f;
  const float uhp = m.unmaskedHuePeak, whp = m.wideHuePeak, bhp = m.broadHuePeak;
  if (uhp >= 0.0f && whp >= 0.0f && bhp >= 0.0f && HueDistance(uhp, whp) < 5.0f &&
      HueDistance(uhp, bhp) < 5.0f)
    score += 5.0f;
  if (in.darkUniformityFlag && (in.midGrayUniformityFlag || flatCase) &&
      (in.colorUniformityFlag || hc >= 90.0f))
    score += 5.0f;
  const float colorAlong = Along(m.colorUniformity), midGrayAlong = Along(m.midGrayUniformity);
  // The gray condition applies to both routes below. Colour passes at 17 along, or above 10 along
  // with 18 across; failing that, 15 along is enough when the wide hue share is at least 0.98 and
  // hue consistency is above 85.
  const bool grayBlocks = midGrayAlong >= 17.0f || flatCase;
  const bool eligible = colorAlong >= 17.0f || (colorAlong > 10.0f && Across(m.colorUniformity) >= 18.0f)
                            ? grayBlocks
                            : wideHueShare_ >= 0.98f && colorAlong >= 15.0f && hc > 85.0f && grayBlocks;
  if (eligible) {
    const float darkAlong = Along(m.darkUniformity);
    // Dark neutral pixels must be spread evenly, be absent, or be under 1% with a looser limit of
    // 12 for a context already seen.
    if (darkAlong >= 17.0f || m.darkNeutralCount == 0 ||
        (in.darkNeutralPct < 1.0f && darkAlong > 12.0f && seen))
      score += 5.0f;
  }
  if (m.bandHueUniformity >= thr1_) score += 5.0f;
  if (m.bandDistanceUniformity >= thr2_) score += 5.0f;
  if (m.brightTailBackground || m.maskedLightBackground) score += 5.0f;
  if (in.historyEnabled && hc > 50.0f) {
    const bool strong16 =
        (m.maskedLightBackground || m.hueBackgroundFound) && m.outerUniformity > 75.0f &&
        std::fabs(m.outerLuminance - m.grayMean) < 60.0f &&
        std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian) < 60.0f &&
        m.whiteQuietZoneResult <= 3 && Share(m.wideHuePeakCount, m.pixelCount) > 0.95f;
    // Strong background evidence drops the learned part and keeps only the tally share. With 35
    // points, learned 6 and tally 3, the total is 44 and passes; in the strong case it is 38 and
    // fails.
    const float v = strong16 ? 0.0f : s_.Learned(16);
    score += std::min(v + s_.TallyShare(16), 10.0f);
  }
  return score >= 39.5f ? 16 : 0;
}

// Ten tests give 5 points each against 49.5, so without history every one must hold. The bonus of
// up to 10 covers two misses, or one miss plus the 5-point deduction near the end.
int FilledColorDecision::Test18() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  // A background darker than the dominant colour rules this context out, but only if an unmasked
  // colour was found; otherwise the comparison is skipped.
  const bool darker =
      m.unmaskedColorFound && GrayOfColor(m.backgroundColor) < GrayOfColor(m.dominantColor);
  if (darker || in.optionBit7 ||
      !(in.flatGrayPctOfNonLight >= 80.0f || m.dominantIsGray != 0) || !s_.HistoryGate(18))
    return 0;
  const float scpNL = in.strongColorPctOfNonLight;
  // Accepts a small amount of strong colour as harmless to a gray region: under 5% when it is
  // uniform, or under 19% when over 90% of it is unmasked. For example, 46 unmasked of 50 gives
  // 0.92 and passes.
  bool inkPeak = false;
  if (in.colorUniformityFlag && 0.0f < scpNL && scpNL < 5.0f)
    inkPeak = true;
  else if (0.0f < scpNL && scpNL < 19.0f && in.flatGrayPctOfNonLight > 80.0f &&
           Along(m.colorUniformity) >= 18.0f)
    inkPeak = static_cast<double>(m.strongColorUnmaskedCount) / m.strongColorCount > 0.9;

  const int32_t median = Window50Median(m.grayUnmaskedHist);
  // The share of unmasked pixels within 50 levels of the median. The bounds are computed in 64
  // bits and may fall below 0 or above 255.
  const double peakShare =
      static_cast<double>(RangeSum(m.grayUnmaskedHist, 256, int64_t{median} - 50, int64_t{median} + 50)) /
      m.unmaskedCount;
  // Computed before scoring because the alternative peak test below needs it to be positive, even
  // when historyEnabled is off and it is never added.
  const float bonus18 = std::min(s_.Learned(18) + s_.TallyShare(18), 10.0f);

  float score = m.colorConsistency > 40.0f ? 5.0f : 0.0f;
  // Both counts must be non-zero before the ratio is taken; 85 of 100 gives 0.85 and passes.
  if (m.flatGrayCount != 0 && m.flatGrayUnmaskedCount != 0 &&
      CountRatio(m.flatGrayCount, m.flatGrayUnmaskedCount) > 0.8f)
    score += 5.0f;
  if (in.flatGrayPctOfNonLight > 20.0f) score += 5.0f;
  if (in.whitePct > 10.0f) score += 5.0f;
  if (in.darkPct < in.flatGrayPct) score += 5.0f;
  if (in.midGrayUniformityFlag) score += 5.0f;
  if (m.strongColorCount == 0 || inkPeak || (in.flatGrayPctOfNonLight > 90.0f && s_.Seen(18)))
    score += 5.0f;
  // The limit is strict: median 120 matches a peak at 134 but not at 135. The other branch accepts
  // a more distant peak only for a region at most 19 pixels wide or high, on a very bright, even
  // surround, with history behind it.
  if (std::abs(int64_t{median} - m.grayPeakLevel) < 15) {
    score += 5.0f;
  } else if (peakShare > 0.5 && std::fabs(m.grayUnmaskedMean - static_cast<float>(median)) < 30.0f &&
             bonus18 > 0.0f && m.outerBottomUniformity > 95.0f && m.outerLuminance > 245.0f &&
             std::fabs(m.grayMaskedMean - m.outerLuminance) < 20.0f &&
             (in.regionWidth <= 19 || in.regionHeight <= 19)) {
    score += 5.0f;
  }
  if (peakShare > 0.5) score += 5.0f;
  if (m.brightTailBackground || m.maskedLightBackground) score += 5.0f;
  if (m.whiteUniformity[0] < 15.0f && m.hostHintA > 1) score -= 5.0f;
  if (in.historyEnabled && m.colorConsistency > 30.0f) score += bonus18;
  return score >= 49.5f ? 18 : 0;
}

// Eight tests give 5 points each against 39.5, so any deduction must be made up by history, which
// is capped at 10. On acceptance it may also set a bit in m.resultFlags.
int FilledColorDecision::Test21() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  if (in.optionBit7 || !s_.HistoryGate(21)) return 0;
  const bool seen = s_.Seen(21), last = s_.Last(21), predominant = s_.Predominant(21);
  float tallyShare = s_.TallyShare(21), learned = s_.Learned(21);
  const int64_t n = m.pixelCount;
  const float maskedShare = Share(n - m.unmaskedCount, n);
  const int32_t m0 = Window50Median(m.grayUnmaskedHist);
  int32_t m1 = -1, m2 = -1;
  GrayPeakMedians(m.grayHist, &m1, &m2);
  // Any history credit widens the window around each peak from 35 to 40 levels, which raises both
  // shares.
  const int w = tallyShare + learned > 0.0f ? 40 : 35;
  const float sh1 = Share(RangeSum(m.grayHist, 256, int64_t{m1} - w, int64_t{m1} + w), n);
  const float sh2 = Share(RangeSum(m.grayHist, 256, int64_t{m2} - w, int64_t{m2} + w), n);
  const float sum = sh1 + sh2;
  const int32_t dist = std::abs(m1 - m2);
  const float dfPct = in.darkPctOfNonLight + in.flatGrayPctOfNonLight;
  const float scpNL = in.strongColorPctOfNonLight;
  const bool inkTiny = (in.colorUniformityFlag && 0.0f < scpNL && scpNL < 5.0f) ||
                       (0.0f < scpNL && scpNL < 10.0f && Along(m.colorUniformity) >= 18.0f &&
                        m.strongColorCount == m.strongColorUnmaskedCount);
  float score = m.colorConsistency > 30.0f ? 5.0f : 0.0f;
  // The share both peaks must hold together. Without the host hint it is 0.75, or 0.70 if this
  // context predominates, less 0.05 if it was also the last one: predominant and last gives 0.65.
  float lim;
  if (tallyShare > 5.0f && m.hostHintB == 1)
    lim = learned > 5.0f ? 0.65f : 0.7f;
  else
    lim = static_cast<float>(static_cast<double>(predominant ? 0.7f : 0.75f) - (last ? 0.05 : 0.0));
  const float dd = std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian);
  // Peaks closer than 35 have overlapping windows, so shared levels count twice and the sum can
  // pass 1. A sum above 1.6 therefore means one peak seen twice, and the 20-point loss cannot be
  // recovered: 40 - 20 + 10 is 30.
  if (dist < 35 && in.optionBit34 && sum > 1.6f && dd < 35.0f) score -= 20.0f;

  // Two-peak evidence, the first that applies.
  bool mark = false;
  // The weaker peak needs its own weight: shares of 0.90 and 0.03 pass the sum limit but fail the
  // 0.08 floor.
  const float lowShare = std::min(sh1, sh2);
  auto near = [](int32_t level, float mean) { return std::fabs(static_cast<float>(level) - mean) <= 8.0f; };
  if (dist > 50 && sum > lim && lowShare > 0.08f) {
    score += 5.0f;
  } else if (dist > 30 && (near(m1, m.grayUnmaskedMean) || near(m2, m.grayUnmaskedMean)) &&
             (near(m1, m.grayMaskedMean) || near(m2, m.grayMaskedMean)) && sum > lim &&
             ((tallyShare > 0.0f && last && lowShare > 0.08f) || in.optionBit22)) {
    score += 5.0f;
    // Remembered for later, because the flag may be written only once the region has passed every
    // check.
    mark = true;
  } else if (in.optionBit22) {
    score += 5.0f;
    mark = true;
  } else if (dd > 80.0f && in.flatGrayPctOfNonLight > 50.0f && dfPct > 95.0f &&
             unmaskedShare_ > 0.05f && maskedShare > 0.05f) {
    score += 5.0f;
  } else if (dist <= 40 && dd <= 40.0f && unmaskedShare_ > 0.05f && maskedShare > 0.05f) {
    // One merged peak with both parts well filled counts against two peaks. This branch also earns
    // no evidence points, so the total is at most 35 - 10 + 10 and the test fails.
    const IntentStatistics* stats = m.intentStatistics;
    if (stats != nullptr && stats->statisticsFlagB == 0 && stats->statisticsKind != 1) score -= 10.0f;
  }

  if (m.neutralMaskedBackground || m.darkMaskedRegion ||
      (in.flatGrayPctOfNonLight >= 98.0f && scpNL == 0.0f))
    score += 5.0f;
  if (in.flatGrayPct < in.whitePct && !m.neutralMaskedBackground && m.hostHintA > 1) score -= 5.0f;
  if (m.chromaMedian < 25.0f ||
      (in.flatGrayPctOfNonLight > 50.0f && dfPct > 95.0f && m.chromaMedian < 35.0f) ||
      (m.chromaMedian < 30.0f && m.chromaUnmaskedMedian < 15.0f && m.neutralMaskedBackground &&
       m.chromaMean < 25.0f))
    score += 5.0f;
  if (Across(m.midGrayUniformity) >= 18.0f && Along(m.midGrayUniformity) >= 18.0f) score += 5.0f;
  if (inkTiny || m.strongColorCount == 0) score += 5.0f;

  // The allowed gap between the unmasked median and the gray peak. With hostHintB at 1 it is 15 to
  // 17, growing with history.
  int32_t lim2;
  if (m.hostHintB == 1) {
    lim2 = 15;
    if (predominant || tallyShare > 5.0f) {
      lim2 = 16;
      if (learned > 10.0f) lim2 = 17;
    }
  } else {
    lim2 = 20;
    // The limit stays 20 with a hint of 2 or more when flat gray is at least 99%, or is above 80%
    // with dfPct at least 99 and learned above 10. Otherwise it drops to 15, unless optionBit22
    // restores 20.
    if ((in.flatGrayPctOfNonLight < 99.0f || m.hostHintB < 1) &&
        (in.flatGrayPctOfNonLight <= 80.0f || m.hostHintB < 2 || dfPct < 99.0f || learned <= 10.0f))
      lim2 = 15 + (in.optionBit22 ? 5 : 0);
  }
  if (std::abs(int64_t{m0} - m.grayPeakLevel) <= lim2 + (last ? 1 : 0)) score += 5.0f;
  if (dfPct > 95.0f) score += 5.0f;

  // A dark marked region with nearby peaks: no credit from the history.
  if (m1 - m2 < 60 && dd < 60.0f && in.scoreMarked && !m.twoGrayPeaks && m.grayMean < 60.0f &&
      m.hostHintE < 30.0f && !seen && !predominant)
    learned = 0.0f, tallyShare = 0.0f;
  if (m2 >= 221 || m1 >= 220) score -= 5.0f;
  if (m.hostHintA > 1 && m.outerUniformity > 90.0f &&
      std::fabs(static_cast<float>(GrayOfColor(m.dominantColor)) - m.outerLuminance) < 30.0f)
    score -= 5.0f;
  if (in.historyEnabled && m.colorConsistency > 30.0f) score += std::min(learned + tallyShare, 10.0f);

  if (score < 39.5f) return 0;
  // Regions up to 5 by 5 need some history. The tally share may have been zeroed above, in which
  // case it counts as none here.
  if (in.regionHeight < 6 && in.regionWidth < 6 && in.scoreMarked && tallyShare == 0.0f &&
      m.whiteQuietZoneResult <= 3 && !seen)
    return 0;
  if (mark) m.resultFlags |= kFlagTwoPeaks;
  return 21;
}

// Ten tests give 5 points each against 49.5. The result can also be 9, so callers must use the
// returned number and not just test it for non-zero.
int FilledColorDecision::Test20() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  if (!(m.dominantIsGray == 0 && s_.HistoryGate(20))) return 0;
  const float hc = m.hueConsistency;
  const bool consistent = hc >= 50.0f;
  // Limits are stricter for a consistent hue. Below 50 the first limit is 70, so the hc test that
  // follows always scores; from 50 up it scores only below 95.
  const float t1 = consistent ? 95.0f : 70.0f, t2 = consistent ? 0.99f : 0.65f,
              t3 = consistent ? 0.95f : 0.5f;
  float score = in.strongColorPct > 90.0f ||
                        (in.whitePct < 5.0f && unmaskedShare_ > 0.9f &&
                         in.flatGrayPct < in.lightNonWhitePct &&
                         in.flatGrayPct + in.lightNonWhitePct > 90.0f && m.chromaMedian > 25.0f)
                    ? 5.0f
                    : 0.0f;
  if (hc < t1) score += 5.0f;
  if (wideHueShare_ >= 0.55f && broadHueShare_ >= t2 && in.strongHueShare < t3) score += 5.0f;
  const float uhp = m.unmaskedHuePeak, whp = m.wideHuePeak, bhp = m.broadHuePeak;
  if (uhp >= 0.0f && whp >= 0.0f && bhp >= 0.0f && HueDistance(uhp, whp) < 20.0f &&
      (HueDistance(uhp, bhp) < 20.0f || HueDistance(whp, bhp) < 15.0f))
    score += 5.0f;
  if (in.colorUniformityFlag) score += 5.0f;
  if (in.midGrayUniformityFlag || m.flatGrayCount == 0) score += 5.0f;
  if (in.darkUniformityFlag || darkNeutralWeak_) score += 5.0f;
  if (m.bandHueUniformity >= thr1_)
    score += 5.0f;
  else if (m.bandHueUniformity < 12.0f)
    score -= 5.0f;
  if (m.bandDistanceUniformity >= thr2_) score += 5.0f;
  // Asked only when at most one of the nine earlier tests has failed, since a lower score could
  // not reach 49.5 without history.
  if (score >= 40.0f && DominantColorSurrounds()) score += 5.0f;

  // Two hue peaks apart: one colour marked in two tones, which context 9 may explain better.
  const float hp = m.huePeak, shp = m.secondHuePeak;
  // A missing peak is negative and counts as apart, which also keeps negative values out of
  // HueDistance.
  if (hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) >= 20.0f) {
    bool single = true;
    if (in.scoreMarked) {
      const int32_t c1 = m.huePeakCount, c2 = m.secondHuePeakCount;
      // Counts of 450 and 900 give 0.5 and cost 5 points; 400 and 900 give 0.44 and go on to the
      // wider distance test. Either deduction also blocks the context 9 check.
      if (c1 != 0 && c2 != 0 && CountRatio(c1, c2) >= 0.5f) {
        single = false;
        score -= 5.0f;
      } else if ((hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) >= 40.0f) &&
                 Share(HueWindowMass15(m.hueHist, m.achromaticCount, hp), m.hsvCount) > 0.1f) {
        score -= 5.0f;
        single = false;
      }
    }
    if (score >= 40.0f && single && in.scoreMarked && in.strongHueShare < 0.5f &&
        m.hue1SaturationPeakShare < 0.5f && hc < 80.0f && m.colorConsistency < 85.0f) {
      bool overlap = false;
      int32_t distance = 0;
      if (HasTwoGrayPeaks(&m, &overlap, &distance, 0.92f)) {
        // Works on a copy, so the inputs of the current test keep their own context and options.
        ContextInputs recheck = in;
        recheck.scoreMarked = true;
        recheck.optionBit22 = true;
        recheck.proposedContext = 9;
        if (IsFilledColorContext(recheck) != 0) return 9;
      }
    }
  }
  if (in.historyEnabled && (in.flatGrayPctOfNonLight >= 95.0f || hc > 0.0f))
    score += s_.TallyShare(20);
  return score >= 49.5f ? 20 : 0;
}

}  // namespace tn::analysis
