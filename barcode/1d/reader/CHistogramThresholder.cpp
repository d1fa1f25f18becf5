/*
 * Splits the run lengths of one colour into at most four width classes, expressed as three
 * inclusive upper limits over the histogram's bins. A strategy first derives a cluster width from
 * the span of bins, GetThresholds then walks the bins with the cluster range at that width, and
 * the strategy's adjust step may overwrite the limits in place. The strategies keep no state
 * between these steps, so the caller hands the same first and last bin to both the width and the
 * adjust call.
 */
#include "barcode/1d/reader/CHistogramThresholder.h"

#include <algorithm>
#include <cmath>

namespace tnbc {

namespace {

// Number of bins from the first occupied one to the last: n = last - first + 1.
int ClassSpan(int first, int last) { return last - first + 1; }

// The thresholds 2 and 4 share.
double WhiteWidth2(int first, int last) {
  // Integer division makes the width jump at the boundary: 11 bins give 2, while 12 bins give 12 /
  // 4 + 1 = 4.
  const int n = ClassSpan(first, last);
  return n >= 12 ? n / 4 + 1 : 2;
}

double BlackWidth2(int first, int last) {
  const int n = ClassSpan(first, last);
  return n >= 8 ? n / 4 : 2;
}

}  // namespace

unsigned FirstOccupiedBin(const CHistogram& histogram) {
  const uint32_t bins = histogram.GetBinCount();
  const uint32_t* h = histogram.GetBins();
  for (uint32_t j = 0; j < bins; ++j) {
    if (h[j] != 0) return j;
  }
  return bins;
}

void CHistogramThresholder::AdjustBlackThresholds(unsigned[3], int, int, int) const {}
void CHistogramThresholder::AdjustWhiteThresholds(unsigned[3], int, int, int) const {}

unsigned CHistogramThresholder::GetThresholds(unsigned t[3], const CHistogram& histogram,
                                              const CClusterRange& clusterRange,
                                              double width) const {
  const unsigned last = histogram.GetBinCount() == 0 ? 0 : histogram.GetBinCount() - 1;
  const unsigned first = FirstOccupiedBin(histogram);
  t[0] = clusterRange.GetClusterRange(histogram, first, width);
  if (t[0] >= last) {
    t[1] = t[2] = last;
    return 1;
  }
  // Starting one bin past the previous limit keeps the classes from overlapping. Once a limit
  // reaches the last bin, the remaining limits are set to it too, so no run up to that bin is
  // labelled beyond the classes found.
  t[1] = clusterRange.GetClusterRange(histogram, t[0] + 1, width);
  if (t[1] >= last) {
    t[2] = last;
    return 2;
  }
  t[2] = clusterRange.GetClusterRange(histogram, t[1] + 1, width);
  return t[2] < last ? 4 : 3;
}

// ---------------------------------------------------------------------------------------

double CHistogramThresholder1::GetWhiteClusterWidth(int first, int last) const {
  const int n = ClassSpan(first, last);
  return n - 2 >= 8 ? (n - 2) / 4 : 2;
}

double CHistogramThresholder1::GetBlackClusterWidth(int first, int last) const {
  const int n = ClassSpan(first, last);
  // Adding 0.5 before truncation rounds to nearest: 12 bins give 2.5 + 0.5 = 3, while 11 bins give
  // 2.75, which becomes 2.
  const int v = static_cast<int>(std::trunc(0.25 * (n - 2) + 0.5));
  return v >= 3 ? v : 2;
}

void CHistogramThresholder1::AdjustBlackThresholds(unsigned t[3], int first, int last,
                                                   int) const {
  // Spans of at most five bins are cut in the middle into two classes: with bins 2 to 6 the limits
  // become 4 and 6, so a run of 5 is labelled '1'. A single class, whose first limit is already
  // the last bin, stays whole.
  if (last - first <= 4 && t[0] != static_cast<unsigned>(last)) {
    t[0] = static_cast<unsigned>((first + last) / 2);
    t[1] = static_cast<unsigned>(last);
  }
}

void CHistogramThresholder1::AdjustWhiteThresholds(unsigned t[3], int first, int last,
                                                   int width) const {
  AdjustBlackThresholds(t, first, last, width);
}

double CHistogramThresholder2::GetWhiteClusterWidth(int first, int last) const {
  return WhiteWidth2(first, last);
}

double CHistogramThresholder2::GetBlackClusterWidth(int first, int last) const {
  return BlackWidth2(first, last);
}

double CHistogramThresholder3::GetWhiteClusterWidth(int first, int last) const {
  return std::max(1.0, 0.25 * ClassSpan(first, last));
}

double CHistogramThresholder3::GetBlackClusterWidth(int first, int last) const {
  return GetWhiteClusterWidth(first, last);
}

double CHistogramThresholder4::GetWhiteClusterWidth(int first, int last) const {
  return WhiteWidth2(first, last);
}

double CHistogramThresholder4::GetBlackClusterWidth(int first, int last) const {
  return BlackWidth2(first, last);
}

void CHistogramThresholder4::AdjustBlackThresholds(unsigned t[3], int first, int last,
                                                   int width) const {
  const unsigned l = static_cast<unsigned>(last);
  if (t[2] < l || t[1] < l) {
    // The cut lies a quarter of the width below the middle: first 2, last 17 and width 4 give 2 +
    // 7 - 1 = 8.
    const int t0 = first + (last - first) / 2 - width / 4;
    t[0] = static_cast<unsigned>(std::max(t0, 0));
    t[1] = l;
  }
}

void CHistogramThresholder4::AdjustWhiteThresholds(unsigned t[3], int first, int last,
                                                   int width) const {
  const unsigned l = static_cast<unsigned>(last);
  if (t[2] < l || t[1] < l) {
    AdjustBlackThresholds(t, first, last, width);
  } else {
    // With no more than two classes found, all white runs up to the last bin fall into class '0'.
    t[0] = l;
  }
}

}  // namespace tnbc
