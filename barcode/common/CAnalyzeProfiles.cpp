/*
 * Finds the longest nearly straight run in a profile and fits a line to it. The range is split at
 * samples that stray from the chords until the chords follow the profile, the longest chord is
 * chosen, and neighbours that barely change its slope are joined on the left and then on the
 * right. The points array links these steps: it is indexed by profile position and marks the break
 * points. The fit then uses all samples of the joined range, not just its break points.
 */
#include "barcode/common/CAnalyzeProfiles.h"

#include <cmath>
#include <cstdlib>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodeUtils.h"

namespace tnbc {

namespace {

// A slot zeroed by calloc has x 0 and would read as breaking, so only the range that
// FindBreakingPoints has filled may be tested.
bool IsBreaking(const CPointF* points, unsigned k) { return points[k].x != -1.0f; }

}  // namespace

void CAnalyzeProfiles::FindBreakingPoints(CPointF* points, const IProfileAccess& profile, unsigned first,
                                          unsigned last) {
  points[first] = CPointF(static_cast<float>(first), static_cast<float>(profile.GetValue(first)));
  points[last] = CPointF(static_cast<float>(last), static_cast<float>(profile.GetValue(last)));
  for (unsigned k = first + 1; k < last; ++k) points[k] = CPointF(-1.0f, 0.0f);
  if (last <= first + 1) return;
  // Each pass splits every current chord at most once, at its farthest sample, and the next pass
  // looks at the halves. A pass that splits nothing ends the loop, which must happen because the
  // samples between first and last are finite.
  for (;;) {
    double passMax = 0.0;
    unsigned i = first;
    while (i < last) {
      unsigned j = i + 1;
      while (j < last && !IsBreaking(points, j)) ++j;
      double best = -1.0;
      unsigned bestK = 0;
      for (unsigned k = i + 1; k < j; ++k) {
        const double d = CBarcodeUtils::DistanceToSegment(points[i].x, points[i].y, points[j].x, points[j].y,
                                                          static_cast<double>(k),
                                                          static_cast<double>(profile.GetValue(k)));
        // The strict comparison keeps the first of several equally distant samples.
        if (d > best) {
          best = d;
          bestK = k;
        }
      }
      if (best > c_dBreakingDistance) {
        points[bestK] = CPointF(static_cast<float>(bestK), static_cast<float>(profile.GetValue(bestK)));
        if (best > passMax) passMax = best;
      }
      // Moves on to the old end of the chord, so a break just added is not used until the next
      // pass.
      i = j;
    }
    if (!(passMax > c_dBreakingDistance)) break;
  }
}

void CAnalyzeProfiles::ChooseLongestLine(PROFILE_LINE& line, const CPointF* points, unsigned& lineFirst,
                                         unsigned& lineLast, unsigned first, unsigned last) {
  line.x1 = line.x2 = points[first].x;
  line.y1 = line.y2 = points[first].y;
  // Starting from a single sample lets any chord replace it, since a chord spans at least two.
  // Among chords of equal length the first one stays.
  line.count = 1;
  lineFirst = lineLast = first;
  unsigned i = first;
  while (i < last) {
    unsigned j = i + 1;
    while (j < last && !IsBreaking(points, j)) ++j;
    if (j - i + 1 > line.count) {
      line.x1 = points[i].x;
      line.y1 = points[i].y;
      line.x2 = points[j].x;
      line.y2 = points[j].y;
      line.count = j - i + 1;
      lineFirst = i;
      lineLast = j;
    }
    i = j;
  }
}

void CAnalyzeProfiles::JoinAdjacentLinesOnLeft(PROFILE_LINE& line, const CPointF* points, unsigned& lineFirst,
                                               unsigned first) {
  // A line of one sample has no slope, and dividing by its zero width must be avoided.
  if (line.x2 == line.x1) return;
  double slope = (line.y2 - line.y1) / (line.x2 - line.x1);
  while (lineFirst > first) {
    unsigned k = lineFirst - 1;
    while (k > first && !IsBreaking(points, k)) --k;
    // The slope is taken from the far end of the line to the candidate break. For a line from (10,
    // 5) to (30, 5) and a break at (4, 6) it is -1/26, about -0.04, within 0.1 of the old slope 0,
    // so the line is extended.
    const double s = (line.y2 - points[k].y) / (line.x2 - points[k].x);
    if (!(std::fabs(s - slope) < c_dJoinSlopeDifference)) break;
    line.x1 = points[k].x;
    line.y1 = points[k].y;
    // Neighbours share a break point, so only the new samples are added: 21 samples from 10 to 30
    // plus 10 - 4 = 6 make 27.
    line.count += lineFirst - k;
    lineFirst = k;
    slope = s;
  }
}

void CAnalyzeProfiles::JoinAdjacentLinesOnRight(PROFILE_LINE& line, const CPointF* points, unsigned& lineLast,
                                                unsigned last) {
  if (line.x2 == line.x1) return;
  double slope = (line.y2 - line.y1) / (line.x2 - line.x1);
  while (lineLast < last) {
    unsigned k = lineLast + 1;
    while (k < last && !IsBreaking(points, k)) ++k;
    // Measured from x1, which the join on the left may already have moved, so the order of the two
    // joins can affect the result.
    const double s = (points[k].y - line.y1) / (points[k].x - line.x1);
    if (!(std::fabs(s - slope) < c_dJoinSlopeDifference)) break;
    line.x2 = points[k].x;
    line.y2 = points[k].y;
    line.count += k - lineLast;
    lineLast = k;
    slope = s;
  }
}

void CAnalyzeProfiles::FindLongestLine(const IProfileAccess& profile, PROFILE_LINE& line, int& first,
                                       int& last) {
  const unsigned length = profile.GetLength();
  if (length == 0) {
    line = PROFILE_LINE();
    line.count = 0;
    return;
  }
  if (first < 0) first = 0;
  if (last >= static_cast<int>(length)) last = static_cast<int>(length) - 1;
  if (first >= static_cast<int>(length)) first = static_cast<int>(length) - 1;
  CPointF* points = static_cast<CPointF*>(std::calloc(static_cast<size_t>(length) + 1, sizeof(CPointF)));
  if (points == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  // An empty range, such as one with a last index of -1, gives a flat line of one sample at first.
  if (last < first) {
    const double v = profile.GetValue(static_cast<unsigned>(first));
    line.x1 = line.x2 = first;
    line.y1 = line.y2 = v;
    line.count = 1;
    line.angle = 0.0;
    std::free(points);
    return;
  }
  const unsigned f = static_cast<unsigned>(first);
  const unsigned l = static_cast<unsigned>(last);
  FindBreakingPoints(points, profile, f, l);
  unsigned lineFirst = f;
  unsigned lineLast = f;
  ChooseLongestLine(line, points, lineFirst, lineLast, f, l);
  JoinAdjacentLinesOnLeft(line, points, lineFirst, f);
  JoinAdjacentLinesOnRight(line, points, lineLast, l);
  std::free(points);
  first = static_cast<int>(lineFirst);
  last = static_cast<int>(lineLast);
  // A single sample cannot determine a slope, so the fit is left out.
  if (lineFirst == lineLast) return;
  const double n = static_cast<double>(lineLast - lineFirst + 1);
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (unsigned k = lineFirst; k <= lineLast; ++k) {
    const double x = k;
    const double y = profile.GetValue(k);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // Least squares for y = a + b x. The samples (0, 1), (1, 3), (2, 5) give d = 3 x 5 - 3 x 3 = 6,
  // b = (39 - 27) / 6 = 2 and a = (45 - 39) / 6 = 1.
  const double d = n * sxx - sx * sx;
  double a = 0.0, b = 0.0;
  if (d != 0.0) {
    b = (n * sxy - sx * sy) / d;
    a = (sxx * sy - sx * sxy) / d;
  }
  // The ends now lie on the fitted line, so their y values can differ from the profile samples
  // there.
  line.x1 = lineFirst;
  line.y1 = a + b * lineFirst;
  line.x2 = lineLast;
  line.y2 = a + b * lineLast;
  // The sign is turned round: a profile rising by 1 per sample gives about -45 degrees.
  line.angle = std::atan(b) * -180.0 / c_dPi;
}

}  // namespace tnbc
