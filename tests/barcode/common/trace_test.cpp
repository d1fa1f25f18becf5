// Run-length traces, trace validation, direction vectors, line walks and the byte-wise
// run parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CBresenhamParser.h"
#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/CPixelsParser.h"
#include "barcode/common/CTraceComputation.h"
#include "barcode/common/CWhiteBands.h"
#include "barcode/common/cSegTrace.h"
#include "barcode/common/cTrace.h"
#include "support/tn_test_support.h"

namespace {

using tnbc::CBresenhamVector;
using tnbc::CImage;
using tnbc::CImagePixel;
using tnbc::cTrace;

// The constructor leaves every pixel black (a zero bit is black), so the image is inverted to get
// a white page on which tests draw their bars. The region of a new image ends at width - 1 and
// height - 1: for 40 by 10 pixels its right is 39 and its bottom 9, and DoTrace stops before that
// column or row.
CImage WhiteImage(int w, int h) {
  CImage image(w, h, false);
  tnbc::CImageFilter::Negative(image);
  return image;
}

// Paints a row from x = 0 after a text pattern ('#' black, anything else white).
void PaintRow(CImage& image, int y, const std::string& pattern, int x0 = 0) {
  // Columns past the end of the pattern keep their old colour, while a '.' inside it paints white
  // over whatever was there.
  for (size_t i = 0; i < pattern.size(); ++i) image.SetPixel(x0 + static_cast<int>(i), y, pattern[i] == '#');
}

// Copies from the array and not up to m_uiRunCount, so a caller can also look at the run still
// open behind the counted ones. The count must not exceed the capacity of the trace.
std::vector<unsigned> Runs(const cTrace& t, unsigned count) {
  return std::vector<unsigned>(t.m_pRuns, t.m_pRuns + count);
}

// ---------------------------------------------------------------- DoTrace

TEST(cTrace, DoTraceStatusTable) {
  // Status 0 means the run array was filled, 5009 that a wide gap or the pixel limit ended the
  // trace. 5011 and 5010 mean the edge was reached, with the next trace, one step further across,
  // still inside the region or outside it.
  CImage image = WhiteImage(40, 10);
  PaintRow(image, 2, "##..##..##..##..##..##");
  PaintRow(image, 4, "#.#.........#");   // gap of 9 after bars of 1
  PaintRow(image, 6, "#.#........#");    // gap of 8
  PaintRow(image, 9, "##..##..##..");   // the region's last row
  // Row 5 with step 3 leads to row 8, before the region bottom of 9, hence 5011; step 4 leads to
  // row 9, hence 5010. With capacity 3 the bars of row 2 end at x = 6, the first pixel of the
  // fourth run. With a limit of 5 pixels the sixth pixel, x = 5, ends the trace, and the run it
  // lies in is counted.
  struct Case {
    const char* why;
    unsigned char kind;
    int x, y, step, capacity, maxLength;
    int status;
    unsigned runCount;
    // On the bottom row a filled array does not give status 0: the step is then tested along the
    // row, 6 + 1 being below 39 (5011) and 6 + 40 beyond it (5010), and no end point is written.
    int endX, endY;  // -7: not stored
  } cases[] = {
      {"white row, next trace inside", 3, 0, 5, 3, 50, 1000, 5011, 0, -7, -7},
      {"white row, next trace outside", 3, 0, 5, 4, 50, 1000, 5010, 0, -7, -7},
      {"capacity 3 on bars", 3, 0, 2, 1, 3, 1000, 0, 3, 6, 2},
      {"gap of 9 after bars of 1", 3, 0, 4, 1, 50, 1000, 5009, 3, 12, 4},
      {"gap of 8 reaches the edge", 3, 0, 6, 1, 50, 1000, 5011, 5, -7, -7},
      {"pixel limit", 3, 0, 2, 1, 50, 5, 5009, 3, 5, 2},
      {"start at the right edge", 3, 39, 2, 1, 50, 1000, 5011, 0, -7, -7},
      {"start beyond the right edge", 3, 45, 2, 8, 50, 1000, 5010, 0, -7, -7},
      {"start outside the image", 3, 3, 12, 1, 50, 1000, 5010, 0, -7, -7},
      {"row at the region bottom, run array filled", 3, 0, 9, 1, 3, 1000, 5011, 3, -7, -7},
      {"row at the region bottom, far step", 3, 0, 9, 40, 3, 1000, 5010, 3, -7, -7},
      {"vertical, white column", 12, 30, 0, 8, 50, 1000, 5011, 0, -7, -7},
      {"vertical, white column, last", 12, 30, 0, 9, 50, 1000, 5010, 0, -7, -7},
  };
  for (const auto& c : cases) {
    cTrace t(c.kind, c.maxLength, c.capacity);
    t.m_iStartX = c.x;
    t.m_iStartY = c.y;
    // No trace can end at -7, so finding it afterwards proves that DoTrace left the end point
    // alone.
    t.m_iEndX = t.m_iEndY = -7;
    EXPECT_EQ(t.DoTrace(image, c.step), c.status) << c.why;
    EXPECT_EQ(t.m_uiRunCount, c.runCount) << c.why;
    EXPECT_EQ(t.m_iEndX, c.endX) << c.why;
    EXPECT_EQ(t.m_iEndY, c.endY) << c.why;
  }
}

TEST(cTrace, DoTraceRunsStatisticsAndRegion) {
  CImage image = WhiteImage(40, 10);
  PaintRow(image, 3, "....###..#.####....##");
  // Narrowing the region to 30 makes the trace stop after columns 0 to 29, inside the white
  // stretch that begins at x = 21.
  image.m_roi.right = 30;
  cTrace t(cTrace::c_ucHorizontal, 1000, 50);
  t.m_iStartX = 0;
  t.m_iStartY = 3;
  EXPECT_EQ(t.DoTrace(image, 1), 5011);
  EXPECT_EQ(t.m_ucFirstColour, 1);
  // The row holds nine runs up to the region edge, but the last has no closing colour change, so
  // the count is 8.
  ASSERT_EQ(t.m_uiRunCount, 8u);
  // The white run reaching roi.right (9 pixels) is kept but not counted.
  EXPECT_EQ(Runs(t, 9), (std::vector<unsigned>{4, 3, 2, 1, 1, 4, 4, 2, 9}));
  EXPECT_EQ(t.m_uiTracedLength, 30u);
  EXPECT_EQ(t.m_usMinBlack, 1);
  EXPECT_EQ(t.m_usMaxBlack, 4);
  EXPECT_EQ(t.m_usMinWhite, 1);
  // The open white run of 9 does not enter the statistics either: the widest closed white run is 4
  // pixels.
  EXPECT_EQ(t.m_usMaxWhite, 4);

  // Vertical: a column with bands, capacity 3 ends at the first pixel of the fourth run.
  CImage column = WhiteImage(8, 30);
  // Starting at row 0 the column reads white 2, black 2, white 2, and the black pixel at row 6
  // opens the fourth run. That pixel is the end point, although it belongs to none of the three
  // runs.
  for (int y : {2, 3, 6, 7, 10}) column.SetPixel(5, y, true);
  cTrace v(cTrace::c_ucVertical, 1000, 3);
  v.m_iStartX = 5;
  v.m_iStartY = 0;
  EXPECT_EQ(v.DoTrace(column, 1), 0);
  EXPECT_EQ(v.m_uiRunCount, 3u);
  EXPECT_EQ(Runs(v, 3), (std::vector<unsigned>{2, 2, 2}));
  EXPECT_EQ(v.m_iEndX, 5);
  EXPECT_EQ(v.m_iEndY, 6);
  EXPECT_EQ(v.m_ucFirstColour, 1);
}

// DoTrace as a walk of the per-pixel step alone: each pixel through ProcessCurrentPixel.
int PixelByPixelTrace(cTrace& t, const CImage& image, int step) {
  // "Along" is the direction of the walk and "across" the direction in which the next trace is
  // offset, so one body serves rows and columns.
  const bool horizontal = t.IsHorizontal();
  const tnbc::CRoi& roi = image.m_roi;
  t.m_uiTracedLength = 0;
  t.m_uiRunCount = 0;
  t.ResetStatistics();
  const int64_t startAlong = horizontal ? t.m_iStartX : t.m_iStartY;
  const int64_t startAcross = horizontal ? t.m_iStartY : t.m_iStartX;
  const int64_t acrossEdge = horizontal ? roi.bottom : roi.right;
  // The region may reach beyond the image, so the walk ends at whichever comes first. Without the
  // minimum, a region 9 columns too wide would make the loop read past the row.
  const int64_t alongEdge = horizontal ? std::min<int64_t>(roi.right, image.m_iWidth)
                                       : std::min<int64_t>(roi.bottom, image.m_iHeight);
  // The status for reaching the edge depends on the start and the step alone, so it can be fixed
  // before the walk and also serves starts where nothing is read.
  const int edgeStatus = startAcross + step < acrossEdge ? 5011 : 5010;
  // This test has to come before the first pixel is read: the start may be at -1 or beyond the far
  // side, where there is no pixel to take a colour from.
  if (startAlong >= alongEdge || !image.Contains(t.m_iStartX, t.m_iStartY)) return edgeStatus;
  if (t.m_pRuns == nullptr || t.m_uiCapacity == 0) return 0;
  // Colours of a trace are 0 for black and 1 for white, the same as the pixel bits.
  t.m_ucFirstColour = image.IsBlackPixel(t.m_iStartX, t.m_iStartY) ? 0 : 1;
  // The run starts at 0 and not 1 because the loop passes the first pixel through the step as
  // well, which counts it.
  t.m_pRuns[0] = 0;
  unsigned runIndex = 0;
  unsigned char colour = t.m_ucFirstColour;
  int x = t.m_iStartX, y = t.m_iStartY;
  for (int64_t along = startAlong; along < alongEdge; ++along) {
    // Eight pixels share a byte, the leftmost in the highest bit. Pixel 10 is in byte 1 (10 >> 3)
    // under mask 0x20 (0x80 >> 2).
    const unsigned char* byte = image.RowAddress(y) + (x >> 3);
    // The step moves runIndex and colour on when a run closes; nothing else in the loop changes
    // them, so they must live outside it.
    const int result = t.ProcessCurrentPixel(runIndex, colour, byte, x, y,
                                             static_cast<unsigned char>(0x80u >> (x & 7)));
    if (result != cTrace::kPixelContinue) {
      // The pixel that ended the trace is part of the length, hence the + 1: stopping at x = 6
      // from x = 0 gives 7.
      t.m_uiTracedLength = static_cast<uint32_t>(along - startAlong + 1);
      // For a gap or too many pixels the step itself has already stored the end point and the run
      // count, so there is nothing left to write.
      if (result != cTrace::kPixelCapacity) return 5009;
      // On or beyond the last line of the region the step is measured from the current pixel along
      // the walk, and the end point stays unset.
      if (startAcross >= acrossEdge) {
        return (horizontal ? x : y) + step < (horizontal ? roi.right : roi.bottom) ? 5011 : 5010;
      }
      t.m_iEndX = x;
      t.m_iEndY = y;
      return 0;
    }
    if (along + 1 < alongEdge) (horizontal ? x : y) += 1;
  }
  t.m_uiTracedLength = static_cast<uint32_t>(alongEdge - startAlong);
  // runIndex is the index of the open run, which equals the number of closed runs before it. The
  // run cut off by the edge is therefore left out of the count, though its pixels are in the run
  // array.
  t.m_uiRunCount = runIndex;
  return edgeStatus;
}

// Rows and columns of long runs (of up to 70,000 pixels: the run count saturates), random
// starts, regions, capacities and length limits: DoTrace leaves what the pixel-by-pixel
// walk leaves, also given the white bands taken before boxes of the page were whitened.
TEST(cTrace, DoTraceAgreesWithThePixelByPixelWalk) {
  tntest::Rng rng(31);
  for (int round = 0; round < 60; ++round) {
    // Rounds 0, 20 and 40 use a page of 70000 by 3 and rounds 10, 30 and 50 one of 9 by 70000, so
    // that rows as well as columns get runs longer than 65535, the most a 16-bit count holds.
    const bool longRuns = round % 10 == 0;
    const int w = longRuns ? (round % 20 == 0 ? 70000 : 9) : 20 + static_cast<int>(rng.below(200));
    const int h = longRuns ? (round % 20 == 0 ? 3 : 70000) : 3 + static_cast<int>(rng.below(200));
    CImage image = WhiteImage(w, h);
    // Runs of 1 to 40 pixels, or a few black pixels on a long white stretch.
    for (int y = 0; y < h && !longRuns; ++y) {
      bool black = rng.below(2) == 0;
      for (int x = 0; x < w;) {
        const int run = 1 + static_cast<int>(rng.below(black ? 12 : 40));
        for (int i = x; i < std::min(w, x + run); ++i) image.SetPixel(i, y, black);
        x += run;
        black = !black;
      }
    }
    if (longRuns) {
      for (int k = 0; k < 6; ++k) image.SetPixel(static_cast<int>(rng.below(w)), static_cast<int>(rng.below(h)), true);
    }
    // Bands taken, then boxes whitened (a band white then is white still; one black then
    // may be white now). Where the page is of runs, columns of white boxes are white bands.
    tnbc::CWhiteBands bands;
    // The order matters: bands taken before the whitening may miss white areas, but must never
    // call an area white that holds black. Painting black after this call would break that and
    // make the traces with bands differ.
    bands.Take(image);
    for (int k = static_cast<int>(rng.below(8)); k > 0; --k) {
      const int x0 = static_cast<int>(rng.below(w)), y0 = static_cast<int>(rng.below(h));
      const int bw = 1 + static_cast<int>(rng.below(60)), bh = 1 + static_cast<int>(rng.below(300));
      for (int y = y0; y < std::min(h, y0 + bh); ++y)
        for (int x = x0; x < std::min(w, x0 + bw); ++x) image.SetPixel(x, y, false);
    }
    // Even rounds with ordinary runs take the bands again after the whitening, so that new white
    // areas are used for skipping; the other rounds keep the older bands.
    if (round % 2 == 0 && !longRuns) {
      tnbc::CWhiteBands fresh;  // bands with white columns among the runs
      fresh.Take(image);
      std::swap(bands, fresh);
    }
    for (int trial = 0; trial < 40; ++trial) {
      image.ResetRoi();
      // The members are left, right, top, bottom, each drawn on its own. The region can thus be
      // empty or reversed, or reach up to 9 pixels past the image, and both walks must still
      // agree.
      if (trial % 3 == 1) {
        image.m_roi = tnbc::CRoi{static_cast<int>(rng.below(w)), static_cast<int>(rng.below(w + 10)),
                                 static_cast<int>(rng.below(h)), static_cast<int>(rng.below(h + 10))};
      }
      const unsigned char kind = trial % 2 ? cTrace::c_ucHorizontal : cTrace::c_ucVertical;
      // A quarter of the trials have a limit no page reaches, a quarter a limit of 0 to 3 pixels
      // that soon ends the trace, and the rest one of 0 to 399.
      const int maxLength = trial % 4 == 0 ? 100000 : static_cast<int>(rng.below(trial % 4 == 1 ? 4 : 400));
      const int capacity = 1 + static_cast<int>(rng.below(50));
      const int step = 1 + static_cast<int>(rng.below(8));
      // Starts run from -1 to the width or height itself, so that the first coordinate outside on
      // either side is tried too.
      const int x = static_cast<int>(rng.below(w + 2)) - 1, y = static_cast<int>(rng.below(h + 2)) - 1;
      // a is traced by DoTrace alone, b by the pixel walk that gives the expected result, and c by
      // DoTrace with the bands. Each has its own run array, so none sees the results of another.
      cTrace a(kind, maxLength, capacity), b(kind, maxLength, capacity), c(kind, maxLength, capacity);
      for (cTrace* t : {&a, &b, &c}) {
        t->m_iStartX = x;
        t->m_iStartY = y;
        t->m_iEndX = t->m_iEndY = -7;
      }
      const std::string where = std::to_string(w) + "x" + std::to_string(h) + " kind " +
                                std::to_string(kind) + " from " + std::to_string(x) + "," +
                                std::to_string(y) + " limit " + std::to_string(maxLength);
      const int expected = PixelByPixelTrace(b, image, step);
      // A differing status ends the whole test here, since the fields compared below would then
      // only add noise.
      ASSERT_EQ(a.DoTrace(image, step), expected) << where;
      ASSERT_EQ(c.DoTrace(image, step, &bands), expected) << where << " (bands)";
      for (const cTrace* t : {&a, &c}) {
        const std::string which = where + (t == &c ? " (bands)" : "");
        EXPECT_EQ(t->m_uiTracedLength, b.m_uiTracedLength) << which;
        EXPECT_EQ(t->m_uiRunCount, b.m_uiRunCount) << which;
        // The whole array is compared and not just the counted runs. New arrays are zeroed, so
        // this also shows a trace that wrote entries the pixel walk leaves untouched.
        EXPECT_EQ(Runs(*t, capacity), Runs(b, capacity)) << which;
        EXPECT_EQ(t->m_iEndX, b.m_iEndX) << which;
        EXPECT_EQ(t->m_iEndY, b.m_iEndY) << which;
        EXPECT_EQ(t->m_ucFirstColour, b.m_ucFirstColour) << which;
        EXPECT_EQ(std::vector<unsigned>({t->m_usMinWhite, t->m_usMaxWhite, t->m_usMinBlack,
                                         t->m_usMaxBlack}),
                  std::vector<unsigned>({b.m_usMinWhite, b.m_usMaxWhite, b.m_usMinBlack,
                                         b.m_usMaxBlack}))
            << which;
      }
    }
  }
}

// A default trace has no run array; InitializeTrace takes kind, maximum length and capacity and
// allocates it zeroed.
TEST(cTrace, InitializeAndClear) {
  cTrace t;
  EXPECT_EQ(t.m_pRuns, nullptr);
  EXPECT_EQ(t.InitializeTrace(12, 77, 5), 0);
  EXPECT_EQ(t.m_ucKind, 12);
  EXPECT_EQ(t.m_uiMaximumLength, 77u);
  EXPECT_EQ(t.m_uiCapacity, 5u);
  // The minimum starts at the largest 16-bit value and the maximum at 0, so the first closed run
  // replaces both without a special case.
  EXPECT_EQ(t.m_usMinWhite, 65535);
  EXPECT_EQ(t.m_usMaxBlack, 0);
  ASSERT_NE(t.m_pRuns, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.m_pRuns[i], 0);
  // ClearWidth drops the pointer the walks use but keeps the owned memory, so m_pRuns being null,
  // and not the missing memory, marks a trace without runs.
  t.ClearWidth();
  EXPECT_EQ(t.m_pRuns, nullptr);
  EXPECT_NE(t.m_pOwnedRuns, nullptr);
  // A trace without runs walks nothing.
  CImage image = WhiteImage(16, 4);
  t.HorizontalTrace(image, 1, 0, 10);
  EXPECT_EQ(t.m_uiRunCount, 0u);
  try {
    // A negative capacity must throw before anything is allocated for use. Reaching the next line
    // means no exception came, and an exception of another type also fails the test.
    cTrace bad(3, 10, -1);
    ADD_FAILURE();
  } catch (const tnbc::CBarcodeNgException& e) {
    EXPECT_EQ(e.GetCode(), 10);
  }
}

TEST(cTrace, PerPixelStep) {
  // Runs: black 2, white 17 (the 8x test ends it), then the capacity and the pixel limit.
  cTrace t(3, 1000, 3);
  unsigned index = 0;
  unsigned char colour = 0;
  // The count of 1 stands for pixel 0, read before the calls begin at x = 1 with mask 0x40.
  t.m_pRuns[0] = 1;
  const unsigned char black = 0x00, white = 0xFF;
  EXPECT_EQ(t.ProcessCurrentPixel(index, colour, &black, 1, 0, 0x40), cTrace::kPixelContinue);
  EXPECT_EQ(t.m_pRuns[0], 2);
  // The white pixel closes the black run: the index moves to 1, the black maximum becomes 2, and
  // the pixel itself is the first of the new run.
  EXPECT_EQ(t.ProcessCurrentPixel(index, colour, &white, 2, 0, 0x20), cTrace::kPixelContinue);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(t.m_uiRunCount, 1u);
  EXPECT_EQ(t.m_usMaxBlack, 2);
  // The last argument is the colour of the pixel. Columns 3 to 18 add 16 to the white pixel at x =
  // 2, which makes 17.
  for (int x = 3; x < 19; ++x) t.UpdateTraceInfoFromPixel(index, colour, x, 0, 1);
  EXPECT_EQ(t.m_pRuns[1], 17);
  // A gap is judged when the white run closes, not while it grows: at the black pixel x = 19 the
  // 17 white pixels exceed 8 times the black run of 2, which is 16.
  EXPECT_EQ(t.UpdateTraceInfoFromPixel(index, colour, 19, 0, 0), cTrace::kPixelGap);
  EXPECT_EQ(t.m_iEndX, 19);
  // 16 white pixels after a black run of 2 do not stop the trace; the third run fills it.
  cTrace u(3, 1000, 3);
  index = 0;
  colour = 0;
  u.m_pRuns[0] = 2;
  u.UpdateTraceInfoFromPixel(index, colour, 2, 0, 1);
  // One column fewer than above gives exactly 16 white pixels. The limit itself is allowed, so the
  // black pixel at x = 18 continues, and the white one at x = 19 closes the third run and fills
  // the array.
  for (int x = 3; x < 18; ++x) u.UpdateTraceInfoFromPixel(index, colour, x, 0, 1);
  EXPECT_EQ(u.UpdateTraceInfoFromPixel(index, colour, 18, 0, 0), cTrace::kPixelContinue);
  EXPECT_EQ(u.UpdateTraceInfoFromPixel(index, colour, 19, 0, 1), cTrace::kPixelCapacity);
  EXPECT_EQ(u.m_uiRunCount, 3u);
  // The pixel limit: more than maximum length pixels counted.
  cTrace v(3, 2, 8);
  index = 0;
  colour = 0;
  EXPECT_EQ(v.ProcessCurrentPixel(index, colour, &black, 0, 0, 0x80), cTrace::kPixelContinue);
  EXPECT_EQ(v.ProcessCurrentPixel(index, colour, &black, 1, 0, 0x40), cTrace::kPixelContinue);
  EXPECT_EQ(v.ProcessCurrentPixel(index, colour, &black, 2, 0, 0x20), cTrace::kPixelTooLong);
  EXPECT_EQ(v.m_uiRunCount, 1u);
  EXPECT_EQ(v.m_iEndX, 2);
}

// ---------------------------------------------------------------- plain traces

TEST(cTrace, HorizontalAndVerticalTraces) {
  CImage image = WhiteImage(40, 12);
  PaintRow(image, 2, "##..##..##..##..##..##");
  {  // Maximum length 0 reads one pixel.
    cTrace t(3, 0, 10);
    // The arguments are row, start column and length limit. The open run counts in these plain
    // traces, so a single black pixel gives one run.
    t.HorizontalTrace(image, 2, 1, 0);
    EXPECT_EQ(t.m_uiTracedLength, 1u);
    EXPECT_EQ(t.m_uiRunCount, 1u);
    EXPECT_EQ(t.m_pRuns[0], 1);
    EXPECT_EQ(t.m_iEndX, 1);
    EXPECT_EQ(t.m_iEndY, 2);
    EXPECT_EQ(t.m_ucFirstColour, 0);
  }
  {  // A row that fills the run array reports exactly capacity runs.
    cTrace t(3, 0, 4);
    t.HorizontalTrace(image, 2, 0, 1000);
    EXPECT_EQ(t.m_uiRunCount, 4u);
    EXPECT_EQ(Runs(t, 4), (std::vector<unsigned>{2, 2, 2, 2}));
    // Four runs of 2 pixels fill the array, and the end is x = 8, the first pixel behind them.
    EXPECT_EQ(t.m_iEndX, 8);
  }
  {  // The length limit.
    cTrace t(3, 0, 40);
    // Five pixels read as runs of 2, 2 and 1. Stopped by the limit, the end is the last pixel
    // read, x = 4, and not the one after it.
    t.HorizontalTrace(image, 2, 0, 5);
    EXPECT_EQ(t.m_uiTracedLength, 5u);
    EXPECT_EQ(t.m_uiRunCount, 3u);
    EXPECT_EQ(t.m_iEndX, 4);
  }
  {  // The region edge.
    cTrace t(3, 0, 40);
    // Columns 3 to 29 make 27 pixels. Stopped by the region, the end is the edge itself, x = 30, a
    // column that was not read.
    image.m_roi.right = 30;
    t.HorizontalTrace(image, 5, 3, 1000);
    EXPECT_EQ(t.m_uiTracedLength, 27u);
    EXPECT_EQ(t.m_uiRunCount, 1u);
    EXPECT_EQ(t.m_iEndX, 30);
    // The same trace object is used again, so a count of 1 and an end of 30 are also what the walk
    // before left in it.
    t.HorizontalTrace(image, 5, 30, 1000);  // at the edge: nothing read
    EXPECT_EQ(t.m_uiRunCount, 1u);
    EXPECT_EQ(t.m_iEndX, 30);
    t.HorizontalTrace(image, 500, 3, 1000);  // outside the image
    EXPECT_EQ(t.m_uiRunCount, 1u);
    // The region belongs to the image and outlives this block, so its right edge goes back to
    // width - 1 for the blocks that follow.
    image.m_roi.right = 39;
  }
  {  // Vertical: column 1 holds black at rows 2 only.
    cTrace t(12, 0, 40);
    t.VerticalTrace(image, 1, 0, 1000);
    EXPECT_EQ(t.m_uiRunCount, 3u);
    // Rows 0 and 1 are white, row 2 is black and rows 3 to 10 are white. Row 11 is the region
    // bottom and is not read, which is why the last run is 8 and the end row 11.
    EXPECT_EQ(Runs(t, 3), (std::vector<unsigned>{2, 1, 8}));
    EXPECT_EQ(t.m_iEndX, 1);
    EXPECT_EQ(t.m_iEndY, 11);
    t.VerticalTrace(image, 1, 0, 0);
    EXPECT_EQ(t.m_uiTracedLength, 1u);
    EXPECT_EQ(t.m_iEndY, 0);
  }
}

// ---------------------------------------------------------------- direction vectors

TEST(CBresenhamVector, ComputeArray) {
  // Angles are in degrees and turn counterclockwise as seen on the page, so 90 is up. In these
  // directions each move is the same, without any mixing of straight and diagonal moves.
  struct Case { double angle; CImagePixel::MOVE all; } exact[] = {
      {0, CImagePixel::kRight}, {45, CImagePixel::kRightUp}, {90, CImagePixel::kUp},
      {180, CImagePixel::kLeft}, {270, CImagePixel::kDown}, {360, CImagePixel::kRight},
      {-90, CImagePixel::kDown}};
  for (const auto& c : exact) {
    CBresenhamVector v(c.angle);
    for (unsigned i = 0; i < 250; ++i) ASSERT_EQ(v.GetMove(i), c.all) << c.angle << " move " << i;
  }
  // Any angle: the 250 moves point in its direction (y grows downwards).
  for (double angle : {-10.0, 10.0, 30.0, 60.0, 100.0, 135.0, 170.0, 200.0, 250.0, 300.0, 350.0,
                       750.0, -400.0, 12.5}) {
    CBresenhamVector v(angle);
    int dx = 0, dy = 0;
    for (unsigned i = 0; i < 250; ++i) {
      dx += tnbc::CBresenhamParser::c_iDeltaX[v.GetMove(i)];
      dy += tnbc::CBresenhamParser::c_iDeltaY[v.GetMove(i)];
    }
    // Adding up the moves gives the vector actually walked. dy is negated because rows count
    // downwards while angles grow upwards.
    double measured = std::atan2(-dy, dx) * 180.0 / 3.141592653589793;
    double want = std::fmod(angle, 360.0);
    // The difference is brought into 0 to 360 and then to at most 180 either way, so equal
    // directions written differently match. For 350 the measured angle is -10: -10 - 350 + 720 =
    // 360, which leaves 0.
    double diff = std::fmod(measured - want + 720.0, 360.0);
    if (diff > 180) diff -= 360;
    // Being one pixel off sideways after 250 moves is about 0.23 degrees, so the tolerance allows
    // for rounding to whole pixels but not for a second pixel along a flat line.
    EXPECT_LT(std::fabs(diff), 0.3) << angle;
    // Each move, straight or diagonal, advances one pixel on the longer axis, so 250 moves cover
    // exactly 250 pixels there.
    EXPECT_EQ(std::max(std::abs(dx), std::abs(dy)), 250) << angle;
  }
  // -10 degrees falls in octant 7: right and right-down moves only.
  CBresenhamVector minus10(-10);
  for (unsigned i = 0; i < 250; ++i) {
    EXPECT_TRUE(minus10.GetMove(i) == CImagePixel::kRight || minus10.GetMove(i) == CImagePixel::kRightDown);
  }
  // The table holds 250 moves and the index wraps round, so walks longer than that repeat the
  // pattern.
  EXPECT_EQ(minus10.GetMove(250), minus10.GetMove(0));  // cyclic
  // An angle that is not a number falls back to moves to the right instead of indexing with a
  // meaningless value.
  CBresenhamVector nan(std::nan(""));
  EXPECT_EQ(nan.GetMove(0), CImagePixel::kRight);
}

// ---------------------------------------------------------------- line walks

// Bars on columns 5..9 and 15..17 of every row.
CImage BarsImage() {
  // Each row reads white 5, black 5, white 5, black 3, white 12, and the line walks below take
  // their expected numbers from these runs.
  CImage image = WhiteImage(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 5; x < 10; ++x) image.SetPixel(x, y, true);
    for (int x = 15; x < 18; ++x) image.SetPixel(x, y, true);
  }
  return image;
}

