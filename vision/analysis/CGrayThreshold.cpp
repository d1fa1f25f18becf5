/*
 * Derives gray thresholds and ranges from histograms, converts 24-bit pixels to luma, and judges
 * whether a gray impression comes from mixed colours. The threshold members adapt the result of
 * OtsuLevel, while GetSimpleRange handles histograms with at most two occupied levels and reports
 * false for the rest. The pixel members read a region given by its offset inside a larger image.
 * Nothing is kept between calls except the constant luma product table.
 */
#include "vision/analysis/CGrayThreshold.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "vision/analysis/GrayLevels.h"

using tn::analysis::Luma;
using tn::analysis::MeanDeviation;
using tn::analysis::OtsuLevel;

const bool CGrayThreshold::c_bRinit = true;

CGrayThreshold::~CGrayThreshold() = default;

void CGrayThreshold::ComputeGrayOnWhite(const int* hist, int n, int& level) {
  level = OtsuLevel(hist, n, 0);
}

int CGrayThreshold::ComputeSatThreshold(const int* hist, int n) {
  const int t = OtsuLevel(hist, n, 0);
  // The floor joins the upper branch without a gap: levels up to 29 give 30, and level 30 gives
  // 31.
  return t > 29 ? t + 1 : 30;
}

void CGrayThreshold::ComputeGrayColorIntentBitonal(const int* hist, const int* second, int n,
                                                   int& low, int& high) {
  (void)second;
  low = 0;
  high = OtsuLevel(hist, n, 2);
}

bool CGrayThreshold::GetSimpleRange(const int* hist, int n, int& low, int& high) {
  // Other sizes are answered without reading the histogram.
  if (n != 256) {
    low = 0;
    high = n;
    return true;
  }
  int count = 0, first = -1, last = -1;
  for (int i = 0; i < 256; ++i) {
    if (hist[i] == 0) continue;
    ++count;
    if (first < 0) first = i;
    last = i;
  }
  // Occupied levels 40 and 200 give the range 40 to 200; a third occupied level leaves the
  // decision to the caller.
  switch (count) {
    case 0: low = 0, high = 256; return true;
    case 1: low = first, high = first + 1; return true;
    case 2: low = first, high = last; return true;
    default: return false;
  }
}

void CGrayThreshold::Gray(unsigned char* dst, int dstStride, const unsigned char* src,
                          int srcStride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    // Widening before the multiplication keeps row offsets in large images from overflowing int.
    const unsigned char* p = src + (static_cast<std::ptrdiff_t>(top) + y) * srcStride +
                             static_cast<std::ptrdiff_t>(left) * 3;
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x, p += 3) out[x] = static_cast<unsigned char>(Luma(p[2], p[1], p[0]));
  }
}

void CGrayThreshold::GetGrayHisto(int* hist, const unsigned char* src, int stride, int left,
                                  int top, int width, int height) {
  // The three products by table (the same single-precision values), and four partial
  // histograms so that runs of one level do not wait on each other's increments.
  static const tn::analysis::LumaProducts products;
  uint32_t partial[4][256] = {};
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = src + (static_cast<std::ptrdiff_t>(top) + y) * stride +
                             static_cast<std::ptrdiff_t>(left) * 3;
    int x = 0;
    for (; x + 4 <= width; x += 4, p += 12) {
      ++partial[0][products.Luma(p[2], p[1], p[0])];
      ++partial[1][products.Luma(p[5], p[4], p[3])];
      ++partial[2][products.Luma(p[8], p[7], p[6])];
      ++partial[3][products.Luma(p[11], p[10], p[9])];
    }
    // The remaining 0 to 3 pixels of the row go to the first partial histogram; a width of 10
    // takes two rounds of four and leaves 2.
    for (; x < width; ++x, p += 3) ++partial[0][products.Luma(p[2], p[1], p[0])];
  }
  // Assignment replaces what hist held, so the caller need not clear it, and an empty region
  // yields all zeros.
  for (int i = 0; i < 256; ++i)
    hist[i] = static_cast<int>(partial[0][i] + partial[1][i] + partial[2][i] + partial[3][i]);
}

bool CGrayThreshold::IsGrayMadeWithColors(int unmasked, int strongColor, int flatGray,
                                          const int* hue, int hueBins, const int* red,
                                          int redBins, const int* green, int greenBins,
                                          const int* blue, int blueBins, const int* chroma,
                                          int chromaBins) {
  // 1. The level a hue peak must reach.
  if (hueBins < 1) return false;
  int largest = hue[0];
  int64_t total = 0;
  for (int i = 0; i < hueBins; ++i) {
    if (hue[i] > largest) largest = hue[i];
    total += hue[i];
  }
  // Sparse hue data gets the lower bar: a largest bin of 60 asks for 15 with up to 200 entries in
  // total and for 20 above that.
  const int peakLevel = total < 201 ? largest / 4 : largest / 3;
  // 2. At least two peaks 31 bins apart.
  int peaks = 0;
  // The jump keeps the shoulder of one peak from counting as another. If bins 10, 20 and 45
  // qualify, 10 counts, the scan resumes at 41, and 45 becomes the second peak.
  for (int i = 0; i < hueBins;) {
    if (hue[i] >= peakLevel) {
      ++peaks;
      i += 31;
    } else {
      ++i;
    }
  }
  if (peaks < 2) return false;
  // 3. A little flat gray, next to no strong colour.
  const float u = static_cast<float>(unmasked);
  // With 10000 unmasked pixels this asks for at least 100 flat gray and about 190 strongly
  // coloured at most. Zero unmasked pixels also end here, since the strong colour quotient is then
  // NaN or infinite.
  if (!(static_cast<float>(flatGray) / u >= 0.01f && static_cast<float>(strongColor) / u <= 0.019f))
    return false;
  if (chromaBins < 1) return false;
  // 4. High and varied chroma.
  const tn::analysis::RangeStatistics c = MeanDeviation(chroma, 0, chromaBins - 1);
  if (c.count == 0 || c.mean < 20 || c.deviation < 13) return false;
  // 5. Widely spread channels.
  for (const auto& [h, bins] : {std::pair<const int*, int>{red, redBins}, {green, greenBins}, {blue, blueBins}}) {
    // A channel without bins counts as deviation 0 and so fails the test.
    const int deviation = bins < 1 ? 0 : MeanDeviation(h, 0, bins - 1).deviation;
    if (deviation < 37) return false;
  }
  return true;
}
