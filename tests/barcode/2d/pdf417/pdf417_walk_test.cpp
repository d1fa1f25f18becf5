// The PDF417 search's run-wise traces and line walks against the pixel-by-pixel ones they
// replace (cTrace::DoTrace, CBresenhamParser::ParseLine with the same handlers): every field
// must agree on random pictures of several densities, textures and regions, at every
// direction class, with walks that start, end or run along the picture's and the region's
// edges. The location search's blob grouping against the plain walk over every later blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/CPdf417LineHandlers.h"
#include "barcode/2d/pdf417/CPdf417LineWalker.h"
#include "barcode/2d/pdf417/CPdf417LocationsDetector.h"
#include "barcode/2d/pdf417/CPdf417RunTracer.h"
#include "barcode/common/CBresenhamParser.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageSegmentation.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlobList.h"
#include "barcode/common/CTraceComputation.h"
#include "barcode/common/cTrace.h"

namespace {

using tnbc::CBresenhamVector;
using tnbc::CImage;
using tnbc::cTrace;

// A picture of bars and noise: `bar` sets how long runs along x tend to be, `noise` the
// share of flipped pixels (per thousand). Rows repeat with a slight slant so walks at small
// angles meet long, structured runs as they do on symbols.
void Paint(CImage& image, std::mt19937& rng, int bar, int noise) {
  // The slant below reads the pattern at x + y / slant. With slant 1 the last pixel reads index
  // (width - 1) + (height - 1), so width + height entries keep the index in range.
  std::vector<bool> row(static_cast<size_t>(image.m_iWidth) + image.m_iHeight);
  bool black = false;
  for (size_t x = 0; x < row.size();) {
    // Run lengths go from 1 to `bar`. With bar 1 the pattern strictly alternates pixel by pixel,
    // while bar 200 on a picture 150 wide can leave whole rows in one colour.
    const int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(bar));
    for (int k = 0; k < len && x < row.size(); ++k, ++x) row[x] = black;
    black = !black;
  }
  // Slant 0 repeats the same row all the way down, and a slant of n shifts the pattern left by one
  // pixel every n rows. With slant 10, row 25 shows at column x what row 0 shows at column x + 2.
  const int slant = static_cast<int>(rng() % 40);
  for (int y = 0; y < image.m_iHeight; ++y) {
    for (int x = 0; x < image.m_iWidth; ++x) {
      bool b = row[static_cast<size_t>(x + (slant > 0 ? y / slant : 0))];
      // The draw is made for each pixel even when `noise` is 0. At 500 per thousand half of the
      // pixels flip, and nothing of the bars is left.
      if (static_cast<int>(rng() % 1000) < noise) b = !b;
      image.SetPixel(x, y, b);
    }
  }
}

struct Picture {
  int width, height, bar, noise;
};

// The entries set extremes side by side: one-pixel runs, runs longer than the picture, clean bars,
// pure noise, and pictures much wider than high or the reverse. RandomRoi divides by half of each
// side, so width and height must be at least 2.
const Picture kPictures[] = {
    {97, 61, 6, 0},     {200, 150, 3, 20},  {130, 90, 40, 0},  {64, 64, 1, 0},
    {333, 41, 12, 300}, {71, 259, 9, 5},    {150, 150, 200, 0}, {258, 130, 5, 500},
};

// The same image is used for many trials, so the region is reset first; otherwise a trial that
// returns early would keep the region of the trial before. The other trials take a top left corner
// in the first half of each side. With width 64, left is 0 to 31 and right lies 0 to 63 beyond it,
// so a region may be one column wide or reach column 94.
void RandomRoi(CImage& image, std::mt19937& rng) {
  image.ResetRoi();
  if (rng() % 3 == 0) return;  // the whole picture
  const int w = image.m_iWidth, h = image.m_iHeight;
  image.m_roi.left = static_cast<int>(rng() % static_cast<unsigned>(w / 2));
  image.m_roi.top = static_cast<int>(rng() % static_cast<unsigned>(h / 2));
  image.m_roi.right = image.m_roi.left + static_cast<int>(rng() % static_cast<unsigned>(w));  // may pass the edge
  image.m_roi.bottom = image.m_roi.top + static_cast<int>(rng() % static_cast<unsigned>(h));
}

