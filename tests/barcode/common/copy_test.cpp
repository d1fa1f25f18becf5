// Symbol removal and copy through the bounding box or the exact quadrilateral, the scan
// line fill, rectification, and hostile corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CQuadrilateralToRectangle.h"
#include "barcode/dib_fixture.h"

namespace {

using tnbc::CBarcodePosition;
using tnbc::CCopyBarcode;
using tnbc::CImage;

// The snapshot is indexed row first, g[y][x], while IsBlackPixel takes x first. It is an
// independent copy, so a test can change the image in place and still compare each pixel with its
// former colour.
std::vector<std::vector<bool>> Pixels(const CImage& image) {
  std::vector<std::vector<bool>> g(image.m_iHeight, std::vector<bool>(image.m_iWidth));
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) g[y][x] = image.IsBlackPixel(x, y);
  return g;
}

// Draws one random number per pixel in row order, black when it falls below `percent`. With a
// fixed seed the pictures repeat from run to run, but adding or moving a draw changes all the
// pictures that follow in the same test.
void Fill(CImage& image, tntest::Rng& rng, unsigned percent) {
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, rng.below(100) < percent);
}

// Corners run top-left, top-right, bottom-right, bottom-left before turning, clockwise on screen.
// As y grows downwards, these signs turn the shape anticlockwise: for a 60 x 40 box at 90 degrees
// the first offset (-30, -20) becomes (-20, 30), the lower left.
CBarcodePosition Rotated(double cx, double cy, double w, double h, double degrees) {
  const double a = degrees * std::acos(-1.0) / 180.0;
  const double dx[4] = {-w / 2, w / 2, w / 2, -w / 2};
  const double dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
  float c[8];
  for (int k = 0; k < 4; ++k) {
    c[2 * k] = static_cast<float>(cx + dx[k] * std::cos(a) + dy[k] * std::sin(a));
    c[2 * k + 1] = static_cast<float>(cy - dx[k] * std::sin(a) + dy[k] * std::cos(a));
  }
  CBarcodePosition p;
  p.x1 = c[0], p.y1 = c[1], p.x2 = c[2], p.y2 = c[3], p.x3 = c[4], p.y3 = c[5], p.x4 = c[6], p.y4 = c[7];
  return p;
}

// Signed distance of (x, y) from the quadrilateral's outline: positive inside.
double Inside(const CBarcodePosition& p, double x, double y) {
  const double px[4] = {p.x1, p.x2, p.x3, p.x4}, py[4] = {p.y1, p.y2, p.y3, p.y4};
  double area = 0;
  // Twice the signed area by the shoelace sum. Only its sign matters: it is positive for corners
  // running clockwise on screen and negative the other way round, so the result below does not
  // depend on the corner order.
  for (int k = 0; k < 4; ++k) area += px[k] * py[(k + 1) % 4] - px[(k + 1) % 4] * py[k];
  const double sign = area > 0 ? 1 : -1;
  double d = 1e9;
  for (int k = 0; k < 4; ++k) {
    const double ax = px[k], ay = py[k], bx = px[(k + 1) % 4], by = py[(k + 1) % 4];
    const double len = std::hypot(bx - ax, by - ay);
    // The cross product over the side's length is the distance to the line through that side, and
    // the smallest of the four decides. For (0, 0) to (10, 0) and the point (5, 3) it is 30 / 10 =
    // 3. The sides must not have zero length and the shape must be convex.
    d = std::min(d, sign * ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / len);
  }
  return d;
}

// ---------------------------------------------------------------- box path

