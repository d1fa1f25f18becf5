/*
 * Decides whether a hue histogram is concentrated in a narrow arc of the colour circle. Optional
 * pruning works on a local copy, so the caller's bins stay unchanged; the arc is then sought first
 * without and next with a crossing of 0.
 */
#include "vision/analysis/CUniqueColor.h"

#include <cstdint>
#include <cstring>

const int CUniqueColor::c_iHueWidthMin = 30;
const int CUniqueColor::c_iPeakDtctNeighbourSize = 3;
const int CUniqueColor::c_iPeakDtctPeakWeight = 7;
const int CUniqueColor::c_iPeakDtctScale = 100;
const bool CUniqueColor::c_bStrict = false;

CUniqueColor::~CUniqueColor() = default;

bool CUniqueColor::IsThinHue(const int* hue, int maxWidth, bool prune) {
  constexpr int kBins = 360;
  int copy[kBins];
  if (prune) {
    uint64_t total = 0;
    uint32_t filled = 0;
    for (int i = 0; i < kBins; ++i) {
      total += static_cast<uint64_t>(static_cast<int64_t>(hue[i]));
      filled += hue[i] != 0;
    }
    if (filled != 0) {
      // The mean is over filled bins only: 50000 counts in 100 bins give 500, so bins holding 5 or
      // fewer are cleared.
      const uint64_t mean = total / filled;
      if (mean > 99) {
        for (int i = 0; i < kBins; ++i)
          copy[i] = static_cast<uint64_t>(static_cast<int64_t>(hue[i])) <= mean / 100 ? 0 : hue[i];
        hue = copy;
      } else if (static_cast<int64_t>(filled) < maxWidth && total > 3000) {
        std::memcpy(copy, hue, sizeof copy);
        for (int k = 1; k <= 357; ++k)
          if (copy[k] == 1 && copy[k - 1] == 0 && copy[k + 1] == 0) copy[k] = 0;
        hue = copy;
      }
    }
  }
  int first = 0;
  while (first < kBins && hue[first] == 0) ++first;
  if (first == kBins) return true;
  int last = kBins - 1;
  while (hue[last] == 0) --last;
  if (last - first < maxWidth) return true;
  // An arc across 0: an empty run of G bins must start within the first maxWidth + 2 bins.
  const int64_t gap = 359 - static_cast<int64_t>(maxWidth);
  if (gap < 0) return false;
  if (gap == 0) return true;
  int64_t s = 0;
  // With maxWidth 30 the gap is 329 bins and starts 0 to 31 are tried. A shorter run ends at a
  // filled bin, which the next start skips.
  while (s <= static_cast<int64_t>(maxWidth) + 1) {
    int64_t run = 0;
    while (s + run < kBins && hue[s + run] == 0 && run < gap) ++run;
    if (run >= gap) return true;
    s += run + 1;
  }
  return false;
}
