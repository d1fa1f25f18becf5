/*
 * Gathers the inputs of a context decision into one block and answers questions about earlier
 * decisions recorded for the same host. MakeContextInputs flattens the call, its shares and option
 * bits; ForFilledColorCheck derives a variant of that block. A DecisionScope built from a block
 * keeps its metrics pointer, so its history queries read the live record, which must outlive the
 * scope. Nothing here writes to the record, and absent history tables count as no history.
 */
#include "vision/analysis/ContextDecision.h"

namespace tn::analysis {
namespace {

constexpr bool Bit(uint64_t options, int n) { return ((options >> n) & 1u) != 0; }

}  // namespace

// call.metrics must not be null, because its counts are read at once. The block holds pointers to
// the record, pixels and probe, so these must stay valid while it is used.
ContextInputs MakeContextInputs(const IntentCall& call, const AxisFlags& flags,
                                bool historyEnabled) {
  ColorDetectionMetrics* m = call.metrics;
  const IntentShares& s = call.shares;
  const uint64_t o = call.options;
  ContextInputs in;
  in.metrics = m;
  in.historyEnabled = historyEnabled;
  in.regionLeft = call.left, in.regionTop = call.top;
  in.regionWidth = call.regionWidth, in.regionHeight = call.regionHeight;
  in.fewDark = m->darkCount < 2000;
  in.veryFewDark = m->darkCount < 50;
  if (m->hsvCount != 0) {
    int64_t pale = 0;
    // Saturation bins 0 to 5 leave the denominator, so weakly coloured pixels do not dilute the
    // share: hsvCount 1000, pale 600 and a peak of 200 give 0.5.
    for (int i = 0; i <= 5; ++i) pale += m->saturationHist[i];
    in.strongHueShare = static_cast<float>(m->unmaskedHuePeakCount) /
                        static_cast<float>(static_cast<int64_t>(m->hsvCount) - pale);
  }
  in.darkPct = s.darkPct, in.darkPctOfNonLight = s.darkPctOfNonLight;
  in.flatGrayPct = s.flatGrayPct, in.flatGrayPctOfNonLight = s.flatGrayPctOfNonLight;
  in.whitePct = s.whitePct, in.strongColorPct = s.strongColorPct;
  in.strongColorPctOfNonLight = s.strongColorPctOfNonLight;
  in.lightNonWhitePct = s.lightNonWhitePct, in.lightPct = s.lightPct, in.colorPct = s.colorPct;
  in.darkUnmaskedPct = s.darkUnmaskedPct, in.flatGrayUnmaskedPct = s.flatGrayUnmaskedPct;
  in.strongColorUnmaskedPct = s.strongColorUnmaskedPct, in.darkNeutralPct = s.darkNeutralPct;
  in.darkNeutralPerColor = s.darkNeutralPerColor;
  in.landscape = call.regionWidth > call.regionHeight;
  in.darkUniformityFlag = flags.darkUniformityFlag;
  in.midGrayUniformityFlag = flags.midGrayUniformityFlag;
  in.colorUniformityFlag = flags.colorUniformityFlag;
  in.otherUniformityFlag = flags.otherUniformityFlag;
  in.scoreMarked = flags.scoreMarked;
  in.optionBit7 = Bit(o, 7), in.optionBit23 = Bit(o, 23), in.optionBit27 = Bit(o, 27);
  in.optionBit34 = Bit(o, 34), in.optionBit6 = Bit(o, 6), in.optionBit12 = Bit(o, 12);
  in.optionBit22 = Bit(o, 22), in.optionBit17 = Bit(o, 17), in.optionBit9 = Bit(o, 9);
  in.optionBit19 = Bit(o, 19), in.optionBit32 = Bit(o, 32);
  // Both bits are required (0x404 = 4 + 1024); one alone leaves the flag false.
  in.optionMask404 = Bit(o, 2) && Bit(o, 10);
  in.optionBit8 = Bit(o, 8), in.optionBit20 = Bit(o, 20), in.optionBit15 = Bit(o, 15);
  in.optionBit31 = Bit(o, 31), in.optionBit26 = Bit(o, 26);
  in.bits = call.bits;
  // The depth is fixed at 24 rather than taken from the call, so the stride and pixels must
  // describe a 24-bit image.
  in.stride = call.stride, in.bpp = 24, in.width = call.width, in.height = call.height;
  in.proposedContext = -1;
  in.probe = call.probe;
  return in;
}

// Works on a copy, leaving the caller's block intact, but the probe pointer is shared, so both
// decisions count into the same probe.
ContextInputs ForFilledColorCheck(const ContextInputs& bitonal) {
  ContextInputs in = bitonal;
  in.historyEnabled = false;
  in.strongHueShare = 0.0f;
  in.optionBit6 = false;
  in.optionBit12 = false;
  in.proposedContext = -1;
  return in;
}

bool IsPredominantContext(unsigned k, const ColorDetectionMetrics* m) {
  if (k > 24 || m->contextTally == nullptr) return false;
  if (m->decisionCount < 2 || m->contextTally[k] <= 0) return false;
  // One decision for another context is tolerated: 4 of 5 passes, 3 of 5 does not. With a tally of
  // one each for two contexts, both pass.
  return m->contextTally[k] >= SumContextTally(m->contextTally) - 1;
}

float LearnedContextScore(unsigned k, const ColorDetectionMetrics* m) {
  const float score = m->intentScore;
  if (score == 0.0f || k > 24 || m->intentStatistics == nullptr) return 0.0f;
  // A score that is not a number takes the last bucket.
  const int bucket = score <= 6.0f ? 0 : score <= 40.0f ? 1 : score <= 80.0f ? 2 : 3;
  const int32_t* table = m->intentStatistics->contextTables[bucket];
  if (table == nullptr) return 0.0f;
  const int64_t total = SumContextTally(table);
  if (total < 11 || table[k] <= 0) return 0.0f;
  // Example: score 50 picks bucket 2; 6 of 20 decisions for k then give 6.0.
  return 20.0f * static_cast<float>(table[k]) / static_cast<float>(total);
}

DecisionScope::DecisionScope(const ContextInputs& in) : m_(in.metrics) {
  // A square region counts as upright, so a is 1 and b is 0.
  a = in.regionWidth <= in.regionHeight ? 1 : 0;
  b = 1 - a;
  const IntentStatistics* stats = m_->intentStatistics;
  scaleX = stats != nullptr ? stats->sizeScaleX : 0.0f;
  // A hostHintE above 90 makes hostHintF override the vertical scale, even without a statistics
  // block.
  scaleY = m_->hostHintE > 90.0f ? m_->hostHintF : stats != nullptr ? stats->sizeScaleY : 0.0f;
  large = in.optionBit23 && (static_cast<float>(in.regionWidth) > 10.0f * scaleX ||
                             static_cast<float>(in.regionHeight) > 10.0f * scaleY);
  anyForced = in.scoreMarked || in.optionBit22 || in.optionBit17 || in.optionBit9 ||
              in.optionBit19 || in.optionBit32 || in.optionMask404 || in.optionBit8;
}

bool DecisionScope::Seen(int k) const {
  const int32_t* r = m_->recentContexts;
  // Entries 0 to 3 are searched here; entry 4 holds the last context and is left to Last.
  return r != nullptr && (r[0] == k || r[1] == k || r[2] == k || r[3] == k);
}

bool DecisionScope::Last(int k) const {
  return m_->recentContexts != nullptr && m_->recentContexts[4] == k;
}

bool DecisionScope::Predominant(int k) const {
  // A negative k becomes a huge unsigned value and fails the range check.
  return IsPredominantContext(static_cast<unsigned>(k), m_);
}

int32_t DecisionScope::Tally(int k) const {
  return m_->contextTally != nullptr && k >= 0 && k < 25 ? m_->contextTally[k] : 0;
}

float DecisionScope::TallyShare(int k) const {
  const int32_t tally = Tally(k);
  if (m_->decisionCount < 2 || tally < 1) return 0.0f;
  return 10.0f * static_cast<float>(tally) / static_cast<float>(m_->decisionCount);
}

float DecisionScope::Learned(int k) const {
  return LearnedContextScore(static_cast<unsigned>(k), m_);
}

bool DecisionScope::HistoryGate(int k) const {
  // Forcing is tested first, so it opens the gate even for a large region; otherwise large shuts
  // it whatever the history says.
  return anyForced || (!large && (Last(k) || Seen(k) || Predominant(k)));
}

}  // namespace tn::analysis