TEST(CopyBarcode, RemoveRectangleWhitensExactlyTheBox) {
  {
    // Nothing is drawn first: the checks below count on a new CImage being black.
    CImage image(24, 3, false);
    // The arguments are left, right, top, bottom, with both ends included: columns 2 to 5 of row 0
    // turn white, four pixels in all.
    CCopyBarcode::RemoveBarcodeRectangle(image, 2, 5, 0, 0);
    for (int x = 0; x < 24; ++x) {
      EXPECT_EQ(image.IsBlackPixel(x, 0), x < 2 || x > 5) << x;
      EXPECT_TRUE(image.IsBlackPixel(x, 1));
    }
  }
  tntest::Rng rng(3);
  for (int round = 0; round < 200; ++round) {
    CImage image(1 + static_cast<int>(rng.below(70)), 1 + static_cast<int>(rng.below(12)), false);
    Fill(image, rng, 70);
    const auto before = Pixels(image);
    // Left and right are drawn independently from -10 to 79 on an image at most 70 wide, so boxes
    // hang over an edge, miss the image altogether or come out reversed.
    const int left = static_cast<int>(rng.below(90)) - 10, right = static_cast<int>(rng.below(90)) - 10;
    const int top = static_cast<int>(rng.below(20)) - 4, bottom = static_cast<int>(rng.below(20)) - 4;
    CCopyBarcode::RemoveBarcodeRectangle(image, left, right, top, bottom);
    const auto after = Pixels(image);
    for (int y = 0; y < image.m_iHeight; ++y)
      for (int x = 0; x < image.m_iWidth; ++x) {
        // A reversed box, say left 20 and right 5, contains no pixel by this test, so the call
        // must then leave the image as it was.
        const bool inBox = x >= left && x <= right && y >= top && y <= bottom;
        ASSERT_EQ(after[y][x], inBox ? false : before[y][x]) << "round " << round << " at " << x << "," << y;
      }
  }
}

