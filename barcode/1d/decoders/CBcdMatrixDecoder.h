// BCD Matrix: numeric, four elements per digit (bar, space, bar, space; the last space
// separates), between the start and stop "00110".
#pragma once

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

class CBcdMatrixDecoder : public CRunsDecoder {
 public:
  CBcdMatrixDecoder();
  // A text of one character is only the check digit, so CBarcodeDecoders::HoldsData drops such a
  // read even when it decodes here.
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  // Includes the separating space, so consecutive digits start 4 runs apart.
  unsigned GetPatternLength() const override { return 4; }
  unsigned GetCharactersCount() const override { return 10; }
  // No bounds check: index must be below GetCharactersCount(), here and in GetPattern.
  unsigned GetHashCode(unsigned index) const override { return c_uiHashCodes[index]; }
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override { return c_xxuiPatterns[index]; }
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xcCharacters[11];
  static const uint32_t c_uiHashCodes[10];
  static const unsigned c_xxuiPatterns[10][4];
  // Each character is the element width minus 1: widths 1, 1, 2, 2, 1 become 00110. Backwards that
  // reads 01100, which tells the two directions apart.
  static const char c_xucStartPattern[6];
  static const char c_xucStopPattern[6];
  static const unsigned c_xuiStartPattern[5];
  static const unsigned c_xuiStopPattern[5];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.35;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.15;
};

int BAR_DecodeBCDMatrix(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
