// The pixel-intent rules: quick verdicts, the uniformity flags and score, the early verdicts,
// the bitonal decision with the colour split, the gray check and the gray rules, the thresholds
// of a bitonal region and the refinement stage of colour and gray regions. Each step is one
// member that answers the step to go to; forward and backward jumps stay visible that way.
#include "vision/analysis/IntentRules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BitonalContext.h"
#include "vision/analysis/CGrayThreshold.h"
#include "vision/analysis/CThresholdingParameters.h"
#include "vision/analysis/ContextDecision.h"
#include "vision/analysis/FilledColorContext.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/IntentAccuracy.h"

namespace tn::analysis {
namespace {

using Step = IntentStep;

constexpr uint32_t kFlag(int n) { return 1u << n; }
constexpr uint64_t kMaskNoStatistics = 0x420080u;  // option bits 7, 17, 22
constexpr uint64_t kMaskFirmBranch = 0x420000u;    // option bits 17, 22

inline float Over(double count, double base) {
  return base != 0.0 ? static_cast<float>(count) / static_cast<float>(base) : 0.0f;
}

inline int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The paper of a document page, from the histograms of the whole region: the gray level most
// of it shows (median of the densest 21-level window), the shares of the region within 10 levels
// of it and lighter than that, and its colour (each channel's densest 11-level window).
struct Paper {
  int32_t level = -1, red = 0, green = 0, blue = 0;
  float share = 0.0f, lighterShare = 0.0f;
};

Paper MeasurePaper(const ColorDetectionMetrics& m) {
  Paper p;
  if (m.pixelCount <= 0) return p;
  const double n = m.pixelCount;
  p.level = FindHistogramPeak(m.grayHist, 20, 1);
  if (p.level < 0) return p;
  p.share = static_cast<float>(static_cast<double>(RangeSum(m.grayHist, 256, p.level - 10, p.level + 10)) / n);
  p.lighterShare = static_cast<float>(static_cast<double>(RangeSum(m.grayHist, 256, p.level + 11, 255)) / n);
  p.red = std::max(FindHistogramPeak(m.redHist, 10, 1), 0);
  p.green = std::max(FindHistogramPeak(m.greenHist, 10, 1), 0);
  p.blue = std::max(FindHistogramPeak(m.blueHist, 10, 1), 0);
  return p;
}

// What the pixels say about ink laid on that paper, from a grid of samples: every second column
// and row of a region wider or taller than 200 (as the colour detection pass samples it), spread
// further on large regions so that at most about 2^18 samples are read:
// - offLineShare: samples off the line from black ink to the paper colour, that is colour the
//   paper's tint and the ink do not explain: with g the sample's gray level and G the paper's,
//   the sum over the channels of |c - g / G x paper c| exceeds 20;
// - flatMidShare: samples of a mid tone (gray level 70 to G - 40) whose eight neighbours are
//   mid tones too: the soft edges of ink are narrower, a gray picture is not.
struct InkOnPaper {
  float offLineShare = 0.0f, flatMidShare = 0.0f;
};

InkOnPaper MeasureInkOnPaper(const IntentCall& call, const Paper& p) {
  constexpr int64_t kMaxSamples = int64_t{1} << 18;
  InkOnPaper out;
  const int32_t paperGray = (p.red + p.green + p.blue) / 3;
  if (paperGray <= 0 || call.regionWidth <= 0 || call.regionHeight <= 0) return out;
  int32_t colStep = call.regionWidth > 200 ? 2 : 1, rowStep = call.regionHeight > 200 ? 2 : 1;
  while ((int64_t{call.regionWidth} / colStep + 1) * (int64_t{call.regionHeight} / rowStep + 1) >
         kMaxSamples)
    ++colStep, ++rowStep;
  const int32_t x0 = call.left, x1 = call.left + call.regionWidth - 1;
  const int32_t y0 = call.top, y1 = call.top + call.regionHeight - 1;
  const int32_t midHigh = p.level - 40, limit = 20 * paperGray;
  auto row = [&](int32_t y) { return call.bits + static_cast<int64_t>(y) * call.stride; };
  auto mid = [&](const uint8_t* q) {
    const int32_t g = kGrayOfSum[q[0] + q[1] + q[2]];
    return g >= 70 && g <= midHigh;
  };
  int64_t samples = 0, offLine = 0, flatMid = 0;
  for (int32_t y = y0; y <= y1; y += rowStep) {
    const uint8_t* line = row(y);
    for (int32_t x = x0; x <= x1; x += colStep) {
      ++samples;
      const uint8_t* q = line + static_cast<int64_t>(x) * 3;
      const int32_t g = kGrayOfSum[q[0] + q[1] + q[2]];
      const int32_t off = std::abs(q[0] * paperGray - g * p.blue) +
                          std::abs(q[1] * paperGray - g * p.green) +
                          std::abs(q[2] * paperGray - g * p.red);
      if (off > limit) ++offLine;
      if (g >= 70 && g <= midHigh && x > x0 && x < x1 && y > y0 && y < y1) {
        const uint8_t* above = row(y - 1) + static_cast<int64_t>(x) * 3;
        const uint8_t* below = row(y + 1) + static_cast<int64_t>(x) * 3;
        if (mid(q - 3) && mid(q + 3) && mid(above - 3) && mid(above) && mid(above + 3) &&
            mid(below - 3) && mid(below) && mid(below + 3))
          ++flatMid;
      }
    }
  }
  out.offLineShare = static_cast<float>(static_cast<double>(offLine) / static_cast<double>(samples));
  out.flatMidShare = static_cast<float>(static_cast<double>(flatMid) / static_cast<double>(samples));
  return out;
}

class IntentRuleChain {
 public:
  explicit IntentRuleChain(IntentCall& call)
      : call_(call), m_(*call.metrics), s_(call.shares), o_(call.options), a_(call.along),
        b_(call.across), paper_(MeasurePaper(m_)) {}

