/*
 * Decodes Code 128 for all three start characters with one shared implementation; the derived
 * classes only supply the start pattern, the error limit and the starting code set. Raw runs are
 * matched to symbol patterns, written as width digits and turned into symbol values, while
 * normalized digits go directly to DecodeCharacters. The longer DecodeIndexes then does the real
 * work on the values: an optional repair, the walk through the code sets and the modulo-103 check.
 * DecodeRuns does not measure the stop, so HasCorrectFixedPatterns should come before it. The
 * lookup tables are built at compile time and are read-only.
 */
#include "barcode/1d/decoders/CCode128Decoder.h"

#include <cstring>

#include "barcode/1d/decoders/CRunsDecoder.h"
#include "barcode/1d/decoders/PatternTables.h"

namespace tnbc {

namespace {

#include "barcode/1d/decoders/Code128Tables.inc"

constexpr PatternTable<103, 6> kTable = MakePatternTableFromWidths<103, 6>(kCode128Widths);

// Hashes of elements 0 to 3 and of elements 2 to 5 of each symbol, indexed by symbol value; the
// two middle elements count in both.
struct FourElementHashes {
  uint32_t first[103];
  uint32_t last[103];
};

// Four elements as a base-4 number whose first element is the least significant digit.
constexpr FourElementHashes MakeFourElementHashes() {
  FourElementHashes h{};
  for (unsigned i = 0; i < 103; ++i) {
    uint32_t first = 0;
    uint32_t last = 0;
    for (unsigned k = 0, weight = 1; k < 4; ++k, weight *= 4) {
      // Widths 1 to 4 become digits 0 to 3, so a hash stays below 256. Widths 2, 1, 3, 4 give 1 +
      // 0 x 4 + 2 x 16 + 3 x 64 = 225.
      first += (kTable.widths[i][k] - 1) * weight;
      last += (kTable.widths[i][k + 2] - 1) * weight;
    }
    h.first[i] = first;
    h.last[i] = last;
  }
  return h;
}

constexpr FourElementHashes kFourElement = MakeFourElementHashes();

// Slot 96 stays zero from the initialization. Set A also holds a real NUL at value 64, so neither
// its length nor its end can be found by string functions.
struct CodeSets {
  char a[97];
  char b[97];
};

// Set A: ASCII 32 to 95, then 0 to 31; set B: ASCII 32 to 127.
constexpr CodeSets MakeCodeSets() {
  CodeSets s{};
  for (unsigned v = 0; v < 96; ++v) {
    // Value 33 is 'A' in both sets; value 65 is control character 1 in set A and 'a' in set B.
    s.a[v] = static_cast<char>(v < 64 ? v + 32 : v - 64);
    s.b[v] = static_cast<char>(v + 32);
  }
  return s;
}

constexpr CodeSets kCodeSets = MakeCodeSets();

// The one entry of `table` equal to the hash of four digits read first-least-significant.
bool FindFourElementValue(const uint32_t* table, const char* digits, unsigned& value) {
  uint32_t hash = 0;
  for (unsigned k = 0, weight = 1; k < 4; ++k, weight *= 4) {
    hash += static_cast<uint32_t>(static_cast<unsigned char>(digits[k]) - '0') * weight;
  }
  bool found = false;
  for (unsigned i = 0; i < 103; ++i) {
    if (table[i] != hash) continue;
    // Several symbols can share four elements; a second match makes the answer ambiguous. The
    // first match has already been stored in value by then, so value counts only when the result
    // is true.
    if (found) return false;
    value = i;
    found = true;
  }
  return found;
}

// (start value) + sum of value(i) x (i + 1): the weighted sum of the check symbol.
unsigned WeightedSum(const unsigned* values, unsigned dataCount, unsigned startSet) {
  // Start characters A, B and C have the values 103, 104 and 105. A single 33 after start B gives
  // 104 + 33 x 1 = 137, so its check symbol is 137 - 103 = 34.
  unsigned sum = startSet + 102;
  for (unsigned i = 0; i < dataCount; ++i) sum += values[i] * (i + 1);
  return sum;
}

}  // namespace

// Digits are module widths minus one, so 2 3 3 1 1 1 becomes 122000.
const char CCode128Decoder::c_xucStopPattern[7] = "122000";
const unsigned CCode128Decoder::c_xuiStopPattern[7] = {2, 3, 3, 1, 1, 1, 2};
const unsigned (*const CCode128Decoder::c_xxuiPatterns)[6] = kTable.widths;
const uint32_t* const CCode128Decoder::c_uiHashCodes = kTable.hashes;
const uint32_t* const CCode128Decoder::c_xuiHashCodeStart4Bits = kFourElement.first;
const uint32_t* const CCode128Decoder::c_xuiHashCodeStop4Bits = kFourElement.last;
const unsigned (*const CCode128Decoder::c_xxuiSubstitutions)[2] = kCode128Substitutions;
const char* const CCode128Decoder::c_uiCode128A = kCodeSets.a;
const char* const CCode128Decoder::c_uiCode128B = kCodeSets.b;

// The start digits leave out the first element, which is 2 modules wide in all three starts; the
// widths 2 1 1 4 1 2 thus appear as 00301.
const char CCode128TypeAFormatDecoder::c_xucStartPattern[6] = "00301";
const unsigned CCode128TypeAFormatDecoder::c_xuiStartPattern[6] = {2, 1, 1, 4, 1, 2};
const char CCode128TypeBFormatDecoder::c_xucStartPattern[6] = "00103";
const unsigned CCode128TypeBFormatDecoder::c_xuiStartPattern[6] = {2, 1, 1, 2, 1, 4};
const char CCode128TypeCFormatDecoder::c_xucStartPattern[6] = "00121";
const unsigned CCode128TypeCFormatDecoder::c_xuiStartPattern[6] = {2, 1, 1, 2, 3, 2};

// A symbol has 6 start runs, 6 for each symbol character and 7 stop runs: 19 is the check symbol
// alone, 613 is a hundred characters. The pattern pointers are stored, not copied, so the arrays
// must outlive the decoder. DecodeRuns also compares startWidths by address, so it has to be the
// start array of one of the three classes.
CCode128Decoder::CCode128Decoder(unsigned startSet_, const char* startDigits_,
                                 const unsigned* startWidths_,
                                 double maxErrorForFixedPatterns_)
    : CFormatDecoder(5, 6, startDigits_, c_xucStopPattern, 19, 613, -13, 6),
      startWidths(startWidths_), stopWidths(c_xuiStopPattern),
      maxErrorForFixedPatterns(maxErrorForFixedPatterns_), startSet(startSet_) {}

CCode128TypeAFormatDecoder::CCode128TypeAFormatDecoder()
    : CCode128Decoder(1, c_xucStartPattern, c_xuiStartPattern, c_dMaxErrorForFixedPatterns) {}
CCode128TypeBFormatDecoder::CCode128TypeBFormatDecoder()
    : CCode128Decoder(2, c_xucStartPattern, c_xuiStartPattern, c_dMaxErrorForFixedPatterns) {}
CCode128TypeCFormatDecoder::CCode128TypeCFormatDecoder()
    : CCode128Decoder(3, c_xucStartPattern, c_xuiStartPattern, c_dMaxErrorForFixedPatterns) {}

bool CCode128Decoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  if (runs.count < 7 || runs.digits == nullptr) return false;
  return std::memcmp(runs.digits + 1, startDigits, 5) == 0 &&
         std::memcmp(runs.digits + (runs.count - 7), c_xucStopPattern, 6) == 0;
}

