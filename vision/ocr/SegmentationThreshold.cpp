// Ink-or-paper decisions of the OCR binarization: a local mean-and-deviation threshold near
// edges, and grey-level clusters (a 1-D mean shift over the histogram) voted ink or paper by the
// decided pixels along their borders everywhere else.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "vision/ocr/OcrBinarization.h"

namespace tn::ocr {

namespace {

inline size_t At(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// Histogram of the levels whose window value exceeds the limit; false when it is empty.
bool OuterHistogram(const unsigned char* grey, const unsigned char* window, size_t n,
                    int32_t limit, int64_t* histogram) {
  std::fill(histogram, histogram + 256, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i)
    if (window[i] > limit) {
      ++histogram[grey[i]];
      any = true;
    }
  return any;
}

// Steps 1 to 4 of the segmentation stage: clusters, label map and the side of each cluster.
// False when the histogram is empty (every pixel within the limit of an edge).
bool ClusterDecisions(const unsigned char* grey, int32_t width, int32_t height,
                      const unsigned char* window, int32_t limit, unsigned char* labels,
                      const unsigned char* decision, unsigned char* side) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  int64_t histogram[256];
  const bool any = OuterHistogram(grey, window, n, limit, histogram);
  uint8_t levelToLabel[256] = {}, labelToMode[256] = {};
  if (any) ClusteringFukunagaHisto1D(32, histogram, levelToLabel, labelToMode);
  for (size_t i = 0; i < n; ++i) labels[i] = window[i] > limit ? levelToLabel[grey[i]] : grey[i];
  if (!any) return false;
  int64_t ink[256] = {}, paper[256] = {};
  for (int32_t y = 1; y + 1 < height; ++y)
    for (int32_t x = 1; x + 1 < width; ++x) {
      const unsigned char d = decision[At(x, y, width)];
      if (d != 0 && d != 255) continue;
      for (int32_t k = 0; k < 8; ++k) {
        const size_t j = At(x + Tcol[k], y + Tlig[k], width);
        if (decision[j] != 128) continue;
        (d == 255 ? paper : ink)[labels[j]] += 1;
      }
    }
  for (int32_t c = 0; c < 256; ++c) side[c] = ink[c] <= paper[c] ? 255 : 0;
  return true;
}

}  // namespace

bool ComputeLocalAdaptativeThreshold(const unsigned char* grey, int32_t width, int32_t height,
                                     const unsigned char* window, int32_t limit,
                                     unsigned char* decision) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::memset(decision, 128, n);
  // The box of the pixel at row i, column j: rows y0 + 1..y1 and columns x0 + 1..x1 with
  // y0 = max(i - h - 1, 0), y1 = min(i + h, height - 1) (the same for columns), h = 9 while the
  // window value is below 20. Its sums come from the inclusive integral images; with every
  // decided window value below 20 they come from column sums over the rows of the box, slid
  // down the page (the same sums, without two page-sized tables).
  const auto decide = [&](int32_t i, int32_t j, uint64_t sum, uint64_t squares, int64_t area) {
    const unsigned char g = grey[At(j, i, width)];
    int32_t mean = g, deviation = 0;  // a page one pixel wide or high has no box
    if (area > 0) {
      const float fa = static_cast<float>(area);
      const float m = static_cast<float>(sum) / fa;
      const float d = std::sqrt(std::fabs(static_cast<float>(squares) / fa - m * m));
      mean = static_cast<int32_t>(m);
      deviation = static_cast<int32_t>(d);
    }
    const float t = static_cast<float>(static_cast<double>(static_cast<uint8_t>(mean)) +
                                       static_cast<double>(static_cast<uint8_t>(deviation)) * -0.1);
    decision[At(j, i, width)] = static_cast<float>(g) >= t ? 255 : 0;
  };
  try {
    if (limit < 20) {
      std::vector<uint64_t> columns(static_cast<size_t>(width), 0), columns2(static_cast<size_t>(width), 0);
      std::vector<uint64_t> prefix(static_cast<size_t>(width)), prefix2(static_cast<size_t>(width));
      int32_t first = 1, last = 0;  // rows summed in `columns`
      for (int32_t i = 0; i < height; ++i) {
        const int32_t y0 = std::max(i - 10, 0), y1 = std::min(i + 9, height - 1);
        while (last < y1) {
          ++last;
          for (int32_t x = 0; x < width; ++x) {
            const uint64_t v = grey[At(x, last, width)];
            columns[x] += v;
            columns2[x] += v * v;
          }
        }
        while (first < y0 + 1) {
          for (int32_t x = 0; x < width; ++x) {
            const uint64_t v = grey[At(x, first, width)];
            columns[x] -= v;
            columns2[x] -= v * v;
          }
          ++first;
        }
        bool any = false;
        for (int32_t j = 0; j < width && !any; ++j) any = window[At(j, i, width)] <= limit;
        if (!any) continue;
        uint64_t run = 0, run2 = 0;
        for (int32_t x = 0; x < width; ++x) {
          run += columns[x];
          run2 += columns2[x];
          prefix[x] = run;
          prefix2[x] = run2;
        }
        for (int32_t j = 0; j < width; ++j) {
          if (window[At(j, i, width)] > limit) continue;
          const int32_t x0 = std::max(j - 10, 0), x1 = std::min(j + 9, width - 1);
          decide(i, j, prefix[x1] - prefix[x0], prefix2[x1] - prefix2[x0],
                 static_cast<int64_t>(x1 - x0) * (y1 - y0));
        }
      }
      return true;
    }
    std::vector<uint64_t> sums(n), squares(n);
    for (int32_t y = 0; y < height; ++y) {
      uint64_t row = 0, row2 = 0;
      for (int32_t x = 0; x < width; ++x) {
        const uint64_t v = grey[At(x, y, width)];
        row += v;
        row2 += v * v;
        sums[At(x, y, width)] = row + (y > 0 ? sums[At(x, y - 1, width)] : 0);
        squares[At(x, y, width)] = row2 + (y > 0 ? squares[At(x, y - 1, width)] : 0);
      }
    }
    for (int32_t i = 0; i < height; ++i)
      for (int32_t j = 0; j < width; ++j) {
        const unsigned char w = window[At(j, i, width)];
        if (w > limit) continue;
        const int32_t h = w / 2 < 10 ? 9 : w / 2;
        const int32_t x0 = std::max(j - h - 1, 0), y0 = std::max(i - h - 1, 0);
        const int32_t x1 = std::min(j + h, width - 1), y1 = std::min(i + h, height - 1);
        const auto box = [&](const std::vector<uint64_t>& s) {
          return s[At(x1, y1, width)] + s[At(x0, y0, width)] - s[At(x0, y1, width)] -
                 s[At(x1, y0, width)];
        };
        decide(i, j, box(sums), box(squares), static_cast<int64_t>(x1 - x0) * (y1 - y0));
      }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int32_t ClusteringFukunagaHisto1D(int32_t a, const int64_t* histogram, uint8_t* levelToLabel,
                                  uint8_t* labelToMode) {
  int64_t C[256], M[256];
  int64_t c = 0, m = 0;
  for (int32_t i = 0; i < 256; ++i) {
    c += histogram[i];
    m += static_cast<int64_t>(i + 1) * histogram[i];
    C[i] = c;
    M[i] = m;
  }
  const auto range = [&](int32_t lo, int32_t hi, int64_t& count, int64_t& moment) {
    count = C[hi] - (lo > 0 ? C[lo - 1] : 0);
    moment = M[hi] - (lo > 0 ? M[lo - 1] : 0);
  };
  int32_t mode[256];
  for (int32_t g = 0; g <= 255;) {
    int32_t h = g, next = g;
    bool seen[256] = {};
    // The shift stops where it settles, at a level it already visited, or after 256 steps;
    // an empty histogram leaves every level its own mode.
    for (int32_t step = 0; step < 256; ++step) {
      seen[h] = true;
      int32_t lo = std::max(h - a, 0), hi = std::min(h + a, 255);
      int64_t count = 0, moment = 0;
      range(lo, hi, count, moment);
      while (count == 0 && (lo > 0 || hi < 255)) {
        lo = std::max(lo - 1, 0);
        hi = std::min(hi + 1, 255);
        range(lo, hi, count, moment);
      }
      if (count == 0) {
        next = h;
        break;
      }
      next = static_cast<int32_t>(std::clamp<int64_t>(moment / count - 1, 0, 255));
      if (next == h || seen[next]) break;
      h = next;
    }
    mode[g] = next;
    if (next > g) {
      for (int32_t k = g + 1; k <= next; ++k) mode[k] = next;
      g = next + 1;
    } else {
      ++g;
    }
  }
  // Isolated modes join the nearer non-isolated level (ties upwards).
  bool isolated[256] = {};
  for (int32_t k = 1; k <= 254; ++k)
    isolated[k] = mode[k] == k && mode[k - 1] != k && mode[k + 1] != k;
  for (int32_t k = 1; k <= 254; ++k) {
    if (!isolated[k]) continue;
    int32_t lower = k, upper = k;
    while (lower >= 0 && isolated[lower]) --lower;
    while (upper <= 255 && isolated[upper]) ++upper;
    if (lower < 0) lower = 0;
    if (upper > 255) upper = 255;
    mode[k] = k - lower < upper - k ? mode[lower] : mode[upper];
  }
  // Close modes merge.
  int32_t previous = mode[0];
  for (int32_t l = 1; l <= 255; ++l) {
    const int32_t d = std::abs(mode[l] - previous);
    if (d >= 1 && d <= 2) mode[l] = previous;
    else if (d >= 3) previous = mode[l];
  }
  int32_t label = 0;
  levelToLabel[0] = 0;
  labelToMode[0] = static_cast<uint8_t>(mode[0]);
  for (int32_t l = 1; l <= 255; ++l) {
    if (mode[l] != mode[l - 1] && label < 255) labelToMode[++label] = static_cast<uint8_t>(mode[l]);
    levelToLabel[l] = static_cast<uint8_t>(label);
  }
  return label + 1;
}

bool ComputeGlobalThresholdFromSegmentation(const unsigned char* grey, int32_t width,
                                            int32_t height, const unsigned char* window,
                                            int32_t limit, unsigned char* labels,
                                            unsigned char* decision) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  unsigned char side[256];
  if (!ClusterDecisions(grey, width, height, window, limit, labels, decision, side)) {
    // No level to cluster: what is still undecided is paper.
    for (size_t i = 0; i < n; ++i)
      if (decision[i] == 128) decision[i] = 255;
    return true;
  }
  for (size_t i = 0; i < n; ++i)
    if (decision[i] == 128) decision[i] = side[labels[i]];
  return true;
}

bool ComputeGlobalThresholdFromSegmentation2(const unsigned char* grey, int32_t width,
                                             int32_t height, const unsigned char* window,
                                             int32_t limit, unsigned char* labels,
                                             unsigned char* decision) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  unsigned char side[256];
  const bool any = ClusterDecisions(grey, width, height, window, limit, labels, decision, side);
  for (size_t i = 0; i < n; ++i)
    decision[i] = window[i] > limit && any ? side[labels[i]] : 128;
  return true;
}

}  // namespace tn::ocr
