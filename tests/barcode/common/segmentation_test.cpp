// Segmentation into blobs (checked against ImageMagick's connected components and a
// flood-fill labelling), contour chains, side profiles, blob list filters and nesting
// tests, and the longest straight line of a profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "barcode/common/CAnalyzeProfiles.h"
#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CContourAnalyzer.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/IProfileAccess.h"
#include "barcode/common/cBlobList.h"
#include "support/tn_test_support.h"

namespace {

using tnbc::cBlob;
using tnbc::cBlobList;
using tnbc::CImage;
using tnbc::CImageSegmentation;
using tnbc::CRoi;
using tnbc::SegmentationParameters;

using Grid = std::vector<std::string>;  // '#' black, '.' white

// The width comes from the first row, so the grid must have at least one row and its rows must be
// equally long. Both colours are written out, because a new CImage does not start white.
CImage FromText(const Grid& rows) {
  CImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), false);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.SetPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x] == '#');
  return image;
}

// The bounds are inclusive, hence the minus one. Brace-initialised regions further down list their
// bounds as left, right, top, bottom, unlike Box, which goes left, top, right, bottom.
CRoi WholeRoi(const CImage& image) {
  CRoi roi;
  roi.left = 0;
  roi.top = 0;
  roi.right = image.m_iWidth - 1;
  roi.bottom = image.m_iHeight - 1;
  return roi;
}

// Corners are inclusive, so a single pixel at (2, 1) has left equal to right and top equal to
// bottom. The ordering has no geometric meaning; it lets two lists found in different orders be
// sorted and compared.
struct Box {
  int left, top, right, bottom;
  long pixels;
  bool operator<(const Box& o) const {
    return std::tie(left, top, right, bottom, pixels) < std::tie(o.left, o.top, o.right, o.bottom, o.pixels);
  }
  bool operator==(const Box& o) const {
    return std::tie(left, top, right, bottom, pixels) == std::tie(o.left, o.top, o.right, o.bottom, o.pixels);
  }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show boxes in failure
// messages, so it has to stay in the namespace of Box.
void PrintTo(const Box& b, std::ostream* os) {
  *os << "[" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << " px " << b.pixels << "]";
}

// Walks the list from the head and keeps its order, which the order tests rely on.
std::vector<Box> Boxes(const cBlobList& list) {
  std::vector<Box> boxes;
  for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
    const double area = static_cast<double>(b->GetWidth()) * b->GetHeight();
    // m_dPixels is the filled fraction of the box, not a count. Three pixels on the diagonal of a
    // 3 x 3 box are stored as 3/9; times the area 9 that gives 3 again, and rounding removes the
    // floating-point error.
    boxes.push_back({b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom, std::lround(b->m_dPixels * area)});
  }
  return boxes;
}

// Flood-fill labelling (8-connected) of an image: components with their pixels.
struct Component {
  Box box;
  std::vector<std::pair<int, int>> pixels;
};

// Scans row by row and floods from each black pixel that has no label yet. An explicit stack
// replaces recursion, so a large component cannot exhaust the call stack.
std::vector<Component> FloodFill(const CImage& image) {
  const int w = image.m_iWidth, h = image.m_iHeight;
  std::vector<int> label(static_cast<size_t>(w) * h, -1);
  std::vector<Component> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!image.IsBlackPixel(x, y) || label[static_cast<size_t>(y) * w + x] >= 0) continue;
      Component c;
      c.box = {x, y, x, y, 0};
      std::vector<std::pair<int, int>> stack{{x, y}};
      // The label is the index the component will get in out, since it is appended only after its
      // flood ends. Pixels are labelled when pushed rather than when popped, so none enters the
      // stack twice.
      label[static_cast<size_t>(y) * w + x] = static_cast<int>(out.size());
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        c.pixels.push_back({px, py});
        c.box.left = std::min(c.box.left, px);
        c.box.right = std::max(c.box.right, px);
        c.box.top = std::min(c.box.top, py);
        c.box.bottom = std::max(c.box.bottom, py);
        // The offset (0, 0) is visited too, but that pixel already has a label and is skipped. The
        // diagonal offsets make the labelling 8-connected.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            if (!image.IsBlackPixel(nx, ny) || label[static_cast<size_t>(ny) * w + nx] >= 0) continue;
            label[static_cast<size_t>(ny) * w + nx] = static_cast<int>(out.size());
            stack.push_back({nx, ny});
          }
      }
      c.box.pixels = static_cast<long>(c.pixels.size());
      out.push_back(std::move(c));
    }
  return out;
}