// Both end points are read and the last run is counted: from x = 0 to 25 there are 26 pixels, 5 +
// 5 + 5 + 3 + 8. The diagonal lines give the same runs because they advance one column per pixel.
// The steep line from (6, 0) to (8, 20) reads one pixel per row and stays in the first bar, hence
// 21.
TEST(cTrace, DoBresenhamTrace) {
  CImage image = BarsImage();
  struct Case { int x1, y1, x2, y2; std::vector<unsigned> runs; } cases[] = {
      {0, 3, 25, 3, {5, 5, 5, 3, 8}},
      {0, 0, 25, 25, {5, 5, 5, 3, 8}},
      {25, 25, 0, 0, {8, 3, 5, 5, 5}},
      {0, 0, 25, 12, {5, 5, 5, 3, 8}},
      {6, 0, 8, 20, {21}},
      {3, 3, 3, 3, {1}},
      {20, 3, 40, 3, {10}},  // stops at the image border
  };
  for (const auto& c : cases) {
    cTrace t(3, 1000, 64);
    t.DoBresenhamTrace(image, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Runs(t, t.m_uiRunCount), c.runs) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
  // A run array that is too small ends the walk instead of overflowing.
  cTrace small(3, 1000, 2);
  small.DoBresenhamTrace(image, 0, 3, 25, 3);
  EXPECT_EQ(small.m_uiRunCount, 2u);
  // A line that starts outside the image is not clipped to it: nothing is read and no run is
  // recorded.
  cTrace outside(3, 1000, 8);
  outside.DoBresenhamTrace(image, -3, 3, 25, 3);
  EXPECT_EQ(outside.m_uiRunCount, 0u);
}

TEST(cTrace, GetQuadrantAndMoves) {
  // Moves are numbered clockwise on the page from 0 for right, 2 being down, 4 left and 6 up;
  // quadrants are octants counted counterclockwise. Ties are settled one way: (3, 3) has a
  // horizontal main move, dx = 0 goes to the left side, and dy = 0 to the upper side, so (5, 0) is
  // treated like (5, -1).
  struct Case { int dx, dy, quadrant, mainMove, diagonal; } cases[] = {
      {1, -5, 1, 6, 7}, {-1, -5, 2, 6, 5}, {0, -5, 2, 6, 5},  {1, 5, 6, 2, 1},
      {-1, 5, 5, 2, 3}, {5, -1, 0, 0, 7},  {-5, -1, 3, 4, 5}, {5, 1, 7, 0, 1},
      {-5, 1, 4, 4, 3}, {5, 0, 0, 0, 7},   {0, 0, 3, 4, 5},   {3, 3, 7, 0, 1},
  };
  for (const auto& c : cases) {
    CImagePixel::MOVE m, d;
    cTrace::GetMoves(10, 10, 10 + c.dx, 10 + c.dy, m, d);
    EXPECT_EQ(cTrace::GetQuadrant(10, 10, 10 + c.dx, 10 + c.dy), c.quadrant) << c.dx << "," << c.dy;
    EXPECT_EQ(m, c.mainMove) << c.dx << "," << c.dy;
    EXPECT_EQ(d, c.diagonal) << c.dx << "," << c.dy;
  }
}

TEST(cTrace, FixedLengthWalksAndWhiteRuns) {
  CImage image = BarsImage();
  CBresenhamVector right(0);
  // The trace has no run array and needs none here, since this walk counts colour changes and
  // stores no runs.
  cTrace t;
  // The length is a number of moves, so 12 moves from x = 0 end at x = 12.
  EXPECT_TRUE(t.DoTraceFixLength(0, 3, 12, image, right));
  EXPECT_EQ(t.m_uiRunCount, 2u);  // colour changes at x = 5 and x = 10
  EXPECT_EQ(t.m_uiTracedLength, 12u);
  EXPECT_EQ(t.m_iEndX, 12);
  EXPECT_EQ(t.m_iEndY, 3);
  // From x = 25 just 4 moves fit before the border at 29. The walk reports false but still leaves
  // the distance covered and the last pixel inside the image.
  EXPECT_FALSE(t.DoTraceFixLength(25, 3, 10, image, right));
  EXPECT_EQ(t.m_uiTracedLength, 4u);
  EXPECT_EQ(t.m_iEndX, 29);
  EXPECT_FALSE(t.DoTraceFixLength(31, 3, 10, image, right));

  // The result is the longest white run on the way, not the first: the runs are 5, 5 and 12 over
  // the full 30 columns, while 7 pixels see just the first 5.
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(0, 3, 30, image, right), 12u);
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(0, 3, 7, image, right), 5u);
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(0, 3, 0, image, right), 0u);
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(6, 3, 3, image, right), 0u);
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(20, 3, 100, image, right), 10u);  // to the border
  // Upwards from row 3 the pixels are rows 3, 2, 1 and 0, so the start pixel is included.
  EXPECT_EQ(cTrace::GetWhiteRunMaxLength(20, 3, 100, image, CBresenhamVector(90)), 4u);
}

