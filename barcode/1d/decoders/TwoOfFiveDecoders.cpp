/*
 * Decodes six 2 of 5 symbologies from either of two inputs: normalized width digits
 * (DecodeNormalized) or, for the four classes with DecodeRuns, measured run widths. Both routes
 * first test the run count, then work out the number of characters from it, so the divisions below
 * rely on that test. The shared base helpers get the position of the first data run and the
 * character count, while GetHashCode, GetPattern and DecodeIndexes supply what differs between
 * formats. Interleaved has its own raw route, because two digits share each group of ten runs; it
 * rebuilds the width digits and then joins the normalized path at DecodeCharacters.
 */
#include "barcode/1d/decoders/TwoOfFiveDecoders.h"

#include <cmath>

namespace tnbc {

// ---------------------------------------------------------------------------------------
// Tables. Digit patterns (N narrow, W wide): 0 NNWWN, 1 WNNNW, 2 NWNNW, 3 WWNNN, 4 NNWNW,
// 5 WNWNN, 6 NWWNN, 7 NNNWW, 8 WNNWN, 9 NWNWN.

const char TwoOfFiveTables::c_xcCharacters[11] = "0123456789";
// Each hash reads the five width digits as a base 4 number, first element highest. Digit 0 is
// NNWWN, or 00110, which gives 16 + 4 = 20; digit 1 is 10001, which gives 256 + 1 = 257. The
// position in the table is the decoded digit, so the order must not change.
const uint32_t TwoOfFiveTables::c_uiHashCodes5[10] = {20, 257, 65, 320, 17, 272, 80, 5, 260, 68};
// The same digits with a narrow element after each one, so the pattern sits in every second place:
// digit 0 becomes 0000101000, or 1024 + 64 = 1088.
const uint32_t TwoOfFiveTables::c_uiHashCodes10[10] = {
    1088, 262148, 16388, 278528, 1028, 263168, 17408, 68, 262208, 16448};
// A trailing narrow gap adds a zero digit, so each value is four times its c_uiHashCodes5 entry:
// 20 becomes 80 and 257 becomes 1028.
const uint32_t TwoOfFiveTables::c_uiHashCodesGap[10] = {80,  1028, 260, 1280, 68,
                                                        1088, 320, 20,  1040, 272};
// Module widths for the raw route, each one more than the width digit. Row i must describe the
// same character as entry i of c_uiHashCodes5, since the raw route writes digits from these rows
// that are later looked up by hash.
const unsigned TwoOfFiveTables::c_xxuiPatterns5[10][5] = {
    {1, 1, 2, 2, 1}, {2, 1, 1, 1, 2}, {1, 2, 1, 1, 2}, {2, 2, 1, 1, 1}, {1, 1, 2, 1, 2},
    {2, 1, 2, 1, 1}, {1, 2, 2, 1, 1}, {1, 1, 1, 2, 2}, {2, 1, 1, 2, 1}, {1, 2, 1, 2, 1}};
// Rows match c_uiHashCodes10 in the same way; the second, fourth and later even elements are
// always narrow.
const unsigned TwoOfFiveTables::c_xxuiPatterns10[10][10] = {
    {1, 1, 1, 1, 2, 1, 2, 1, 1, 1}, {2, 1, 1, 1, 1, 1, 1, 1, 2, 1},
    {1, 1, 2, 1, 1, 1, 1, 1, 2, 1}, {2, 1, 2, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 2, 1, 1, 1, 2, 1}, {2, 1, 1, 1, 2, 1, 1, 1, 1, 1},
    {1, 1, 2, 1, 2, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 2, 1, 2, 1},
    {2, 1, 1, 1, 1, 1, 2, 1, 1, 1}, {1, 1, 2, 1, 1, 1, 2, 1, 1, 1}};

namespace {
// Upper limit handed to the raw routes. Interleaved compares it with the cost averaged over all
// its patterns, so one poor character can be offset by good ones.
constexpr double kMaxAverage = TwoOfFiveTables::c_dMaxErrorForTransformingRunsToPatterns;
}  // namespace

// ---------------------------------------------------------------------------------------
// Industrial 2 of 5

const char CIndustrial2Of5Decoder::c_xucStartPattern[6] = "10100";
const char CIndustrial2Of5Decoder::c_xucStopPattern[6] = "10001";
// The string patterns again as module widths, digit plus one: "10100" is 2 1 2 1 1. A change to
// one form needs the same change in the other.
const unsigned CIndustrial2Of5Decoder::c_xuiStartPattern[5] = {2, 1, 2, 1, 1};
const unsigned CIndustrial2Of5Decoder::c_xuiStopPattern[5] = {2, 1, 1, 1, 2};

// A symbol with n characters has 5 + 1 + 10n + 5 = 11 + 10n runs. So 21 is one character, 1011 is
// one hundred, and the count less 1 is a multiple of 10.
CIndustrial2Of5Decoder::CIndustrial2Of5Decoder()
    : CRunsDecoder(5, 5, c_xucStartPattern, c_xucStopPattern, 21, 1011, -1, 10,
                   c_xuiStartPattern, c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

int CIndustrial2Of5Decoder::DecodeIndexes(const unsigned* indexes, unsigned count,
                                          CResult& result, unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

unsigned CIndustrial2Of5Decoder::GetHashCode(unsigned index) const {
  return TwoOfFiveTables::c_uiHashCodes10[index];
}

const unsigned* CIndustrial2Of5Decoder::GetPattern(unsigned index) const {
  return TwoOfFiveTables::c_xxuiPatterns10[index];
}

int CIndustrial2Of5Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                             unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  // Data begins at run 6, after five start runs and the gap. The 11 runs taken off are those six
  // and the five of the stop: 31 runs give (31 - 11) / 10 = 2 characters.
  return DecodeCharacters(runs, 6, (runs.count - 11) / 10, result, flags);
}

int CIndustrial2Of5Decoder::DecodeRuns(const unsigned short* runs, unsigned count,
                                       CResult& result, unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return DecodeRunsCommon(runs, count, result, flags, (count - 11) / 10, c_xuiStartPattern, 5,
                          c_xuiStopPattern, 5, true, false, kMaxAverage);
}

// ---------------------------------------------------------------------------------------
// Inverted 2 of 5

const char CInverted2Of5Decoder::c_xucStartPattern[8] = "0101000";
const char CInverted2Of5Decoder::c_xucStopPattern[7] = "100010";
const unsigned CInverted2Of5Decoder::c_xuiStartPattern[7] = {1, 2, 1, 2, 1, 1, 1};
const unsigned CInverted2Of5Decoder::c_xuiStopPattern[6] = {2, 1, 1, 1, 2, 1};

// Seven start and six stop runs make 13 + 10n in total, hence 23 for one character, 1013 for one
// hundred, and a remainder of 3 to take off.
CInverted2Of5Decoder::CInverted2Of5Decoder()
    : CRunsDecoder(7, 6, c_xucStartPattern, c_xucStopPattern, 23, 1013, -3, 10,
                   c_xuiStartPattern, c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

int CInverted2Of5Decoder::DecodeIndexes(const unsigned* indexes, unsigned count,
                                        CResult& result, unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

unsigned CInverted2Of5Decoder::GetHashCode(unsigned index) const {
  return TwoOfFiveTables::c_uiHashCodes10[index];
}

// The Industrial rows serve here unchanged: the group begins at run 7, which is a space, so the
// elements that vary fall on spaces and the fixed narrow ones on bars.
const unsigned* CInverted2Of5Decoder::GetPattern(unsigned index) const {
  return TwoOfFiveTables::c_xxuiPatterns10[index];
}

int CInverted2Of5Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                           unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 7, (runs.count - 13) / 10, result, flags);
}

int CInverted2Of5Decoder::DecodeRuns(const unsigned short* runs, unsigned count,
                                     CResult& result, unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return DecodeRunsCommon(runs, count, result, flags, (count - 13) / 10, c_xuiStartPattern, 7,
                          c_xuiStopPattern, 6, false, false, kMaxAverage);
}

// ---------------------------------------------------------------------------------------
// Interleaved 2 of 5

const char CInterleaved2Of5Decoder::c_xucStartPattern[4] = "000";
const char CInterleaved2Of5Decoder::c_xucStopPattern[4] = "100";
// Holds three of the four narrow start elements. The fourth is tested separately on both routes,
// as digits[3] in DecodeNormalized and against the symbol's own widths in DecodeRuns.
const unsigned CInterleaved2Of5Decoder::c_xuiStartPattern[3] = {1, 1, 1};
const unsigned CInterleaved2Of5Decoder::c_xuiStopPattern[3] = {2, 1, 1};

// The total is 4 + 10p + 3 runs for p pairs: 17 is one pair, and 507 is fifty pairs or one hundred
// digits.
CInterleaved2Of5Decoder::CInterleaved2Of5Decoder()
    : CRunsDecoder(3, 3, c_xucStartPattern, c_xucStopPattern, 17, 507, -7, 10,
                   c_xuiStartPattern, c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

bool CInterleaved2Of5Decoder::PatternsToIndexes(const char* digits, unsigned,
                                                unsigned* indexes,
                                                unsigned charactersCount) const {
  // Splits each ten-digit group into its even places (bars) and odd places (spaces) and looks both
  // up. "1001000011" gives bars 10001, hash 257, digit 1, and spaces 01001, hash 65, digit 2, so
  // the pair reads 12. An unknown hash fails the whole symbol, and entries of indexes written
  // before it remain.
  for (unsigned j = 0; j < charactersCount / 2; ++j) {
    const char* pair = digits + 10 * j;
    char bars[5];
    char spaces[5];
    for (unsigned k = 0; k < 5; ++k) {
      bars[k] = pair[2 * k];
      spaces[k] = pair[2 * k + 1];
    }
    if (!GetIndexFromHashCode(GetHashCodeForPattern(bars, 5), indexes[2 * j])) return false;
    if (!GetIndexFromHashCode(GetHashCodeForPattern(spaces, 5), indexes[2 * j + 1])) {
      return false;
    }
  }
  return true;
}

int CInterleaved2Of5Decoder::DecodeIndexes(const unsigned* indexes, unsigned count,
                                           CResult& result, unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

unsigned CInterleaved2Of5Decoder::GetHashCode(unsigned index) const {
  return TwoOfFiveTables::c_uiHashCodes5[index];
}

const unsigned* CInterleaved2Of5Decoder::GetPattern(unsigned index) const {
  return TwoOfFiveTables::c_xxuiPatterns5[index];
}

int CInterleaved2Of5Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                              unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  // The start is four narrow elements, of which the fixed patterns hold three: a wide
  // fourth makes them the end of a digit pair (a read that began inside the symbol).
  if (runs.digits == nullptr || runs.digits[3] != '0') return kDecodeInvalidSymbol;
  // Each group of ten runs yields two digits: 27 runs hold two pairs, so four characters are read
  // from run 4.
  return DecodeCharacters(runs, 4, 2 * ((runs.count - 7) / 10), result, flags);
}

bool CInterleaved2Of5Decoder::GroupWidthsAgree(const unsigned short* runs, unsigned pairs,
                                               unsigned parity) {
  // Without this, no pairs would mean a division by zero for the average.
  if (pairs == 0) return true;
  uint64_t total = 0;
  for (unsigned j = 0; j < pairs; ++j) {
    for (unsigned k = 0; k < 5; ++k) total += runs[4 + 10 * j + 2 * k + parity];
  }
  const double average = static_cast<double>(total) / pairs;
  for (unsigned j = 0; j < pairs; ++j) {
    unsigned width = 0;
    for (unsigned k = 0; k < 5; ++k) width += runs[4 + 10 * j + 2 * k + parity];
    // The limit scales with the average. Groups of 60 and 100 average 80 and may differ by 24, so
    // 20 passes; groups of 60 and 120 average 90 and may differ by 27, so 30 fails. A single pair
    // equals its own average and passes.
    if (std::fabs(width - average) > c_dMaxDigitWidthDeviation * average) return false;
  }
  return true;
}

int CInterleaved2Of5Decoder::DecodeRuns(const unsigned short* runs, unsigned count,
                                        CResult& result, unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  unsigned short localFlags = 0;
  // The caller may pass null when it has no use for the flags; DecodeCharacters still needs a word
  // to write to.
  unsigned short& flagWord = flags != nullptr ? *flags : localFlags;
  CNormalizedRuns normalized;
  normalized.Resize(count);
  char* digits = normalized.digits;
  digits[0] = digits[1] = digits[2] = digits[3] = '0';
  // Only runs 0 to 2 enter the cost. Run 3 is judged further down, once the symbol's narrow and
  // wide averages are known.
  double cost = GetConversionToPatternCost(runs, c_xuiStartPattern, 3);
  const unsigned pairs = (count - 7) / 10;
  // Every digit has two wide and three narrow elements, so its five bars (or spaces) are as
  // wide as any other digit's: groups much wider or narrower than the average are pieces of
  // another symbology, whose best patterns spell digits that are not there.
  if (!GroupWidthsAgree(runs, pairs, 0) || !GroupWidthsAgree(runs, pairs, 1)) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  // The symbol's narrow and wide bars and spaces, for the elements of its start.
  uint64_t widths[2][2] = {{0, 0}, {0, 0}};  // [space][wide]
  // Bars and spaces are kept apart so that bars printed too thick, which leaves the spaces thin,
  // do not shift the limit of the other colour.
  unsigned counts[2][2] = {{0, 0}, {0, 0}};
  for (unsigned j = 0; j < pairs; ++j) {
    const unsigned first = 4 + 10 * j;
    unsigned short bars[5];
    unsigned short spaces[5];
    for (unsigned k = 0; k < 5; ++k) {
      bars[k] = runs[first + 2 * k];
      spaces[k] = runs[first + 2 * k + 1];
    }
    unsigned barIndex = 0;
    unsigned spaceIndex = 0;
    double barCost = 0.0;
    double spaceCost = 0.0;
    if (!ConvertToBestPattern(bars, 5, barIndex, barCost) ||
        !ConvertToBestPattern(spaces, 5, spaceIndex, spaceCost)) {
      result.EmptyText();
      return kDecodeInvalidSymbol;
    }
    cost += barCost + spaceCost;
    for (unsigned k = 0; k < 5; ++k) {
      // Writes the digits of the best matching pattern, not of the measured widths, so the later
      // hash lookup sees only patterns from the table.
      digits[first + 2 * k] = static_cast<char>('0' + GetPattern(barIndex)[k] - 1);
      digits[first + 2 * k + 1] = static_cast<char>('0' + GetPattern(spaceIndex)[k] - 1);
      const unsigned wideBar = GetPattern(barIndex)[k] > 1 ? 1 : 0;
      const unsigned wideSpace = GetPattern(spaceIndex)[k] > 1 ? 1 : 0;
      widths[0][wideBar] += bars[k];
      ++counts[0][wideBar];
      widths[1][wideSpace] += spaces[k];
      ++counts[1][wideSpace];
    }
  }
  // The start is four narrow elements. The fixed patterns measure three of them against
  // each other only, which three wide ones pass as well: each of the four must be nearer the
  // symbol's narrow elements of its colour than its wide ones, or the runs begin at the end
  // of a digit pair (a read that began inside the symbol, or a piece beside a gap).
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned space = k % 2;
    // Every matched digit adds three narrow and two wide elements to its colour, so a zero count
    // means there were no pairs; the skip then avoids dividing by zero.
    if (counts[space][0] == 0 || counts[space][1] == 0) continue;
    const double narrow = static_cast<double>(widths[space][0]) / counts[space][0];
    const double wide = static_cast<double>(widths[space][1]) / counts[space][1];
    // A start run must lie below the midpoint of the two averages. With narrow 3 and wide 7, a run
    // of 4 passes (8 < 10) and a run of 5 fails (10 < 10 is false).
    if (!(2.0 * runs[k] < narrow + wide)) {
      result.EmptyText();
      return kDecodeInvalidSymbol;
    }
  }
  const unsigned stop = 4 + 10 * pairs;
  cost += GetConversionToPatternCost(runs + stop, c_xuiStopPattern, 3);
  WriteWidthDigits(digits + stop, c_xuiStopPattern, 3);
  // The sum covers 2 * pairs digits plus the start and the stop, hence the + 2. The negated
  // comparison also rejects a cost that is not a number.
  if (!(cost / (2 * pairs + 2) < kMaxAverage)) return kDecodeInvalidSymbol;
  return DecodeCharacters(normalized, 4, 2 * pairs, result, flagWord);
}

// ---------------------------------------------------------------------------------------
// IATA 2 of 5

const char CIata2Of5Decoder::c_xucStartPattern[4] = "000";
const char CIata2Of5Decoder::c_xucStopPattern[4] = "100";

// With 7 + 10n runs, 17 is one digit and 1007 is one hundred.
CIata2Of5Decoder::CIata2Of5Decoder()
    : CFormatDecoder(3, 3, c_xucStartPattern, c_xucStopPattern, 17, 1007, -7, 10) {}

int CIata2Of5Decoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                    unsigned short& flags) const {
  const int status = DecodeDigitsWithMod10(indexes, count, result, flags);
  if (status == kDecodeOk) return kDecodeOk;
  // Any status other than OK is replaced: seven or more digits are reported as read but not
  // verified, while six or fewer are refused, as so short a read has little else to support it.
  return count >= 7 ? kDecodeCheckNotVerified : kDecodeInvalidSymbol;
}

unsigned CIata2Of5Decoder::GetHashCode(unsigned index) const {
  return TwoOfFiveTables::c_uiHashCodes10[index];
}

int CIata2Of5Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                       unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 4, (runs.count - 7) / 10, result, flags);
}