TEST(CopyBarcode, CopyRectangleCopiesExactlyTheBox) {
  tntest::Rng rng(4);
  for (int round = 0; round < 200; ++round) {
    const int w = 1 + static_cast<int>(rng.below(70)), h = 1 + static_cast<int>(rng.below(12));
    CImage source(w, h, false), destination(w, h, false);
    Fill(source, rng, 50);
    // The destination gets its own random pixels, so that one changed outside the box shows up as
    // a difference from `before`.
    Fill(destination, rng, 50);
    const auto src = Pixels(source);
    const auto before = Pixels(destination);
    const int left = static_cast<int>(rng.below(90)) - 10, right = static_cast<int>(rng.below(90)) - 10;
    const int top = static_cast<int>(rng.below(20)) - 4, bottom = static_cast<int>(rng.below(20)) - 4;
    CCopyBarcode::CopyBarcodeRectangle(source, destination, left, right, top, bottom);
    const auto after = Pixels(destination);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inBox = x >= left && x <= right && y >= top && y <= bottom;
        // Inside the box white pixels are copied as well as black ones; the copy replaces the
        // destination and does not merge into it.
        ASSERT_EQ(after[y][x], inBox ? src[y][x] : before[y][x]) << "round " << round << " at " << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------- path decision

TEST(CopyBarcode, PathDecision) {
  // The four numbers are the ends of the symbol's first side. The slant is measured from the
  // nearest axis, so the vertical side and the one pointing left below both count as straight.
  EXPECT_FALSE(CCopyBarcode::IsSlanted(0, 0, 100, 0));
  EXPECT_FALSE(CCopyBarcode::IsSlanted(0, 0, 100, -5));   // about 2.9 degrees
  EXPECT_TRUE(CCopyBarcode::IsSlanted(0, 0, 100, -10));   // about 5.7 degrees
  EXPECT_FALSE(CCopyBarcode::IsSlanted(0, 0, 0, 100));
  EXPECT_FALSE(CCopyBarcode::IsSlanted(0, 0, -100, 3));
  EXPECT_TRUE(CCopyBarcode::IsSlanted(0, 0, 50, 50));
  // Corners clockwise on screen: right angles pass; a strong perspective fails.
  EXPECT_TRUE(CCopyBarcode::IsRectangle(0, 0, 100, 0, 100, 50, 0, 50));
  // The sides lean 30 pixels over a height of 50, which puts the corners about 31 degrees away
  // from a right angle.
  EXPECT_FALSE(CCopyBarcode::IsRectangle(0, 0, 100, 0, 130, 50, -30, 50));
  // Cutting the corners to whole pixels gives (64, 97), (115, 67), (135, 102) and (84, 132). The
  // angle at the second corner is then about 0.7 degrees off a right angle, so IsRectangle needs
  // some tolerance to accept a true rectangle.
  const CBarcodePosition p = Rotated(100, 100, 60, 40, 30);
  EXPECT_TRUE(CCopyBarcode::IsSlanted(static_cast<int>(p.x1), static_cast<int>(p.y1), static_cast<int>(p.x2),
                                      static_cast<int>(p.y2)));
  EXPECT_TRUE(CCopyBarcode::IsRectangle(static_cast<int>(p.x1), static_cast<int>(p.y1), static_cast<int>(p.x2),
                                        static_cast<int>(p.y2), static_cast<int>(p.x3), static_cast<int>(p.y3),
                                        static_cast<int>(p.x4), static_cast<int>(p.y4)));
}

// ---------------------------------------------------------------- removal of a symbol

// A page of stripes (white-to-black surroundings) with a symbol of random modules.
void Page(CImage& image, tntest::Rng& rng) {
  // Stripes five pixels wide move two pixels left per row, and about one in ten of the remaining
  // pixels is black too. Both colours thus lie along the symbol's outline, where a wrongly
  // whitened or forgotten pixel can be seen.
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, ((x + 2 * y) / 5) % 2 == 0 || rng.below(10) == 0);
}

// All four angles are well away from the axes, so the exact quadrilateral is expected; whitening
// the bounding box would fail the check of the outside pixels.
TEST(CopyBarcode, SymbolTurnedThirtyDegreesIsRemovedExactly) {
  tntest::Rng rng(8);
  for (double degrees : {30.0, 52.0, 121.0, 200.0}) {
    CImage image(160, 150, false);
    Page(image, rng);
    const auto before = Pixels(image);
    // Half the diagonal of a 70 x 50 symbol is 43 pixels, so around (80, 75) it stays inside the
    // 160 x 150 image at any angle.
    const CBarcodePosition p = Rotated(80, 75, 70, 50, degrees);
    CCopyBarcode::RemoveBarcode(image, p);
    for (int y = 0; y < image.m_iHeight; ++y)
      for (int x = 0; x < image.m_iWidth; ++x) {
        const double d = Inside(p, x, y);
        // Pixels within 1.5 of the outline are left unchecked on both sides, because rounding the
        // corners and scan line ends to whole pixels can move the edge there.
        if (d > 1.5) {
          ASSERT_FALSE(image.IsBlackPixel(x, y)) << degrees << " inside at " << x << "," << y;
        }
        if (d < -1.5) {
          ASSERT_EQ(image.IsBlackPixel(x, y), before[y][x]) << degrees << " outside at " << x << "," << y;
        }
      }
  }
}

TEST(CopyBarcode, UprightAndPerspectiveSymbolsGoThroughTheBox) {
  tntest::Rng rng(9);
  CBarcodePosition perspective;
  // The first side is slanted by about 16 degrees, but the second corner measures about 132
  // degrees, so this shape fails as a rectangle. The other case is a rectangle turned by only 3
  // degrees, which is not slanted enough.
  perspective.x1 = 40, perspective.y1 = 40, perspective.x2 = 110, perspective.y2 = 60;
  perspective.x3 = 140, perspective.y3 = 120, perspective.x4 = 20, perspective.y4 = 100;
  for (const CBarcodePosition& p : {Rotated(80, 75, 70, 50, 3), perspective}) {
    CImage image(160, 150, false);
    Page(image, rng);
    const auto before = Pixels(image);
    CCopyBarcode::RemoveBarcode(image, p);
    const float xs[4] = {p.x1, p.x2, p.x3, p.x4}, ys[4] = {p.y1, p.y2, p.y3, p.y4};
    // The expected box cuts the extreme corners towards zero and includes both ends. For the
    // symbol turned 3 degrees the extremes 43.74 to 116.26 and 48.20 to 101.80 give columns 43 to
    // 116 and rows 48 to 101.
    const int left = static_cast<int>(*std::min_element(xs, xs + 4));
    const int right = static_cast<int>(*std::max_element(xs, xs + 4));
    const int top = static_cast<int>(*std::min_element(ys, ys + 4));
    const int bottom = static_cast<int>(*std::max_element(ys, ys + 4));
    for (int y = 0; y < image.m_iHeight; ++y)
      for (int x = 0; x < image.m_iWidth; ++x) {
        const bool inBox = x >= left && x <= right && y >= top && y <= bottom;
        ASSERT_EQ(image.IsBlackPixel(x, y), inBox ? false : before[y][x]) << x << "," << y;
      }
  }
}

TEST(CopyBarcode, CopyOfATurnedSymbol) {
  tntest::Rng rng(10);
  CImage source(150, 140, false), destination(150, 140, false);
  Page(source, rng);
  // The destination is cleared to white first, so a black pixel in it afterwards can only come
  // from the copy.
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 150; ++x) destination.SetPixel(x, y, false);
  const CBarcodePosition p = Rotated(75, 70, 60, 60, 35);
  CCopyBarcode::CopyBarcode(source, destination, p);
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 150; ++x) {
      const double d = Inside(p, x, y);
      if (d > 1.5) {
        ASSERT_EQ(destination.IsBlackPixel(x, y), source.IsBlackPixel(x, y)) << x << "," << y;
      }
      // The striped page has black pixels in the corners of the bounding box, so copying the whole
      // box would fail here.
      if (d < -1.5) {
        ASSERT_FALSE(destination.IsBlackPixel(x, y)) << x << "," << y;
      }
    }
}

