// The filled-colour context decision: values shared by the tests, early exits, the order of the
// tests and the quiet-zone check they share.
#include "vision/analysis/FilledColorContext.h"

#include <cmath>

#include "vision/analysis/BorderMeasures.h"
#include "vision/analysis/FilledColorDecision.h"
#include "vision/analysis/PeakRoutines.h"

namespace tn::analysis {

// The decision object lives for one call: its constructor derives the shared values from the
// inputs and Run picks the tests that read them.
int IsFilledColorContext(const ContextInputs& in) {
  if (in.probe != nullptr) ++in.probe->filledDecisions;
  FilledColorDecision decision(in);
  return decision.Run();
}

// Keeps a reference to the inputs, so they must outlive the object. The tests also write to the
// record through m_.
FilledColorDecision::FilledColorDecision(const ContextInputs& in)
    : in_(in), m_(*in.metrics), s_(in) {
  const ColorDetectionMetrics& m = m_;
  const int32_t n = m.pixelCount;
  // Between 2500 and 9999 pixels the host hint decides: 5000 pixels are small with hint 4 but not
  // with hint 5.
  small_ = n < 2500 || (n <= 9999 && m.hostHintB < 5);
  // The order matters: a host hint above 1 sets the strictest limit even for a small region, and
  // the option pair is asked before the size.
  thr1_ = m.hostHintA > 1                     ? 18.0f
          : in.optionBit26 && in.optionBit31 ? 10.0f
          : small_                            ? 13.0f
                                              : 14.0f;
  thr2_ = m.hostHintA >= 2 ? 18.0f : small_ ? 12.0f : 15.0f;
  // Few dark pixels that are coloured, with no neutral one among them, settle it at once.
  // Otherwise a dark neutral share under 1 percent still needs dark uniformity of 5 or more in
  // both directions.
  if (in.darkPctOfNonLight < 10.0f &&
      (m.darkChromaMean > 50.0f || static_cast<double>(m.darkChromaticShare) > 0.9) &&
      m.darkNeutralCount == 0)
    darkNeutralWeak_ = true;
  else if (in.darkNeutralPct < 1.0f)
    darkNeutralWeak_ = m.darkUniformity[s_.b] >= 5.0f && m.darkUniformity[s_.a] >= 5.0f;
  else
    darkNeutralWeak_ = false;
  bigArea_ = m.hostHintG > 50.0f * s_.scaleX * s_.scaleY;
  highScore_ = m.intentScore > 3.0f * s_.scaleY;
  // With no HSV pixels and empty peaks these shares are NaN, which fails the >, >= and <
  // comparisons made on them.
  broadHueShare_ = static_cast<float>(static_cast<double>(m.broadHuePeakCount) / m.hsvCount);
  wideHueShare_ = static_cast<float>(static_cast<double>(m.wideHuePeakCount) / m.hsvCount);
  unmaskedShare_ = static_cast<float>(m.unmaskedCount) / static_cast<float>(n);
}

int FilledColorDecision::Run() {
  const ContextInputs& in = in_;
  const ColorDetectionMetrics& m = m_;
  // Early exits: a large marked mixture of everything, and a big area of many hues whose
  // surround is only partly white.
  if (in.darkPct > 1.0f && in.strongColorPct > 1.0f && s_.large && in.optionBit27 &&
      !m.twoGrayPeaks && m.hueConsistency < 50.0f && in.flatGrayPct > 0.0f &&
      in.strongColorPct > 0.0f && in.flatGrayUnmaskedPct > 0.0f && in.lightNonWhitePct > 0.0f &&
      in.strongColorUnmaskedPct > 0.0f && in.whitePct > 0.0f && in.scoreMarked)
    return 0;
  if (bigArea_ && in.darkPctOfNonLight > 0.0f && static_cast<double>(broadHueShare_) < 0.98 &&
      (m.whiteQuietZoneResult == 2 || m.whiteQuietZoneResult == 3) && in.optionBit20 &&
      in.optionBit15)
    return 0;

  const int32_t proposed = in.proposedContext;
  if (proposed < -1 || proposed > 24) return 0;
  switch (proposed) {
    case -1: {
      // The order decides more than the winner: Test15 sets result flags even when it fails, and
      // those stay in the record while later tests run. The value returned is the test's own
      // answer, which need not match its number.
      int (FilledColorDecision::*const tests[])() = {
          &FilledColorDecision::Test9,  &FilledColorDecision::Test15, &FilledColorDecision::Test16,
          &FilledColorDecision::Test18, &FilledColorDecision::Test21, &FilledColorDecision::Test20,
          &FilledColorDecision::Test22, &FilledColorDecision::Test23, &FilledColorDecision::Test24,
          &FilledColorDecision::Test17, &FilledColorDecision::Test19};
      for (auto test : tests) {
        const int result = (this->*test)();
        if (result != 0) return result;
      }
      return 0;
    }
    case 9: return Test9();
    case 15: return Test15();
    case 16: return Test16();
    case 17: return Test17();
    case 18: return Test18();
    case 19: return Test19();
    case 20: return Test20();
    case 21: return Test21();
    case 22: return Test22();
    case 23: return Test23();
    case 24: return Test24();
    default: return 0;  // a bitonal context is not re-checked here
  }
}

bool FilledColorDecision::DominantColorSurrounds() const {
  const ContextInputs& in = in_;
  if (in.probe != nullptr) ++in.probe->quietZoneChecks;
  // The edges are added in 64 bits because left plus width can pass the 32-bit range. Left
  // 2147483000 with width 1000 ends at 2147484000, above INT32_MAX, and counts as not surrounded.
  const int64_t right = int64_t{in.regionLeft} + in.regionWidth;
  const int64_t bottom = int64_t{in.regionTop} + in.regionHeight;
  if (right > INT32_MAX || bottom > INT32_MAX) return false;
  const int32_t left = in.regionLeft, top = in.regionTop;
  const int32_t r = static_cast<int32_t>(right), b = static_cast<int32_t>(bottom);
  int32_t result = 0;
  CheckQuietZone(1, static_cast<int32_t>(m_.dominantColor), 0, 1.0f, in.bits, in.width, in.height,
                 in.bpp, in.stride, left, top, r, b, result);
  return result == 4;
}

float FilledColorDecision::HueGap(float p, float q) {
  // 360 lies above the limits the tests compare with, so a missing hue fails a "close" test and
  // passes a "far apart" test.
  return p >= 0.0f && q >= 0.0f ? HueDistance(p, q) : 360.0f;
}

}  // namespace tn::analysis
