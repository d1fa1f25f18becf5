/*
 * Decodes Codabar from either of two inputs, normalized width digits or raw run lengths. On the
 * raw route HasCorrectFixedPatterns weighs both ends, then DecodeRuns replaces each group of seven
 * runs by its best pattern and builds the same digit layout the normalized route starts from, so
 * both routes finish in DecodeCharacters. On the normalized route HasFixedPatterns has to be asked
 * about the ends first, since DecodeNormalized itself tests the run count alone. The pattern table
 * is constant and shared by all decoder objects.
 */
#include "barcode/1d/decoders/CCodabarDecoder.h"

#include "barcode/1d/decoders/PatternTables.h"

namespace tnbc {

namespace {

// The published Codabar patterns (b s b s b s b; 1 wide): rows 0 to 11 have two wide
// elements (9 modules), rows 12 to 19 three (10 modules).
constexpr const char* kCodabarDigits[20] = {
    "0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001",
    "0100100", "0110000", "1001000", "0001100", "0011000", "1000101", "1010001",
    "1010100", "0010101", "0011010", "0101001", "0001011", "0001110"};

// The row number is the character index used throughout, so rows must stay in the order of
// c_xcCharacters, with A to D last.
constexpr PatternTable<20, 7> kTable = MakePatternTable<20, 7>(kCodabarDigits);

}  // namespace

const char CCodabarDecoder::c_xcCharacters[21] = "0123456789-$:/.+ABCD";

// A symbol is 7 start runs, a gap, 8 runs for each character with its gap, and 7 stop runs: 15 +
// 8n. So 23 is one character, 815 is a hundred, and count + 1 is a multiple of 8.
CCodabarDecoder::CCodabarDecoder()
    : CRunsDecoder(0, 0, nullptr, nullptr, 23, 815, 1, 8, nullptr, nullptr,
                   c_dMaxErrorForFixedPatterns) {}

bool CCodabarDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  // With fewer than seven runs, count - 7 below would wrap around to a huge offset.
  if (runs.count < 7) return false;
  unsigned first = 0;
  unsigned last = 0;
  if (!GetIndexFromHashCode(GetHashCodeForPattern(runs.digits, 7), first)) return false;
  if (!GetIndexFromHashCode(GetHashCodeForPattern(runs.digits + (runs.count - 7), 7), last)) {
    return false;
  }
  return first >= c_uiFirstStartStopIndex && last >= c_uiFirstStartStopIndex;
}

bool CCodabarDecoder::PatternsToIndexes(const char* digits, unsigned, unsigned* indexes,
                                        unsigned charactersCount) const {
  for (unsigned j = 0; j < charactersCount; ++j) {
    // The step is 8 but the pattern is 7 long: digit 8j + 7 is the gap and is left out of the
    // hash.
    if (!GetIndexFromHashCode(GetHashCodeForPattern(digits + 8 * j, 7), indexes[j])) {
      return false;
    }
  }
  return true;
}

int CCodabarDecoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                   unsigned short& flags) const {
  flags = 0;
  SetTextFromIndexes(c_xcCharacters, indexes, count, result);
  return kDecodeOk;
}

unsigned CCodabarDecoder::GetHashCode(unsigned index) const { return kTable.hashes[index]; }

const unsigned* CCodabarDecoder::GetPattern(unsigned index) const {
  return kTable.widths[index];
}

bool CCodabarDecoder::HasCorrectFixedPatterns(const unsigned short* runs,
                                              unsigned count) const {
  if (count < 7) return false;
  unsigned first = 0;
  unsigned last = 0;
  double firstCost = 0.0;
  double lastCost = 0.0;
  if (!ConvertToBestPattern(runs, 7, first, firstCost)) return false;
  if (!ConvertToBestPattern(runs + (count - 7), 7, last, lastCost)) return false;
  // An end whose best match is a data character is refused by its index, however low its cost.
  if (first < c_uiFirstStartStopIndex || last < c_uiFirstStartStopIndex) return false;
  // The limit applies to the sum of both ends: 0.25 + 0.25 passes, 0.3 + 0.3 does not.
  return firstCost + lastCost < c_dMaxErrorForFixedPatterns;
}

int CCodabarDecoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                      unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 8, (runs.count - 15) / 8, result, flags);
}

int CCodabarDecoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                                unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  unsigned short localFlags = 0;
  unsigned short& flagWord = flags != nullptr ? *flags : localFlags;
  CNormalizedRuns normalized;
  normalized.Resize(count);
  char* digits = normalized.digits;

  unsigned index = 0;
  double cost = 0.0;
  if (!ConvertToBestPattern(runs, 7, index, cost) || index < c_uiFirstStartStopIndex) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  WriteWidthDigits(digits, GetPattern(index), 7);
  // Gap widths are not measured on this route; a narrow digit is written so that the layout stays
  // at 8 digits per character.
  digits[7] = '0';

  const unsigned characters = (count - 15) / 8;
  for (unsigned j = 0; j < characters; ++j) {
    const unsigned at = 8 + 8 * j;
    double characterCost = 0.0;
    if (!ConvertToBestPattern(runs + at, 7, index, characterCost)) {
      result.EmptyText();
      return kDecodeInvalidSymbol;
    }
    cost += characterCost;
    WriteWidthDigits(digits + at, GetPattern(index), 7);
    digits[at + 7] = '0';
  }

  // With 31 runs there are (31 - 15) / 8 = 2 characters, at 8 and 16, and the stop begins at 24,
  // exactly seven runs before the end.
  const unsigned stop = 8 + 8 * characters;
  double stopCost = 0.0;
  if (!ConvertToBestPattern(runs + stop, 7, index, stopCost) ||
      index < c_uiFirstStartStopIndex) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  cost += stopCost;
  WriteWidthDigits(digits + stop, GetPattern(index), 7);

  // The average is taken over the characters plus start and stop: a total of 0.5 for two
  // characters gives 0.5 / 4 = 0.125 and passes. The negated comparison also turns away a cost
  // that is not a number.
  if (!(cost / (characters + 2) < c_dMaxErrorForTransformingRunsToPatterns)) {
    return kDecodeInvalidSymbol;
  }
  return DecodeCharacters(normalized, 8, characters, result, flagWord);
}

int BAR_DecodeCodabar(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCodabarDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