// The order the list must have: a component is complete on the row after its bottom row,
// when its rightmost run of that row has been passed; the list holds them newest first.
std::vector<Box> ExpectedOrder(std::vector<Component> components) {
  // Relies on box.bottom being final, so it may be used only on finished components.
  auto key = [](const Component& c) {
    int rightmost = -1;
    for (auto& p : c.pixels)
      if (p.second == c.box.bottom) rightmost = std::max(rightmost, p.first);
    // Pairs compare the bottom row first and the rightmost column second. In the hand-drawn
    // two-blob case the keys are (4, 6) and (2, 2), so the lower blob is the later one.
    return std::make_pair(c.box.bottom, rightmost);
  };
  // Descending keys put the newest first. Two components cannot own the same rightmost bottom
  // pixel, so there are no ties and an unstable sort gives one fixed result.
  std::sort(components.begin(), components.end(),
            [&](const Component& a, const Component& b) { return key(a) > key(b); });
  std::vector<Box> boxes;
  for (auto& c : components) boxes.push_back(c.box);
  return boxes;
}

// Draws overlapping rectangles, ellipses and speckled patches. The image is cleared first because
// a new CImage is black where nothing has been written.
void FillRandomBlobs(CImage& image, tntest::Rng& rng, unsigned shapes) {
  for (int y = 0; y < image.m_iHeight; ++y)
    for (int x = 0; x < image.m_iWidth; ++x) image.SetPixel(x, y, false);
  for (unsigned s = 0; s < shapes; ++s) {
    const int kind = static_cast<int>(rng.below(3));
    const int cx = static_cast<int>(rng.below(static_cast<uint32_t>(image.m_iWidth)));
    const int cy = static_cast<int>(rng.below(static_cast<uint32_t>(image.m_iHeight)));
    // Radii run from 1 to 9, so the divisions below never meet zero and a shape spans at most 19
    // pixels each way.
    const int rx = 1 + static_cast<int>(rng.below(9)), ry = 1 + static_cast<int>(rng.below(9));
    for (int y = cy - ry; y <= cy + ry; ++y)
      for (int x = cx - rx; x <= cx + rx; ++x) {
        // Centres lie inside the image but shapes may hang over its edge; the overhanging part is
        // dropped.
        if (!image.Contains(x, y)) continue;
        const double u = static_cast<double>(x - cx) / rx, v = static_cast<double>(y - cy) / ry;
        bool black = false;
        if (kind == 0) black = true;                                     // rectangle
        if (kind == 1) black = u * u + v * v <= 1.0;                      // ellipse
        if (kind == 2) black = rng.below(100) < 55;                       // speckle
        // Pixels are only ever turned black here, so a later shape can join earlier ones but
        // cannot erase them.
        if (black) image.SetPixel(x, y, true);
      }
  }
}

// Writes the plain text form of PBM, in which 1 stands for black and 0 for white.
void WritePbm(const CImage& image, const std::string& path) {
  std::string data = "P1\n" + std::to_string(image.m_iWidth) + " " + std::to_string(image.m_iHeight) + "\n";
  for (int y = 0; y < image.m_iHeight; ++y) {
    for (int x = 0; x < image.m_iWidth; ++x) data += image.IsBlackPixel(x, y) ? "1 " : "0 ";
    data += "\n";
  }
  tntest::WriteFile(path, data);
}

// Black components reported by ImageMagick: "id: WxH+X+Y cx,cy area gray(0)".
std::vector<Box> ImageMagickComponents(const std::string& pbm) {
  // The argument 8 asks for 8-connectivity, the same rule as in FloodFill. The output image is
  // discarded through null:, and standard error is merged in so that the component listing is
  // captured whichever stream it uses.
  const std::string text = tntest::RunOutput(
      "convert-im6.q16 " + tntest::Quote(pbm) +
      " -define connected-components:verbose=true -connected-components 8 null: 2>&1");
  std::vector<Box> boxes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    int id, w, h, x, y;
    double cx, cy;
    long area;
    char colour[64] = {0};
    // The heading and any error text do not yield nine fields and are skipped. The width 63 leaves
    // room for the terminator in the 64-byte buffer.
    if (std::sscanf(line.c_str(), " %d: %dx%d+%d+%d %lf,%lf %ld %63s", &id, &w, &h, &x, &y, &cx, &cy, &area,
                    colour) != 9)
      continue;
    const std::string c = colour;
    // Black can be printed under different names depending on how the colour is expressed, so
    // three spellings are accepted. White components, the background among them, are dropped here.
    if (c != "gray(0)" && c != "srgb(0,0,0)" && c != "black") continue;
    // Converts offset and size to inclusive corners: 3x3+1+1 becomes 1, 1, 3, 3.
    boxes.push_back({x, y, x + w - 1, y + h - 1, area});
  }
  return boxes;
}

// Restates the segmentation filters independently of the library. A limit of zero switches that
// check off, and a value equal to its limit passes.
bool Passes(const Box& b, const SegmentationParameters& p) {
  const unsigned w = static_cast<unsigned>(b.right - b.left + 1), h = static_cast<unsigned>(b.bottom - b.top + 1);
  const double fill = static_cast<double>(b.pixels) / (static_cast<double>(w) * h);
  if (p.minWidth && w < p.minWidth) return false;
  if (p.maxWidth && w > p.maxWidth) return false;
  if (p.minHeight && h < p.minHeight) return false;
  if (p.maxHeight && h > p.maxHeight) return false;
  if (p.minFillRatio != 0.0 && fill < p.minFillRatio) return false;
  if (p.maxFillRatio != 0.0 && fill > p.maxFillRatio) return false;
  return true;
}

