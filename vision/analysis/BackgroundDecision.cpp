/*
 * Classifies the background of a measured region from counts and histograms that are already
 * filled in. One Decision object caches percentages, limits and masked histograms (all pixels
 * minus the unmasked ones), and its methods write their verdicts straight into the shared metrics
 * record. The steps run in a fixed order because later ones test flags that earlier ones leave
 * there. backgroundColor may be written more than once, and the last write stands.
 */
#include "vision/analysis/BackgroundDecision.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/HistogramStatistics.h"
#include "vision/analysis/HuePeaks.h"

namespace tn::analysis {
namespace {

int EmptyBins(const int32_t* h, int bins) {
  int empty = 0;
  for (int i = 0; i < bins; ++i) empty += h[i] == 0 ? 1 : 0;
  return empty;
}

// Both ends are inclusive and clipped to 0..255, so a window reaching past the scale is cut: level
// 10 with 30 either way sums 0..40.
int64_t SumRange(const int32_t* h, int from, int to) {
  int64_t sum = 0;
  for (int i = std::max(from, 0); i <= std::min(to, 255); ++i) sum += h[i];
  return sum;
}

// A quotient of two counts, each converted to float and divided in float.
inline float FloatQuotient(int64_t a, int64_t b) { return static_cast<float>(a) / static_cast<float>(b); }

// A quotient of two counts in double.
inline double Quotient(int64_t a, int64_t b) { return static_cast<double>(a) / static_cast<double>(b); }

// The state of one decision: the record, its shares and the masked histograms.
struct Decision {
  ColorDetectionMetrics* m;
  int64_t n, masked, maskedDark, maskedFlat, maskedLight, tail250;
  float whitePct, strongPct, colorPct, darkPct, lightPct, maskedShare;
  double brightLimit;
  int32_t maskedGray[256], maskedHue[360], maskedSaturation[256];

  // Needs a nonzero pixelCount: with 0 the factor p is infinite, and a zero count times it is NaN.
  explicit Decision(ColorDetectionMetrics* metrics) : m(metrics) {
    n = m->pixelCount;
    const double p = 100.0 / static_cast<double>(n);
    whitePct = static_cast<float>(p * m->whiteCount);
    strongPct = static_cast<float>(p * m->strongColorCount);
    colorPct = static_cast<float>(p * m->colorPixelCount);
    darkPct = static_cast<float>(p * m->darkCount);
    lightPct = static_cast<float>(p * m->lightCount);
    masked = n - m->unmaskedCount;
    maskedShare = FloatQuotient(masked, n);
    maskedDark = static_cast<int64_t>(m->darkCount) - m->darkUnmaskedCount;
    maskedFlat = static_cast<int64_t>(m->flatGrayCount) - m->flatGrayUnmaskedCount;
    maskedLight = static_cast<int64_t>(m->lightCount) - m->lightUnmaskedCount;
    tail250 = SumRange(m->plainGrayHist, 250, 255);
    // A fraction, not a percentage: with 301 pixels the bright tail must hold at least 31, with
    // 300 only 16.
    brightLimit = n > 300 ? 0.1 : 0.05;
    MaskedHistogram(m->grayHist, m->grayUnmaskedHist, 256, maskedGray);
    MaskedHistogram(m->hueHist, m->hueUnmaskedHist, 360, maskedHue);
    MaskedHistogram(m->saturationHist, m->saturationUnmaskedHist, 256, maskedSaturation);
  }

  // The masked gray pixels within 30 levels of L, over the masked pixels.
  double LightSpreadShare(int32_t level) const {
    return Quotient(SumRange(maskedGray, level - 30, level + 30), masked);
  }

  // (maskedFlat + maskedDark + maskedLight) / masked as three float quotients added.
  float NeutralShare() const {
    // Each quotient is rounded to float before the additions; dividing the summed counts instead
    // could tip a region lying right at the 0.92 or 0.95 limit.
    return FloatQuotient(maskedFlat, masked) + FloatQuotient(maskedDark, masked) +
           FloatQuotient(maskedLight, masked);
  }

