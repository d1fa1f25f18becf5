// The accuracy of a filled-colour decision: the first estimate and its penalties.
#include "vision/analysis/IntentAccuracy.h"

#include <algorithm>
#include <cmath>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {
namespace {

constexpr bool Bit(uint64_t options, int n) { return ((options >> n) & 1u) != 0; }

// count / base in float; 0 over an empty base.
inline float Over(double count, double base) {
  // A zero base can occur with samples present, for example when every HSV sample is pale and
  // nothing is left after the subtraction below.
  return base != 0.0 ? static_cast<float>(count) / static_cast<float>(base) : 0.0f;
}

// Circular difference of two hues, min(d, 360 - d) of d = |h1 - h2|.
inline float CircularDifference(float h1, float h2) {
  const float d = std::fabs(h1 - h2);
  // Hues 350 and 10 give d = 340 and so 20. Both hues must lie in 0 .. 360, because a larger gap
  // would make the result negative.
  return std::min(d, 360.0f - d);
}

// Bin of a hue histogram for any integer position.
inline int HueBin(int64_t j) { return static_cast<int>(((j % 360) + 360) % 360); }

// The blend of the two consistencies.
inline float Blend(float c, float k) {
  // Outside the high range the colour consistency weighs double: c = 96, k = 60 gives (120 + 96) /
  // 3 = 72.
  return c > 90.0f && k > 90.0f ? std::max(c, k) : (2.0f * k + c) / 3.0f;
}

}  // namespace

RefinementMeasures MeasureRefinement(const ColorDetectionMetrics& m) {
  RefinementMeasures r;
  const double hsv = m.hsvCount, pixels = m.pixelCount;
  // The mean hue distance divides directly, without the zero check of Over, so this test has to
  // stay around it.
  if (m.hsvCount != 0) {
    int64_t pale = 0;
    for (int i = 0; i <= 5; ++i) pale += m.saturationHist[i];
    r.secondHueShare = Over(m.secondHuePeakCount, hsv);
    r.strongHueShare = Over(m.unmaskedHuePeakCount, hsv - static_cast<double>(pale));
    r.unmaskedHuePeakShare = Over(m.unmaskedHuePeakCount, hsv);
    r.meanHueDistance = static_cast<float>(m.hueDistanceSum / hsv);
  }
  // A negative peak means no hue was found, so no distance can be taken and the second share alone
  // decides.
  r.twoHues = r.secondHueShare > 0.05f &&
              (m.unmaskedHuePeak < 0.0f || m.secondHuePeak < 0.0f ||
               CircularDifference(m.unmaskedHuePeak, m.secondHuePeak) > 15.0f);
  r.brightSampleRatio = Over(m.brightSampleCount, pixels);
  r.darkSampleRatio = Over(m.darkSampleCount, pixels);
  r.paleTintRatio = Over(m.paleTintCount, pixels);
  r.farColorRatio = Over(m.farColorCount, pixels);
  r.whiteRatio = Over(m.whiteCount, pixels);
  r.hsvRatio = Over(m.hsvCount, pixels);
  r.farHueRatio = Over(m.farHueCount, pixels);
  const uint32_t c = m.dominantColor;
  r.dominantGray = kGrayOfSum[static_cast<size_t>(RedOf(c) + GreenOf(c) + BlueOf(c))];
  for (const int32_t* h : {m.hsvRedHist, m.hsvGreenHist, m.hsvBlueHist})
    for (int i = 0; i < 256; ++i)
      if (h[i] == 0) ++r.zeroBins;
  const float meanFarHue = static_cast<float>(m.farHueCount) / 20.0f;
  const float meanOffHue = static_cast<float>(m.offHueCount) / 20.0f;
  for (int i = 0; i < 20; ++i) {
    // With 340 far-hue samples the mean is 17 and the tolerance 10, so a band below about 7 or
    // above about 27 is an outlier. At 20 samples or fewer the mean is at most 1 and no band is
    // judged.
    if (meanFarHue > 1.0f &&
        std::fabs(static_cast<float>(m.bandFarHueCounts[i]) - meanFarHue) > meanFarHue / 1.7f)
      ++r.bandOutliersA;
    if (meanOffHue > 1.0f &&
        std::fabs(static_cast<float>(m.bandOffHueCounts[i]) - meanOffHue) > meanOffHue / 1.7f)
      ++r.bandOutliersB;
    // A band without samples has 0 on both sides and counts as equal too.
    if (m.bandSampleCounts[i] == m.bandOffHueCounts[i]) ++r.bandEquals;
  }
  return r;
}

