// CHistogramBuilder: projection profiles (black pixels per column or per row) of a CImage.
#pragma once

#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CHistogramBuilder {
 public:
  // Adds the black pixels of every column (bin x) or row (bin y) to the bins, which are
  // not cleared; nothing when the histogram has fewer bins than columns (rows).
  static void ComputeHisto(const CImage& image, CHistogram& histogram, bool perColumn);
  // Both in one pass; either may be null.
  static void ComputeHistograms(const CImage& image, CHistogram* perColumn, CHistogram* perRow);
};

}  // namespace tnbc
