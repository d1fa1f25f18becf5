#include "vision/analysis/HistogramStatistics.h"

namespace tn::analysis {

int32_t DenseWindowMedian(const int32_t* h, int width) {
  if (width < 1 || width > 256) return -1;
  int64_t sum = 0;
  for (int i = 0; i < width; ++i) sum += h[i];
  int best = 0;
  int64_t bestSum = sum;
  for (int s = 1; s <= 256 - width; ++s) {
    sum += static_cast<int64_t>(h[s + width - 1]) - h[s - 1];
    if (sum > bestSum) {
      bestSum = sum;
      best = s;
    }
  }
  const int64_t half = bestSum / 2;
  int64_t running = 0;
  for (int i = best; i < best + width; ++i) {
    running += h[i];
    if (running >= half) return i;
  }
  return -1;
}

}  // namespace tn::analysis
