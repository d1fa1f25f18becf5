// Contour geometry: convex hull, polygon simplification, quadrilaterals of rectangles drawn
// by ImageMagick, line fits and intersections, candidate merging and perspective matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barcode/common/CAngle.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CBarcodePossibleLocations.h"
#include "barcode/common/CBarcodeUtils.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CSkewPoints.h"
#include "barcode/common/CContourAnalyzer.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/CLeastSquares.h"
#include "barcode/common/CPerspectiveTransformationMatrix.h"
#include "barcode/common/cBlobList.h"
#include "barcode/dib_fixture.h"

namespace {

using tnbc::CBarcodePosition;
using tnbc::CContourAnalyzer;
using tnbc::CImage;
using tnbc::CPointF;
using tnbc::Point;

// Corners stay in double precision because the shapes are drawn at fractional positions, and the
// error of a found corner is measured against the drawn position, not against a rounded one. Equal
// indices in x and y belong together.
struct Corners {
  double x[4], y[4];
};

// Corners of a w x h rectangle centred at (cx, cy), turned by `degrees` (anticlockwise on
// screen), in the order top-left, top-right, bottom-right, bottom-left before turning.
Corners Rotated(double cx, double cy, double w, double h, double degrees) {
  const double a = degrees * std::acos(-1.0) / 180.0;
  const double dx[4] = {-w / 2, w / 2, w / 2, -w / 2};
  const double dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  Corners c;
  for (int k = 0; k < 4; ++k) {
    // The signs differ from the textbook rotation because y grows downwards. For the 80 x 50
    // rectangle at 30 degrees the first corner, offset (-40, -25), lands 47.14 left of the centre
    // and 1.65 above it.
    c.x[k] = cx + dx[k] * std::cos(a) + dy[k] * std::sin(a);
    c.y[k] = cy - dx[k] * std::sin(a) + dy[k] * std::cos(a);
  }
  return c;
}

// Builds an ImageMagick drawing primitive, which closes the outline itself, so the first corner is
// not repeated. std::to_string writes six decimals, enough to keep the fractional corners.
std::string Polygon(const Corners& c) {
  std::string s = "polygon";
  for (int k = 0; k < 4; ++k) s += " " + std::to_string(c.x[k]) + "," + std::to_string(c.y[k]);
  return s;
}

// One ImageMagick drawing of several shapes, each in its own 170-pixel cell, segmented
// with contours (ImageMagick starts slowly: one call serves all the shape tests).
struct RotatedCase {
  double w, h, degrees;
};
// The position in this table is also the cell number on the sheet, so a test finds the blob, the
// drawn corners and the angle of one shape with the same index.
const RotatedCase kRotated[] = {{80, 80, 0},  {80, 80, 3},  {70, 70, 17}, {80, 50, 30},
                                {60, 60, 45}, {90, 40, 62}, {50, 75, 81}};
// The largest shape, an 80 x 80 square, has a diagonal of about 113 pixels, so no shape leaves its
// cell or touches its neighbour whatever its angle.
constexpr int kCell = 170;
// Has to stay one more than the number of rectangles. DrawnSheet also places the ellipse with a
// literal 7, which must change along with this count.
constexpr int kCells = 8;  // seven rectangles, then an ellipse

// The centre lies off the pixel grid on purpose of the check: for k = 2 it is (425.3, 84.6), so
// the found corners have to agree with positions that are not whole pixels.
Corners CellRectangle(int k) {
  const RotatedCase& c = kRotated[k];
  return Rotated(kCell * k + 85.3, 84.6, c.w, c.h, c.degrees);
}

// The members depend on each other in order: the image is built on the bitmap's data, the blobs
// come from the image, and `cell` points at blobs held by the list. `ok` stays false unless all
// the steps succeed.
struct Sheet {
  tntest::Dib dib;
  std::unique_ptr<CImage> image;
  tnbc::cBlobList blobs;
  const tnbc::cBlob* cell[kCells] = {};
  bool ok = false;
};

// The lambda runs on the first call and its result is kept for the rest of the process. The sheet
// is never deleted, so the blob pointers stay valid for each test using it. A failed step returns
// the sheet with `ok` false, which the callers must check before using a cell.
const Sheet& DrawnSheet() {
  static Sheet* sheet = [] {
    auto* s = new Sheet;
    std::string draw;
    for (int k = 0; k < kCells - 1; ++k) draw += " -draw " + tntest::Quote(Polygon(CellRectangle(k)));
    draw += " -draw " + tntest::Quote("ellipse " + std::to_string(kCell * 7 + 85) + ",85 40,25 0,360");
    // Without antialiasing and with the threshold the sheet is purely black and white, 1360 x 170
    // pixels, so the segmentation sees sharp outlines.
    const std::string args = "-size " + std::to_string(kCell * kCells) + "x" + std::to_string(kCell) +
                             " xc:white +antialias -fill black" + draw + " -threshold 50%";
    if (!tntest::DibFromConvert(args, &s->dib)) return s;
    s->image.reset(new CImage(s->dib.data()));
    tnbc::SegmentationParameters p;
    p.computeProfiles = true;
    // The region is given as left, right, top, bottom with the last column and row included, hence
    // the minus one: 0 to 1359 and 0 to 169.
    tnbc::CRoi roi{0, s->image->m_iWidth - 1, 0, s->image->m_iHeight - 1};
    if (tnbc::CImageSegmentation::GetImageSegments(s->blobs, *s->image, p, roi) != 0) return s;
    for (const tnbc::cBlob* b = s->blobs.m_pHead; b != nullptr; b = b->m_pNext) {
      // The middle column tells the cell, so the order of blobs in the list does not matter: a
      // blob from 400 to 450 has its middle at 425, and 425 / 170 = 2.
      const int k = (b->m_iLeft + b->m_iRight) / 2 / kCell;
      if (k >= 0 && k < kCells) s->cell[k] = b;
    }
    s->ok = true;
    // A shape that produced no blob leaves a null pointer in its cell. Such a sheet is rejected
    // here, which lets the tests dereference the cells without checking them one by one.
    for (int k = 0; k < kCells; ++k) s->ok = s->ok && s->cell[k] != nullptr;
    return s;
  }();
  return *sheet;
}

// Largest distance from a drawn corner to the nearest found corner.
double WorstCornerError(const Corners& drawn, const CBarcodePosition& p) {
  const float fx[4] = {p.x1, p.x2, p.x3, p.x4};
  const float fy[4] = {p.y1, p.y2, p.y3, p.y4};
  double worst = 0.0;
  for (int k = 0; k < 4; ++k) {
    double best = 1e9;
    // Takes the nearest found corner rather than the one with the same number, because a turned
    // shape's contour may start at a different corner than the drawing did.
    for (int j = 0; j < 4; ++j) best = std::min(best, std::hypot(drawn.x[k] - fx[j], drawn.y[k] - fy[j]));
    worst = std::max(worst, best);
  }
  return worst;
}

// ---------------------------------------------------------------- quadrilaterals

TEST(Quadrilateral, DrawnRectanglesGiveCornersWithinOnePixel) {
  const Sheet& sheet = DrawnSheet();
  ASSERT_TRUE(sheet.ok);
  for (int k = 0; k < kCells - 1; ++k) {
    const double degrees = kRotated[k].degrees;
    const Corners drawn = CellRectangle(k);
    CBarcodePosition position;
    ASSERT_TRUE(CContourAnalyzer::GetQuadrilateral(*sheet.cell[k], position)) << degrees;
    EXPECT_LE(WorstCornerError(drawn, position), 1.0) << "GetQuadrilateral at " << degrees << " degrees";
    CBarcodePosition position2;
    if (degrees != 0.0 && degrees != 45.0) {
      // An axis-aligned or exact 45-degree square has too few hull points for the second form.
      ASSERT_TRUE(CContourAnalyzer::GetQuadrilateral2(*sheet.cell[k], position2)) << degrees;
      EXPECT_LE(WorstCornerError(drawn, position2), 1.0) << "GetQuadrilateral2 at " << degrees << " degrees";
    }
  }
}

TEST(Quadrilateral, AxisAlignedRectangleCornersLieOnTheBorderLines) {
  CImage image(40, 30, false);
  // Sets white pixels as well as black ones, so the picture does not depend on the colour of a new
  // image.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) image.SetPixel(x, y, x >= 5 && x <= 30 && y >= 4 && y <= 20);
  tnbc::cBlobList list;
  tnbc::SegmentationParameters p;
  p.computeProfiles = true;
  ASSERT_EQ(tnbc::CImageSegmentation::GetImageSegments(list, image, p, tnbc::CRoi{0, 39, 0, 29}), 0);
  // With exactly one blob in the list, the head must be the rectangle.
  ASSERT_EQ(list.m_uiCount, 1u);
  CBarcodePosition q;
  ASSERT_TRUE(CContourAnalyzer::GetQuadrilateral(*list.m_pHead, q));
  const float xs[4] = {q.x1, q.x2, q.x3, q.x4}, ys[4] = {q.y1, q.y2, q.y3, q.y4};
  for (int k = 0; k < 4; ++k) {
    // Corners lie on the outermost black pixels themselves, not one past them: the right side is
    // at 30 and not 31.
    EXPECT_TRUE(xs[k] == 5.0f || xs[k] == 30.0f) << xs[k];
    EXPECT_TRUE(ys[k] == 4.0f || ys[k] == 20.0f) << ys[k];
  }
  // Contour order: the first corner is the start (top-left), clockwise on screen.
  EXPECT_EQ(q.x1, 5.0f);
  EXPECT_EQ(q.y1, 4.0f);
  EXPECT_EQ(q.x2, 30.0f);
  EXPECT_EQ(q.y2, 4.0f);
}

TEST(Quadrilateral, HullIsConvexAndInContourOrder) {
  const Sheet& sheet = DrawnSheet();
  ASSERT_TRUE(sheet.ok);
  const tnbc::cBlob& blob = *sheet.cell[kCells - 1];
  // The caller supplies the room for the hull. Hull points are picked from the contour, so as many
  // entries as there are contour points are enough.
  std::vector<Point> hull(blob.m_uiContourPointsCount);
  unsigned count = 0;
  CContourAnalyzer::GetConvexHull(blob, hull.data(), count);
  ASSERT_GE(count, 8u);
  unsigned previous = 0;
  for (unsigned k = 0; k < count; ++k) {
    // Looking each hull point up in the contour proves two things: it is one of the contour's own
    // points, and, as the indices must rise, the hull keeps the contour's order.
    const unsigned index = CContourAnalyzer::GetIndexOfContourPoint(blob.m_pContourPoints,
                                                                    blob.m_uiContourPointsCount, hull[k].x, hull[k].y);
    ASSERT_NE(index, CContourAnalyzer::c_uiNotFound);
    if (k > 0) {
      EXPECT_GT(index, previous);
    }
    previous = index;
  }
  // Every contour point lies on or inside every hull edge (clockwise on screen).
  for (unsigned i = 0; i < blob.m_uiContourPointsCount; ++i) {
    const Point p = blob.m_pContourPoints[i];
    for (unsigned k = 0; k < count; ++k) {
      const Point a = hull[k], b = hull[(k + 1) % count];
      // Cross product of the edge and the point, positive on the inner side of a clockwise edge:
      // for (0, 0) to (10, 0) and the point (5, 3) it is 30. Whole coordinates of this size are
      // exact in double, so the comparison with 0 needs no tolerance.
      const double side = static_cast<double>(p.y - a.y) * (b.x - a.x) - static_cast<double>(b.y - a.y) * (p.x - a.x);
      EXPECT_GE(side, 0.0) << "point " << p.x << "," << p.y;
    }
  }
  // An ellipse is not a quadrilateral.
  CBarcodePosition position;
  EXPECT_FALSE(CContourAnalyzer::GetQuadrilateral(blob, position));
}

TEST(Quadrilateral, PolygonSimplification) {
  {
    std::vector<Point> p = {{0, 0}, {1, 1}, {2, 1}, {10, 0}, {11, 0}, {10, 10}};
    unsigned n = static_cast<unsigned>(p.size());
    // Works in place and lowers n. Of (0, 0), (1, 1), (2, 1) two points survive, as (2, 1) ends up
    // at index 1, so a run of close points is not simply merged into one. Of (10, 0) and (11, 0)
    // the first is kept.
    CContourAnalyzer::JoinCloseCorners(p.data(), n);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(p[1], Point(2, 1));
    EXPECT_EQ(p[2], Point(10, 0));
  }
  {
    // A square with a vertex in the middle of one side and one slightly off another.
    std::vector<Point> p = {{0, 0}, {50, 0}, {100, 0}, {100, 100}, {50, 101}, {0, 100}};
    std::vector<Point> out(p.size());
    unsigned n = 0;
    CContourAnalyzer::GetPolygon(p.data(), static_cast<unsigned>(p.size()), out.data(), n);
    // The vertex (50, 0) lies on its side and (50, 101) is one pixel off the line y = 100; both
    // have to go, leaving the four true corners.
    ASSERT_EQ(n, 4u);
    EXPECT_TRUE(CContourAnalyzer::IsQuadrilateral(p.data(), static_cast<unsigned>(p.size())));
    // Index 1 held (50, 0) at the start, so p has been rewritten in place by now. That is why the
    // other simplification starts from a fresh list.
    EXPECT_EQ(p[1], Point(100, 0));
    std::vector<Point> q = {{0, 0}, {50, 0}, {100, 0}, {100, 100}, {50, 101}, {0, 100}};
    // The count goes in as 6 and comes back as 4: this form simplifies the array it is given
    // instead of filling a second one.
    unsigned m = static_cast<unsigned>(q.size());
    CContourAnalyzer::GetPolygon2(q.data(), m);
    EXPECT_EQ(m, 4u);
  }
  {
    // Degenerate hulls: collinear points, a single point.
    std::vector<Point> line = {{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {25, 0}, {30, 0}, {35, 0}};
    CBarcodePosition position;
    EXPECT_FALSE(CContourAnalyzer::IsQuadrilateral2(line.data(), static_cast<unsigned>(line.size()), position));
    std::vector<Point> one = {{3, 3}};
    EXPECT_FALSE(CContourAnalyzer::IsQuadrilateral(one.data(), 1));
    EXPECT_FALSE(CContourAnalyzer::IsQuadrilateral2(one.data(), 1, position));
  }
}

TEST(Quadrilateral, RefinementKeepsCornersNotOnTheContour) {
  // A closed contour around a 3 x 3 square: eight border pixels and the first one again at the
  // end.
  const std::vector<Point> contour = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
  CBarcodePosition p;
  // The second corner, (9, 9), is not on the contour, so there is no place to start refining from
  // and it must come back unchanged.
  CContourAnalyzer::RefineQuadrilateralPosition({0, 0}, {9, 9}, {2, 2}, {0, 2}, contour.data(),
                                                static_cast<unsigned>(contour.size()), p);
  EXPECT_EQ(p.x2, 9.0f);
  EXPECT_EQ(p.y2, 9.0f);
  // All four corners are now on the contour and already at its extremes, so refining must not move
  // them.
  CContourAnalyzer::RefineQuadrilateralPosition({0, 0}, {2, 0}, {2, 2}, {0, 2}, contour.data(),
                                                static_cast<unsigned>(contour.size()), p);
  EXPECT_EQ(p.x3, 2.0f);
  EXPECT_EQ(p.y3, 2.0f);
  EXPECT_EQ(p.x1, 0.0f);
  EXPECT_EQ(p.y1, 0.0f);
  // An empty contour given as a null pointer: the call just has to return, and the position is not
  // looked at afterwards.
  CContourAnalyzer::RefineQuadrilateralPosition({0, 0}, {2, 0}, {2, 2}, {0, 2}, nullptr, 0, p);
}

// ---------------------------------------------------------------- lines

TEST(Lines, Intersections) {
  // The starting values 7 and 8 show that a failed call leaves both outputs alone.
  double x = 7, y = 8;
  EXPECT_FALSE(tnbc::CBarcodeUtils::LineIntersection(x, y, 0, 0, 1, 1, 2, 2, 3, 3));  // same line
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  ASSERT_TRUE(tnbc::CBarcodeUtils::LineIntersection(x, y, 0, 0, 10, 10, 0, 10, 10, 0));
  EXPECT_DOUBLE_EQ(x, 5);
  EXPECT_DOUBLE_EQ(y, 5);

  // The codes choose the form of each line: 3 means y = s * x + b and 12 means x = s * y + b,
  // which can also express a vertical line. With 12 twice, x = 0.5y and x = -0.5y + 10 meet at y =
  // 10, x = 5.
  struct Case {
    unsigned char o1;
    double s1, b1;
    unsigned char o2;
    double s2, b2;
    bool ok;
    float x, y;
  } cases[] = {
      {3, 1, 0, 3, 1, 5, false, 0, 0},    // parallel
      {12, 2, 1, 12, 2, 4, false, 0, 0},  // parallel
      {3, 1, 0, 3, -1, 10, true, 5, 5},   // y = x, y = -x + 10
      {3, 0, 4, 12, 0, 7, true, 7, 4},    // y = 4, x = 7
      {12, 0, 7, 3, 0, 4, true, 7, 4},    // x = 7, y = 4
      {12, 0.5, 0, 12, -0.5, 10, true, 5, 10},
      {3, 1, 0, 12, 1, 0, false, 0, 0},   // y = x and x = y: parallel in mixed form
  };
  for (const Case& c : cases) {
    float fx = -1, fy = -1;
    EXPECT_EQ(CContourAnalyzer::GetLinesIntersection(c.o1, c.s1, c.b1, c.o2, c.s2, c.b2, fx, fy), c.ok);
    // The coordinates are compared just for lines that cross; for parallel ones the test makes no
    // demand on them.
    if (c.ok) {
      EXPECT_FLOAT_EQ(fx, c.x);
      EXPECT_FLOAT_EQ(fy, c.y);
    }
  }
  EXPECT_NEAR(tnbc::CBarcodeUtils::DistanceToSegment(0, 0, 10, 0, 5, 3), 3.0, 1e-12);
  // The foot of the perpendicular falls before the start of the segment, so the distance is taken
  // to the end point (0, 0): the root of 9 + 16 is 5. The next line does the same past the other
  // end.
  EXPECT_NEAR(tnbc::CBarcodeUtils::DistanceToSegment(0, 0, 10, 0, -3, 4), 5.0, 1e-12);
  EXPECT_NEAR(tnbc::CBarcodeUtils::DistanceToSegment(0, 0, 10, 0, 13, 4), 5.0, 1e-12);
  // A segment of zero length counts as a point, which must not lead to a division by its length:
  // from (2, 2) to (5, 6) is 5.
  EXPECT_NEAR(tnbc::CBarcodeUtils::DistanceToSegment(2, 2, 2, 2, 5, 6), 5.0, 1e-12);
}

TEST(Lines, LeastSquaresFitsAndDirections) {
  using tnbc::CLeastSquares;
  std::vector<Point> vertical, horizontal, diagonal;
  for (int i = 0; i < 20; ++i) {
    vertical.push_back({7, 3 + i});
    horizontal.push_back({3 + i, 9});
    diagonal.push_back({10 + i, 100 - i});
  }
  // Code 12 fits x over y, the form that can describe points sharing one x.
  EXPECT_NEAR(CLeastSquares::FindBestLine(vertical.data(), 20, 12).GetValue(), 90.0, 1e-9);
  EXPECT_NEAR(CLeastSquares::FindBestLine(horizontal.data(), 20, 3).GetValue(), 0.0, 1e-9);
  // The points go up to the right on screen, since y falls as x grows. The angle is +45 although
  // the slope in image coordinates, checked below, is -1.
  EXPECT_NEAR(CLeastSquares::FindBestLine(diagonal.data(), 20, 3).GetValue(), 45.0, 1e-9);
  unsigned char o = 0;
  double slope = 1, intercept = 1;
  // Here the function chooses the form itself and reports it in `o`; slope and intercept mean
  // nothing without it. For x = 7 it must pick 12, where the intercept is the x at y = 0.
  CLeastSquares::GetLineEquation(vertical.data(), 20, o, slope, intercept);
  EXPECT_EQ(o, 12);
  EXPECT_NEAR(slope, 0.0, 1e-12);
  EXPECT_NEAR(intercept, 7.0, 1e-9);
  CLeastSquares::GetLineEquation(diagonal.data(), 20, o, slope, intercept);
  EXPECT_EQ(o, 3);
  EXPECT_NEAR(slope, -1.0, 1e-12);
  // All diagonal points satisfy x + y = 110, so the line reaches y = 110 at x = 0.
  EXPECT_NEAR(intercept, 110.0, 1e-9);
  // Vertical points fitted as y over x: determinant 0 gives 0 and 0; so does no point.
  tnbc::CAccessToPointDataFromArray access(vertical.data(), 20);
  // With 20 points at x = 7 the determinant is 20 * 980 - 140 * 140 = 0, so the function has to
  // test it before dividing.
  CLeastSquares::ComputeLineEquation(access, 3, slope, intercept);
  EXPECT_EQ(slope, 0.0);
  EXPECT_EQ(intercept, 0.0);
  tnbc::CAccessToPointDataFromArray empty(nullptr, 5);
  // Values other than 0 are set first, so that zeros afterwards prove the function wrote its
  // outputs.
  slope = intercept = 3;
  CLeastSquares::ComputeLineEquation(empty, 3, slope, intercept);
  EXPECT_EQ(slope, 0.0);
  EXPECT_EQ(intercept, 0.0);
}

TEST(Lines, AngleNormalisation) {
  // Angles are kept from 0 up to but not including 360, so a full turn becomes 0.
  EXPECT_EQ(tnbc::CAngle(360.0).GetValue(), 0.0);
  EXPECT_EQ(tnbc::CAngle(-90.0).GetValue(), 270.0);
  EXPECT_EQ(tnbc::CAngle(725.0).GetValue(), 5.0);
  // Adding 360 to -1e-20 rounds to exactly 360 in double precision, which is outside the range. A
  // single addition is therefore not enough; the result must still be brought to 0.
  EXPECT_EQ(tnbc::CAngle(-1e-20).GetValue(), 0.0);
  EXPECT_EQ(tnbc::CAngle(std::numeric_limits<double>::quiet_NaN()).GetValue(), 0.0);
}

// ---------------------------------------------------------------- positions and locations

TEST(Position, CloseToSquare) {
  auto rect = [](float w, float h) {
    CBarcodePosition p;
    p.x1 = 0, p.y1 = 0, p.x2 = w, p.y2 = 0, p.x3 = w, p.y3 = h, p.x4 = 0, p.y4 = h;
    return p;
  };
  // The limit on the ratio of the sides is exclusive: 14 to 10 is refused, while 13.9 to 10 still
  // passes.
  EXPECT_FALSE(rect(14.0f, 10.0f).IsCloseToSquare());
  EXPECT_TRUE(rect(13.9f, 10.0f).IsCloseToSquare());
  EXPECT_TRUE(rect(10.0f, 10.0f).IsCloseToSquare());
}

TEST(Position, MergeLocations) {
  tnbc::CBarcodePossibleLocations<> locations;
  locations.Add({0, 0, 10, 10});
  locations.Add({50, 50, 60, 60});
  locations.Add({5, 5, 20, 20});
  // This box overlaps the one before it but not the first, which ends at 10. The three join into 0
  // to 30 only if a merged, grown box is compared again.
  locations.Add({15, 15, 30, 30});
  locations.Add({60, 0, 70, 10});  // touches (50..60) only at x = 60: separate
  locations.MergeLocations();
  ASSERT_EQ(locations.m_uiCount, 3u);
  EXPECT_EQ(locations.m_xLocations[0].left, 0);
  EXPECT_EQ(locations.m_xLocations[0].right, 30);
  EXPECT_EQ(locations.m_xLocations[0].bottom, 30);
  EXPECT_EQ(locations.m_xLocations[1].left, 50);
  EXPECT_EQ(locations.m_xLocations[2].left, 60);
  // Three locations are left, so 17 of these 25 fit and the last 8 are dropped: a full list
  // ignores further additions.
  for (int i = 0; i < 25; ++i) locations.Add({i, i, i + 1, i + 1});
  EXPECT_EQ(locations.m_uiCount, 20u);
}

// ---------------------------------------------------------------- perspective

TEST(Perspective, QuadrilateralToQuadrilateralMapsCorners) {
  using M = tnbc::CPerspectiveTransformationMatrix;
  const CPointF square[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  // The shapes range from true perspective through a square standing on its corner to a plain
  // doubling in size, for which the mapping needs no perspective terms.
  const CPointF quads[][4] = {
      {{10, 10}, {110, 15}, {105, 120}, {5, 100}},
      {{30, 40}, {230, 60}, {210, 200}, {40, 260}},
      {{100, 10}, {190, 100}, {100, 190}, {10, 100}},
      {{0, 0}, {40, 0}, {40, 40}, {0, 40}},
      {{12.5f, 3.25f}, {70, 9}, {66, 80.75f}, {1, 70}},
  };
  for (const auto& q : quads) {
    // Both directions are tried, so the mapping back to the square is tested as well. Corners
    // correspond by index, and both lists must therefore run in the same order.
    for (int dir = 0; dir < 2; ++dir) {
      const CPointF* from = dir == 0 ? square : q;
      const CPointF* to = dir == 0 ? q : square;
      const M m = M::QuadrilateralToQuadrilateral(from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3]);
      for (int k = 0; k < 4; ++k) {
        const CPointF r = m.TransformPoint(from[k]);
        EXPECT_NEAR(r.x, to[k].x, 1e-3) << "corner " << k;
        EXPECT_NEAR(r.y, to[k].y, 1e-3) << "corner " << k;
      }
    }
  }
}

TEST(Perspective, AffineAndProjectiveForms) {
  using M = tnbc::CPerspectiveTransformationMatrix;
  // In a parallelogram the first and third corners add up to the same as the second and fourth: 10
  // + 60 = 50 + 20 in both x and y. The mapping is then affine, and the perspective terms m[2] and
  // m[5] must be exactly 0.
  const M parallelogram = M::SquareToQuadrilateral({10, 10}, {50, 20}, {60, 60}, {20, 50});
  EXPECT_EQ(parallelogram.m[2], 0.0f);
  EXPECT_EQ(parallelogram.m[5], 0.0f);
  // The unit step in x goes from corner 1 to corner 2, 50 - 10 = 40, and m[6] is the x of corner
  // 1, where the square's origin lands.
  EXPECT_EQ(parallelogram.m[0], 40.0f);
  EXPECT_EQ(parallelogram.m[6], 10.0f);
  // Here the x sums differ, 10 + 70 = 80 against 50 - 10 = 40, so at least one perspective term
  // has to be non-zero.
  const M trapezoid = M::SquareToQuadrilateral({10, 10}, {50, 10}, {70, 40}, {-10, 40});
  EXPECT_NE(trapezoid.m[2] == 0.0f && trapezoid.m[5] == 0.0f, true);
  // The adjugate of a matrix times the matrix is a multiple of the identity.
  const M adj = trapezoid.Adjugate();
  float product[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      product[r * 3 + c] = 0;
      for (int k = 0; k < 3; ++k) product[r * 3 + c] += trapezoid.m[r * 3 + k] * adj.m[k * 3 + c];
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (r != c) {
        // The multiple is the determinant, which may have any size. Dividing by the first diagonal
        // entry makes the tolerance independent of it.
        EXPECT_NEAR(product[r * 3 + c] / product[0], 0.0, 1e-5);
      }
  // Degenerate corners never crash; results are simply not finite.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Four equal corners enclose no area, and the other side holds a NaN and a value that overflows
  // float when multiplied. The result is thrown away; the calls just have to come back.
  const M bad = M::QuadrilateralToQuadrilateral({0, 0}, {0, 0}, {0, 0}, {0, 0}, {nan, 1}, {2, 2}, {3, 3}, {1e38f, 4});
  (void)bad.TransformPoint({1, 1});
}

}  // namespace

// ---------------------------------------------------------------- skew points and walkers

namespace {

TEST(SkewPoints, HoldFiftyPointsForTheFitter) {
  tnbc::CSkewPoints points;
  // AddPoint returns whether the point was taken: true for the first 50, false for the ten after
  // them. i / 2 is a whole-number division, so x grows by 1 every 14 rows.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(points.AddPoint(100 + i / 2, 10 + 7 * i), i < 50);
  EXPECT_EQ(points.GetCount(), 50u);
  tnbc::CAccessToPointDataFromArray access = points.GetAccess();
  double slope = 0, intercept = 0;
  // The line is nearly vertical, so it is fitted as x over y. The slope is 1 in 14, about 0.071,
  // and the tolerance allows for the staircase of whole x values.
  tnbc::CLeastSquares::ComputeLineEquation(access, 12, slope, intercept);
  EXPECT_NEAR(slope, 1.0 / 14.0, 0.01);
  points.Clear();
  EXPECT_EQ(points.GetCount(), 0u);
}

TEST(BresenhamFourVectors, FourRightAngles) {
  // Steps for the move codes 0 to 7, clockwise on screen from the right: 0 is right, 2 is down, 4
  // is left, 6 is up, and the odd codes are the diagonals between them.
  const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (double a : {0.0, 33.0, 90.0, 271.5, 359.0}) {
    tnbc::CBresenhamFourVectors vectors{tnbc::CAngle(a)};
    for (unsigned k = 0; k < 4; ++k) {
      // Vector k is turned by k quarter turns and brought back into one circle: 271.5 + 180 =
      // 451.5 becomes 91.5.
      const double expected = tnbc::CAngle::Normalize(a + 90.0 * k);
      EXPECT_NEAR(vectors.GetVector(k).GetAngle(), expected, 1e-9);
      // The 250 moves head in the vector's direction (y pointing down).
      int x = 0, y = 0;
      for (unsigned i = 0; i < tnbc::CBresenhamVector::c_uiMovesCount; ++i) {
        x += dx[vectors[k].GetMove(i)];
        y += dy[vectors[k].GetMove(i)];
      }
      // y is negated because it grows downwards while angles run anticlockwise. atan2 gives -180
      // to 180, so the result is normalised before it is compared.
      const double heading = tnbc::CAngle::Normalize(std::atan2(-y, x) * 180.0 / std::acos(-1.0));
      const double diff = std::fabs(heading - expected);
      // Headings of 359.5 and 0.2 differ by 359.3 when subtracted but by 0.7 on the circle, hence
      // the smaller of the two. One pixel sideways over 250 straight moves is about 0.23 degrees,
      // so whole-pixel steps stay well within 1.
      EXPECT_LT(std::min(diff, 360.0 - diff), 1.0) << a << " vector " << k;
    }
    vectors.SetAngle(tnbc::CAngle(a + 10.0));
    // A new angle has to turn all four vectors, not just the first: vector 2 now points to a + 10
    // + 180.
    EXPECT_NEAR(vectors.GetVector(2).GetAngle(), tnbc::CAngle::Normalize(a + 190.0), 1e-9);
  }
}

}  // namespace
