// The bitonal context decision: derived values, the early exits, the neutral-gray peak analysis
// (contexts 1, 2 and 3) and the order of the scored candidates.
#include "vision/analysis/BitonalContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BitonalDecision.h"
#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {
namespace {

constexpr uint32_t kFlagSaturation = 1u << 10;  // saturationThreshold set
constexpr uint32_t kFlagGrayPeaks = 1u << 11;   // threshold taken from the gray peaks

// Sum of a 256-level histogram over from .. to, levels outside 0..255 skipped.
int64_t RangeSum(const int32_t* h, int64_t from, int64_t to) {
  // The bounds are 64-bit so that a centre far outside the scale can be widened without overflow;
  // such a range simply sums to 0.
  int64_t sum = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i <= std::min<int64_t>(to, 255); ++i) sum += h[i];
  return sum;
}

// count / total as a float quotient.
inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

}  // namespace

// The probe counts every call, including those that end in an early exit. Apart from the returned
// context, results travel through the metrics record.
int IsBitonalContext(const ContextInputs& in) {
  if (in.probe != nullptr) ++in.probe->bitonalDecisions;
  BitonalDecision decision(in);
  return decision.Run();
}

BitonalDecision::BitonalDecision(const ContextInputs& in)
    : in_(in), m_(*in.metrics), s_(in) {
  meanDarkLevelUniformity_ = (m_.darkLevelUniformity[0] + m_.darkLevelUniformity[1]) / 2.0f;
  // Turns false only when all three hold: a nearly uniform surround, sides that agree, and mean
  // levels of the masked and unmasked pixels more than 100 apart.
  lumaAgree_ = !(m_.outerUniformity >= 99.0f && m_.outerSideAgreement > 99.0f &&
                 std::fabs(m_.grayUnmaskedMean - m_.grayMaskedMean) > 100.0f);
  // veryFewDark takes precedence over fewDark. Context12 uses the value as the largest accepted
  // share of chromatic dark pixels, so fewer dark pixels mean a looser test.
  t_ = in.veryFewDark ? 0.8f : in.fewDark ? 0.65f : 0.5f;
  MaskedHistogram(m_.grayHist, m_.grayUnmaskedHist, 256, maskedGray_);
}

// kNextCandidate is the only value that lets the search go on; a 0 from the gray-peak stage is a
// final "no context" and keeps the candidates from running.
int BitonalDecision::Run() {
  const int early = GrayPeakStage();
  if (early != kNextCandidate) return early;
  // The order is part of the result: the first candidate to accept ends the loop, even if a later
  // one would also have accepted.
  int (BitonalDecision::*const candidates[])() = {
      &BitonalDecision::Context4,  &BitonalDecision::Context5,  &BitonalDecision::Context6,
      &BitonalDecision::Context7,  &BitonalDecision::Context8,  &BitonalDecision::Context10,
      &BitonalDecision::Context11, &BitonalDecision::Context12, &BitonalDecision::Context13,
      &BitonalDecision::Context14};
  for (auto candidate : candidates) {
    const int result = (this->*candidate)();
    if (result != kNextCandidate) return result;
  }
  return 0;
}

// The stricter 50 applies only to a context that the history does not already support; Context10
// repeats the same rule inline.
float BitonalDecision::DarkLimit(int k) const {
  return in_.optionBit20 && !s_.Predominant(k) && !s_.Seen(k) ? 50.0f : 70.0f;
}

// The rules run from the most uniform mid-gray down. With 16 along and 5 across, the first fails
// and the second gives 12 or 5, depending on hostHintB and fewDark; 12 along passes the second
// only with at most 19 flat-gray pixels and one direction above 15.
float BitonalDecision::MidGrayFlatLimit() const {
  if (in_.optionBit20) return 0.0f;
  const float along = Along(m_.midGrayUniformity), across = Across(m_.midGrayUniformity);
  if (along >= 18.0f && across >= 10.0f) return 15.0f;
  if (along >= 15.0f ||
      (m_.flatGrayCount <= 19 && along >= 10.0f &&
       std::max(m_.midGrayUniformity[0], m_.midGrayUniformity[1]) > 15.0f))
    return m_.hostHintB == 1 || in_.fewDark ? 12.0f : 5.0f;
  return 3.0f;
}