TEST(CopyBarcode, ScanLineFill) {
  // A diamond: top corner (10, 0), right (20, 10), bottom (10, 20), left (0, 10).
  unsigned corners[8] = {10, 0, 20, 10, 10, 20, 0, 10};
  unsigned xs[8];
  // A row through a corner meets two sides at that point, so the same x comes twice. The pair
  // still marks the start and end of a span, here one pixel wide.
  ASSERT_EQ(CCopyBarcode::GetIntersectionsX(corners, 0, xs), 2u);  // the top corner twice
  EXPECT_EQ(xs[0], 10u);
  EXPECT_EQ(xs[1], 10u);
  unsigned char mask[4];
  // Four mask bytes cover pixels 0 to 31 with the leftmost pixel in the high bit: pixel 10 is bit
  // 0x80 >> 2 = 0x20 of byte 1.
  CCopyBarcode::FillMask(corners, 0, mask, 4);
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[1], 0x20);  // pixel 10 alone
  EXPECT_EQ(mask[2], 0);
  CCopyBarcode::FillMask(corners, 10, mask, 4);  // side corners: pixels 0..20
  EXPECT_EQ(mask[0], 0xFF);
  EXPECT_EQ(mask[1], 0xFF);
  EXPECT_EQ(mask[2], 0xF8);
  CCopyBarcode::FillMask(corners, 5, mask, 4);  // pixels 5..15
  EXPECT_EQ(mask[0], 0x07);
  EXPECT_EQ(mask[1], 0xFF);
  EXPECT_EQ(mask[2], 0x00);
  unsigned x = 0;
  // A horizontal side yields no crossing even on its own row; the sides next to it supply the ends
  // of the span.
  EXPECT_FALSE(CCopyBarcode::GetIntersectionWithHrz(0, 5, 10, 5, 5, x));  // horizontal
  EXPECT_TRUE(CCopyBarcode::GetIntersectionWithHrz(4, 0, 4, 9, 9, x));   // vertical, end included
  EXPECT_EQ(x, 4u);
  EXPECT_TRUE(CCopyBarcode::GetIntersectionWithHrz(0, 0, 10, 10, 3, x));
  EXPECT_EQ(x, 3u);
  // Row 11 is just past the end of the segment at y = 10, so there is no crossing.
  EXPECT_FALSE(CCopyBarcode::GetIntersectionWithHrz(0, 0, 10, 10, 11, x));
}

// ---------------------------------------------------------------- rectification