  // Starts at 100 and loses half a point per used gray or chroma level beyond two and a quarter
  // point per used hue beyond one. Twelve used gray levels leave 244 empty bins, so usedGray is 10
  // and costs 5 points.
  void SparsityScore() {
    const int usedGray = std::max(0, 254 - EmptyBins(m->grayHist, 256));
    const int usedChroma = std::max(0, 254 - EmptyBins(m->chromaHist, 256));
    const int usedHue = std::max(0, 359 - EmptyBins(m->hueHist, 360));
    double hueTerm = 0.25 * usedHue;
    if (hueTerm > 0) {
      // Hues away from the peak raise the hue cost, up to double: a term of 10 with half of
      // hsvCount near the peak becomes 15. Without a peak (negative huePeak) nothing counts as
      // near and it becomes 20.
      const int32_t near = m->huePeak < 0.0f ? 0
                           : HueWindowCount(m->hueHist, RoundToInt(m->huePeak), 15, m->achromaticCount);
      hueTerm += (1.0 - Quotient(near, m->hsvCount)) * hueTerm;
    }
    m->histogramSparsityScore =
        static_cast<float>(std::max(0.0, 100.0 - 0.5 * usedGray - 0.5 * usedChroma - hueTerm));
  }

  // The percentage of white pixels a region must exceed to count as white; the first matching hint
  // decides. hostHintA of 2, 3 or 4 gives 2.25, 3.25 or 4.25, and larger values stay at 5.25.
  double WhiteLimit() const {
    if (m->hostHintA >= 2) return m->hostHintA < 5 ? m->hostHintA + 0.25 : 5.25;
    if (m->hostHintB >= 2) return n > 10000 ? 1.25 : 0.25;
    if (m->hostHintB == 1 && m->intentStatistics != nullptr) {
      const float scale = m->intentStatistics->sizeScaleX * m->intentStatistics->sizeScaleY;
      const float r = static_cast<float>(n) / scale;
      // Pixels per scaled unit: r = 2.5 gives a limit of 2.75, and anything from 3 up gives 3.25.
      if (r > 2.0) return std::min(static_cast<double>(r), 3.0) + 0.25;
    }
    return 0.25;
  }

  bool ColourfulRegion() const {
    if (strongPct > 0.05 && (whitePct < 0.04 || tail250 == 0) &&
        darkPct + strongPct + (lightPct - whitePct) > 98)
      return true;
    // Levels 250..255 weigh double, as the first sum already includes them: of 1000 pixels, 40 at
    // 240..249 and 20 at 250..255 give 0.08, still under a limit of 0.1.
    if (whitePct > 0)
      return colorPct > 1.0 &&
             Quotient(SumRange(m->plainGrayHist, 240, 255) + tail250, n) < brightLimit;
    return colorPct > 10;
  }

  // Step 6 of the decision; returns whether the neutral masked test follows.
  bool HueBackground() {
    const int32_t achromaticMasked = WrappingDifference(m->achromaticCount, m->achromaticUnmaskedCount);
    // A negative peak means that no hue was found, and it counts as an empty window.
    auto windowCount = [](const int32_t* h, float peak, int halfWidth, int32_t gray) {
      return peak < 0.0f ? 0 : HueWindowCount(h, RoundToInt(peak), halfWidth, gray);
    };
    // With hardly any masked pixels their histogram says little, so the hues of the whole region
    // decide and the neutral test is skipped.
    if (!(maskedShare > 0.05)) {
      const float p = FindHuePeak(m->hueHist, 1, 20, m->achromaticCount);
      const int32_t c = windowCount(m->hueHist, p, 20, m->achromaticCount);
      if (Quotient(c, m->colorPixelCount) > 0.95) {
        m->backgroundColor = ChannelMeanColor(m->hsvRedHist, m->hsvGreenHist, m->hsvBlueHist, m->hsvCount);
        m->hueBackgroundFound = 1;
      }
      return false;
    }
    int64_t total = 0;
    for (int32_t v : maskedHue) total += v;
    // Measured against the whole region, not against the masked pixels alone.
    const double s = Quotient(total, n);
    if (s > 0.8) {
      const float p = FindHuePeak(maskedHue, 1, 20, achromaticMasked);
      const double r20 = p < 0.0f ? 0.0 : Quotient(windowCount(maskedHue, p, 20, achromaticMasked), total);
      const double r45 = p < 0.0f ? 0.0 : Quotient(windowCount(maskedHue, p, 45, achromaticMasked), total);
      // A looser core is accepted when the wider window makes up for it: r20 = 0.75 fails with r45
      // = 0.9 but passes with 0.96, or already with 0.9 when hostHintB is at least 2.
      if ((r20 > 0.8 && r45 > 0.85) || (r20 > 0.7 && r45 > 0.95) ||
          (r20 > 0.72 && r45 > 0.8 && m->hostHintB >= 2)) {
        const int32_t level = DenseWindowMedian(maskedSaturation, 21);
        m->backgroundColor = GuessDominantColor(m, 1);
        if (level <= 59) m->paleMaskedSaturation = 1;
        m->hueBackgroundFound = 1;
        return false;
      }
      return true;
    }
    if (s > 0.1) {
      const float p = FindHuePeak(maskedHue, 1, 25, achromaticMasked);
      const double r25 = p < 0.0f ? 0.0 : Quotient(windowCount(maskedHue, p, 25, achromaticMasked), total);
      if (r25 <= 0.8) return true;
      const uint32_t d = GuessDominantColor(m, 1);
      const int32_t t = BlueOf(d) + GreenOf(d) + RedOf(d);
      if (t >= 570 && t <= 767) {
        const int32_t level = DenseWindowMedian(maskedGray, 31);
        // The guessed colour must also agree with the masked gray levels: a channel sum of 600 is
        // level 200, so the median has to lie in 171..229.
        if (LightSpreadShare(level) > 0.75 && std::abs(t / 3 - level) <= 29) {
          m->hueBackgroundFound = 1;
          m->lightHueBackground = 1;
          m->backgroundColor = d;
        }
      }
      return false;
    }
    return false;
  }

