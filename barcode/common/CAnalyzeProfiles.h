// CAnalyzeProfiles: the longest straight stretch of a blob side profile, found by
// recursive splitting at breaking points, joining of nearly collinear neighbours and a
// least-squares fit.
#pragma once

#include <cstdint>

#include "barcode/common/IProfileAccess.h"
#include "barcode/common/Point.h"

namespace tnbc {

// A line over a profile: ends as (profile index, profile value), the number of samples it
// spans and its angle in degrees.
struct PROFILE_LINE {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  uint32_t count = 0;
  double angle = 0.0;
};

class CAnalyzeProfiles {
 public:
  // On entry first and last bound the indexes examined (limited to the profile); on return
  // they hold the index range of the line found. Throws CBarcodeNgException 10 when the
  // point buffer cannot be allocated.
  static void FindLongestLine(const IProfileAccess& profile, PROFILE_LINE& line, int& first, int& last);

  // points[k].x is k for a breaking point and -1 otherwise (first and last always break).
  static void FindBreakingPoints(CPointF* points, const IProfileAccess& profile, unsigned first,
                                 unsigned last);
  static void ChooseLongestLine(PROFILE_LINE& line, const CPointF* points, unsigned& lineFirst,
                                unsigned& lineLast, unsigned first, unsigned last);
  static void JoinAdjacentLinesOnLeft(PROFILE_LINE& line, const CPointF* points, unsigned& lineFirst,
                                      unsigned first);
  static void JoinAdjacentLinesOnRight(PROFILE_LINE& line, const CPointF* points, unsigned& lineLast,
                                       unsigned last);

  static constexpr double c_dBreakingDistance = 2.5;
  static constexpr double c_dJoinSlopeDifference = 0.1;
  static constexpr double c_dPi = 3.1415926;
};

}  // namespace tnbc