  void Run() {
    Step step = Step::kQuickRules;
    while (step != Step::kEnd) {
      if (call_.probe != nullptr) call_.probe->steps.push_back(static_cast<int>(step));
      step = Next(step);
    }
    if (call_.probe != nullptr) call_.probe->steps.push_back(static_cast<int>(Step::kEnd));
  }

 private:
  bool Bit(int n) const { return ((o_ >> n) & 1u) != 0; }
  bool Full() const { return Bit(11); }

  Step Next(Step step) {
    switch (step) {
      case Step::kQuickRules: return QuickRules();
      case Step::kAxisFlags: return AxisFlagsStep();
      case Step::kAxisScore: return AxisScore();
      case Step::kEarlyVerdicts: return EarlyVerdicts();
      case Step::kBitonal: return Bitonal();
      case Step::kGrayCheck: return GrayCheck();
      case Step::kBrightPeaks: return BrightPeaks();
      case Step::kGrayRules: return GrayRules();
      case Step::kByIntent: return ByIntent();
      case Step::kSmallRegion: return SmallRegion();
      case Step::kJoin: return Join();
      case Step::kPostBitonal: return PostBitonal();
      case Step::kRefinement: return Refinement();
      case Step::kEnd: break;
    }
    return Step::kEnd;
  }

  Step QuickRules();
  Step AxisFlagsStep();
  Step AxisScore();
  Step EarlyVerdicts();
  Step Bitonal();
  Step GrayCheck();
  Step BrightPeaks();
  Step GrayRules();
  Step ByIntent();
  Step SmallRegion();
  Step Join();
  Step PostBitonal();
  Step Refinement();

  const InkOnPaper& Ink();
  bool PlainPaper();
  bool NoColourConditions() const;
  void LowerThreshold();
  void NoColourTest();
  void GrayBitonalThresholds(bool forceSat);
  bool RefinementBuffersPresent() const;