  void NeutralMaskedBackground() {
    if (masked == 0) return;
    const double s15 = Quotient(SumRange(maskedSaturation, 0, 15), masked);
    const double s50 = Quotient(SumRange(maskedSaturation, 0, 50), masked);
    const float f = NeutralShare();
    // The lower the share of weakly saturated pixels, the more the neutral classes must cover to
    // compensate.
    if (s15 > 0.75 || (s50 > 0.4 && f > 0.95) || (s50 > 0.1 && m->grayMaskedMean < 220 && f > 0.95) ||
        (s50 > 0.7 && f > 0.92)) {
      const uint32_t d = GuessDominantColor(m, 1);
      const int32_t level = DenseWindowMedian(maskedGray, 31);
      if (LightSpreadShare(level) > 0.75) {
        m->neutralMaskedBackground = 1;
        m->backgroundColor = d;
      }
    }
  }

  void LightMaskedBackground() {
    if (!(maskedShare > 0.05 && (whitePct > 0 || m->grayMaskedMean >= 200))) return;
    const int32_t level = DenseWindowMedian(maskedGray, 31);
    if (!(level >= 200 && LightSpreadShare(level) > 0.7)) return;
    m->maskedLightBackground = 1;
    // The flag above is set in either case, but a colour found by the hue or neutral step is kept.
    if (m->hueBackgroundFound || m->neutralMaskedBackground) return;
    const int64_t maskedHsv = static_cast<int64_t>(m->hsvCount) - m->hsvUnmaskedCount;
    m->backgroundColor = Quotient(maskedHsv, masked) > 0.7 ? GuessDominantColor(m, 1) : GrayColor(level);
  }
};

}  // namespace

void ComputeBackgroundDecision(ColorDetectionMetrics* m) {
  Decision d(m);
  d.SparsityScore();
  m->whiteBackground = 0;
  m->brightTailBackground = 0;
  m->maskedLightBackground = 0;
  m->colorfulRegion = 0;
  m->hueBackgroundFound = 0;
  m->neutralMaskedBackground = 0;
  // Also the mark for "not determined": Context10 fills in a colour only while the record holds
  // this value.
  m->backgroundColor = 0xFFFFFFFFu;

  // Without a single white pixel both flags stay 0, even when levels 250..255 are populated.
  if (d.whitePct > 0) {
    m->brightTailBackground = Quotient(d.tail250, d.n) > d.brightLimit;
    m->whiteBackground = m->brightTailBackground || d.whitePct > d.WhiteLimit();
  }
  if (!m->brightTailBackground) m->colorfulRegion = d.ColourfulRegion();

  // This colour is provisional, since the hue, neutral and light steps below may replace it.
  if (d.maskedShare > 0.05 &&
      (Quotient(d.maskedDark, d.masked) > 0.9 ||
       (m->grayMaskedMedian < 62 && d.NeutralShare() > 0.95))) {
    m->darkMaskedRegion = 1;
    m->backgroundColor = GrayColor(RoundToInt(m->grayMaskedMean));
  }

  const bool neutralTest = m->colorfulRegion ? d.HueBackground() : true;
  if (neutralTest) d.NeutralMaskedBackground();
  // Has to come last, because it reads the flags of the hue and neutral steps.
  if (!m->brightTailBackground) d.LightMaskedBackground();
}

}  // namespace tn::analysis
