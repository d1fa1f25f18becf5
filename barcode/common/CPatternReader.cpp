/*
 * Decides whether measured run widths fit a pattern of module widths at any scale. The module size
 * is estimated from the runs themselves, then each pair of neighbours is compared with its
 * expected width. Callers with plain module widths have them turned into pair sums first.
 */
#include "barcode/common/CPatternReader.h"

#include <algorithm>
#include <cmath>

namespace tnbc {

bool CPatternReader::MatchPairSums(const unsigned short* runs, const unsigned* pairSums,
                                   unsigned k, double minModule) {
  if (k < 2) return false;
  unsigned long long runTotal = 0;
  unsigned long long patternTotal = 0;
  for (unsigned i = 0; i + 1 < k; ++i) {
    // Inner runs count twice here, but so do the inner pattern widths, so the ratio is still
    // pixels per module.
    runTotal += static_cast<unsigned>(runs[i]) + runs[i + 1];
    patternTotal += pairSums[i];
  }
  if (patternTotal == 0) return false;
  const double module = static_cast<double>(runTotal) / static_cast<double>(patternTotal);
  if (module < minModule) return false;
  // With a module of 10, one pair may be off by 6 but the average only by 3; with a module of 3
  // both limits are 2.
  const double single = std::max(c_dMinThresholdForError, c_dRatioForSingleError * module);
  const double total =
      std::max(c_dMinThresholdForError, c_dRatioForSumOfErrors * single) * (k - 1);
  double sum = 0.0;
  for (unsigned i = 0; i + 1 < k; ++i) {
    const double pair = static_cast<double>(runs[i]) + runs[i + 1];
    const double deviation = std::fabs(pair - pairSums[i] * module);
    if (deviation > single) return false;
    sum += deviation;
  }
  return sum <= total;
}

bool CPatternReader::IsSequenceEqualToPattern(const unsigned short* runs, const unsigned* pattern,
                                              unsigned count, double minModule) {
  // Eleven widths make ten pair sums, which is all the array below holds.
  if (count < 2 || count > 11) return false;
  unsigned pairSums[10];
  for (unsigned i = 0; i + 1 < count; ++i) pairSums[i] = pattern[i] + pattern[i + 1];
  return MatchPairSums(runs, pairSums, count, minModule);
}

}  // namespace tnbc
