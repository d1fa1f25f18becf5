/*
 * Decodes the fixed-length EAN and UPC symbols and their add-ons into digit text, reading
 * characters and guards at run positions listed in constant tables. Pixel widths enter through
 * DecodeRuns, where DecodeRunsAt snaps them to the nearest patterns, writes those as digit
 * characters and calls the virtual DecodeNormalized. The BAR_ functions start directly at the
 * normalized step. There, four digit characters at a time are hashed and looked up, and the mix of
 * sets A and B supplies a leading digit, a check digit or a consistency test. Normalized decoding
 * does not test the guards itself; HasFixedPatterns and HasCorrectFixedPatterns do that
 * separately.
 */
#include "barcode/1d/decoders/CEanDecoder.h"

#include <cmath>
#include <cstring>


namespace tnbc {

namespace {

// Digit characters of each symbol, by the position of their first run.
constexpr unsigned kEan13DigitRuns[12] = {3, 7, 11, 15, 19, 23, 32, 36, 40, 44, 48, 52};
// Four digits end at run 18, and the five-run centre guard 19 to 23 pushes the fifth digit to run
// 24.
constexpr unsigned kEan8DigitRuns[8] = {3, 7, 11, 15, 24, 28, 32, 36};
constexpr unsigned kUpceDigitRuns[6] = {3, 7, 11, 15, 19, 23};

// Guards measured besides runs 0 to 2: their first runs.
constexpr unsigned kEan13Guards[2] = {28, 56};
// Run 20 starts the middle three runs of the centre guard 19 to 23; run 40 starts the end guard.
constexpr unsigned kEan8Guards[2] = {20, 40};
constexpr unsigned kUpceTestGuards[2] = {28, 30};
// Together these two triples cover the six closing runs 27 to 32 once each.
constexpr unsigned kUpceDecodeGuards[2] = {27, 30};

// Digits that must be '0' on the normalized route.
constexpr unsigned kEan13GuardDigits[9] = {0, 1, 2, 28, 29, 30, 56, 57, 58};
constexpr unsigned kEan8GuardDigits[9] = {0, 1, 2, 20, 21, 22, 40, 41, 42};
constexpr unsigned kUpceGuardDigits[8] = {0, 1, 2, 28, 29, 30, 31, 32};

// The twelve set-A digits of EAN-13 / UPC-A positions; false at the first miss.
bool DecodeSetADigits(const CNormalizedRuns& runs, const unsigned* positions, unsigned count,
                      unsigned* digits) {
  // On a miss, the entries of digits before position k are already written, so callers must
  // discard the array when this returns false.
  for (unsigned k = 0; k < count; ++k) {
    if (!CEanDecoder::LookUpDigitSetA(runs.digits + positions[k], digits[k])) return false;
  }
  return true;
}

}  // namespace

// Set A (L) patterns of digits 0 to 9, then set B (G), as module widths space, bar, space,
// bar (the right-hand R patterns, bar first, have the widths of set A).
const unsigned CEanDecoder::c_xxuiPatterns[20][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
    {1, 1, 2, 3}, {1, 2, 2, 2}, {2, 2, 1, 2}, {1, 1, 4, 1}, {2, 3, 1, 1},
    {1, 3, 2, 1}, {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3}};
// A normalized digit is the module width less one, and the hash reads four of them in base 4.
// Digit 0 is 3,2,1,1, written "2100", so its hash is 2*64 + 1*16 = 144. These values must stay in
// step with the first ten rows of c_xxuiPatterns.
const uint32_t CEanDecoder::c_xuiHashCodesSetA[10] = {144, 84, 69, 48, 9, 24, 3, 33, 18, 129};
// Each set B row is the set A row of the same digit read backwards: digit 0 becomes 1,1,2,3, or
// "0012", with hash 1*4 + 2 = 6. No value occurs in both tables, so a hash identifies the set as
// well as the digit.
const uint32_t CEanDecoder::c_xuiHashCodesSetB[10] = {6, 21, 81, 12, 96, 36, 192, 72, 132, 66};
// Base-4 numbers whose digits are 1 for set B and 0 for set A, taken from the second to the sixth
// left-hand character. Leading digit 1 has the sets A,B,A,B,B there, giving 64 + 4 + 1 = 69.
const uint32_t CEanDecoder::c_xuiHashCodesParityA[10] = {0,   69,  81,  84,  261,
                                                         321, 336, 273, 276, 324};
// The same coding over five characters, two of them in set B. Entry 0 is B,B,A,A,A, giving 256 +
// 64 = 320.
const uint32_t CEanDecoder::c_xuiHashCodesParityE[10] = {320, 272, 260, 257, 80,
                                                         20,  5,   68,  65,  17};
const char CEanDecoder::c_xucFixedPattern[4] = "000";
const unsigned CEanDecoder::c_xuiFixedRuns[3] = {1, 1, 1};
const char CEanDecoder::c_xcCharacters[11] = "0123456789";

// As widths less one, "001" stands for runs of 1, 1 and 2 modules, and the "00" delineator for two
// single modules.
const char CAdd2DigitsDecoder::c_xucAddStartPattern[4] = "001";
const char CAdd2DigitsDecoder::c_xucAddFixedPattern[3] = "00";
const char CAdd5DigitsDecoder::c_xucAddStartPattern[4] = "001";
const char CAdd5DigitsDecoder::c_xucAddFixedPattern[3] = "00";

// The same run count is passed for both limits because these symbols have one exact length.
// GuardsFit, DigitsAreZero and DecodeRunsAt compare against minRuns before they use fixed
// positions.
CEanDecoder::CEanDecoder(uint32_t expectedRuns)
    : CRunsDecoder(0, 0, nullptr, nullptr, expectedRuns, expectedRuns, 0, 0, nullptr, nullptr,
                   c_dMaxErrorForFixedPatterns) {}

int CEanDecoder::DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                               unsigned short& flags) const {
  return DecodeDigitsWithMod10(indexes, count, result, flags);
}