TEST(cTrace, GetSmallerTrace) {
  CImage image = WhiteImage(40, 10);
  PaintRow(image, 2, "##...####.#", 3);
  cTrace t(3, 1000, 5);
  t.m_iStartX = 3;
  t.m_iStartY = 2;
  ASSERT_EQ(t.DoTrace(image, 1), 0);
  // The pattern starts at x = 3 and the white pixel behind its last bar closes the fifth run,
  // which fills the array and gives status 0.
  ASSERT_EQ(Runs(t, 5), (std::vector<unsigned>{2, 3, 4, 1, 1}));
  cTrace part;
  // The arguments are the first run, the number of runs and the kind of the new trace. Run 0 has 2
  // pixels, so the part starts at 3 + 2 = 5; runs 1 and 2 have 3 + 4 = 7, so it ends at 12. Its
  // length is 8 because the end pixel is counted too.
  t.GetSmallerTrace(part, 1, 2, 3);
  EXPECT_EQ(part.m_ucKind, 3);
  EXPECT_EQ(part.m_iStartX, 5);
  EXPECT_EQ(part.m_iEndX, 12);
  EXPECT_EQ(part.m_iStartY, 2);
  EXPECT_EQ(part.m_iEndY, 2);
  EXPECT_EQ(part.m_uiTracedLength, 8u);
  EXPECT_EQ(part.m_uiRunCount, 2u);
  // For a vertical part the same offsets go to the rows: runs 0 and 1 make 5, run 2 makes 4. The
  // result comes from run lengths alone, so row 11 is accepted although the image has 10 rows.
  t.GetSmallerTrace(part, 2, 1, 12);
  EXPECT_EQ(part.m_ucKind, 12);
  EXPECT_EQ(part.m_iStartY, 2 + 5);
  EXPECT_EQ(part.m_iEndY, 2 + 5 + 4);
  EXPECT_EQ(part.m_iStartX, 3);
}

