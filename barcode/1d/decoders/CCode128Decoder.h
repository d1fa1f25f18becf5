// Code 128: symbols of six elements (11 modules) between a start character (code set A, B or
// C) and the 7-element stop; the last symbol before the stop is the modulo-103 check. The
// three decoder classes differ only in the start character and so in the code set decoding
// begins with.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CFormatDecoder.h"

namespace tnbc {

class CCode128Decoder : public CFormatDecoder {
 public:
  static constexpr unsigned c_uiPatternLength = 6;
  static constexpr unsigned c_uiSymbolCount = 103;
  static constexpr unsigned c_uiShiftCodeword = 98;
  static constexpr unsigned c_uiCodeCCodeword = 99;
  static constexpr unsigned c_uiCodeBCodeword = 100;
  static constexpr unsigned c_uiCodeACodeword = 101;
  static constexpr unsigned c_uiFNC4Codeword = 101;
  static constexpr unsigned c_uiFNC1Codeword = 102;
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.13;
  // Symbols (check included) up to which the substitution repair is tried.
  static constexpr unsigned c_uiMaxSymbolsForCorrection = 8;

  static const char c_xucStopPattern[7];       // digits of the stop without its last bar
  static const unsigned c_xuiStopPattern[7];   // the stop's module widths
  // Tables by symbol value (0 to 102): module widths, the hash of the six digits, and the
  // first and the last four elements as base-4 numbers whose first element is the least
  // significant digit.
  static const unsigned (*const c_xxuiPatterns)[6];
  static const uint32_t* const c_uiHashCodes;
  static const uint32_t* const c_xuiHashCodeStart4Bits;
  static const uint32_t* const c_xuiHashCodeStop4Bits;
  // The 98 (from, to) pairs of the substitution repair, in the order they are tried.
  static const unsigned (*const c_xxuiSubstitutions)[2];
  static constexpr unsigned c_uiSubstitutionsCount = 98;
  // Characters of values 0 to 95 in code set A (ASCII 32 to 95, then 0 to 31) and B.
  static const char* const c_uiCode128A;
  static const char* const c_uiCode128B;

  // Digits 1 to 5 are the start's and the six digits from count - 7 those of the stop.
  bool HasFixedPatterns(const CNormalizedRuns& runs) const override;
  // The check-verified text of the symbol values; corrects unless flags is 0x4000 and adds 1
  // to flags for a leading FNC1.
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return c_uiPatternLength; }
  unsigned GetCharactersCount() const override { return c_uiSymbolCount; }
  unsigned GetHashCode(unsigned index) const override { return c_uiHashCodes[index]; }

  // Text of `count` values (the last the check symbol) read from `startSet` (1 A, 2 B, 3 C);
  // 0 when the check verifies over the (repaired) values, else 5014.
  int DecodeIndexes(const unsigned* values, unsigned count, CResult& result, unsigned startSet,
                    bool allowCorrection, bool& leadingFnc1) const;
  // Raw runs of the symbols (start skipped, stop left out) into the digits of `out`, whose
  // count is the whole symbol's; true when the average cost per symbol is below 0.13.
  bool RunsToNormalizedRuns(const unsigned short* runs, unsigned count,
                            CNormalizedRuns& out) const;
  // The symbol pattern of lowest conversion cost for six runs; false on a tie.
  bool ConvertToBestPattern(const unsigned short* runs, unsigned count, unsigned& index,
                            double& cost) const;
  // The one symbol whose last (first) four elements give these four digits.
  static bool HasValidLast4Bars(const char* digits, unsigned& value);
  static bool HasValidFirst4Bars(const char* digits, unsigned& value);

  // Raw route: count window and congruence, then start and stop (all runs measured) with a
  // summed cost strictly below maxErrorForFixedPatterns.
  bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const;
  // Raw route: symbols by best pattern, check required (0, else 5013).
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const;
  // Normalized route (the entry points).
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const;

  const unsigned* startWidths;
  const unsigned* stopWidths;
  double maxErrorForFixedPatterns;
  unsigned startSet;  // 1 A, 2 B, 3 C

 protected:
  CCode128Decoder(unsigned startSet_, const char* startDigits_, const unsigned* startWidths_,
                  double maxErrorForFixedPatterns_);
};

class CCode128TypeAFormatDecoder final : public CCode128Decoder {
 public:
  CCode128TypeAFormatDecoder();
  static const char c_xucStartPattern[6];
  static const unsigned c_xuiStartPattern[6];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
};

class CCode128TypeBFormatDecoder final : public CCode128Decoder {
 public:
  CCode128TypeBFormatDecoder();
  static const char c_xucStartPattern[6];
  static const unsigned c_xuiStartPattern[6];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.4;
};

class CCode128TypeCFormatDecoder final : public CCode128Decoder {
 public:
  CCode128TypeCFormatDecoder();
  static const char c_xucStartPattern[6];
  static const unsigned c_xuiStartPattern[6];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
};

int BAR_DecodeCode128A(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeCode128B(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeCode128C(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);

}  // namespace tnbc
