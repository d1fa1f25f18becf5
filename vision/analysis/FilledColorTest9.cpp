// Context 9: a region filled with one colour. Hue agreement of the phase-1 peaks, the gap
// between the unmasked and masked dominant colours, then either the unmasked case (level peaks
// of the phase-2 hue classes, pass at 34.5) or the masked case (how tightly the unmasked hues
// gather, the surround and the history, pass at 49.5 with a final share test).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/FilledColorDecision.h"
#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/PeakRoutines.h"

namespace tn::analysis {
namespace {

constexpr uint32_t kNoColor = 0xFFFFFFFFu;

inline float Share(int64_t count, int64_t total) {
  return static_cast<float>(count) / static_cast<float>(total);
}

// count / total in double, stored as float; 0 for a negative hue.
inline float HueShare(int64_t mass, int64_t total, float hue) {
  return hue < 0.0f ? 0.0f : static_cast<float>(static_cast<double>(mass) / static_cast<double>(total));
}

}  // namespace

// Shared steps give up to 15 points (history, pixel balance, hue counts), then the unmasked share
// picks one of two cases. The unmasked case can add 25, and 40 against 34.5 leaves room for one
// missed item. The masked case can add 40, and 55 against 49.5 again allows one miss. Apart from
// the record field written on a pass, the result is the only effect here.
int FilledColorDecision::Test9() {
  const ContextInputs& in = in_;
  ColorDetectionMetrics& m = m_;
  const bool seen = s_.Seen(9), last = s_.Last(9), predominant = s_.Predominant(9);
  // 1. Gate.
  if (!(m.colorPixelCount > 0 && (s_.anyForced || (!s_.large && (last || seen || predominant)))))
    return 0;
  const float tallyShare = s_.TallyShare(9);
  const float learned = s_.Learned(9);
  const float hp = m.huePeak, shp = m.secondHuePeak, uhp = m.unmaskedHuePeak;
  // Without a history array the entry is -1, which differs from 9 for the factor and still
  // satisfies the "below 50" test further down.
  const int32_t lastEntry = m.recentContexts != nullptr ? m.recentContexts[4] : -1;
  const bool markers = m.neutralMaskedBackground || m.paleMaskedSaturation || m.darkMaskedRegion;
  const int64_t n = m.pixelCount;

  // 2. The phase-1 hues agree with the unmasked hue.
  bool hueAgree;
  if (m.maskedPeaksDistinct) {
    hueAgree = true;
  } else if (hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) > 30.0f) {
    hueAgree = false;
  } else {
    // The limit runs from 15 to 20 degrees: a tally share of 3 gives 18, and shares above 5 count
    // as 5. A missing unmasked hue means no agreement.
    const float lim = std::min(tallyShare, 5.0f) + 15.0f;
    hueAgree = uhp >= 0.0f && (HueDistance(hp, uhp) <= lim || HueDistance(shp, uhp) <= lim);
  }

  // 3. Relaxed limits for regions known to be filled.
  const bool hostFull = in.optionBit9 && m.hostHintE == 100.0f;
  // relaxed lowers the factor of the masked case, can spare the region the balance penalty and
  // skips the final share test. A region known from history needs a tally above 0, or the full
  // host hint, to get it.
  bool relaxed;
  if (in.optionBit22 || in.optionBit17)
    relaxed = true;
  else if (seen || predominant || in.optionBit31)
    relaxed = s_.Tally(9) > 0 ? true : hostFull;
  else
    relaxed = hostFull;

  // 4. Unmasked against masked dominant colour.
  bool coloursClose = false, twoPeaks = false;
  if (hueAgree) {
    const uint32_t c0 = GuessDominantColor(&m, 0), c1 = GuessDominantColor(&m, 1);
    const int32_t colourGap = std::abs(RedOf(c0) - RedOf(c1)) + std::abs(GreenOf(c0) - GreenOf(c1)) +
                              std::abs(BlueOf(c0) - BlueOf(c1));
    // The gap is the sum of the three channel differences. The relaxed limit is the lower one: a
    // gap of 140 counts as two separate colours when relaxed, but as close otherwise.
    coloursClose = colourGap < (relaxed ? 130 : 150);
    if (!coloursClose) {
      twoPeaks = true;
    } else {
      const float minShare = colourGap < 121 ? 0.92f : m.outerUniformity > 90.0f ? 0.85f : 0.92f;
      bool overlap = false;
      int32_t distance = 0;
      // Colours that are close may still form two gray peaks, so the gray histogram is asked next.
      // Overlapping peaks in a region that blends with its surround are then kept only for a host
      // hint below 2.
      twoPeaks = HasTwoGrayPeaks(&m, &overlap, &distance, minShare);
      if (twoPeaks && overlap && m.outerUniformity < 90.0f && m.hueConsistency > 90.0f &&
          std::fabs(m.outerLuminance - m.grayMaskedMean) < 20.0f &&
          std::fabs(m.grayUnmaskedMean - m.grayMaskedMean) < 40.0f)
        twoPeaks = m.hostHintB < 2;
    }
  }

