// The three-cluster k-means over the levels of a gray histogram (each level weighted by its
// count) and its building blocks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/CGrayThreshold.h"
#include "vision/analysis/GrayLevels.h"

const int CGrayThreshold::c_xiGrayRanKeys[256] = {
#include "vision/analysis/GrayRanKeys.inc"
};

namespace {

using tn::analysis::WrappingSum;

constexpr int kLevels = 256;

inline int Narrow(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Weights: the caller's ints wrap like 32-bit counts; the clustering's own are 64-bit.
inline void AddTo(int& w, int64_t x) { w = Narrow(static_cast<int64_t>(w) + x); }
inline void AddTo(int64_t& w, int64_t x) { w = WrappingSum(w, x); }

// Initial labels: non-empty levels draw keys (mod k) until the label differs from the previous
// non-empty level's; empty levels get -1. Adds each level's count to its cluster's weight.
// Ends for every k >= 2: the keys do not all share one remainder.
template <typename Weight>
void DrawLabels(Weight* weights, int k, int* labels, const int* hist, int n) {
  int64_t draws = 0;
  int previous = -1;
  for (int i = 0; i < n; ++i) {
    if (hist[i] < 1) {
      labels[i] = -1;
      continue;
    }
    int label;
    do {
      label = CGrayThreshold::c_xiGrayRanKeys[draws % 256] % k;
      ++draws;
    } while (label == previous);
    labels[i] = label;
    AddTo(weights[label], hist[i]);
    previous = label;
  }
}

// Count-weighted mean level of every cluster (64-bit sums, integer division); 0 for an empty
// cluster. Levels whose label is not a cluster are left out.
template <typename Weight>
void ClusterMeans(int* centroids, const Weight* weights, int k, const int* labels, const int* hist,
                  int n) {
  for (int j = 0; j < k; ++j) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i)
      if (hist[i] > 0 && labels[i] == j) sum += static_cast<int64_t>(hist[i]) * i;
    centroids[j] = weights[j] != 0 ? Narrow(sum / static_cast<int64_t>(weights[j])) : 0;
  }
}

// Moves every non-empty level to its nearest centroid (ties: the lower cluster when two
// clusters share the centroid), updating the weights. Levels whose label is not a cluster are
// left alone.
template <typename Weight>
void Reassign(const int* centroids, Weight* weights, int k, int* labels, int* distances,
              const int* hist, int n) {
  for (int i = 0; i < n; ++i) {
    if (hist[i] <= 0) continue;
    const int cur = labels[i];
    if (cur < 0 || cur >= k) continue;
    distances[i] = std::abs(centroids[cur] - i);
    for (int j = 0; j < k; ++j) {
      if (j == cur) continue;
      const int d = std::abs(centroids[j] - i);
      if (d < distances[i] || (j < cur && d == distances[i] && centroids[j] == centroids[cur])) {
        distances[i] = d;
        labels[i] = j;
      }
    }
    if (labels[i] != cur) {
      AddTo(weights[cur], -static_cast<int64_t>(hist[i]));
      AddTo(weights[labels[i]], hist[i]);
    }
  }
}

// Weighted count of the non-empty levels whose label changed.
int64_t ChangedCount(const int* labels, const int* previous, const int* hist, int n) {
  int64_t changed = 0;
  for (int i = 0; i < n; ++i)
    if (hist[i] > 0 && labels[i] != previous[i]) changed += hist[i];
  return changed;
}

}  // namespace

void CGrayThreshold::InitClusters(int* a, int* b, int k, int) {
  for (int i = 0; i < k; ++i) a[i] = b[i] = 0;
}

void CGrayThreshold::InitItems(const int*, int* weights, int k, int* labels, int* previous,
                               const int* hist, int n) {
  for (int i = 0; i < n; ++i) previous[i] = -1;
  if (k < 2) {  // one cluster cannot alternate: no labels
    for (int i = 0; i < n; ++i) labels[i] = -1;
    return;
  }
  DrawLabels(weights, k, labels, hist, n);
}

void CGrayThreshold::Centroids(int* centroids, int* weights, int k, const int* labels,
                               const int* hist, int n) {
  ClusterMeans(centroids, weights, k, labels, hist, n);
}

void CGrayThreshold::Distribute(const int* centroids, int* weights, int k, int* labels,
                                int* distances, const int* hist, int n) {
  Reassign(centroids, weights, k, labels, distances, hist, n);
}

bool CGrayThreshold::GetBoundaries(int* bounds, const int* labels, int k, const int* hist, int n) {
  int s = 0;
  while (s < n && hist[s] == 0) ++s;
  if (s >= n) return false;  // no level to start from
  int current = labels[s], recorded = 0;
  for (int i = s + 1; i < n; ++i) {
    if (hist[i] <= 0 || labels[i] == current) continue;
    if (recorded >= k - 1) return false;
    bounds[recorded++] = i;
    current = labels[i];
  }
  return recorded == k - 1;
}

int CGrayThreshold::GetChangesCount(int* labels, const int* previous, const int* hist, int n) {
  return Narrow(ChangedCount(labels, previous, hist, n));
}

int CGrayThreshold::GetEpsilon(int* a, const int* b, const int*, int n) {
  int64_t sum = 0;
  for (int i = 0; i <= n - 2; ++i) sum += std::llabs(static_cast<int64_t>(b[i]) - a[i]);
  return Narrow(sum);
}

void CGrayThreshold::ComputeGrayClusters(const int* hist, int n, int& low, int& high) {
  if (n > kLevels) n = kLevels;  // the histogram has 256 levels
  int a = -1, z = -1;
  for (int i = 0; i < n; ++i)
    if (hist[i] != 0) {
      if (a < 0) a = i;
      z = i;
    }
  if (a < 0) {
    low = 0;
    high = n;
    return;
  }
  int c = 0;
  for (int i = 0; i < kLevels; ++i) c += hist[i] != 0;
  if (c == 2) {
    low = a, high = z - 1;
    return;
  }
  if (c == 1) {
    low = high = a;
    return;
  }

  // Three clusters over levels 0 .. 255.
  int labels[kLevels], previous[kLevels], distances[kLevels] = {}, centroids[3];
  int64_t weights[3] = {0, 0, 0};
  DrawLabels(weights, 3, labels, hist, kLevels);
  int b0 = -1, b1 = -1;
  bool threeRuns = false;
  for (int it = 0; it <= 200; ++it) {
    ClusterMeans(centroids, weights, 3, labels, hist, kLevels);
    Reassign(centroids, weights, 3, labels, distances, hist, kLevels);
    // Runs of labels over the non-empty levels.
    int changes = 0, current = -2;
    b0 = b1 = -1;
    for (int i = 0; i < kLevels; ++i) {
      if (hist[i] <= 0) continue;
      if (current == -2) {
        current = labels[i];
        continue;
      }
      if (labels[i] == current) continue;
      ++changes;
      if (changes == 1) b0 = i;
      if (changes == 2) b1 = i;
      current = labels[i];
    }
    threeRuns = changes == 2;
    const bool converged = it >= 1 && ChangedCount(labels, previous, hist, kLevels) == 0;
    std::copy(labels, labels + kLevels, previous);
    if (converged) break;
  }
  if (threeRuns) {
    low = b0;
    high = b1 - 1;
  } else {
    low = 0;
    high = tn::analysis::OtsuLevel(hist, n, 3);
  }
}
