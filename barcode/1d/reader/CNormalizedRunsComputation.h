// Turns the pixel run lengths of one trace into normalized runs: bar and space runs are
// classified separately from a run-length histogram per colour, '0' being the narrowest
// width class of its colour and '1' to '3' the wider ones.
#pragma once

#include <cstdint>

#include "barcode/1d/decoders/CNormalizedRuns.h"
#include "barcode/1d/reader/CHistogramThresholder.h"
#include "barcode/common/CHistogram.h"

namespace tnbc {

class CNormalizedRunsComputation {
 public:
  // Copies the runs and counts them into the two histograms (bin = run length). The bin
  // counts are the largest run of each colour plus one; a given maximum below the longest
  // run actually present is raised to it. Throws CBarcodeNgException 10 when memory runs
  // out.
  CNormalizedRunsComputation(const unsigned short* runs, unsigned count, bool firstRunBlack,
                             unsigned maxWhite, unsigned maxBlack);
  CNormalizedRunsComputation(const CNormalizedRunsComputation&) = delete;
  CNormalizedRunsComputation& operator=(const CNormalizedRunsComputation&) = delete;
  ~CNormalizedRunsComputation();

  // One digit per run into `out` (at most out.count runs are written).
  void ComputeNormalizedRuns(CNormalizedRuns& out, const CHistogramThresholder& thresholder,
                             const CClusterRange& clusterRange) const;
  // '1' for a run longer than its colour's intermeans threshold, else '0'.
  void ComputeBinaryNormalizedRuns(CNormalizedRuns& out) const;
  // Labels the runs at firstIndex, firstIndex + 2, ... below count against three limits.
  static void ChangeNormalizedRunsSingleColor(CNormalizedRuns& out, unsigned firstIndex,
                                              const unsigned short* runs, unsigned count,
                                              const unsigned* thresholds);
  // Adds the runs at firstIndex, firstIndex + 2, ... to the histogram (bin = run length;
  // runs beyond the last bin are not counted).
  static void FeedHistogram(CHistogram& histogram, const unsigned short* runs, unsigned count,
                            unsigned firstIndex);

  unsigned GetRunCount() const { return runCount_; }
  unsigned GetFirstWhiteIndex() const { return firstWhite_; }
  const CHistogram& GetWhiteHistogram() const { return white_; }
  const CHistogram& GetBlackHistogram() const { return black_; }

 private:
  unsigned runCount_;
  unsigned short* runs_;
  unsigned firstWhite_;  // 1 when the first run is black, 0 when it is white
  CHistogram white_;
  CHistogram black_;
};

}  // namespace tnbc
