// Decoders that also read raw run widths in pixels (the error-tolerant route): each group of
// runs is matched to the nearest row of the class's width table.
#pragma once

#include "barcode/1d/decoders/CFormatDecoder.h"

namespace tnbc {

class CRunsDecoder : public CFormatDecoder {
 public:
  // Start and stop measured against their widths; true when the summed cost is strictly
  // below maxErrorForFixedPatterns (a NaN sum fails).
  virtual bool HasCorrectFixedPatterns(const unsigned short* runs, unsigned count) const;
  // Raw-route decoding; this default has none (18).
  virtual int DecodeRuns(const unsigned short* runs, unsigned count, CResult& result,
                         unsigned short* flags) const;
  // The table row of lowest conversion cost for `count` runs; false when two or more rows
  // share the lowest cost.
  virtual bool ConvertToBestPattern(const unsigned short* runs, unsigned count,
                                    unsigned& index, double& cost) const;
  // Module widths of the character with this index (GetPatternLength() entries).
  virtual const unsigned* GetPattern(unsigned index) const = 0;

  // Writes the digits of start, characters and stop, adding up the conversion costs.
  bool ConvertRunsToNormalizedRuns(CNormalizedRuns& out, double& cost,
                                   const unsigned short* runs, unsigned runsCount,
                                   unsigned charactersCount, const unsigned* startWidths_,
                                   unsigned startLength_, const unsigned* stopWidths_,
                                   unsigned stopLength_, bool gapAfterStart,
                                   bool gapAfterCharacter) const;

  const unsigned* startWidths;
  const unsigned* stopWidths;
  double maxErrorForFixedPatterns;

 protected:
  CRunsDecoder(uint32_t startLength_, uint32_t stopLength_, const char* startDigits_,
               const char* stopDigits_, uint32_t minRuns_, uint32_t maxRuns_,
               int32_t runsOffset_, uint32_t runsModulus_, const unsigned* startWidths_,
               const unsigned* stopWidths_, double maxErrorForFixedPatterns_)
      : CFormatDecoder(startLength_, stopLength_, startDigits_, stopDigits_, minRuns_, maxRuns_,
                       runsOffset_, runsModulus_),
        startWidths(startWidths_), stopWidths(stopWidths_),
        maxErrorForFixedPatterns(maxErrorForFixedPatterns_) {}

  // The common raw route: normalizes the runs (start, n characters, stop), rejects an
  // average cost per element at or above `maxAverage`, then decodes the digits as the
  // normalized route does.
  int DecodeRunsCommon(const unsigned short* runs, unsigned count, CResult& result,
                       unsigned short* flags, unsigned charactersCount,
                       const unsigned* startWidths_, unsigned startLength_,
                       const unsigned* stopWidths_, unsigned stopLength_, bool gapAfterStart,
                       bool gapAfterCharacter, double maxAverage) const;
  // The normalized-route decoding of the class (what its entry point does).
  virtual int DecodeNormalized(const CNormalizedRuns& runs, CResult& result,
                               unsigned short& flags) const = 0;
};

// Writes `digits` ('0' + width - 1) for `count` widths.
void WriteWidthDigits(char* digits, const unsigned* widths, unsigned count);

}  // namespace tnbc