int64_t HueWindowSum15(const int32_t* h, float hue) {
  // Written as a negated >= so that NaN is caught as well; hue < 0 would let it through to the
  // rounding.
  if (!(hue >= 0.0f)) return 0;
  const int64_t c = RoundToInt(hue);
  int64_t sum = 0;
  // Hue 5 runs from -10 to 20, which HueBin maps to bins 350 .. 359 and 0 .. 20.
  for (int64_t j = c - 15; j <= c + 15; ++j) sum += h[HueBin(j)];
  return sum;
}

float DominantHueBin(const int32_t* h) {
  int64_t best = 0;
  int centre = -1;
  // Position 360 repeats the window of position 0 and cannot win, since only a strictly larger sum
  // replaces the best.
  for (int i = 0; i <= 360; ++i) {
    int64_t sum = 0;
    for (int j = i - 15; j <= i + 15; ++j) sum += h[HueBin(j)];
    if (sum > best) best = sum, centre = i;
  }
  if (centre < 0) return -1.0f;
  // For best = 1 the halving gives 0, and the first bin would be returned even when empty; the
  // added 1 prevents that.
  const int64_t half = best / 2 + (best < 2 ? 1 : 0);
  int64_t running = 0;
  for (int j = centre - 15; j <= centre + 15; ++j) {
    // The result is a median, not the centre. If only bin 200 is filled, the first best window is
    // centred on 185, yet the running sum reaches half at 200.
    running += h[HueBin(j)];
    if (running >= half) return static_cast<float>(HueBin(j));
  }
  return -1.0f;  // only for windows holding negative counts
}

