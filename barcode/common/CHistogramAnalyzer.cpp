/*
 * Reduces a histogram to its strongest peaks. RetrievePeaks works on a copy: it strips each hill
 * to its top, joins tops that lie close together, then picks the largest bins and returns their
 * positions in ascending order.
 */
#include "barcode/common/CHistogramAnalyzer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

void CHistogramAnalyzer::KeepOnlyLocalPeaksOfHistogram(unsigned* bins, unsigned count) {
  unsigned i = 0;
  while (i < count) {
    if (bins[i] == 0) {
      ++i;
      continue;
    }
    unsigned peak = i;
    while (peak + 1 < count && bins[peak + 1] > bins[peak]) ++peak;
    // The descent also takes equal bins, while the climb stops at them: 1 3 3 2 5 becomes 0 3 0 0
    // 5, but a step on a rise, as in 1 3 3 5, keeps a peak of its own.
    unsigned end = peak;
    while (end + 1 < count && bins[end + 1] <= bins[end]) ++end;
    for (unsigned k = i; k <= end; ++k)
      if (k != peak) bins[k] = 0;
    i = end + 1;
  }
}

void CHistogramAnalyzer::SmoothTwinPeaks(unsigned* bins, unsigned count, unsigned maxDistance) {
  if (count < 3) return;
  unsigned j = 1;
  for (;;) {
    while (j < count - 1 && bins[j] == 0) ++j;
    if (j >= count - 1) return;
    unsigned k = j + 1;
    while (k < count && bins[k] == 0) ++k;
    if (k < count - 1 && k - j < maxDistance) {
      // With maxDistance 5, bins 10 and 13 holding 8 and 6 become bin 11 holding 7. The search
      // resumes after it, so a merged peak is not joined to the next one.
      const unsigned value = static_cast<unsigned>((static_cast<uint64_t>(bins[j]) + bins[k]) / 2);
      for (unsigned m = j; m <= k; ++m) bins[m] = 0;
      const unsigned middle = (j + k) / 2;
      bins[middle] = value;
      j = middle + 1;
    } else {
      j = j + 1;
    }
  }
}

void CHistogramAnalyzer::RetrievePeaks(const unsigned* bins, unsigned count, unsigned maxDistance, unsigned* peaks,
                                       unsigned& peakCount) {
  if (bins == nullptr || count == 0) {
    peakCount = 0;
    return;
  }
  if (count < 2) {
    if (bins[0] != 0 && peakCount > 0) {
      peaks[0] = 0;
      peakCount = 1;
    } else {
      peakCount = 0;
    }
    return;
  }
  unsigned* copy = static_cast<unsigned*>(std::malloc(static_cast<size_t>(count) * sizeof(unsigned)));
  if (copy == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  std::memcpy(copy, bins, static_cast<size_t>(count) * sizeof(unsigned));
  KeepOnlyLocalPeaksOfHistogram(copy, count);
  if (count >= 3) SmoothTwinPeaks(copy, count, maxDistance);
  unsigned found = 0;
  while (found < peakCount) {
    unsigned best = 0;
    for (unsigned k = 1; k < count; ++k)
      if (copy[k] > copy[best]) best = k;
    // Taken bins are zeroed, so a largest value of 0 means no peaks are left.
    if (copy[best] == 0) break;
    peaks[found++] = best;
    copy[best] = 0;
  }
  std::free(copy);
  std::sort(peaks, peaks + found);
  peakCount = found;
}

}  // namespace tnbc
