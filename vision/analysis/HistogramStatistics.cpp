/*
 * Derives means, medians, dense-window peaks and end-of-range measures from 256-level histograms
 * and stores them in a shared ColorDetectionMetrics. FindDenseWindow is the common search: its
 * median serves as the peak level, and clearing its window exposes the next peak.
 * ComputeHistogramStatistics has to run before ComputeLevelMeasures, which converts one of the
 * stored means into a level. Both stages read the histograms in the metrics object and write only
 * its scalar results.
 */
#include "vision/analysis/HistogramStatistics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {

MeanMedian HistogramMeanMedian(const int32_t* h) {
  int64_t count = 0, weighted = 0;
  for (int i = 0; i < 256; ++i) {
    if (h[i] > 0) {
      count += h[i];
      weighted += static_cast<int64_t>(i) * h[i];
    }
  }
  MeanMedian r;
  // A weighted sum of at least 1 implies a positive count, so the division is defined. Pixels only
  // at level 0 also end in the 0 branch, which is their true mean.
  r.mean = weighted >= 1 ? static_cast<float>(static_cast<double>(weighted) / static_cast<double>(count))
                         : 0.0f;
  // Stays in force for a single pixel, where the rounded mean is that pixel's own level.
  r.median = std::round(r.mean);
  if (count >= 2) {
    const int64_t half = count / 2;
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
      running += h[i];
      // The strict comparison picks the upper of two middle pixels: with one each at 10 and 20,
      // half is 1, the running sum 1 at level 10 is not enough, and the median is 20.
      if (running > half) {
        r.median = static_cast<float>(i);
        break;
      }
    }
  }
  return r;
}

// A width outside 1 to 256 returns median -1, which ClearDensestWindow takes as a sign to clear
// nothing.
DenseWindow FindDenseWindow(const int32_t* h, int width) {
  DenseWindow w{0, 0, -1};
  if (width < 1 || width > 256) return w;
  int64_t sum = 0;
  for (int i = 0; i < width; ++i) sum += h[i];
  w.sum = sum;
  for (int s = 1; s <= 256 - width; ++s) {
    // Slides the window by one level, adding the entering count and dropping the leaving one, so
    // each start costs the same whatever the width.
    sum += static_cast<int64_t>(h[s + width - 1]) - h[s - 1];
    if (sum > w.sum) {
      w.sum = sum;
      w.start = s;
    }
  }
  const int64_t half = w.sum / 2;
  int64_t running = 0;
  for (int i = w.start; i < w.start + width; ++i) {
    running += h[i];
    // With a window sum of 0 or 1, half is 0 and the start itself is the median. A lone pixel at
    // 100 with width 21 is first covered by start 80, so the result is 80.
    if (running >= half) {
      w.median = i;
      break;
    }
  }
  return w;
}

int32_t DenseWindowMedian(const int32_t* h, int width) { return FindDenseWindow(h, width).median; }

void ComputeHistogramStatistics(ColorDetectionMetrics* m) {
  // Ties a histogram to the two fields that receive its results, so one lambda can fill different
  // members through pointers to members.
  struct Pair {
    const int32_t* histogram;
    float ColorDetectionMetrics::*mean;
    float ColorDetectionMetrics::*median;
  };
  auto run = [m](const Pair& p) {
    const MeanMedian r = HistogramMeanMedian(p.histogram);
    m->*p.mean = r.mean;
    m->*p.median = r.median;
  };
  using M = ColorDetectionMetrics;
  const Pair first[] = {
      {m->darkChromaHist, &M::darkChromaMean, &M::darkChromaMedian},
      {m->darkNeutralChromaHist, &M::darkNeutralChromaMean, &M::darkNeutralChromaMedian},
      {m->strongColorChromaHist, &M::strongColorChromaMean, &M::strongColorChromaMedian},
      {m->darkGrayHist, &M::darkGrayMean, &M::darkGrayMedian},
      {m->darkGrayUnmaskedHist, &M::darkGrayUnmaskedMean, &M::darkGrayUnmaskedMedian},
      {m->grayUnmaskedHist, &M::grayUnmaskedMean, &M::grayUnmaskedMedian},
      {m->chromaUnmaskedHist, &M::chromaUnmaskedMean, &M::chromaUnmaskedMedian},
  };
  for (const Pair& p : first) run(p);
  m->grayUnmaskedPeakLevel = DenseWindowMedian(m->grayUnmaskedHist, 16);

  // These local arrays are referenced by the second table, so its results must be computed before
  // this function returns.
  int32_t maskedChroma[256], maskedGray[256];
  MaskedHistogram(m->chromaHist, m->chromaUnmaskedHist, 256, maskedChroma);
  MaskedHistogram(m->grayHist, m->grayUnmaskedHist, 256, maskedGray);
  const Pair second[] = {
      {maskedChroma, &M::chromaMaskedMean, &M::chromaMaskedMedian},
      {m->chromaHist, &M::chromaMean, &M::chromaMedian},
      {m->grayHist, &M::grayMean, &M::grayMedian},
      {maskedGray, &M::grayMaskedMean, &M::grayMaskedMedian},
  };
  for (const Pair& p : second) run(p);
  m->grayMaskedPeakLevel = DenseWindowMedian(maskedGray, 16);
}