// Both tracers get the same picture, region, start, kind, length, capacity and step, and then
// their results are compared field by field. The seed is fixed, so a failing picture and trial
// number can be reached again, as long as the number and order of the draws stay unchanged.
TEST(Pdf417RunTracer, AgreesWithDoTraceInEveryField) {
  std::mt19937 rng(417);
  const int capacities[] = {1, 2, 3, 8, 9, 1000};
  const int lengths[] = {0, 1, 5, 40, 4000};
  int traced = 0;
  for (const Picture& p : kPictures) {
    CImage image(p.width, p.height, false);
    Paint(image, rng, p.bar, p.noise);
    for (int trial = 0; trial < 3000; ++trial) {
      RandomRoi(image, rng);
      const unsigned char kind = rng() % 2 ? cTrace::c_ucHorizontal : cTrace::c_ucVertical;
      const int capacity = capacities[rng() % 6];
      const int length = lengths[rng() % 5];
      const int step = rng() % 4 == 0 ? 1 : 7;
      // Starts mostly inside, sometimes on or past an edge.
      const int x = static_cast<int>(rng() % static_cast<unsigned>(p.width + 4)) - 2;
      // Both coordinates run from -2 to the side's length plus 1. For a height of 61 that is -2 to
      // 62, so starts fall up to two rows outside at either end.
      const int y = static_cast<int>(rng() % static_cast<unsigned>(p.height + 4)) - 2;
      cTrace want(kind, length, capacity), got(kind, length, capacity);
      want.InitializeTrace(kind, length, capacity);
      // The tracer reuses a buffer full of stale runs; the reference starts cleared.
      for (int i = 0; i < capacity; ++i) got.m_pOwnedRuns[i] = static_cast<uint16_t>(rng());
      tnbc::CPdf417RunTracer::Restart(got, kind, length, static_cast<uint32_t>(capacity));
      want.m_iStartX = got.m_iStartX = x;
      want.m_iStartY = got.m_iStartY = y;
      // The end point gets the same odd values on both sides, outside the range of the starts. If
      // one tracer leaves the end untouched and the other writes it, the comparison shows it.
      want.m_iEndX = got.m_iEndX = -99;
      want.m_iEndY = got.m_iEndY = -98;
      const int wantStatus = want.DoTrace(image, step);
      const int gotStatus = tnbc::CPdf417RunTracer::Trace(got, image, step);
      const std::string where = "picture " + std::to_string(&p - kPictures) + " trial " + std::to_string(trial);
      // A first difference ends the test here, instead of repeating itself over the remaining
      // thousands of trials.
      ASSERT_EQ(gotStatus, wantStatus) << where;
      ASSERT_EQ(got.m_uiRunCount, want.m_uiRunCount) << where;
      ASSERT_EQ(got.m_uiTracedLength, want.m_uiTracedLength) << where;
      ASSERT_EQ(got.m_iEndX, want.m_iEndX) << where;
      ASSERT_EQ(got.m_iEndY, want.m_iEndY) << where;
      ASSERT_EQ(got.m_ucFirstColour, want.m_ucFirstColour) << where;
      ASSERT_EQ(got.m_usMinWhite, want.m_usMinWhite) << where;
      ASSERT_EQ(got.m_usMaxWhite, want.m_usMaxWhite) << where;
      ASSERT_EQ(got.m_usMinBlack, want.m_usMinBlack) << where;
      ASSERT_EQ(got.m_usMaxBlack, want.m_usMaxBlack) << where;
      // The run counts were compared above. The loop is also bounded by `capacity`, so it can't
      // read past the run array even if the count were larger.
      for (uint32_t i = 0; i < want.m_uiRunCount && i < static_cast<uint32_t>(capacity); ++i)
        ASSERT_EQ(got.m_pRuns[i], want.m_pRuns[i]) << where << " run " << i;
      traced += wantStatus == 0 ? 1 : 0;
    }
  }
  EXPECT_GT(traced, 1000);  // the run array filled often enough to have tested it
}