// ---------------------------------------------------------------- labelling

TEST(Segmentation, BoxesAndCountsEqualImageMagickWithTheSameFilters) {
  // The fixed seed makes the pictures repeatable, so a reported round can be run again with the
  // same shapes.
  tntest::Rng rng(17);
  const SegmentationParameters filters[] = {
      {0.0, 0.0, 0, 0, 0, 0, false},
      {0.3, 0.9, 3, 40, 2, 30, false},
  };
  for (int round = 0; round < 4; ++round) {
    // The sizes go from 97 x 61 in the first round to 136 x 82 in the last, which varies the row
    // width as well as the content.
    CImage image(97 + 13 * round, 61 + 7 * round, false);
    FillRandomBlobs(image, rng, 25 + 10 * round);
    // The segmentation whitens the frame; the reference sees the same picture.
    for (int x = 0; x < image.m_iWidth; ++x) {
      image.SetPixel(x, 0, false);
      image.SetPixel(x, image.m_iHeight - 1, false);
    }
    for (int y = 0; y < image.m_iHeight; ++y) {
      image.SetPixel(0, y, false);
      image.SetPixel(image.m_iWidth - 1, y, false);
    }
    const std::string pbm = tntest::TempPath("seg_" + std::to_string(round) + ".pbm");
    WritePbm(image, pbm);
    std::vector<Box> reference = ImageMagickComponents(pbm);
    // The list is also empty when the external tool cannot be run, so this stops the test with its
    // own message instead of a misleading box mismatch.
    ASSERT_FALSE(reference.empty()) << "ImageMagick reported no components";
    for (const auto& params : filters) {
      cBlobList list;
      ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, params, WholeRoi(image)), 0);
      std::vector<Box> ours = Boxes(list);
      std::vector<Box> expected;
      // ImageMagick reports unfiltered components; the limits are applied to its boxes afterwards,
      // one parameter set at a time.
      for (const Box& b : reference)
        if (Passes(b, params)) expected.push_back(b);
      // The two programs list components in different orders, so both sides are sorted. The order
      // of the list has its own test below.
      std::sort(ours.begin(), ours.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ours, expected) << "round " << round << " min width " << params.minWidth;
      // The stored count must agree with the number of nodes reached by following m_pNext.
      EXPECT_EQ(list.m_uiCount, ours.size());
    }
  }
}

// Unlike the ImageMagick comparison, the boxes are not sorted here, so a right set of blobs in the
// wrong order fails.
TEST(Segmentation, ListHoldsComponentsInReverseOrderOfCompletion) {
  tntest::Rng rng(5);
  for (int round = 0; round < 30; ++round) {
    CImage image(40 + static_cast<int>(rng.below(40)), 30 + static_cast<int>(rng.below(30)), false);
    FillRandomBlobs(image, rng, 4 + rng.below(20));
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), WholeRoi(image)), 0);
    // Compared after the frame was whitened.
    EXPECT_EQ(Boxes(list), ExpectedOrder(FloodFill(image))) << "round " << round;
  }
}

TEST(Segmentation, HandDrawnCases) {
  struct Case {
    const char* why;
    Grid rows;
    std::vector<Box> boxes;           // list order
    // Expected contour start of each blob, index for index with boxes.
    std::vector<std::pair<int, int>> starts;
  };
  const Case cases[] = {
      {"diagonal contact joins",
       {"......", ".#....", "..#...", "...#..", "......"},
       {{1, 1, 3, 3, 3}},
       {{1, 1}}},
      {"U shape: the arm that began higher gives the start point",
       {"........", "....#...", ".#..#...", ".#..#...", ".####...", "........"},
       {{1, 1, 4, 4, 9}},
       {{4, 1}}},
      {"U shape with arms from the same row: the left arm's start",
       {"........", ".#..#...", ".#..#...", ".####...", "........"},
       {{1, 1, 4, 3, 8}},
       {{1, 1}}},
      {"two blobs: the one completed later comes first",
       {"..........", ".##.......", ".##..##...", ".....##...", ".....##...", ".........."},
       {{5, 2, 6, 4, 6}, {1, 1, 2, 2, 4}},
       {{5, 2}, {1, 1}}},
  };
  for (const Case& c : cases) {
    CImage image = FromText(c.rows);
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), WholeRoi(image)), 0);
    EXPECT_EQ(Boxes(list), c.boxes) << c.why;
    size_t i = 0;
    // Walks the list and the expected starts in step. A differing number of blobs has already been
    // reported by the box comparison, so stopping at the shorter one hides nothing.
    for (const cBlob* b = list.m_pHead; b != nullptr && i < c.starts.size(); b = b->m_pNext, ++i) {
      EXPECT_EQ(b->m_iStartX, c.starts[i].first) << c.why;
      EXPECT_EQ(b->m_iStartY, c.starts[i].second) << c.why;
    }
  }
}

