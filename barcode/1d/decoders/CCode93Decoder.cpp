/*
 * Decodes Code 93, whose characters follow each other without gaps, from normalized digits or raw
 * runs. Both routes check the run count and derive the number of characters from it. DecodeIndexes
 * accepts the values only if both trailing check characters agree, and clears the text otherwise.
 * The fixed start and stop patterns are handed to the base class in the constructor, so no tests
 * for them are written here.
 */
#include "barcode/1d/decoders/CCode93Decoder.h"

#include "barcode/1d/decoders/PatternTables.h"

namespace tnbc {

namespace {

// The published Code 93 patterns (module widths b s b s b s) in value order: 0 to 9, A to Z,
// - . space $ / + %, then the shift characters ($) (%) (/) (+).
constexpr const char* kCode93Widths[47] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114",
    "131211", "141111", "211113", "211212", "211311", "221112", "221211", "231111",
    "112113", "112212", "112311", "122112", "132111", "111123", "111222", "111321",
    "121122", "131121", "212112", "212211", "211122", "211221", "221121", "222111",
    "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211"};

constexpr PatternTable<47, 6> kTable = MakePatternTableFromWidths<47, 6>(kCode93Widths);

// Weighted sum of values[0 .. count - 1], weights 1, 2, ..., maxWeight, 1, 2, ... from the
// last value leftwards.
unsigned WeightedSum(const unsigned* values, unsigned count, unsigned maxWeight) {
  unsigned sum = 0;
  for (unsigned k = 0; k < count; ++k) {
    // The last value has weight 1. With maxWeight 20 the twentieth value from the right has weight
    // 20 and the twenty-first starts again at 1.
    sum += values[count - 1 - k] * (k % maxWeight + 1);
  }
  return sum;
}

}  // namespace

// The four shift characters, values 43 to 46, are shown as blanks, just like the real space at 38;
// they are not combined with the character after them.
const char CCode93Decoder::c_xcCharacters[48] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%    ";
const char CCode93Decoder::c_xucStartPattern[7] = "000030";
const char CCode93Decoder::c_xucStopPattern[8] = "0000300";
// The stop is the start pattern plus one closing bar, hence seven elements against six.
const unsigned CCode93Decoder::c_xuiStartPattern[6] = {1, 1, 1, 1, 4, 1};
const unsigned CCode93Decoder::c_xuiStopPattern[7] = {1, 1, 1, 1, 4, 1, 1};

// 31 runs are 6 for the start, three characters and 7 for the stop; three is the least
// DecodeIndexes accepts, one data character and two checks. 613 runs are a hundred characters.
CCode93Decoder::CCode93Decoder()
    : CRunsDecoder(6, 7, c_xucStartPattern, c_xucStopPattern, 31, 613, -1, 6,
                   c_xuiStartPattern, c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

int CCode93Decoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                  unsigned short& flags) const {
  flags = 0;
  // The count test must stand first, as count - 2 would wrap around for shorter input. The second
  // check also covers the first: for a lone A (10) the first check is 10 x 1 = 10, and the second
  // is 10 x 2 + 10 x 1 = 30.
  const bool checksHold = count >= 3 &&
                          indexes[count - 2] == WeightedSum(indexes, count - 2, 20) % 47 &&
                          indexes[count - 1] == WeightedSum(indexes, count - 1, 15) % 47;
  if (!checksHold) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  // All indexes are passed on, the two check characters included.
  SetTextFromIndexes(c_xcCharacters, indexes, count, result);
  return kDecodeOk;
}

unsigned CCode93Decoder::GetHashCode(unsigned index) const { return kTable.hashes[index]; }

const unsigned* CCode93Decoder::GetPattern(unsigned index) const {
  return kTable.widths[index];
}

int CCode93Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                     unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  // The first character starts right after the six start digits; 37 runs give (37 - 13) / 6 = 4
  // characters, two of them data.
  return DecodeCharacters(runs, 6, (runs.count - 13) / 6, result, flags);
}

int CCode93Decoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return DecodeRunsCommon(runs, count, result, flags, (count - 13) / 6, c_xuiStartPattern, 6,
                          c_xuiStopPattern, 7, false, false,
                          c_dMaxErrorForTransformingRunsToPatterns);
}

int BAR_DecodeCode93(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCode93Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