// The cases are tried in order and the first match returns. Every path sets the accuracy, but
// accuracyFixed is only ever raised and refineNeeded only ever cleared, so the caller must preset
// them to false and true.
void ComputeAccuracy(const ColorDetectionMetrics& m, int a, const IntentShares& s,
                     const RefinementMeasures& r, bool& accuracyFixed, bool& refineNeeded,
                     float& accuracy) {
  const float c = m.hueConsistency, k = m.colorConsistency;
  const float dark = r.darkSampleRatio;
  // 1. Dark samples or a gray dominant colour: the colour consistency as it is.
  if (dark > 0.001f || m.dominantIsGray) {
    accuracy = k;
    return;
  }
  // 2, 3. One hue everywhere.
  const bool strict =
      (c >= 99.0f && s.flatGrayPct < 1.0f && dark == 0.0f) ||
      (c >= 90.0f && c < 99.0f && m.huePeak == m.wideHuePeak && s.flatGrayPct < 1.0f &&
       dark == 0.0f && Over(m.wideHuePeakCount, m.hsvCount) > 0.99f);
  if (strict) {
    if (s.lightNonWhitePct >= 5.0f && m.otherUniformity[a] < 15.0f) {
      // Blends when the window around the main hue holds no more than about 95% of the pale tints:
      // of 1000 tints, 940 give 987 and blend, 960 give 1008 and go on. Refinement stays needed
      // after the blend.
      const float t = 1.05f * static_cast<float>(HueWindowSum15(m.paleTintHueHist, m.huePeak));
      if (t <= static_cast<float>(m.paleTintCount)) {
        accuracy = Blend(c, k);
        return;
      }
    }
    // Clearing this makes the caller skip RefineAccuracy, so none of its penalties apply.
    refineNeeded = false;
    accuracy = c >= k ? c : Blend(c, k);
    return;
  }
  // 4. One strong hue with pale tints of the same hue.
  const float q = r.unmaskedHuePeakShare;
  if (q >= 0.95f && k >= 75.0f && dark == 0.0f && c >= 93.0f && s.strongColorPct > 30.0f &&
      m.paleTintCount > 0) {
    const float p = DominantHueBin(m.paleTintHueHist);
    if (p < 0.0f) {
      accuracy = Blend(c, k);
      return;
    }
    const int64_t v = HueWindowSum15(m.paleTintHueHist, p);
    // The sign test must stay: a missing peak of -1 would measure only 6 from hue 5 and pass as
    // the same hue.
    if (m.unmaskedHuePeak >= 0.0f && CircularDifference(m.unmaskedHuePeak, p) <= 30.0f &&
        Over(static_cast<double>(v), m.paleTintCount) >= 0.5f)
      accuracy = c;
    else
      accuracy = Blend(c, k);
    return;
  }
  // 5. Consistent hue without pale tints, or a hue that holds nearly every sample.
  if (k > 90.0f && r.brightSampleRatio == 0.0f && dark == 0.0f && c >= 93.0f &&
      m.paleTintCount == 0) {
    accuracy = c;
    return;
  }
  // Here the hue consistency may stand despite a low colour consistency: c = 95, k = 60 scores 95,
  // where the blend gives about 71.7. Raising accuracyFixed also spares the result the 40-point
  // penalty in RefineAccuracy, though the other penalties still run.
  if (c >= 90.0f && q >= 0.7f && q <= 0.95f && k <= 70.0f && dark == 0.0f) {
    const int64_t around = HueWindowSum(m.hueHist, 10, m.achromaticCount, m.unmaskedHuePeak);
    if (Over(static_cast<double>(around), m.hsvCount) > 0.95f) {
      if (m.paleTintCount <= 0) {
        accuracyFixed = true;
        accuracy = c;
        return;
      }
      const float p = DominantHueBin(m.paleTintHueHist);
      // For p = -1 this sum is 0; the condition below rejects that case.
      const int64_t w = HueWindowSum15(m.paleTintHueHist, p);
      if (m.unmaskedHuePeak >= 0.0f && p >= 0.0f &&
          CircularDifference(m.unmaskedHuePeak, p) <= 40.0f &&
          Over(static_cast<double>(w), m.paleTintCount) >= 0.3f) {
        accuracyFixed = true;
        accuracy = c;
        return;
      }
    }
  }
  // 6.
  accuracy = Blend(c, k);
}

