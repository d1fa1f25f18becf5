// The 2 of 5 family: Industrial, Inverted, Interleaved, IATA, Matrix and Datalogic 2 of 5.
// Every character is one of the ten 2 of 5 digit patterns (five elements, two wide).
#pragma once

#include "barcode/1d/decoders/CRunsDecoder.h"

namespace tnbc {

// Tables shared by the family (index = digit value).
struct TwoOfFiveTables {
  static const char c_xcCharacters[11];
  static const uint32_t c_uiHashCodes5[10];    // the five element digits
  static const uint32_t c_uiHashCodes10[10];   // the 10-run group, spaces narrow
  static const uint32_t c_uiHashCodesGap[10];  // five element digits and a narrow gap
  static const unsigned c_xxuiPatterns5[10][5];
  static const unsigned c_xxuiPatterns10[10][10];
  static constexpr double c_dMaxErrorForTransformingRunsToPatterns = 0.15;
};

// Start 5, gap, n x 10 (the bars carry the pattern), stop 5.
class CIndustrial2Of5Decoder : public CRunsDecoder {
 public:
  CIndustrial2Of5Decoder();
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 10; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xucStartPattern[6];
  static const char c_xucStopPattern[6];
  static const unsigned c_xuiStartPattern[5];
  static const unsigned c_xuiStopPattern[5];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
};

// Start 7, n x 10 (the spaces carry the pattern, the group starts with a space), stop 6.
class CInverted2Of5Decoder : public CRunsDecoder {
 public:
  CInverted2Of5Decoder();
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 10; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xucStartPattern[8];
  static const char c_xucStopPattern[7];
  static const unsigned c_xuiStartPattern[7];
  static const unsigned c_xuiStopPattern[6];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
};

// Start 4, p digit pairs of 10 runs (first digit in the bars, second in the spaces), stop 3.
class CInterleaved2Of5Decoder : public CRunsDecoder {
 public:
  CInterleaved2Of5Decoder();
  bool PatternsToIndexes(const char* digits, unsigned runsCount, unsigned* indexes,
                         unsigned charactersCount) const override;
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 5; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xucStartPattern[4];
  static const char c_xucStopPattern[4];
  static const unsigned c_xuiStartPattern[3];
  static const unsigned c_xuiStopPattern[3];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.55;
  // Raw route: how far (relative) a digit's five bars or five spaces may be from the
  // average width of the digits' bars or spaces.
  static constexpr double c_dMaxDigitWidthDeviation = 0.3;

  // Raw route: whether the five-element groups of one parity (0 the bars, 1 the spaces) of
  // the `pairs` digit pairs from run 4 all lie within c_dMaxDigitWidthDeviation of their
  // average width.
  static bool GroupWidthsAgree(const unsigned short* runs, unsigned pairs, unsigned parity);
};

// Start 3, gap, n x 10 (Industrial characters), stop 3. No raw route.
class CIata2Of5Decoder : public CFormatDecoder {
 public:
  CIata2Of5Decoder();
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 10; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const;

  static const char c_xucStartPattern[4];
  static const char c_xucStopPattern[4];
};

// Start 5, gap, n x (5 + gap), stop 5.
class CMatrix2Of5Decoder : public CRunsDecoder {
 public:
  CMatrix2Of5Decoder();
  bool PatternsToIndexes(const char* digits, unsigned runsCount, unsigned* indexes,
                         unsigned charactersCount) const override;
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 5; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                 unsigned short* flags) const override;
  const unsigned* GetPattern(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const override;

  static const char c_xucStartPattern[6];
  static const char c_xucStopPattern[6];
  static const unsigned c_xuiStartPattern[5];
  static const unsigned c_xuiStopPattern[5];
  static constexpr double c_dMaxErrorForFixedPatterns = 0.3;
};

// Start 3, gap, n x (5 + gap), stop 3 (Matrix characters between the IATA start and stop).
// The gap is part of each 6-digit group. No raw route, no check digit.
class CDatalogicDecoder : public CFormatDecoder {
 public:
  CDatalogicDecoder();
  int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                    unsigned short& flags) const override;
  unsigned GetPatternLength() const override { return 6; }
  unsigned GetCharactersCount() const override { return 10; }
  unsigned GetHashCode(unsigned index) const override;
  int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                       unsigned short& flags) const;

  static const char c_xucStartPattern[4];
  static const char c_xucStopPattern[4];
};

int BAR_DecodeIndustrial2of5(const CNormalizedRuns& runs, CResult& result,
                             unsigned short& flags);
int BAR_DecodeInverted2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeInter2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeIATA2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeMatrix2Of5(const CNormalizedRuns& runs, CResult& result, unsigned short& flags);
int BAR_DecodeDatalogic2Of5(const CNormalizedRuns& runs, CResult& result,
                            unsigned short& flags);

}  // namespace tnbc
