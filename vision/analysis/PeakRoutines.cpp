/*
 * Locates peaks in 360-bin hue and 256-level histograms by finding the densest window and taking
 * the median inside it, which follows the mass better than the window's centre. Further peaks are
 * found by clearing the previous one in a working copy, so the caller's histogram stays unchanged.
 * Hue bins wrap around, while gray levels are cut at 0 and 255.
 */
#include "vision/analysis/PeakRoutines.h"

#include <cmath>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {
namespace {

// The remainder of a negative number is negative in C++, hence the second step: -15 becomes 345.
inline int Wrap360(int64_t k) { return static_cast<int>(((k % 360) + 360) % 360); }

// Sum of levels from .. to of a 256-level histogram, levels outside 0..255 skipped.
int64_t LevelRangeSum(const int32_t* h, int64_t from, int64_t to) {
  if (from < 0) from = 0;
  if (to > 255) to = 255;
  int64_t sum = 0;
  for (int64_t i = from; i <= to; ++i) sum += h[i];
  return sum;
}

}  // namespace

float FindDominantHue(const int32_t* histogram, int n, int halfWidth, int64_t binZeroReduction) {
  // A half width of 179 spans 359 bins, the widest window that cannot count a bin twice.
  if (n < 1 || halfWidth < 0 || halfWidth > 179) return -1.0f;
  int64_t h[360];
  for (int i = 0; i < 360; ++i) h[i] = histogram[i];
  if (binZeroReduction != 0) {
    const int64_t reduced = h[0] - binZeroReduction;
    h[0] = reduced > 0 ? reduced : 0;
  }
  const int w = halfWidth;
  for (int rank = 1; rank <= n; ++rank) {
    // Window sums for every centre, kept as a running sum.
    int64_t sum = 0;
    for (int k = -w; k <= w; ++k) sum += h[Wrap360(k)];
    int64_t best = 0;
    int centre = -1;
    for (int c = 0; c < 360; ++c) {
      if (c > 0) sum += h[Wrap360(c + w)] - h[Wrap360(c - 1 - w)];
      // Strictly greater keeps the lowest centre on a tie, and leaves centre at -1 when no counts
      // remain.
      if (sum > best) best = sum, centre = c;
    }
    if (centre < 0) return -1.0f;
    int64_t half = best / 2;
    // With a single count, half would be 0 and the first bin would pass even if empty.
    if (half < 1) half = 1;
    int64_t running = 0;
    int median = Wrap360(centre - w);
    for (int k = centre - w; k <= centre + w; ++k) {
      running += h[Wrap360(k)];
      if (running >= half) {
        median = Wrap360(k);
        break;
      }
    }
    if (rank == n) return static_cast<float>(median);
    // Clears around the median, not the window searched: with w = 15, centre 15 and median 5, bins
    // 350 to 20 go, while 21 to 30 stay for the next rank.
    for (int k = median - w; k <= median + w; ++k) h[Wrap360(k)] = 0;
  }
  return -1.0f;
}

void GrayPeakMedians(const int32_t* gray, int32_t* m1, int32_t* m2) {
  const DenseWindow first = FindDenseWindow(gray, 36);
  *m1 = first.median;
  int32_t copy[256];
  for (int i = 0; i < 256; ++i) copy[i] = gray[i];
  if (first.median >= 0)
    for (int i = first.start; i < first.start + 36; ++i) copy[i] = 0;
  *m2 = FindDenseWindow(copy, 36).median;
}

bool HasTwoGrayPeaks(const ColorDetectionMetrics* m, bool* outOverlap, int32_t* outDistance,
                     float minCombinedShare) {
  const int32_t* gray = m->grayHist;
  int32_t m1 = -1, m2 = -1;
  GrayPeakMedians(gray, &m1, &m2);

  // Close peaks share levels, which count in both sums: medians 100 and 135 give 80 to 120 and 115
  // to 155, so the shares can add up to more than 1.
  const int64_t count1 = LevelRangeSum(gray, int64_t{m1} - 20, int64_t{m1} + 20);
  const int64_t count2 = LevelRangeSum(gray, int64_t{m2} - 20, int64_t{m2} + 20);
  const float share1 = static_cast<float>(static_cast<double>(count1) / m->pixelCount);
  const float share2 = static_cast<float>(static_cast<double>(count2) / m->pixelCount);
  const int32_t distance = std::abs(m1 - m2);
  *outDistance = distance;
  *outOverlap = share1 + share2 > 1.05f;
  return share1 > 0.15f && share2 > 0.15f && distance >= 30 && share1 + share2 > minCombinedShare;
}

// An empty histogram gives 0, not -1, because half is then 0 and the first level already reaches
// it.
int32_t Window50Median(const int32_t* h) {
  int64_t sum = 0;
  for (int i = 0; i < 50; ++i) sum += h[i];
  int64_t best = sum;
  int start = 0;
  for (int s = 1; s <= 205; ++s) {
    sum += static_cast<int64_t>(h[s + 49]) - h[s - 1];
    if (sum > best) best = sum, start = s;
  }
  const int64_t half = best / 2;
  int64_t running = 0;
  for (int i = start; i <= start + 50; ++i) {
    running += h[i];
    if (running >= half) return i;
  }
  return -1;
}

// Takes the shorter way round the circle: 350 and 10 are 20 apart, not 340.
float HueDistance(float a, float b) {
  const float d = std::fabs(a - b);
  return d > 180.0f ? 360.0f - d : d;
}

int64_t HueWindowMass(const int32_t* h, float hue, int radius, int64_t reduction) {
  // Written as a negation so that NaN is rejected along with the -1 FindDominantHue returns for no
  // peak.
  if (!(hue >= 0.0f)) return 0;
  const int64_t c = RoundToInt(hue);
  int64_t sum = 0;
  for (int64_t k = c - radius; k <= c + radius; ++k) {
    const int bin = Wrap360(k);
    if (bin == 0 && reduction > 0) {
      const int64_t reduced = static_cast<int64_t>(h[0]) - reduction;
      sum += reduced > 0 ? reduced : 0;
    } else {
      sum += h[bin];
    }
  }
  return sum;
}

int64_t HueWindowMass15(const int32_t* histogram, int64_t reduction, float hue) {
  return HueWindowMass(histogram, hue, 15, reduction);
}

// The peak is sought with 11 levels but weighed over up to 21 around its median. The denominator
// must not be 0.
float LevelPeakShare(const int32_t* histogram, int32_t denominator) {
  const int32_t median = FindDenseWindow(histogram, 11).median;
  const int64_t sum = LevelRangeSum(histogram, int64_t{median} - 10, int64_t{median} + 10);
  return static_cast<float>(static_cast<double>(sum) / denominator);
}

}  // namespace tn::analysis