TEST(Segmentation, RegionOfInterestRules) {
  const Grid rows = {"..........", ".###......", ".###..##..", ".###..##..", ".###..##..", ".........."};
  {
    // A component reaching roi.bottom closes one row above it; row roi.bottom is not read.
    CImage image = FromText(rows);
    CRoi roi{0, 9, 0, 3};
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), roi), 0);
    // Rows 0 to 2 are read, so the left block keeps two rows of three pixels and the right block
    // one row of two. Both are closed on the same row, where the run further right finishes later
    // and therefore comes first.
    std::vector<Box> expected = {{6, 2, 7, 2, 2}, {1, 1, 3, 2, 6}};
    EXPECT_EQ(Boxes(list), expected);
  }
  {
    // Runs are limited to left..right.
    CImage image = FromText(rows);
    CRoi roi{2, 6, 0, 5};
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), roi), 0);
    // Columns 2 to 6 cut the left block to two columns by four rows, 8 pixels, and the right block
    // to one column by three rows, 3 pixels.
    std::vector<Box> expected = {{6, 2, 6, 4, 3}, {2, 1, 3, 4, 8}};
    EXPECT_EQ(Boxes(list), expected);
  }
  {
    // bottom < top: nothing added, status 0, the frame is whitened all the same.
    CImage image(12, 8, false);
    CRoi roi{0, 11, 5, 4};
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), roi), 0);
    EXPECT_EQ(list.m_uiCount, 0u);
    EXPECT_FALSE(image.IsBlackPixel(0, 3));
    EXPECT_FALSE(image.IsBlackPixel(11, 3));
    EXPECT_FALSE(image.IsBlackPixel(5, 0));
    EXPECT_FALSE(image.IsBlackPixel(5, 7));
    // No pixel was set in this test: a new image is black, so the interior stays black and the
    // white edges above can come only from the segmentation.
    EXPECT_TRUE(image.IsBlackPixel(5, 3));
  }
  {
    // Regions reaching outside the image are limited to it.
    const CRoi hostile[] = {{-50, 500, -7, 400}, {-5, -1, 0, 5}, {20, 30, 0, 5}, {0, 9, 6, 100},
                            {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}};
    // The regions lie around, left of, right of and below the image, and the last spans the whole
    // int range, where right minus left would overflow. Limits therefore have to be applied before
    // any size is computed.
    for (const CRoi& roi : hostile) {
      CImage image = FromText(rows);
      cBlobList list;
      EXPECT_EQ(CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), roi), 0);
    }
    CImage image = FromText(rows);
    cBlobList list;
    CImageSegmentation::GetImageSegments(list, image, SegmentationParameters(), hostile[0]);
    // Limited to the image, the first region becomes columns 0 to 9 and rows 0 to 5. Both blocks
    // end on row 4, above the unread last row, so both are found.
    EXPECT_EQ(list.m_uiCount, 2u);
  }
}

// ---------------------------------------------------------------- contours and profiles

TEST(Contour, SinglePixelAndSquareChains) {
  {
    CImage image = FromText({".....", "..#..", "....."});
    cBlobList list;
    SegmentationParameters p;
    p.computeProfiles = true;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, p, WholeRoi(image)), 0);
    ASSERT_EQ(list.m_uiCount, 1u);
    const cBlob& b = *list.m_pHead;
    // With no neighbour to move to, the chain holds just its end code and the contour is the start
    // point alone, not repeated.
    EXPECT_EQ(b.m_uiChainLength, 1u);
    EXPECT_EQ(b.m_uiContourPointsCount, 1u);
    EXPECT_EQ(b.m_pContourPoints[0], tnbc::Point(2, 1));
    // Profile values are image coordinates, not offsets from the box: the pixel at (2, 1) gives 2
    // on the left and right and 1 above and below.
    EXPECT_EQ(b.m_puiLeftProfile[0], 2u);
    EXPECT_EQ(b.m_puiRightProfile[0], 2u);
    EXPECT_EQ(b.m_puiUpProfile[0], 1u);
    EXPECT_EQ(b.m_puiDownProfile[0], 1u);
  }
  {
    // A 2 x 2 square: right, down, left, up; the start is recorded again at the end.
    CImage image = FromText({"....", ".##.", ".##.", "...."});
    cBlobList list;
    // The arguments start with the contour start point, followed by left, right, top and bottom.
    // The trace begins at that point, so it must be a black pixel on the outline.
    cBlob blob(1, 1, 1, 2, 1, 2, 4.0);
    std::vector<char> codes(2 * 2 * 2 + 1);
    unsigned length = 0;
    CImageSegmentation::ComputeChainCode(image, blob, codes.data(), length);
    ASSERT_EQ(length, 5u);
    // The codes 3, 5, 7 and 1 are the moves right, down, left and up, and 0 ends the chain and is
    // counted in its length. The explicit size 5 is needed because a plain string literal would
    // stop at the zero.
    EXPECT_EQ(std::string(codes.data(), 5), std::string("\x03\x05\x07\x01\x00", 5));
    CImageSegmentation::TransformChainCodeToProfiles(blob, codes.data(), length);
    // Four moves from (1, 1) pass (2, 1), (2, 2) and (1, 2) and return to (1, 1), which makes five
    // points.
    ASSERT_EQ(blob.m_uiContourPointsCount, 5u);
    EXPECT_EQ(blob.m_pContourPoints[4], blob.m_pContourPoints[0]);
  }
}