// ---------------------------------------------------------------- validation

void Statistics(cTrace& t, unsigned maxB, unsigned minB, unsigned maxW, unsigned minW) {
  // The order is maximum before minimum and black before white, as in the case tables below.
  // Values must fit 16 bits; 65535 is the start value of a minimum.
  t.m_usMaxBlack = static_cast<uint16_t>(maxB);
  t.m_usMinBlack = static_cast<uint16_t>(minB);
  t.m_usMaxWhite = static_cast<uint16_t>(maxW);
  t.m_usMinWhite = static_cast<uint16_t>(minW);
}

TEST(CTraceComputation, CandidateTraceLimits) {
  // The rows are chosen so that the named limit decides. For "space over 50" the ratios are 51 /
  // 9, about 5.7, and 11 / 1, both within the limits, so it is the width of 51 that rejects the
  // PDF417 trace.
  struct Case { const char* why; unsigned maxB, minB, maxW, minW; bool oneD, pdf; } cases[] = {
      {"ordinary bars", 5, 1, 5, 1, true, true},
      {"longest bar over 100", 101, 10, 60, 10, false, false},
      {"thin bars and spaces", 3, 1, 3, 1, false, false},
      {"thin spaces, bars up to 7", 6, 1, 3, 1, true, false},
      {"space over 100", 30, 5, 101, 20, false, false},
      {"space over 50", 11, 1, 51, 9, true, false},
      {"white ratio over 6", 5, 1, 7, 1, false, true},
      {"white ratio over 8", 5, 1, 9, 1, false, false},
      {"bars too thin for the spaces", 1, 1, 6, 1, false, false},
      {"black ratio over 13", 14, 1, 5, 1, false, true},
      {"black ratio over 15", 16, 1, 5, 1, false, false},
      {"bars ten times the spaces", 20, 2, 1, 1, false, false},
  };
  for (const auto& c : cases) {
    cTrace t;
    Statistics(t, c.maxB, c.minB, c.maxW, c.minW);
    // The flag of the settings selects the limits: false for one-dimensional codes, true for
    // PDF417. The same statistics go through both.
    EXPECT_EQ(tnbc::CTraceComputation::IsCandidateTrace(t, tnbc::CTraceValidationSettings(false)), c.oneD) << c.why;
    EXPECT_EQ(tnbc::CTraceComputation::IsCandidateTrace(t, tnbc::CTraceValidationSettings(true)), c.pdf) << c.why;
  }
}

