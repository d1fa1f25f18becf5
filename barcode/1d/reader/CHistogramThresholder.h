// Thresholder strategies of the run normalization: the width of one width class of each
// colour's run-length histogram, and the adjustment of the class limits found with it.
#pragma once

#include "barcode/1d/reader/CClusterRange.h"
#include "barcode/common/CHistogram.h"

namespace tnbc {

class CHistogramThresholder {
 public:
  virtual ~CHistogramThresholder() = default;

  // first: the first occupied bin (the bin count when none is); last: the last bin.
  virtual double GetWhiteClusterWidth(int first, int last) const = 0;
  virtual double GetBlackClusterWidth(int first, int last) const = 0;
  // `width` is the cluster width truncated to an integer.
  virtual void AdjustBlackThresholds(unsigned thresholds[3], int first, int last,
                                     int width) const;
  virtual void AdjustWhiteThresholds(unsigned thresholds[3], int first, int last,
                                     int width) const;

  // Up to three class limits of the histogram from its first occupied bin, each found
  // with the cluster range; answers the number of width classes (1 to 4). Limits beyond
  // the classes found are the last bin.
  unsigned GetThresholds(unsigned thresholds[3], const CHistogram& histogram,
                         const CClusterRange& clusterRange, double width) const;
};

class CHistogramThresholder1 final : public CHistogramThresholder {
 public:
  double GetWhiteClusterWidth(int first, int last) const override;
  double GetBlackClusterWidth(int first, int last) const override;
  void AdjustBlackThresholds(unsigned thresholds[3], int first, int last,
                             int width) const override;
  void AdjustWhiteThresholds(unsigned thresholds[3], int first, int last,
                             int width) const override;
};

class CHistogramThresholder2 final : public CHistogramThresholder {
 public:
  double GetWhiteClusterWidth(int first, int last) const override;
  double GetBlackClusterWidth(int first, int last) const override;
};

class CHistogramThresholder3 final : public CHistogramThresholder {
 public:
  double GetWhiteClusterWidth(int first, int last) const override;
  double GetBlackClusterWidth(int first, int last) const override;
};

class CHistogramThresholder4 final : public CHistogramThresholder {
 public:
  double GetWhiteClusterWidth(int first, int last) const override;
  double GetBlackClusterWidth(int first, int last) const override;
  void AdjustBlackThresholds(unsigned thresholds[3], int first, int last,
                             int width) const override;
  void AdjustWhiteThresholds(unsigned thresholds[3], int first, int last,
                             int width) const override;
};

// The first occupied bin of a histogram (its bin count when none is).
unsigned FirstOccupiedBin(const CHistogram& histogram);

}  // namespace tnbc