TEST(Contour, ProfilesEqualTheExtremesOfEveryRowAndColumn) {
  tntest::Rng rng(99);
  for (int round = 0; round < 20; ++round) {
    CImage image(50, 40, false);
    FillRandomBlobs(image, rng, 6);
    SegmentationParameters p;
    p.computeProfiles = true;
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, p, WholeRoi(image)), 0);
    // The box is a unique key: of two separate components in the same box, one would have to join
    // left to right and the other top to bottom, and such paths would touch.
    std::map<std::tuple<int, int, int, int>, Component> byBox;
    for (auto& c : FloodFill(image)) byBox[{c.box.left, c.box.top, c.box.right, c.box.bottom}] = c;
    for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
      const auto it = byBox.find({b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom});
      ASSERT_NE(it, byBox.end());
      const Component& c = it->second;
      // The starting values lose to any real coordinate. A connected component has a pixel in each
      // row and column of its box, so none of them survives the loop.
      std::vector<int> left(b->GetHeight(), INT32_MAX), right(b->GetHeight(), -1);
      std::vector<int> up(b->GetWidth(), INT32_MAX), down(b->GetWidth(), -1);
      for (auto [x, y] : c.pixels) {
        left[y - b->m_iTop] = std::min(left[y - b->m_iTop], x);
        right[y - b->m_iTop] = std::max(right[y - b->m_iTop], x);
        up[x - b->m_iLeft] = std::min(up[x - b->m_iLeft], y);
        down[x - b->m_iLeft] = std::max(down[x - b->m_iLeft], y);
      }
      for (int r = 0; r < b->GetHeight(); ++r) {
        EXPECT_EQ(b->m_puiLeftProfile[r], static_cast<unsigned>(left[r])) << "round " << round << " row " << r;
        EXPECT_EQ(b->m_puiRightProfile[r], static_cast<unsigned>(right[r])) << "round " << round << " row " << r;
      }
      for (int col = 0; col < b->GetWidth(); ++col) {
        EXPECT_EQ(b->m_puiUpProfile[col], static_cast<unsigned>(up[col])) << "round " << round;
        EXPECT_EQ(b->m_puiDownProfile[col], static_cast<unsigned>(down[col])) << "round " << round;
      }
      // Every contour point is a black pixel of the component with a white 4-neighbour.
      for (unsigned k = 0; k < b->m_uiContourPointsCount; ++k) {
        const tnbc::Point q = b->m_pContourPoints[k];
        ASSERT_TRUE(image.IsBlackPixel(q.x, q.y));
        // The segmentation whitened the frame, so a black point is at least one pixel from the
        // border and these four reads stay inside the image.
        const bool edge = !image.IsBlackPixel(q.x - 1, q.y) || !image.IsBlackPixel(q.x + 1, q.y) ||
                          !image.IsBlackPixel(q.x, q.y - 1) || !image.IsBlackPixel(q.x, q.y + 1);
        EXPECT_TRUE(edge);
      }
    }
  }
}

TEST(Contour, TraceOfAComponentCutByTheRegionStaysInsideTheImage) {
  // The component continues below the region; its contour runs outside the box.
  CImage image(30, 30, false);
  // Every third diagonal is white, yet the bands still join through corners: (1, 1) and (2, 2) are
  // both black and touch. The result is one component that extends past the region on all sides.
  for (int y = 1; y < 29; ++y)
    for (int x = 1; x < 29; ++x) image.SetPixel(x, y, (x + y) % 3 != 0);
  SegmentationParameters p;
  p.computeProfiles = true;
  cBlobList list;
  CRoi roi{3, 20, 2, 10};
  EXPECT_EQ(CImageSegmentation::GetImageSegments(list, image, p, roi), 0);
  for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext)
    for (unsigned k = 0; k < b->m_uiContourPointsCount; ++k) {
      EXPECT_GE(b->m_pContourPoints[k].x, b->m_iLeft);
      EXPECT_LE(b->m_pContourPoints[k].x, b->m_iRight);
    }
}

// ---------------------------------------------------------------- blob list

cBlob* MakeBlob(int left, int top, int right, int bottom, double fill = 1.0) {
  // Uses the top left corner as the contour start. The caller owns the blob until it is passed to
  // AddElement; from then on the list frees it.
  return new cBlob(left, top, left, right, top, bottom, fill);
}