// The cost is relative to the total of the four runs, so the module size need not be known. A tie
// between two rows makes BestPatternOfTable fail rather than pick one.
bool CEanDecoder::ConvertToBestPattern(const unsigned short* runs, unsigned count,
                                       unsigned& index, double& cost) const {
  if (count != 4) return false;
  return BestPatternOfTable(runs, 4, &c_xxuiPatterns[0][0], 20, index, cost);
}

const unsigned* CEanDecoder::GetPattern(unsigned index) const {
  // The modulo keeps an index beyond 19 inside the table.
  return c_xxuiPatterns[index % 20];
}

// Leaves digit and isSetB unchanged when the hash is in neither set.
bool CEanDecoder::LookUpDigit(const char* digits, unsigned& digit, bool& isSetB) {
  const uint32_t hash = GetHashCodeForPattern(digits, 4);
  for (unsigned d = 0; d < 10; ++d) {
    if (c_xuiHashCodesSetA[d] == hash) {
      digit = d;
      isSetB = false;
      return true;
    }
  }
  for (unsigned d = 0; d < 10; ++d) {
    if (c_xuiHashCodesSetB[d] == hash) {
      digit = d;
      isSetB = true;
      return true;
    }
  }
  return false;
}

bool CEanDecoder::LookUpDigitSetA(const char* digits, unsigned& digit) {
  bool isSetB = false;
  // A set B match returns false too, but digit has then already been written.
  return LookUpDigit(digits, digit, isSetB) && !isSetB;
}

bool CEanDecoder::LookUpParity(const uint32_t* table, uint32_t parity, unsigned& position) {
  for (unsigned k = 0; k < 10; ++k) {
    if (table[k] == parity) {
      position = k;
      return true;
    }
  }
  return false;
}