// ---------------------------------------------------------------------------------------
// Matrix 2 of 5

const char CMatrix2Of5Decoder::c_xucStartPattern[6] = "10000";
const char CMatrix2Of5Decoder::c_xucStopPattern[6] = "10000";
const unsigned CMatrix2Of5Decoder::c_xuiStartPattern[5] = {2, 1, 1, 1, 1};
const unsigned CMatrix2Of5Decoder::c_xuiStopPattern[5] = {2, 1, 1, 1, 1};

// Characters take six runs here, gap included, so the total is 11 + 6n: 17 is one character and
// 611 is one hundred.
CMatrix2Of5Decoder::CMatrix2Of5Decoder()
    : CRunsDecoder(5, 5, c_xucStartPattern, c_xucStopPattern, 17, 611, -11, 6,
                   c_xuiStartPattern, c_xuiStopPattern, c_dMaxErrorForFixedPatterns) {}

bool CMatrix2Of5Decoder::PatternsToIndexes(const char* digits, unsigned, unsigned* indexes,
                                           unsigned charactersCount) const {
  for (unsigned j = 0; j < charactersCount; ++j) {
    // Steps six digits but hashes five, so the gap at 6 * j + 5 is never looked at and its width
    // cannot fail the character.
    if (!GetIndexFromHashCode(GetHashCodeForPattern(digits + 6 * j, 5), indexes[j])) {
      return false;
    }
  }
  return true;
}

