// CPatchcodePatternReader: classifies seven runs (four bars and the three spaces between
// them) as one of the six patch-code types: the two widest runs must stand where the type has
// its wide bars, and the cumulative run widths must follow the type's module widths.
#pragma once

#include <cstdint>

namespace tnbc {

class CPatchcodePatternReader {
 public:
  static constexpr unsigned c_uiPatchPatternsCount = 6;
  static constexpr unsigned c_uiPatchCodeRunsCount = 7;
  // Module widths (bar, space, bar, space, bar, space, bar; 5 wide, 2 narrow), 20 modules
  // each, tried in this order.
  static const unsigned c_xuiPatchcodesPatterns[c_uiPatchPatternsCount][c_uiPatchCodeRunsCount];
  static const uint8_t c_xptPatchTypes[c_uiPatchPatternsCount];

  // The type (1, 2, 4, 8, 16 or 32) of the first pattern that the seven runs match, or 0.
  // `width` is not used.
  static unsigned GetPatchType(const uint16_t* runs, unsigned count, unsigned width);
  // The two longest runs (of equal lengths the later counts as longer) stand where the
  // pattern is wide.
  static bool HasGoodWidePatterns(const uint16_t* runs, const unsigned* pattern, unsigned count);
  // With m = the runs' total / 20, every cumulative width r0 + ... + ri (i = 1 ... count - 1)
  // lies within 0.6 m of m times the pattern's.
  static bool IsSequenceEqualToPattern(const uint16_t* runs, const unsigned* pattern,
                                       unsigned count);
};

}  // namespace tnbc