TEST(Rectification, AxisAlignedSquareIsACopy) {
  tntest::Rng rng(11);
  CImage source(64, 48, false);
  Fill(source, rng, 50);
  CImage destination(20, 20, false);
  CBarcodePosition p;
  // The corners are 20 apart and the copy reads columns 10 to 29 and rows 7 to 26: corner 3 is one
  // past the last pixel read.
  p.x1 = 10, p.y1 = 7, p.x2 = 30, p.y2 = 7, p.x3 = 30, p.y3 = 27, p.x4 = 10, p.y4 = 27;
  EXPECT_EQ(tnbc::CQuadrilateralToRectangle::GetRectangleImage(destination, source, p), 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(destination.IsBlackPixel(x, y), source.IsBlackPixel(10 + x, 7 + y));
  // Twice the size: every source pixel becomes two by two.
  CImage big(40, 40, false);
  // Each step is half a source pixel and halves round up: destination columns 0, 1, 2, 3 read
  // source columns 10, 11, 11, 12, and column 39 reads 30.
  tnbc::CQuadrilateralToRectangle::GetRectangleImage(big, source, p);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(big.IsBlackPixel(x, y), source.IsBlackPixel(10 + (x + 1) / 2, 7 + (y + 1) / 2)) << x << "," << y;
  // A turned square read back upright: the corner order defines the orientation.
  CImage turned(20, 20, false);
  CBarcodePosition q;
  // Destination x runs from corner 1 to corner 2, down the source, and destination y runs to the
  // left. Starting at column 29 makes row 19 read column 10, so the same 20 columns are covered as
  // in the plain copy.
  q.x1 = 29, q.y1 = 7, q.x2 = 29, q.y2 = 27, q.x3 = 9, q.y3 = 27, q.x4 = 9, q.y4 = 7;
  tnbc::CQuadrilateralToRectangle::GetRectangleImage(turned, source, q);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(turned.IsBlackPixel(x, y), source.IsBlackPixel(29 - y, 7 + x));
}

// ---------------------------------------------------------------- hostile corners

TEST(CopyBarcode, HostileCornersStayInsideTheImage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Converting NaN, an infinity or 3e38 to int is undefined in C++, so the range has to be checked
  // before any cast. The values 31 to 33 lie around the 32-pixel unit to which bitmap rows are
  // padded.
  const float values[] = {0, 5, -3, 17.5f, 60, 1e9f, -1e9f, nan, inf, -inf, 3e38f, 31, 32, 33};
  tntest::Rng rng(12);
  // Wrapped bitmaps of odd widths, so that the last bytes of a row are partly padding.
  for (int round = 0; round < 600; ++round) {
    const int w = 1 + static_cast<int>(rng.below(45)), h = 1 + static_cast<int>(rng.below(30));
    tntest::Dib dib(w, h, true), dib2(w, h, false);
    CImage image(dib.data()), other(dib2.data());
    CBarcodePosition p;
    float* c = &p.x1;
    // About a third of the coordinates come from the list; the others run from -15 to 64.75 in
    // quarter steps. No pixel is checked in these rounds: the calls just have to return without
    // touching foreign memory.
    for (int k = 0; k < 8; ++k)
      c[k] = rng.below(3) == 0 ? values[rng.below(sizeof values / sizeof values[0])]
                               : static_cast<float>(static_cast<int>(rng.below(80)) - 15) + 0.25f * rng.below(4);
    CCopyBarcode::RemoveBarcode(image, p);
    CCopyBarcode::CopyBarcode(other, image, p);
    CImage small(1 + static_cast<int>(rng.below(9)), 1 + static_cast<int>(rng.below(9)), false);
    tnbc::CQuadrilateralToRectangle::GetRectangleImage(small, image, p);
    int ints[8];
    for (int k = 0; k < 8; ++k) ints[k] = static_cast<int>(rng.below(120)) - 40;
    CCopyBarcode::RemoveBarcodeTrapezoid(image, ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6],
                                         ints[7]);
  }
  // Destination images of another size than the source.
  CImage a(40, 30, false), b(17, 9, false);
  // The symbol spans about x 8 to 32 and y 4 to 26: inside the 40 x 30 image but beyond the 17 x 9
  // one. Copying both ways makes the small image first the source, then the destination.
  const CBarcodePosition p = Rotated(20, 15, 20, 14, 30);
  CCopyBarcode::CopyBarcode(a, b, p);
  CCopyBarcode::CopyBarcode(b, a, p);
  CImage empty(0, 0, false);
  EXPECT_EQ(tnbc::CQuadrilateralToRectangle::GetRectangleImage(empty, a, p), 0);
}

}  // namespace