// Adds up the costs of the opening guard and the listed guards, so one poor guard can be offset by
// good ones: costs of 0.6, 0.1 and 0.1 pass at 0.8. A guard whose three runs are all zero gives a
// NaN cost, which fails the comparison.
bool CEanDecoder::GuardsFit(const unsigned short* runs, unsigned count,
                            const unsigned* guardStarts, unsigned guardCount) const {
  // The exact count also keeps the fixed guard positions inside the run array.
  if (runs == nullptr || count != minRuns) return false;
  double cost = GetConversionToPatternCost(runs, c_xuiFixedRuns, 3);
  for (unsigned g = 0; g < guardCount; ++g) {
    cost += GetConversionToPatternCost(runs + guardStarts[g], c_xuiFixedRuns, 3);
  }
  return cost < c_dMaxErrorForFixedPatterns;
}

bool CEanDecoder::DigitsAreZero(const CNormalizedRuns& runs, const unsigned* positions,
                                unsigned positionCount) const {
  if (runs.digits == nullptr || runs.count != minRuns) return false;
  for (unsigned k = 0; k < positionCount; ++k) {
    if (runs.digits[positions[k]] != '0') return false;
  }
  return true;
}

// Rebuilds a normalized symbol from pixel widths and then decodes it. The order matters: character
// widths are checked before pattern matching, and the total cost is judged before DecodeNormalized
// may set the text. An unusable character empties the text, while a wrong run count or too high an
// average cost leaves the result as it was.
int CEanDecoder::DecodeRunsAt(const unsigned short* runs, unsigned count, CResult& result,
                              unsigned short* flags, const unsigned* digitRuns,
                              unsigned digitCount, const unsigned* guardRuns,
                              unsigned guardCount) const {
  if (runs == nullptr || count != minRuns) return kDecodeInvalidSymbol;
  unsigned short localFlags = 0;
  // Callers may pass a null flags pointer; the normalized step needs a reference, so a local word
  // takes its place.
  unsigned short& flagWord = flags != nullptr ? *flags : localFlags;
  CNormalizedRuns normalized;
  normalized.Resize(count);
  // Guard positions keep this '0' whatever was measured there. Their real widths count through the
  // cost below, since DecodeNormalized does not look at them.
  std::memset(normalized.digits, '0', count);  // guards
  double cost = GetConversionToPatternCost(runs, c_xuiFixedRuns, 3);
  // The best pattern of four runs does not depend on their total width, but every digit
  // character is seven modules wide: four runs much wider or narrower than the symbol's
  // average digit straddle two characters (a trace that began a bar or two late), and their
  // best patterns spell digits that are not there.
  uint64_t digitPixels = 0;
  for (unsigned k = 0; k < digitCount; ++k) {
    for (unsigned r = 0; r < 4; ++r) digitPixels += runs[digitRuns[k] + r];
  }
  const double averageDigit = static_cast<double>(digitPixels) / digitCount;
  for (unsigned k = 0; k < digitCount; ++k) {
    unsigned index = 0;
    double digitCost = 0.0;
    const unsigned width = runs[digitRuns[k]] + runs[digitRuns[k] + 1] +
                           runs[digitRuns[k] + 2] + runs[digitRuns[k] + 3];
    // With an average of 21 pixels per character the allowed deviation is 6.3, so totals from 15
    // to 27 pass and 14 or 28 fail.
    if (std::fabs(width - averageDigit) > c_dMaxDigitWidthDeviation * averageDigit ||
        !ConvertToBestPattern(runs + digitRuns[k], 4, index, digitCost)) {
      result.EmptyText();
      return kDecodeInvalidSymbol;
    }
    cost += digitCost;
    // The chosen row may belong to either set; LookUpDigit recovers the set later from the digits
    // written here.
    WriteWidthDigits(normalized.digits + digitRuns[k], c_xxuiPatterns[index], 4);
  }
  for (unsigned g = 0; g < guardCount; ++g) {
    cost += GetConversionToPatternCost(runs + guardRuns[g], c_xuiFixedRuns, 3);
  }
  // The 3 counts the opening guard and the two guards each caller passes, so it must change if
  // guardCount does. EAN-13 averages over 15 elements, which keeps its total cost below 15 * 0.19
  // = 2.85.
  const double average = cost / (digitCount + 3);
  // Written as a negated less-than so that a NaN average, caused by a group of zero-width runs, is
  // rejected as well.
  if (!(average < c_dMaxErrorForTransformingRunsToPatterns)) return kDecodeInvalidSymbol;
  return DecodeNormalized(normalized, result, flagWord);
}