TEST(BlobList, AddExtractRemove) {
  cBlobList list;
  cBlob* a = MakeBlob(0, 0, 1, 1);
  cBlob* b = MakeBlob(5, 5, 6, 6);
  list.AddElement(a);
  list.AddElement(b);
  EXPECT_EQ(list.m_pHead, b);
  cBlob outside(0, 0, 0, 0, 0, 0, 1.0);
  // The blob lives on the stack, so a list that tried to free it would corrupt memory.
  list.RemoveElement(&outside);  // not in the list: nothing happens
  EXPECT_EQ(list.m_uiCount, 2u);
  // Extraction hands ownership back to the caller, hence the delete below; RemoveElement instead
  // frees the blob itself, so a must not be used after it.
  cBlob* head = list.ExtractHead();
  EXPECT_EQ(head, b);
  EXPECT_EQ(head->m_pNext, nullptr);
  delete head;
  list.RemoveElement(a);
  EXPECT_EQ(list.m_uiCount, 0u);
  EXPECT_EQ(list.m_pHead, nullptr);
}

TEST(BlobList, DeleteIfKeepsTheOrderOfTheRest) {
  // Rejected blobs at the head, in the middle, at the tail, in runs; none; all.
  const char* const patterns[] = {"", "x", ".", "x..x", ".xx.", "xxx..", "..xxx", "x.x.x.x", "xxxxx"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    cBlobList list;
    const int n = static_cast<int>(std::string(pattern).size());
    // Added in reverse so that the list order is the pattern order; the width names a blob.
    for (int i = n - 1; i >= 0; --i) list.AddElement(MakeBlob(0, 0, i, 0));
    // Blob i spans columns 0 to i and is i + 1 wide, so the width minus one is its index in the
    // pattern.
    list.DeleteIf([&](const cBlob& b) { return pattern[b.GetWidth() - 1] == 'x'; });
    std::string kept;
    for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) kept += std::to_string(b->GetWidth() - 1);
    std::string expected;
    for (int i = 0; i < n; ++i)
      if (pattern[i] != 'x') expected += std::to_string(i);
    EXPECT_EQ(kept, expected);
    // Patterns are shorter than ten characters, so each kept index is one digit and the string
    // length equals the number of kept blobs. For "x..x" the string is "12" and the count 2.
    EXPECT_EQ(list.m_uiCount, expected.size());
  }
}

TEST(BlobList, Filters) {
  {
    cBlobList list;
    list.AddElement(MakeBlob(0, 0, 29, 9, 0.8));   // 30 x 10, fill 0.8: kept
    list.AddElement(MakeBlob(0, 0, 29, 9, 0.79));  // fill 0.79: deleted
    list.AddElement(MakeBlob(0, 0, 9, 29, 1.0));   // ratio 1/3 < 0.5: deleted
    list.AddElement(MakeBlob(0, 0, 9, 9, 0.1));    // ratio 1: kept
    // Ratio is width over height. The two 30 x 10 blobs have ratio 3, above the maximum, and there
    // the fill decides: 0.8 stays and 0.79 goes. Below the minimum a blob goes even when it is
    // completely filled.
    list.FilterSegmentsByMinMaxRatio(0.5f, 2.0f);
    ASSERT_EQ(list.m_uiCount, 2u);
    EXPECT_EQ(list.m_pHead->GetWidth(), 10);
    EXPECT_DOUBLE_EQ(list.m_pHead->m_pNext->m_dPixels, 0.8);
  }
  {
    cBlobList list;
    list.AddElement(MakeBlob(0, 0, 9, 9));   // 1.0
    list.AddElement(MakeBlob(0, 0, 12, 9));  // 1.3
    list.AddElement(MakeBlob(0, 0, 7, 9));   // 0.8
    // The second argument is a tolerance around the first, so ratios from 0.75 to 1.25 stay: 1.0
    // and 0.8 remain and 1.3 goes.
    list.FilterSegmentsByRatio(1.0f, 0.25f);
    EXPECT_EQ(list.m_uiCount, 2u);
    // The flag turns the ratio over. The remaining blobs are 10 x 10 and 8 x 10, with height over
    // width 1.0 and 1.25, so neither falls below the limit.
    list.FilterSegmentsByMinRatio(1.0f, true);  // height / width below 1 goes
    EXPECT_EQ(list.m_uiCount, 2u);
    list.FilterSegmentsByMinRatio(1.1f, false);  // width / height below 1.1 goes
    EXPECT_EQ(list.m_uiCount, 0u);
  }
  {
    cBlobList list;
    cBlob* b = MakeBlob(0, 0, 9, 9);
    // Set by hand, because a blob built directly has no traced contour. The 20 in the limit is
    // width plus height.
    b->m_uiContourPointsCount = 40;  // limit (2 x 20 - 2) x 1.1 = 41.8
    cBlob* c = MakeBlob(0, 0, 9, 9);
    c->m_uiContourPointsCount = 42;
    list.AddElement(b);
    list.AddElement(c);
    list.FilterSegmentsByContourSize(0.1f);
    ASSERT_EQ(list.m_uiCount, 1u);
    EXPECT_EQ(list.m_pHead, b);
  }
}