int CCode128Decoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                   unsigned short& flags) const {
  bool leadingFnc1 = false;
  // Repair is turned off only by the exact value 0x4000. A leading FNC1 changes the word to
  // 0x4001, so a caller that reuses it for another symbol must set it again.
  const int status =
      DecodeIndexes(indexes, count, result, startSet, flags != 0x4000, leadingFnc1);
  if (leadingFnc1) flags = static_cast<unsigned short>(flags + 1);
  return status;
}

int CCode128Decoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                   unsigned startSet_, bool allowCorrection,
                                   bool& leadingFnc1) const {
  leadingFnc1 = false;
  // A count of zero would make count - 1 wrap around, and the upper bound protects the fixed
  // arrays below. The result is left untouched here.
  if (count == 0 || count > kMaxDecodedCharacters) return kDecodeInvalidSymbol;
  unsigned values[kMaxDecodedCharacters];
  // The repair works on a copy, so the caller's indexes keep the values that were read.
  std::memcpy(values, indexes, count * sizeof(unsigned));
  const unsigned dataCount = count - 1;
  const unsigned check = values[dataCount];

  // Repair: at most two substitutions by table pairs whose change of the weighted sum is
  // exactly the check's difference (short symbols only; the difference is not recomputed).
  if (count <= c_uiMaxSymbolsForCorrection && allowCorrection) {
    // Both terms are below 103, so the difference lies between -102 and 102 and is compared as it
    // is, without adding or subtracting 103.
    const int delta = static_cast<int>(check) -
                      static_cast<int>(WeightedSum(values, dataCount, startSet_) % 103);
    unsigned substitutions = 0;
    for (unsigned i = 0; delta != 0 && i < dataCount && substitutions < 2; ++i) {
      for (const auto& pair : kCode128Substitutions) {
        if (substitutions >= 2) break;
        if (pair[0] != values[i]) continue;
        // Replacing the value at position i moves the sum by (to - from) x (i + 1). If the check
        // is 6 above the computed remainder, a pair that raises the value by 3 fits at the second
        // position, since 3 x 2 = 6.
        if ((static_cast<int>(pair[1]) - static_cast<int>(pair[0])) * static_cast<int>(i + 1) ==
            delta) {
          // Later pairs in the table are compared with the new value. One replacement settles the
          // check; a second moves the sum by the same difference again, so the final test fails
          // and the text is reported as not verified.
          values[i] = pair[1];
          ++substitutions;
        }
      }
    }
  }

  // Text: each value gives at most two characters.
  char text[2 * kMaxDecodedCharacters + 1] = {};
  unsigned length = 0;
  unsigned set = startSet_;
  bool shift = false;
  for (unsigned i = 0; i < dataCount; ++i) {
    const unsigned v = values[i];
    // In set C the values 96 to 99 are digit pairs too, which is why this test precedes those for
    // shift and code changes. Value 7 gives "07".
    if (set == 3 && v < 100) {
      text[length++] = static_cast<char>('0' + v / 10);
      text[length++] = static_cast<char>('0' + v % 10);
    } else if (set != 3 && v < 96) {
      // Shift swaps A and B for one character: the comparison flips the choice when shift is set.
      // A shift stays pending until a value below 96 uses it, even across a change of code set.
      const bool useA = (set == 1) != shift;
      text[length++] = useA ? kCodeSets.a[v] : kCodeSets.b[v];
      shift = false;
    } else if (set != 3 && v == c_uiShiftCodeword) {
      shift = true;
    } else if (set != 3 && v == c_uiCodeCCodeword) {
      set = 3;
    } else if (v == c_uiCodeBCodeword) {
      set = 2;  // FNC4 in set B: the set stays
    } else if (v == c_uiCodeACodeword) {
      set = 1;  // FNC4 in set A: the set stays
    } else if (v == c_uiFNC1Codeword) {
      // FNC1 as the very first value only marks the symbol and adds no text; anywhere later it
      // becomes the group separator.
      if (i == 0) {
        leadingFnc1 = true;
      } else {
        text[length++] = '\x1D';
      }
    }
    // 96 and 97 (FNC3, FNC2) give nothing.
  }
  // The text is stored before the check is evaluated, so after kDecodeCheckNotVerified the result
  // still holds it and the status must be looked at.
  result.SetText(text, length);
  return WeightedSum(values, dataCount, startSet_) % 103 == check ? kDecodeOk
                                                                   : kDecodeCheckNotVerified;
}