  // 5. The factor of the masked case's hue shares.
  float factor = lastEntry == 9 ? 0.9f : relaxed ? 0.9f : 1.0f;
  if (m.outerUniformity > 92.0f && m.outerSideAgreement > 98.0f &&
      std::fabs(m.outerLuminance - m.grayMaskedMean) < 25.0f && m.outerLuminance < 215.0f) {
    // Only k == 0 matters: a single sign of a large or marked area is enough for the milder 0.9.
    const int k = int{highScore_} + int{s_.large} + int{bigArea_} +
                  int{m.hostHintE == 0.0f && in.optionBit9};
    factor = static_cast<float>(static_cast<double>(factor) * (k == 0 && !in.optionBit20 ? 0.8 : 0.9));
  } else if (in.optionBit9 && m.outerUniformity > 95.0f && m.hostHintE == 100.0f) {
    factor = static_cast<float>(static_cast<double>(factor) * 0.9);
  }

  // 6 .. 8. History, pixel balance, hue counts.
  const float lightShare =
      Share(int64_t{m.lightCount} + m.hsvCount - m.whiteCount, n);
  const float hsvShare = Share(m.hsvCount, n);
  float score = 0.0f;
  if (in.historyEnabled && lightShare > 0.8f) score += std::min(tallyShare + learned, 5.0f);
  if (hsvShare >= 0.95f || (in.whitePct < 0.01f && m.darkMaskedRegion) ||
      (hsvShare >= 0.8f && in.whitePct < 5.0f && m.hueBackgroundFound && lightShare > 0.9f))
    score += 5.0f;
  else if (!(relaxed && lightShare >= 0.8f))
    score += in.strongColorPct - 100.0f;
  const float q1 = Share(m.huePeakCount, n), q2 = Share(m.secondHuePeakCount, n);
  // Two solid peaks score by themselves. With q1 = 0.5 and q2 = 0.07 the second peak is too weak,
  // and the points need a hue background, two peaks or a marker as support.
  if ((q1 > 0.1f && q2 > 0.1f) || (q1 > 0.1f && q2 > 0.085f && m.hueBackgroundFound)) {
    score += 5.0f;
  } else if (q2 > 0.05f && q1 > 0.4f) {
    if (m.hueBackgroundFound || twoPeaks || markers) score += 5.0f;
  } else if (twoPeaks || (q1 > 0.1f && markers)) {
    score += 5.0f;
  }