TEST(CTraceComputation, Pdf417TraceLimits) {
  // The valid row sits right on the limits: 29 runs, 86 pixels, black ratio 12 / 2 = 6 and white
  // ratio 8 / 2 = 4. Other rows go just past one of them, such as 11 / 2 = 5.5. With spaces of 61
  // a fifth is 12.2, more than the bar of 12, while 61 / 15 still passes the white ratio.
  struct Case { const char* why; unsigned runs, pixels, maxB, minB, maxW, minW; bool valid; } cases[] = {
      {"valid", 29, 86, 12, 2, 8, 2, true},
      {"28 runs", 28, 86, 12, 2, 8, 2, false},
      {"85 pixels", 29, 85, 12, 2, 8, 2, false},
      {"black ratio below 6", 29, 86, 11, 2, 8, 2, false},
      {"black ratio 23", 40, 200, 23, 1, 8, 2, true},
      {"black ratio above 23", 40, 200, 24, 1, 8, 2, false},
      {"white ratio below 4", 29, 86, 12, 2, 7, 2, false},
      {"bars under a fifth of the spaces", 29, 86, 12, 2, 61, 15, false},
      {"thin bars, thin spaces", 29, 86, 6, 1, 3, 1, false},
      {"no white run", 29, 86, 12, 2, 0, 65535, false},
  };
  for (const auto& c : cases) {
    cTrace t;
    Statistics(t, c.maxB, c.minB, c.maxW, c.minW);
    t.m_uiRunCount = c.runs;
    t.m_uiTracedLength = c.pixels;
    EXPECT_EQ(tnbc::CTraceComputation::IsValidPdf417Trace(t), c.valid) << c.why;
  }
}