int CMatrix2Of5Decoder::DecodeIndexes(const unsigned* indexes, unsigned count,
                                      CResult& result, unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

unsigned CMatrix2Of5Decoder::GetHashCode(unsigned index) const {
  return TwoOfFiveTables::c_uiHashCodes5[index];
}

const unsigned* CMatrix2Of5Decoder::GetPattern(unsigned index) const {
  return TwoOfFiveTables::c_xxuiPatterns5[index];
}

int CMatrix2Of5Decoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                         unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 6, (runs.count - 11) / 6, result, flags);
}

int CMatrix2Of5Decoder::DecodeRuns(const unsigned short* runs, unsigned count,
                                   CResult& result, unsigned short* flags) const {
  if (!PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return DecodeRunsCommon(runs, count, result, flags, (count - 11) / 6, c_xuiStartPattern, 5,
                          c_xuiStopPattern, 5, true, true, kMaxAverage);
}

// ---------------------------------------------------------------------------------------
// Datalogic 2 of 5

const char CDatalogicDecoder::c_xucStartPattern[4] = "000";
const char CDatalogicDecoder::c_xucStopPattern[4] = "100";

// Totals are 7 + 6n, and the minimum of 31 asks for four characters. The run count alone does not
// settle the format: 37 runs fit five characters here and three of IATA.
CDatalogicDecoder::CDatalogicDecoder()
    : CFormatDecoder(3, 3, c_xucStartPattern, c_xucStopPattern, 31, 607, -7, 6) {}

int CDatalogicDecoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                                     unsigned short& flags) const {
  // Every digit goes into the text as data and the result is always OK, so rejection has to come
  // from the earlier steps.
  flags = 0;
  SetTextFromIndexes(TwoOfFiveTables::c_xcCharacters, indexes, count, result);
  return kDecodeOk;
}

