// What the two context decisions (bitonal and filled colour) work with: one parameter block
// filled the same way for both from the record, the driver's shares and its axis flags; the
// values derived from it once per decision (orientation, size scales, `large`, `anyForced`);
// and the history of earlier decisions that the host keeps in the record (recent contexts, the
// tally per context, the learned tables of the statistics block).
#pragma once

#include <cstdint>
#include <vector>

#include "vision/analysis/ColorDetectionMetrics.h"
#include "vision/analysis/PixelIntentDriver.h"

namespace tn::analysis {

// Counters a test can hand to a decision to see which costly or guarded calls it made.
struct DecisionProbe {
  int bitonalDecisions = 0;     // IsBitonalContext calls
  int filledDecisions = 0;      // IsFilledColorContext calls (the recursive one included)
  int quietZoneChecks = 0;      // CheckQuietZone calls of the filled-colour tests
  int luminosityChecks = 0;     // ValidateInOutBackgroundLuminosity calls
  std::vector<int> steps;       // the pixel-intent rule steps visited, in order
};

// The driver's flags from the uniformity pairs and the axis score.
struct AxisFlags {
  bool darkUniformityFlag = false;
  bool midGrayUniformityFlag = false;
  bool colorUniformityFlag = false;
  bool otherUniformityFlag = false;
  bool scoreMarked = false;
};

// The arguments of IsBitonalContext and IsFilledColorContext. Percentages are the driver's
// (double quotients stored as float). Each decision reads the members its parameter list has:
// the bitonal one darkUnmaskedPct, darkNeutralPerColor and optionBit6; the filled-colour one
// strongHueShare, optionBit12 and proposedContext.
struct ContextInputs {
  ColorDetectionMetrics* metrics = nullptr;
  bool historyEnabled = false;
  int32_t regionLeft = 0, regionTop = 0, regionWidth = 0, regionHeight = 0;
  bool fewDark = false;        // darkCount < 2000
  bool veryFewDark = false;    // darkCount < 50
  // unmaskedHuePeakCount / (hsvCount - saturationHist[0..5]); 0 when hsvCount is 0
  float strongHueShare = 0.0f;
  float darkPct = 0, darkPctOfNonLight = 0, flatGrayPct = 0, flatGrayPctOfNonLight = 0;
  float whitePct = 0, strongColorPct = 0, strongColorPctOfNonLight = 0, lightNonWhitePct = 0;
  float lightPct = 0, colorPct = 0, darkUnmaskedPct = 0, flatGrayUnmaskedPct = 0;
  float strongColorUnmaskedPct = 0, darkNeutralPct = 0;
  double darkNeutralPerColor = 0.0;
  bool landscape = false;      // regionWidth > regionHeight
  bool darkUniformityFlag = false, midGrayUniformityFlag = false;
  bool colorUniformityFlag = false, otherUniformityFlag = false;
  bool optionBit7 = false, optionBit23 = false, optionBit27 = false;
  bool scoreMarked = false;
  bool optionBit34 = false, optionBit6 = false, optionBit12 = false, optionBit22 = false;
  bool optionBit17 = false, optionBit9 = false, optionBit19 = false, optionBit32 = false;
  bool optionMask404 = false;  // option bits 2 and 10 both set
  bool optionBit8 = false, optionBit20 = false, optionBit15 = false, optionBit31 = false;
  bool optionBit26 = false;
  // The 24-bit image the metrics were taken from.
  const uint8_t* bits = nullptr;
  int32_t stride = 0, bpp = 24, width = 0, height = 0;
  // Filled-colour decision: -1 decides from scratch, else the one context to re-check.
  int32_t proposedContext = -1;
  DecisionProbe* probe = nullptr;
};

// The parameter block of one decision call of the driver: the record, the call's rectangle and
// image, its shares, the option bits of the record and the given flags and history switch.
ContextInputs MakeContextInputs(const IntentCall& call, const AxisFlags& flags,
                                bool historyEnabled);

// The bitonal decision's call of the filled-colour decision: its own arguments with history
// off, strongHueShare 0, option bits 6 and 12 false and no proposal.
ContextInputs ForFilledColorCheck(const ContextInputs& bitonal);

// k held at least all other earlier decisions but one: decisionCount >= 2, contextTally[k] > 0
// and contextTally[k] >= (sum of the tally) - 1. False for k > 24 or without a tally.
bool IsPredominantContext(unsigned k, const ColorDetectionMetrics* metrics);

// 20 x the share of context k in the statistics table of the intentScore bucket (<= 6, <= 40,
// <= 80, larger or not a number); 0 when intentScore is 0, the table counts fewer than 11
// decisions or none for k.
float LearnedContextScore(unsigned k, const ColorDetectionMetrics* metrics);

// Values both decisions derive once from their inputs.
class DecisionScope {
 public:
  explicit DecisionScope(const ContextInputs& in);

  int a = 1, b = 0;            // along / across element of the uniformity pairs
  float scaleX = 0, scaleY = 0;
  bool large = false;          // option bit 23 and a side above 10 x its size scale
  bool anyForced = false;      // a forcing option or the axis-score mark

  bool Seen(int k) const;      // k among the four recent contexts
  bool Last(int k) const;      // k is the last context
  bool Predominant(int k) const;
  // 10 x contextTally[k] / decisionCount with at least 2 decisions and one for k, else 0.
  float TallyShare(int k) const;
  int32_t Tally(int k) const;
  float Learned(int k) const;
  // anyForced, or not large and k seen, last or predominant.
  bool HistoryGate(int k) const;

 private:
  const ColorDetectionMetrics* m_;
};

}  // namespace tn::analysis
