/*
 * Supplies the table-driven steps shared by the format decoders: testing run counts and fixed
 * patterns, turning normalized digits into character indexes, and turning indexes into checked
 * text. DecodeCharacters links them, going through PatternsToIndexes and base-4 hashes to the
 * virtual DecodeIndexes. For measured widths, BestPatternOfTable compares a group of runs with
 * each row of a table by relative deviation. The methods here change no decoder state and report
 * through their return values and output arguments.
 */
#include "barcode/1d/decoders/CFormatDecoder.h"

#include <cmath>
#include <cstring>

namespace tnbc {

bool CFormatDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  // Both lengths are checked first, since the unsigned subtraction for the stop position would
  // otherwise wrap. A pattern of length 0 is not compared at all.
  if (runs.count < startLength || runs.count < stopLength) return false;
  if (startLength != 0 && std::memcmp(runs.digits, startDigits, startLength) != 0) return false;
  if (stopLength != 0 &&
      std::memcmp(runs.digits + (runs.count - stopLength), stopDigits, stopLength) != 0) {
    return false;
  }
  return true;
}

// The caller must supply charactersCount times the pattern length in digits. On failure, the
// indexes before the unknown character are already written.
bool CFormatDecoder::PatternsToIndexes(const char* digits, unsigned runsCount,
                                       unsigned* indexes, unsigned charactersCount) const {
  const unsigned length = GetPatternLength();
  for (unsigned j = 0; j < charactersCount; ++j) {
    if (!GetIndexFromHashCode(GetHashCodeForPattern(digits + j * length, length), indexes[j])) {
      return false;
    }
  }
  return true;
}

// Scans in index order, so equal hashes would resolve to the lowest index; index is unchanged on a
// miss.
bool CFormatDecoder::GetIndexFromHashCode(unsigned hash, unsigned& index) const {
  const unsigned count = GetCharactersCount();
  for (unsigned i = 0; i < count; ++i) {
    if (GetHashCode(i) == hash) {
      index = i;
      return true;
    }
  }
  return false;
}

// Each digit '0' to '3' takes two bits, so up to 16 digits fit without loss. "2100" gives ((2*4 +
// 1)*4 + 0)*4 + 0 = 144.
uint32_t CFormatDecoder::GetHashCodeForPattern(const char* digits, unsigned length) {
  uint32_t hash = 0;
  for (unsigned k = 0; k < length; ++k) {
    hash = hash * 4u + static_cast<uint32_t>(static_cast<unsigned char>(digits[k]) - '0');
  }
  return hash;
}

// Scales the pattern to the measured total and returns the summed deviation as a share of it. Runs
// 2, 4, 6 against 1, 1, 1 scale to 4 each, giving (2 + 0 + 2) / 12 = 0.33. A zero run total gives
// NaN, which fails every less-than test.
double CFormatDecoder::GetConversionToPatternCost(const unsigned short* runs,
                                                  const unsigned* widths, unsigned count) {
  double runSum = 0.0;
  double widthSum = 0.0;
  for (unsigned k = 0; k < count; ++k) {
    runSum += runs[k];
    widthSum += widths[k];
  }
  double deviation = 0.0;
  for (unsigned k = 0; k < count; ++k) {
    deviation += std::fabs(runs[k] - widths[k] * runSum / widthSum);
  }
  return deviation / runSum;
}

// Weights 3 and 1 alternate leftwards from the digit before the check, so one routine fits any
// length. For 96385074 the sum is 86 and the check is 4.
bool CFormatDecoder::HasValidMod10CheckDigit(const char* text, unsigned length) {
  if (length == 0) return false;
  long sum = 0;
  for (unsigned j = 1; j < length; ++j) {
    const long digit = static_cast<long>(static_cast<unsigned char>(text[length - 1 - j])) - '0';
    sum += digit * ((j % 2 == 1) ? 3 : 1);
  }
  long check = (10 - sum % 10) % 10;
  if (check < 0) check += 10;  // only for characters below '0'
  return static_cast<long>(static_cast<unsigned char>(text[length - 1])) - '0' == check;
}

