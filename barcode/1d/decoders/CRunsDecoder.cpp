/*
 * Matches measured run widths to ideal module widths and turns them into the width digits that the
 * normalized route decodes. DecodeRunsCommon sizes a digit buffer, ConvertRunsToNormalizedRuns
 * fills it from start to stop with ConvertToBestPattern choosing the row of each character, and
 * the derived class's DecodeNormalized reads the outcome. The matching costs add up along the way,
 * so a read whose parts each fit only roughly can still be refused as a whole.
 */
#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

void WriteWidthDigits(char* digits, const unsigned* widths, unsigned count) {
  // Width 1 becomes '0' and width 4 becomes '3', so widths must be 1 or more to give a digit.
  for (unsigned k = 0; k < count; ++k) digits[k] = static_cast<char>('0' + widths[k] - 1);
}

bool CRunsDecoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  // Without this, count - stopLength could wrap below zero and both measurements could read past
  // the runs.
  if (count < startLength || count < stopLength) return false;
  const double cost = GetConversionToPatternCost(runs, startWidths, startLength) +
                      GetConversionToPatternCost(runs + (count - stopLength), stopWidths,
                                                 stopLength);
  return maxErrorForFixedPatterns > cost;
}

int CRunsDecoder::DecodeRuns(const unsigned short*, unsigned, CResult&,
                             unsigned short*) const {
  return kDecodeNoRawRoute;
}

bool CRunsDecoder::ConvertToBestPattern(const unsigned short* runs, unsigned count,
                                        unsigned& index, double& cost) const {
  const unsigned rows = GetCharactersCount();
  if (rows == 0) return false;
  unsigned best = 0;
  double bestCost = GetConversionToPatternCost(runs, GetPattern(0), count);
  // Counts the rows at the current lowest cost. Costs 0.4, 0.2, 0.2 end with 2 and are refused as
  // ambiguous; a further row at 0.1 resets it to 1 and wins.
  unsigned sharing = 1;
  for (unsigned i = 1; i < rows; ++i) {
    const double c = GetConversionToPatternCost(runs, GetPattern(i), count);
    if (c < bestCost) {
      bestCost = c;
      best = i;
      sharing = 1;
    } else if (c == bestCost) {
      ++sharing;
    }
  }
  if (sharing != 1) return false;
  index = best;
  cost = bestCost;
  return true;
}

bool CRunsDecoder::ConvertRunsToNormalizedRuns(CNormalizedRuns& out, double& cost,
                                               const unsigned short* runs, unsigned,
                                               unsigned charactersCount,
                                               const unsigned* startWidths_,
                                               unsigned startLength_,
                                               const unsigned* stopWidths_,
                                               unsigned stopLength_, bool gapAfterStart,
                                               bool gapAfterCharacter) const {
  cost = GetConversionToPatternCost(runs, startWidths_, startLength_);
  WriteWidthDigits(out.digits, startWidths_, startLength_);
  // p indexes runs and digits alike, so both stay in step. The run count is not consulted here:
  // the caller's charactersCount and gap choices must add up to the runs it has and the digits it
  // sized.
  unsigned p = startLength_;
  if (gapAfterStart) {
    out.digits[p] = '0';
    ++p;
  }
  const unsigned length = GetPatternLength();
  for (unsigned j = 0; j < charactersCount; ++j) {
    unsigned index = 0;
    double characterCost = 0.0;
    if (!ConvertToBestPattern(runs + p, length, index, characterCost)) return false;
    cost += characterCost;
    WriteWidthDigits(out.digits + p, GetPattern(index), length);
    p += length;
    if (gapAfterCharacter) ++p;
  }
  cost += GetConversionToPatternCost(runs + p, stopWidths_, stopLength_);
  WriteWidthDigits(out.digits + p, stopWidths_, stopLength_);
  return true;
}

int CRunsDecoder::DecodeRunsCommon(const unsigned short* runs, unsigned count,
                                   CResult& result, unsigned short* flags,
                                   unsigned charactersCount, const unsigned* startWidths_,
                                   unsigned startLength_, const unsigned* stopWidths_,
                                   unsigned stopLength_, bool gapAfterStart,
                                   bool gapAfterCharacter, double maxAverage) const {
  unsigned short localFlags = 0;
  unsigned short& flagWord = flags != nullptr ? *flags : localFlags;
  CNormalizedRuns normalized;
  normalized.Resize(count);
  double cost = 0.0;
  if (!ConvertRunsToNormalizedRuns(normalized, cost, runs, count, charactersCount, startWidths_,
                                   startLength_, stopWidths_, stopLength_, gapAfterStart,
                                   gapAfterCharacter)) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  // Start and stop count as one element each: ten characters with a total cost of 1.8 average 1.8
  // / 12 = 0.15. The negated comparison below also refuses a NaN average.
  const double average = cost / (charactersCount + 2);
  if (!(average < maxAverage)) return kDecodeInvalidSymbol;
  return DecodeNormalized(normalized, result, flagWord);
}

}  // namespace tnbc
