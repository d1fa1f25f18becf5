/*
 * Decodes Code 39 from normalized width digits or raw run lengths. The two routes find the end
 * differently: the normalized one searches for the first stop pattern at character boundaries and
 * ignores what follows, while the raw one takes the last nine runs as the stop. Both work with
 * indexes into the same character table, whose positions are also the values for the modulo-43
 * check. HasFixedPatterns and HasCorrectFixedPatterns test the ends for their route and belong
 * before decoding.
 */
#include "barcode/1d/decoders/CCode39Decoder.h"

#include <cstring>

#include "barcode/1d/decoders/PatternTables.h"

namespace tnbc {

namespace {

// The published Code 39 patterns (b s b s b s b s b; 1 wide), in check-value order.
constexpr const char* kCode39Digits[43] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000",
    "001110000", "000100101", "100100100", "001100100", "100001001", "001001001",
    "101001000", "000011001", "100011000", "001011000", "000001101", "100001100",
    "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110",
    "110000001", "011000001", "111000000", "010010001", "110010000", "011010000",
    "010000101", "110000100", "011000100", "010101000", "010100010", "010001010",
    "000101010"};

// The start and stop pattern has no row, so it cannot be read as a message character.
constexpr PatternTable<43, 9> kTable = MakePatternTable<43, 9>(kCode39Digits);

// 10 x floor((count + 1) / 10): the stop is searched at digits 20, 30, ... below it.
unsigned StopSearchEnd(unsigned count) { return 10u * ((count + 1u) / 10u); }

}  // namespace

const char CCode39Decoder::c_xcCharacters[44] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
const char CCode39Decoder::c_xucStartPattern[10] = "010010100";
const char CCode39Decoder::c_xucStopPattern[10] = "010010100";
const unsigned CCode39Decoder::c_xuiStartPattern[9] = {1, 2, 1, 1, 2, 1, 2, 1, 1};
const unsigned CCode39Decoder::c_xuiStopPattern[9] = {1, 2, 1, 1, 2, 1, 2, 1, 1};

// Start and gap take 10 runs, each character 10, the stop 9: 19 + 10n, so 29 is one character and
// 1019 a hundred.
CCode39Decoder::CCode39Decoder()
    : CRunsDecoder(0, 0, nullptr, nullptr, 29, 1019, 1, 10, nullptr, nullptr,
                   c_dMaxErrorForFixedPatterns) {}

bool CCode39Decoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  if (runs.count < 9 || runs.count + 1 < 30) return false;
  if (std::memcmp(runs.digits, c_xucStartPattern, 9) != 0) return false;
  const unsigned end = StopSearchEnd(runs.count);
  // The search begins at 20, since start and at least one character come first. The count need not
  // fit the 10-run step: extra digits after the stop are accepted.
  for (unsigned i = 20; i < end; i += 10) {
    if (std::memcmp(runs.digits + i, c_xucStopPattern, 9) == 0) return true;
  }
  return false;
}

bool CCode39Decoder::PatternsToIndexes(const char* digits, unsigned, unsigned* indexes,
                                       unsigned charactersCount) const {
  for (unsigned j = 0; j < charactersCount; ++j) {
    // Digit 10j + 9 is the gap between characters and is not part of the hash.
    if (!GetIndexFromHashCode(GetHashCodeForPattern(digits + 10 * j, 9), indexes[j])) {
      return false;
    }
  }
  return true;
}

int CCode39Decoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                  unsigned short& flags) const {
  flags = 0;
  SetTextFromIndexes(c_xcCharacters, indexes, count, result);
  // Without this return, count - 1 below would wrap around.
  if (count == 0) return kDecodeCheckNotVerified;
  unsigned sum = 0;
  for (unsigned j = 0; j + 1 < count; ++j) sum += indexes[j];
  // The last character is compared with the sum of the others: A, B, L have the values 10, 11 and
  // 21, and 10 + 11 = 21 verifies. The check character is optional in Code 39, so a mismatch is a
  // separate status and the text is kept, with the last character in it.
  return indexes[count - 1] == sum % 43 ? kDecodeOk : kDecodeCheckNotVerified;
}

unsigned CCode39Decoder::GetHashCode(unsigned index) const { return kTable.hashes[index]; }

const unsigned* CCode39Decoder::GetPattern(unsigned index) const {
  return kTable.widths[index];
}

bool CCode39Decoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  if (count < 29 || (count + 1) % 10 != 0) return false;
  // The last nine runs must be the stop; the limit is on both costs together.
  const double cost = GetConversionToPatternCost(runs, c_xuiStartPattern, 9) +
                      GetConversionToPatternCost(runs + (count - 9), c_xuiStopPattern, 9);
  return cost < c_dMaxErrorForFixedPatterns;
}

int CCode39Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                     unsigned short& flags) const {
  if (runs.count + 1 < 30) return kDecodeInvalidSymbol;
  const unsigned end = StopSearchEnd(runs.count);
  // Zero can stand for "not found" because no stop is looked for below 20.
  unsigned stop = 0;
  for (unsigned i = 20; i < end; i += 10) {
    if (std::memcmp(runs.digits + i, c_xucStopPattern, 9) == 0) {
      stop = i;
      break;
    }
  }
  if (stop == 0) return kDecodeInvalidSymbol;
  // A stop at digit 20 + 10k leaves k + 1 characters after the start: a stop at 40 gives 40 / 10 -
  // 1 = 3.
  return DecodeCharacters(runs, 10, stop / 10 - 1, result, flags);
}

int CCode39Decoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  // For 19 + 10n runs the division gives (10n + 8) / 10 = n, so 39 runs hold two characters.
  return DecodeRunsCommon(runs, count, result, flags, (count - 11) / 10, c_xuiStartPattern, 9,
                          c_xuiStopPattern, 9, true, true,
                          c_dMaxErrorForTransformingRunsToPatterns);
}

int BAR_DecodeCode39(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCode39Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