namespace {

// Zeroes the densest window of a histogram copy when its median was found.
DenseWindow ClearDensestWindow(int32_t* h, int width) {
  const DenseWindow w = FindDenseWindow(h, width);
  if (w.median >= 0) std::memset(h + w.start, 0, sizeof(int32_t) * width);
  return w;
}

// The level-weighted mean over levels 1..254 (each level weighted one more than its value) of a
// histogram of n pixels; when every pixel sits at 0 or 255, the fallback for level 255.
float InteriorMean(const int32_t* h, int32_t n, bool shareFallback) {
  // What remains after taking out both end levels is the divisor, so n must be the pixel count of
  // this same histogram.
  const int64_t d = static_cast<int64_t>(n) - h[0] - h[255];
  if (d != 0) {
    int64_t weighted = 0;
    for (int i = 1; i <= 254; ++i) weighted += static_cast<int64_t>(i + 1) * h[i];
    return static_cast<float>(static_cast<double>(weighted) / static_cast<double>(d));
  }
  if (h[255] <= 0) return 0.0f;
  // The two fallbacks differ in division: with n = 4, one pixel at 0 and three at 255, this one
  // gives 0.75 while the integer division below gives 0.
  if (shareFallback) return static_cast<float>(static_cast<double>(h[255]) / static_cast<double>(n));
  return n != 0 ? static_cast<float>(static_cast<int64_t>(h[255]) / n) : 0.0f;
}

}  // namespace

void ComputeLevelMeasures(ColorDetectionMetrics* m) {
  const int32_t n = m->pixelCount;
  m->darkUnmaskedMeanLevel = TruncToInt(m->darkGrayUnmaskedMean);
  m->grayPeakLevel = DenseWindowMedian(m->grayUnmaskedHist, 6);

  // Three gray peaks of grayHist, each on a fresh copy.
  int32_t copy[256];
  std::memcpy(copy, m->grayHist, sizeof copy);
  // The sum and median must be taken before clearing, since the following searches run on an
  // altered copy.
  const DenseWindow p1 = FindDenseWindow(copy, 21);
  ClearDensestWindow(copy, 21);
  const DenseWindow p2 = FindDenseWindow(copy, 21);
  std::memcpy(copy, m->grayHist, sizeof copy);
  ClearDensestWindow(copy, 21);
  ClearDensestWindow(copy, 21);
  // Searched after the two densest windows are zeroed. If nothing is left, the empty histogram
  // yields level 0, and that value still enters the comparison below.
  const int32_t p3 = DenseWindowMedian(copy, 21);
  const float share = static_cast<float>(static_cast<double>(p1.sum) / n) +
                      static_cast<float>(static_cast<double>(p2.sum) / n);
  // Example: medians 40 and 200 with shares 0.4 and 0.3 pass the first two tests (160 > 60, 0.7 >
  // 0.55), and a third median of 55 passes the last, being 15 from the first.
  m->twoGrayPeaks = std::abs(p1.median - p2.median) > 60 && share > 0.55 &&
                    (std::abs(p3 - p1.median) < 20 || std::abs(p3 - p2.median) < 20);

  int64_t chromatic = 0;
  for (int i = 21; i < 256; ++i) chromatic += m->darkChromaHist[i];
  m->darkChromaticShare =
      chromatic > 0 ? static_cast<float>(static_cast<double>(chromatic) / m->darkCount) : 0.0f;

  m->chromaInteriorMean = InteriorMean(m->chromaHist, n, false);
  m->grayInteriorMean = InteriorMean(m->grayHist, n, true);

  const int32_t* gray = m->grayHist;
  // Starting at 220 with a strict comparison gives the lowest level among equal maxima, and 220
  // when the bright end is empty.
  int32_t peak = 220, empty = 0;
  int64_t bright = 0, weighted = 0;
  for (int b = 220; b <= 255; ++b) {
    if (gray[b] == 0) ++empty;
    bright += gray[b];
    if (gray[b] > gray[peak]) peak = b;
    weighted += static_cast<int64_t>(b) * gray[b];
  }
  m->brightPeakLevel = peak;
  m->brightCount = static_cast<int32_t>(bright);
  m->brightEmptyLevels = empty;

  int64_t darkTotal = 0;
  for (int i = 0; i <= 61; ++i) darkTotal += gray[i];
  // Only levels 0 to 61 set the goal, so with non-negative counts the walk stops by 61. Ten pixels
  // at 5 and thirty at 40 give half = 20, and the running sum passes it at 40. No dark pixels give
  // level 0.
  const int64_t half = darkTotal / 2;
  int64_t running = 0;
  m->darkHalfLevel = 0;
  for (int i = 0; i < 256; ++i) {
    running += gray[i];
    if (running >= half) {
      m->darkHalfLevel = i;
      break;
    }
  }

  m->darkExceedsColor = m->darkCount > m->colorPixelCount;
  m->darkExceedsFlatGray = m->darkCount > m->flatGrayCount;
  // Levels weigh their own value here, unlike in InteriorMean, where each weighs one more.
  m->brightMeanLevel = bright >= 1 ? static_cast<float>(static_cast<double>(weighted) / static_cast<double>(bright))
                                   : 0.0f;
}

}  // namespace tn::analysis