// ---------------------------------------------------------------------------------------
// EAN-13

bool CEan13Decoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  // Tests the middle three runs of the centre guard, 28 to 30, besides the two outer guards.
  return DigitsAreZero(runs, kEan13GuardDigits, 9);
}

bool CEan13Decoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  return GuardsFit(runs, count, kEan13Guards, 2);
}

int CEan13Decoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                              unsigned short* flags) const {
  return DecodeRunsAt(runs, count, result, flags, kEan13DigitRuns, 12, kEan13Guards, 2);
}

// Twelve characters yield thirteen digits: slots 1 to 12 come from the bars and slot 0 from the
// set pattern of the left half. A failed check digit still leaves the text set, with
// kDecodeCheckNotVerified returned.
int CEan13Decoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                        unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[13];
  uint32_t parity = 0;
  for (unsigned k = 0; k < 6; ++k) {
    bool isSetB = false;
    if (!LookUpDigit(runs.digits + kEan13DigitRuns[k], digits[k + 1], isSetB)) {
      return kDecodeInvalidSymbol;
    }
    if (k == 0) {
      // The first left-hand character is in set A for every leading digit, so it carries no parity
      // and set B here rules the symbol out.
      if (isSetB) return kDecodeInvalidSymbol;
    } else {
      // Multiplying by 4 instead of 2 matches the spacing of c_xuiHashCodesParityA.
      parity = parity * 4u + (isSetB ? 1u : 0u);
    }
  }
  unsigned leading = 0;
  if (!LookUpParity(c_xuiHashCodesParityA, parity, leading) || leading == 0) {
    return kDecodeInvalidSymbol;  // all-L parity is UPC-A's
  }
  digits[0] = leading;
  // The right half takes character positions 6 to 11 and fills digits 7 to 12; set B is not
  // allowed there.
  if (!DecodeSetADigits(runs, kEan13DigitRuns + 6, 6, digits + 7)) return kDecodeInvalidSymbol;
  return DecodeIndexes(digits, 13, result, flags);
}

// ---------------------------------------------------------------------------------------
// EAN-8

bool CEan8Decoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  return DigitsAreZero(runs, kEan8GuardDigits, 9);
}

bool CEan8Decoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  return GuardsFit(runs, count, kEan8Guards, 2);
}

int CEan8Decoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) const {
  return DecodeRunsAt(runs, count, result, flags, kEan8DigitRuns, 8, kEan8Guards, 2);
}

int CEan8Decoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                       unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[8];
  // Both halves use the set A widths, so there is no parity to decode and a set B match refuses
  // the symbol.
  if (!DecodeSetADigits(runs, kEan8DigitRuns, 8, digits)) return kDecodeInvalidSymbol;
  return DecodeIndexes(digits, 8, result, flags);
}

// ---------------------------------------------------------------------------------------
// UPC-A

bool CUpcaDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  return DigitsAreZero(runs, kEan13GuardDigits, 9);
}

bool CUpcaDecoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  return GuardsFit(runs, count, kEan13Guards, 2);
}

int CUpcaDecoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) const {
  return DecodeRunsAt(runs, count, result, flags, kEan13DigitRuns, 12, kEan13Guards, 2);
}