TEST(BlobList, NestingTests) {
  using tnbc::CRectangle;
  cBlobList list;
  cBlob* outer = MakeBlob(0, 0, 20, 20);
  cBlob* middle = MakeBlob(4, 4, 16, 16);
  cBlob* inner = MakeBlob(8, 8, 12, 12);
  cBlob* apart = MakeBlob(40, 40, 50, 50);
  list.AddElement(outer);
  list.AddElement(apart);
  list.AddElement(middle);
  list.AddElement(inner);
  CRectangle<int> a, b, c;
  // The list runs inner, middle, apart, outer. The blob under test does not count as its own
  // surround and apart does not enclose it, which leaves exactly two.
  EXPECT_TRUE(list.IntersectsTwoBlobs(inner, a, b));
  EXPECT_EQ(a.left, 4);  // list order: middle, then outer
  EXPECT_EQ(b.left, 0);
  cBlob* core = MakeBlob(9, 9, 11, 11);
  list.AddElement(core);
  EXPECT_TRUE(list.IntersectsThreeBlobs(core, a, b, c));
  CRectangle<int> d, e;
  // Exactly two surrounds are required, but the first two found are written out even when the
  // answer is false. Callers must look at the result before using the rectangles.
  EXPECT_FALSE(list.IntersectsTwoBlobs(core, d, e));  // three qualify
  EXPECT_EQ(d.left, 8);
  EXPECT_EQ(e.left, 4);
  // Centres too far apart: not nested for the two-blob test.
  cBlobList list2;
  cBlob* big = MakeBlob(0, 0, 30, 30);
  cBlob* corner = MakeBlob(1, 1, 5, 5);
  list2.AddElement(big);
  list2.AddElement(corner);
  EXPECT_FALSE(list2.IntersectsTwoBlobs(corner, d, e));
}

// ---------------------------------------------------------------- longest line

class VectorProfile : public tnbc::IProfileAccess {
 public:
  explicit VectorProfile(std::vector<unsigned> v) : m_v(std::move(v)) {}
  unsigned GetLength() const override { return static_cast<unsigned>(m_v.size()); }
  // There is no range check, so the index must be below GetLength. The out-of-range call in the
  // next test depends on the analysis limiting its range before it reads.
  unsigned GetValue(unsigned i) const override { return m_v[i]; }

 private:
  std::vector<unsigned> m_v;
};

TEST(AnalyzeProfiles, LongestLine) {
  using tnbc::CAnalyzeProfiles;
  using tnbc::PROFILE_LINE;
  {
    std::vector<unsigned> ramp;
    for (unsigned i = 0; i < 40; ++i) ramp.push_back(10 + i);
    VectorProfile profile(ramp);
    PROFILE_LINE line;
    int first = 0, last = 39;
    // first and last are both input and output: they go in as the range to search and come back as
    // the range the line covers.
    CAnalyzeProfiles::FindLongestLine(profile, line, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 39);
    EXPECT_EQ(line.count, 40u);
    // Angles are in degrees, and values that grow with the index give a negative angle: a rise of
    // one per sample is -45.
    EXPECT_NEAR(line.angle, -45.0, 1e-4);
    // y1 and y2 are the heights of the line at its two ends, here the first and last samples, 10
    // and 49.
    EXPECT_NEAR(line.y1, 10.0, 1e-9);
    EXPECT_NEAR(line.y2, 49.0, 1e-9);
  }
  {
    // Flat for 30 samples, then a steep rise: the flat stretch wins.
    std::vector<unsigned> v(30, 7);
    for (unsigned i = 0; i < 10; ++i) v.push_back(7 + 5 * (i + 1));
    VectorProfile profile(v);
    PROFILE_LINE line;
    int first = 0, last = 39;
    CAnalyzeProfiles::FindLongestLine(profile, line, first, last);
    EXPECT_EQ(first, 0);
    // The last flat sample has index 29. One sample either way is allowed, because a fitted line
    // may take in the first raised value, 12 at index 30, or stop early.
    EXPECT_LE(last, 30);
    EXPECT_GE(last, 28);
    EXPECT_NEAR(line.angle, 0.0, 2.0);
  }
  {
    VectorProfile profile({3, 4, 5});
    PROFILE_LINE line;
    line.angle = 12.0;
    int first = 2, last = 1;  // empty range
    CAnalyzeProfiles::FindLongestLine(profile, line, first, last);
    // An empty range still yields a one-sample line at first, with the profile value 5 at index 2,
    // and the angle is reset to zero.
    EXPECT_EQ(line.count, 1u);
    EXPECT_EQ(line.x1, 2.0);
    EXPECT_EQ(line.y1, 5.0);
    EXPECT_EQ(line.angle, 0.0);
    int f2 = 1, l2 = 1;  // one sample: the angle stays
    line.angle = 12.0;
    CAnalyzeProfiles::FindLongestLine(profile, line, f2, l2);
    EXPECT_EQ(line.angle, 12.0);
    int f3 = -4, l3 = 1000;  // out of the profile: limited to it
    CAnalyzeProfiles::FindLongestLine(profile, line, f3, l3);
    EXPECT_EQ(f3, 0);
    EXPECT_EQ(l3, 2);
  }
}

}  // namespace