  IntentCall& call_;
  ColorDetectionMetrics& m_;
  const IntentShares& s_;
  const uint64_t o_;
  const int a_, b_;
  const Paper paper_;
  InkOnPaper ink_;
  bool inkMeasured_ = false;
  int plainPaper_ = -1;  // PlainPaper(), once known
  AxisFlags flags_;
  bool proposeBrightBackground_ = false;
  bool skipRefinement_ = false;
  int verdict_ = -1;
};

const InkOnPaper& IntentRuleChain::Ink() {
  if (!inkMeasured_) {
    ink_ = MeasureInkOnPaper(call_, paper_);
    inkMeasured_ = true;
  }
  return ink_;
}

// Ink on plain paper: a light paper covers most of the region and nothing is lighter than it,
// dark ink is present, the mid-gray pixels are spread over the region as evenly as the edges of
// text are, no colour stands off the line from the ink to the paper's tint and no flat mid tone
// fills a part of the region. The flat gray, the hue and the light gray level such a region
// shows are the paper's and the soft edges of the ink, not gray or colour content.
bool IntentRuleChain::PlainPaper() {
  if (plainPaper_ < 0) {
    const ColorDetectionMetrics& m = m_;
    const Paper& p = paper_;
    plainPaper_ = m.darkCount > 0 && p.level >= 160 && p.share >= 0.6f && p.lighterShare < 0.01f &&
                  m.midGrayUniformity[0] >= 16.0f && m.midGrayUniformity[1] >= 16.0f &&
                  Ink().offLineShare < 0.002f && Ink().flatMidShare < 0.035f;
  }
  return plainPaper_ != 0;
}

// 6. Quick mode's direct verdicts.
Step IntentRuleChain::QuickRules() {
  if (Full()) return Step::kAxisFlags;
  const ColorDetectionMetrics& m = m_;
  if (m.brightMeanLevel > 250.0f && s_.strongColorPct == 0.0f && s_.flatGrayPct == 0.0f &&
      m.brightEmptyLevels >= 29) {
    for (int k = 220; k <= 245; ++k) {
      if (Over(m.grayHist[k], m.brightCount) > 0.03f &&
          std::fabs(static_cast<float>(k) - m.brightMeanLevel) > 5.0f &&
          m.chromaInteriorMean > 5.0f) {
        m_.pixelIntent = 2;
        return Step::kRefinement;
      }
    }
  }
  if (m.grayInteriorMean < 70.0f && s_.lightPct < 20.0f && m.chromaInteriorMean < 10.0f &&
      s_.flatGrayPctOfNonLight > 5.0f && s_.strongColorPctOfNonLight < 0.1f) {
    m_.pixelIntent = 1;
    return Step::kRefinement;
  }
  // The chroma of a light page without strong colour is colour content, unless it is the tint
  // of plain paper under ink.
  if (m.grayInteriorMean > 210.0f && s_.strongColorPctOfNonLight < 0.01f &&
      s_.flatGrayPctOfNonLight > 20.0f && m.chromaInteriorMean > 20.0f && !PlainPaper()) {
    m_.pixelIntent = 2;
    return Step::kRefinement;
  }
  return Step::kAxisFlags;
}

// 7. The uniformity flags, the elongated-region mark and the bright-background proposal.
Step IntentRuleChain::AxisFlagsStep() {
  ColorDetectionMetrics& m = m_;
  const int a = a_, b = b_;
  const float* du = m.darkUniformity;
  const float* cu = m.colorUniformity;
  if (Bit(9)) {
    const float w = static_cast<float>(call_.regionWidth), h = static_cast<float>(call_.regionHeight);
    if (std::max(w, h) / std::min(w, h) > 20.0f && (m.hostHintA == 1 || m.hostHintB == 2) &&
        ((cu[a] >= 15.0f && cu[b] <= 7.0f) || (du[a] >= 15.0f && du[b] <= 7.0f)))
      m.elongatedRegion = 1;
    const int32_t empty = a == 0 ? m.emptyColumnBlocks : m.emptyRowBlocks;
    if (!Bit(21)) proposeBrightBackground_ = empty >= 6 && m.hostHintA >= 2;
  }
  flags_.colorUniformityFlag = true;
  if (m.colorPixelCount > 50 && (cu[a] < 9.9f || cu[b] < 9.9f || cu[a] + cu[b] < 25.0f) &&
      (m.elongatedRegion == 0 || cu[a] < 18.0f))
    flags_.colorUniformityFlag = cu[b] >= 8.0f && cu[a] >= 18.0f;
  const float* mg = m.midGrayUniformity;
  const float* ou = m.otherUniformity;
  flags_.midGrayUniformityFlag = mg[a] >= 14.0f || mg[a] + mg[b] >= 30.0f;
  flags_.otherUniformityFlag = ou[a] >= 14.0f || ou[a] + ou[b] >= 30.0f;

  const float s1 = du[a] + du[b];
  const bool first = Bit(26) ? (du[a] >= 12.0f || s1 >= 25.0f)
                             : (Bit(9) && m.hostHintA >= 4 && du[a] >= 15.0f);
  if (first) {
    flags_.darkUniformityFlag = true;
  } else {
    bool g;
    if (m.hostHintA > 1 || s_.darkPct >= 50.0f) {
      g = s1 >= 32.0f || du[a] >= 16.0f;
    } else if (m.hostHintB < 3) {
      g = s1 >= 30.0f;
    } else if (du[a] >= 13.0f || s1 >= 30.0f) {
      flags_.darkUniformityFlag = true;
      return Step::kAxisScore;
    } else {
      g = du[a] >= 10.0f && du[b] >= 10.0f && s1 >= 26.0f;
    }
    const bool h = Bit(32) ? (du[a] > 18.0f && du[b] >= 9.0f) : g;
    flags_.darkUniformityFlag =
        g || h || (m.elongatedRegion != 0 && (s1 >= 30.0f || du[a] >= 14.0f));
  }
  return Step::kAxisScore;
}

// 8. The uniformity score, which may mark the region.
Step IntentRuleChain::AxisScore() {
  ColorDetectionMetrics& m = m_;
  if (Bit(7) || !Bit(12)) return Step::kEarlyVerdicts;
  const int a = a_, b = b_;
  const float* du = m.darkUniformity;
  const float* mg = m.midGrayUniformity;
  const float* cu = m.colorUniformity;
  float score = 0.0f;
  if (du[0] + du[1] >= 25.0f || (std::max(du[0], du[1]) >= 15.0f && std::min(du[0], du[1]) >= 5.0f) ||
      (du[0] == 0.0f && du[1] > 14.0f && mg[1] >= 19.0f))
    score += 5.0f;
  const float c = mg[0] + mg[1];
  const float mx = std::max(mg[a], mg[b]);
  const bool noFlat = m.flatGrayCount == 0;
  const float mgShare = s_.midGrayPctOfNonLight;
  if (c >= 30.0f || (s_.flatGrayPctOfNonLight + s_.darkPctOfNonLight > 98.0f && c > 22.0f && mx >= 15.0f) ||
      (mx >= 17.0f && noFlat) || (mx >= 12.0f && noFlat && mgShare < 2.0f) ||
      (mx >= 15.0f && mgShare < 2.5f) || (mx >= 5.0f && noFlat && mgShare < 0.5f) ||
      (noFlat && mgShare < 0.1f))
    score += 5.0f;
  if (cu[0] + cu[1] >= 30.0f ||
      (!m.darkExceedsColor && std::max(cu[0], cu[1]) >= 15.0f && std::min(cu[0], cu[1]) >= 5.0f))
    score += 5.0f;
  for (float v : {m.darkChromaUniformity[0], m.darkChromaUniformity[1], m.darkLevelUniformity[0],
                  m.darkLevelUniformity[1]})
    if (v >= 15.0f) score += 5.0f;
  const bool usable = (call_.cacheWord & 1u) ? !Bit(3) : ((call_.cacheWord & 2u) && !Bit(3));
  if (usable && m.hostHintA < 2 && m.decisionCount > 2 && m.contextTally != nullptr &&
      static_cast<double>(m.decisionCount) <= 1.2 * static_cast<double>(SumContextTally(m.contextTally)))
    score += 5.0f;

  const bool quiet = m.whiteQuietZoneResult == 4;
  bool mark = score >= 35.0f || quiet;
  if (Bit(23) && (du[a] < 18.0f || du[b] < 18.0f) &&
      !(m.pixelCount < 10000 ||
        (s_.darkPct < s_.flatGrayPct && s_.flatGrayPct > 0.0f && mg[a] >= 18.0f)))
    mark = score >= 35.0f && quiet && du[a] >= 11.0f && du[b] >= 11.0f;
  if (mark) {
    m.resultFlags |= kFlag(14);
    call_.markedOrUnscored = true;
    flags_.darkUniformityFlag = true;
    flags_.scoreMarked = true;
  }
  return Step::kEarlyVerdicts;
}

// 9. Early verdicts of the full analysis, rejections, and the option-0 shortcut.
Step IntentRuleChain::EarlyVerdicts() {
  ColorDetectionMetrics& m = m_;
  const int a = a_, b = b_;
  const bool statistics = (o_ & kMaskNoStatistics) == 0;
  bool reject = false;
  if (Full()) {
    if (statistics && !flags_.scoreMarked && m.hostHintB >= 2 &&
        !((m.darkUniformity[b] >= 0.5f &&
           (m.colorUniformity[b] >= 0.5f || m.histogramSparsityScore >= 90.0f)) ||
          proposeBrightBackground_)) {
      m.pixelIntent = -1;
      return Step::kEnd;
    }
    if (statistics && std::min(call_.regionWidth, call_.regionHeight) < 10 && m.hostHintB >= 2 &&
        m.whiteCount == 0 && s_.strongColorPct > 75.0f &&
        Over(static_cast<double>(HueWindowSum(m.hueHist, 30, 0, m.huePeak)), m.pixelCount) > 0.8f) {
      m.pixelIntent = 100;
      return Step::kEnd;
    }
    if (!Bit(7) && s_.darkPct > 95.0f && m.hostHintB >= 2) {
      m.pixelIntent = 100;
      return Step::kEnd;
    }
    if (!Bit(7) && s_.strongColorPct > 99.0f && m.hostHintB >= 2 &&
        Over(static_cast<double>(HueWindowSum(m.hueHist, 15, m.achromaticCount, m.huePeak)),
             m.hsvCount) > 0.95f) {
      const int32_t p1 = FindHistogramPeak(m.saturationHist, 30, 1);
      const int64_t s1 = RangeSum(m.saturationHist, 256, int64_t{p1} - 30, int64_t{p1} + 30);
      const int32_t p2 = FindHistogramPeak(m.grayHist, 30, 1);
      const int64_t s2 = RangeSum(m.grayHist, 256, int64_t{p2} - 30, int64_t{p2} + 30);
      if (Over(static_cast<double>(s1), m.hsvCount) > 0.85f &&
          Over(static_cast<double>(s2), m.hsvCount) > 0.85f) {
        m.pixelIntent = 100;
        skipRefinement_ = true;
        return Step::kJoin;
      }
    }
    const int32_t emptyAlong = a == 0 ? m.emptyColumnBlocks : m.emptyRowBlocks;
    bool nextTest = false;
    bool toBitZero = false;
    if (emptyAlong > 5) {
      if (m.hostHintA < 2) {
        toBitZero = true;
      } else if ((s_.lightNonWhitePct <= 1.0f || m.otherUniformity[a] >= 15.0f) &&
                 (s_.strongColorPct <= 1.0f || m.colorUniformity[a] >= 15.0f) &&
                 (s_.flatGrayUnmaskedPct <= 1.0f || m.midGrayUniformity[a] >= 15.0f)) {
        nextTest = true;
      } else {
        reject = true;
      }
    }
    if (!toBitZero && !reject && (emptyAlong > 1 || nextTest) && m.hostHintA > 1 &&
        m.darkUniformity[a] < 10.0f && s_.strongColorPct == 0.0f)
      reject = true;
  }
  if (reject) {
    m.pixelIntent = -1;
    m.resultFlags |= kFlag(13);
    return Step::kJoin;
  }
  if (Bit(0)) return Step::kJoin;
  return Step::kBitonal;
}

// 10. The bitonal decision, then the split between colour, gray and bitonal.
Step IntentRuleChain::Bitonal() {
  ColorDetectionMetrics& m = m_;
  if (Full() && !proposeBrightBackground_) {
    const int ctx = IsBitonalContext(MakeContextInputs(call_, flags_, call_.cachedPhases));
    if (ctx != 0) {
      RecordContext(&m, ctx);
      m.pixelIntent = 0;
      return Step::kPostBitonal;
    }
  }
  const double perColor = s_.darkNeutralPerColor;
  if (s_.strongColorPctOfNonLight < 0.05f && m.strongColorCount <= m.darkCount)
    return Step::kGrayCheck;
  if (!Full()) {
    if (s_.strongColorPct != 0.0f &&
        !IsColorLikely(&m, m.colorUniformity[a_], m.colorUniformity[b_], s_.strongColorPct,
                       s_.darkPctOfNonLight, s_.flatGrayPctOfNonLight))
      return Step::kGrayCheck;
    m.pixelIntent = 2;
    return Step::kRefinement;
  }
  if (Bit(6)) {
    if (perColor > 20 && s_.darkPct > 2.0f) m.resultFlags |= kFlag(9);
  } else if (Bit(9)) {
    if (perColor > 20 && Bit(18) && s_.darkPct > 2.0f) m.resultFlags |= kFlag(9);
  } else if (Bit(2)) {
    if (perColor > 20 && Bit(18) && s_.darkPct > 5.0f) return Step::kGrayCheck;
  } else if (m.darkNeutralUnmaskedCount == 0 || perColor <= 20) {
    // colour
  } else if (!Bit(7)) {
    // Dark ink outnumbering the strong colour twenty to one leaves the region bitonal, unless
    // its colour fills a part of it: a picture's muted colours make few strong pixels.
    const bool colourArea = (m.colorUniformity[a_] < 15.0f || m.colorUniformity[b_] < 15.0f) &&
                            Ink().offLineShare >= 0.01f;
    if (!colourArea &&
        !(Bit(20) && Bit(23) && s_.whitePct <= 10.0f && perColor <= 200 &&
          (!flags_.colorUniformityFlag || !flags_.darkUniformityFlag))) {
      m.pixelIntent = 0;
      return Step::kPostBitonal;
    }
  } else {
    m.pixelIntent = 0;
    return Step::kPostBitonal;
  }
  m.pixelIntent = 2;
  return Step::kRefinement;
}

// 11. Gray check of an undecided region.
Step IntentRuleChain::GrayCheck() {
  ColorDetectionMetrics& m = m_;
  if (m.pixelIntent != -1) return Step::kJoin;
  const float flat = s_.flatGrayPct, dark = s_.darkPct, white = s_.whitePct;
  const float flatNL = s_.flatGrayPctOfNonLight;
  // Flat gray on plain paper is the paper itself or the soft edges of the ink.
  const bool grayBearing = (flat > 2.0f ||
                            (flat >= 0.35f && s_.lightPct < 99.5f && (dark < flat || flatNL > 5.0f)) ||
                            (Bit(5) && flatNL > 5.0f && dark < 1.2f * flatNL)) &&
                           !PlainPaper();
  if (!grayBearing) {
    skipRefinement_ = !Full();
    verdict_ = -1;
    if (!Bit(7) && Full() && white < 1.0f && s_.lightNonWhitePct > 5.0f) {
      if (m.chromaInteriorMean <= 10.0f || PlainPaper()) {
        m.threshold = ClampToInt(2 * int64_t{m.darkHalfLevel} + 50);
        return Step::kBrightPeaks;
      }
      m.pixelIntent = 2;
      return Step::kSmallRegion;
    }
    return Step::kBrightPeaks;
  }
  int v;
  const bool mgFlag = flags_.midGrayUniformityFlag;
  if (Bit(2) && Bit(10)) {
    v = (dark > 5.0f && flat < dark && white > 30.0f && white < 60.0f && mgFlag &&
         m.brightMeanLevel > 240.0f) ||
                (dark > 10.0f && flat < 10.0f && dark / flat >= 3.0f && white > 30.0f &&
                 white < 70.0f && mgFlag && m.brightMeanLevel >= 250.0f)
            ? 0
            : 1;
  } else if (Bit(6)) {
    v = 1;
  } else if (dark > 20.0f && 5.0f * flat < dark && white > 40.0f && m.brightMeanLevel > 240.0f &&
             flat < 5.0f) {
    v = 0;
  } else if (Bit(9) && flat < 5.0f && 2.0f * flat < dark && call_.regionWidth > 20 &&
             m.brightMeanLevel > 240.0f) {
    v = mgFlag ? 0 : 1;
  } else {
    const double hsv = m.hsvCount;
    const float n = Over(static_cast<double>(HueWindowSum(m.hueHist, 15, m.achromaticCount, m.huePeak)), hsv);
    const int32_t p1 = FindHistogramPeak(m.saturationHist, 15, 1);
    const int32_t p2 = FindHistogramPeak(m.saturationHist, 15, 2);
    const float s1 = Over(static_cast<double>(RangeSum(m.saturationHist, 256, int64_t{p1} - 15, int64_t{p1} + 15)), hsv);
    const float s2 = Over(static_cast<double>(RangeSum(m.saturationHist, 256, int64_t{p2} - 15, int64_t{p2} + 15)), hsv);
    if ((flat > 5.0f && n > 0.75f) || (p1 > 30 && s1 > 0.6f)) {
      v = 2;
    } else if ((p1 < 6 || s1 <= 0.5f) && (p2 < 6 || s2 <= 0.5f)) {
      v = 1;
    } else if (Full() || m.chromaMean <= 5.0f) {
      v = m.chromaMean <= 5.0f ? 1 : 2;
    } else if (IsColorLikely(&m, m.colorUniformity[a_], m.colorUniformity[b_], s_.strongColorPct,
                             s_.darkPctOfNonLight, flatNL)) {
      m.pixelIntent = 2;
      return Step::kRefinement;
    } else {
      skipRefinement_ = true;
      verdict_ = -1;
      return Step::kBrightPeaks;
    }
  }
  skipRefinement_ = !Full();
  verdict_ = v;
  m.pixelIntent = v;
  return v == 0 ? Step::kBrightPeaks : Step::kGrayRules;
}

// 12, first part: two peaks among the bright plain-gray levels make a gray or colour region.
Step IntentRuleChain::BrightPeaks() {
  ColorDetectionMetrics& m = m_;
  const int32_t* h = m.plainGrayHist;
  int best = 220, prev = 220, zeros = 0;
  int32_t max = h[220];
  int64_t sum = 0;
  for (int k = 220; k <= 255; ++k) {
    sum += h[k];
    if (h[k] == 0) ++zeros;
    if (k > 220 && h[k] >= max) prev = best, best = k, max = h[k];
  }
  if (best < 245 || prev < 245) {
    const float rp = Over(h[prev], static_cast<double>(sum));
    const float rb = Over(h[best], static_cast<double>(sum));
    if ((rp > 0.15f && rp + rb > 0.8f) || (rp + rb > 0.8f && rp > 0.05f && zeros >= 21)) {
      verdict_ = m.chromaInteriorMean > 5.0f ? 2 : 1;
      m.pixelIntent = verdict_;
    }
  }
  return Step::kGrayRules;
}

// 12, the gray rules.
Step IntentRuleChain::GrayRules() {
  ColorDetectionMetrics& m = m_;
  const float flatNL = s_.flatGrayPctOfNonLight, darkNL = s_.darkPctOfNonLight;
  // Quick mode: two flat-gray peaks, or a gray level apart from two others, make a gray region,
  // unless they are plain paper and the soft edges of the ink on it.
  if (verdict_ == -1 && !Full() && !PlainPaper()) {
    if (flatNL > 10.0f || darkNL < 3.0f * flatNL) {
      const int32_t q1 = FindHistogramPeak(m.flatGrayHist, 30, 1);
      const int32_t q2 = FindHistogramPeak(m.flatGrayHist, 30, 2);
      if ((q1 > 120 && q2 > 120 && std::abs(q1 - q2) > 50) ||
          (q1 > 140 && q2 > 140 && std::abs(q1 - q2) > 25)) {
        m.pixelIntent = 1;
        return Step::kRefinement;
      }
    }
    if (flatNL > 0.0f) {
      int32_t g[3];
      float t[3];
      for (int r = 0; r < 3; ++r) {
        g[r] = FindHistogramPeak(m.grayHist, 30, r + 1);
        t[r] = Over(static_cast<double>(RangeSum(m.grayHist, 256, int64_t{g[r]} - 30, int64_t{g[r]} + 30)),
                    m.pixelCount);
      }
      if (t[0] > 0.4f && t[2] > 0.01f && t[1] > 0.1f && std::abs(g[1] - g[2]) > 100) {
        m.pixelIntent = 1;
        return Step::kByIntent;
      }
    }
  }
  if (verdict_ == 1 || verdict_ == 2) return Step::kByIntent;

  // Dark pixels make a bitonal region.
  if (s_.darkPct > 0.0f && (!Full() || s_.darkNeutralPerColor <= 0.1 || m.hostHintB <= 1))
    m.pixelIntent = 0;
  // Coloured dark pixels make a colour region. On plain paper the region's chroma is the paper's
  // tint, so the dark pixels' own chroma is taken in quick mode too.
  if (!Bit(7)) {
    const float mean = Full() || PlainPaper() ? m.darkChromaMean : m.chromaInteriorMean;
    const int32_t k = TruncToInt(static_cast<double>(mean) - 21.0 +
                                 (static_cast<double>(m.darkHalfLevel) - 40.0));
    if ((!skipRefinement_ && !Bit(18) && (k > 2 || mean >= 40.0f)) || (k >= -1 && mean >= 35.0f)) {
      m.pixelIntent = 2;
    } else if (Full()) {
      const float limit = Bit(6) ? 0.01f : Bit(9) ? 0.1f : 0.3f;
      if (m.darkChromaticShare > limit) {
        m.pixelIntent = 2;
        m.resultFlags |= kFlag(9);
      }
    }
  }
  // A strong bright gray level makes a gray region, unless it is plain paper under ink.
  const int32_t level = m.brightPeakLevel;
  if (level < 245 && level >= 1 && !PlainPaper()) {
    const int64_t around = int64_t{m.grayHist[level - 1]} + m.grayHist[level] + m.grayHist[level + 1];
    const float t = Over(static_cast<double>(around), m.pixelCount);
    if ((!Bit(5) && t > 0.35f) ||
        (Bit(5) && ((t > 0.1f && s_.darkPct > 40.0f) || t > 0.35f || (t > 0.15f && s_.darkPct > 25.0f))))
      m.pixelIntent = 1;
  }
  // A bitonal region whose light part is one plain gray level below white is gray, unless that
  // level is plain paper under ink.
  if (m.pixelIntent == 0 && !PlainPaper()) {
    const int32_t* h = m.plainGrayHist;
    int64_t peak = 0;
    for (int k = 220; k <= 239; ++k) peak = std::max<int64_t>(peak, h[k]);
    bool rises = false;
    for (int k = 240; k <= 255; ++k) {
      if (h[k] > peak) {
        rises = true;
        peak = h[k];
      }
    }
    const int64_t rest = int64_t{m.pixelCount} - h[255] - m.darkCount;
    if (!rises && Over(static_cast<double>(peak), static_cast<double>(rest)) > 0.7f)
      m.pixelIntent = 1;
  }
  return Step::kByIntent;
}

// 12, last part: what the intent leads to.
Step IntentRuleChain::ByIntent() {
  ColorDetectionMetrics& m = m_;
  if (!Full()) {
    if (m.pixelIntent == -1 && s_.flatGrayPctOfNonLight == 100.0f)
      m.pixelIntent = FindHistogramPeak(m.flatGrayHist, 30, 1) > 62 ? 1 : 0;
    if (m.pixelIntent == -1 && m.chromaMean >= 9.0f) m.pixelIntent = 2;
    return Step::kRefinement;
  }
  if (m.pixelIntent == 1 && Bit(7) && s_.darkPct > 2.0f) {
    if (std::min(call_.regionWidth, call_.regionHeight) >= 6 && m.maskedLightBackground &&
        std::fabs(m.grayMaskedMean - m.grayUnmaskedMean) > 60.0f) {
      m.resultFlags |= kFlag(11);
      m.threshold = TruncToInt(std::min({m.grayUnmaskedMean * 1.2f, 240.0f, m.grayMaskedMean * 0.8f}));
    }
    m.pixelIntent = 0;
  }
  if (m.pixelIntent == 0) {
    if (s_.lightNonWhitePct > s_.whitePct ||
        (s_.lightNonWhitePct > 0.1f && m.chromaInteriorMean > 20.0f) || s_.flatGrayPct > s_.darkPct)
      m.resultFlags |= kFlag(1);
    return Step::kPostBitonal;
  }
  return Step::kSmallRegion;
}

// 12: a small dark region without colour is bitonal after all.
Step IntentRuleChain::SmallRegion() {
  ColorDetectionMetrics& m = m_;
  if (m.strongColorCount == 0 && (call_.regionWidth < 6 || call_.regionHeight < 6) &&
      s_.darkPct > 20.0f && 2.0f * s_.flatGrayPct < s_.darkPct && s_.lightPct > 25.0f &&
      m.chromaInteriorMean < 10.0f) {
    m.pixelIntent = 0;
    m.threshold = ClampToInt(2 * int64_t{m.darkHalfLevel} + 75);
    return Step::kPostBitonal;
  }
  return Step::kRefinement;
}

// 13.
Step IntentRuleChain::Join() {
  return Full() && m_.pixelIntent == 0 ? Step::kPostBitonal : Step::kRefinement;
}

bool IntentRuleChain::NoColourConditions() const {
  const ColorDetectionMetrics& m = m_;
  return m.context == 0 && m.strongColorCount == 0 && m.darkNeutralChromaMean == 0.0f &&
         m.darkCount == m.darkNeutralCount && s_.lightNonWhitePct > 0.0f;
}

void IntentRuleChain::NoColourTest() {
  if (NoColourConditions()) {
    m_.resultFlags |= kFlag(10);
    m_.saturationThreshold = 10;
  }
}

void IntentRuleChain::LowerThreshold() {
  ColorDetectionMetrics& m = m_;
  if (std::fabs(m.grayUnmaskedMean - static_cast<float>(m.grayPeakLevel)) > 20.0f ||
      m.colorPixelCount > 0 || m.flatGrayUnmaskedCount < m.darkNeutralUnmaskedCount) {
    const int32_t level = m.darkUnmaskedMeanLevel;
    m.grayPeakLevel = level;
    const double f = m.brightTailBackground && m.grayMaskedMean > 235.0f &&
                             static_cast<double>(level) + m.threshold + 30.0 < m.grayMaskedMean
                         ? 0.5
                         : 1.0;
    m.threshold = TruncToInt(static_cast<double>(m.threshold) - static_cast<double>(level) * f);
  }
}

void IntentRuleChain::GrayBitonalThresholds(bool forceSat) {
  ColorDetectionMetrics& m = m_;
  CGrayThreshold::ComputeGrayColorIntentBitonal(m.lumaHist, m.lumaUnmaskedHist, 256,
                                                m.secondThreshold, m.threshold);
  m.resultFlags |= kFlag(16);
  const int64_t centre = TruncToInt(m.chromaUnmaskedMean);
  const int64_t w = RangeSum(m.chromaUnmaskedHist, 256, centre - 30, centre + 30);
  if (Over(static_cast<double>(w), m.unmaskedCount) < 0.92f && (forceSat || NoColourConditions())) {
    m.resultFlags |= kFlag(10) | kFlag(16);
    m.saturationThreshold = CGrayThreshold::ComputeSatThreshold(m.chromaHist, 256);
  }
}

// 14. The thresholds of a bitonal region.
Step IntentRuleChain::PostBitonal() {
  ColorDetectionMetrics& m = m_;
  unsigned char* bits = const_cast<unsigned char*>(call_.bits);
  auto colourIntent = [&] {
    return CThresholdingParameters::ComputeColorIntentBitonal(m, bits, call_.stride, call_.left,
                                                              call_.top, call_.regionWidth,
                                                              call_.regionHeight);
  };
  if (!m.brightTailBackground) {
    const bool special = m.context == 10 && !m.neutralMaskedBackground && m.colorfulRegion &&
                         m.hueBackgroundFound && !m.lightHueBackground && m.grayMean < 110.0f;
    if (!special) {
      if (!colourIntent()) {
        if (!Bit(7)) LowerThreshold();
        NoColourTest();
      }
    } else if (!Bit(7)) {
      GrayBitonalThresholds(true);
    }
  } else if (Bit(7)) {
    if (!colourIntent()) NoColourTest();
  } else if (CGrayThreshold::IsGrayMadeWithColors(
                 m.unmaskedCount, m.strongColorUnmaskedCount, m.flatGrayUnmaskedCount, m.hueHist,
                 360, m.hsvRedUnmaskedHist, 256, m.hsvGreenUnmaskedHist, 256,
                 m.hsvBlueUnmaskedHist, 256, m.chromaUnmaskedHist, 256)) {
    GrayBitonalThresholds(false);
  } else if (!colourIntent()) {
    LowerThreshold();
    NoColourTest();
  }
  return Step::kRefinement;
}

// The stage reads the phase-2 buffers, which a host need not give when phase 2 does not run.
bool IntentRuleChain::RefinementBuffersPresent() const {
  const ColorDetectionMetrics& m = m_;
  for (const void* p :
       {static_cast<const void*>(m.hue1ValueHist), static_cast<const void*>(m.hue1SaturationHist),
        static_cast<const void*>(m.hue2ValueHist), static_cast<const void*>(m.hue2SaturationHist),
        static_cast<const void*>(m.hue3ValueHist), static_cast<const void*>(m.hue3SaturationHist),
        static_cast<const void*>(m.bandFarColorCounts), static_cast<const void*>(m.bandFarHueCounts),
        static_cast<const void*>(m.bandOffHueCounts), static_cast<const void*>(m.bandSampleCounts),
        static_cast<const void*>(m.bandColorDistanceSums), static_cast<const void*>(m.paleTintHueHist)})
    if (p == nullptr) return false;
  return true;
}

// 15. Refinement of a gray, colour or undecided region: accuracy, filled-colour context,
// thresholding parameters.
Step IntentRuleChain::Refinement() {
  ColorDetectionMetrics& m = m_;
  const int intent = m.pixelIntent;
  if (skipRefinement_ || (m.resultFlags & kFlag(13)) || !(intent == -1 || intent == 1 || intent == 2) ||
      !Bit(0) || !RefinementBuffersPresent())
    return Step::kEnd;
  m.cacheWord |= 2u;
  const int a = a_;
  const RefinementMeasures r = MeasureRefinement(m);
  bool accuracyFixed = false, refineNeeded = true;
  float accuracy = 0.0f;
  ComputeAccuracy(m, a, s_, r, accuracyFixed, refineNeeded, accuracy);

  ContextInputs in = MakeContextInputs(call_, flags_, call_.cachedAccuracy);
  in.strongHueShare = r.strongHueShare;
  in.proposedContext = proposeBrightBackground_ ? 23 : -1;
  const int ctx = IsFilledColorContext(in);
  if (ctx != 0 && !proposeBrightBackground_) {
    refineNeeded = false;
    accuracy = std::max(m.colorConsistency, accuracy);
  }
  if (ctx != 0) RecordContext(&m, ctx);
  if (refineNeeded)
    RefineAccuracy(m, call_.regionWidth, call_.regionHeight, s_, r, accuracyFixed,
                   call_.markedOrUnscored, flags_.scoreMarked, o_, accuracy);

  auto filled = [&] {
    m.filledIntentCode = 2;
    m.pixelIntent = 3;
  };
  const bool found = m.context != 0 || (r.zeroBins > 50 && accuracy > 0.0f);
  if (found) filled();
  // Confirmation.
  auto lastCheck = [&] {
    if (s_.darkPct > s_.strongColorPct && (a == 0 ? m.emptyColumnBlocks : m.emptyRowBlocks) > 0 &&
        m.hostHintB >= 2 && s_.strongColorPct < 5.0f)
      accuracy = 0.0f;
    else
      filled();
  };
  if (m.dominantIsGray) {
    if ((o_ & kMaskFirmBranch) || s_.flatGrayPct <= 0.0f) {
      if (!found)
        accuracy = 0.0f;
      else
        filled();
    } else if ((m.midGrayUniformity[a] <= 8.0f && s_.strongColorPct > 1.0f) ||
               (s_.darkPct > 1.0f && m.midGrayUniformity[a] <= 8.0f) || !found) {
      accuracy = 0.0f;
    } else {
      filled();
    }
  } else {
    if (m.dominantGrayLevel >= 220) {
      if (r.unmaskedHuePeakShare < 0.95f || m.hue1SaturationPeakShare < 0.95f ||
          m.hue1ValuePeakShare < 0.95f)
        accuracy = 0.0f;
      else
        m.threshold = std::max(235 - r.dominantGray, 5);
    }
    if (m.colorUniformity[a] > 8.0f || !found) {
      if (!found)
        accuracy = 0.0f;
      else
        lastCheck();
    } else if (s_.darkPct > 1.0f || s_.darkPct > s_.strongColorPct) {
      accuracy = 0.0f;
    } else {
      lastCheck();
    }
  }

  // The accuracy as the host reads it.
  const float capped = std::min(accuracy, 100.0f);
  int64_t rounded = capped > -1e9f ? RoundToInt(capped) : -1000000000;  // NaN reads as 0
  if (std::isnan(capped)) rounded = 0;
  if (r.zeroBins <= 69) rounded = std::max<int64_t>(r.zeroBins + rounded - 70, 0);
  int64_t stored = rounded;
  if (!(3.0f * r.darkSampleRatio <= r.hsvRatio)) stored = rounded >= 11 ? rounded - 10 : 0;
  m.filledColorAccuracy = ClampToInt(stored);

  if (!CThresholdingParameters::Compute(m, call_.regionWidth, call_.regionHeight))
    SetupThresholdingParameters(m, call_.regionWidth, call_.regionHeight, s_, r,
                                call_.markedOrUnscored);

  if ((m.context != 0 || m.filledColorAccuracy > 0) && m.dominantIsGray && !m.unmaskedColorFound &&
      Bit(5) && s_.flatGrayPct < s_.darkPct)
    m.filledColorAccuracy = 0;
  return Step::kEnd;
}

}  // namespace

void RunIntentRules(IntentCall& call) {
  IntentRuleChain chain(call);
  chain.Run();
}

}  // namespace tn::analysis
