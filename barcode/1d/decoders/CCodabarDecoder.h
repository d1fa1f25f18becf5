// Codabar: 20 characters of seven elements; start and stop are any of A to D and are not
// part of the text; a narrow gap follows every character. No check character.
#pragma once

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

class CCodabarDecoder : public CRunsDecoder {
 public:
  CCodabarDecoder();
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool PatternsToIndexes(const char* digits, unsigned runsCount, unsigned* indexes,
                         unsigned charactersCount) const override;
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 7; }
  unsigned GetCharactersCount() const override { return 20; }
  unsigned GetHashCode(unsigned index) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xcCharacters[21];
  static constexpr unsigned c_uiFirstStartStopIndex = 16;  // A
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.15;
};

int BAR_DecodeCodabar(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
