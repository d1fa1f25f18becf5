/*
 * Puts seven run widths through two tests per table row, first where the two longest runs stand,
 * then where the edges fall; the first row to pass both gives the type. Nothing depends on
 * absolute size or is kept between calls.
 */
#include "barcode/1d/patch/CPatchcodePatternReader.h"

#include <cmath>

namespace tnbc {

// Each row must sum to 20, the divisor that turns a run total into a module width.
const unsigned CPatchcodePatternReader::c_xuiPatchcodesPatterns[6][7] = {
    {5, 2, 5, 2, 2, 2, 2}, {5, 2, 2, 2, 2, 2, 5}, {5, 2, 2, 2, 5, 2, 2},
    {2, 2, 5, 2, 5, 2, 2}, {2, 2, 5, 2, 2, 2, 5}, {2, 2, 2, 2, 5, 2, 5},
};
// Parallel to the pattern rows: row 3 answers 8.
const uint8_t CPatchcodePatternReader::c_xptPatchTypes[6] = {1, 2, 4, 8, 16, 32};

bool CPatchcodePatternReader::HasGoodWidePatterns(const uint16_t* runs, const unsigned* pattern,
                                                  unsigned count) {
  if (count < 2) return false;
  // Run a ranks above run b when longer, or as long and later.
  const auto above = [runs](unsigned a, unsigned b) {
    return runs[a] > runs[b] || (runs[a] == runs[b] && a > b);
  };
  unsigned first = 0;
  for (unsigned i = 1; i < count; ++i) {
    if (above(i, first)) first = i;
  }
  // The seed must differ from `first`, since nothing ranks above that run and the search would
  // never leave it.
  unsigned second = first == 0 ? 1 : 0;
  for (unsigned i = 0; i < count; ++i) {
    if (i != first && above(i, second)) second = i;
  }
  return pattern[first] == 5 && pattern[second] == 5;
}

bool CPatchcodePatternReader::IsSequenceEqualToPattern(const uint16_t* runs,
                                                       const unsigned* pattern, unsigned count) {
  double total = 0.0;
  for (unsigned i = 0; i < count; ++i) total += runs[i];
  // Runs totalling 200 give a module of 10 and a tolerance of 6, so a leading 5, 2 must end
  // between 64 and 76.
  const double module = total / 20.0;
  const double tolerance = 0.6 * module;
  double runSum = runs[0];
  double patternSum = pattern[0];
  for (unsigned i = 1; i < count; ++i) {
    runSum += runs[i];
    patternSum += pattern[i];
    if (std::fabs(runSum - module * patternSum) > tolerance) return false;
  }
  return true;
}

unsigned CPatchcodePatternReader::GetPatchType(const uint16_t* runs, unsigned count,
                                               unsigned /*width*/) {
  // Runs after the seventh are ignored. Seven equal runs give 0, because the tie rule picks
  // indexes 6 and 5, and index 5 is narrow in every row.
  if (runs == nullptr || count < c_uiPatchCodeRunsCount) return 0;
  for (unsigned p = 0; p < c_uiPatchPatternsCount; ++p) {
    const unsigned* pattern = c_xuiPatchcodesPatterns[p];
    if (HasGoodWidePatterns(runs, pattern, c_uiPatchCodeRunsCount) &&
        IsSequenceEqualToPattern(runs, pattern, c_uiPatchCodeRunsCount)) {
      return c_xptPatchTypes[p];
    }
  }
  return 0;
}

}  // namespace tnbc
