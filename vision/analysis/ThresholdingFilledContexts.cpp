// Thresholding for the filled-colour contexts 16 (one hue), 18 (gray made of colours or a
// white masked layer) and 20 (one gray tone or a few luma peaks).
#include <algorithm>
#include <cstring>

#include "vision/analysis/CThresholdingParameters.h"
#include "vision/analysis/CUniqueColor.h"
#include "vision/analysis/HistogramShape.h"
#include "vision/analysis/ThresholdingCommon.h"

using namespace tn::analysis;
using namespace tn::analysis::thresholding;

namespace {

// The largest count of the hue histogram, and a copy without the bins below a hundredth of it.
struct PrunedHues {
  int largest = 0;
  int bins[360];
  explicit PrunedHues(const int* hue) {
    for (int i = 0; i < 360; ++i) largest = std::max(largest, hue[i]);
    // The cut uses integer division: a largest count of 250 drops bins holding 1, while below 100
    // the cut is 0 and nothing is removed.
    for (int i = 0; i < 360; ++i) bins[i] = hue[i] < largest / 100 ? 0 : hue[i];
  }
};

// Highest minus lowest non-empty bin (0 for none).
int HueSpread(const int* hue) {
  // The distance is linear and does not wrap, so hues at bins 5 and 355 are 350 apart.
  int first = 0, last = 359;
  while (first < 360 && hue[first] == 0) ++first;
  // The downward loop has no lower bound of its own and relies on this return for an empty
  // histogram.
  if (first == 360) return 0;
  while (hue[last] == 0) --last;
  return last - first;
}

}  // namespace

// Two exclusive cases, with and without a bright tail background, decide for themselves and may
// refuse; any other combination goes to the colour share fallback.
bool CThresholdingParameters::ComputeContext16(ColorDetectionMetrics& m, int regionWidth,
                                               int regionHeight) {
  const bool colourIntent = m.dominantIsGray == 0 && m.pixelIntent == 3;
  if (m.brightTailBackground != 0 && m.neutralMaskedBackground == 0 && colourIntent) {
    // One hue on a bright background.
    if (!(Share(m.whiteCount, m.pixelCount) >= 0.5f && Share(m.paleTintCount, m.pixelCount) <= 0.25f))
      return false;
    const PrunedHues pruned(m.hueHist);
    // Sparse histograms are measured unpruned, and one whose largest count is below 2 is taken as
    // having no spread. At a largest count of 5000, bins under 50 are dropped first, so stray hues
    // do not widen the arc.
    const int spread = pruned.largest < 2     ? 0
                       : pruned.largest < 100 ? HueSpread(m.hueHist)
                                              : HueSpread(pruned.bins);
    // A spread of up to 18 bins passes as one hue.
    if (spread < 19) {
      SetBand(m, 0, HalfGapLevel(m));
      return true;
    }
    return false;
  }
  if (m.brightTailBackground == 0 && m.neutralMaskedBackground == 0 && colourIntent &&
      m.whiteBackground != 0 && m.maskedLightBackground != 0 && m.hueBackgroundFound == 0 &&
      m.lightHueBackground == 0 && m.paleMaskedSaturation == 0 && m.darkMaskedRegion == 0) {
    // A thin hue arc, or next to no colour.
    if (Share(m.unmaskedCount, m.pixelCount) >= 0.93f &&
        Share(m.strongColorUnmaskedCount, m.unmaskedCount) >= 0.93f &&
        Share(m.colorPixelCount, m.pixelCount) >= 0.93f) {
      // The three shares above say that nearly all pixels are unmasked and coloured, so the hue
      // arc decides; fewer than 100 pixels in the largest bin is too little evidence.
      const PrunedHues pruned(m.hueHist);
      if (pruned.largest < 100 || !CUniqueColor::IsThinHue(pruned.bins, 60, false)) return false;
      SetBand(m, 0, PlainLevel(m));
      return true;
    }
    // With at most a tenth of the pixels coloured, luma alone sets the band.
    if (Share(m.colorPixelCount, m.pixelCount) <= 0.1f) {
      SetBand(m, 0, HalfGapLevel(m));
      return true;
    }
    return false;
  }
  return ColorShareFallback(m, regionWidth, regionHeight);
}