unsigned CDatalogicDecoder::GetHashCode(unsigned index) const {
  // Since the gap is hashed too, it must be narrow: 001100 is 80, digit 0, while a wide gap makes
  // it 81, which is not in the table.
  return TwoOfFiveTables::c_uiHashCodesGap[index];
}

int CDatalogicDecoder::DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                                        unsigned short& flags) const {
  if (!PassesRunCountTest(runs.count)) return kDecodeInvalidSymbol;
  return DecodeCharacters(runs, 4, (runs.count - 7) / 6, result, flags);
}

// ---------------------------------------------------------------------------------------
// Entry points of the normalized route

int BAR_DecodeIndustrial2of5(const CNormalizedRuns& runs, CResult& result,
                             unsigned short& flags) {
  // Each entry point builds its decoder on the stack for one call, so nothing carries over between
  // calls, and passes the status back unchanged.
  const CIndustrial2Of5Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeInverted2Of5(const CNormalizedRuns& runs, CResult& result,
                           unsigned short& flags) {
  const CInverted2Of5Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeInter2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CInterleaved2Of5Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeIATA2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CIata2Of5Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeMatrix2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CMatrix2Of5Decoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

int BAR_DecodeDatalogic2Of5(const CNormalizedRuns& runs, CResult& result,
                            unsigned short& flags) {
  const CDatalogicDecoder decoder;
  return decoder.DecodeNormalized(runs, result, flags);
}

}  // namespace tnbc
