// CPatternReader: compares runs with a pattern given in modules through the sums of
// adjacent runs (edge-to-edge distances), which ink spread does not change.
#pragma once

namespace tnbc {

class CPatternReader {
 public:
  static constexpr double c_dRatioForSingleError = 0.6;
  static constexpr double c_dRatioForSumOfErrors = 0.5;
  static constexpr double c_dMinThresholdForError = 2.0;

  // Whether `count` runs match `count` module widths with a module of at least minModule.
  static bool IsSequenceEqualToPattern(const unsigned short* runs, const unsigned* pattern,
                                       unsigned count, double minModule);

  // The pair test on k runs against k - 1 pattern pair sums (summing to pairTotal):
  // module u = run pair total / pairTotal; every pair within t = max(2, 0.6 u) and the
  // deviations together within max(2, 0.5 t) x (k - 1); also false when u < minModule.
  static bool MatchPairSums(const unsigned short* runs, const unsigned* pairSums, unsigned k,
                            double minModule);
};

}  // namespace tnbc