TEST(CTraceComputation, ComputeTraceResults) {
  CImage image = WhiteImage(40, 10);
  PaintRow(image, 2, "##..##..##..");
  tnbc::CTraceComputation computation;
  tnbc::ITraceComputation& interface = computation;
  // These are the outcomes of DoTrace under other names: array filled, edge with a next trace
  // inside, edge without one, and stopped early. In the last row the limit of 3 pixels ends the
  // trace before 30 runs are found.
  struct Case { int y, step, capacity, maxLength; tnbc::TraceComputationResult result; } cases[] = {
      {2, 1, 3, 1000, tnbc::kTraceComputed}, {5, 1, 3, 1000, tnbc::kTraceRegionEdge},
      {5, 4, 3, 1000, tnbc::kTraceRegionUsedUp}, {2, 1, 30, 3, tnbc::kTraceFailed}};
  for (const auto& c : cases) {
    cTrace t(3, c.maxLength, c.capacity);
    t.m_iStartY = c.y;
    EXPECT_EQ(interface.ComputeTrace(t, image, c.step), c.result) << c.y << " " << c.step;
  }
}

TEST(CTraceComputation, BlackPixelsOnSegment) {
  CImage image = BarsImage();
  image.SetPixel(29, 3, true);
  CBresenhamVector right(0);
  using tnbc::CTraceComputation;
  // The third number is a count of pixels. Columns 0 to 29 hold bars of 5 and 3 and the single
  // pixel at 29, which makes 9.
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, 0, 3, 30, right), 9u);
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, 0, 3, 0, right), 0u);
  // A move leaving the image is not taken: the last pixel is counted again.
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, 27, 3, 10, right), 8u);
  // Here the right edge of the region is inclusive: columns 5, 6 and 7 are counted. Leaving the
  // region ends the count instead of repeating the last pixel, and a start outside it gives 0.
  image.m_roi.right = 7;
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, 0, 3, 30, right), 3u);
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, 8, 3, 30, right), 0u);
  EXPECT_EQ(CTraceComputation::GetBlackPixelsOnSegment(image, -1, 3, 30, right), 0u);
}

// ---------------------------------------------------------------- pixel walker

