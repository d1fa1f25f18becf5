// CContourAnalyzer: convex hull of a blob's contour (in contour order), polygon
// simplification, quadrilateral detection and corner refinement by line fits.
#pragma once

#include <cstdint>

#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/Point.h"
#include "barcode/common/cBlob.h"

namespace tnbc {

class CContourAnalyzer {
 public:
  static constexpr unsigned c_uiNotFound = 0xFFFFFFFFu;

  // hull needs room for the blob's contour point count. Throws 10 on allocation failure.
  static void GetConvexHull(const cBlob& blob, Point* hull, unsigned& count);
  // One refinement step between hull points a and b over contour points from + 1 .. to - 1
  // whose mark x is -1: inside points get mark x = -2; a candidate farther than `distance`
  // raises distance and index.
  static void AnalyzePointsBetweenCorners(Point* marks, const Point* contour, int from, int to, const Point& a,
                                          const Point& b, int& index, double& distance);
  // Copies the points to polygon (room for count points), joins close corners and removes
  // nearly collinear vertices.
  static void GetPolygon(const Point* points, unsigned count, Point* polygon, unsigned& polygonCount);
  // Removes, one at a time, the vertex closest (at most 1) to the segment of its neighbours.
  static void GetPolygon2(Point* points, unsigned& count);
  static void JoinCloseCorners(Point* points, unsigned& count);
  static bool IsQuadrilateral(Point* hull, unsigned count);
  static bool IsQuadrilateral2(Point* hull, unsigned count, CBarcodePosition& position);
  static bool GetQuadrilateral(const cBlob& blob, CBarcodePosition& position);
  static bool GetQuadrilateral2(const cBlob& blob, CBarcodePosition& position);
  static void RefineQuadrilateralPosition(const Point& c1, const Point& c2, const Point& c3, const Point& c4,
                                          const Point* contour, unsigned count, CBarcodePosition& position);
  // out needs room for count points.
  static void GetLinesPoints(const Point* contour, unsigned count, unsigned from, unsigned to, Point* out,
                             unsigned& outCount);
  // Single-precision intersection of two fitted lines; false for parallel lines (and for
  // lines whose intersection is not finite).
  static bool GetLinesIntersection(unsigned char orientation1, double slope1, double intercept1,
                                   unsigned char orientation2, double slope2, double intercept2, float& x,
                                   float& y);
  static unsigned GetIndexOfContourPoint(const Point* points, unsigned count, int x, int y);
};

}  // namespace tnbc