bool CCode128Decoder::ConvertToBestPattern(const unsigned short* runs, unsigned count,
                                           unsigned& index, double& cost) const {
  // The table is passed as one flat block of rows of six widths, so another run count would not
  // line up with its rows.
  if (count != c_uiPatternLength) return false;
  return BestPatternOfTable(runs, count, &kTable.widths[0][0], c_uiSymbolCount, index, cost);
}

bool CCode128Decoder::RunsToNormalizedRuns(const unsigned short* runs, unsigned count,
                                           CNormalizedRuns& out) const {
  // For a symbol of 25 runs DecodeRuns passes 12, which is 2 groups: digits 6 to 17 are filled
  // from patterns, and the 6 before and 7 after them are set to '0'. The start and stop are
  // therefore not present in the output, and HasFixedPatterns cannot be used on it.
  const unsigned groups = count / 6;
  if (out.count < 6 + 6 * groups) return false;
  std::memset(out.digits, '0', 6);
  double cost = 0.0;
  for (unsigned i = 0; i < groups; ++i) {
    unsigned index = 0;
    double groupCost = 0.0;
    if (!ConvertToBestPattern(runs + 6 * i, 6, index, groupCost)) return false;
    cost += groupCost;
    WriteWidthDigits(out.digits + 6 + 6 * i, kTable.widths[index], 6);
  }
  for (unsigned p = 6 + 6 * groups; p < out.count; ++p) out.digits[p] = '0';
  return cost / groups < c_dMaxErrorForTransformingRunsToPatterns;
}