// Only the first rule returns. A zero set by a later rule is not final, as further subtractions
// can take it below 0; the caller's test for an accuracy above 0 treats both alike.
void RefineAccuracy(const ColorDetectionMetrics& m, int32_t w, int32_t h, const IntentShares& s,
                    const RefinementMeasures& r, bool accuracyFixed, bool markedOrUnscored,
                    bool scoreMarked, uint64_t options, float& accuracy) {
  const int a = w <= h ? 1 : 0, b = 1 - a;
  const bool tiny = w < 21 && h < 21;
  // 1. Nothing but light pixels.
  if (s.darkPct == 0.0f && s.strongColorPct == 0.0f && s.lightPct > 99.9f && m.grayMean > 220.0f) {
    accuracy = 0.0f;
    return;
  }
  if (Bit(options, 24) || m.dominantIsGray) {
    // 2. Gray background.
    if (s.darkPct > s.flatGrayPct && !m.unmaskedColorFound) accuracy = 0.0f;
    if (m.colorUniformity[a] < 15.0f) {
      int64_t saturated = 0;
      for (int i = 50; i <= 255; ++i) saturated += m.saturationHist[i];
      // The first share is a percentage, the second a fraction: 0.1% strong colour costs 20 points
      // and 1% saturated samples cost 30.
      accuracy -= 200.0f * s.strongColorPct +
                  3000.0f * Over(static_cast<double>(saturated), m.pixelCount);
    }
  } else {
    // 3. Colour background.
    const float c = m.hueConsistency, k = m.colorConsistency;
    if ((s.strongColorPct > 0.0f && c <= 10.0f) || (r.brightSampleRatio < 0.1f && k - c > 20.0f) ||
        (s.flatGrayPctOfNonLight > 10.0f && s.strongColorPct > 1.0f))
      accuracy = 0.0f;
    const float best = std::max(k, c);
    // Each outlying band costs 2 points, so the loss lies between 22 and 40.
    if (((r.bandOutliersB >= 11 && r.farHueRatio > 0.01f && best > 70.0f) ||
         (r.bandOutliersB >= 13 && r.farHueRatio > 0.012f && best > 65.0f)) &&
        m.pixelCount > 2000)
      accuracy -= 2.0f * static_cast<float>(r.bandOutliersB);
    if (!(r.farColorRatio < 0.01f || r.meanHueDistance <= 2.0f || accuracyFixed ||
          Bit(options, 17) || Bit(options, 8)) &&
        r.zeroBins >= 251 && w >= 51 && !Bit(options, 13)) {
      // The limit is 3.5 times a twentieth of the far-colour samples: 2000 samples give 350, and
      // either end bin above that costs 40 points.
      const float v = static_cast<float>(m.farColorCount) / 20.0f * 3.5f;
      if (static_cast<float>(m.hue3SaturationHist[0]) > v ||
          static_cast<float>(m.hue3SaturationHist[19]) > v)
        accuracy -= 40.0f;
    }
    const uint32_t colour = m.dominantColor;
    const int32_t sum = RedOf(colour) + GreenOf(colour) + BlueOf(colour);
    const float dark = r.darkSampleRatio;
    // The brighter the dominant colour, the fewer dark samples are tolerated. A dark share of 0.15
    // costs 40 points at a channel sum of 400 and 20 at 200; below 153 nothing is taken.
    if (dark >= 0.05f && sum >= 363)
      accuracy -= 400.0f * (dark - 0.05f);
    else if (dark >= 0.1f && sum >= 153)
      accuracy -= 400.0f * (dark - 0.1f);
    // The test for a positive strong-colour count also guards the division. With uniformity 10,
    // 200 dark and 1000 strong pixels the loss is 10 * 10 * 0.2 = 20.
    if (10.0 * m.darkCount > static_cast<double>(m.strongColorCount) && !Bit(options, 17) &&
        m.darkChromaMean < 50.0f && m.strongColorCount > 0 && !tiny &&
        m.darkUniformity[a] < 15.0f)
      accuracy -= 10.0f * (20.0f - m.darkUniformity[a]) * static_cast<float>(m.darkCount) /
                  static_cast<float>(m.strongColorCount);
  }
  // 4. White share.
  if (!Bit(options, 1)) {
    const float white = r.whiteRatio;
    if (m.hostHintB == 1) {
      if (white < 0.05f) accuracy = 0.0f;
    } else if (white < (m.pixelCount < 3600 ? 0.05f : 0.1f)) {
      accuracy = 0.0f;
    }
  }
  // 5. Banding.
  if (r.brightSampleRatio > 0.2f && markedOrUnscored && !tiny && !scoreMarked &&
      !Bit(options, 8) && !Bit(options, 13) && accuracy > 60.0f) {
    // For a uniformity from 0 up to 15 the loss is over 15 and at most 60, so the entry condition
    // of more than 60 keeps the accuracy positive. A region under 21 on its shorter side is judged
    // on one axis only.
    const float e = m.whiteUniformity[a];
    if (e < 15.0f && (std::min(w, h) < 21 || m.whiteUniformity[b] < 15.0f))
      accuracy -= 3.0f * (20.0f - e);
  }
}

}  // namespace tn::analysis