// Tries plain luma bands for a white background first, then the colour share fallback, and last a
// white masked layer, which sets a flag but no threshold.
bool CThresholdingParameters::ComputeContext18(ColorDetectionMetrics& m, int regionWidth,
                                               int regionHeight) {
  const bool eligible =
      m.hueBackgroundFound != 0 || m.maskedLightBackground != 0 || m.colorPixelCount == 0;
  const bool classified =
      m.neutralMaskedBackground != 0 || m.paleMaskedSaturation != 0 || m.darkMaskedRegion != 0;
  // Kept as a lambda so the histogram test runs only after the cheaper background flags have
  // passed.
  const auto madeOfColours = [&m]() {
    return CGrayThreshold::IsGrayMadeWithColors(
        m.unmaskedCount, m.strongColorUnmaskedCount, m.flatGrayUnmaskedCount, m.hueHist, 360,
        m.hsvRedUnmaskedHist, 256, m.hsvGreenUnmaskedHist, 256, m.hsvBlueUnmaskedHist, 256,
        m.chromaUnmaskedHist, 256);
  };
  if (m.whiteBackground != 0 && eligible && !classified) {
    if (m.brightTailBackground == 0) {
      if (!madeOfColours()) {
        SetBand(m, 0, HalfGapLevel(m));
        return true;
      }
    } else if (!madeOfColours()) {
      const int t = PlainLevel(m);
      if (IsNormThreshold(t, m.lumaHist, 256, 24, 20, 0.24f, 0.4f)) {
        // Here the band reaches 10 levels above the Otsu level, and the level must first pass the
        // norm test.
        SetBand(m, 0, t + 10);
        return true;
      }
    }
  }
  if (ColorShareFallback(m, regionWidth, regionHeight)) return true;

  // A white masked layer apart from the content.
  int masked[256];
  // What remains after removing the unmasked counts is the histogram of the masked pixels;
  // unsigned subtraction keeps an odd difference from being signed overflow.
  for (int i = 0; i < 256; ++i)
    masked[i] = static_cast<int>(static_cast<uint32_t>(m.lumaHist[i]) -
                                 static_cast<uint32_t>(m.lumaUnmaskedHist[i]));
  const int g = DenseWindowMedian31(masked);
  // The masked layer has to be centred almost at white.
  if (g < 251) return false;
  const int64_t layer = RangeSum(masked, 256, g - 20, g + 20);
  const int64_t maskedCount = static_cast<int64_t>(m.pixelCount) - m.unmaskedCount;
  // Over 90 percent of the masked pixels must lie around g. With no masked pixels Share gives 0,
  // so the test fails.
  if (!(static_cast<double>(Share(layer, maskedCount)) > 0.9)) return false;
  const int e = DenseWindowMedian31(m.lumaUnmaskedHist);
  const int64_t content = RangeSum(m.lumaUnmaskedHist, 256, e - 70, e + 70);
  if (!(static_cast<double>(Share(content, m.unmaskedCount)) > 0.9)) return false;
  // Layer and content must be clearly apart: medians 255 and 180 differ by 75 and pass, 255 and
  // 190 do not.
  if (std::abs(g - e) > 70) {
    m.resultFlags |= kMaskedLayerBit;
    return true;
  }
  return false;
}

// A single gray tone settles the band at once. Otherwise the luma histogram may show at most three
// peaks, and a mid-gray dominant colour with enough pixels at both ends gets a band before the
// fallback is tried.
bool CThresholdingParameters::ComputeContext20(ColorDetectionMetrics& m, int regionWidth,
                                               int regionHeight) {
  int low = 0, high = 0;
  if (HasSingleGray(m, 100, 210, low, high)) {
    SetBand(m, low, high);
    return true;
  }
  // The dominant colour is packed with red in bits 16 to 23 and blue in the low byte.
  const uint32_t d = m.dominantColor;
  const float f = LumaFloat(static_cast<int32_t>((d >> 16) & 0xFF), static_cast<int32_t>((d >> 8) & 0xFF),
                            static_cast<int32_t>(d & 0xFF));
  int b1 = 0, b2 = 0;
  float error = 0.0f;
  SpreadAroundMean(m.lumaHist, 90, &b1, &b2, &error);

  // At most three peaks of the luma histogram.
  int64_t total = 0;
  int largest = 0;
  for (int i = 0; i < 256; ++i) {
    total += m.lumaHist[i];
    largest = std::max(largest, m.lumaHist[i]);
  }
  int scale = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(total)));
  // Turns the total into one percent of the pixels: 50000 gives 500, and peaks below 500 / 20 = 25
  // are then dropped. A total of 100 or less is kept as it is.
  if (scale > 100) scale /= 100;
  int peaks[256];
  if (scale != 0 && largest > 3) {
    CollapsePeaks(peaks, m.lumaHist, scale);
    for (int i = 0; i < 256; ++i)
      if (peaks[i] < scale / 20) peaks[i] = 0;
  } else {
    // Counts of at most 3 say little about height, so filled levels are marked with 1 and weigh
    // the same.
    int presence[256];
    for (int i = 0; i < 256; ++i) presence[i] = m.lumaHist[i] != 0;
    CollapsePeaks(peaks, presence, scale);
  }
  int found = 0;
  for (int i = 0; i < 256; ++i) found += peaks[i] != 0;
  if (found > 3) return false;

  // The fraction is cut off, so a luma of 200.7 still counts as 200 and stays in range.
  const int g = static_cast<int>(f);
  if (g >= 100 && g <= 200) {
    const int64_t ends = RangeSum(m.lumaHist, 256, 0, 100) + RangeSum(m.lumaHist, 256, 210, 255);
    // At least 12 percent must lie at the two ends together, 1200 of 10000 pixels.
    if (Share(ends, m.pixelCount) >= 0.12f) {
      const bool heavyBelow = b1 != 0 && static_cast<float>(b2) / static_cast<float>(b1) < 0.38f;
      // When b2 is small beside b1, such as 30 to 100, the Otsu level comes from levels 0 to g
      // alone, and the band ends one above it.
      SetBand(m, 0, heavyBelow ? OtsuLevel(m.lumaHist, g + 1, 0) + 1 : PlainLevel(m));
      return true;
    }
  }
  return ColorShareFallback(m, regionWidth, regionHeight);
}
