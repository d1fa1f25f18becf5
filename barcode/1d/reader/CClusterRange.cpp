#include "barcode/1d/reader/CClusterRange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tnbc {

namespace {

// What every strategy starts from: the last bin, the first occupied bin a >= start, and
// b = trunc(width). False when start lies beyond the bins or nothing from start on is
// occupied (the strategies then answer the last bin).
struct RangeStart {
  int64_t last = 0;
  int64_t a = 0;
  int64_t b = 0;
};

bool FindRangeStart(const CHistogram& histogram, unsigned start, double width,
                    RangeStart& s) {
  const uint32_t bins = histogram.GetBinCount();
  if (bins == 0) return false;
  s.last = static_cast<int64_t>(bins) - 1;
  if (start >= bins) return false;
  const uint32_t* h = histogram.GetBins();
  int64_t a = start;
  while (a <= s.last && h[a] == 0) ++a;
  if (a > s.last) return false;
  s.a = a;
  // Widths come from the thresholders (at least 1); anything else counts as 0.
  s.b = (std::isfinite(width) && width > 0.0 && width < 1e9) ? static_cast<int64_t>(width) : 0;
  return true;
}

// The fullest bin of [a, min(bin count, a + b + 1)), the first one on ties.
int64_t FindPeak(const CHistogram& histogram, const RangeStart& s) {
  const uint32_t* h = histogram.GetBins();
  const int64_t end = std::min(s.last + 1, s.a + s.b + 1);
  int64_t peak = s.a;
  for (int64_t j = s.a + 1; j < end; ++j) {
    if (h[j] > h[peak]) peak = j;
  }
  return peak;
}

// The last occupied bin at or below `from` (down to bin 1); 0 when there is none.
int64_t LastOccupiedAtOrBelow(const CHistogram& histogram, int64_t from) {
  const uint32_t* h = histogram.GetBins();
  for (int64_t j = from; j >= 1; --j) {
    if (h[j] != 0) return j;
  }
  return 0;
}

}  // namespace

unsigned CClusterRange1::GetClusterRange(const CHistogram& histogram, unsigned start,
                                         double width) const {
  RangeStart s;
  if (!FindRangeStart(histogram, start, width, s)) {
    return histogram.GetBinCount() == 0 ? 0u : histogram.GetBinCount() - 1;
  }
  if (s.a == s.last) return static_cast<unsigned>(s.last);
  if (s.a >= static_cast<int64_t>(start) + 2 * s.b) return start;
  const int64_t c = FindPeak(histogram, s);
  if (c >= s.last - 1) return static_cast<unsigned>(s.last);  // c >= bin count - 2
  const uint32_t* h = histogram.GetBins();
  const int64_t limit = std::min(s.last, c + s.b + 1);
  int64_t end = c + 1;
  bool stopsFalling = false;
  if (c < limit) {
    for (int64_t j = c;; ++j) {
      if (h[j + 1] == 0) {
        end = j + 1;
        break;
      }
      if (h[j + 1] >= h[j]) stopsFalling = true;
      if (j + 2 > limit) {
        end = j + 2;
        break;
      }
    }
  }
  const int64_t z = LastOccupiedAtOrBelow(histogram, std::min(end, s.last));
  int64_t result = z;
  if (stopsFalling) {
    result = (s.a + z - 1) / 2;
    if (result == c) result = c + 1;
  }
  if (result == static_cast<int64_t>(start)) result = c + 1;
  return static_cast<unsigned>(result);
}

unsigned CClusterRange2::GetClusterRange(const CHistogram& histogram, unsigned start,
                                         double width) const {
  RangeStart s;
  if (!FindRangeStart(histogram, start, width, s)) {
    return histogram.GetBinCount() == 0 ? 0u : histogram.GetBinCount() - 1;
  }
  const int64_t c = FindPeak(histogram, s);
  const uint32_t* h = histogram.GetBins();
  int64_t j = std::max<int64_t>(s.a + s.b - 1, 0);
  bool noted = false;
  int64_t g = 0;
  for (; j <= s.last && h[j] != 0; ++j) {
    if (!noted && j >= 1 && h[j] >= h[j - 1]) {
      g = j - 1;
      noted = true;
    }
  }
  const int64_t z = LastOccupiedAtOrBelow(histogram, std::min(j, s.last));
  if (noted && z > c + s.b) return static_cast<unsigned>(g);
  return static_cast<unsigned>(std::min(z, s.last));
}

unsigned CClusterRange3::GetClusterRange(const CHistogram& histogram, unsigned start,
                                         double width) const {
  RangeStart s;
  if (!FindRangeStart(histogram, start, width, s)) {
    return histogram.GetBinCount() == 0 ? 0u : histogram.GetBinCount() - 1;
  }
  // a - 1 in unsigned arithmetic: a = 0 wraps and gives the last bin.
  const unsigned before = static_cast<unsigned>(s.a) - 1u;
  const double end = std::min(static_cast<double>(s.last),
                              static_cast<double>(before) + width + 0.5);
  return std::isnan(end) || end < 0.0 ? static_cast<unsigned>(s.last)
                                      : static_cast<unsigned>(std::trunc(end));
}

}  // namespace tnbc
