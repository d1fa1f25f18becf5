/*
 * Locates dominant hues on a 360-bin circle and counts the pixels near them. ComputeHuePeaks
 * applies the same pair of steps to unmasked, masked and all pixels: FindHuePeak searches a
 * private copy of the histogram, then HueWindowCount counts around the peak in the unaltered one.
 * Both need the same gray count, so that achromatic pixels in bin 0 are discounted alike. A peak
 * of -1 means none was found and leads to a count of 0.
 */
#include "vision/analysis/HuePeaks.h"

#include <cstring>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {
namespace {

// One correction into 0..359 (the windows never reach farther than one turn).
inline int Wrap(int j) { return j < 0 ? j + 360 : j >= 360 ? j - 360 : j; }

int64_t WindowSum(const int32_t* h, int centre, int halfWidth) {
  int64_t sum = 0;
  for (int j = centre - halfWidth; j <= centre + halfWidth; ++j) sum += h[Wrap(j)];
  return sum;
}

}  // namespace

float FindHuePeak(const int32_t* histogram, int rank, int halfWidth, int32_t grayCount) {
  // Up to 179 the window spans at most 359 bins, so no bin is counted twice and one correction in
  // Wrap is enough.
  if (halfWidth < 0 || halfWidth > 179) return -1.0f;
  int32_t h[360];
  std::memcpy(h, histogram, sizeof h);
  if (grayCount != 0) {
    const int64_t lowered = static_cast<int64_t>(histogram[0]) - grayCount;
    h[0] = lowered > 0 ? static_cast<int32_t>(lowered) : 0;
  }
  for (int pass = 1; pass <= rank; ++pass) {
    int best = -1;
    int64_t bestSum = 0;
    int64_t sum = WindowSum(h, 0, halfWidth);
    // Centre 360 has the same window as centre 0, so under the strict comparison it cannot replace
    // an earlier best.
    for (int centre = 0; centre <= 360; ++centre) {
      // Moves the window one degree: for centre 1 and half width 15, bin 16 enters and bin 345
      // leaves.
      if (centre > 0) sum += static_cast<int64_t>(h[Wrap(centre + halfWidth)]) - h[Wrap(centre - halfWidth - 1)];
      if (sum > bestSum) {
        bestSum = sum;
        best = centre;
      }
    }
    if (best < 0) return -1.0f;
    int64_t half = bestSum / 2;
    // Without the minimum of 1, a window holding one pixel would stop at its first bin, even an
    // empty one.
    if (half < 1) half = 1;
    int peak = -1;
    int64_t running = 0;
    for (int j = best - halfWidth; j <= best + halfWidth; ++j) {
      running += h[Wrap(j)];
      if (running >= half) {
        peak = Wrap(j);
        break;
      }
    }
    if (peak < 0) return -1.0f;
    if (pass == rank) return static_cast<float>(peak);
    // Clears around the peak, not the window centre. A lone pixel at 100 with half width 15 is
    // first covered by centre 85, yet the peak is 100, so bins 85 to 115 are cleared.
    for (int j = peak - halfWidth; j <= peak + halfWidth; ++j) h[Wrap(j)] = 0;
  }
  return -1.0f;
}

int32_t HueWindowCount(const int32_t* h, int32_t centre, int halfWidth, int32_t grayCount) {
  if (centre < 0 || centre >= 360 || halfWidth < 0 || halfWidth > 179) return 0;
  int64_t sum = 0;
  for (int j = centre - halfWidth; j <= centre + halfWidth; ++j) {
    const int bin = Wrap(j);
    // The gray pixels are taken out during the count because the histogram here is the caller's
    // own and stays unchanged.
    if (bin == 0 && grayCount >= 1) {
      const int64_t lowered = static_cast<int64_t>(h[0]) - grayCount;
      sum += lowered > 0 ? lowered : 0;
    } else {
      sum += h[bin];
    }
  }
  return static_cast<int32_t>(sum);
}