TEST(CBresenhamParser, LooksForTheBarcodeColour) {
  CImage image = BarsImage();
  tnbc::CBresenhamParser parser;
  CBresenhamVector right(0);
  unsigned x = 0, y = 0;
  {
    // The argument 1 asks for black and 0 for white, the reverse of the colour values in cTrace.
    tnbc::CLookForBarcodeColorPixel look(1);
    // After the start point come the box limits in the order top, left, bottom, right, all
    // inclusive.
    parser.ParseLine(look, image, right, 0, 3, 0, 0, 29, 29);
    ASSERT_TRUE(look.GetStartCoordinates(x, y));
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 3u);
  }
  {
    tnbc::CLookForBarcodeColorPixel look(0);
    parser.ParseLine(look, image, right, 5, 3, 0, 0, 29, 29);
    ASSERT_TRUE(look.GetStartCoordinates(x, y));
    EXPECT_EQ(x, 10u);
  }
  {  // The box ends before the first bar; a start outside the box reads nothing.
    tnbc::CLookForBarcodeColorPixel look(1);
    parser.ParseLine(look, image, right, 0, 3, 0, 0, 29, 4);
    EXPECT_FALSE(look.GetStartCoordinates(x, y));
    // x = 8 lies on a black bar, so a hit would be reported if the start were not tested against
    // the box first.
    parser.ParseLine(look, image, right, 8, 3, 0, 0, 29, 4);
    EXPECT_FALSE(look.GetStartCoordinates(x, y));
    // A box larger than the image is limited to it.
    parser.ParseLine(look, image, CBresenhamVector(180), 3, 3, 0, 0, 1000, 1000);
    EXPECT_FALSE(look.GetStartCoordinates(x, y));
  }
  {  // Upwards from the bottom along a bar.
    tnbc::CLookForBarcodeColorPixel look(0);
    // Column 6 is black in every row, so the search for white runs up to row 0 and must end there
    // without a result.
    parser.ParseLine(look, image, CBresenhamVector(90), 6, 29, 0, 0, 29, 29);
    EXPECT_FALSE(look.GetStartCoordinates(x, y));
  }
  // UpdatePosition writes x before y is tested.
  unsigned px = 0, py = 4;
  // The coordinates are unsigned, so a step left from 0 would wrap to a huge value; it is refused
  // and x stays 0.
  EXPECT_FALSE(tnbc::CBresenhamParser::UpdatePosition(px, py, CImagePixel::kLeft));
  EXPECT_EQ(px, 0u);
  px = 3;
  py = 0;
  // After false the position may be half moved, here x = 4 with y still 0, so a caller must not go
  // on as if it were unchanged.
  EXPECT_FALSE(tnbc::CBresenhamParser::UpdatePosition(px, py, CImagePixel::kRightUp));
  EXPECT_EQ(px, 4u);
  EXPECT_EQ(py, 0u);
  EXPECT_TRUE(tnbc::CBresenhamParser::UpdatePosition(px, py, CImagePixel::kLeftDown));
  EXPECT_EQ(px, 3u);
  EXPECT_EQ(py, 1u);
}

// ---------------------------------------------------------------- run parser

struct Collect : tnbc::CPixelsParserEventHandler {
  // Each entry is colour (true for black), first column and length, in the order reported, so a
  // comparison also checks the order of the events.
  std::vector<std::tuple<bool, unsigned, unsigned>> runs;
  void OnBlackRun(unsigned start, unsigned length) override { runs.emplace_back(true, start, length); }
  void OnWhiteRun(unsigned start, unsigned length) override { runs.emplace_back(false, start, length); }
};

std::vector<std::tuple<bool, unsigned, unsigned>> NaiveRuns(const CImage& image, unsigned row,
                                                           unsigned left, unsigned right) {
  std::vector<std::tuple<bool, unsigned, unsigned>> out;
  // Both ends are inclusive, and left greater than right gives no runs. Neither limit is clipped,
  // so right must be below the image width.
  for (unsigned x = left; x <= right; ++x) {
    const bool black = image.IsBlackPixel(static_cast<int>(x), static_cast<int>(row));
    if (!out.empty() && std::get<0>(out.back()) == black) {
      ++std::get<2>(out.back());
    } else {
      out.emplace_back(black, x, 1u);
    }
  }
  return out;
}