// The first group of types is recomputed from the text and ignores checkVerified; the second
// returns checkVerified without reading the text. Unlisted types fail.
bool CFormatDecoder::HasCorrectChecksum(bool checkVerified, int type, const char* text,
                                        unsigned length) {
  switch (type) {
    case 1: case 2: case 4: case 8: case 16: case 128:
      return text != nullptr && HasValidMod10CheckDigit(text, length);
    case 32: case 4096: case 16384: case 32768: case 65536: case 131072: case 262144:
    case 524288: case 1048576:
      return checkVerified;
    default:
      return false;
  }
}

// A maxRuns or runsModulus of 0 switches that test off. With modulus 6 and offset 5, 61 runs pass
// because 66 is divisible by 6, while 62 fail.
bool CFormatDecoder::PassesRunCountTest(unsigned count) const {
  if (count < minRuns) return false;
  if (maxRuns != 0 && count > maxRuns) return false;
  if (runsModulus != 0) {
    const int64_t shifted = static_cast<int64_t>(count) + runsOffset;
    // Within 32 bits the narrower division gives the same remainder.
    if (shifted >= 0 && shifted <= INT64_C(0xFFFFFFFF)) {
      if (static_cast<uint32_t>(shifted) % runsModulus != 0) return false;
    } else if (shifted % static_cast<int64_t>(runsModulus) != 0) {
      return false;
    }
  }
  return true;
}

int CFormatDecoder::DecodeCharacters(const CNormalizedRuns& runs, unsigned first,
                                     unsigned count, CResult& result,
                                     unsigned short& flags) const {
  unsigned indexes[kMaxDecodedCharacters];
  // Must precede PatternsToIndexes, which writes count entries into the fixed array.
  if (count > kMaxDecodedCharacters) return kDecodeInvalidSymbol;
  if (!PatternsToIndexes(runs.digits + first, runs.count, indexes, count)) {
    return kDecodeInvalidSymbol;
  }
  return DecodeIndexes(indexes, count, result, flags);
}

// The text is stored even when the check fails, so callers must use the return value. Indexes must
// be 0 to 9, and count at most kMaxDecodedCharacters.
int CFormatDecoder::DecodeDigitsWithMod10(const unsigned* indexes, unsigned count,
                                          CResult& result, unsigned short& flags) {
  flags = 0;
  SetTextFromIndexes("0123456789", indexes, count, result);
  return HasValidMod10CheckDigit(result.text, count) ? kDecodeOk : kDecodeCheckNotVerified;
}

void CFormatDecoder::SetTextFromIndexes(const char* characters, const unsigned* indexes,
                                        unsigned count, CResult& result) {
  char text[kMaxDecodedCharacters] = {};
  if (count > kMaxDecodedCharacters) count = kMaxDecodedCharacters;
  for (unsigned j = 0; j < count; ++j) text[j] = characters[indexes[j]];
  // The length is passed along because a full buffer has no terminating zero.
  result.SetText(text, count);
}

bool BestPatternOfTable(const unsigned short* runs, unsigned count, const unsigned* rows,
                        unsigned rowCount, unsigned& index, double& cost) {
  if (rowCount == 0) return false;
  unsigned best = 0;
  double bestCost = CFormatDecoder::GetConversionToPatternCost(runs, rows, count);
  unsigned sharing = 1;
  for (unsigned i = 1; i < rowCount; ++i) {
    const double c = CFormatDecoder::GetConversionToPatternCost(runs, rows + i * count, count);
    if (c < bestCost) {
      bestCost = c;
      best = i;
      // A new minimum makes earlier ties irrelevant: costs 0.2, 0.2, 0.1 select row 2, while 0.2,
      // 0.1, 0.1 are refused as ambiguous.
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

}  // namespace tnbc