// Reads the same positions as EAN-13 but requires set A throughout. EAN-13 refuses exactly that
// left half, so one run sequence cannot decode as both.
int CUpcaDecoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                       unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[12];
  if (!DecodeSetADigits(runs, kEan13DigitRuns, 12, digits)) return kDecodeInvalidSymbol;
  return DecodeIndexes(digits, 12, result, flags);
}

// ---------------------------------------------------------------------------------------
// UPC-E

bool CUpceDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  return DigitsAreZero(runs, kUpceGuardDigits, 8);
}

bool CUpceDecoder::HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const {
  return GuardsFit(runs, count, kUpceTestGuards, 2);
}

int CUpceDecoder::DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) const {
  return DecodeRunsAt(runs, count, result, flags, kUpceDigitRuns, 6, kUpceDecodeGuards, 2);
}

// The six characters fill digits 1 to 6; the number system and the check digit come from their
// sets alone. DecodeIndexes stores the text before the final test, so a check failure still leaves
// eight digits in the result.
int CUpceDecoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                       unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[8];
  bool isSetB[6];
  for (unsigned k = 0; k < 6; ++k) {
    if (!LookUpDigit(runs.digits + kUpceDigitRuns[k], digits[k + 1], isSetB[k])) {
      return kDecodeInvalidSymbol;
    }
  }
  // The first character is in set B for number system 0 and in set A for 1.
  const unsigned numberSystem = isSetB[0] ? 0 : 1;
  uint32_t parity = 0;
  for (unsigned k = 1; k < 6; ++k) {
    // Number system 1 swaps the two sets, so inverting them lets one table serve both. B,B,B,A,A,A
    // and A,A,A,B,B,B both give 320 from the last five characters, hence check digit 0.
    const bool g = numberSystem == 0 ? isSetB[k] : !isSetB[k];
    parity = parity * 4u + (g ? 1u : 0u);
  }
  unsigned check = 0;
  if (!LookUpParity(c_xuiHashCodesParityE, parity, check)) return kDecodeInvalidSymbol;
  digits[0] = numberSystem;
  digits[7] = check;
  // The returned status is ignored because the check digit belongs to the twelve-digit expansion,
  // not to these eight digits. The call is made for the text and flags.
  DecodeIndexes(digits, 8, result, flags);
  unsigned upca[12];
  UpceToUpcaIndexes(digits, upca);
  char text[12];
  for (unsigned k = 0; k < 12; ++k) text[k] = static_cast<char>('0' + upca[k]);
  // For 01234565 the expansion is 012345000065, whose weighted sum is 45, so the check digit 5
  // agrees.
  return HasValidMod10CheckDigit(text, 12) ? kDecodeOk : kDecodeInvalidSymbol;
}

// The sixth data digit e[6] tells where zeros were dropped. Positions 3 to 10 start as zero and
// the cases fill in the rest, so e and a must be separate arrays. The examples in the cases use
// the digits 0, 1, 2, 3, 4, 5 before e[6].
void CUpceDecoder::UpceToUpcaIndexes(const unsigned* e, unsigned* a) {
  a[0] = e[0];
  a[1] = e[1];
  a[2] = e[2];
  for (unsigned k = 3; k < 11; ++k) a[k] = 0;
  a[11] = e[7];
  switch (e[6]) {
    // With e[6] = 1 the first eleven digits become 01210000345.
    case 0: case 1: case 2:
      a[3] = e[6];
      a[8] = e[3];
      a[9] = e[4];
      a[10] = e[5];
      break;
    // e[6] itself is not copied: the result is 01230000045.
    case 3:
      a[3] = e[3];
      a[9] = e[4];
      a[10] = e[5];
      break;
    // Again e[6] is only a selector: the result is 01234000005.
    case 4:
      a[3] = e[3];
      a[4] = e[4];
      a[10] = e[5];
      break;
    // Values 5 to 9 are kept as the last digit before the check: 6 gives 01234500006.
    default:
      a[3] = e[3];
      a[4] = e[4];
      a[5] = e[5];
      a[10] = e[6];
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Add-ons

bool CAdd2DigitsDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  // The count test comes first so that the compares at runs 0 and 7 stay inside the digits.
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) return false;
  return std::memcmp(runs.digits, c_xucAddStartPattern, 3) == 0 &&
         std::memcmp(runs.digits + 7, c_xucAddFixedPattern, 2) == 0;
}

