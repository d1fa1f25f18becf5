/*
 * Finds Otsu thresholds and integer statistics on histograms passed as bare count arrays, which
 * are only read. OtsuLevel supplies scratch memory and delegates to OtsuThreshold, which first
 * picks a level and then shifts it into an empty gap above. Totals are kept in 64 bits so that
 * many large 32-bit counts can be added.
 */
#include "vision/analysis/GrayLevels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "vision/analysis/AnalysisCommon.h"

namespace tn::analysis {

int OtsuThreshold(const int* hist, int n, bool preferLast, int gapDivisor, double* workspace) {
  int level = 0;
  int64_t total = 0;
  for (int i = 0; i < n; ++i) total += hist[i];
  if (n >= 2 && total != 0) {
    double* p = workspace;
    double* w = workspace + n;
    double* m = workspace + 2 * static_cast<size_t>(n);
    double* between = workspace + 3 * static_cast<size_t>(n);
    const double t = static_cast<double>(total);
    for (int i = 0; i < n; ++i) p[i] = static_cast<double>(hist[i]) / t;
    w[0] = p[0];
    m[0] = 0.0;
    for (int i = 1; i < n; ++i) {
      w[i] = w[i - 1] + p[i];
      m[i] = static_cast<double>(i) * p[i] + m[i - 1];
    }
    const double mean = m[n - 1];
    double best = 0.0;
    for (int k = 0; k <= n - 2; ++k) {
      // An empty class on either side would make the divisor below zero.
      if (w[k] == 0.0 || w[k] == 1.0) {
        between[k] = 0.0;
      } else {
        const double d = mean * w[k] - m[k];
        between[k] = d * d / ((1.0 - w[k]) * w[k]);
      }
      // Ties are settled here: for counts {2, 0, 0, 0, 2} the splits k = 0 to 3 all score 1 / 0.25
      // = 4, so > keeps level 0 and >= ends at level 3.
      if (preferLast ? between[k] >= best : between[k] > best) {
        best = between[k];
        level = k;
      }
    }
  }
  // From level 0 in {2, 0, 0, 0, 2}, j stops at 4, d is 3, and a gapDivisor of 2 moves the level
  // to 1.
  if (gapDivisor != 0) {
    int j = level + 1;
    while (j < n && hist[j] == 0) ++j;
    const int d = j - 1 - level;
    if (d > 0) level += d / gapDivisor;
  }
  return level;
}

int OtsuLevel(const int* hist, int n, int gapDivisor) {
  if (n <= 256) {
    double workspace[1024];
    return OtsuThreshold(hist, n, false, gapDivisor, workspace);
  }
  std::unique_ptr<double[]> workspace(new (std::nothrow) double[4 * static_cast<size_t>(n)]);
  if (!workspace) return 0;
  return OtsuThreshold(hist, n, false, gapDivisor, workspace.get());
}

RangeStatistics MeanDeviation(const int* hist, int first, int last) {
  RangeStatistics r{0, 0, 0};
  int64_t weighted = 0;
  for (int i = first; i <= last; ++i) {
    r.count += hist[i];
    weighted += static_cast<int64_t>(i) * hist[i];
  }
  if (r.count == 0) return r;
  // The mean truncates before the deviation uses it: one count each at 10 and 13 gives 23 / 2 =
  // 11, terms 1 + 4, then 5 / 2 = 2 and deviation 1.
  r.mean = weighted / r.count;
  int64_t variance = 0;
  for (int i = first; i <= last; ++i) {
    if (hist[i] == 0) continue;
    const double d = static_cast<double>(r.mean - i);
    const double term = static_cast<double>(hist[i]) * (d * d);
    // A term near the int64_t limit counts as 0, because casting a double beyond that range is
    // undefined.
    variance = WrappingSum(variance, term < 9.2e18 && term > -9.2e18 ? static_cast<int64_t>(term) : 0);
  }
  r.deviation = TruncToInt(std::sqrt(static_cast<double>(variance / r.count)));
  return r;
}

int64_t RangeSum(const int* hist, int bins, int64_t first, int64_t last) {
  int64_t sum = 0;
  for (int64_t i = std::max<int64_t>(first, 0); i <= std::min<int64_t>(last, bins - 1); ++i)
    sum += hist[i];
  return sum;
}

}  // namespace tn::analysis
