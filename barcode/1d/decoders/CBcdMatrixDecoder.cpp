/*
 * Decodes BCD Matrix from normalized runs, which the dispatch table passes in through
 * BAR_DecodeBCDMatrix, or from run widths given to DecodeRuns. Both routes check the run count
 * before deriving the number of characters from it, and DecodeIndexes leaves the text to the mod
 * 10 routine.
 */
#include "barcode/1d/decoders/CBcdMatrixDecoder.h"

namespace tnbc {

// Element k wide adds 1, 2, 4, 7 for k = 0 to 3; 0 is 4 + 7.
const char CBcdMatrixDecoder::c_xcCharacters[11] = "0123456789";
// Each code reads the digit's elements as a base 4 number of width minus 1: digit 8, {2, 1, 1, 2},
// gives 64 + 1 = 65.
const uint32_t CBcdMatrixDecoder::c_uiHashCodes[10] = {5, 64, 16, 80, 4, 68, 20, 1, 65, 17};
const unsigned CBcdMatrixDecoder::c_xxuiPatterns[10][4] = {
    {1, 1, 2, 2}, {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {1, 1, 2, 1},
    {2, 1, 2, 1}, {1, 2, 2, 1}, {1, 1, 1, 2}, {2, 1, 1, 2}, {1, 2, 1, 2}};
const char CBcdMatrixDecoder::c_xucStartPattern[6] = "00110";
const char CBcdMatrixDecoder::c_xucStopPattern[6] = "00110";
const unsigned CBcdMatrixDecoder::c_xuiStartPattern[5] = {1, 1, 2, 2, 1};
const unsigned CBcdMatrixDecoder::c_xuiStopPattern[5] = {1, 1, 2, 2, 1};

CBcdMatrixDecoder::CBcdMatrixDecoder()
    : CRunsDecoder(5, 5, c_xucStartPattern, c_xucStopPattern, 15, 411, 1, 4, c_xuiStartPattern,
                   c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

int CBcdMatrixDecoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                     unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

int CBcdMatrixDecoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                        unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  // Six runs precede the data (five of start, one space) and five of stop follow, so 15 runs give
  // 1 character and 411 give 100.
  return DecodeCharacters(runs, 6, (runs.count - 11) / 4, result, flags);
}

int CBcdMatrixDecoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                                  unsigned short* flags) const {
  // Must come before the subtraction below: count is unsigned, so count - 11 would wrap for a
  // shorter read.
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return DecodeRunsCommon(runs, count, result, flags, (count - 11) / 4, c_xuiStartPattern, 5,
                          c_xuiStopPattern, 5, true, false,
                          c_dMaxErrorForTransformingRunsToPatterns);
}

int BAR_DecodeBCDMatrix(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CBcdMatrixDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