bool CCode128Decoder::HasValidLast4Bars(const char* digits, unsigned& value) {
  return FindFourElementValue(kFourElement.last, digits, value);
}

bool CCode128Decoder::HasValidFirst4Bars(const char* digits, unsigned& value) {
  return FindFourElementValue(kFourElement.first, digits, value);
}

bool CCode128Decoder::HasCorrectFixedPatterns(const unsigned short* runs,
                                              unsigned count) const {
  // The count test has to come first, because count - 7 below relies on the minimum length.
  if (runs == nullptr || !PassesRunCountTest(count)) return false;
  const double cost = GetConversionToPatternCost(runs, startWidths, 6) +
                      GetConversionToPatternCost(runs + (count - 7), stopWidths, 7);
  return maxErrorForFixedPatterns > cost;
}

int CCode128Decoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                                unsigned short* flags) const {
  if (runs == nullptr || !PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  unsigned short localFlags = 0;
  unsigned short& flagWord = flags != nullptr ? *flags : localFlags;
  // The start test tolerates a lot: the first six runs must at least fit this start
  // character better than any symbol value or the other two starts, or a piece of a symbol
  // (or another start) is read as this code set, and only the check character stands
  // between it and a wrong text.
  const double startCost = GetConversionToPatternCost(runs, startWidths, 6);
  for (unsigned value = 0; value < c_uiSymbolCount; ++value) {
    // A tie is refused as well: the start has to be strictly the closest pattern.
    if (GetConversionToPatternCost(runs, c_xxuiPatterns[value], 6) <= startCost) {
      return kDecodeInvalidSymbol;
    }
  }
  const unsigned* starts[3] = {CCode128TypeAFormatDecoder::c_xuiStartPattern,
                               CCode128TypeBFormatDecoder::c_xuiStartPattern,
                               CCode128TypeCFormatDecoder::c_xuiStartPattern};
  for (const unsigned* other : starts) {
    // The decoder's own start is skipped by address; otherwise it would tie with itself and
    // nothing would be accepted.
    if (other != startWidths && GetConversionToPatternCost(runs, other, 6) <= startCost) {
      return kDecodeInvalidSymbol;
    }
  }
  CNormalizedRuns normalized;
  normalized.Resize(count);
  if (!RunsToNormalizedRuns(runs + 6, count - 13, normalized)) return kDecodeInvalidSymbol;
  // At most (613 - 13) / 6 = 100 values, the check included. Raising the run limit in the
  // constructor needs a matching look at kMaxDecodedCharacters, which sizes this array.
  const unsigned n = (count - 13) / 6;
  unsigned indexes[kMaxDecodedCharacters];
  if (!PatternsToIndexes(normalized.digits + 6, count, indexes, n)) {
    return kDecodeInvalidSymbol;
  }
  // An unverified check counts as an invalid symbol on this route, because the patterns were only
  // estimated from the runs.
  return DecodeIndexes(indexes, n, result, flagWord) == kDecodeOk ? kDecodeOk
                                                                   : kDecodeInvalidSymbol;
}

// The start character is not compared here. The code set and the start value in the check sum come
// from the class in use, so the caller has to pick the decoder that matches the symbol, for
// example through HasFixedPatterns.
int CCode128Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                      unsigned short& flags) const {
  if (runs.digits == nullptr || !PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 6, (runs.count - 13) / 6, result, flags);
}

int BAR_DecodeCode128A(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCode128TypeAFormatDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeCode128B(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCode128TypeBFormatDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeCode128C(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CCode128TypeCFormatDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