  // 10. Unmasked case.
  if (unmaskedShare_ > 0.95f) {
    if (hp < 0.0f || shp < 0.0f || HueDistance(hp, shp) >= 30.0f) score += 5.0f;
    if (Share(int64_t{m.secondHuePeakCount} + m.huePeakCount, n) > 0.8f) score += 5.0f;
    // Value and saturation must both be level for the points, since one colour should vary in
    // neither.
    if (LevelPeakShare(m.hue2ValueHist, m.hue2PixelCount) >= 0.95f &&
        LevelPeakShare(m.hue2SaturationHist, m.hue2PixelCount) >= 0.95f)
      score += 5.0f;
    if (LevelPeakShare(m.hue3ValueHist, m.hue3PixelCount) >= 0.95f &&
        LevelPeakShare(m.hue3SaturationHist, m.hue3PixelCount) >= 0.95f)
      score += 5.0f;
    if (Share(HueWindowMass(m.hueHist, hp, 45, m.achromaticCount) +
                  HueWindowMass(m.hueHist, shp, 45, m.achromaticCount),
              n) >= 0.95f)
      score += 5.0f;
    if (score < 34.5f) return 0;
  } else {
    // 11. Masked case: how tightly the unmasked chromatic pixels gather around their hue.
    int64_t neutral = 0;
    // Chroma levels 0 to 10 count as neutral. The hue shares below are taken over the remaining
    // chromatic pixels, and the same neutral count goes to the hue routines in place of the
    // record's achromatic count.
    for (int i = 0; i <= 10; ++i) neutral += m.chromaUnmaskedHist[i];
    const int64_t chromatic = int64_t{m.unmaskedCount} - neutral;
    const int32_t* uh = m.hueUnmaskedHist;
    const float p5 = HueShare(HueWindowMass(uh, uhp, 5, neutral), chromatic, uhp);
    const float p15 = HueShare(HueWindowMass(uh, uhp, 15, neutral), chromatic, uhp);
    const float p20 = HueShare(HueWindowMass(uh, uhp, 20, neutral), chromatic, uhp);
    const float p30 = HueShare(HueWindowMass(uh, uhp, 30, neutral), chromatic, uhp);
    // The second hue of the unmasked pixels. If there is none, p2 is 0, which helps the test for a
    // small second hue but also denies strongHue.
    const float hue2 = FindDominantHue(uh, 2, 15, neutral);
    const float p2 = HueShare(HueWindowMass(uh, hue2, 5, neutral), chromatic, hue2);
    const bool pair = uhp >= 0.0f && hue2 >= 0.0f;
    // Covers a p5 just under the plain 0.65 limit when wider windows catch nearly everything and
    // the second hue is close and small. A host hint above 2 accepts lower p15 and p20 but asks
    // for p30 as well.
    const bool strongHue =
        (pair && HueDistance(uhp, hue2) <= 30.0f && p2 < 0.08f && 0.5f < p5 && p5 < 0.65f &&
         p15 > 0.85f && p20 > 0.92f) ||
        (m.hostHintB > 2 && pair && HueDistance(uhp, hue2) <= 35.0f && p2 < 0.08f && 0.5f < p5 &&
         p5 < 0.65f && p15 > 0.75f && p20 > 0.8f && p30 > 0.85f);

    // a.
    if (m.hueBackgroundFound && strongHue) {
      // Must happen before fa and fd are copied, or the lower factor would not reach the limits
      // below.
      if (m.hostHintB > 2 && factor == 1.0f) factor = 0.9f;
      score += 5.0f;
    } else if (m.hueBackgroundFound || markers || m.maskedLightBackground) {
      score += 5.0f;
    }
    const float fa = factor;
    const double fd = factor;  // where the products are taken in double
    // b.
    if (p5 >= 0.65f * fa || strongHue || (predominant && p5 >= 0.55f * fa && p15 > 0.95f * fa)) {
      score += 5.0f;
    } else if (twoPeaks && p5 >= 0.4f * fa && p15 > 0.8f * fa && p20 > 0.9f * fa) {
      score += 5.0f;
    } else if (!twoPeaks && hp >= 0.0f && shp >= 0.0f && uhp >= 0.0f &&
               HueDistance(hp, shp) <= 40.0f &&
               (HueDistance(hp, uhp) <= 5.0f || HueDistance(shp, uhp) <= 5.0f)) {
      // Last resort when the hues agree but do not gather: a light masked part over a darker
      // unmasked one. Luma 140 against 220 just passes; 150 needs at least 230.
      const int32_t lum0 = LumaOfColor(GuessDominantColor(&m, 0));
      const int32_t lum1 = LumaOfColor(GuessDominantColor(&m, 1));
      if (lum1 - lum0 >= 80 && lum0 <= 180 && lum1 >= 220) score += 5.0f;
    }
    // c .. h.
    if (static_cast<double>(p15) >= 0.85 * fd) score += 5.0f;
    if ((strongHue ? 0.9f : 0.92f) * fa < p15 + p2) score += 5.0f;
    if (static_cast<double>(Share(neutral, m.unmaskedCount)) > 0.8 || twoPeaks || markers ||
        HueGap(hp, shp) >= 30.0f)
      score += 5.0f;
    const float near = m.hostHintA >= 2 ? 15.0f : 10.0f;
    if (HueGap(hp, uhp) <= near || HueGap(uhp, shp) <= near) score += 5.0f;
    // The factor stands on the side of p2, so a lower one tolerates a larger second hue: at 0.72
    // p2 may go up to about 0.076. A larger second hue still scores if it lies near a phase-1
    // peak.
    if (fd * p2 < 0.055) {
      score += 5.0f;
    } else if (hue2 >= 0.0f &&
               ((hp >= 0.0f && HueDistance(hp, hue2) <= 25.0f) ||
                (shp >= 0.0f && HueDistance(shp, hue2) <= 25.0f) ||
                (twoPeaks && hp >= 0.0f && m.hostHintB > 1 && HueDistance(hp, hue2) <= 30.0f))) {
      score += 5.0f;
    }
    if (unmaskedShare_ <= 0.8f && unmaskedShare_ >= (m.hostHintA >= 2 ? 0.08f : 0.1f)) score += 5.0f;

    // i, j. Masked markers that look like a gray layer rather than colour.
    if (markers) {
      if (in.strongColorPct < in.flatGrayPct &&
          std::fabs(m.grayUnmaskedMedian - m.grayMaskedMedian) < 50.0f &&
          m.strongColorUnmaskedCount < m.flatGrayUnmaskedCount)
        score -= 10.0f;
      if (std::fabs(static_cast<float>(m.grayPeakLevel) - m.grayMaskedMedian) < 40.0f &&
          std::fabs(m.grayMaskedMedian - m.outerLuminance) < 20.0f)
        score -= 10.0f;
    }
    if (in.darkPct > 0.5f && markers && bigArea_ && highScore_ && p20 < 0.95f && p2 > 0.05f &&
        m.darkUniformity[1] < 5.0f)
      score -= 10.0f;

    // k .. m. Two colours without a telling surround.
    const bool noGroupOptions = !in.optionBit22 && !in.optionBit17;
    // May exceed 1 when the two peaks share pixels; k2 uses a sum above 1.1 as its second form.
    const float mixedShare = q1 + q2;
    const float grayToOuter = std::fabs(m.grayMean - m.outerLuminance);
    const float insideGap = std::fabs(m.grayUnmaskedMean - m.grayMaskedMean);
    const float outerToMasked = std::fabs(m.outerLuminance - m.grayMaskedMean);
    const bool noHistory = !predominant && !last && !seen && tallyShare == 0.0f;
    const float ou = m.outerUniformity;
    // k1 looks at two peaks, k2 at close colours and k3 at colours clearly apart without history.
    // They cost 5 points once, however many hold, and that is affordable only with all 55 points.
    const bool k1 = twoPeaks && !m.maskedPeaksDistinct && noGroupOptions && !m.twoGrayPeaks &&
                    m.whiteQuietZoneResult == 0 &&
                    ((grayToOuter < 50.0f && ((mixedShare < 0.9f && ou < 80.0f) ||
                                              (mixedShare < 0.6f && ou < 90.0f))) ||
                     (grayToOuter < 10.0f && m.hostHintB > 1 && mixedShare < 0.9f && ou < 90.0f));
    const bool k2 = coloursClose && !m.maskedPeaksDistinct && m.hostHintB > 1 && !m.twoGrayPeaks &&
                    noGroupOptions && m.whiteQuietZoneResult == 0 &&
                    ((grayToOuter < 20.0f && insideGap < 20.0f && mixedShare < 0.9f) ||
                     (grayToOuter < 5.0f && insideGap < 30.0f && mixedShare > 1.1f));
    const bool k3 = twoPeaks && !coloursClose && noHistory && !m.maskedPeaksDistinct &&
                    outerToMasked < 15.0f && ou < 70.0f && m.hostHintB > 1 && !m.twoGrayPeaks &&
                    noGroupOptions && m.whiteQuietZoneResult == 0;
    if (k1 || k2 || k3) {
      score -= 5.0f;
    } else if (!twoPeaks) {
      if (hp >= 0.0f && shp >= 0.0f && HueDistance(hp, shp) < 30.0f && coloursClose &&
          grayToOuter < 50.0f && !m.twoGrayPeaks && noGroupOptions && m.whiteQuietZoneResult < 4)
        score -= 5.0f;
    } else if (lastEntry < 50 && !seen && insideGap < 50.0f && m.whiteQuietZoneResult == 0 &&
               outerToMasked < 15.0f && in.optionBit34 && coloursClose && !last && !predominant &&
               noGroupOptions && !m.twoGrayPeaks) {
      score -= 10.0f;
    }
    const bool hostWide = !in.optionBit9 || m.hostHintE <= 80.0f;
    // This check and the next stand outside the chain above, so their deductions can add to it and
    // to each other.
    if (noHistory && learned == 0.0f && noGroupOptions && twoPeaks && m.hueBackgroundFound &&
        m.whiteQuietZoneResult >= 1 && m.whiteQuietZoneResult <= 3 && ou < 70.0f && hostWide)
      score -= 5.0f;
    if (tallyShare == 0.0f && twoPeaks && !last && !predominant && !seen &&
        !m.maskedPeaksDistinct && grayToOuter < 50.0f && noGroupOptions && m.hueBackgroundFound &&
        m.hostHintB <= 2 && m.hostHintD < 10.0f && ou < 90.0f && hostWide)
      score -= 5.0f;

    // n. Pass, when the masked part is colour too or holds little white.
    if (score < 49.5f) return 0;
    // unmaskedShare_ is at most 0.95 in this case, so the masked count used as divisor below is
    // above zero.
    const int64_t masked = n - m.unmaskedCount;
    const bool maskedColour =
        static_cast<double>(Share(int64_t{m.hsvCount} - m.hsvUnmaskedCount, masked)) >= 0.95;
    const bool maskedNotWhite =
        static_cast<double>(Share(int64_t{m.whiteCount} - m.lightUnmaskedTotal, masked)) <= 0.02;
    if (!(relaxed || maskedColour || maskedNotWhite)) return 0;
  }

  // A pass: the background is the masked dominant colour unless it is known already.
  if (m.backgroundColor == kNoColor) m.backgroundColor = GuessDominantColor(&m, 1);
  return 9;
}

}  // namespace tn::analysis
