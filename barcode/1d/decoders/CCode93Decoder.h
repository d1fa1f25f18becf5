// Code 93: 47 values of six elements (1 to 4 modules, 9 in all) between the start and the
// stop with its termination bar; the two check characters C and K are both required. The
// four shift characters appear as spaces in the text.
#pragma once

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

class CCode93Decoder : public CRunsDecoder {
 public:
  CCode93Decoder();
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 6; }
  unsigned GetCharactersCount() const override { return 47; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xcCharacters[48];
  static const char c_xucStartPattern[7];
  static const char c_xucStopPattern[8];
  static const unsigned c_xuiStartPattern[6];
  static const unsigned c_xuiStopPattern[7];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.15;
};

int BAR_DecodeCode93(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