TEST(Pdf417RunTracer, RowAndColumnRunsCountToTheLimit) {
  // SetPixel takes true for black, while the last argument of RowRun and ColumnRun is true to
  // count white pixels. The picture has one white stretch in row 3, x 10 to 139, and one white
  // pixel at (5, 7).
  CImage image(150, 20, false);  // all black
  for (int x = 10; x < 140; ++x) image.SetPixel(x, 3, false);
  image.SetPixel(5, 7, false);
  EXPECT_EQ(tnbc::CPdf417RunTracer::RowRun(image, 3, 10, 150, true), 130);
  // The limit is a position and not a length, and it is exclusive: the white run goes on to x 139,
  // but from 10 up to 75 only 65 pixels count.
  EXPECT_EQ(tnbc::CPdf417RunTracer::RowRun(image, 3, 10, 75, true), 65);
  EXPECT_EQ(tnbc::CPdf417RunTracer::RowRun(image, 3, 140, 150, false), 10);  // up to the row's end
  EXPECT_EQ(tnbc::CPdf417RunTracer::RowRun(image, 0, 0, 150, false), 150);
  // Column 5 is black in rows 0 to 6, as the white stretch of row 3 begins at x 10, so the run
  // ends at the white pixel in row 7.
  EXPECT_EQ(tnbc::CPdf417RunTracer::ColumnRun(image, 5, 0, 20, false), 7);
  EXPECT_EQ(tnbc::CPdf417RunTracer::ColumnRun(image, 5, 7, 20, true), 1);
  EXPECT_EQ(tnbc::CPdf417RunTracer::ColumnRun(image, 5, 8, 20, false), 12);  // through row 0 in memory
}

// Every pixel a walk reports, in order, with its colour.
struct Pixel {
  int x, y;
  bool black;
  // Lets the walk test compare two whole pixel vectors with ==.
  bool operator==(const Pixel& o) const { return x == o.x && y == o.y && black == o.black; }
};

// One handler serves both walks, so their records can be compared directly. ParseLine reports
// single pixels through the virtual methods, and Walk hands over runs through operator(), which
// are unrolled here into the same list of pixels.
class Recorder : public tnbc::CBresenhamParserEventHandler {
 public:
  explicit Recorder(size_t stopAfter) : m_stop(stopAfter) {}
  void OnBlackPixel(unsigned x, unsigned y) override { pixels.push_back({static_cast<int>(x), static_cast<int>(y), true}); }
  void OnWhitePixel(unsigned x, unsigned y) override { pixels.push_back({static_cast<int>(x), static_cast<int>(y), false}); }
  bool IsStopParsing() override { return pixels.size() >= m_stop; }
  // A run is n pixels of one colour from (x, y) in steps of (dx, dy), and returning true ends the
  // walk.
  bool operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    // The walker must not report empty runs.
    EXPECT_GT(n, 0u);
    for (uint32_t k = 0; k < n; ++k) {
      // The limit is tested before each pixel, so a run that crosses it is cut exactly there. With
      // a limit of 5 and 3 pixels held, a run of 4 adds 2 pixels and then stops, as a
      // pixel-by-pixel walk would.
      if (pixels.size() >= m_stop) return true;
      pixels.push_back({x + dx * static_cast<int>(k), y + dy * static_cast<int>(k), black});
    }
    // When the run's last pixel fills the limit, the walk must end now and not with the next run.
    return pixels.size() >= m_stop;
  }
  std::vector<Pixel> pixels;

 private:
  size_t m_stop;
};

// A third of the draws come from the list: the axes, the diagonals and angles just beside them,
// where the direction class changes. The rest lie between -180 and 539.999 degrees, so angles
// outside one turn are tried too. The modulus 16 must match the length of the list.
double RandomAngle(std::mt19937& rng) {
  static const double kAngles[] = {0, 45, 90, 135, 180, 225, 270, 315, 360, -10, 0.4, 1.1, 89.6, 179.2, 44.9, 359.7};
  if (rng() % 3 == 0) return kAngles[rng() % 16];
  return static_cast<double>(rng() % 720000) / 1000.0 - 180.0;
}

// The fields stand in the order in which ParseLine and Walk take their bounds: top, left, bottom,
// right.
struct Box {
  unsigned top, left, bottom, right;
};

Box RandomBox(const CImage& image, std::mt19937& rng) {
  const unsigned w = static_cast<unsigned>(image.m_iWidth), h = static_cast<unsigned>(image.m_iHeight);
  // The bounds are inclusive, hence the last row and column and not the picture's size.
  if (rng() % 3 == 0) return {0, 0, h - 1, w - 1};
  const unsigned left = rng() % w, top = rng() % h;
  // Bottom and right may lie far past the picture. With a height of 61, top is at most 60 and
  // bottom at most 80 more, so 140. The start of the walk is drawn separately and may lie outside
  // the box.
  return {top, left, top + static_cast<unsigned>(rng() % (h + 20)), left + static_cast<unsigned>(rng() % (w + 20))};
}