int CAdd2DigitsDecoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                             unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[2];
  bool isSetB[2];
  if (!LookUpDigit(runs.digits + 3, digits[0], isSetB[0]) ||
      !LookUpDigit(runs.digits + 9, digits[1], isSetB[1])) {
    return kDecodeInvalidSymbol;
  }
  // The first digit's set weighs 2 and the second's 1. For 53 the remainder modulo 4 is 1, so the
  // sets must be A then B.
  const unsigned parity = (isSetB[0] ? 2u : 0u) + (isSetB[1] ? 1u : 0u);
  if (parity != (10 * digits[0] + digits[1]) % 4) return kDecodeInvalidSymbol;
  // An add-on of two digits has no check digit, so the modulo-10 status is dropped and the parity
  // test above decides.
  DecodeIndexes(digits, 2, result, flags);
  return kDecodeOk;
}

bool CAdd5DigitsDecoder::HasFixedPatterns(const CNormalizedRuns& runs) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) return false;
  if (std::memcmp(runs.digits, c_xucAddStartPattern, 3) != 0) return false;
  // The delineators sit at runs 7, 13, 19 and 25, each just after a four-run digit.
  for (unsigned at = 7; at <= 25; at += 6) {
    if (std::memcmp(runs.digits + at, c_xucAddFixedPattern, 2) != 0) return false;
  }
  return true;
}

// The sets of the five digits encode a check value that is not part of the text. For 52495 the sum
// is 3*14 + 9*11 = 141, so the check is 1 and the sets must be B,A,B,A,A, which is 272 in the
// table.
int CAdd5DigitsDecoder::DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                                             unsigned short& flags) const {
  if (runs.digits == nullptr || runs.count != c_uiExpectedRunsCount) {
    return kDecodeInvalidSymbol;
  }
  unsigned digits[5];
  uint32_t parity = 0;
  for (unsigned k = 0; k < 5; ++k) {
    bool isSetB = false;
    if (!LookUpDigit(runs.digits + 3 + 6 * k, digits[k], isSetB)) return kDecodeInvalidSymbol;
    parity = parity * 4u + (isSetB ? 1u : 0u);
  }
  unsigned check = 0;
  if (!LookUpParity(c_xuiHashCodesParityE, parity, check)) {
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  DecodeIndexes(digits, 5, result, flags);
  const unsigned sum = 3 * (digits[0] + digits[2] + digits[4]) + 9 * (digits[1] + digits[3]);
  if (check != sum % 10) {
    // DecodeIndexes has already stored the five digits, so they must be cleared before reporting
    // failure.
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  return kDecodeOk;
}

// ---------------------------------------------------------------------------------------
// Entry points

int BAR_DecodeEAN13(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CEan13Decoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

// Like the other entry points, it goes straight to the normalized step, so the guards are not
// tested on this path.
int BAR_DecodeEAN8(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CEan8Decoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

int BAR_DecodeUPCA(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CUpcaDecoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

int BAR_DecodeUPCE(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CUpceDecoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

int BAR_DecodeAdd5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CAdd5DigitsDecoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

int BAR_DecodeAdd2(const CNormalizedRuns& runs, CResult& result, unsigned short& flags) {
  const CAdd2DigitsDecoder decoder;
  return decoder.DecodeNormalizedRuns(result, runs, flags);
}

}  // namespace tnbc
