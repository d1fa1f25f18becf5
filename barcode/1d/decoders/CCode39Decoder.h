// Code 39: 43 characters of nine elements (three wide) between the start and stop "*"; a
// narrow gap follows every character. The first stop pattern ends the message.
#pragma once

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

// Turns the runs of a Code 39 symbol into text, from normalized digits through DecodeNormalized or
// from raw runs through DecodeRuns. The character index links everything: PatternsToIndexes
// produces it, GetPattern and GetHashCode take it, and DecodeIndexes uses it both as a place in
// the text table and as a check value.
class CCode39Decoder : public CRunsDecoder {
 public:
  CCode39Decoder();
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool PatternsToIndexes(const char* digits, unsigned runsCount, unsigned* indexes,
                         unsigned charactersCount) const override;
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 9; }
  unsigned GetCharactersCount() const override { return 43; }
  // The index must be below 43; it is used without a range test, as in GetPattern.
  unsigned GetHashCode(unsigned index) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  // 43 characters and the closing NUL; reordering them would break the check calculation.
  static const char c_xcCharacters[44];
  static const char c_xucStartPattern[10];
  static const char c_xucStopPattern[10];
  static const unsigned c_xuiStartPattern[9];
  static const unsigned c_xuiStopPattern[9];
  // Upper limit, not itself allowed, for the costs of start and stop added together.
  static constexpr double c_dMaxErrorForFixedPatterns = 0.35;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.15;
};

int BAR_DecodeCode39(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