// strong and ln exclude each other; Context10 treats either as a sign of chromatic ink and lowers
// its chroma limit. ratioLimit is the ratio of dark neutral to colour that earns points there,
// eased to 0.9 for fewer than 100 dark pixels.
BitonalDecision::InkSpread BitonalDecision::Spread() const {
  InkSpread spread;
  const float gap = std::fabs(m_.darkChromaMean - m_.chromaMean);
  spread.strong = (m_.darkChromaticShare > 0.75f && m_.darkChromaMedian > 40.0f) ||
                  (gap > 23.0f && m_.darkNeutralChromaMean > 23.0f && m_.darkChromaMean > 40.0f);
  spread.ln = !spread.strong && gap > 15.0f && m_.darkNeutralChromaMean > 25.0f &&
              m_.darkChromaMean > 50.0f && Share(m_.darkCount, m_.darkNeutralCount) > 2.0f;
  spread.ratioLimit = in_.fewDark && m_.darkCount < 100 ? 0.9 : 1.0;
  return spread;
}

// Returns 0 to reject the region, 1, 2 or 3 to accept it, or kNextCandidate to hand it to the
// scored candidates.
int BitonalDecision::GrayPeakStage() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const int a = s_.a;

  // 1, 2. Early exits.
  if (in.optionBit27 && in.scoreMarked && s_.large && in.flatGrayPct > 0 && in.strongColorPct > 0 &&
      in.flatGrayUnmaskedPct > 0 && in.lightNonWhitePct > 0 && in.strongColorUnmaskedPct > 0 &&
      in.whitePct > 0 && in.optionBit6)
    return 0;
  if ((m.colorUniformity[s_.a] < 10.0f || m.colorUniformity[s_.b] < 10.0f) &&
      in.strongColorPctOfNonLight > 0.5f && m.hostHintC > 1)
    return 0;

  // 3. Neutral-peak test: the neutral pixels must gather around one level.
  if (in.optionBit32) {
    const float unmaskedShare = Share(m.unmaskedCount, m.pixelCount);
    // Skipped when at least 90% of the pixels are unmasked. Otherwise, of 1000 unmasked pixels, at
    // least 750 must lie within 25 levels of the median.
    if (static_cast<double>(unmaskedShare) < 0.9) {
      const int32_t median = FindDenseWindow(m.neutralGrayHist, 31).median;
      const int64_t around = RangeSum(m.neutralGrayHist, int64_t{median} - 25, int64_t{median} + 25);
      if (Share(around, m.unmaskedCount) < 0.75f) return 0;
    }
  }

  // 4. Gray-peak analysis (option bit 7).
  if (!in.optionBit7 || m.unmaskedCount <= 0) return kNextCandidate;
  // The check above guarantees a nonzero divisor for both shares. Each share covers eleven levels
  // around the median, more than the six of the window itself.
  const DenseWindow peak1 = FindDenseWindow(m.neutralGrayHist, 6);
  const int32_t p1 = peak1.median;
  const float share1 = Share(RangeSum(m.neutralGrayHist, int64_t{p1} - 5, int64_t{p1} + 5), m.unmaskedCount);
  int32_t rest[256];
  std::copy(m.neutralGrayHist, m.neutralGrayHist + 256, rest);
  // Only the six levels of the first window are removed, so the second peak may lie right beside
  // it. Its share is then read from the full histogram: medians 100 and 106 both count levels
  // 101..105, and the two shares can add up to more than 1.
  std::fill(rest + peak1.start, rest + peak1.start + 6, 0);
  const int32_t p2 = FindDenseWindow(rest, 6).median;
  const float share2 = Share(RangeSum(m.neutralGrayHist, int64_t{p2} - 5, int64_t{p2} + 5), m.unmaskedCount);
  // One dominant peak sets the level, and of two peaks above 40% the darker does; otherwise the
  // record keeps its earlier value.
  if (share1 > 0.55f)
    m.grayPeakLevel = p1;
  else if (share1 > 0.4f && share2 > 0.4f)
    m.grayPeakLevel = std::min(p1, p2);

  const float midGray = m.midGrayUniformity[a];
  const bool P = midGray >= 15.0f || (midGray >= 10.0f && in.flatGrayPct == 0.0f);
  bool Q = false;
  if (m.darkChromaUniformity[a] >= 15.0f ||
      (in.flatGrayPct > 0.0f ? midGray >= 16.0f : m.darkLevelUniformity[a] >= 15.0f)) {
    const bool darkBlocks = std::max(m.darkUniformity[a], m.darkUniformity[s_.b]) >= 10.0f;
    // When flat gray outweighs dark, a uniform mid-gray can stand in for uniform dark blocks.
    Q = in.darkPct >= in.flatGrayPct ? darkBlocks : darkBlocks || P;
  }
  const bool R = in.strongColorPct != 0.0f &&
                 (m.colorUniformity[a] < 18.0f || in.strongColorPct >= 5.0f);

  const bool grayDocument = in.strongColorPctOfNonLight != 100.0f &&
                            in.lightNonWhitePct != 100.0f && P && Q &&
                            m.otherUniformity[a] >= 15.0f && !R;
  if (grayDocument) {
    // The last comparison demands zero dark pixels and at least one light pixel that is not white;
    // if all light pixels are white, it cannot hold.
    const bool plain = m.whiteBackground && m.histogramSparsityScore == 0.0f &&
                       m.colorPixelCount > m.darkCount &&
                       m.darkCount < (m.lightCount > m.whiteCount ? 1 : 0);
    if (plain) {
      // Context 1: one dominant neutral peak, no colour, no dark pixels.
      m.resultFlags |= kFlagGrayPeaks;
      // An unmasked mean of 150 gives 180; means above 200 are held at 240.
      m.threshold = TruncToInt(std::min(1.2 * static_cast<double>(m.grayUnmaskedMean), 240.0));
      return 1;
    }
    // Context 2: the smallest radius around the dark mean level holding every unmasked pixel.
    if (in.whitePct > 10.0f) {
      // 160 is the result when no radius from 50 to 159 gathers enough pixels.
      int32_t radius = 160;
      for (int r = 50; r <= 159; ++r) {
        const int64_t level = m.darkUnmaskedMeanLevel;
        if (RangeSum(m.grayHist, level - r, level + r) >= m.unmaskedCount) {
          radius = r;
          break;
        }
      }
      m.threshold = radius;
    }
    if (std::min(in.regionWidth, in.regionHeight) >= 6 && m.maskedLightBackground &&
        std::fabs(m.grayMaskedMean - m.grayUnmaskedMean) > 60.0f) {
      // Replaces the radius found above. Means of 100 unmasked and 220 masked give the smallest of
      // 120, 240 and 176, so 120.
      m.resultFlags |= kFlagGrayPeaks;
      m.threshold = TruncToInt(std::min({1.2 * static_cast<double>(m.grayUnmaskedMean), 240.0,
                                         0.8 * static_cast<double>(m.grayMaskedMean)}));
    }
    return 2;
  }
  const bool D = !(P && Q);

  // 5. Context 3: two neutral peaks, or a uniform tone.
  if (share1 >= 0.45f) {
    if (D || m.otherUniformity[a] < 15.0f) {
      const int32_t g = std::abs(p1 - p2);
      // Two well separated peaks in a region large enough to judge are taken as tones, not as a
      // bitonal page.
      if (std::min(in.regionWidth, in.regionHeight) >= 20 && share1 < 0.75f && share2 > 0.1f &&
          g >= 21) {
        m.pixelIntent = 100;
        return 0;
      }
      // Peaks 18 levels apart give 8 and closer than 16 give 5, but two near peaks that hold
      // almost everything leave the threshold as it was.
      if (!(share1 + share2 > 0.95f && g < 20)) m.threshold = g < 16 ? 5 : g - 10;
    }
    if (m.strongColorCount >= 11 &&
        (m.colorUniformity[0] < 10.0f || m.colorUniformity[1] < 10.0f)) {
      m.resultFlags |= kFlagSaturation;
      m.saturationThreshold = 50;
    }
    return 3;
  }
  // 6. One weak peak in a non-uniform region: a uniform tone.
  if (D && in.darkPct + in.flatGrayPct > in.strongColorPct) {
    m.pixelIntent = 100;
    return 0;
  }
  return kNextCandidate;
}

}  // namespace tn::analysis