TEST(Pdf417LineWalker, VisitsParseLinesPixelsInOrder) {
  std::mt19937 rng(1417);
  for (const Picture& p : kPictures) {
    CImage image(p.width, p.height, false);
    Paint(image, rng, p.bar, p.noise);
    for (int trial = 0; trial < 1500; ++trial) {
      const CBresenhamVector vector(RandomAngle(rng));
      const Box b = RandomBox(image, rng);
      // Starts may lie up to two columns or rows beyond the right and bottom edges: 0 to 98 for a
      // width of 97.
      const unsigned x = rng() % static_cast<unsigned>(p.width + 2), y = rng() % static_cast<unsigned>(p.height + 2);
      // A quarter of the walks stop after 0 to 49 pixels, which often falls within a run. The
      // largest size_t in the other walks means no limit.
      const size_t stop = rng() % 4 == 0 ? rng() % 50 : static_cast<size_t>(-1);
      Recorder want(stop), got(stop);
      tnbc::CBresenhamParser().ParseLine(want, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      tnbc::CPdf417LineWalker::Walk(got, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      // The lengths are compared first, so a walk that is too long or too short is told apart from
      // one that visits wrong pixels.
      ASSERT_EQ(got.pixels.size(), want.pixels.size()) << "angle " << vector.GetAngle() << " trial " << trial;
      ASSERT_TRUE(got.pixels == want.pixels) << "angle " << vector.GetAngle() << " trial " << trial;
    }
  }
}

// Three handlers are driven over the same lines, each by Walk and by a reference that ParseLine
// feeds pixel by pixel. The results they keep must then agree. Unlike in the test above, the
// starts here lie inside the picture.
TEST(Pdf417LineWalker, HandlersAgreeWithTheirPixelByPixelRuns) {
  std::mt19937 rng(2417);
  for (const Picture& p : kPictures) {
    CImage image(p.width, p.height, false);
    Paint(image, rng, p.bar, p.noise);
    for (int trial = 0; trial < 1500; ++trial) {
      const CBresenhamVector vector(RandomAngle(rng));
      const Box b = RandomBox(image, rng);
      const unsigned x = rng() % static_cast<unsigned>(p.width), y = rng() % static_cast<unsigned>(p.height);
      const bool symbolBlack = rng() % 2 == 0;
      const uint32_t quiet = rng() % 4 == 0 ? rng() % 3 : rng() % 60;  // 0 and 1 stop at once
      const uint32_t capacity = rng() % 5 == 0 ? 1 + rng() % 6 : 400;    // small arrays drop runs
      const std::string where = "picture " + std::to_string(&p - kPictures) + " trial " + std::to_string(trial);

      tnbc::CLookForQuietZoneOnPDF417 want(symbolBlack, quiet, capacity), got(symbolBlack, quiet, capacity);
      tnbc::CBresenhamParser().ParseLine(want, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      tnbc::CPdf417LineWalker::Walk(got, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      ASSERT_EQ(got.m_uiState, want.m_uiState) << where;
      ASSERT_EQ(got.FoundSymbol(), want.FoundSymbol()) << where;
      ASSERT_EQ(got.m_iFirstX, want.m_iFirstX) << where;
      ASSERT_EQ(got.m_iFirstY, want.m_iFirstY) << where;
      ASSERT_EQ(got.m_iLastX, want.m_iLastX) << where;
      ASSERT_EQ(got.m_iLastY, want.m_iLastY) << where;
      ASSERT_EQ(got.GetRunCount(), want.GetRunCount()) << where;
      for (uint32_t i = 0; i < want.GetRunCount(); ++i) ASSERT_EQ(got.GetRun(i), want.GetRun(i)) << where << " run " << i;

      // Where the symbol ends, found a word at a time (quiet lengths past 64 go run by run).
      const uint32_t edgeQuiet = rng() % 6 == 0 ? 65 + rng() % 100 : quiet;
      // The reference for the edge handler is the full run recorder. Its 2000 entries are more
      // than the pixels of a straight line through any of these pictures, so the array's size
      // doesn't affect the result.
      tnbc::CLookForQuietZoneOnPDF417 wantEdge(symbolBlack, edgeQuiet, 2000);
      tnbc::CQuietZoneEdge gotEdge(symbolBlack, edgeQuiet);
      tnbc::CBresenhamParser().ParseLine(wantEdge, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      tnbc::CPdf417LineWalker::Walk(gotEdge, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      // The two handlers are different classes, so their states are compared only in whether they
      // end in state 3, and not value by value.
      ASSERT_EQ(gotEdge.m_uiState == 3, wantEdge.m_uiState == 3) << where << " quiet " << edgeQuiet;
      ASSERT_EQ(gotEdge.FoundSymbol(), wantEdge.FoundSymbol()) << where;
      // The edge coordinates are compared only where the reference found a symbol; what the
      // handler leaves in them otherwise is not part of this check.
      if (wantEdge.FoundSymbol()) {
        ASSERT_EQ(gotEdge.m_iFirstX, wantEdge.m_iFirstX) << where;
        ASSERT_EQ(gotEdge.m_iFirstY, wantEdge.m_iFirstY) << where;
        ASSERT_EQ(gotEdge.m_iLastX, wantEdge.m_iLastX) << where << " quiet " << edgeQuiet;
        ASSERT_EQ(gotEdge.m_iLastY, wantEdge.m_iLastY) << where << " quiet " << edgeQuiet;
      }

      tnbc::CFirstBlackPixelBackwardEventHandler wantBack(symbolBlack), gotBack(symbolBlack);
      tnbc::CBresenhamParser().ParseLine(wantBack, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      tnbc::CPdf417LineWalker::Walk(gotBack, image, vector, x, y, b.top, b.left, b.bottom, b.right);
      // Both pairs start at 0, so a call that finds no pixel and leaves its outputs alone still
      // compares equal on both sides.
      unsigned wx = 0, wy = 0, gx = 0, gy = 0;
      ASSERT_EQ(gotBack.GetStartCoordinates(gx, gy), wantBack.GetStartCoordinates(wx, wy)) << where;
      ASSERT_EQ(gx, wx) << where;
      ASSERT_EQ(gy, wy) << where;
      ASSERT_EQ(gotBack.m_uiState, wantBack.m_uiState) << where;
    }
  }
}

// A walk allowed to stop early stops only when the whole walk is no valid PDF417 row and
// runs neither along one row nor along one column.
TEST(Pdf417LineWalker, CutShortOnlyWhenTheWholeLineFails) {
  std::mt19937 rng(3417);
  int cut = 0;
  for (const Picture& p : kPictures) {
    CImage image(p.width, p.height, false);
    Paint(image, rng, p.bar, p.noise);
    for (int trial = 0; trial < 1500; ++trial) {
      const CBresenhamVector vector(RandomAngle(rng));
      const unsigned x = rng() % static_cast<unsigned>(p.width), y = rng() % static_cast<unsigned>(p.height);
      const bool symbolBlack = rng() % 2 == 0;
      const uint32_t quiet = 20 + rng() % 300;
      // These are the last column and row, as the bounds are inclusive. Walk takes top and left
      // first, so they are passed below as 0, 0, h, w.
      const unsigned w = static_cast<unsigned>(p.width - 1), h = static_cast<unsigned>(p.height - 1);
      tnbc::CLookForQuietZoneOnPDF417 full(symbolBlack, quiet, 2000), early(symbolBlack, quiet, 2000);
      // The early stop must be switched on before the walk; `full` keeps it off and gives the
      // complete line to judge by.
      early.StopWhenNoRow();
      tnbc::CPdf417LineWalker::Walk(full, image, vector, x, y, 0, 0, h, w);
      tnbc::CPdf417LineWalker::Walk(early, image, vector, x, y, 0, 0, h, w);
      // A walk that was not cut short must end where the full one does and hold as many runs.
      if (!early.IsCutShort()) {
        ASSERT_EQ(early.m_iLastX, full.m_iLastX);
        ASSERT_EQ(early.m_iLastY, full.m_iLastY);
        ASSERT_EQ(early.GetRunCount(), full.GetRunCount());
        continue;
      }
      ++cut;
      // The reader's verdict on the full walk: its statistics over runs 0, 2, 4 … (symbol)
      // and 1, 3, 5 … (background), as the detector computes them.
      cTrace statistics;
      statistics.ResetStatistics();
      for (uint32_t i = 0; i < full.GetRunCount(); ++i) {
        // The statistics hold 16-bit values, so a longer run is clamped to 65535 instead of
        // wrapping round to a small number.
        const uint16_t r = static_cast<uint16_t>(std::min<uint32_t>(full.GetRun(i), 0xFFFF));
        // Even runs go to the black fields whatever colour the symbol has, so for a white symbol
        // the fields named black hold its white runs.
        uint16_t& lo = i % 2 == 0 ? statistics.m_usMinBlack : statistics.m_usMinWhite;
        uint16_t& hi = i % 2 == 0 ? statistics.m_usMaxBlack : statistics.m_usMaxWhite;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
      }
      statistics.m_uiRunCount = full.GetRunCount();
      // The length is a constant, so between trials the verdict can differ only through the run
      // count and the shortest and longest runs.
      statistics.m_uiTracedLength = 1000;
      EXPECT_FALSE(tnbc::CTraceComputation::IsValidPdf417Trace(statistics));
      // A line within a single row or column must not be cut short even if it is no valid row, so
      // a cut walk has to differ from its first point in both coordinates.
      EXPECT_NE(full.m_iLastY, full.m_iFirstY);
      EXPECT_NE(full.m_iLastX, full.m_iFirstX);
    }
  }
  EXPECT_GT(cut, 20);  // the pictures do exercise the early stop
}

}  // namespace

// The location search's grouping, restated the plain way: every later blob of the list is
// tried in turn (at most 100 blobs a candidate), and every candidate uses up its blobs.
namespace {

// Restates the search without any shortcut. It segments the picture, keeps the blobs' boxes in
// list order, and lets each unused box collect the later ones that match it in size and position.
// Groups that pass IsValid become locations. The order of the list matters, as it decides which
// box starts a group.
void PlainLocations(CImage& image, tnbc::CPdf417Locations& locations, bool horizontal) {
  tnbc::SegmentationParameters params;
  params.minFillRatio = 0.3;
  params.maxFillRatio = 1.0;
  // Only the side across the bars is limited, to 2 to 30 pixels: the width in the horizontal
  // search, the height in the vertical one.
  if (horizontal) {
    params.minWidth = 2;
    params.maxWidth = 30;
  } else {
    params.minHeight = 2;
    params.maxHeight = 30;
  }
  params.computeProfiles = false;
  tnbc::cBlobList blobs;
  tnbc::CRoi roi;
  roi.left = 0;
  roi.top = 0;
  roi.right = image.m_iWidth - 1;
  roi.bottom = image.m_iHeight - 1;
  // A failed segmentation or fewer than two blobs adds no location.
  if (tnbc::CImageSegmentation::GetImageSegments(blobs, image, params, roi) != 0 || blobs.m_uiCount < 2) return;
  std::vector<tnbc::CRectangle<int>> boxes;
  for (const tnbc::cBlob* b = blobs.m_pHead; b != nullptr; b = b->m_pNext)
    boxes.emplace_back(b->m_iLeft, b->m_iTop, b->m_iRight, b->m_iBottom);
  std::vector<bool> used(boxes.size(), false);
  for (size_t q = 0; q < boxes.size(); ++q) {
    if (used[q]) continue;
    tnbc::CPdf417Candidate candidate(horizontal);
    candidate.m_xBlobs.push_back(boxes[q]);
    used[q] = true;
    // Boxes are compared along the bars' length: by rows in the horizontal search, by columns in
    // the vertical one. Later boxes are measured against this first box, not against those added
    // since.
    const int qFrom = horizontal ? boxes[q].top : boxes[q].left, qTo = horizontal ? boxes[q].bottom : boxes[q].right;
    const float qSize = static_cast<float>(qTo - qFrom + 1);
    for (size_t r = q + 1; r < boxes.size() && candidate.m_xBlobs.size() < 100; ++r) {
      if (used[r]) continue;
      const int rFrom = horizontal ? boxes[r].top : boxes[r].left, rTo = horizontal ? boxes[r].bottom : boxes[r].right;
      const float rSize = static_cast<float>(rTo - rFrom + 1);
      // Sizes may differ by a factor of 2 at most: 20 and 40 pass, 20 and 41 don't. The spans must
      // share more than one line, so 10 to 20 and 20 to 30 are turned down.
      if (rSize / qSize > 2.0f || qSize / rSize > 2.0f || !(rFrom < qTo && qFrom < rTo)) continue;
      const bool nested = (rFrom >= qFrom && rTo <= qTo) || (rFrom <= qFrom && rTo >= qTo);
      const float overlap = static_cast<float>(std::min(qTo, rTo) - std::max(qFrom, rFrom));
      // A nested span is accepted however small its share. Otherwise the overlap must exceed 0.7
      // of either size. For 10 to 29 (size 20, threshold 14), a span 14 to 33 overlaps by 29 - 14
      // = 15 and joins, while 16 to 35 gives 13 and doesn't.
      if (!nested && !(overlap > 0.7f * qSize) && !(overlap > 0.7f * rSize)) continue;
      candidate.m_xBlobs.push_back(boxes[r]);
      used[r] = true;
    }
    if (candidate.IsValid()) {
      const tnbc::CRectangle<int>& b = candidate.m_objRectangle;
      tnbc::CPdf417PossibleLocation l;
      l.left = b.left;
      l.top = b.top;
      l.right = b.right;
      l.bottom = b.bottom;
      l.rotation = horizontal ? 0 : 1;
      l.kind = 1;
      // Integer division: a box from x 10 to 209 gives 199 / 50 = 3.
      l.firstHint = (b.right - b.left) / 50;
      l.secondHint = (b.bottom - b.top) / 50;
      tnbc::AddPdf417Location(locations, l);
    }
  }
}

TEST(Pdf417LocationsDetector, GroupsBlobsAsThePlainSearch) {
  std::mt19937 rng(4417);
  int found = 0;
  // The speckle grows with the trial number, from none in trial 0 to 276 black pixels per thousand
  // in trial 23.
  for (int trial = 0; trial < 24; ++trial) {
    // Bars of several heights in rows and columns over speckle: groups, near misses and a
    // full location list.
    const int w = 180 + static_cast<int>(rng() % 200), h = 150 + static_cast<int>(rng() % 200);
    CImage image(w, h, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.SetPixel(x, y, static_cast<int>(rng() % 1000) < static_cast<int>(trial * 12));
    const int groups = 2 + static_cast<int>(rng() % 30);
    for (int g = 0; g < groups; ++g) {
      const bool across = rng() % 2 == 0;
      const int length = 4 + static_cast<int>(rng() % 40), bars = 2 + static_cast<int>(rng() % 8);
      int x = static_cast<int>(rng() % static_cast<unsigned>(w)), y = static_cast<int>(rng() % static_cast<unsigned>(h));
      for (int b = 0; b < bars; ++b) {
        // Bars of a group start on the same line and differ by up to 5 pixels in length, so within
        // a group their spans are nested until speckle or other groups touch them.
        const int thick = 2 + static_cast<int>(rng() % 3), extra = static_cast<int>(rng() % 6);
        for (int i = 0; i < thick; ++i)
          for (int j = 0; j < length + extra; ++j) {
            const int px = across ? x + i : x + j, py = across ? y + j : y + i;
            // Bars begin inside the picture but may run out at the right or bottom, where the rest
            // is dropped.
            if (px < w && py < h) image.SetPixel(px, py, true);
          }
        (across ? x : y) += thick + 1 + static_cast<int>(rng() % 4);
      }
    }
    for (const bool horizontal : {true, false}) {
      // Each search gets its own image object, as PlainLocations takes it by non-const reference.
      CImage a(image), b(image);
      tnbc::CPdf417Locations want, got;
      PlainLocations(a, want, horizontal);
      if (horizontal) {
        tnbc::CPdf417LocationsDetector::FindPossibleHorizontalLocations(b, got);
      } else {
        tnbc::CPdf417LocationsDetector::FindPossibleVerticalLocations(b, got);
      }
      // The counts must agree before the loop indexes both lists by the same number. Locations are
      // compared position by position, so their order has to match too.
      ASSERT_EQ(got.m_uiCount, want.m_uiCount) << "trial " << trial;
      for (uint32_t i = 0; i < want.m_uiCount; ++i) {
        const tnbc::CPdf417PossibleLocation &g = got.m_xLocations[i], &e = want.m_xLocations[i];
        EXPECT_TRUE(g.left == e.left && g.top == e.top && g.right == e.right && g.bottom == e.bottom &&
                    g.rotation == e.rotation && g.firstHint == e.firstHint && g.secondHint == e.secondHint)
            << "trial " << trial << " location " << i;
      }
      found += static_cast<int>(want.m_uiCount);
    }
  }
  // Guards against pictures in which neither search finds anything, which would agree without
  // testing the grouping.
  EXPECT_GT(found, 20);
}

}  // namespace
