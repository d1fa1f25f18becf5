/*
 * Compares sampled pixels of the region with a mean colour and with the record's hue peaks, then
 * derives colours and uniformity scores from the tallies. The channel means come first, because
 * the pixel pass measures distances to them; the pass fills hue-class histograms, band counts and
 * running totals. One of two paths then picks the colours: a dominant colour for the masked or
 * unmasked pixels, or one rebuilt from a hue class or gray peaks. The band and hue-1 measures at
 * the end read the pass's tallies on either path. The record carries state between the steps, so
 * their order matters.
 */
#include "vision/analysis/Phase2Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/DominantColor.h"
#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {
namespace {

// The 20.0f in bandScale, samplesPerBand, hsvPerBand and the two starting scores is this same
// number, and the record's band arrays are cleared by it, so they must change together.
constexpr int kBands = 20;

// Weighted counts wrap like the 32-bit fields they are.
inline void AddCount(int32_t& bin, int32_t weight) { bin = WrappingDifference(bin, -weight); }

// a / b, 0 when b is 0 (single precision).
inline float FloatQuotient(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
inline double DoubleQuotient(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// trunc(sum(i x h[i], i = 1..255) / n + 0.5) in double; 0 over an empty count.
int32_t HistogramMeanLevel(const int32_t* h, int64_t n) {
  if (n == 0) return 0;
  int64_t sum = 0;
  // Level 0 adds nothing to the sum, so the loop starts at 1. The 64-bit sum keeps level times
  // count from overflowing.
  for (int i = 1; i < 256; ++i) sum += static_cast<int64_t>(i) * h[i];
  // Adding 0.5 before truncation rounds half up: a sum of 7 over 2 pixels gives 3.5 + 0.5 = 4.
  return TruncToInt(static_cast<double>(sum) / static_cast<double>(n) + 0.5);
}

// sum(i x h[i]) / count rounded half away from zero; 0 over an empty count.
int32_t ClassMean(const int32_t* h, int64_t count) {
  if (count == 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < 256; ++i) sum += static_cast<int64_t>(i) * h[i];
  return RoundToInt(static_cast<double>(sum) / static_cast<double>(count));
}

// Sum of the absolute channel differences, 0..765 for byte channels.
inline int32_t ColourDistance(int32_t b1, int32_t g1, int32_t r1, int32_t b2, int32_t g2, int32_t r2) {
  return std::abs(b1 - b2) + std::abs(g1 - g2) + std::abs(r1 - r2);
}

inline int32_t GrayLevelOf(uint32_t c) { return (BlueOf(c) + GreenOf(c) + RedOf(c)) / 3; }

// Distance of a colour to the gray of its own level.
inline int32_t DistanceToOwnGray(int32_t blue, int32_t green, int32_t red) {
  // For 100, 110, 120 the level is 110 and the distance 10 + 0 + 10 = 20, which is not gray under
  // the limit of 11 used by both colour paths.
  const int32_t g = (blue + green + red) / 3;
  return ColourDistance(blue, green, red, g, g, g);
}

// Weighted running totals of the pixel pass (64-bit; stored into the 32-bit fields at the end).
struct Totals {
  int64_t bright = 0, dark = 0, paleTint = 0, farColor = 0, farHue = 0, offHue = 0, hue1 = 0,
          hue2 = 0, hue3 = 0, colorDistance = 0, saturationDeviation = 0, valueDeviation = 0;
  double hueDistance = 0.0;
};

// Keeps the low 32 bits, so an oversized total wraps as the weighted bins do.
inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// Hues 350 and 10 differ by 340, which becomes 20. Both must be real hues: a negative "none" would
// give a meaningless distance, so the pixel pass tests its peaks for that first.
float Phase2HueDistance(float a, float b) {
  float d = std::fabs(a - b);
  if (d > 180.0f) d = 360.0f - d;
  return d;
}

// Callers pass 255 as fallback where the level goes into a colour, and -1 where it is kept as a
// peak or summed around.
int32_t PeakLevel(const int32_t* histogram, int width, int32_t fallback) {
  const int32_t median = FindDenseWindow(histogram, width).median;
  return median < 0 ? fallback : median;
}

int64_t LevelWindowSum(const int32_t* histogram, int32_t level, int radius) {
  int64_t sum = 0;
  // The bounds are 64-bit so that level - radius cannot overflow, and are clipped to the
  // histogram: level 250 with radius 20 sums 230..255.
  const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(level) - radius);
  const int64_t to = std::min<int64_t>(255, static_cast<int64_t>(level) + radius);
  for (int64_t i = from; i <= to; ++i) sum += histogram[i];
  return sum;
}

void HsvToRgb(int32_t saturation, int32_t value, int32_t& red, int32_t& green, int32_t& blue,
              float hue) {
  // Without saturation the hue has no effect, so it is not looked at.
  if (saturation == 0) {
    red = green = blue = value;
    return;
  }
  // Left at 360, the hue would reach sector 6 and the default case with fraction 0, where blue
  // equals value and red turns into magenta.
  if (hue == 360.0f) hue = 0.0f;
  const float h = hue / 60.0f;
  const float sectorF = std::floor(h);
  const int32_t sector = TruncToInt(sectorF);
  // The fraction places the hue inside its 60-degree sector. Hue 90 with saturation and value 255
  // gives h 1.5, sector 1, fraction 0.5, so p is 0 and q is 127: red 127, green 255, blue 0.
  const float fraction = h - sectorF;
  const float s = static_cast<float>(saturation) / 255.0f;
  const float v = static_cast<float>(value) / 255.0f;
  const int32_t p = TruncToInt((1.0f - s) * v * 255.0f) & 0xFF;
  const int32_t q = TruncToInt((1.0f - s * fraction) * v * 255.0f) & 0xFF;
  const int32_t t = TruncToInt((1.0f - s * (1.0f - fraction)) * v * 255.0f) & 0xFF;
  switch (sector) {
    case 0: red = value, green = t, blue = p; break;
    case 1: red = q, green = value, blue = p; break;
    case 2: red = p, green = value, blue = t; break;
    case 3: red = p, green = q, blue = value; break;
    case 4: red = t, green = p, blue = value; break;
    default: red = value, green = p, blue = q; break;
  }
}

// Needs the histograms, counts and peaks of the earlier passes in the record. A regionHeight of 0
// or less skips the pixel pass, and the later steps then work on cleared tallies.
void ComputePhase2Metrics(ColorDetectionMetrics* m, const uint8_t* bits, int32_t stride,
                          int32_t bitsPerPixel, int32_t width, int32_t height, int32_t left,
                          int32_t top, int32_t regionWidth, int32_t regionHeight,
                          int32_t maskLeft, int32_t maskTop) {
  // 1. Mean colour (and saturation and value) of the HSV-eligible pixels.
  const int64_t hsv = m->hsvCount;
  const int32_t meanRed = HistogramMeanLevel(m->hsvRedHist, hsv);
  const int32_t meanGreen = HistogramMeanLevel(m->hsvGreenHist, hsv);
  const int32_t meanBlue = HistogramMeanLevel(m->hsvBlueHist, hsv);
  int32_t meanSaturation = 0, meanValue = 0;
  // These two means are read in the pixel pass alone, so they may stay 0 when it does not run.
  if (regionHeight > 0) {
    meanSaturation = HistogramMeanLevel(m->saturationHist, hsv);
    meanValue = HistogramMeanLevel(m->valueHist, hsv);
  }

  // 2. Reset of every array and running total of the pass.
  for (int32_t* h : {m->hue1ValueHist, m->hue1SaturationHist, m->hue2ValueHist,
                     m->hue2SaturationHist, m->hue3ValueHist, m->hue3SaturationHist})
    std::memset(h, 0, sizeof(int32_t) * 256);
  // The pass adds to these bins, so counts left from an earlier run would leak into the new ones.
  for (int32_t* b : {m->bandFarColorCounts, m->bandFarHueCounts, m->bandOffHueCounts,
                     m->bandSampleCounts})
    std::memset(b, 0, sizeof(int32_t) * kBands);
  std::memset(m->bandColorDistanceSums, 0, sizeof(int64_t) * kBands);
  std::memset(m->paleTintHueHist, 0, sizeof(int32_t) * 360);
  Totals n;

  // 3. Pixel pass.
  if (regionHeight > 0) {
    // From 201 rows or columns on, every second one is sampled, and the weights below make up for
    // those passed over.
    const int32_t rowStep = regionHeight >= 201 ? 2 : 1;
    const int32_t colStep = regionWidth >= 201 ? 2 : 1;
    // Maps a column to its band: in a region 400 wide, column 130 gives 130 * 0.05 = 6.5, band 6.
    const float bandScale = 20.0f / static_cast<float>(regionWidth);
    const float unmaskedPeak = m->unmaskedHuePeak;
    const float huePeak = m->huePeak;
    const float secondPeak = m->secondHuePeak;
    for (int32_t d = 0; d < regionHeight; d += rowStep) {
      const std::ptrdiff_t y = static_cast<std::ptrdiff_t>(top) + d;
      const uint8_t* row = bits + y * stride;
      // A sampled row stands for itself and the next one, except on the last image row. With
      // regionHeight and height both 201, rows 0 to 198 count 2 and row 200 counts 1, 201 in
      // total.
      const int32_t rowWeight = (rowStep == 2 && d < height - 1) ? 2 : 1;
      const uint8_t* maskRow =
          m->maskBits ? m->maskBits + (y + maskTop) * static_cast<std::ptrdiff_t>(m->maskStride)
                      : nullptr;
      for (int32_t f = 0; f < regionWidth; f += colStep) {
        const int32_t w = (f + 1 < width ? colStep : 1) * rowWeight;
        const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(left) + f;
        // Three bytes per pixel, in the order blue, green, red.
        const uint8_t* p = row + x * 3;
        const int32_t blue = p[0], green = p[1], red = p[2];
        bool masked = false;
        if (maskRow != nullptr) {
          const int64_t maskX = static_cast<int64_t>(x) + maskLeft;
          // One bit per pixel, highest bit first: maskX 10 is byte 1, shifted right by 5. Without
          // a mask, masked stays false for all samples.
          masked = (maskRow[maskX >> 3] >> (7 - (maskX & 7))) & 1;
        }

        const int32_t mx = std::max(blue, std::max(green, red));
        const int32_t mn = std::min(blue, std::min(green, red));
        const int32_t chroma = mx - mn;
        const int32_t saturation =
            mx == 0 ? 0
                    : TruncToInt(static_cast<float>(chroma) / static_cast<float>(mx) * 255.0f);
        // A sample without saturation keeps hue 0, which also avoids dividing by a chroma of 0.
        // The hue tests below therefore treat gray as red.
        float hue = 0.0f;
        if (saturation != 0) {
          const float c = static_cast<float>(chroma);
          if (red == mx)
            hue = static_cast<float>(green - blue) / c * 60.0f;
          else if (green == mx)
            hue = (static_cast<float>(blue - red) / c + 2.0f) * 60.0f;
          else
            hue = (static_cast<float>(red - green) / c + 4.0f) * 60.0f;
          // Red 200, green 50, blue 100 gives -50 / 150 * 60 = -20, which becomes 340.
          if (hue < 0.0f) hue += 360.0f;
        }
        const int32_t sum = blue + green + red;
        const auto outside = [](int32_t v) { return v < 20 || v > 200; };
        // True when all three channels are below 20 or all are above 200. The sum test lets strong
        // mixtures stay: 230, 230, 10 passes the channel test but sums to 470.
        const bool excluded =
            outside(blue) && outside(green) && outside(red) && (sum < 60 || sum > 600);

        if (!excluded) {
          int32_t band = TruncToInt(static_cast<float>(f) * bandScale);
          // Keeps float rounding from producing an index outside the band arrays.
          band = std::min(std::max(band, 0), kBands - 1);
          AddCount(m->bandSampleCounts[band], w);
          const int32_t dist = ColourDistance(blue, green, red, meanBlue, meanGreen, meanRed);
          m->bandColorDistanceSums[band] = WrappingSum(m->bandColorDistanceSums[band],
                                                       static_cast<int64_t>(dist) * w);
          n.colorDistance += static_cast<int64_t>(dist) * w;
          // 255 of the possible 765 is an average difference of 85 per channel.
          if (dist >= 255) {
            n.farColor += w;
            AddCount(m->bandFarColorCounts[band], w);
          }
          if (unmaskedPeak != -1.0f) {
            // A peak of exactly -1 skips this block; another negative peak gives 360, so the
            // sample counts as both off-hue and far-hue.
            const float t = unmaskedPeak < 0.0f ? 360.0f : Phase2HueDistance(hue, unmaskedPeak);
            if (t >= 15.0f) {
              AddCount(m->bandOffHueCounts[band], w);
              n.offHue += w;
              // Nested in the 15-degree test, so the far-hue samples are a subset of the off-hue
              // ones.
              if (t >= 50.0f) {
                n.farHue += w;
                AddCount(m->bandFarHueCounts[band], w);
              }
            }
            // The hue-1 class takes unmasked samples alone, whereas the hue-2 and hue-3 classes
            // below ignore the mask.
            if (t <= 5.0f && !masked) {
              AddCount(m->hue1ValueHist[mx], w);
              AddCount(m->hue1SaturationHist[saturation], w);
              n.hue1 += w;
            }
            n.hueDistance += static_cast<double>(t * static_cast<float>(w));
          }
          // A sample near both peaks goes to hue 2 and not to hue 3. It may be in the hue-1 class
          // as well, since that test is independent.
          if (huePeak >= 0.0f && Phase2HueDistance(hue, huePeak) <= 5.0f) {
            AddCount(m->hue2ValueHist[mx], w);
            AddCount(m->hue2SaturationHist[saturation], w);
            n.hue2 += w;
          } else if (secondPeak >= 0.0f && Phase2HueDistance(hue, secondPeak) <= 5.0f) {
            AddCount(m->hue3ValueHist[mx], w);
            AddCount(m->hue3SaturationHist[saturation], w);
            n.hue3 += w;
          }
          n.saturationDeviation += static_cast<int64_t>(std::abs(saturation - meanSaturation)) * w;
          n.valueDeviation += static_cast<int64_t>(std::abs(mx - meanValue)) * w;
        }

        // This chain sees the excluded samples too. Those with all channels below 20 are taken by
        // the dark test, so the last branch is left with light samples that have a channel below
        // 246, such as 240, 230, 210.
        if (blue >= 246 && green >= 246 && red >= 246) {
          n.bright += w;
        } else if (blue <= 61 && green <= 61 && red <= 61) {
          n.dark += w;
        } else if (excluded) {
          n.paleTint += w;
          if (saturation >= 6) {
            int32_t h = TruncToInt(hue + 0.5f);
            // A hue of 359.7 rounds to 360, one past the last of the 360 bins, and belongs in bin
            // 0.
            if (h == 360) h = 0;
            AddCount(m->paleTintHueHist[h], w);
          }
        }
      }
    }
  }
  m->brightSampleCount = Narrow(n.bright);
  m->darkSampleCount = Narrow(n.dark);
  m->paleTintCount = Narrow(n.paleTint);
  m->farColorCount = Narrow(n.farColor);
  m->farHueCount = Narrow(n.farHue);
  m->offHueCount = Narrow(n.offHue);
  m->hue1PixelCount = Narrow(n.hue1);
  m->hue2PixelCount = Narrow(n.hue2);
  m->hue3PixelCount = Narrow(n.hue3);
  m->hueDistanceSum = n.hueDistance;
  m->colorDistanceSum = n.colorDistance;
  m->saturationDeviationSum = n.saturationDeviation;
  m->valueDeviationSum = n.valueDeviation;

  // 4. Choice of path.
  const float unmaskedShare =
      FloatQuotient(static_cast<float>(m->unmaskedCount), static_cast<float>(m->pixelCount));
  const double wShare = unmaskedShare;
  // How far the surroundings are from the masked and from the unmasked gray mean. With dM > dU the
  // unmasked pixels resemble the surroundings more.
  const float dM = std::fabs(m->outerLuminance - m->grayMaskedMean);
  const float dU = std::fabs(m->outerLuminance - m->grayUnmaskedMean);
  const float outerU = m->outerUniformity, agreement = m->outerSideAgreement;
  // The surroundings count as strong with uniformity from 70 and agreement from 50, or with
  // uniformity from 45 and agreement from 95. Uniformity 60 is thus weak with agreement 80 but
  // strong with 96.
  const bool weakOuter = (outerU < 70.0f || agreement < 50.0f) && (outerU < 45.0f || agreement < 95.0f);
  // Vetoes the split below: the region is mostly white, its masked side is the brighter one and
  // the surroundings are just moderately uniform.
  const bool whiteMasked =
      outerU >= 70.0f && outerU <= 85.0f &&
      DoubleQuotient(static_cast<double>(m->whiteCount) * 100.0, m->pixelCount) > 60.0 &&
      m->grayMaskedMean > m->grayUnmaskedMean;
  // Outer 240, masked mean 60 and unmasked mean 230 give dM 180, dU 10 and means 170 apart, a
  // split if the medians are also 20 apart and the surroundings are strong.
  const bool split = dM > dU && std::min(dM, dU) < 30.0f &&
                     std::fabs(m->grayUnmaskedMean - m->grayMaskedMean) >= 40.0f &&
                     std::fabs(m->grayUnmaskedMedian - m->grayMaskedMedian) >= 20.0f && !weakOuter;
  // The three flags choose this path whatever the share; a split also needs at least 4 percent of
  // the pixels on each side of the mask.
  const bool dominantPath = m->hueBackgroundFound || m->neutralMaskedBackground ||
                            m->paleMaskedSaturation ||
                            (split && !whiteMasked && wShare >= 0.04 && wShare <= 0.96);

  if (dominantPath) {
    // 5. The dominant colour of the unmasked (or, with the background found outside the mask,
    // of the masked) pixels.
    int mode = 0;
    // Mode 1 takes the unmasked pixels as the background. A set bit 36 in optionFlags rules it
    // out, whatever the luminances say.
    if (((m->optionFlags >> 36) & 1) == 0 && dM > dU && !weakOuter && wShare < 0.95) {
      m->unmaskedColorFound = 1;
      mode = 1;
      const float hsvShare = FloatQuotient(static_cast<float>(m->unmaskedCount),
                                           static_cast<float>(m->hsvUnmaskedCount));
      m->backgroundColor =
          static_cast<double>(hsvShare) > 0.6
              ? ChannelMeanColor(m->hsvRedUnmaskedHist, m->hsvGreenUnmaskedHist,
                                 m->hsvBlueUnmaskedHist, m->hsvUnmaskedCount)
              : GrayColor(TruncToInt(m->grayUnmaskedMedian));
      // The background is now the unmasked pixels' own colour, so the flags of the earlier
      // decision no longer apply.
      m->whiteBackground = 0;
      m->brightTailBackground = 0;
    }
    const uint32_t dominant = GuessDominantColor(m, mode);
    m->dominantColor = m->meanHueColor = dominant;
    m->averageColor = ComputeAverageColor(m, mode);
    const int32_t g = GrayLevelOf(dominant);
    m->dominantGrayLevel = g;
    m->dominantIsGray = DistanceToOwnGray(BlueOf(dominant), GreenOf(dominant), RedOf(dominant)) < 11;
    if (m->dominantIsGray == 1) {
      // The reference is the median of the pixels the dominant colour stands for: masked in mode
      // 1, unmasked otherwise.
      const float r = mode == 1 ? m->grayMaskedMedian : m->grayUnmaskedMedian;
      // A gray guess more than 15 levels from that median gives way to it: level 120 against a
      // median of 60 becomes gray 60. The average colour is already stored and stays as it was.
      if (std::fabs(static_cast<float>(g) - r) > 15.0f) {
        m->dominantColor = m->meanHueColor = GrayColor(TruncToInt(r));
        m->dominantGrayLevel = TruncToInt(r);
      }
    }
  } else {
    // 6. The colour of the fullest hue class.
    const double darkShare = DoubleQuotient(100.0, m->pixelCount) * m->darkCount;
    // Hue 1 holds unmasked samples alone, so hue 2, which counts masked ones too, takes over when
    // under half of the HSV pixels are unmasked, provided the region has no dark share. Doubling
    // in 64 bits avoids overflow.
    const bool hue2Class = 2 * static_cast<int64_t>(m->hsvUnmaskedCount) < m->hsvCount &&
                           m->huePeak - m->secondHuePeak < 25.0f &&
                           static_cast<float>(darkShare) == 0.0f;
    const int32_t* satHist = hue2Class ? m->hue2SaturationHist : m->hue1SaturationHist;
    const int32_t* valHist = hue2Class ? m->hue2ValueHist : m->hue1ValueHist;
    const int64_t classCount = hue2Class ? m->hue2PixelCount : m->hue1PixelCount;
    const int32_t meanSat = ClassMean(satHist, classCount);
    const int32_t meanVal = ClassMean(valHist, classCount);
    const int32_t peakSat = PeakLevel(satHist, 21, 255);
    const int32_t peakVal = PeakLevel(valHist, 21, 255);

    const int32_t g = (meanBlue + meanGreen + meanRed) / 3;
    m->dominantIsGray = DistanceToOwnGray(meanBlue, meanGreen, meanRed) < 11;
    const uint32_t meanColour = PackColor(meanRed, meanGreen, meanBlue);
    uint32_t foreground;
    if (m->dominantIsGray == 0) {
      // Halfway between peak and mean: a peak of 200 and a mean of 181 give 190.5, rounded to 191.
      // The masks keep the inputs and results within a byte.
      const int32_t s = RoundToInt(static_cast<float>(peakSat + (meanSat & 0xFF)) / 2.0f) & 0xFF;
      const int32_t v = RoundToInt(static_cast<float>(peakVal + (meanVal & 0xFF)) / 2.0f) & 0xFF;
      int32_t r, gr, b;
      HsvToRgb(s, v, r, gr, b, m->unmaskedHuePeak);
      foreground = PackColor(r, gr, b);
    } else {
      // Two separated gray peaks make a background and a foreground level.
      const DenseWindow first = FindDenseWindow(m->grayHist, 31);
      const int32_t o = first.median;
      int32_t rest[256];
      std::memcpy(rest, m->grayHist, sizeof rest);
      // Clears the first peak in a copy, so that the next search finds a different one and the
      // record's histogram stays intact. first.start + 31 must not pass 256.
      std::memset(rest + first.start, 0, sizeof(int32_t) * 31);
      const int32_t k = FindDenseWindow(rest, 31).median;
      const float a = static_cast<float>(
          DoubleQuotient(static_cast<double>(LevelWindowSum(m->grayHist, o, 20)), m->pixelCount));
      const float b = static_cast<float>(
          DoubleQuotient(static_cast<double>(LevelWindowSum(m->grayHist, k, 20)), m->pixelCount));
      // More than 50 levels between the peaks keeps the two +-20 windows apart, so no pixel counts
      // in both shares. Peaks at 180 and 60 with shares 0.5 and 0.3 pass: distance 120, sum 0.8,
      // smaller share above 0.1.
      if (std::abs(o - k) > 50 && std::max(o, k) <= 224 && static_cast<double>(a + b) > 0.65 &&
          static_cast<double>(std::min(a, b)) > 0.1) {
        const float outer = m->outerLuminance;
        int32_t background, fore;
        // The peak within 20 levels of the surroundings becomes the background, unless these are
        // 220 or brighter; failing that, the lighter peak does. For peaks 180 and 60, outer 70
        // makes 60 the background and outer 240 makes it 180.
        if (outer < 220.0f && std::fabs(outer - static_cast<float>(o)) < 20.0f) {
          background = o, fore = k;
        } else if (outer < 220.0f && std::fabs(outer - static_cast<float>(k)) < 20.0f) {
          background = k, fore = o;
        } else {
          background = std::max(o, k), fore = std::min(o, k);
        }
        m->backgroundColor = GrayColor(background);
        foreground = GrayColor(fore);
      } else {
        const int64_t c = LevelWindowSum(m->grayHist, g, 20);
        const int32_t q = PeakLevel(m->grayUnmaskedHist, 51, -1);
        const int64_t qSum = LevelWindowSum(m->grayUnmaskedHist, q, 50);
        const float pixels = static_cast<float>(m->pixelCount);
        // On a white background the mean gray can fall between two clusters where few pixels lie.
        // The unmasked peak q replaces it when the mean's window holds fewer pixels than both
        // darkCount and the window around q, and the dark unmasked level is at least 51 away.
        if (c < m->darkCount && m->whiteBackground &&
            std::abs(m->darkUnmaskedMeanLevel - g) >= 51 &&
            FloatQuotient(static_cast<float>(qSum), pixels) >
                FloatQuotient(static_cast<float>(c), pixels))
          foreground = GrayColor(q);
        else
          foreground = meanColour;
      }
    }
    m->dominantColor = foreground;
    m->secondaryColor = -1;
    // Mode 2 tells the average that the hue-2 class was chosen, so it must follow the same
    // hue2Class as the histograms above.
    m->averageColor = ComputeAverageColor(m, hue2Class ? 2 : 0);
    int32_t r, gr, b;
    // Uses the class means alone, without the peaks that went into the foreground colour.
    HsvToRgb(meanSat & 0xFF, meanVal & 0xFF, r, gr, b, m->unmaskedHuePeak);
    m->meanHueColor = PackColor(r, gr, b);
    m->dominantGrayLevel = std::max(g, GrayLevelOf(m->meanHueColor));
  }

  // 7. Band uniformity.
  int64_t samples = 0, farHue = 0;
  for (int b = 0; b < kBands; ++b) {
    samples += m->bandSampleCounts[b];
    farHue += m->bandFarHueCounts[b];
  }
  const float hsvF = static_cast<float>(m->hsvCount);
  // The distance sums three channels, so dividing by 3 gives the mean difference per channel.
  const float meanDistance = FloatQuotient(static_cast<float>(m->colorDistanceSum), hsvF) / 3.0f;
  const float nearShare = FloatQuotient(static_cast<float>(samples - farHue), hsvF);
  const float samplesPerBand = static_cast<float>(samples) / 20.0f;
  const float hsvPerBand = hsvF / 20.0f;
  // 1 - min / max, 0 when both are 0.
  const auto mismatch = [](float u, float v) {
    // Values 10 and 40 give 1 - 0.25 = 0.75. The test for 0 avoids 0 / 0 when both are 0.
    const float hi = std::max(u, v);
    return hi == 0.0f ? 0.0f : 1.0f - std::min(u, v) / hi;
  };
  // Both scores start at one point per band and lose the mismatch weighted by the band's size.
  // With 2000 samples an average band has 100, so a band of 150 with mismatch 0.5 takes 0.75 off
  // the distance score.
  m->bandDistanceUniformity = 20.0f;
  m->bandHueUniformity = 20.0f;
  for (int b = 0; b < kBands; ++b) {
    const int32_t c = m->bandSampleCounts[b];
    // An empty band costs nothing and must not reach the divisions by c.
    if (c <= 0) continue;
    const float cf = static_cast<float>(c);
    const float f = static_cast<float>(static_cast<double>(m->bandColorDistanceSums[b]) / c / 3.0);
    // A band that matches the mean colour exactly is not penalised; mismatch would give it the
    // full 1 against a positive mean.
    if (f != 0.0f)
      m->bandDistanceUniformity -= FloatQuotient(mismatch(f, meanDistance) * cf, samplesPerBand);
    const float j = static_cast<float>(WrappingDifference(c, m->bandFarHueCounts[b])) / cf;
    m->bandHueUniformity -= FloatQuotient(mismatch(nearShare, j) * cf, hsvPerBand);
  }

  // 8. Hue-1 peaks and consistency.
  const double hue1Count = m->unmaskedHuePeakCount;
  m->hue1SaturationPeak = PeakLevel(m->hue1SaturationHist, 11, -1);
  // Radius 5 covers 11 levels, as wide as the search window but centred on its median: a peak at
  // 120 sums 115..125.
  m->hue1SaturationPeakShare = static_cast<float>(DoubleQuotient(
      static_cast<double>(LevelWindowSum(m->hue1SaturationHist, m->hue1SaturationPeak, 5)),
      hue1Count));
  m->hue1ValuePeak = PeakLevel(m->hue1ValueHist, 11, -1);
  m->hue1ValuePeakShare = static_cast<float>(DoubleQuotient(
      static_cast<double>(LevelWindowSum(m->hue1ValueHist, m->hue1ValuePeak, 5)), hue1Count));
  m->colorConsistency = std::max(100.0f - meanDistance, 0.0f);
  // A mean hue distance of 10 degrees gives 100 - 30 = 70, and from about 33.3 degrees on the
  // result is 0.
  m->hueConsistency = static_cast<float>(
      std::max(100.0 - DoubleQuotient(3.0 * m->hueDistanceSum, m->hsvCount), 0.0));

  // 9. Masked saturation and value peaks apart from the hue-1 peaks.
  const int32_t c1 = m->huePeak - m->secondHuePeak < 25.0f ? m->wideHuePeakCount : m->huePeakCount;
  // Looks further when nearly all colour pixels share one hue and both hue-1 peaks are compact,
  // since hue alone cannot then tell the masked pixels from the background.
  if (DoubleQuotient(c1, m->colorPixelCount) >= 0.98 && wShare < 0.8 && m->hueBackgroundFound &&
      static_cast<double>(m->hue1ValuePeakShare) > 0.6 &&
      static_cast<double>(m->hue1SaturationPeakShare) > 0.6) {
    int32_t dS[256], dV[256];
    MaskedHistogram(m->saturationHist, m->saturationUnmaskedHist, 256, dS);
    MaskedHistogram(m->valueHist, m->valueUnmaskedHist, 256, dV);
    int64_t total = 0;
    // This total also divides the value share below, which relies on both histograms counting the
    // same pixels.
    for (int i = 0; i < 256; ++i) total += dS[i];
    const int32_t i = PeakLevel(dS, 11, -1);
    const double a = DoubleQuotient(static_cast<double>(LevelWindowSum(dS, i, 10)), total);
    const int32_t o = PeakLevel(dV, 11, -1);
    const double v = DoubleQuotient(static_cast<double>(LevelWindowSum(dV, o, 10)), total);
    // Each masked peak must hold half of the pixels, and one must lie 50 or more from its hue-1
    // peak. Masked saturation 120 against 60 passes. With dark pixels present, both saturations
    // must also exceed 50.
    if (a >= 0.5 && v >= 0.5 && (std::min(i, m->hue1SaturationPeak) > 50 || m->darkCount == 0) &&
        (std::abs(o - m->hue1ValuePeak) >= 50 || std::abs(i - m->hue1SaturationPeak) >= 50))
      m->maskedPeaksDistinct = 1;
  }
}

}  // namespace tn::analysis
