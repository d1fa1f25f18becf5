/*
 * Reduces a blob's contour to four corners by one of two routes, both starting from the hull that
 * GetConvexHull builds. GetQuadrilateral simplifies the hull, needs exactly four vertices left,
 * and then refits the sides to the contour pixels between them. GetQuadrilateral2 needs a hull of
 * eight or more points, keeps its four longest sides and intersects them, so a corner may lie
 * outside the blob. Hull points must stay in contour order, because both routes treat consecutive
 * points as sides.
 */
#include "barcode/common/CContourAnalyzer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "barcode/common/CAccessToPointData.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBarcodeUtils.h"
#include "barcode/common/CLeastSquares.h"

namespace tnbc {

namespace {

double Dist(const Point& a, const Point& b) {
  return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

// Side of p relative to a -> b (negative: outside for a clockwise contour).
double Side(const Point& a, const Point& b, const Point& p) {
  // With y growing downwards, a = (0, 0), b = (10, 0) and p = (5, -2) give -20: p lies above a top
  // edge walked to the right, so outside.
  return (static_cast<double>(p.y) - a.y) * (static_cast<double>(b.x) - a.x) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(p.x) - a.x);
}

double LineDistance(const Point& a, const Point& b, const Point& p) {
  const double len = Dist(a, b);
  const double num = std::fabs(static_cast<double>(p.x) * (static_cast<double>(b.y) - a.y) -
                               static_cast<double>(p.y) * (static_cast<double>(b.x) - a.x) +
                               static_cast<double>(b.x) * a.y - static_cast<double>(a.x) * b.y);
  // Twice the triangle's area over its base; coincident a and b define no line, so the distance to
  // that point is used instead.
  return len == 0.0 ? Dist(a, p) : num / len;
}

void RemoveAt(Point* points, unsigned& count, unsigned index) {
  for (unsigned k = index; k + 1 < count; ++k) points[k] = points[k + 1];
  --count;
}

// Asks for at least one element, so a null result can only mean failure, which is thrown as a
// status. The memory is zeroed, and the caller must release it with std::free.
template <typename T>
T* Allocate(size_t count) {
  T* p = static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
  if (p == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
  return p;
}

}  // namespace

// Looks strictly between from and to for the unmarked point farthest outside the line a-b. Points
// on the line or inside it are marked -2 and skipped in later scans. distance is both input and
// output: index changes only for a point farther out than the value passed in, and the first of
// equally distant points wins.
void CContourAnalyzer::AnalyzePointsBetweenCorners(Point* marks, const Point* contour, int from, int to,
                                                   const Point& a, const Point& b, int& index,
                                                   double& distance) {
  for (int k = from + 1; k < to; ++k) {
    if (marks[k].x != -1) continue;
    const Point& p = contour[k];
    if (Side(a, b, p) < 0.0) {
      const double d = LineDistance(a, b, p);
      if (d > distance) {
        distance = d;
        index = k;
      }
    } else {
      marks[k].x = -2;
    }
  }
}

// Grows the hull from two extreme points: between each pair of neighbours the farthest outside
// point is inserted, until no pair has one. A contour index enters at most once, so the loop ends
// and hull needs room for no more than the contour's point count.
void CContourAnalyzer::GetConvexHull(const cBlob& blob, Point* hull, unsigned& count) {
  const unsigned n = blob.m_uiContourPointsCount;
  const Point* contour = blob.m_pContourPoints;
  count = 0;
  if (n == 0 || contour == nullptr) return;
  unsigned s = c_uiNotFound, e = c_uiNotFound;
  int32_t minY = contour[0].y, maxY = contour[0].y;
  for (unsigned k = 0; k < n; ++k) {
    if (contour[k].y < minY) minY = contour[k].y;
    if (contour[k].y > maxY) maxY = contour[k].y;
  }
  // The blob's box is limited to the rows the contour spans. The seeds are the leftmost point of
  // the top row and the rightmost of the bottom row; if a row holds no contour point, the
  // fallbacks below apply.
  const int32_t top = blob.m_iTop >= minY ? blob.m_iTop : minY;
  const int32_t bottom = blob.m_iBottom <= maxY ? blob.m_iBottom : maxY;
  for (unsigned k = 0; k < n; ++k) {
    if (contour[k].y == top && (s == c_uiNotFound || contour[k].x < contour[s].x)) s = k;
    if (contour[k].y == bottom && (e == c_uiNotFound || contour[k].x > contour[e].x)) e = k;
  }
  if (s == c_uiNotFound) s = 0;
  if (e == c_uiNotFound) e = s;
  // marks[k].x: -1 unmarked, -2 inside, -3 hull.
  Point* marks = Allocate<Point>(n);
  for (unsigned k = 0; k < n; ++k) marks[k].x = -1;
  marks[s].x = -3;
  marks[e].x = -3;
  std::vector<unsigned> points;
  try {
    // The smaller index goes first, so the list starts in contour order.
    points.push_back(s < e ? s : e);
    if (e != s) points.push_back(s < e ? e : s);
    bool added = true;
    while (added) {
      added = false;
      for (size_t h = 0; h < points.size() && !added; ++h) {
        const unsigned ia = points[h];
        const unsigned ib = points[(h + 1) % points.size()];
        const Point a = contour[ia];
        const Point b = contour[ib];
        int index = -1;
        double distance = -1.0;
        if (ia < ib) {
          AnalyzePointsBetweenCorners(marks, contour, static_cast<int>(ia), static_cast<int>(ib), a, b, index,
                                      distance);
        } else {
          // The arc from ia to ib runs past the contour's end, so it is scanned in two parts; from
          // = -1 makes the second part start at index 0. Passing on the best distance means index2
          // is set only if the second part holds a farther point.
          AnalyzePointsBetweenCorners(marks, contour, static_cast<int>(ia), static_cast<int>(n), a, b, index,
                                      distance);
          int index2 = -1;
          double distance2 = distance;
          AnalyzePointsBetweenCorners(marks, contour, -1, static_cast<int>(ib), a, b, index2, distance2);
          if (index2 >= 0) index = index2;
        }
        if (index >= 0) {
          marks[index].x = -3;
          points.insert(points.begin() + static_cast<long>(h) + 1, static_cast<unsigned>(index));
          // Keep contour order (an insertion after the last hull point may wrap).
          if (static_cast<unsigned>(index) < ia) {
            points.erase(points.begin() + static_cast<long>(h) + 1);
            points.insert(points.begin(), static_cast<unsigned>(index));
          }
          added = true;
        }
      }
    }
  } catch (...) {
    // marks is a raw buffer, so it has to be freed here before the failure of a vector operation
    // leaves as a status code.
    std::free(marks);
    throw CBarcodeNgException(kStatusOutOfMemory);
  }
  std::free(marks);
  for (unsigned idx : points) hull[count++] = contour[idx];
}

// Of two neighbours at most 2 pixels apart the later one is dropped. After a removal the scan
// moves on without testing points[i] against its new neighbour, so passes repeat until one removes
// nothing.
void CContourAnalyzer::JoinCloseCorners(Point* points, unsigned& count) {
  bool removed = true;
  while (removed && count > 1) {
    removed = false;
    for (unsigned i = 0; i + 1 < count; ++i) {
      if (Dist(points[i], points[i + 1]) <= 2.0) {
        RemoveAt(points, count, i + 1);
        removed = true;
      }
    }
  }
}

void CContourAnalyzer::GetPolygon(const Point* points, unsigned count, Point* polygon, unsigned& polygonCount) {
  if (points != polygon) std::memmove(polygon, points, static_cast<size_t>(count) * sizeof(Point));
  polygonCount = count;
  JoinCloseCorners(polygon, polygonCount);
  while (polygonCount > 1) {
    double best = 1000000.0;
    unsigned bestIndex = c_uiNotFound;
    for (unsigned v = 0; v < polygonCount; ++v) {
      const Point& u = polygon[(v + polygonCount - 1) % polygonCount];
      const Point& w = polygon[(v + 1) % polygonCount];
      const double d = Dist(u, w);
      const double detour = std::fabs(Dist(u, polygon[v]) + Dist(polygon[v], w) - d);
      if (detour < 0.02 * d && detour < best) {
        best = detour;
        bestIndex = v;
      }
    }
    if (bestIndex == c_uiNotFound) break;
    RemoveAt(polygon, polygonCount, bestIndex);
  }
}

// Works in place like GetPolygon, but with an absolute limit: the vertex nearest to the segment
// joining its neighbours goes if it is within 1 pixel, so the tolerance does not grow with the
// symbol.
void CContourAnalyzer::GetPolygon2(Point* points, unsigned& count) {
  while (count > 2) {
    double best = 1000000.0;
    unsigned bestIndex = c_uiNotFound;
    for (unsigned v = 0; v < count; ++v) {
      const Point& u = points[(v + count - 1) % count];
      const Point& w = points[(v + 1) % count];
      const double d = CBarcodeUtils::DistanceToSegment(u.x, u.y, w.x, w.y, points[v].x, points[v].y);
      if (d < best) {
        best = d;
        bestIndex = v;
      }
    }
    if (bestIndex == c_uiNotFound || !(best <= 1.0)) break;
    RemoveAt(points, count, bestIndex);
  }
}

// Simplifies a copy, so hull stays as it was unless exactly four vertices remain; then its first
// four entries become the corners that GetQuadrilateral reads.
bool CContourAnalyzer::IsQuadrilateral(Point* hull, unsigned count) {
  if (hull == nullptr || count == 0) return false;
  Point* polygon = Allocate<Point>(count);
  unsigned polygonCount = count;
  GetPolygon(hull, count, polygon, polygonCount);
  const bool quad = polygonCount == 4;
  if (quad) std::memcpy(hull, polygon, 4 * sizeof(Point));
  std::free(polygon);
  return quad;
}

// Recovers corners that are cut off: sides (10, 0)-(90, 0) and (100, 10)-(100, 90) are extended to
// meet at (100, 0). The hull is simplified in place even when the result is false, and position
// may be partly written by then, so use it only after true.
bool CContourAnalyzer::IsQuadrilateral2(Point* hull, unsigned count, CBarcodePosition& position) {
  if (hull == nullptr) return false;
  GetPolygon2(hull, count);
  if (count < 4) return false;
  std::vector<double> lengths(count);
  std::vector<bool> used(count, false);
  for (unsigned k = 0; k < count; ++k) lengths[k] = Dist(hull[k], hull[(k + 1) % count]);
  unsigned sides[4];
  for (unsigned s = 0; s < 4; ++s) {
    unsigned best = c_uiNotFound;
    for (unsigned k = 0; k < count; ++k)
      if (!used[k] && (best == c_uiNotFound || lengths[k] > lengths[best])) best = k;
    used[best] = true;
    sides[s] = best;
  }
  // The sides were picked by length; sorting their start indices restores contour order, so that
  // consecutive entries are adjacent sides of the quadrilateral.
  for (unsigned i = 0; i < 4; ++i)
    for (unsigned j = i + 1; j < 4; ++j)
      if (sides[j] < sides[i]) std::swap(sides[i], sides[j]);
  float* corners[4][2] = {{&position.x1, &position.y1}, {&position.x2, &position.y2},
                          {&position.x3, &position.y3}, {&position.x4, &position.y4}};
  for (unsigned c = 0; c < 4; ++c) {
    const unsigned a = sides[c];
    const unsigned b = sides[(c + 1) % 4];
    const Point& a0 = hull[a];
    const Point& a1 = hull[(a + 1) % count];
    const Point& b0 = hull[b];
    const Point& b1 = hull[(b + 1) % count];
    double x = 0.0, y = 0.0;
    if (!CBarcodeUtils::LineIntersection(x, y, a0.x, a0.y, a1.x, a1.y, b0.x, b0.y, b1.x, b1.y)) return false;
    *corners[c][0] = static_cast<float>(x);
    *corners[c][1] = static_cast<float>(y);
  }
  return true;
}

bool CContourAnalyzer::GetQuadrilateral(const cBlob& blob, CBarcodePosition& position) {
  // Sized for the worst case, in which every contour point is on the hull.
  Point* hull = Allocate<Point>(blob.m_uiContourPointsCount);
  bool found = false;
  try {
    unsigned count = 0;
    GetConvexHull(blob, hull, count);
    if (count > 3 && IsQuadrilateral(hull, count)) {
      // IsQuadrilateral has put the four corners into hull[0] to hull[3]. They are still exact
      // contour points, which the index lookup in the refinement relies on.
      RefineQuadrilateralPosition(hull[0], hull[1], hull[2], hull[3], blob.m_pContourPoints,
                                  blob.m_uiContourPointsCount, position);
      found = true;
    }
  } catch (...) {
    std::free(hull);
    throw;
  }
  std::free(hull);
  return found;
}

bool CContourAnalyzer::GetQuadrilateral2(const cBlob& blob, CBarcodePosition& position) {
  Point* hull = Allocate<Point>(blob.m_uiContourPointsCount);
  bool found = false;
  try {
    unsigned count = 0;
    GetConvexHull(blob, hull, count);
    if (count >= 8) found = IsQuadrilateral2(hull, count, position);
  } catch (...) {
    std::free(hull);
    throw;
  }
  std::free(hull);
  return found;
}

// Copies the stretch of contour belonging to one side, in contour order; when from is not below
// to, the copy goes on from index 0. A null contour or an index out of range leaves outCount at 0,
// which the caller treats as a side without a fit. out needs room for count points.
void CContourAnalyzer::GetLinesPoints(const Point* contour, unsigned count, unsigned from, unsigned to, Point* out,
                                      unsigned& outCount) {
  outCount = 0;
  if (contour == nullptr || count == 0 || from >= count || to >= count) return;
  if (from < to) {
    for (unsigned k = from; k <= to; ++k) out[outCount++] = contour[k];
  } else {
    for (unsigned k = from; k + 1 < count && outCount < count; ++k) out[outCount++] = contour[k];
    for (unsigned k = 0; k <= to && outCount < count; ++k) out[outCount++] = contour[k];
  }
}

bool CContourAnalyzer::GetLinesIntersection(unsigned char o1, double s1, double b1, unsigned char o2, double s2,
                                            double b2, float& x, float& y) {
  float rx, ry;
  // Orientation 3 means y = s * x + b, any other value x = s * y + b. The mixed cases substitute
  // one equation into the other: y = 10 (s1 = 0, b1 = 10) and x = 50 (s2 = 0, b2 = 50) give x = 50
  // / 1 and y = 10.
  if (o1 == 3 && o2 == 3) {
    if (s1 == s2) return false;
    rx = static_cast<float>((b2 - b1) / (s1 - s2));
    ry = static_cast<float>(s1 * rx + b1);
  } else if (o1 == 3) {
    rx = static_cast<float>((b2 + b1 * s2) / (1.0 - s1 * s2));
    ry = static_cast<float>(s1 * rx + b1);
  } else if (o2 == 3) {
    rx = static_cast<float>((b1 + s1 * b2) / (1.0 - s1 * s2));
    ry = static_cast<float>(s2 * rx + b2);
  } else {
    if (s1 == s2) return false;
    ry = static_cast<float>((b2 - b1) / (s1 - s2));
    rx = static_cast<float>(s1 * ry + b1);
  }
  // Catches the mixed cases where 1 - s1 * s2 is 0; x and y are left untouched on failure.
  if (!std::isfinite(rx) || !std::isfinite(ry)) return false;
  x = rx;
  y = ry;
  return true;
}

// Needs an exact match; where the contour passes a pixel twice, the first index is returned.
unsigned CContourAnalyzer::GetIndexOfContourPoint(const Point* points, unsigned count, int x, int y) {
  if (points == nullptr) return c_uiNotFound;
  for (unsigned k = 0; k < count; ++k)
    if (points[k].x == x && points[k].y == y) return k;
  return c_uiNotFound;
}

// Stores the given corners first as a fallback, then replaces each one by the intersection of the
// lines fitted to its two sides. A corner whose side has no fit, or whose lines do not meet, keeps
// its pixel position.
void CContourAnalyzer::RefineQuadrilateralPosition(const Point& c1, const Point& c2, const Point& c3,
                                                   const Point& c4, const Point* contour, unsigned count,
                                                   CBarcodePosition& position) {
  const Point corners[4] = {c1, c2, c3, c4};
  float* out[4][2] = {{&position.x1, &position.y1}, {&position.x2, &position.y2},
                      {&position.x3, &position.y3}, {&position.x4, &position.y4}};
  for (unsigned k = 0; k < 4; ++k) {
    *out[k][0] = static_cast<float>(corners[k].x);
    *out[k][1] = static_cast<float>(corners[k].y);
  }
  unsigned index[4];
  for (unsigned k = 0; k < 4; ++k) index[k] = GetIndexOfContourPoint(contour, count, corners[k].x, corners[k].y);
  Point* buffer = Allocate<Point>(static_cast<size_t>(count) + 1);
  unsigned char orientation[4] = {3, 3, 3, 3};
  double slope[4] = {0, 0, 0, 0};
  double intercept[4] = {0, 0, 0, 0};
  bool fitted[4] = {false, false, false, false};
  for (unsigned side = 0; side < 4; ++side) {
    const unsigned from = index[side];
    const unsigned to = index[(side + 1) % 4];
    if (from == c_uiNotFound || to == c_uiNotFound) continue;
    unsigned n = 0;
    GetLinesPoints(contour, count, from, to, buffer, n);
    if (n == 0) continue;
    const int64_t dx = static_cast<int64_t>(buffer[n - 1].x) - buffer[0].x;
    const int64_t dy = static_cast<int64_t>(buffer[n - 1].y) - buffer[0].y;
    // A side that is taller than wide is described as x over y, which keeps its slope small: from
    // (10, 0) to (12, 80) it is about 0.025 instead of 40, and a vertical side needs no infinite
    // slope. GetLinesIntersection must get the same orientation value to read slope and intercept
    // correctly.
    orientation[side] = (dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy) ? 12 : 3;
    CAccessToPointDataFromArray access(buffer, n);
    CLeastSquares::ComputeLineEquation(access, orientation[side], slope[side], intercept[side]);
    fitted[side] = true;
  }
  std::free(buffer);
  // Corner k + 1 is the meeting point of side k and side k + 1; P1 of sides 4 and 1.
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned a = (k + 3) % 4;  // side ending at corner k
    const unsigned b = k;            // side starting at corner k
    if (!fitted[a] || !fitted[b]) continue;
    float x, y;
    if (GetLinesIntersection(orientation[a], slope[a], intercept[a], orientation[b], slope[b], intercept[b], x, y)) {
      *out[k][0] = x;
      *out[k][1] = y;
    }
  }
}

}  // namespace tnbc
