// The EAN/UPC family: EAN-13, EAN-8, UPC-A and UPC-E, and the 2- and 5-digit add-ons. Every
// digit character is four runs (1 to 4 modules, 7 in all) of the odd-parity set A (L, whose
// widths are also those of the right-hand R patterns) or the even-parity set B (G). The
// symbols have a fixed run count, so each class decodes from fixed positions.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

class CEanDecoder : public CRunsDecoder {
 public:
  static const unsigned c_xxuiPatterns[20][4];  // rows 0-9 set A, rows 10-19 set B
  static const uint32_t c_xuiHashCodesSetA[10];
  static const uint32_t c_xuiHashCodesSetB[10];
  static const uint32_t c_xuiHashCodesParityA[10];  // EAN-13 leading digit 0 to 9
  static const uint32_t c_xuiHashCodesParityE[10];  // UPC-E check digit (and add-on 5) 0 to 9
  static const char c_xucFixedPattern[4];
  static const unsigned c_xuiFixedRuns[3];
  static const char c_xcCharacters[11];
  static constexpr double c_dMaxErrorForFixedPatterns = 1.0;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.19;
  // Raw route: how far (relative) a digit character's four runs may be from the symbol's
  // average digit width.
  static constexpr double c_dMaxDigitWidthDeviation = 0.3;

  // Sets flags to 0 and the text to the digits; 0 when the last digit is the weighted
  // modulo-10 check of the others, else 5014.
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 4; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override { return c_xuiHashCodesSetA[index]; }
  // Best of the 20 rows of both sets: the index is digit (index mod 10) and set (A below 10).
  bool ConvertToBestPattern(const unsigned short* runs, unsigned count, unsigned& index,
                            double& cost) const override;
  const unsigned* GetPattern(unsigned index) const override;

  // The digit of four digits' hash in set A (isSetB false) or, failing that, set B.
  static bool LookUpDigit(const char* digits, unsigned& digit, bool& isSetB);
  // The digit in set A only.
  static bool LookUpDigitSetA(const char* digits, unsigned& digit);
  // Position of `parity` in a parity table; false when it is not there.
  static bool LookUpParity(const uint32_t* table, uint32_t parity, unsigned& position);

 protected:
  explicit CEanDecoder(uint32_t expectedRuns);
  // The raw route of the family: guards and digit characters (at `digitRuns`) by best
  // pattern, an average cost per element below 0.19, then the normalized steps.
  int DecodeRunsAt(const unsigned short* runs, unsigned count, CResult& result,
                   unsigned short* flags, const unsigned* digitRuns, unsigned digitCount,
                   const unsigned* guardRuns, unsigned guardCount) const;
  // Guard runs (three each, starting at the given positions) against 1,1,1 below 1.0.
  bool GuardsFit(const unsigned short* runs, unsigned count, const unsigned* guardStarts,
                 unsigned guardCount) const;
  // Digits of the given positions all '0'.
  bool DigitsAreZero(const CNormalizedRuns& runs, const unsigned* positions,
                     unsigned positionCount) const;
};

class CEan13Decoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 59;
  CEan13Decoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  // Thirteen digits, the first from the parity of the left half; a leading 0 is refused.
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
};

class CEan8Decoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 43;
  CEan8Decoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
};

class CUpcaDecoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 59;
  CUpcaDecoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
};

class CUpceDecoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 33;
  CUpceDecoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  // Eight digits (number system and check digit from the parity); 0 when the check digit
  // agrees with the UPC-A expansion, else 5013 with the text set.
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
  // Zero-suppression expansion of eight UPC-E digits into the twelve UPC-A digits.
  static void UpceToUpcaIndexes(const unsigned* upce, unsigned* upca);
};

// 2-digit add-on: start 0-2, digit 3-6, delineator 7-8, digit 9-12. No raw route.
class CAdd2DigitsDecoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 13;
  static const char c_xucAddStartPattern[4];
  static const char c_xucAddFixedPattern[3];
  CAdd2DigitsDecoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  // 0, or 5013 when a digit is unknown or the parity disagrees with the value mod 4.
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
};

// 5-digit add-on: start 0-2, digits at 3, 9, 15, 21, 27, delineators between. No raw route.
class CAdd5DigitsDecoder : public CEanDecoder {
 public:
  static constexpr uint32_t c_uiExpectedRunsCount = 31;
  static const char c_xucAddStartPattern[4];
  static const char c_xucAddFixedPattern[3];
  CAdd5DigitsDecoder() : CEanDecoder(c_uiExpectedRunsCount) {}
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override {
    return DecodeNormalizedRuns(result, runs, flags);
  }
  // 0, or 5013 when a digit is unknown (result untouched), the parity is in no table entry
  // or the weighted sum disagrees with it (text emptied).
  int DecodeNormalizedRuns(CResult& result, const CNormalizedRuns& runs,
                           unsigned short& flags) const;
};

int BAR_DecodeEAN13(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeEAN8(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeUPCA(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeUPCE(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeAdd5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeAdd2(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