// ---------------------------------------------------------------- robustness

namespace {

TEST(Segmentation, RandomImagesRegionsAndShapesUnderTheSanitizers) {
  tntest::Rng rng(2024);
  for (int round = 0; round < 300; ++round) {
    // Sizes start at one pixel, where the white frame covers the whole image and nothing is left
    // to find.
    const int w = 1 + static_cast<int>(rng.below(60)), h = 1 + static_cast<int>(rng.below(50));
    CImage image(w, h, false);
    if (rng.below(2) == 0) {
      FillRandomBlobs(image, rng, 1 + rng.below(12));
    } else {
      // The threshold is drawn anew for each pixel, giving dense noise with many small, ragged
      // components.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, rng.below(100) < 40 + rng.below(40));
    }
    SegmentationParameters p;
    p.computeProfiles = rng.below(4) != 0;
    if (rng.below(3) == 0) {
      // Any of these draws may be zero, which leaves that filter off.
      p.minWidth = rng.below(4);
      p.maxHeight = rng.below(30);
      p.minFillRatio = 0.1 * rng.below(5);
    }
    // Each bound falls up to ten pixels outside the image and is drawn independently, so inverted
    // and fully outside regions occur too. Braced initialisers are evaluated left to right, which
    // keeps the sequence of draws repeatable.
    CRoi roi{static_cast<int>(rng.below(static_cast<uint32_t>(w + 20))) - 10,
             static_cast<int>(rng.below(static_cast<uint32_t>(w + 20))) - 10,
             static_cast<int>(rng.below(static_cast<uint32_t>(h + 20))) - 10,
             static_cast<int>(rng.below(static_cast<uint32_t>(h + 20))) - 10};
    if (rng.below(3) == 0) roi = WholeRoi(image);
    cBlobList list;
    ASSERT_EQ(CImageSegmentation::GetImageSegments(list, image, p, roi), 0);
    for (const cBlob* b = list.m_pHead; b != nullptr; b = b->m_pNext) {
      ASSERT_GE(b->m_iLeft, 0);
      ASSERT_LT(b->m_iRight, w);
      ASSERT_GE(b->m_iTop, 0);
      ASSERT_LT(b->m_iBottom, h);
      // Without profiles there is no contour or side profile to analyse, so only the box limits
      // are tested.
      if (!p.computeProfiles) continue;
      tnbc::CBarcodePosition position;
      // The position is used for removal only when a quadrilateral was found. Removal changes the
      // image while the list is being walked, which is possible because the blobs were completed
      // beforehand.
      if (tnbc::CContourAnalyzer::GetQuadrilateral(*b, position)) tnbc::CCopyBarcode::RemoveBarcode(image, position);
      tnbc::CContourAnalyzer::GetQuadrilateral2(*b, position);
      const tnbc::CLeftProfileAccess left(*b);
      const tnbc::CDownProfileAccess down(*b);
      for (const tnbc::IProfileAccess* profile : {static_cast<const tnbc::IProfileAccess*>(&left),
                                                  static_cast<const tnbc::IProfileAccess*>(&down)}) {
        tnbc::PROFILE_LINE line;
        // A box has at least one row and one column, so last starts at zero or more and the range
        // is not empty.
        int first = 0, last = static_cast<int>(profile->GetLength()) - 1;
        tnbc::CAnalyzeProfiles::FindLongestLine(*profile, line, first, last);
        ASSERT_LE(first, last);
        ASSERT_GE(line.count, 1u);
      }
    }
  }
}

}  // namespace

namespace {

TEST(Segmentation, AllocationFailuresThrowStatusTen) {
  // Returns the code of the library's exception, or 0 when nothing was thrown. An exception of
  // another type passes through and fails the test.
  auto code = [](auto&& f) {
    try {
      f();
    } catch (const tnbc::CBarcodeNgException& e) {
      return e.GetCode();
    }
    return 0;
  };
  // A box too large for its profile block, and one whose chain buffer cannot be had.
  EXPECT_EQ(code([] { cBlob b(0, 0, 0, 1 << 29, 0, 3, 1.0); }), 10);
  // Left 5 and right 4 make the width zero, and an empty box is refused with the same status as
  // one that is too large.
  EXPECT_EQ(code([] { cBlob b(0, 0, 5, 4, 0, 3, 1.0); }), 10);
  CImage image(8, 8, false);
  // The 60000 x 60000 box must be constructible, since its profiles need only a few values per row
  // and column. Its area of 3.6 billion no longer fits a 32-bit int, so buffer sizes taken from it
  // need wider arithmetic.
  cBlob huge(1, 1, 0, 59999, 0, 59999, 1.0);
  cBlob* result = nullptr;
  EXPECT_EQ(code([&] { CImageSegmentation::CheckProfiles(image, huge, result); }), 10);
  // A failed call leaves the caller's pointer null, so there is nothing to free afterwards.
  EXPECT_EQ(result, nullptr);
}

}  // namespace
