/*
 * Measures the shape of 256-level histograms and reduces them to isolated peaks. The two spread
 * measures share one path: MeanDeviation gives the integer mean and deviation, SplitAt divides the
 * mass at that mean, and the halves are then compared with a goal or an ideal share. CollapsePeaks
 * works separately, smoothing into the output array and then rewriting that array run by run.
 */
#include "vision/analysis/HistogramShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/analysis/GrayLevels.h"
#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {
namespace {

constexpr int kLevels = 256;

// scale x value / divisor in exact arithmetic, truncated, wrapped into an int.
inline int ScaledShare(int scale, int64_t value, int64_t divisor) {
  // The 128-bit product cannot overflow for these operand sizes. The divisor must not be 0, which
  // CollapsePeaks ensures by returning early on an empty histogram.
  const __int128 q = static_cast<__int128>(scale) * value / divisor;
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

// Halves of the mass around level m of levels first .. last.
struct Halves {
  int64_t lower, upper;
};
// An odd count at m gives its extra pixel to the upper half: 5 splits into 2 and 3. The halves add
// up to the full count of the range, so callers use their sum as the pixel count.
Halves SplitAt(const int* hist, int first, int last, int m) {
  Halves h{hist[m] / 2, hist[m] / 2 + hist[m] % 2};
  for (int i = first; i < m; ++i) h.lower += hist[i];
  for (int i = m + 1; i <= last; ++i) h.upper += hist[i];
  return h;
}

}  // namespace

float SpreadAroundMean(const int* hist, int percent, int* belowWidth, int* aboveWidth,
                       float* twiceStdError) {
  *belowWidth = *aboveWidth = 0;
  *twiceStdError = 0.0f;
  const RangeStatistics s = MeanDeviation(hist, 0, kLevels - 1);
  const float d = static_cast<float>(s.deviation);
  const int m = static_cast<int>(std::clamp<int64_t>(s.mean, 0, kLevels - 1));
  const Halves h = SplitAt(hist, 0, kLevels - 1, m);
  if (h.lower + h.upper == 0) return d;
  const int64_t lowGoal = static_cast<int64_t>(percent) * h.lower / 100;
  const int64_t highGoal = static_cast<int64_t>(percent) * h.upper / 100;
  // Starts from the lower share of the mean level, and k = 1 counts that level itself. With
  // percent 50, 4 pixels at the mean and 6 just below, the lower half is 8 and the goal 4; the sum
  // goes from 2 to 8 and the width is 2.
  int64_t sum = hist[m] / 2;
  int k = 1;
  while (sum < lowGoal && m - k >= 0) sum += hist[m - k++];
  *belowWidth = k;
  // Must round the same way as SplitAt, or the sum would not match the upper half that the goal
  // was taken from.
  sum = hist[m] / 2 + hist[m] % 2;
  k = 1;
  while (sum < highGoal && m + k < kLevels) sum += hist[m + k++];
  *aboveWidth = k;
  *twiceStdError = d / std::sqrt(static_cast<float>(h.lower + h.upper)) * 2.0f;
  return d;
}

int32_t DenseWindowMedian31(const int* hist) { return DenseWindowMedian(hist, 31); }

// The output must not overlap hist, because the raw counts are read again after smoothed values
// have been written.
void CollapsePeaks(int* out, const int* hist, int scale) {
  int64_t total = 0;
  for (int i = 0; i < kLevels; ++i) total += hist[i];
  if (total == 0) {
    std::memset(out, 0, sizeof(int) * kLevels);
    return;
  }
  // Smoothing.
  for (int k = 0; k < kLevels; ++k) {
    // Six extra shares plus the one added in the loop give the centre its weight of 7. With all
    // pixels at one level and scale 100, that level becomes 700 and its three neighbours on each
    // side 100.
    int64_t window = 6 * static_cast<int64_t>(hist[k]);
    for (int j = std::max(0, k - 3); j <= std::min(kLevels - 1, k + 3); ++j) window += hist[j];
    out[k] = ScaledShare(scale, window, total);
  }
  // A level lower than both neighbours takes the value of the level before it (a level equal to
  // a neighbour is not a dip, so the side of a peak does not become a plateau).
  for (int k = 1; k <= 253; ++k)
    if (out[k - 1] > out[k] && out[k + 1] > out[k]) out[k] = out[k - 1];
  // Every run rising to a top and falling again becomes its top.
  int f = 0;
  while (f < kLevels && out[f] == 0) ++f;
  // Levels whose smoothed value truncated to 0 separate the runs, and their raw counts go to no
  // peak. Only f to o - 1 is rewritten in a pass, so the smoothed values of later runs are still
  // intact when reached.
  while (f < kLevels) {
    int i = f + 1;
    while (i < kLevels && out[i] >= out[i - 1]) ++i;
    int top, o;
    if (i >= kLevels) {
      top = kLevels - 1;
      o = kLevels;
    } else {
      // Level i is the first lower one, so a flat top is represented by its last level.
      top = i - 1;
      o = i;
      while (o < kLevels && out[o] != 0 && out[o] <= out[o - 1]) ++o;
    }
    int64_t mass = 0;
    for (int j = f; j < o; ++j) {
      mass += hist[j];
      out[j] = 0;
    }
    out[top] = ScaledShare(scale, mass, total);
    if (o > kLevels - 1) break;
    f = o;
    while (f < kLevels && out[f] == 0) ++f;
  }
}

float GaussianShapeDeviation(const int* hist, int first, int last) {
  first = std::max(first, 0);
  if (last < first) return 0.0f;
  const RangeStatistics s = MeanDeviation(hist, first, last);
  if (s.count == 0) return 0.0f;
  const int m = static_cast<int>(std::clamp<int64_t>(s.mean, first, last));
  const Halves h = SplitAt(hist, first, last, m);
  if (h.lower + h.upper == 0) return 0.0f;
  int64_t within = 0;
  for (int64_t i = std::max<int64_t>(first, m - s.deviation); i <= std::min<int64_t>(last, m + static_cast<int64_t>(s.deviation)); ++i)
    within += hist[i];
  const float n = static_cast<float>(h.lower + h.upper);
  // Example: N = 100 with 40 below, 60 above and 68 within one deviation gives 0.1 + 0.1 + 0 =
  // 0.2.
  return (std::fabs(0.5f - static_cast<float>(h.upper) / n) +
          std::fabs(0.5f - static_cast<float>(h.lower) / n)) +
         std::fabs(0.68f - static_cast<float>(within) / n);
}

}  // namespace tn::analysis