TEST(CPixelsParser, Tables) {
  using P = tnbc::CPixelsParser;
  // Counts start at the highest bit, the leftmost pixel. 0xC3 is 11000011: two leading ones, no
  // leading zero and two colour changes. Changes are counted inside the byte, so 7 is the most, as
  // for 0x55.
  struct Case { unsigned b, ones, zeros, changes; } cases[] = {
      {0x00, 0, 8, 0}, {0xFF, 8, 0, 0}, {0xF0, 4, 0, 1}, {0x0F, 0, 4, 1},
      {0x55, 0, 1, 7}, {0xAA, 1, 0, 7}, {0xFE, 7, 0, 1}, {0x01, 0, 7, 1}, {0xC3, 2, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(P::c_xuiLeadingOne[c.b], c.ones) << c.b;
    EXPECT_EQ(P::c_xuiLeadingZero[c.b], c.zeros) << c.b;
    EXPECT_EQ(P::c_xuiTransitionsCount[c.b], c.changes) << c.b;
  }
}

TEST(CPixelsParser, ParseFullByteOnEveryByte) {
  for (unsigned b = 0; b < 256; ++b) {
    for (bool startBlack : {false, true}) {
      Collect got;
      // The open run covers columns 16 to 18, so the first pixel of the byte is column 19, which
      // is where the expected runs go on.
      unsigned start = 16, length = 3;
      bool black = startBlack;
      // Closed runs are reported, while the last one stays open in start, length and black. For
      // 0xFF after a black run the handler gets (black, 16, 3), and white from 19 with length 8
      // remains.
      tnbc::CPixelsParser::ParseFullByte(got, start, length, black, static_cast<unsigned char>(b));
      got.runs.emplace_back(black, start, length);  // the run still open
      std::vector<std::tuple<bool, unsigned, unsigned>> want{{startBlack, 16u, 3u}};
      for (unsigned i = 0; i < 8; ++i) {
        // A set bit is white, and bit 7 is the first pixel.
        const bool pixelBlack = ((b >> (7 - i)) & 1u) == 0;
        if (std::get<0>(want.back()) == pixelBlack) {
          ++std::get<2>(want.back());
        } else {
          want.emplace_back(pixelBlack, 19u + i, 1u);
        }
      }
      ASSERT_EQ(got.runs, want) << "byte " << b << " start black " << startBlack;
    }
  }
}

TEST(CPixelsParser, ParseLineAgreesWithANaiveWalk) {
  tntest::Rng rng(2024);
  int checked = 0;
  for (int round = 0; round < 60; ++round) {
    const int w = 1 + static_cast<int>(rng.below(150));
    CImage image(w, 6, false);
    for (int y = 0; y < 6; ++y) {
      // Long runs exercise whole bytes of one colour, while the noise rows change colour inside
      // nearly each byte.
      if (y % 2 == 0) {  // bars: runs of 1..20 pixels
        int x = 0;
        bool black = rng.below(2) == 0;
        while (x < w) {
          const int run = 1 + static_cast<int>(rng.below(20));
          for (int k = x; k < std::min(w, x + run); ++k) image.SetPixel(k, y, black);
          x += run;
          black = !black;
        }
      } else {  // noise
        for (int x = 0; x < w; ++x) image.SetPixel(x, y, rng.below(2) == 0);
      }
    }
    for (int trial = 0; trial < 6; ++trial) {
      const unsigned row = rng.below(6);
      unsigned left = rng.below(static_cast<uint32_t>(w));
      unsigned right = rng.below(static_cast<uint32_t>(w));
      // left | 7 is the last column of the byte that holds left, for example 15 for 10, limited to
      // the image. It is never below left, so the range stays in one byte.
      if (trial == 0) right = std::min<unsigned>(w - 1, (left | 7u));  // inside one byte
      if (left > right) std::swap(left, right);
      Collect got;
      tnbc::CPixelsParser::ParseLine(got, image, row, left, right);
      ASSERT_EQ(got.runs, NaiveRuns(image, row, left, right))
          << "width " << w << " row " << row << " [" << left << ", " << right << "]";
      ++checked;
    }
  }
  // 60 rounds of 6 trials make 360, which guards against loops that silently check nothing.
  EXPECT_EQ(checked, 360);
  // Ranges inside one byte, and limits.
  CImage image(24, 1, false);
  // The image starts black, so this makes columns 9, 10 and 12 white. Column 9 lies just before
  // the range and must not stretch the first run, which starts at 10.
  for (int x : {9, 10, 12}) image.SetPixel(x, 0, false);
  Collect one;
  tnbc::CPixelsParser::ParseLine(one, image, 0, 10, 13);
  EXPECT_EQ(one.runs, (std::vector<std::tuple<bool, unsigned, unsigned>>{
                          {false, 10, 1}, {true, 11, 1}, {false, 12, 1}, {true, 13, 1}}));
  Collect clipped;
  // The right limit is cut to the last column, 23, which leaves 4 pixels from 20.
  tnbc::CPixelsParser::ParseLine(clipped, image, 0, 20, 1000);
  EXPECT_EQ(clipped.runs, (std::vector<std::tuple<bool, unsigned, unsigned>>{{true, 20, 4}}));
  Collect none;
  // Neither a row below the image nor a range with left greater than right produces an event.
  tnbc::CPixelsParser::ParseLine(none, image, 1, 0, 5);
  tnbc::CPixelsParser::ParseLine(none, image, 0, 6, 5);
  EXPECT_TRUE(none.runs.empty());
}

TEST(cSegTrace, CollectsBlackBarsWithASentinel) {
  CImage image = WhiteImage(40, 3);
  PaintRow(image, 1, "##..###...#.......####");
  std::vector<tnbc::SegmentationRun> records(10);
  tnbc::cSegTrace seg;
  seg.m_uiLeft = 1;
  seg.m_uiRight = 20;
  seg.m_uiCapacity = 10;
  // The trace writes straight into the vector's memory, so the vector must not grow or go away
  // while seg is in use.
  seg.m_pRecords = records.data();
  // Bars are clipped to the columns 1 to 20: the first keeps just column 1 and the last ends at 20
  // instead of 21. The fifth record is the sentinel at right + 2 = 22, and it is included in the
  // count.
  seg.FindBlackBarsInLine(image, 1);
  EXPECT_EQ(seg.m_uiRow, 1u);
  ASSERT_EQ(seg.m_uiRecordCount, 5u);
  const unsigned want[5][2] = {{1, 1}, {4, 6}, {10, 10}, {18, 20}, {22, 22}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].firstX, want[i][0]) << i;
    EXPECT_EQ(records[i].lastX, want[i][1]) << i;
    EXPECT_EQ(records[i].blob, nullptr);
  }
  // A small array keeps its last record for the sentinel.
  seg.m_uiCapacity = 3;
  seg.FindBlackBarsInLine(image, 1);
  ASSERT_EQ(seg.m_uiRecordCount, 3u);
  EXPECT_EQ(records[1].firstX, 4u);
  EXPECT_EQ(records[2].firstX, 22u);
}

// Random starts, ends, limits and regions (some outside the image): no walk reads or
// writes outside the pixel buffer (the sanitizers watch the exact-size owned buffer).
TEST(cTrace, WalksStayInsideTheImage) {
  tntest::Rng rng(99);
  for (int round = 0; round < 40; ++round) {
    const int w = 1 + static_cast<int>(rng.below(70));
    const int h = 1 + static_cast<int>(rng.below(40));
    CImage image(w, h, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.SetPixel(x, y, rng.below(3) == 0);
    // Gives values from -10 to n + 9, so that points before, inside and behind the image all
    // occur.
    auto coordinate = [&rng](int n) { return static_cast<int>(rng.below(static_cast<uint32_t>(n) + 20)) - 10; };
    for (int trial = 0; trial < 60; ++trial) {
      // The limits are drawn independently, so regions may be reversed or lie wholly outside;
      // every third trial uses the full image instead.
      image.m_roi = tnbc::CRoi{coordinate(w), coordinate(w) + w / 2, coordinate(h), coordinate(h) + h / 2};
      if (trial % 3 == 0) image.ResetRoi();
      const int x = coordinate(w), y = coordinate(h);
      const unsigned capacity = 1 + rng.below(12);
      cTrace t(trial % 2 ? cTrace::c_ucHorizontal : cTrace::c_ucVertical,
               static_cast<int>(rng.below(200)), static_cast<int>(capacity));
      t.m_iStartX = x;
      t.m_iStartY = y;
      const int status = t.DoTrace(image, 1 + static_cast<int>(rng.below(6)));
      EXPECT_TRUE(status == 0 || status == 5009 || status == 5010 || status == 5011) << status;
      EXPECT_LE(t.m_uiRunCount, capacity);
      // The casts turn negative coordinates into very large unsigned ones, -1 into 4294967295, so
      // an upper bound test has to reject them. The walks reuse t, and the run count must respect
      // the capacity after each of them.
      t.HorizontalTrace(image, static_cast<unsigned>(y), static_cast<unsigned>(x), rng.below(100));
      EXPECT_LE(t.m_uiRunCount, capacity);
      t.VerticalTrace(image, static_cast<unsigned>(x), static_cast<unsigned>(y), rng.below(100));
      EXPECT_LE(t.m_uiRunCount, capacity);
      t.DoBresenhamTrace(image, x, y, coordinate(w), coordinate(h));
      EXPECT_LE(t.m_uiRunCount, capacity);
      const CBresenhamVector vector(rng.below(3600) / 10.0);
      t.DoTraceFixLength(static_cast<unsigned>(x), static_cast<unsigned>(y), rng.below(300), image, vector);
      (void)cTrace::GetWhiteRunMaxLength(static_cast<unsigned>(x), static_cast<unsigned>(y), rng.below(300), image, vector);
      (void)tnbc::CTraceComputation::GetBlackPixelsOnSegment(image, x, y, rng.below(300), vector);
      tnbc::CLookForBarcodeColorPixel look(static_cast<unsigned char>(trial % 2));
      tnbc::CBresenhamParser().ParseLine(look, image, vector, static_cast<unsigned>(x), static_cast<unsigned>(y),
                                         rng.below(h + 5), rng.below(w + 5), rng.below(h + 50), rng.below(w + 50));
      cTrace part;
      // First run and count range from -10 to 17 while the array has at most 12 entries, so
      // indexes outside the array on both sides are tried.
      t.GetSmallerTrace(part, coordinate(8), coordinate(8), 3);
    }
  }
}

}  // namespace
