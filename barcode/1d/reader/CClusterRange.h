// Cluster-range strategies of the run normalization: from a start bin of a run-length
// histogram, where the width class that begins at or after it ends.
#pragma once

#include "barcode/common/CHistogram.h"

namespace tnbc {

class CClusterRange {
 public:
  virtual ~CClusterRange() = default;
  // The last bin of the width class beginning at the first occupied bin a >= start, for a
  // class about `width` bins wide. Every strategy answers the last bin when start lies
  // beyond the histogram or no bin from start on is occupied.
  virtual unsigned GetClusterRange(const CHistogram& histogram, unsigned start,
                                   double width) const = 0;
};

// Follows the falling side of the fullest bin near a.
class CClusterRange1 final : public CClusterRange {
 public:
  unsigned GetClusterRange(const CHistogram& histogram, unsigned start,
                           double width) const override;
};

// Walks from a + width - 1 while the bins stay occupied.
class CClusterRange2 final : public CClusterRange {
 public:
  unsigned GetClusterRange(const CHistogram& histogram, unsigned start,
                           double width) const override;
};

// a - 1 + width, rounded (a = 0 gives the last bin).
class CClusterRange3 final : public CClusterRange {
 public:
  unsigned GetClusterRange(const CHistogram& histogram, unsigned start,
                           double width) const override;
};

}  // namespace tnbc
