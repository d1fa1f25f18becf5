// Root of the symbology decoders: the length test the dispatch applies, the fixed start and
// stop digits, hashing of digit groups and their lookup in the class's hash table.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CNormalizedRuns.h"
#include "barcode/1d/decoders/CResult.h"
#include "barcode/1d/decoders/DecoderStatus.h"

namespace tnbc {

class CFormatDecoder {
 public:
  virtual ~CFormatDecoder() = default;

  // Start and stop digits as expected at both ends of the normalized runs.
  virtual bool HasFixedPatterns(const CNormalizedRuns& runs) const;
  // Hashes consecutive groups of GetPatternLength() digits into character indexes.
  virtual bool PatternsToIndexes(const char* digits, unsigned runsCount, unsigned* indexes,
                                 unsigned charactersCount) const;
  // First table entry whose hash equals `hash`; `index` is left alone when there is none.
  virtual bool GetIndexFromHashCode(unsigned hash, unsigned& index) const;
  virtual int DecodeIndexes(const unsigned* indexes, unsigned count, CResult& result,
                            unsigned short& flags) const = 0;
  virtual unsigned GetPatternLength() const = 0;
  virtual unsigned GetCharactersCount() const = 0;
  virtual unsigned GetHashCode(unsigned index) const = 0;

  // A digit group read as a base-4 number, first digit most significant.
  static uint32_t GetHashCodeForPattern(const char* digits, unsigned length);
  // Sum over k of |run_k - width_k * R / W|, divided by R (R, W: sums of runs and widths).
  static double GetConversionToPatternCost(const unsigned short* runs, const unsigned* widths,
                                           unsigned count);
  // Whether a saved text carries a correct check character for its symbology.
  static bool HasCorrectChecksum(bool checkVerified, int type, const char* text,
                                 unsigned length);
  // Weighted modulo-10 rule: the last digit is the check digit of the others.
  static bool HasValidMod10CheckDigit(const char* text, unsigned length);

  // minRuns <= count <= maxRuns (0: no upper limit) and count + runsOffset a multiple of
  // runsModulus (0: no test).
  bool PassesRunCountTest(unsigned count) const;

  uint32_t startLength;
  uint32_t stopLength;
  const char* startDigits;
  const char* stopDigits;
  uint32_t minRuns;
  uint32_t maxRuns;
  int32_t runsOffset;
  uint32_t runsModulus;

 protected:
  CFormatDecoder(uint32_t startLength_, uint32_t stopLength_, const char* startDigits_,
                 const char* stopDigits_, uint32_t minRuns_, uint32_t maxRuns_,
                 int32_t runsOffset_, uint32_t runsModulus_)
      : startLength(startLength_), stopLength(stopLength_), startDigits(startDigits_),
        stopDigits(stopDigits_), minRuns(minRuns_), maxRuns(maxRuns_),
        runsOffset(runsOffset_), runsModulus(runsModulus_) {}

  // Hashes `count` characters from digit `first` into indexes and runs DecodeIndexes on
  // them; 5013 (result untouched) when a group has no table entry.
  int DecodeCharacters(const CNormalizedRuns& runs, unsigned first, unsigned count,
                       CResult& result, unsigned short& flags) const;
  // Sets flags to 0 and the text to the digits of the indexes; 0 when the last digit is the
  // weighted modulo-10 check digit of the others, else 5014.
  static int DecodeDigitsWithMod10(const unsigned* indexes, unsigned count, CResult& result,
                                   unsigned short& flags);
  // Sets the result's text to the characters of the indexes.
  static void SetTextFromIndexes(const char* characters, const unsigned* indexes,
                                 unsigned count, CResult& result);
};

// The best row of a width table (`rowCount` rows of `count` widths, row after row) for
// `count` runs: the first row of lowest conversion cost; false when two or more rows share
// that cost.
bool BestPatternOfTable(const unsigned short* runs, unsigned count, const unsigned* rows,
                        unsigned rowCount, unsigned& index, double& cost);

// Signature of the normalized-route entry points (BAR_DecodeCode39 and its sisters).
using DecodeEntryPoint = int (*)(const CNormalizedRuns& runs, CResult& result,
                                 unsigned short& flags);

}  // namespace tnbc
