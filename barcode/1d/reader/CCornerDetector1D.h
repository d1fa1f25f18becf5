// Corner refinement of the trace reader: from the two ends of a read trace, moves along the
// bars to either side as long as a parallel line still crosses enough of the transitions the
// trace crossed.
#pragma once

#include <cstdint>

#include "barcode/1d/cBarcode.h"
#include "barcode/1d/reader/CResultCandidates.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CCornerDetector1D {
 public:
  static constexpr unsigned c_uiMinimumLengthForSide = 20;
  static constexpr unsigned c_uiMaxConsecutiveTracesForQuietZone = 3;

  // position := A1, B1, B2, A2 (the pair moved towards vector 1, then towards vector 3);
  // 0, or 5007 when a side is shorter than 20 pixels (the position stays written).
  static int32_t DetectCorners(const CImage& image, cBarcode& barcode,
                               const CCornerDetectionParameters1D& parameters,
                               const CBresenhamFourVectors& vectors, bool strict);
  // Moves the pair A, B along vector 1 (towardsVector1) or 3 while the line from A across
  // the bars (vector 0, as long as A to B) crosses at least half the transitions of the
  // first line; in strict mode a line below three quarters counts only without a white gap
  // longer than a quarter of the line. Stops after 3 lines in a row that do not count.
  static void DetectTwoCorners(int32_t& xA, int32_t& yA, int32_t& xB, int32_t& yB,
                               const CImage& image, const CBresenhamFourVectors& vectors,
                               bool towardsVector1, bool strict);
};

}  // namespace tnbc
