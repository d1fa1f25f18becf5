// CImageComputation: colour-change (transition) histograms of a CImage, from which the
// grid detector reads module boundaries.
#pragma once

#include "barcode/common/CHistogram.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CImageComputation {
 public:
  // For every row, with the area outside the row taken as white: bin 0 for a black first
  // pixel, bin x for a change between pixels x - 1 and x, bin width for a black last
  // pixel. Adds to the bins (not cleared); needs width + 1 bins, otherwise nothing is done.
  static void GetHistoForChangesInHorizontalLines(const CImage& image, CHistogram& hist);
  // The same down every column by row; needs height + 1 bins.
  static void GetHistoForChangesInVerticalLines(const CImage& image, CHistogram& hist);
};

}  // namespace tnbc