void ComputeHuePeaks(ColorDetectionMetrics* m) {
  auto countAt = [](const int32_t* h, float peak, int halfWidth, int32_t gray) {
    return peak < 0.0f ? 0 : HueWindowCount(h, RoundToInt(peak), halfWidth, gray);
  };

  // 1. Unmasked pixels.
  if (m->hsvUnmaskedCount < 1) {
    m->unmaskedHuePeak = -1.0f;
    m->unmaskedHuePeakCount = 0;
  } else {
    const int32_t g = m->achromaticUnmaskedCount;
    m->unmaskedHuePeak = FindHuePeak(m->hueUnmaskedHist, 1, 15, g);
    m->unmaskedHuePeakCount = countAt(m->hueUnmaskedHist, m->unmaskedHuePeak, 5, g);
  }

  // 2. Masked pixels.
  int32_t masked[360];
  MaskedHistogram(m->hueHist, m->hueUnmaskedHist, 360, masked);
  int64_t maskedTotal = 0;
  for (int32_t v : masked) maskedTotal += v;
  if (maskedTotal < 1) {
    m->maskedHuePeak = -1.0f;
    m->maskedHuePeakCount = 0;
    m->maskedWideHuePeak = -1.0f;
    m->maskedWideHuePeakCount = 0;
  } else {
    // Masked achromatic pixels are all minus unmasked, matching how the masked histogram was
    // formed.
    const int32_t g = WrappingDifference(m->achromaticCount, m->achromaticUnmaskedCount);
    m->maskedHuePeak = FindHuePeak(masked, 1, 15, g);
    m->maskedHuePeakCount = countAt(masked, m->maskedHuePeak, 5, g);
    m->maskedWideHuePeak = FindHuePeak(masked, 1, 45, g);
    m->maskedWideHuePeakCount = countAt(masked, m->maskedWideHuePeak, 15, g);
  }

  // 3. All pixels.
  if (m->hsvCount < 1) {
    m->huePeak = -1.0f;
    m->huePeakCount = 0;
    // The second peak itself is set in step 4, which copies the -1 from huePeak.
    m->secondHuePeakCount = 0;
    m->wideHuePeak = -1.0f;
    m->wideHuePeakCount = 0;
    m->broadHuePeak = -1.0f;
    m->broadHuePeakCount = 0;
  } else {
    const int32_t g = m->achromaticCount;
    const int32_t* h = m->hueHist;
    m->huePeak = FindHuePeak(h, 1, 15, g);
    m->huePeakCount = countAt(h, m->huePeak, 5, g);
    m->secondHuePeak = FindHuePeak(h, 2, 15, g);
    // A narrower window clears fewer neighbours. With 10 pixels at 100 and 6 at 110, half width 15
    // clears both after the first pass, while 5 clears only 95 to 105 and then finds 110.
    if (m->secondHuePeak == -1.0f) m->secondHuePeak = FindHuePeak(h, 2, 5, g);
    m->secondHuePeakCount = countAt(h, m->secondHuePeak, 5, g);
    if (m->secondHuePeakCount == 0 && m->secondHuePeak >= 0.0f)
      m->secondHuePeakCount = countAt(h, m->secondHuePeak, 15, g);
    // Peaks are ranked by sums over 31 bins (11 in the retry) but counted over 11 bins around the
    // peak, so the second can hold more. The exchange keeps the larger count first.
    if (m->huePeakCount < m->secondHuePeakCount) {
      const float peak = m->huePeak;
      const int32_t count = m->huePeakCount;
      m->huePeak = m->secondHuePeak;
      m->huePeakCount = m->secondHuePeakCount;
      m->secondHuePeak = peak;
      m->secondHuePeakCount = count;
    }
    m->wideHuePeak = FindHuePeak(h, 1, 45, g);
    m->wideHuePeakCount = countAt(h, m->wideHuePeak, 45, g);
    m->broadHuePeak = FindHuePeak(h, 1, 90, g);
    m->broadHuePeakCount = countAt(h, m->broadHuePeak, 90, g);
    // A second hue with pixels ends the stage here, leaving the narrow unmasked count from step 1
    // in place.
    if (m->secondHuePeakCount != 0) return;
  }

  // 4. A single hue.
  m->secondHuePeak = m->huePeak;
  m->unmaskedHuePeakCount = countAt(m->hueUnmaskedHist, m->unmaskedHuePeak, 15, m->achromaticUnmaskedCount);
}

}  // namespace tn::analysis
